#include "vxtestd/depot/depotstore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "support/md5.h"
#include "vxtestd/depot/depotrcs.h"

namespace {

const DepotType kTypes[] = {
    {"text", "0", false, false},
    {"binary", "1", true, false},
    {"xtext", "2", false, true},
    {"xbinary", "3", true, true},
};

// A failed system call as the one who runs the server reads it: what could
// not be done, the path and the system's reason.
std::string Sys(const char *op, const std::string &path) {
  static const struct {
    const char *op;
    const char *words;
  } kWords[] = {
      {"mkdir", "cannot make the folder"}, {"open", "cannot open"},           {"read", "cannot read"},
      {"write", "cannot write"},           {"close", "cannot write"},         {"flock", "cannot lock"},
      {"getcwd", "cannot find"},           {"rename", "cannot put in place"},
  };
  const char *words = op;
  for (const auto &w : kWords)
    if (!std::strcmp(w.op, op)) words = w.words;
  return std::string(words) + " " + path + ": " + std::strerror(errno);
}

std::string LinkRefused(const std::string &path) {
  return path + ": a link or other non-folder under the depot root (the depot never follows one)";
}

}  // namespace

// Folders are the server account's alone. Below the root every part must
// be a real folder: a link planted there would send what the depot writes
// somewhere else.
bool DepotStore::MakeDirs(const std::string &path, std::string *error) const {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      *error = Sys("mkdir", part);
      return false;
    }
    struct stat st;
    if (at > root.size() && (lstat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
      *error = LinkRefused(part);
      return false;
    }
  }
  return true;
}

bool DepotStore::MakeParent(const std::string &path, std::string *error) const {
  size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 || MakeDirs(path.substr(0, slash), error);
}

bool DepotStore::Contained(const std::string &path, std::string *error) const {
  for (size_t at = root.size() + 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    std::string part = path.substr(0, at);
    struct stat st;
    if (lstat(part.c_str(), &st) != 0) return true;
    if (at < path.size() ? !S_ISDIR(st.st_mode) : S_ISLNK(st.st_mode)) {
      *error = LinkRefused(part);
      return false;
    }
  }
  return true;
}

namespace {

// Empties the folder open at `fd` and closes it. Each entry is opened
// from its folder without following a link, so a link planted anywhere
// below, even while this runs, goes itself: what it points to is not the
// depot's to empty.
void EmptyFolder(int fd) {
  DIR *d = fdopendir(fd);
  if (!d) {
    close(fd);
    return;
  }
  while (dirent *ent = readdir(d)) {
    if (!std::strcmp(ent->d_name, ".") || !std::strcmp(ent->d_name, "..")) continue;
    int sub = openat(dirfd(d), ent->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
      unlinkat(dirfd(d), ent->d_name, 0);
      continue;
    }
    EmptyFolder(sub);
    unlinkat(dirfd(d), ent->d_name, AT_REMOVEDIR);
  }
  closedir(d);
}

}  // namespace

void DepotRemoveTree(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOTDIR || errno == ELOOP) unlink(path.c_str());
    return;
  }
  EmptyFolder(fd);
  rmdir(path.c_str());
}

namespace {

// Every regular file under `dir`, as paths relative to it.
void ListFiles(const std::string &dir, const std::string &rel, std::vector<std::string> *out) {
  DIR *d = opendir((rel.empty() ? dir : dir + "/" + rel).c_str());
  if (!d) return;
  while (dirent *ent = readdir(d)) {
    std::string name = ent->d_name;
    if (name == "." || name == "..") continue;
    std::string sub = rel.empty() ? name : rel + "/" + name;
    struct stat st;
    if (lstat((dir + "/" + sub).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      ListFiles(dir, sub, out);
    else if (S_ISREG(st.st_mode))
      out->push_back(sub);
  }
  closedir(d);
}

bool CopyFile(const std::string &from, const std::string &to, std::string *error) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) {
    *error = Sys("open", from);
    return false;
  }
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  bool ok = out >= 0;
  if (!ok) *error = Sys("open", to);
  char b[65536];
  while (ok) {
    ssize_t n = read(in, b, sizeof b);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = Sys("read", from);
      ok = false;
    }
    if (n <= 0) break;
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = write(out, b + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        *error = Sys("write", to);
        ok = false;
      }
      done += w;
    }
  }
  if (out >= 0 && close(out) != 0 && ok) {
    *error = Sys("close", to);
    ok = false;
  }
  close(in);
  return ok;
}

// The lock that serialises submits (and the clean-up before each), held
// on ROOT/submit.lock for the life of the object. The kernel drops it
// when the process dies.
class SubmitLock {
 public:
  SubmitLock(const std::string &root, std::string *error) {
    std::string path = root + "/submit.lock";
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      *error = Sys("open", path);
      return;
    }
    while (flock(fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      *error = Sys("flock", path);
      close(fd);
      fd = -1;
      return;
    }
  }
  ~SubmitLock() {
    if (fd >= 0) close(fd);
  }
  SubmitLock(const SubmitLock &) = delete;
  SubmitLock &operator=(const SubmitLock &) = delete;
  bool Held() const { return fd >= 0; }

 private:
  int fd = -1;
};

}  // namespace

const DepotType *FindDepotType(const std::string &name) {
  std::string base = name.substr(0, name.find('+'));
  for (const DepotType &t : kTypes)
    if (base == t.name) return &t;
  return nullptr;
}

namespace {

// What commands make of these characters in an argument; a file named
// with one could never be named alone again.
// clang-format off
const struct {
  char c;
  const char *means;
} kSpecial[] = {
    {'#', "'#' marks a revision"},
    {'@', "'@' marks a change"},
    {'*', "'*' is a wildcard"},
    {'%', "'%' starts an escape"},
};
// clang-format on

bool Special(const std::string &part, std::string *why) {
  std::string reason;
  if (part == "...") reason = "a part '...' means every file below";
  for (const auto &s : kSpecial)
    if (reason.empty() && part.find(s.c) != std::string::npos) reason = s.means;
  if (why && !reason.empty()) *why = " (" + reason + ")";
  return !reason.empty();
}

}  // namespace

bool DepotPathOf(const std::string &rel, std::string *depotPath, std::string *why) {
  if (why) why->clear();
  if (rel.empty() || rel[0] == '/' || rel.back() == '/') return false;
  for (size_t at = 0; at <= rel.size();) {
    size_t end = rel.find('/', at);
    if (end == std::string::npos) end = rel.size();
    std::string part = rel.substr(at, end - at);
    if (part.empty() || part == "." || part == ".." || Special(part, why)) return false;
    // Archives are named by adding ",v": "a,v" would be the archive of "a"
    // (or a folder where it must go), and the RCS tools take it for one.
    if (part.size() >= 2 && part.compare(part.size() - 2, 2, ",v") == 0) return false;
    // Names go into line-oriented answers and RCS command lines.
    for (unsigned char c : part)
      if (c < 0x20 || c == 0x7f) return false;
    at = end + 1;
  }
  *depotPath = kDepotPrefix + rel;
  return true;
}

std::string DepotStore::ArchivePath(const std::string &depotPath) const {
  return root + "/archive/" + depotPath.substr(sizeof kDepotPrefix - 1) + ",v";
}

bool DepotStore::Open(const std::string &dir, std::string *error) {
  // Every path handed to the RCS tools starts with the root: made
  // absolute, none can be taken for an option (a root "-w..." would be).
  root = dir;
  if (root.empty() || root[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) {
      *error = Sys("getcwd", dir);
      return false;
    }
    root = std::string(cwd) + "/" + root;
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  for (const char *sub : {"/archive", "/cache", "/pending", "/tmp"})
    if (!MakeDirs(root + sub, error)) return false;
  cache.Open(root + "/cache", cacheLimit);
  return db.Open(root + "/state.db", error);
}

bool DepotStore::Recover(std::string *error) {
  SubmitLock lock(root, error);
  return lock.Held() && RecoverLocked(error);
}

void DepotStore::ClearOwnTemp() {
  std::string mine = std::to_string(getpid()) + "-";
  DIR *d = opendir((root + "/tmp").c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent *ent = readdir(d))
    if (std::strncmp(ent->d_name, mine.c_str(), mine.size()) == 0) names.push_back(ent->d_name);
  closedir(d);
  for (const std::string &n : names) DepotRemoveTree(root + "/tmp/" + n);
}

// A root made by an older server, or touched by hand, may hold files
// others can read: the archives keep the mode of the file they came from.
void DepotStore::MakePrivate(const std::string &dir) {
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent *ent = readdir(d))
    if (std::strcmp(ent->d_name, ".") && std::strcmp(ent->d_name, "..")) names.push_back(ent->d_name);
  closedir(d);
  chmod(dir.c_str(), 0700);
  for (const std::string &n : names) {
    std::string sub = dir + "/" + n;
    struct stat st;
    if (lstat(sub.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      MakePrivate(sub);
    else if (S_ISREG(st.st_mode) && (st.st_mode & 077))
      chmod(sub.c_str(), st.st_mode & 0700);
  }
}

bool DepotStore::ClearTemp(std::string *error) {
  DepotRemoveTree(root + "/tmp");
  if (mkdir((root + "/tmp").c_str(), 0700) == 0) return true;
  *error = Sys("mkdir", root + "/tmp");
  return false;
}

bool DepotStore::MakeTemp(std::string *dir, std::string *error) {
  static std::atomic<int> serial{0};
  *dir = root + "/tmp/" + std::to_string(getpid()) + "-" + std::to_string(++serial);
  DepotRemoveTree(*dir);
  if (mkdir(dir->c_str(), 0700) == 0) return true;
  *error = Sys("mkdir", *dir);
  return false;
}

// Revisions come from the cache when they can: starting "co" costs more
// than the copy. The cache is named by content digest, so an entry is
// right whatever made it, and one left by a killed submit does no harm.
bool DepotStore::Checkout(const std::string &depotPath, int rev, const std::string &outPath,
                          std::string *digest, std::string *error) {
  DepotRevisionRow r;
  DepotRead found = state.Revision(depotPath, rev, &r, error);
  if (found == DepotRead::Failed) return false;
  *digest = found == DepotRead::Row ? r.digest : std::string();
  unlink(outPath.c_str());
  if (!digest->empty() && cache.Get(*digest, r.size, outPath)) return true;
  if (!Contained(ArchivePath(depotPath), error) || !RcsCheckout(ArchivePath(depotPath), rev, outPath, error))
    return false;
  cache.Put(outPath, *digest);
  return true;
}

// A cache entry of the recorded size can still hold other bytes: one that
// does is dropped and the archive read instead, which holds the truth.
bool DepotStore::CheckoutChecked(const std::string &depotPath, int rev, const std::string &outPath,
                                 std::string *digest, std::string *error) {
  for (int tries = 0; tries < 2; ++tries) {
    if (!Checkout(depotPath, rev, outPath, digest, error)) return false;
    std::string read;
    long long size = 0;
    if (digest->empty() || (DepotFileDigest(outPath, &read, &size) && read == *digest)) return true;
    cache.Drop(*digest);
  }
  *error = kContentMismatch;
  return false;
}

// Run with the submit lock held: nobody else is building or installing.
bool DepotStore::RecoverLocked(std::string *error) {
  std::vector<DepotPendingRow> committed;
  if (!state.Pending(&committed, error)) return false;
  for (const DepotPendingRow &c : committed)
    if (!Install(c.change, c.dir, error)) return false;
  // What is left was never committed.
  if (DIR *d = opendir((root + "/pending").c_str())) {
    std::vector<std::string> names;
    while (dirent *ent = readdir(d))
      if (std::strcmp(ent->d_name, ".") && std::strcmp(ent->d_name, "..")) names.push_back(ent->d_name);
    closedir(d);
    for (const std::string &n : names) DepotRemoveTree(root + "/pending/" + n);
  }
  return true;
}

// Renames the built archives of a committed change into place, then
// forgets the change's pending row. Safe to repeat after a kill: a file
// already moved is no longer in the folder.
bool DepotStore::Install(int change, const std::string &dir, std::string *error) {
  std::vector<std::string> built;
  ListFiles(dir + "/archive", "", &built);
  for (const std::string &rel : built) {
    std::string target = root + "/archive/" + rel;
    if (!MakeParent(target, error)) return false;
    if (rename((dir + "/archive/" + rel).c_str(), target.c_str()) != 0) {
      *error = Sys("rename", target);
      return false;
    }
  }
  if (!state.DropPending(change, error)) return false;
  DepotRemoveTree(dir);
  return true;
}

void DepotStore::Crash(const char *point) {
  if (crashPoint == point) raise(SIGKILL);
}

bool DepotStore::Build(const std::string &dir, const std::string &user, const std::string &description,
                       time_t date, std::vector<SubmitFile> *files, std::string *error) {
  std::vector<RcsCheckinFile> checkin;
  for (SubmitFile &f : *files) {
    std::string rel = f.path.substr(sizeof kDepotPrefix - 1);
    RcsCheckinFile c;
    c.archive = dir + "/archive/" + rel + ",v";
    c.work = dir + "/work/" + rel;
    c.dead = DeleteAction(f.action);
    const DepotType *t = FindDepotType(f.type);
    c.binary = t && t->binary;
    // The archive of a moved file begins at the move: its first log says
    // where the history before it is, for those who read the archives.
    if (!f.movedFrom.empty()) c.note = "moved from " + f.movedFrom + "#" + std::to_string(f.movedFromRev);
    if (!MakeParent(c.archive, error) || !MakeParent(c.work, error)) return false;
    std::string current = ArchivePath(f.path);
    if (!Contained(current, error)) return false;
    if (access(current.c_str(), F_OK) == 0 && !CopyFile(current, c.archive, error)) return false;
    if (c.dead) {
      // A deleted revision keeps the content it had, so that every
      // revision of an archive can be checked out.
      if (f.base > 0 && !RcsCheckout(current, f.base, c.work, error)) return false;
      if (f.base == 0 && !CopyFile("/dev/null", c.work, error)) return false;
    } else if (link(f.content.c_str(), c.work.c_str()) != 0) {
      // Linked, not moved: a build made again under the lock needs it.
      *error = Sys("link", c.work);
      return false;
    } else {
      cache.Put(c.work, f.digest);
    }
    checkin.push_back(c);
  }
  RcsChange change;
  change.user = user;
  change.log = description;
  change.date = date;
  return RcsCheckin(checkin, change, error);
}

bool DepotStore::Record(const std::string &user, const std::string &client, const std::string &description,
                        time_t date, int change, const std::string &dir, const std::vector<SubmitFile> &files,
                        std::string *error) {
  if (!state.AddChange({change, static_cast<long long>(date), user, client, description}, error))
    return false;
  for (const SubmitFile &f : files) {
    DepotRevisionRow r;
    r.path = f.path;
    r.rev = f.rev;
    r.change = change;
    r.action = f.action;
    r.type = f.type;
    r.digest = f.digest;
    r.size = f.size;
    if (!state.AddRevision(client, r, error, f.movedFrom, f.movedFromRev)) return false;
  }
  return state.AddPending({change, dir}, error);
}

bool DepotStore::Check(const std::string &client, std::vector<SubmitFile> *files, std::string *error) {
  for (SubmitFile &f : *files) {
    *error = state.Refusal(client, f.path, f.action, f.base);
    int head = 0;
    if (error->empty() && state.Head(f.path, &head, error) == DepotRead::Failed) return false;
    if (!error->empty()) return false;
    f.rev = head + 1;
  }
  return true;
}

namespace {

std::vector<int> NewRevs(const std::vector<SubmitFile> &files) {
  std::vector<int> revs;
  for (const SubmitFile &f : files) revs.push_back(f.rev);
  return revs;
}

}  // namespace

// A change is never dated before the one it follows, even when the clock
// was set back: "ci" refuses a revision older than the last.
bool DepotStore::ChangeDate(time_t *date, std::string *error) {
  int last = 0;
  long long lastDate = 0;
  if (!state.LastChange(&last, &lastDate, error)) return false;
  *date = std::max<time_t>(time(nullptr), static_cast<time_t>(lastDate));
  return true;
}

// The slow part, building the new archives, runs first and without the
// lock, on the heads as they are then: other submits go on meanwhile.
// Under the lock the build is kept when no head of these files moved and
// no later change came in since, and made again otherwise.
bool DepotStore::Submit(const std::string &user, const std::string &client, const std::string &description,
                        std::vector<SubmitFile> *files, int *change, std::string *error) {
  time_t date = 0;
  std::string dir;
  if (!Check(client, files, error) || !ChangeDate(&date, error) || !MakeTemp(&dir, error)) return false;
  std::vector<int> built = NewRevs(*files);
  bool ok = Build(dir, user, description, date, files, error);
  SubmitLock lock(root, error);
  ok = ok && lock.Held() && RecoverLocked(error) && Check(client, files, error);
  long long lastDate = 0;
  ok = ok && state.LastChange(change, &lastDate, error);
  if (ok && (NewRevs(*files) != built || lastDate > date)) {
    ok = ChangeDate(&date, error);
    DepotRemoveTree(dir);
    ok = ok && MakeDirs(dir, error) && Build(dir, user, description, date, files, error);
  }
  std::string pending = root + "/pending/" + std::to_string(++*change);
  if (ok) DepotRemoveTree(pending);
  if (ok && rename(dir.c_str(), pending.c_str()) != 0) {
    *error = Sys("rename", pending);
    ok = false;
  }
  ok = ok && state.Begin(error);
  if (ok) {
    ok = Check(client, files, error) &&
         Record(user, client, description, date, *change, pending, *files, error);
    if (ok) Crash("built");
    ok = ok && state.Commit(error);
    if (!ok) state.Rollback();
  }
  if (!ok) {
    DepotRemoveTree(dir);
    DepotRemoveTree(pending);
    return false;
  }
  Crash("committed");
  // The change is made; what the renames leave undone is finished by the
  // next submit or start, so this is only worth a word.
  if (!Install(*change, pending, error)) *error += " (the archives are put in place by the next submit)";
  return true;
}

bool DepotFileDigest(const std::string &path, std::string *digest, long long *size) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  MD5 md5;
  unsigned char b[65536];
  ssize_t n = 0;
  *size = 0;
  while ((n = read(fd, b, sizeof b)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    md5.Update(b, static_cast<int>(n));
    *size += n;
  }
  close(fd);
  StrBuf out;
  md5.Final(out);
  digest->assign(out.Text(), out.Length());
  return n == 0;
}
