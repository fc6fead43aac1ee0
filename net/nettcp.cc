/*
 * Resolves IPv4 address texts, makes and accepts TCP connections and moves bytes over them, one
 * system call per send or receive. Connect and Accept pass a new socket to a NetTcpTransport,
 * which owns it from then on; the listening socket stays with the endpoint. SendOn and ReceiveOn
 * take the descriptor as an argument, so a derived transport can use one for each direction, and
 * they note the direction in lastRead, which Close reads to decide whether to wait for the peer. A
 * failed send, receive or accept adds the system message first, then its MsgRpc message.
 */
#include "net/nettcp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "support/debug.h"
#include "support/error.h"
#include "support/msgrpc.h"

namespace {

// How long Close after a Receive waits for the peer to close first.
constexpr int kCloseWaitMs = 1000;

// Formats the local or the peer address of a socket; "unknown" when the
// system cannot tell or the socket is not IPv4.
StrPtr *FormatSocket(int fd, bool peer, int flags, StrBuf *out) {
  sockaddr_in a;
  socklen_t size = sizeof a;
  int r = peer ? getpeername(fd, reinterpret_cast<sockaddr *>(&a), &size)
               : getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size);
  // The call stores the real address length in `size`, so a socket of another family is turned
  // away before its bytes are read as IPv4. A descriptor of -1 fails the call, which makes a
  // closed transport or an idle endpoint read as "unknown".
  if (r < 0 || size != sizeof a || a.sin_family != AF_INET)
    out->Set("unknown");
  else
    NetTcpFmtAddr(&a, flags, out);
  return out;
}

void KeepSocketAlive(int fd) {
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  // The buffer above already gathers small writes into blocks and flushes
  // on purpose; Nagle's delay would only add a wait for the peer's
  // acknowledgement to every flow-controlled round trip.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool StartsWithDigit(const StrPtr &s) { return s.Length() && std::isdigit(static_cast<unsigned char>(s[0])); }

}  // namespace

// Splits at the first colon: "srv:1666" gives host "srv" and service "1666", while "1666" alone is
// a service with no host. A leading digit marks a part as numeric, so such a host is not looked up
// by name. On an error `out` is only partly filled, so callers must test `e` before using it.
void NetTcpAddr(const char *addr, AddrType kind, sockaddr_in *out, Error *e) {
  StrBuf host, service;
  const char *colon = std::strchr(addr, ':');
  if (colon) {
    host.Set(addr, static_cast<int>(colon - addr));
    service.Set(colon + 1);
  } else {
    service.Set(addr);
  }

  std::memset(out, 0, sizeof *out);
  out->sin_family = AF_INET;

  if (StartsWithDigit(service)) {
    out->sin_port = htons(static_cast<uint16_t>(service.Atoi()));
  } else if (service.Length()) {
    servent *s = getservbyname(service.Text(), "tcp");
    if (!s) {
      e->Set(MsgRpc::TcpService) << service;
      return;
    }
    // getservbyname already returns the port in network byte order, so htons must not be applied
    // again.
    out->sin_port = static_cast<uint16_t>(s->s_port);
  }

  if (!host.Length()) {
    out->sin_addr.s_addr = htonl(INADDR_ANY);
  } else if (StartsWithDigit(host)) {
    if (!inet_aton(host.Text(), &out->sin_addr)) e->Set(MsgRpc::TcpHost) << host;
  } else {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.Text(), nullptr, &hints, &found) != 0 || !found) {
      e->Set(MsgRpc::TcpHost) << host;
      return;
    }
    out->sin_addr = reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
  }
}

void NetTcpFmtAddr(const sockaddr_in *a, int flags, StrBuf *out) {
  out->Clear();
  char name[NI_MAXHOST];
  // NI_NAMEREQD makes a lookup that finds no name fail, so the text falls back to dotted numbers.
  if ((flags & NetAddrName) && getnameinfo(reinterpret_cast<const sockaddr *>(a), sizeof *a, name,
                                           sizeof name, nullptr, 0, NI_NAMEREQD) == 0) {
    out->Append(name);
  } else {
    const unsigned char *b = reinterpret_cast<const unsigned char *>(&a->sin_addr.s_addr);
    *out << b[0] << "." << b[1] << "." << b[2] << "." << b[3];
  }
  if (flags & NetAddrPort) *out << ":" << ntohs(a->sin_port);
}

// --- transport

NetTcpTransport::NetTcpTransport(int sock) : fd(sock) {
  if (vxdebug[DT_NET] > 0) {
    std::printf("NetTcpTransport %s connected to %s\n", GetAddress(NetAddrPort)->Text(),
                GetPeerAddress(NetAddrPort)->Text());
  }
}

// After an earlier Close the descriptor is -1, so the socket is not closed twice.
NetTcpTransport::~NetTcpTransport() { NetTcpTransport::Close(); }

StrPtr *NetTcpTransport::GetAddress(int flags) { return FormatSocket(fd, false, flags, &localText); }

StrPtr *NetTcpTransport::GetPeerAddress(int flags) { return FormatSocket(fd, true, flags, &peerText); }

void NetTcpTransport::SendOn(int to, const char *who, const char *buf, int len, Error *e, int flags) {
  lastRead = 0;
  if (vxdebug[DT_NET] > 4) std::printf("%s send %d bytes\n", who, len);
  ssize_t n = flags ? send(to, buf, len, flags) : write(to, buf, len);
  // One call must take everything: a short count is reported like a failure, and the rest is not
  // sent.
  if (n != len) {
    e->Net("write", "socket");
    e->Set(MsgRpc::TcpSend);
  }
}

int NetTcpTransport::ReceiveOn(int from, const char *who, char *buf, int len, Error *e) {
  // Set before the read, so a read that fails or meets the end of stream also makes Close wait.
  lastRead = 1;
  int n = static_cast<int>(read(from, buf, len));
  if (n < 0) {
    e->Net("read", "socket");
    e->Set(MsgRpc::TcpRecv);
  }
  if (vxdebug[DT_NET] > 4) std::printf("%s recv %d bytes\n", who, n);
  return n;
}

void NetTcpTransport::Send(const char *buf, int len, Error *e) { SendOn(fd, "NetTcpTransport", buf, len, e); }

void NetTcpTransport::SendMore(const char *buf, int len, Error *e) {
  SendOn(fd, "NetTcpTransport", buf, len, e, MSG_MORE);
}

int NetTcpTransport::Receive(char *buf, int len, Error *e) {
  return ReceiveOn(fd, "NetTcpTransport", buf, len, e);
}

void NetTcpTransport::Close() {
  if (fd < 0) return;
  if (vxdebug[DT_NET] > 0) {
    std::printf("NetTcpTransport %s closing %s\n", GetAddress(NetAddrPort)->Text(),
                GetPeerAddress(NetAddrPort)->Text());
  }
  if (vxdebug[DT_NET] > 4) std::printf("NetTcpTransport lastRead=%d\n", lastRead);
  if (lastRead) {
    // The peer gets its chance to close first, but a peer that keeps its
    // end open must not hold up the end of this one.
    pollfd p = {fd, POLLIN, 0};
    char c;
    // Readable means a byte or the end of stream, so this read does not block; after a time-out it
    // is skipped. Its result does not matter.
    if (poll(&p, 1, kCloseWaitMs) > 0) (void)!read(fd, &c, 1);
  }
  close(fd);
  fd = -1;
}

int NetTcpTransport::IsAlive() {
  if (fd < 0) return 0;
  pollfd p = {fd, POLLIN, 0};
  int r = poll(&p, 1, 0);
  if (r < 0) return 0;
  // Readable with nothing to read means end of stream. With 12 bytes waiting the answer is still
  // 1, even if the peer closed after sending them.
  if (r > 0) {
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) < 0 || waiting == 0) return 0;
  }
  return 1;
}

// --- endpoint

NetTcpEndPoint::~NetTcpEndPoint() { NetTcpEndPoint::Unlisten(); }

StrPtr *NetTcpEndPoint::GetListenAddress(int flags) {
  return FormatSocket(listenFd, false, flags, &listenText);
}

NetTransport *NetTcpEndPoint::Connect(Error *e) {
  sockaddr_in a;
  NetTcpAddr(address.Text(), AddrConnect, &a, e);
  // An error already in `e` also prevents the attempt, so `e` must be clear on entry. Failures
  // below fall through to TcpConnect at the end.
  if (!e->Test()) {
    // No tool the client starts may inherit the connection.
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
      e->Net("socket", address.Text());
    } else {
      if (vxdebug[DT_NET] > 4) std::printf("NetTcpEndpoint connect on %d\n", s);
      if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0) {
        e->Net("connect", address.Text());
        close(s);
      } else {
        KeepSocketAlive(s);
        // A peer that goes away must make writes fail, not end the process.
        std::signal(SIGPIPE, SIG_IGN);
        return new NetTcpTransport(s);
      }
    }
  }
  e->Set(MsgRpc::TcpConnect) << address;
  return nullptr;
}

void NetTcpEndPoint::Listen(Error *e) {
  // Listening again must not leak the earlier socket.
  Unlisten();
  sockaddr_in a;
  NetTcpAddr(address.Text(), AddrListen, &a, e);
  if (!e->Test()) {
    listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0) {
      e->Net("socket", address.Text());
    } else {
      int on = 1;
      setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      if (bind(listenFd, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0)
        e->Net("bind", address.Text());
      else if (listen(listenFd, 10) < 0)
        e->Net("listen", address.Text());
    }
  }
  if (e->Test()) {
    // Closing here keeps listenFd at -1 unless the endpoint is really listening.
    Unlisten();
    e->Set(MsgRpc::TcpListen) << address;
    return;
  }
  std::signal(SIGPIPE, SIG_IGN);
  if (vxdebug[DT_NET] > 0)
    std::printf("NetTcpEndPoint %s listening\n", GetListenAddress(NetAddrPort)->Text());
}

void NetTcpEndPoint::Unlisten() {
  if (listenFd >= 0) close(listenFd);
  listenFd = -1;
}

NetTransport *NetTcpEndPoint::Accept(Error *e) {
  if (vxdebug[DT_NET] > 4) std::printf("NetTcpEndpoint accept on %d\n", listenFd);
  int s;
  // A signal that interrupts the wait is no failure, so the call is repeated; other errors end it.
  do {
    s = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  } while (s < 0 && errno == EINTR);
  if (s < 0) {
    e->Net("accept", "socket");
    e->Set(MsgRpc::TcpAccept);
    return nullptr;
  }
  KeepSocketAlive(s);
  return new NetTcpTransport(s);
}
