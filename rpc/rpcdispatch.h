// Handler tables. An `RpcDispatch` table is a static array of function
// names and handlers ended by an entry with a null name; `RpcDispatcher`
// keeps a list of tables (not owned) and finds a handler by name, the most
// recently added table first, so a later table overrides an earlier one.

#ifndef VX_RPC_RPCDISPATCH_H
#define VX_RPC_RPCDISPATCH_H

#include "support/vararray.h"

class Error;
class Rpc;

struct RpcDispatch {
  const char *funcName;
  // Reads the message's variables from the Rpc; a failure is left in the
  // Error, which the dispatch loop reports.
  void (*handler)(Rpc *rpc, Error *e);
};

class RpcDispatcher {
 public:
  RpcDispatcher() = default;
  RpcDispatcher(const RpcDispatcher &) = delete;
  RpcDispatcher &operator=(const RpcDispatcher &) = delete;

  // The table must outlive the dispatcher.
  void Add(const RpcDispatch *table);
  // The entry for `name` (exact bytes), or null.
  const RpcDispatch *Find(const char *name) const;

 private:
  VarArray tables;
};

// The built-in protocol handlers: compression switch, echo, exit, flow
// control acknowledgements, protocol and release.
extern const RpcDispatch rpcServices[];

#endif
