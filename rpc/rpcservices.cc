// The protocol functions every service handles.

#include <cstdio>
#include <cstdlib>

#include "rpc/rpc.h"
#include "rpc/rpcdispatch.h"
#include "rpc/vxtag.h"

namespace {

// The peer started compressing after its "compress1": everything after it
// arrives compressed. Our "compress2" still leaves plain, because switching
// the sending side flushes first.
void RpcCompress1(Rpc *rpc, Error *e) {
  rpc->Invoke(VXTag::p_compress2);
  rpc->GotRecvCompressed(e);
  rpc->GotSendCompressed(e);
}

void RpcCompress2(Rpc *rpc, Error *e) { rpc->GotRecvCompressed(e); }

void RpcEcho(Rpc *rpc, Error *e) {
  if (StrPtr *arg = rpc->GetVar("arg")) std::fwrite(arg->Text(), 1, arg->Length(), stdout);
  std::fputc('\n', stdout);
}

void RpcExit(Rpc *rpc, Error *e) { std::exit(1); }

void RpcFlush1(Rpc *rpc, Error *e) {
  rpc->CopyVars();
  rpc->Invoke(VXTag::p_flush2);
}

void RpcFlush2(Rpc *rpc, Error *e) { rpc->GotFlushed(); }

// Clients install their own handler for the server's answer.
void RpcProtocol(Rpc *rpc, Error *e) {}

void RpcRelease(Rpc *rpc, Error *e) { rpc->GotReleased(); }

}  // namespace

const RpcDispatch rpcServices[] = {
    {VXTag::p_compress1, RpcCompress1}, {VXTag::p_compress2, RpcCompress2},
    {VXTag::p_echo, RpcEcho},           {VXTag::p_exit, RpcExit},
    {VXTag::p_flush1, RpcFlush1},       {VXTag::p_flush2, RpcFlush2},
    {VXTag::p_protocol, RpcProtocol},   {VXTag::p_release, RpcRelease},
    {VXTag::p_release2, RpcRelease},    {nullptr, nullptr},
};
