#include "vxtestd/depot/depotrcs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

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
    if (text.size() < 4096) text.append(b, static_cast<size_t>(n));
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The tools name themselves on each line of a message, and begin some
// with a line holding only their name: one line, named once.
std::string OneLine(const std::string &tool, const std::string &message) {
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
    execvp(args[0], args.data());
    dprintf(2, "%s: %s\n", args[0], std::strerror(errno));
    _exit(127);
  }
  close(out);
  close(err[1]);
  if (pid < 0) {
    close(err[0]);
    *error = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  std::string message = Drain(err[0]);
  close(err[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  *error = OneLine(argv[0], message);
  return false;
}

bool RcsCheckin(const std::string &archive, const std::string &work, const RcsRevision &r,
                std::string *error) {
  struct stat st;
  if (stat(archive.c_str(), &st) != 0) {
    // Not strict: the server that owns the archives checks in without
    // taking a lock first.
    if (!RunTool({"rcs", "-q", "-i", "-U", r.binary ? "-kb" : "-ko", "-t-depot file", archive}, "", error))
      return false;
  }
  return RunTool({"ci", "-q", "-f", "-r1." + std::to_string(r.rev), "-d" + RcsDate(r.date), "-w" + r.user,
                  "-m" + r.log, r.dead ? "-sdead" : "-sExp", work, archive},
                 "", error);
}

bool RcsCheckout(const std::string &archive, int rev, const std::string &outPath, std::string *error) {
  return RunTool({"co", "-q", "-p1." + std::to_string(rev), archive}, outPath, error);
}
