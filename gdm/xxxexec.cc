/*
 * Runs a program as a child process and collects its standard output and error, and also loads
 * whole files into memory. xxxRunCommand drives a run: it installs the signal handlers, has
 * ForkExec start the child, drains both pipes with GetCommandOutput, reaps the child with
 * WaitForChild and puts the handlers back. The saved handlers and the interrupt flag are single
 * process-wide copies, so runs must not overlap or nest.
 */
#include "gdm/xxxexec.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cdscommon/cdscommon.h"
#include "gdm/xxxServerUtil.h"
#include "gdm/xxxpath.h"

extern "C" {
// Indexed by the state WaitForChild returns, so the order has to match the kChild constants.
XXX_EXPORT const char *exitStrs[4] = {"Exited", "Signaled", "Stopped", "Running"};
}

namespace {

volatile sig_atomic_t gInterrupted = 0;

// Saved in the order they are installed.
const int kGuarded[4] = {SIGINT, SIGHUP, SIGQUIT, SIGTERM};
// Entry i holds the previous action of kGuarded[i].
struct sigaction gSaved[4];

void SetAction(int sig, void (*handler)(int), struct sigaction *old) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, old);
}

// Executes program with argv. A bare name is looked for only along the
// absolute entries of PATH: the current folder may be an archive root that
// other people can write to. Returns only when nothing could be run.
void ExecProgram(const char *program, char **argv) {
  // With a tools folder configured, PATH is not consulted at all: a program missing there is a
  // failure.
  if (gToolsBinPath && *gToolsBinPath) {
    char *path = xxxCatPaths(2, gToolsBinPath, program);
    execv(path, argv);
    free(path);
    return;
  }
  if (strchr(program, '/')) {
    execv(program, argv);
    return;
  }
  const char *search = getenv("PATH");
  if (!search || !*search) search = "/usr/bin:/bin";
  int firstErr = ENOENT;
  for (const char *p = search; *p;) {
    const char *end = strchr(p, ':');
    size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
    // Skips empty and relative entries, which would lead back to the current folder. From
    // ":bin:/usr/bin" only /usr/bin is tried.
    if (n > 0 && p[0] == '/') {
      std::string dir(p, n);
      char *path = xxxCatPaths(2, dir.c_str(), program);
      execv(path, argv);
      // Remember why a program that is there could not run.
      if (errno != ENOENT && errno != ENOTDIR && firstErr == ENOENT) firstErr = errno;
      free(path);
    }
    p += n;
    if (*p == ':') ++p;
  }
  errno = firstErr;
}

// In the child: wire the pipes to stdout and stderr, then exec.
[[noreturn]] void RunChild(int outPipe[2], int errPipe[2], const char *program, char **argv) {
  // Until standard error is replaced below, messages about a failed step still reach the host's
  // own standard error.
  if (dup2(outPipe[1], STDOUT_FILENO) < 0) {
    systemError("Error in dup2 duplicating stdout in child");
    _exit(1);
  }
  if (close(outPipe[0]) != 0) {
    systemError("Error closing READ side of stdout pipe in child");
    _exit(1);
  }
  if (dup2(errPipe[1], STDERR_FILENO) < 0) {
    systemError("Error in dup2 duplicating stderr in child");
    _exit(1);
  }
  if (close(errPipe[0]) != 0) {
    systemError("Error closing READ side of stderr pipe in child");
    _exit(1);
  }
  ExecProgram(program, argv);
  // Standard error is the pipe by now, so this text arrives as the command's collected error
  // output. _exit then ends the child without running the host's exit handlers or flushing its
  // copied stdio buffers.
  systemError("Failed to exec %s", program);
  _exit(1);
}

// The initial buffer lives on the stack of GetCommandOutput, so its bytes have to move to the heap
// before that returns. A grown buffer is already on the heap and has a spare byte for the NUL.
// Empty or discarded output ends as NULL.
void FinishStream(XxxOutStream *s, char *initial) {
  if (s->buf != initial) {
    if (s->buf) s->buf[s->len] = '\0';
  } else if (s->len == 0 || (s->flags & kKeepNone)) {
    s->buf = NULL;
  } else {
    char *copy = static_cast<char *>(malloc(static_cast<size_t>(s->len) + 1));
    if (copy) {
      memcpy(copy, initial, static_cast<size_t>(s->len));
      copy[s->len] = '\0';
    }
    s->buf = copy;
  }
}

// Setting fd to -1 makes a second call harmless; GetCommandOutput closes a stream when it ends and
// again in its final sweep.
void CloseStream(XxxOutStream *s) {
  if (s->fd >= 0) close(s->fd);
  s->fd = -1;
}

}  // namespace

void sSigHandler(int sig) {
  // Only async-signal-safe calls here: format the number by hand.
  char msg[64] = "Interrupt signal ";
  size_t n = strlen(msg);
  char digits[12];
  int d = 0;
  unsigned v = static_cast<unsigned>(sig);
  // Digits come out lowest first and are copied back in reverse: 15 is stored as '5', '1' and
  // written as "15".
  do {
    digits[d++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v && d < 11);
  while (d > 0) msg[n++] = digits[--d];
  const char tail[] = " received.\n";
  memcpy(msg + n, tail, sizeof tail - 1);
  n += sizeof tail - 1;
  ssize_t ignored = write(STDOUT_FILENO, msg, n);
  (void)ignored;
  gInterrupted = 1;
}

// Clears the flag first, so an interrupt from an earlier run does not count against this one. Each
// call overwrites gSaved, so a second call before AllowInterrupts would lose the host's own
// handlers.
int PreventInterrupts(void (*handler)(int)) {
  gInterrupted = 0;
  int ok = 1;
  for (int i = 0; i < 4; ++i) {
    struct sigaction sa;
    // The zeroed flags leave out SA_RESTART, so a guarded signal can make a blocking call return
    // EINTR; the read, poll and wait loops below retry on it.
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler ? handler : sSigHandler;
    sigemptyset(&sa.sa_mask);
    if (sigaction(kGuarded[i], &sa, &gSaved[i]) != 0) ok = 0;
  }
  return ok;
}

int AllowInterrupts() {
  static const int kOrder[4] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
  for (int sig : kOrder) {
    for (int i = 0; i < 4; ++i) {
      if (kGuarded[i] != sig) continue;
      // Put back exactly what was there: a handler saved with its own
      // flags (SA_SIGINFO, say) must not be reinstalled without them.
      sigaction(sig, &gSaved[i], NULL);
    }
  }
  return gInterrupted ? 1 : 0;
}

int GotInterrupt() { return gInterrupted ? 1 : 0; }

// Returns 0 with the read ends of both pipes in cmd, for the caller to drain and close, or 1 with
// no pipe left open. The variable arguments must end with a null pointer of type const char *.
int ForkExec(XxxCommand *cmd, pid_t *pid, const char *program, char **fixedArgs, va_list more) {
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0) {
    systemError("Error creating stdout pipe");
    return 1;
  }
  if (pipe(errPipe) != 0) {
    systemError("Error creating stderr pipe");
    close(outPipe[0]);
    close(outPipe[1]);
    return 1;
  }
  // Build the vector before forking so the child only wires and execs.
  char **argv = NULL;
  int count = 0, capacity = 0;
  // A command missing an argument would do something else (check out
  // another revision): the first failure fails the run.
  bool whole = true;
  // After one failure whole stays false and later calls add nothing, while argv keeps the last
  // good list so that it can still be freed.
  auto add = [&](const char *a) {
    char **grown = whole ? cdsFastAddToStrlist(argv, a, &count, &capacity) : NULL;
    if (grown) argv = grown;
    whole = grown != NULL;
  };
  add(program);
  for (char **a = fixedArgs; a && *a; ++a) add(*a);
  for (const char *a = va_arg(more, const char *); a; a = va_arg(more, const char *)) {
    // Empty strings are dropped here, so a caller can pass "" for an option it does not need;
    // those in fixedArgs are kept.
    if (*a) add(a);
  }
  if (!whole) {
    cdsFreeStrlist(argv);
    systemError("ForkExec: out of memory");
    close(outPipe[0]);
    close(outPipe[1]);
    close(errPipe[0]);
    close(errPipe[1]);
    return 1;
  }
  if (gDebug & kDebugExecStart) {
    char *shown = gToolsBinPath && *gToolsBinPath ? xxxCatPaths(2, gToolsBinPath, program) : strdup(program);
    xxxDebug("ForkExec: Child is exec'ing <%s>", shown ? shown : program);
    free(shown);
    xxxDebug2("ForkExec: ...with argv", xxxStrlistIter, argv);
  }
  fflush(stdout);
  fflush(stderr);
  *pid = fork();
  if (*pid < 0) {
    cdsFreeStrlist(argv);
    close(outPipe[0]);
    close(outPipe[1]);
    close(errPipe[0]);
    close(errPipe[1]);
    return 1;
  }
  if (*pid == 0) RunChild(outPipe, errPipe, program, argv);
  cdsFreeStrlist(argv);
  // The parent must give up its write ends: while it held one, the pipe would never report end of
  // file and the reading loop would not finish.
  close(outPipe[1]);
  close(errPipe[1]);
  cmd->out.fd = outPipe[0];
  cmd->err.fd = errPipe[0];
  return 0;
}

// Does one read and returns the byte count, 0 at end of output or -1 on failure. With kKeepNone
// each read overwrites the buffer from its start, so it never grows, yet len still counts
// everything that arrived.
int readCmdData(XxxOutStream *s, char *initial) {
  bool keepNone = (s->flags & kKeepNone) != 0;
  int room = keepNone ? s->size : static_cast<int>(s->size - s->len);
  if (room == 0) {
    int grown = s->size * 2;
    char *bigger;
    if (s->buf == initial) {
      // The extra byte is not counted in size; it leaves room for the NUL that FinishStream adds
      // even when the buffer is exactly full.
      bigger = static_cast<char *>(malloc(static_cast<size_t>(grown) + 1));
      if (bigger) memcpy(bigger, initial, static_cast<size_t>(s->len));
    } else {
      bigger = static_cast<char *>(realloc(s->buf, static_cast<size_t>(grown) + 1));
    }
    if (!bigger) {
      systemError("readCmdData: read failed");
      return -1;
    }
    s->buf = bigger;
    // The buffer is full here, so len equals the old size and doubling frees just as much again:
    // at 1000 of 1000 bytes, size becomes 2000 and room 1000.
    room = s->size;
    s->size = grown;
  }
  char *at = keepNone ? s->buf : s->buf + s->len;
  ssize_t n;
  do {
    n = read(s->fd, at, static_cast<size_t>(room));
  } while (n < 0 && errno == EINTR);  // an interrupt is not the end of the output
  if (n < 0) {
    systemError("readCmdData: read failed");
    return -1;
  }
  s->len += n;
  return static_cast<int>(n);
}

// Reads both pipes side by side, because a child blocked on a full error pipe would never finish
// its output, and the other way round.
int GetCommandOutput(XxxCommand *cmd) {
  char outInitial[kCmdInitialBuf], errInitial[kCmdInitialBuf];
  XxxOutStream *streams[2] = {&cmd->out, &cmd->err};
  char *initial[2] = {outInitial, errInitial};
  for (int i = 0; i < 2; ++i) {
    streams[i]->len = 0;
    streams[i]->buf = initial[i];
    streams[i]->size = kCmdInitialBuf;
  }
  // Bit 0 stands for output and bit 1 for errors; when output ends, 0x3 becomes 0x2 and the loop
  // goes on for errors alone.
  int active = 0x3;
  int result = 0;
  while (active) {
    struct pollfd fds[2];
    int idx[2], n = 0;
    for (int i = 0; i < 2; ++i) {
      if (!(active & (1 << i))) continue;
      fds[n].fd = streams[i]->fd;
      fds[n].events = POLLIN;
      fds[n].revents = 0;
      // fds holds only the active streams, so idx maps a slot back to its stream: with only errors
      // left, fds[0] is stream 1.
      idx[n++] = i;
    }
    int ready = poll(fds, static_cast<nfds_t>(n), 1000);
    if (ready < 0) {
      if (errno == EINTR) continue;
      systemError("Error in select");
      result = 1;
      break;
    }
    for (int k = 0; k < n; ++k) {
      // POLLHUP counts too, since a closed pipe may still hold data and only a read returning 0
      // shows its end. After a timeout no bits are set and the loop polls again.
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      int i = idx[k];
      if (readCmdData(streams[i], initial[i]) <= 0) {
        active &= ~(1 << i);
        // A stream we stop reading must not leave the child blocked on a
        // full pipe while we wait for the other one.
        CloseStream(streams[i]);
      }
    }
  }
  for (int i = 0; i < 2; ++i) {
    FinishStream(streams[i], initial[i]);
    CloseStream(streams[i]);
  }
  return result;
}

int WaitForChild(pid_t pid, int *status) {
  int raw = 0;
  for (;;) {
    struct sigaction old;
    SetAction(SIGCHLD, SIG_DFL, &old);
    pid_t got = waitpid(pid, &raw, 0);
    // Saved at once, as the sigaction call that follows may change errno.
    int err = errno;
    sigaction(SIGCHLD, &old, NULL);
    if (got >= 0) break;
    if (err == EINTR) continue;
    errno = err;
    systemError("waitpid failed - %d", err);
    *status = -1;
    return kChildRunning;
  }
  // Decodes the wait status by hand. 0x0300 has a zero low byte and means exit code 3; 0x0009
  // means killed by signal 9; 0x008b also carries the core-dump bit, which the mask removes to
  // leave signal 11.
  int low = raw & 0xff, high = (raw >> 8) & 0xff;
  if (low == 0) {
    *status = high;
    return kChildExited;
  }
  if (high == 0) {
    *status = low & 0x7f;
    return kChildSignaled;
  }
  *status = high;
  return kChildStopped;
}

// Returns 0 when the child ran to its own exit, its output was collected and no interrupt came.
// The exit code plays no part: a program that exits with 3 still gives 0 here, with 3 in
// cmd->status for the caller to check.
int xxxRunCommand(XxxCommand *cmd, const char *program, char **fixedArgs, ...) {
  PreventInterrupts(NULL);
  // A host that ignores SIGCHLD would have the child reaped by the system
  // as it ends, and the wait for it would then fail.
  struct sigaction savedChld;
  SetAction(SIGCHLD, SIG_DFL, &savedChld);
  pid_t pid = -1;
  va_list more;
  va_start(more, fixedArgs);
  int started = ForkExec(cmd, &pid, program, fixedArgs, more);
  va_end(more);
  if (started != 0) {
    sigaction(SIGCHLD, &savedChld, NULL);
    AllowInterrupts();
    return 1;
  }
  int collected = GetCommandOutput(cmd);
  // Waits even when collecting failed, so that no zombie is left. The pipes are closed by then, so
  // the child cannot stay blocked writing to them.
  int state = WaitForChild(pid, &cmd->status);
  sigaction(SIGCHLD, &savedChld, NULL);
  int interrupted = AllowInterrupts();
  if (gDebug & kDebugExecResult) {
    xxxDebug("RunCommand: Program \"%s\" returned %d - %s", program, cmd->status, exitStrs[state]);
  }
  return state == kChildExited && !interrupted && collected == 0 ? 0 : 1;
}

// Gives a heap copy of the file, not a mapping, so later changes to the file do not show in it. An
// empty file gives NULL like a failure, and *len is set only on success.
void *xxxMapFile(const char *path, size_t *len) {
  int fd = xxxOpenRegular(path);
  if (fd < 0) return NULL;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size <= 0) {
    close(fd);
    return NULL;
  }
  size_t size = static_cast<size_t>(st.st_size);
  char *copy = static_cast<char *>(malloc(size));
  size_t got = 0;
  while (copy && got < size) {
    ssize_t n = read(fd, copy + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  // Covers a failed allocation, a read error and a file that shrank after fstat: a partial copy is
  // never returned.
  if (got < size) {
    free(copy);
    return NULL;
  }
  *len = size;
  return copy;
}

// The length is not needed, because the block came from malloc.
void xxxUnMapFile(void *addr, size_t) { free(addr); }
