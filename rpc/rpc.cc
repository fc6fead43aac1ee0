#include "rpc/rpc.h"

#include <climits>
#include <cstdio>
#include <utility>

#include "net/netendpoint.h"
#include "rpc/rpcbuffer.h"
#include "rpc/rpcservice.h"
#include "rpc/rpctransport.h"
#include "rpc/vxtag.h"
#include "support/debug.h"
#include "support/errorlog.h"
#include "support/msgrpc.h"
#include "support/msgsupp.h"

namespace {

// With a limit of 700, 700 unflushed bytes still wait and 701 go out; with 0 a single byte is
// enough.
struct FlagRule {
  int flushAbove;  // "flush1" goes out when more than this is unflushed
  int himark;      // sent in "flush1", echoed back in "flush2"
};

// Indexed by Rpc::DispatchFlag.
constexpr FlagRule kFlagRules[] = {{0, 0}, {700, 2000}, {0, 0}, {0, 0}};
constexpr int kDuplexLimit = 2000;
constexpr int kMaxLevels = 2;

// count + change, held at the ends of the int range: the peer's
// acknowledgements may name any number, and an overflow is undefined.
int Saturated(int count, long long change) {
  long long sum = count + change;
  return sum > INT_MAX ? INT_MAX : sum < INT_MIN ? INT_MIN : static_cast<int>(sum);
}

}  // namespace

Rpc::Rpc(RpcService *service) : owner(service), outMessage(new RpcSendBuffer), inMessage(new RpcRecvBuffer) {}

Rpc::~Rpc() { Disconnect(); }

// Dispatch moves the buffer away for the outer level, so each level makes its own on its first
// receive.
RpcRecvBuffer *Rpc::Incoming() {
  if (!inMessage) inMessage.reset(new RpcRecvBuffer);
  return inMessage.get();
}

StrPtr *Rpc::VGetVar(const StrPtr &name) { return inMessage ? inMessage->GetVar(name) : nullptr; }

void Rpc::VSetVar(const StrPtr &name, const StrPtr &value) { outMessage->SetVar(name, value); }

int Rpc::VGetVarX(int i, StrRef &name, StrRef &value) {
  return inMessage ? inMessage->GetVarX(i, name, value) : 0;
}

// --- connection

void Rpc::Connect(Error *e) {
  if (connection) {
    e->Set(MsgRpc::Reconn);
    return;
  }
  outMessage->Clear();
  unflushedBytes = unackedBytes = unflushedRev = unackedRev = 0;
  dispatchLevel = released = 0;
  sendError.Clear();
  recvError.Clear();

  NetEndPoint *ep = owner->GetEndpoint();
  std::unique_ptr<NetTransport> t;
  if (ep && owner->GetMode() == RpcService::Accepting)
    t.reset(ep->Accept(e));
  else if (ep && owner->GetMode() == RpcService::Connecting)
    t.reset(ep->Connect(e));
  else
    e->Set(MsgRpc::Unconn);

  if (!t) {
    // Every later invocation then does nothing, and callers that report
    // the connection's error at the end see the cause.
    sendError = *e;
    recvError = *e;
    return;
  }
  // The buffer beneath takes the transport over.
  connection = std::make_unique<RpcTransport>(t.release());
  const RpcSendBuffer *protocol = owner->GetProtocolVars();
  if (protocol->Length()) {
    outMessage->Set(protocol);
    Invoke(VXTag::p_protocol);
    FlushTransport();
  }
}

void Rpc::Disconnect() {
  if (!connection) return;
  // Queued bytes leave before the close; a failure stays in sendError, where it can still be found
  // once the connection is gone.
  FlushTransport();
  connection->Close();
  connection.reset();
}

void Rpc::FlushTransport() {
  if (connection && !sendError.Test()) connection->Flush(&sendError);
}

// A send error alone does not count while bytes are unacknowledged, because Dispatch goes on
// receiving the peer's reports. With 300 bytes outstanding the answer is 0; once they are
// acknowledged it is 1.
int Rpc::Dropped() { return recvError.Test() || (sendError.Test() && !unackedBytes); }

StrPtr *Rpc::GetAddress(int flags) { return connection ? connection->GetAddress(flags) : nullptr; }

StrPtr *Rpc::GetPeerAddress(int flags) { return connection ? connection->GetPeerAddress(flags) : nullptr; }

KeepAlive *Rpc::GetKeepAlive() { return connection.get(); }

// --- invocation

int Rpc::InvokeOne(const char *func) {
  if (!connection || sendError.Test() || recvError.Test()) {
    outMessage->Clear();
    return 0;
  }
  outMessage->SetVar(StrRef(VXTag::v_func), StrRef(func));
  if (vxdebug[DT_RPC] > 0) std::printf("Rpc invoking %s\n", func);
  connection->Send(outMessage.get(), &sendError);
  // The length must be read before Clear. A failed send counts as 0, so it adds nothing to the
  // totals.
  int sent = sendError.Test() ? 0 : outMessage->Length();
  outMessage->Clear();
  return sent;
}

int Rpc::Invoke(const char *func) {
  // While a reverse call is unacknowledged, plain calls are counted too and go through Dispatch,
  // which may stop to receive.
  if (!unackedRev) return InvokeOne(func);
  return InvokeDuplex(func);
}

int Rpc::InvokeCounted(const char *func, DispatchFlag flag, int window) {
  int sent = InvokeOne(func);
  unflushedBytes += sent;
  unackedBytes = Saturated(unackedBytes, sent);
  Dispatch(flag, owner->GetDispatcher(), window);
  return sent;
}

int Rpc::InvokeDuplex(const char *func) { return InvokeCounted(func, DispatchDuplex, kDuplexLimit); }

int Rpc::InvokeDuplex(const char *func, int window) {
  // Below the limit the loop could wait for an answer to a "flush1" that
  // the threshold never sent.
  return InvokeCounted(func, DispatchDuplex, window > kDuplexLimit ? window : kDuplexLimit);
}

int Rpc::InvokeDuplexRev(const char *func) {
  // Raised before the call, because the Dispatch inside it may send the "flush1" that reports this
  // count.
  unackedRev = Saturated(unackedRev, 1);
  ++unflushedRev;
  return InvokeDuplex(func);
}

void Rpc::InvokeOver(const char *func) { InvokeCounted(func, DispatchOver, kDuplexLimit); }

void Rpc::FlushDuplex() {
  // One byte more than was sent forces a "flush1" even when nothing is
  // outstanding; its "flush2" takes the byte back.
  ++unflushedBytes;
  ++unackedBytes;
  Dispatch(DispatchComplete, owner->GetDispatcher());
}

void Rpc::Release() { Invoke(VXTag::p_release); }

void Rpc::ReleaseFinal() { Invoke(VXTag::p_release2); }

void Rpc::GotFlushed() {
  // Reads the current inMessage, so it must run while the reply is being handled. With 1500 bytes
  // unacknowledged, an fseq of 800 leaves 700. Widening before the minus keeps the lowest int from
  // overflowing.
  if (StrPtr *fseq = GetVar(VXTag::v_fseq))
    unackedBytes = Saturated(unackedBytes, -static_cast<long long>(fseq->Atoi()));
  if (StrPtr *rseq = GetVar(VXTag::v_rseq))
    unackedRev = Saturated(unackedRev, -static_cast<long long>(rseq->Atoi()));
}

// --- dispatching

void Rpc::Dispatch() { Dispatch(DispatchUntilRelease, owner->GetDispatcher()); }

void Rpc::DispatchOne() { DispatchOne(owner->GetDispatcher()); }

void Rpc::Dispatch(DispatchFlag flag, RpcDispatcher *d) { Dispatch(flag, d, kDuplexLimit); }

void Rpc::Dispatch(DispatchFlag flag, RpcDispatcher *d, int window) {
  if (dispatchLevel == kMaxLevels) return;
  ++dispatchLevel;
  if (vxdebug[DT_RPC] > 4)
    std::printf(">>> Dispatch(%d) %d/%d %d/%d %d\n", dispatchLevel, unflushedBytes, unackedBytes,
                unflushedRev, unackedRev, flag);
  const FlagRule &rule = kFlagRules[flag];

  // This level receives into a buffer of its own, so the message the outer
  // level is handling keeps its variables.
  std::unique_ptr<RpcRecvBuffer> outer = std::move(inMessage);

  while (!recvError.Test() && !released) {
    if (unflushedBytes > rule.flushAbove && !sendError.Test()) {
      if (vxdebug[DT_RPC] > 4) std::printf("Rpc flush %d bytes\n", unflushedBytes);
      SetVar(VXTag::v_himark, rule.himark);
      if (unflushedBytes) SetVar(VXTag::v_fseq, unflushedBytes);
      if (unflushedRev) SetVar(VXTag::v_rseq, unflushedRev);
      unflushedBytes = unflushedRev = 0;
      InvokeOne(VXTag::p_flush1);
      continue;
    }
    // With a send error the loop only receives, so the peer's reports of
    // what went wrong are still handled.
    if (!sendError.Test()) {
      bool done = flag == DispatchOver || (flag == DispatchDuplex && unackedBytes <= window) ||
                  (flag == DispatchComplete && unackedBytes == 0);
      if (done) break;
    }
    DispatchOne(d);
  }

  inMessage = std::move(outer);
  if (vxdebug[DT_RPC] > 4)
    std::printf("<<< Dispatch(%d) %d/%d %d/%d %d\n", dispatchLevel, unflushedBytes, unackedBytes,
                unflushedRev, unackedRev, flag);
  if (--dispatchLevel == 0) released = 0;
}

void Rpc::DispatchOne(RpcDispatcher *d) {
  // The peer may be waiting for what is queued before it answers.
  FlushTransport();
  if (connection && !connection->HasReadAhead()) Waiting();
  RpcRecvBuffer *in = Incoming();
  StrBuf *body = in->GetBuffer();
  body->Clear();
  int got = connection ? connection->Receive(body, &recvError) : 0;
  if (got <= 0) {
    if (!recvError.Test()) recvError.Set(MsgRpc::Closed);
    return;
  }
  in->Parse(&recvError);
  if (recvError.Test()) return;
  StrPtr *func = in->GetVar(StrRef(VXTag::v_func));
  if (!func) {
    recvError.Set(MsgSupp::NoParm) << VXTag::v_func;
    return;
  }
  if (vxdebug[DT_RPC] > 0) std::printf("Rpc dispatch %s\n", func->Text());

  handlerError.Clear();
  const RpcDispatch *entry = d->Find(func->Text());
  if (!entry) entry = d->Find("funcHandler");
  if (entry)
    entry->handler(this, &handlerError);
  else
    handlerError.Set(MsgRpc::UnReg) << *func;
  if (!handlerError.Test()) return;
  if (entry && handlerError.GetSeverity() == E_FATAL) handlerError.Set(MsgRpc::Operat) << entry->funcName;

  if (const RpcDispatch *report = d->Find("errorHandler"))
    report->handler(this, &handlerError);
  else
    ErrorLog::Report(&handlerError);
}

// --- variables of the messages

StrBuf *Rpc::MakeVar(const char *name) { return outMessage->MakeVar(StrRef(name)); }

void Rpc::CopyVars() {
  if (inMessage) outMessage->CopyVars(inMessage.get());
}

StrPtr *Rpc::GetArgi(int i) {
  const StrRef *arg = inMessage ? inMessage->GetArgi(i) : nullptr;
  return const_cast<StrRef *>(arg);
}

StrPtr *Rpc::GetArgi(int i, Error *e) {
  StrPtr *arg = GetArgi(i);
  if (!arg) e->Set(MsgRpc::NoPoss);
  return arg;
}

int Rpc::GetArgc() { return inMessage ? inMessage->GetArgc() : 0; }

const StrPtrArray *Rpc::GetArgv() { return inMessage ? inMessage->GetArgv() : nullptr; }

// --- compression

void Rpc::StartCompression(Error *e) {
  Invoke(VXTag::p_compress1);
  // Switching flushes first, so "compress1" itself leaves uncompressed.
  GotSendCompressed(e);
}

void Rpc::GotSendCompressed(Error *e) {
  if (connection) connection->SendCompression(e);
}

// Must run before the next receive, as what the peer sends after its announcement is already
// compressed. Without a connection it does nothing and leaves `e` alone.
void Rpc::GotRecvCompressed(Error *e) {
  if (connection) connection->RecvCompression(e);
}
