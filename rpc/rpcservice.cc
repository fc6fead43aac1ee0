/*
 * Holds the setup that connections read later. SetEndpoint must come before Listen, which fails
 * without an endpoint; protocol variables are encoded straight into a send buffer in call order,
 * and setting a name twice appends a second variable.
 */
#include "rpc/rpcservice.h"

#include <cstring>

#include "net/netendpoint.h"
#include "support/error.h"
#include "support/msgrpc.h"

RpcService::RpcService() : handlerTables(new RpcDispatcher), protocolVars(new RpcSendBuffer) {
  handlerTables->Add(rpcServices);
}

RpcService::~RpcService() = default;

void RpcService::SetEndpoint(const char *addr, Error *e) {
  // The old endpoint goes first: it may hold the address the new one uses.
  peerEndpoint.reset();
  peerEndpoint.reset(NetEndPoint::Create(addr, e));
}

void RpcService::SetProtocol(const char *name, const StrRef &value) {
  protocolVars->SetVar(StrRef(name), value);
}

void RpcService::SetProtocolV(const char *text) {
  const char *eq = std::strchr(text, '=');
  // Only the first '=' splits, so "a=b=c" gives the name "a" and the value "b=c".
  if (eq)
    protocolVars->SetVar(StrRef(text, static_cast<int>(eq - text)), StrRef(eq + 1));
  else
    protocolVars->SetVar(StrRef(text), StrRef::null);
}

void RpcService::Listen(Error *e) {
  mode = Accepting;
  if (peerEndpoint) peerEndpoint->Listen(e);
  // An error already set on entry counts as failure too, so `e` must arrive clear.
  if (!peerEndpoint || e->Test()) {
    e->Set(MsgRpc::Listen) << (peerEndpoint ? peerEndpoint->GetAddress() : &StrRef::null);
    mode = Unusable;
  }
}

void RpcService::Unlisten() {
  if (peerEndpoint) peerEndpoint->Unlisten();
}

int RpcService::IsSingle() { return peerEndpoint ? peerEndpoint->IsSingle() : 0; }
