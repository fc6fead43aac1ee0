// An `Rpc` connected over loopback TCP to a bare framed transport that the
// test drives by hand: it queues messages for the Rpc ahead of time and
// reads back, frame by frame, what the Rpc sent. Everything runs in the
// test's thread, so the test decides exactly what arrives when.

#ifndef VX_TESTS_RPC_RAWPEER_H
#define VX_TESTS_RPC_RAWPEER_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/nettcp.h"
#include "rpc/rpc.h"
#include "rpc/rpcservice.h"
#include "rpc/rpctransport.h"
#include "support/error.h"

using Vars = std::vector<std::pair<std::string, std::string>>;

struct Message {
  Vars vars;  // named variables in order, "func" included
  std::vector<std::string> args;
  // The first value of `name`, or "<unset>".
  std::string Get(const std::string &name) const;
};

// Messages on the far end's transport of a hand-driven connection; a
// failure lands in `e` and fails the test.

// Queues one message and flushes it; a null `func` sends the variables
// without one.
void SendMessage(RpcTransport &far, const Vars &vars, const char *func, Error *e);
// Bytes exactly as given, then a flush.
void SendBytes(RpcTransport &far, const std::string &bytes, Error *e);
// The next message that arrived; the sender must have flushed it.
Message NextMessage(RpcTransport &far, Error *e);

class RawPeer {
 public:
  RawPeer();
  // Ends both sides without either waiting on the other.
  ~RawPeer();
  // Connects the Rpc (after the test configured the service) and accepts.
  void Connect();

  // Queues one message for the Rpc and flushes it.
  void Send(const Vars &vars, const char *func);
  // Bytes exactly as given, then a flush.
  void SendRaw(const std::string &bytes);
  // The next message the Rpc sent; the Rpc must have flushed it.
  Message Next();
  // Closes the far end.
  void Close() { far.reset(); }

  RpcService service;
  std::unique_ptr<Rpc> rpc;
  std::unique_ptr<RpcTransport> far;
  Error e;        // the far end's and the connection's errors
  Error connect;  // the Rpc's Connect error

 private:
  NetTcpEndPoint listener{StrRef("127.0.0.1:0")};
};

std::string Formatted(const Error &e);

#endif
