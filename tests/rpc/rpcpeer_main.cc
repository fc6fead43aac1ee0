// rpcpeer: the far end of the RPC tests, serving one connection on its
// standard input and output.

#include "rpc/rpcservice.h"
#include "rpcpeer.h"
#include "support/error.h"
#include "support/errorlog.h"

int main() {
  Error e;
  RpcService service;
  service.SetEndpoint("rsh:", &e);
  service.Listen(&e);
  RunPeer(&service, &e);
  ErrorLog::Report(&e);
  return e.Test() ? 1 : 0;
}
