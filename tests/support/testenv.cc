/*
 * Gives tests temporary folders, simple file access, the source and build folders, and ways to run
 * programs. Run carries a child process from start to end, feeding its input and collecting both
 * outputs, while Start leaves it running with its input open until Wait closes that and collects
 * the status. Both launch through Exec, so the folder and environment options act alike. Setup
 * problems are recorded as test failures and the functions then return a default result, so
 * callers go on running after them.
 */
#include "testenv.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

extern char **environ;

namespace vxtest {

// mkdtemp writes the final name over the X's, so it needs a writable, terminated buffer. On
// failure path_ stays empty, which keeps the destructor from removing anything.
TempDir::TempDir() {
  const char *base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vxtest.XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    ADD_FAILURE() << "mkdtemp " << tmpl << ": " << strerror(errno);
    return;
  }
  path_ = buf.data();
}

TempDir::~TempDir() {
  if (!path_.empty()) RemoveTree(path_);
}

std::string TempDir::Sub(const std::string &rel) const { return path_ + "/" + rel; }

// For "/tmp/a/f" this makes /tmp and /tmp/a, but not f. It starts at 1 to pass over a leading
// slash. Results are ignored because most parents exist already; a real failure shows when the
// file is opened.
static void MakeParents(const std::string &path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
  }
}

void WriteFile(const std::string &path, const std::string &bytes) {
  MakeParents(path);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    ADD_FAILURE() << "cannot write " << path;
    return;
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return "";
  }
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// lstat looks at a link itself, so a link whose target is missing still exists.
bool FileExists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void RemoveTree(const std::string &path) {
  struct stat st;
  // lstat makes a link to a folder count as a link: it is unlinked, and the contents of its target
  // are left alone.
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    chmod(path.c_str(), 0700);  // a test may have left it unreadable
    if (DIR *dir = opendir(path.c_str())) {
      while (struct dirent *e = readdir(dir)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        RemoveTree(path + "/" + e->d_name);
      }
      closedir(dir);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// A variable set to an empty string counts as unset and gives the built-in path.
std::string SourceDir() {
  const char *s = getenv("VX_SOURCE_DIR");
  return s && *s ? s : VX_DEFAULT_SOURCE_DIR;
}

std::string BinaryDir() {
  const char *s = getenv("VX_BINARY_DIR");
  return s && *s ? s : VX_DEFAULT_BINARY_DIR;
}

// Looks through the files of a folder before going into its subfolders, down to four levels below
// the start, and returns an empty string when nothing executable has the name.
static std::string FindFile(const std::string &dir, const std::string &name, int depth) {
  if (depth > 4) return "";
  DIR *d = opendir(dir.c_str());
  if (!d) return "";
  std::string found;
  std::vector<std::string> subdirs;
  while (struct dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == ".." || n == "CMakeFiles") continue;
    std::string full = dir + "/" + n;
    struct stat st;
    if (stat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      subdirs.push_back(full);
    } else if (n == name && (st.st_mode & S_IXUSR)) {
      found = full;
      break;
    }
  }
  // Closed before the recursion, so the depth of the search does not add up open folders.
  closedir(d);
  for (size_t i = 0; found.empty() && i < subdirs.size(); ++i) found = FindFile(subdirs[i], name, depth + 1);
  return found;
}

std::string BuiltProgram(const std::string &name) { return FindFile(BinaryDir(), name, 0); }

// End of file and a read error both leave the string as it was; Run takes an unchanged size as the
// end of the stream.
static void ReadInto(int fd, std::string *to) {
  char buf[65536];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) to->append(buf, static_cast<size_t>(n));
}

namespace {

// In the child: the folder and environment of the options, then the program.
[[noreturn]] void Exec(const std::vector<std::string> &argv, const RunOptions &opts) {
  if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0) _exit(126);
  // Removal comes first, so a name given in both lists ends up set.
  for (const auto &name : opts.unsetEnv) unsetenv(name.c_str());
  for (const auto &kv : opts.env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
  std::vector<char *> args;
  for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  fprintf(stderr, "exec %s: %s\n", args[0], strerror(errno));
  // _exit leaves without running the exit handlers or flushing the stdio buffers copied from the
  // test process. 127 means the program did not start, 126 above that its folder could not be
  // entered.
  _exit(127);
}

}  // namespace

// One loop writes the input and reads both outputs. Doing these in turn could hang: the child may
// block on a full output pipe while the test waits for it to take more input.
RunResult Run(const std::vector<std::string> &argv, const RunOptions &opts) {
  RunResult r;
  int in[2], out[2], err[2];
  // Close-on-exec: a program started from another thread at the same
  // time must not hold this one's input open (it would never see its end).
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
    ADD_FAILURE() << "pipe: " << strerror(errno);
    return r;
  }
  pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << strerror(errno);
    return r;
  }
  if (pid == 0) {
    // Copies made by dup2 do not carry the close-on-exec flag, so 0, 1 and 2 stay open in the
    // program.
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    Exec(argv, opts);
  }
  // The parent must give up the child's ends, or reading the outputs would never reach an end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Without this, a child that exits before reading its input would kill the test process. The
  // write fails instead and is handled below. The setting holds for the whole process.
  signal(SIGPIPE, SIG_IGN);
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  size_t written = 0;
  // Closed at once, so a program that reads its input sees the end and does not wait.
  if (opts.input.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  time_t deadline = time(nullptr) + opts.timeoutSeconds;
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    struct pollfd fds[3];
    int n = 0;
    int outIdx = -1, errIdx = -1, inIdx = -1;
    if (outOpen) {
      fds[n] = {out[0], POLLIN, 0};
      outIdx = n++;
    }
    if (errOpen) {
      fds[n] = {err[0], POLLIN, 0};
      errIdx = n++;
    }
    if (in[1] >= 0) {
      fds[n] = {in[1], POLLOUT, 0};
      inIdx = n++;
    }
    // Waking at least once a second lets the deadline be checked even when the program prints
    // nothing.
    int ready = poll(fds, static_cast<nfds_t>(n), 1000);
    if (time(nullptr) > deadline) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << "program timed out: " << argv[0];
      break;
    }
    if (ready <= 0) continue;
    if (inIdx >= 0 && fds[inIdx].revents) {
      ssize_t w = write(in[1], opts.input.data() + written, opts.input.size() - written);
      if (w > 0) written += static_cast<size_t>(w);
      // On a real write error the input is counted as done, which closes the pipe; EAGAIN just
      // means trying again later.
      if (w < 0 && errno != EAGAIN) written = opts.input.size();
      if (written >= opts.input.size()) {
        close(in[1]);
        in[1] = -1;
      }
    }
    if (outIdx >= 0 && fds[outIdx].revents) {
      size_t before = r.out.size();
      ReadInto(out[0], &r.out);
      if (r.out.size() == before) outOpen = false;
    }
    if (errIdx >= 0 && fds[errIdx].revents) {
      size_t before = r.err.size();
      ReadInto(err[0], &r.err);
      if (r.err.size() == before) errOpen = false;
    }
  }
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  // Also collects a child killed at the deadline; SIGKILL is 9, so its status is 128 + 9 = 137.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    r.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.signaled = true;
    r.status = 128 + WTERMSIG(status);
  }
  return r;
}

// Standard output is thrown away and standard error is shared with the test. The caller holds the
// write end in input and must call Wait to collect the child.
Running Start(const std::vector<std::string> &argv, const RunOptions &opts) {
  Running r;
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << strerror(errno);
    return r;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    close(in[0]);
    close(in[1]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    Exec(argv, opts);
  }
  close(in[0]);
  if (pid < 0) {
    close(in[1]);
    ADD_FAILURE() << "fork: " << strerror(errno);
    return r;
  }
  r.pid = pid;
  r.input = in[1];
  return r;
}

int Wait(Running *r) {
  // The input is closed before waiting, since a program that reads to the end would otherwise
  // never finish. A second call finds pid at -1 and returns -1.
  if (r->input >= 0) close(r->input);
  r->input = -1;
  int raw = 0;
  if (r->pid <= 0 || waitpid(r->pid, &raw, 0) != r->pid) return -1;
  r->pid = -1;
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

}  // namespace vxtest
