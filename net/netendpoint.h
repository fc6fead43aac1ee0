// An endpoint is an address a connection is made to or accepted on.
// `NetEndPoint::Create` picks the kind from the address text: "rsh:" names a
// program whose standard input and output become the channel, anything else
// (optionally prefixed "tcp:") is a TCP "host:port" address.
//
// Transports returned by `Connect` and `Accept` belong to the caller. The
// endpoint owns its listening socket and closes it when unlistened or
// destroyed.

#ifndef VX_NET_NETENDPOINT_H
#define VX_NET_NETENDPOINT_H

#include "support/strbuf.h"

class Error;
class NetTransport;

class NetEndPoint {
 public:
  // A new endpoint, owned by the caller; never null.
  static NetEndPoint *Create(const char *addr, Error *e);

  virtual ~NetEndPoint() = default;

  // Text of the address being listened on (valid until the next call);
  // "unknown" when not listening.
  virtual StrPtr *GetListenAddress(int flags) = 0;
  // On failure `e` holds the system message and the listen message.
  virtual void Listen(Error *e) = 0;
  virtual void Unlisten() = 0;
  // A connected transport, or null with `e` set.
  virtual NetTransport *Connect(Error *e) = 0;
  // The next incoming connection, or null with `e` set.
  virtual NetTransport *Accept(Error *e) = 0;
  // 1 when the endpoint serves exactly one connection.
  virtual int IsSingle() = 0;

  // The address text, without any kind prefix.
  StrPtr *GetAddress() { return &address; }

 protected:
  explicit NetEndPoint(const StrPtr &addr) : address(addr) {}

  StrBuf address;
};

#endif
