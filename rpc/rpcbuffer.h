// The body of one RPC message: a sequence of variables, each the name, a
// zero byte, the value length as 4 bytes least significant first, the value
// and a zero byte. An empty name marks a positional argument.
//
// `RpcSendBuffer` builds a body; `RpcRecvBuffer` holds a received one and
// parses it into views that stay valid until its raw bytes change.

#ifndef VX_RPC_RPCBUFFER_H
#define VX_RPC_RPCBUFFER_H

#include <string_view>
#include <unordered_map>

#include "support/strbuf.h"
#include "support/strdict.h"
#include "support/vararray.h"

class Error;
class RpcRecvBuffer;

class RpcSendBuffer : public StrBuf {
 public:
  // Appends a complete variable (closing any open one first).
  void SetVar(const StrPtr &name, const StrPtr &value);
  // Closes any open variable, starts a new one and returns the buffer: the
  // caller appends the value bytes, and EndVar (or the next variable, or
  // sending) closes it.
  StrBuf *MakeVar(const StrPtr &name);
  // Writes the length of the open variable and its closing zero byte.
  void EndVar();
  // Copies the received named variables in their received order, skipping
  // "data" and stopping at the first "func".
  void CopyVars(RpcRecvBuffer *in);
  // Empties the body, forgetting any open variable.
  void Clear();

 private:
  // Offset where the open variable's value begins; 0 when none is open.
  int openValue = 0;
};

class RpcRecvBuffer {
 public:
  RpcRecvBuffer() = default;
  RpcRecvBuffer(const RpcRecvBuffer &) = delete;
  RpcRecvBuffer &operator=(const RpcRecvBuffer &) = delete;

  // Where a received body goes; Parse reads it.
  StrBuf *GetBuffer() { return &raw; }

  // Rebuilds the variables from the raw body. A variable whose name or
  // value runs past the end of the body sets MsgRpc::Read and leaves no
  // variables.
  void Parse(Error *e);

  // The first value set under `name`, or null.
  StrPtr *GetVar(const StrPtr &name);
  int GetVarX(int i, StrRef &name, StrRef &value) { return namedVars.GetVar(i, name, value); }
  int GetArgc() const { return positional.Count(); }
  // The i-th positional argument, or null.
  const StrRef *GetArgi(int i) const { return positional.Get(i); }
  const StrPtrArray *GetArgv() const { return &positional; }

 private:
  void Forget();

  StrBuf raw;
  StrPtrDict namedVars;
  StrPtrArray positional;
  // The first value of each name, for a message of many variables: the
  // peer decides their number, and a loop of lookups searching them in
  // order would be quadratic. Empty for the usual small message.
  std::unordered_map<std::string_view, StrRef> index;
};

#endif
