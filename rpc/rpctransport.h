// Frames RPC message bodies on a `NetBuffer`: each body is preceded by a
// 5-byte header, a check byte (the exclusive or of the other four) and the
// body length, least significant byte first.
//
// Frames are queued, never flushed here. A received body is checked before
// it is trusted: the length must be within what a sender may send, and the
// body buffer grows only as bytes actually arrive.

#ifndef VX_RPC_RPCTRANSPORT_H
#define VX_RPC_RPCTRANSPORT_H

#include "net/netbuffer.h"

class StrBuf;
class StrPtr;

class RpcTransport : public NetBuffer {
 public:
  // The largest body a sender may frame.
  static constexpr int kMaxBody = 0x1FFFFFFE;

  explicit RpcTransport(NetTransport *lower) : NetBuffer(lower) {}

  using NetBuffer::Receive;
  using NetBuffer::Send;

  // Queues header and body; MsgRpc::TooBig (nothing queued) for a body
  // over kMaxBody.
  void Send(const StrPtr *body, Error *e);
  // Appends the next body to `body`. Returns 1 for a frame, 0 when the
  // stream ended before a header (no error), -1 with `e` set: MsgRpc::NotVX
  // for a bad check byte or an impossible length, MsgRpc::Read for an empty
  // or truncated body, or the transport's messages.
  int Receive(StrBuf *body, Error *e);
};

#endif
