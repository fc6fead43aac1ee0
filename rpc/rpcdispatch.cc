/*
 * Keeps bare table pointers and scans them linearly, each table from its top down to the null
 * name, stopping at the first match.
 */
#include "rpc/rpcdispatch.h"

#include <cstring>

void RpcDispatcher::Add(const RpcDispatch *table) { *tables.New() = const_cast<RpcDispatch *>(table); }

const RpcDispatch *RpcDispatcher::Find(const char *name) const {
  for (int t = tables.Count() - 1; t >= 0; --t) {
    for (const RpcDispatch *d = static_cast<const RpcDispatch *>(tables.Get(t)); d->funcName; ++d)
      if (!std::strcmp(d->funcName, name)) return d;
  }
  return nullptr;
}
