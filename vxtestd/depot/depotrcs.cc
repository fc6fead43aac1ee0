/*
 * Moves file contents into and out of RCS archives by running rcs as a child process. Check-in and
 * checkout both end in RunTool, which forks, gathers the child's error text and boils it down to
 * one line. A check-in sorts its files into groups and sends each through RunBatches, making
 * missing archives before anything is checked in. The first failing run ends the work, and what
 * earlier runs checked in stays in the archives.
 */
#include "vxtestd/depot/depotrcs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Written in UTC with its offset, so the local time zone cannot shift it: 0 gives "1970-01-01
// 00:00:00+0000".
std::string RcsDate(time_t t) {
  tm u;
  gmtime_r(&t, &u);
  char b[40];
  std::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S+0000", &u);
  return b;
}

// Reads what the child wrote to its error pipe, for the failure message.
std::string Drain(int fd) {
  std::string text;
  char b[512];
  for (;;) {
    ssize_t n = read(fd, b, sizeof b);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Text past the limit is read and thrown away; if reading stopped, a child with more to say
    // would block on the full pipe.
    if (text.size() < 4096) text.append(b, static_cast<size_t>(n));
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The tools name themselves on each line of a message, and begin some
// with a line holding only their name: one line, named once.
std::string OneLine(const std::string &tool, const std::string &message) {
  // For tool "ci", the lines "ci: " and "ci: no lock set" become "ci: no lock set". Several texts
  // are joined with "; ", and a message with none becomes "ci: failed".
  std::string out, prefix = tool + ":";
  for (size_t at = 0; at < message.size();) {
    size_t nl = message.find('\n', at);
    std::string line = message.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? message.size() : nl + 1;
    if (line.compare(0, prefix.size(), prefix) == 0) line.erase(0, prefix.size());
    size_t from = line.find_first_not_of(' ');
    if (from == std::string::npos) continue;
    out += (out.empty() ? "" : "; ") + line.substr(from, line.find_last_not_of(' ') + 1 - from);
  }
  return prefix + " " + (out.empty() ? "failed" : out);
}

// The rcs program: the first executable "rcs" on PATH, looked up once.
const std::string &Rcs() {
  static const std::string found = [] {
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t at = 0; at <= dirs.size();) {
      size_t end = dirs.find(':', at);
      if (end == std::string::npos) end = dirs.size();
      std::string candidate = dirs.substr(at, end - at) + "/rcs";
      struct stat st;
      // Relative PATH entries are passed over. A folder named rcs could pass the X_OK test, hence
      // S_ISREG.
      if (candidate[0] == '/' && stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          access(candidate.c_str(), X_OK) == 0)
        return candidate;
      at = end + 1;
    }
    return std::string("rcs");
  }();
  return found;
}

// Runs the tool on the files in runs of at most this many.
constexpr size_t kBatch = 256;

// `head` then each file's names, in runs of kBatch files.
bool RunBatches(const std::vector<std::string> &head, const std::vector<const RcsCheckinFile *> &files,
                bool withWork, std::string *error) {
  // 600 files make runs of 256, 256 and 88; no files make no run and count as success.
  for (size_t from = 0; from < files.size(); from += kBatch) {
    std::vector<std::string> argv = head;
    for (size_t i = from; i < files.size() && i < from + kBatch; ++i) {
      if (withWork) argv.push_back(files[i]->work);
      argv.push_back(files[i]->archive);
    }
    if (!RunTool(argv, "", error)) return false;
  }
  return true;
}

}  // namespace

bool RunTool(const std::vector<std::string> &argv, const std::string &outPath, std::string *error) {
  int out =
      open(outPath.empty() ? "/dev/null" : outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    *error = "open: " + outPath + ": " + std::strerror(errno);
    return false;
  }
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    close(out);
    return false;
  }
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err[1], 2);
    if (args[0][0] == '/')
      execv(args[0], args.data());
    else
      execvp(args[0], args.data());
    dprintf(2, "%s: %s\n", args[0], std::strerror(errno));
    // Not exit, which would flush the parent's copied stdio buffers a second time and run its exit
    // handlers.
    _exit(127);
  }
  close(out);
  // The parent's own write end must be closed before Drain, which would otherwise never see the
  // end of the pipe.
  close(err[1]);
  if (pid < 0) {
    close(err[0]);
    *error = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  // Read before waiting: a child blocked on a full pipe would never end, and neither would the
  // wait.
  std::string message = Drain(err[0]);
  close(err[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  // "rcs ci" and "rcs co" speak as ci and co.
  std::string name = argv[0].substr(argv[0].rfind('/') + 1);
  if (name == "rcs" && argv.size() > 1 && (argv[1] == "ci" || argv[1] == "co")) name = argv[1];
  *error = OneLine(name, message);
  return false;
}

bool RcsCheckin(const std::vector<RcsCheckinFile> &files, const RcsChange &c, std::string *error) {
  // Not strict: the server that owns the archives checks in without
  // taking a lock first.
  std::vector<const RcsCheckinFile *> text, binary, live, dead, noted;
  for (const RcsCheckinFile &f : files) {
    struct stat st;
    if (stat(f.archive.c_str(), &st) != 0) (f.binary ? binary : text).push_back(&f);
    (f.dead ? dead : f.note.empty() ? live : noted).push_back(&f);
  }
  // init[4], and ci[6] further down, are replaced by position, so the order of these arguments
  // matters.
  std::vector<std::string> init = {Rcs(), "-q", "-i", "-U", "-ko", "-t-depot file"};
  if (!RunBatches(init, text, false, error)) return false;
  init[4] = "-kb";
  if (!RunBatches(init, binary, false, error)) return false;
  // -f makes a revision even when the content equals the last one; without it the archive would
  // fall behind the depot's numbering.
  std::vector<std::string> ci = {Rcs(),         "ci",         "-q",   "-f", "-d" + RcsDate(c.date),
                                 "-w" + c.user, "-m" + c.log, "-sExp"};
  if (!RunBatches(ci, live, true, error)) return false;
  // The note gets a line of its own: log "Fix" and note "n" give "Fix" and "n" on two lines.
  std::string log = c.log.empty() || c.log.back() == '\n' ? c.log : c.log + "\n";
  for (const RcsCheckinFile *f : noted) {
    ci[6] = "-m" + log + f->note;
    if (!RunBatches(ci, {f}, true, error)) return false;
  }
  // ci may still hold the last file's note, which must not reach the deleted files' log.
  ci[6] = "-m" + c.log;
  ci.back() = "-sdead";
  return RunBatches(ci, dead, true, error);
}

// -p sends the revision to standard output, which RunTool points at outPath; rev 3 asks for 1.3. A
// failed run can leave outPath empty or partly written.
bool RcsCheckout(const std::string &archive, int rev, const std::string &outPath, std::string *error) {
  return RunTool({Rcs(), "co", "-q", "-p1." + std::to_string(rev), archive}, outPath, error);
}
