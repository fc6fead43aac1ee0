// What the connections made from one address share: the endpoint, the
// handler tables (the built-in `rpcServices` first) and the protocol
// variables sent in a "protocol" message right after connecting.
//
// The service owns its endpoint, dispatcher and protocol variables; the
// `Rpc` ends built on it hold a pointer and must not outlive it.

#ifndef VX_RPC_RPCSERVICE_H
#define VX_RPC_RPCSERVICE_H

#include <memory>

#include "rpc/rpcbuffer.h"
#include "rpc/rpcdispatch.h"

class Error;
class NetEndPoint;

class RpcService {
 public:
  enum Mode { Unusable = 0, Accepting = 1, Connecting = 2 };

  RpcService();
  ~RpcService();
  RpcService(const RpcService &) = delete;
  RpcService &operator=(const RpcService &) = delete;

  void SetEndpoint(const char *addr, Error *e);
  // Adds a handler table; it overrides the tables added before it.
  void Dispatcher(const RpcDispatch *table) { handlerTables->Add(table); }
  void SetProtocol(const char *name, const StrRef &value);
  // "name=value"; a text without "=" is a name with the empty value.
  void SetProtocolV(const char *text);

  // Connections are accepted from now on. On failure `e` holds the
  // endpoint's messages and MsgRpc::Listen, and the service is unusable.
  void Listen(Error *e);
  void Unlisten();
  int IsSingle();

  int GetMode() const { return mode; }
  RpcDispatcher *GetDispatcher() { return handlerTables.get(); }
  NetEndPoint *GetEndpoint() { return peerEndpoint.get(); }
  const RpcSendBuffer *GetProtocolVars() const { return protocolVars.get(); }

 private:
  int mode = Connecting;
  std::unique_ptr<RpcDispatcher> handlerTables;
  std::unique_ptr<NetEndPoint> peerEndpoint;
  std::unique_ptr<RpcSendBuffer> protocolVars;
};

#endif
