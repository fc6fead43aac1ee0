// `Rpc` is one end of a connection that exchanges one-way function calls by
// name. It is a dictionary: variables set on it go into the message being
// built, lookups read the message being handled. `Invoke` sends the message
// with its "func"; `Dispatch` receives messages and runs their handlers from
// the service's tables until the peer releases the loop.
//
// Flow control: duplex invocations count the body bytes sent, ask for an
// acknowledgement ("flush1") past a threshold and stop to dispatch while too
// much is unacknowledged ("flush2" answers). Dispatch loops nest at most two
// levels; each level receives into its own buffer, so an outer message's
// variables survive an inner loop.
//
// Errors are sticky until the next `Connect`: once the send or receive
// error is set, invocations send nothing and dispatch loops end (receive
// errors) or only receive (send errors). The `Rpc` owns its transport and
// message buffers; the service must outlive it. Received variables are
// views valid until the next message is received at the same level.

#ifndef VX_RPC_RPC_H
#define VX_RPC_RPC_H

#include <memory>

#include "support/error.h"
#include "support/strdict.h"

class KeepAlive;
class RpcDispatcher;
class RpcRecvBuffer;
class RpcSendBuffer;
class RpcService;
class RpcTransport;
class StrPtrArray;

class Rpc : public StrDict {
 public:
  enum DispatchFlag {
    DispatchUntilRelease = 0,  // until released or a receive error
    DispatchDuplex = 1,        // until at most 2000 bytes are unacknowledged
    DispatchComplete = 2,      // until everything is acknowledged
    DispatchOver = 3,          // once, after any acknowledgement request
  };

  explicit Rpc(RpcService *service);
  ~Rpc() override;
  Rpc(const Rpc &) = delete;
  Rpc &operator=(const Rpc &) = delete;

  StrPtr *VGetVar(const StrPtr &name) override;
  void VSetVar(const StrPtr &name, const StrPtr &value) override;
  int VGetVarX(int i, StrRef &name, StrRef &value) override;

  // Accepts or connects as the service's mode says and sends the
  // protocol variables. MsgRpc::Reconn when connected already; any other
  // failure is also kept as both the send and the receive error.
  void Connect(Error *e);
  // Flushes (unless sending failed), closes and deletes the transport.
  void Disconnect();

  // Sends the message with "func" = `func`; duplex while reverse-duplex
  // calls await acknowledgement. Returns the body length, 0 if nothing was
  // sent.
  int Invoke(const char *func);
  int InvokeOne(const char *func);
  int InvokeDuplex(const char *func);
  int InvokeDuplexRev(const char *func);
  // InvokeDuplex with a window of the sender's choosing: it goes on sending
  // until more than `window` bytes (at least InvokeDuplex's 2000) are
  // unacknowledged, so that a stream of large pieces keeps several in
  // flight while the receiver handles the first.
  int InvokeDuplex(const char *func, int window);
  void InvokeOver(const char *func);
  // Asks for an acknowledgement and waits until everything is acknowledged.
  void FlushDuplex();

  void Dispatch(DispatchFlag flag, RpcDispatcher *d);
  void Dispatch();
  // Receives and handles one message; calls Waiting first when nothing of
  // the peer's is at hand, so the receive will wait for it.
  void DispatchOne(RpcDispatcher *d);
  void DispatchOne();

  void Release();
  void ReleaseFinal();
  void GotReleased() { released = 1; }
  // Takes "fseq" and "rseq" of a "flush2" off the unacknowledged counts.
  void GotFlushed();

  // Opens a variable on the message being built; append its value to the
  // returned buffer.
  StrBuf *MakeVar(const char *name);
  void CopyVars();

  StrPtr *GetArgi(int i);
  // As GetArgi; MsgRpc::NoPoss in `e` when the argument is missing.
  StrPtr *GetArgi(int i, Error *e);
  int GetArgc();
  const StrPtrArray *GetArgv();

  // The initiator's side of the compression switch.
  void StartCompression(Error *e);
  void GotSendCompressed(Error *e);
  void GotRecvCompressed(Error *e);

  void FlushTransport();
  // 1 when the connection is unusable.
  int Dropped();
  Error *IoError() { return sendError.Test() ? &sendError : &recvError; }

  StrPtr *GetAddress(int flags);
  StrPtr *GetPeerAddress(int flags);
  KeepAlive *GetKeepAlive();

 protected:
  // Called before a receive that waits for the peer. Nothing by default.
  virtual void Waiting() {}

 private:
  RpcRecvBuffer *Incoming();
  // Sends counting the body bytes as flow-controlled, then dispatches.
  int InvokeCounted(const char *func, DispatchFlag flag, int window);
  // Dispatch, a duplex loop ending once at most `window` bytes are
  // unacknowledged.
  void Dispatch(DispatchFlag flag, RpcDispatcher *d, int window);

  RpcService *owner;
  std::unique_ptr<RpcTransport> connection;
  std::unique_ptr<RpcSendBuffer> outMessage;
  // Null while a nested dispatch level has not received yet.
  std::unique_ptr<RpcRecvBuffer> inMessage;
  int unflushedBytes = 0;
  int unackedBytes = 0;
  int unflushedRev = 0;
  int unackedRev = 0;
  int dispatchLevel = 0;
  int released = 0;
  Error sendError;
  Error recvError;
  Error handlerError;
};

#endif
