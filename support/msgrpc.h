// Messages of the RPC layer (subsystem 3).

#ifndef VX_SUPPORT_MSGRPC_H
#define VX_SUPPORT_MSGRPC_H

#include "support/error.h"

// clang-format off
#define VX_MSGRPC(X) \
  X(Closed,      1, 3, 38, 0, "Partner exited unexpectedly.") \
  X(Listen,      3, 3, 38, 1, "Listen %address% failed.") \
  X(NoPoss,      5, 4, 38, 0, "Required positional parameter missing!") \
  X(NotVX,       6, 4, 38, 0, "RpcTransport: partner is not a Vexillum client/server.") \
  X(Operat,      7, 3, 38, 1, "Operation '%operation%' failed.") \
  X(Read,        8, 3, 38, 0, "RpcTransport: partial message read") \
  X(Reconn,      9, 4, 38, 0, "Can't connect an existing connection!") \
  X(Stdio,      10, 4, 38, 0, "Can't make outbound connection via stdio.") \
  X(TcpAccept,  11, 4, 38, 0, "TCP connection accept failed.") \
  X(TcpConnect, 12, 4, 38, 1, "TCP connect to %host% failed.") \
  X(TcpHost,    13, 4, 38, 1, "%host%: host unknown.") \
  X(TcpListen,  14, 4, 38, 1, "TCP listen on %service% failed.") \
  X(TcpRecv,    15, 4, 38, 0, "TCP receive failed.") \
  X(TcpSend,    16, 4, 38, 0, "TCP send failed.") \
  X(TcpService, 17, 4, 38, 1, "%service%: service unknown.") \
  X(TooBig,     18, 4, 38, 0, "Rpc buffer too big to send!") \
  X(UnReg,      19, 4, 38, 1, "Internal function '%function%' unregistered!") \
  X(Unconn,     20, 4, 38, 0, "Connection attempt on unopened rpc!")
// clang-format on

class MsgRpc {
 public:
  // Keep this apart from the subsystems 0, 1 and 8 of the other lists, since number 1 is Closed
  // here, Sys in MsgOs and Connect in MsgClient.
  static constexpr int kSubsystem = 3;
  // The numbers skip 2 and 4, so position and number differ: Listen is 3 at index 1, and Unconn is
  // 20 at index 17. Eighteen rows give a table of nineteen entries with the closing null. Seven
  // texts hold one placeholder; the rest hold none and take no value.
  VX_MSGRPC(VX_MSG_DECLARE)
  static constexpr const ErrorId *table[] = {VX_MSGRPC(VX_MSG_ADDRESS) nullptr};
};

#endif
