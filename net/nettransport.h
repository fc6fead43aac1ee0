// The byte-transport interface every connection layer implements: blocking
// `Send` and `Receive`, `Close`, address texts for traces and messages, and
// the `IsAlive` probe (through `KeepAlive`) that long operations use to
// notice a peer that went away.
//
// Address texts returned by `GetAddress`/`GetPeerAddress` live in the
// transport and stay valid until the next call of the same operation.

#ifndef VX_NET_NETTRANSPORT_H
#define VX_NET_NETTRANSPORT_H

class Error;
class StrPtr;

// Address-text flags shared by every address operation.
enum NetAddrFlags {
  NetAddrName = 1,  // reverse-resolve to a host name instead of dotted numbers
  NetAddrPort = 2,  // append ":" and the port number
};

class KeepAlive {
 public:
  virtual ~KeepAlive() = default;
  // Non-zero while the peer is still there.
  virtual int IsAlive() = 0;
};

class NetTransport : public KeepAlive {
 public:
  ~NetTransport() override = default;

  virtual StrPtr *GetAddress(int flags) = 0;
  virtual StrPtr *GetPeerAddress(int flags) = 0;
  // Writes all `len` bytes or records the failure in `e`.
  virtual void Send(const char *buf, int len, Error *e) = 0;
  // A `Send` of bytes that more will follow at once: the transport may hold
  // them until the next `Send`, so that they leave together.
  virtual void SendMore(const char *buf, int len, Error *e) { Send(buf, len, e); }
  // Returns the count read: 0 at end of stream, negative (with `e` set) on
  // failure.
  virtual int Receive(char *buf, int len, Error *e) = 0;
  virtual void Close() = 0;
};

#endif
