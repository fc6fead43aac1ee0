// The server's end of a client connection, driven by hand from the test's
// own thread: it accepts the client's connection, queues server calls ahead
// of time and reads back, message by message, what the client sent.
//
// Closing: a TCP end that received last waits for its peer to close first.
// Tests therefore end the client (Final) before the server end goes, or
// close the server end first right after it last sent.

#ifndef VX_TESTS_CLIENT_SERVEREND_H
#define VX_TESTS_CLIENT_SERVEREND_H

#include <memory>
#include <string>
#include <vector>

#include "net/nettcp.h"
#include "rawpeer.h"
#include "rpc/rpctransport.h"
#include "support/error.h"

class ServerEnd {
 public:
  ServerEnd();
  ~ServerEnd() { Close(); }

  // "127.0.0.1:<port>" of the listening socket.
  std::string Port();
  // Accepts the connection the client made.
  void Accept();
  // Queues one call for the client and flushes it; a null `func` sends
  // the variables without one.
  void Send(const Vars &vars, const char *func);
  // Bytes exactly as given, then a flush.
  void SendRaw(const std::string &bytes);
  // The next message the client sent; the client must have flushed it.
  Message Next();
  // True when the client has closed its end: the stream ends (or is reset,
  // when the client closed with unread bytes) before another message.
  bool ClientClosed();
  void Close() { far.reset(); }

  std::unique_ptr<RpcTransport> far;
  Error e;

 private:
  NetTcpEndPoint listener{StrRef("127.0.0.1:0")};
};

// The calls a server makes to end a command.
inline void Release(ServerEnd &s) { s.Send({}, "release"); }

#endif
