// The far end of the two-end RPC tests: an Rpc that accepts one connection
// and dispatches until the connection drops, with handlers that answer the
// test side ("peer-..." functions, answered with "main-..." calls). It runs
// in a thread for TCP and as the program `rpcpeer` over a socket pair.

#ifndef VX_TESTS_RPC_RPCPEER_H
#define VX_TESTS_RPC_RPCPEER_H

class Error;
class RpcService;

// Serves one connection on a service that listens already; returns when
// the peer has gone.
void RunPeer(RpcService *service, Error *e);

#endif
