#include "net/netstdio.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "support/error.h"
#include "support/strops.h"

namespace {
constexpr int kMaxWords = 1024;
// How long a closed channel's program gets to exit on its own.
constexpr int kChildExitMs = 1000;

// Collects `pid`: it sees the end of its input and should exit at once;
// one that does not within the bound is killed, so no child is left
// behind, running or as a zombie.
void Reap(pid_t pid) {
  for (int waited = 0; waited < kChildExitMs; waited += 10) {
    pid_t r = waitpid(pid, nullptr, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return;
    poll(nullptr, 0, 10);
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}
}  // namespace

NetStdioTransport::NetStdioTransport(int rfd, int wfd, pid_t program)
    : NetTcpTransport(rfd), readFd(rfd), writeFd(wfd), child(program) {}

NetStdioTransport::~NetStdioTransport() { NetStdioTransport::Close(); }

void NetStdioTransport::Send(const char *buf, int len, Error *e) {
  SendOn(writeFd, "NetStdioTransport", buf, len, e);
}

int NetStdioTransport::Receive(char *buf, int len, Error *e) {
  return ReceiveOn(readFd, "NetStdioTransport", buf, len, e);
}

void NetStdioTransport::Close() {
  if (readFd >= 0) close(readFd);
  if (writeFd >= 0 && writeFd != readFd) close(writeFd);
  readFd = writeFd = -1;
  // The base holds the read descriptor too; it is closed already.
  fd = -1;
  if (child > 0) Reap(child);
  child = -1;
}

NetTransport *NetStdioEndPoint::Connect(Error *e) {
  // Split before forking so that the child only rearranges descriptors and
  // executes.
  StrBuf words(address);
  char *argv[kMaxWords + 1];
  int argc = StrOps::Words(words, argv, kMaxWords);
  argv[argc] = nullptr;

  int pair[2];
  // Close-on-exec: the program gets its end as standard input and output
  // only, and no later child of ours inherits the channel.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) < 0) {
    e->Sys("socketpair", "");
    return nullptr;
  }
  pid_t pid = fork();
  if (pid < 0) {
    e->Sys("fork", "");
    close(pair[0]);
    close(pair[1]);
    return nullptr;
  }
  if (pid == 0) {
    close(0);
    close(1);
    close(pair[0]);
    if (dup(pair[1]) != 0 || dup(pair[1]) != 1) _exit(255);
    if (pair[1] > 1) close(pair[1]);
    if (argc > 0) execvp(argv[0], argv);
    _exit(255);
  }
  close(pair[1]);
  // A child that exits must make writes fail, not end this process.
  std::signal(SIGPIPE, SIG_IGN);
  return new NetStdioTransport(pair[0], pair[0], pid);
}

void NetStdioEndPoint::Listen(Error *e) {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGINT, SIG_IGN);
  dup2(2, 1);
}

NetTransport *NetStdioEndPoint::Accept(Error *e) { return new NetStdioTransport(0, 0); }
