// TCP endpoints and transports over IPv4. An address is "host:port"; a
// missing host means the wildcard address (any local interface when
// listening, the local machine when connecting), a port may be a number or
// a TCP service name.
//
// `NetTcpTransport` owns its socket and closes it in `Close` or when
// destroyed. After a `Receive`, `Close` first waits, a second at most, for
// one more byte or the end of stream, so the side that received last lets
// its peer close first.

#ifndef VX_NET_NETTCP_H
#define VX_NET_NETTCP_H

#include <netinet/in.h>

#include "net/netendpoint.h"
#include "net/nettransport.h"

enum AddrType {
  AddrListen,
  AddrConnect,
};

// Resolves `addr` into `out`. Unknown service or host names set
// MsgRpc::TcpService or MsgRpc::TcpHost in `e`. Both kinds resolve alike.
void NetTcpAddr(const char *addr, AddrType kind, sockaddr_in *out, Error *e);

// Dotted numbers (or, with NetAddrName, the reverse-resolved name), with
// NetAddrPort followed by ":" and the port.
void NetTcpFmtAddr(const sockaddr_in *a, int flags, StrBuf *out);

class NetTcpTransport : public NetTransport {
 public:
  // Takes ownership of the connected socket `fd`.
  explicit NetTcpTransport(int fd);
  ~NetTcpTransport() override;

  int IsAlive() override;
  StrPtr *GetAddress(int flags) override;
  StrPtr *GetPeerAddress(int flags) override;
  // Failures add the system message ("write"/"read") and MsgRpc::TcpSend /
  // MsgRpc::TcpRecv.
  void Send(const char *buf, int len, Error *e) override;
  // Tells the socket to wait for the rest: on a connection without the
  // delay for small writes, each block would otherwise cost a segment and a
  // wake-up of the peer.
  void SendMore(const char *buf, int len, Error *e) override;
  int Receive(char *buf, int len, Error *e) override;
  void Close() override;

 protected:
  // One write to / one read from `to`, with `who` naming the class in traces;
  // `flags` go to send(2), 0 means a plain write(2).
  void SendOn(int to, const char *who, const char *buf, int len, Error *e, int flags = 0);
  int ReceiveOn(int from, const char *who, char *buf, int len, Error *e);

  int fd;
  StrBuf localText;
  StrBuf peerText;
  int lastRead = 0;
};

class NetTcpEndPoint : public NetEndPoint {
 public:
  explicit NetTcpEndPoint(const StrPtr &addr) : NetEndPoint(addr) {}
  ~NetTcpEndPoint() override;

  StrPtr *GetListenAddress(int flags) override;
  void Listen(Error *e) override;
  void Unlisten() override;
  NetTransport *Connect(Error *e) override;
  NetTransport *Accept(Error *e) override;
  int IsSingle() override { return 0; }

 protected:
  StrBuf listenText;
  int listenFd = -1;
};

#endif
