#include "net/netstdio.h"

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include "support/error.h"
#include "support/strops.h"

namespace {
constexpr int kMaxWords = 1024;
}

NetStdioTransport::NetStdioTransport(int rfd, int wfd) : NetTcpTransport(rfd), readFd(rfd), writeFd(wfd) {}

NetStdioTransport::~NetStdioTransport() {
  NetStdioTransport::Close();
}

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
}

NetTransport *NetStdioEndPoint::Connect(Error *e) {
  // Split before forking so that the child only rearranges descriptors and
  // executes.
  StrBuf words(address);
  char *argv[kMaxWords + 1];
  int argc = StrOps::Words(words, argv, kMaxWords);
  argv[argc] = nullptr;

  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) < 0) {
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
  return new NetStdioTransport(pair[0], pair[0]);
}

void NetStdioEndPoint::Listen(Error *e) {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGINT, SIG_IGN);
  dup2(2, 1);
}

NetTransport *NetStdioEndPoint::Accept(Error *e) {
  return new NetStdioTransport(0, 0);
}
