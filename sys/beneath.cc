// Resolving a path beneath its confinement folder in the call that uses it.

#include "sys/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "support/error.h"
#include "support/msgsupp.h"

namespace {

// Cleared once openat2 turns out to be missing; set for tests of the walk.
bool haveOpenat2 = true;
bool forceWalk = false;

// Closes a descriptor at the end of a scope, keeping errno.
struct FdCloser {
  int fd;
  ~FdCloser() {
    int saved = errno;
    if (fd >= 0) close(fd);
    errno = saved;
  }
};

// Makes `cur` the resolved `next`; the file-system root is held as "", so
// that joining a name never doubles the "/".
void SetResolved(std::string *cur, const std::string &next) { *cur = next == "/" ? std::string() : next; }

// `path` relative to `root` once resolved ("." for the root itself); false
// when it does not lead beneath the root.
bool Relative(const StrPtr &root, const StrPtr &path, bool follow, std::string *rel) {
  // A path of PATH_MAX bytes or more is refused before any lookup; beneathOpen reports this like
  // every other false result, as EXDEV.
  if (path.Length() >= PATH_MAX) return false;
  std::string resolved = beneathResolve(std::string(path.Text(), path.Length()), follow);
  std::string top(root.Text(), root.Length());
  // An empty result means the resolving itself failed, which counts as not being beneath the root.
  if (resolved.empty() || !beneathIsUnder(resolved, top)) return false;
  // Being under the root with equal length means being the root. Otherwise "/ws/a/b" under "/ws"
  // gives "a/b"; under "/" just the leading slash is dropped, as that root already ends in one.
  if (resolved.size() == top.size())
    *rel = ".";
  else
    *rel = resolved.substr(top == "/" ? 1 : top.size() + 1);
  return true;
}

// The components of `rel` one at a time from `top`, never following a
// link: a folder that is one, or a "..", is refused; so is a last
// component that is one, unless O_NOFOLLOW asks for the link itself.
int Walk(int top, const std::string &rel, int flags, int mode) {
  // Works on a duplicate, because each pass closes the folder it came from and `top` still belongs
  // to the caller.
  int cur = fcntl(top, F_DUPFD_CLOEXEC, 0);
  for (size_t start = 0; cur >= 0;) {
    FdCloser holder{cur};
    size_t end = rel.find('/', start);
    std::string name = rel.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end == std::string::npos) {
      int fd = openat(cur, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
      struct stat st;
      // With O_PATH, O_NOFOLLOW does not fail on a link but opens the link itself, so a link the
      // caller did not ask for has to be recognised by its type.
      if (fd >= 0 && (flags & O_PATH) && !(flags & O_NOFOLLOW) && fstat(fd, &st) == 0 &&
          S_ISLNK(st.st_mode)) {
        close(fd);
        errno = EXDEV;
        return -1;
      }
      return fd;
    }
    start = end + 1;
    if (name.empty() || name == ".") {
      // The folder stays current for the next pass, so the holder must not close it.
      holder.fd = -1;
      continue;
    }
    if (name == "..") {
      errno = EXDEV;
      return -1;
    }
    cur = openat(cur, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // ENOTDIR arises for a link as well as for a plain file; the second look, from the folder
    // still held open, turns just the link into a confinement refusal.
    if (cur < 0 && (errno == ELOOP || errno == ENOTDIR)) {
      struct stat st;
      if (fstatat(holder.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        errno = EXDEV;
    }
  }
  // Reached when a folder could not be opened; errno is still that of the failure, since FdCloser
  // restores it.
  return -1;
}

int OpenUnder(int top, const std::string &rel, int flags, int mode) {
  if (haveOpenat2 && !forceWalk) {
    struct open_how how = {};
    how.flags = static_cast<unsigned>(flags | O_CLOEXEC);
    // openat2 rejects a non-zero mode when nothing is to be created, unlike openat, which ignores
    // it.
    how.mode = (flags & O_CREAT) ? static_cast<unsigned>(mode) : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = syscall(SYS_openat2, top, rel.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    // Missing from the kernel, or forbidden by a system-call filter.
    if (errno == ENOSYS) haveOpenat2 = false;
    // Other errors are the final answer. After EPERM this call falls back to the walk, but
    // haveOpenat2 stays set and the next call tries openat2 again.
    if (errno != ENOSYS && errno != EPERM) return -1;
  }
  return Walk(top, rel, flags, mode);
}

int OpenTop(const StrPtr &root) { return open(root.Text(), O_PATH | O_DIRECTORY | O_CLOEXEC); }

// The path of `fd` in /proc, through which a call acts on exactly the file
// the descriptor holds; -1 with ELOOP for a link, which takes neither.
int ProcPath(int fd, char *buf, size_t size) {
  // Goes through /proc because fchmod and futimens refuse a descriptor opened with O_PATH. The
  // longest result is 14 characters plus 10 digits and the terminator, so the callers' 40 bytes
  // suffice.
  struct stat st;
  if (fstat(fd, &st) < 0) return -1;
  if (S_ISLNK(st.st_mode)) {
    errno = ELOOP;
    return -1;
  }
  snprintf(buf, size, "/proc/self/fd/%d", fd);
  return 0;
}

}  // namespace

std::string beneathRealPath(const std::string &path) {
  std::unique_ptr<char, void (*)(void *)> real(realpath(path.c_str(), nullptr), std::free);
  return real ? std::string(real.get()) : std::string();
}

// Goes left to right, so ".." applies to where a link led: with "/a/b" a link to "/x/y",
// "/a/b/../c" passes through "/x/y" and "/x" to "/x/c".
std::string beneathResolve(const std::string &path, bool followLast) {
  std::string cur;
  if (path.empty() || path[0] != '/') {
    std::string here = beneathRealPath(".");
    if (here.empty()) return here;
    SetResolved(&cur, here);
  }
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(start, end - start);
    // With a trailing slash no name is the last one, so a link before it is resolved even without
    // `followLast`.
    bool last = end == path.size();
    start = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // At the root `cur` is empty and rfind finds nothing; the clamp to its size makes ".." stay
      // there instead of throwing.
      cur.erase(std::min(cur.size(), cur.rfind('/')));
      continue;
    }
    cur += "/" + name;
    if (last && !followLast) break;
    struct stat st;
    if (lstat(cur.c_str(), &st) < 0) {
      // A missing component is kept as text, so paths about to be created resolve too; other
      // errors, such as a denied search, give up.
      if (errno != ENOENT && errno != ENOTDIR) return std::string();
    } else if (S_ISLNK(st.st_mode)) {
      std::string target = beneathRealPath(cur);
      if (target.empty()) return target;
      SetResolved(&cur, target);
    }
  }
  return cur.empty() ? std::string("/") : cur;
}

bool beneathIsUnder(const std::string &path, const std::string &root) {
  if (root == "/") return true;
  // The byte after the prefix must be a slash: "/ws2" starts with "/ws" but is not under it. A
  // path shorter than the root already fails the comparison.
  return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

int beneathOpen(const StrPtr &root, const StrPtr &path, int flags, int mode) {
  if (!root.Length()) return open(path.Text(), flags, mode);
  std::string rel;
  if (!Relative(root, path, !(flags & O_NOFOLLOW), &rel)) {
    errno = EXDEV;
    return -1;
  }
  FdCloser top{OpenTop(root)};
  // `rel` held no links when it was resolved; OpenUnder enforces the confinement again, for
  // whatever has changed since.
  return top.fd < 0 ? -1 : OpenUnder(top.fd, rel, flags, mode);
}

int beneathStat(const StrPtr &root, const StrPtr &path, bool follow, struct stat *st) {
  if (!root.Length()) return follow ? stat(path.Text(), st) : lstat(path.Text(), st);
  if (follow) {
    FdCloser fd{beneathOpen(root, path, O_PATH, 0)};
    return fd.fd < 0 ? -1 : fstat(fd.fd, st);
  }
  PathAt at(root, path);
  return at.Ok() ? fstatat(at.Dir(), at.Name(), st, AT_SYMLINK_NOFOLLOW) : -1;
}

int beneathMkDirs(const StrPtr &root, const StrPtr &path) {
  std::string rel;
  if (!Relative(root, path, false, &rel) || rel == ".") {
    errno = EXDEV;
    return -1;
  }
  int cur = OpenTop(root);
  // Stops before the last component: "a/b/c" makes "a" and "a/b". An existing name passes mkdirat,
  // and the openat after it decides whether it is a real folder.
  for (size_t start = 0, end; cur >= 0 && (end = rel.find('/', start)) != std::string::npos;
       start = end + 1) {
    FdCloser holder{cur};
    std::string name = rel.substr(start, end - start);
    if (mkdirat(cur, name.c_str(), 0777) < 0 && errno != EEXIST) return -1;
    cur = openat(cur, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (cur < 0 && (errno == ELOOP || errno == ENOTDIR)) errno = EXDEV;
  }
  if (cur < 0) return -1;
  close(cur);
  return 0;
}

void beneathRmDirs(const StrPtr &root, const StrPtr &path) {
  std::string rel;
  if (!Relative(root, path, false, &rel)) return;
  FdCloser top{OpenTop(root)};
  if (top.fd < 0) return;
  // For "a/b/c" this tries "a/b", then "a". The first folder that cannot be removed, usually
  // because it is not empty, ends the loop silently.
  for (size_t slash = rel.rfind('/'); slash != std::string::npos && slash > 0;
       slash = rel.rfind('/', slash - 1)) {
    std::string folder = rel.substr(0, slash);
    size_t up = folder.rfind('/');
    FdCloser parent{
        OpenUnder(top.fd, up == std::string::npos ? "." : folder.substr(0, up), O_PATH | O_DIRECTORY, 0)};
    if (parent.fd < 0) return;
    std::string name = folder.substr(up == std::string::npos ? 0 : up + 1);
    if (unlinkat(parent.fd, name.c_str(), AT_REMOVEDIR) < 0) return;
  }
}

PathAt::PathAt(const StrPtr &root, const StrPtr &path) : dir(AT_FDCWD) {
  if (!root.Length()) {
    name.assign(path.Text(), path.Length());
    return;
  }
  std::string rel;
  if (!Relative(root, path, false, &rel) || rel == ".") {
    errno = EXDEV;
    dir = -1;
    ok = false;
    return;
  }
  size_t slash = rel.rfind('/');
  name = rel.substr(slash == std::string::npos ? 0 : slash + 1);
  FdCloser top{OpenTop(root)};
  dir = top.fd < 0 ? -1
                   : OpenUnder(top.fd, slash == std::string::npos ? "." : rel.substr(0, slash),
                               O_PATH | O_DIRECTORY, 0);
  ok = dir >= 0;
}

PathAt::~PathAt() {
  // AT_FDCWD is negative, so the unconfined case closes nothing.
  if (dir >= 0) {
    int saved = errno;
    close(dir);
    errno = saved;
  }
}

int beneathChmod(int fd, int bits) {
  char path[40];
  return ProcPath(fd, path, sizeof path) < 0 ? -1 : chmod(path, static_cast<mode_t>(bits));
}

int beneathUtime(int fd, long seconds) {
  char path[40];
  if (ProcPath(fd, path, sizeof path) < 0) return -1;
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = seconds;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  return utimensat(AT_FDCWD, path, times, 0);
}

void beneathFailed(Error *e, const char *op, const char *path) {
  // Reads errno, so call it before anything else can change the value.
  if (errno == EXDEV)
    e->Set(MsgSupp::Outside) << path;
  else
    e->Sys(op, path);
}

void beneathForceWalk(bool on) { forceWalk = on; }
