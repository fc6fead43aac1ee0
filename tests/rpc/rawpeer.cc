/*
 * Drives one end of a loopback connection by hand while an Rpc holds the other, all in one thread.
 * The constructor listens and points the service at the resulting address. Connect must run before
 * Send, SendRaw or Next, because it creates the far transport they dereference. Those members
 * forward to free functions that work on a given RpcTransport and pass it the caller's Error.
 */
#include "rawpeer.h"

#include <gtest/gtest.h>

#include "rpc/rpcbuffer.h"

std::string Message::Get(const std::string &name) const {
  for (const auto &v : vars)
    if (v.first == name) return v.second;
  return "<unset>";
}

std::string Formatted(const Error &e) {
  StrBuf b;
  e.Fmt(b);
  return std::string(b.Text(), b.Length());
}

RawPeer::RawPeer() {
  // The listener asks for port 0, so the system picks a free port and the address is known only
  // after Listen.
  listener.Listen(&e);
  service.SetEndpoint(listener.GetListenAddress(NetAddrPort)->Text(), &e);
  EXPECT_FALSE(e.Test()) << Formatted(e);
  rpc.reset(new Rpc(&service));
}

RawPeer::~RawPeer() {
  // A transport whose last operation was a read waits for its peer to close
  // first, so the side that sends last closes first.
  if (far && !rpc->Dropped()) {
    rpc->ReleaseFinal();
    rpc.reset();
  }
  far.reset();
  rpc.reset();
}

void RawPeer::Connect() {
  rpc->Connect(&connect);
  ASSERT_FALSE(connect.Test()) << Formatted(connect);
  // The Rpc's connect can finish before this accept, because the system queues the completed TCP
  // connection on the listening socket.
  far.reset(new RpcTransport(listener.Accept(&e)));
}

void SendMessage(RpcTransport &far, const Vars &vars, const char *func, Error *e) {
  RpcSendBuffer b;
  for (const auto &v : vars)
    b.SetVar(StrRef(v.first.data(), static_cast<int>(v.first.size())),
             StrRef(v.second.data(), static_cast<int>(v.second.size())));
  if (func) b.SetVar(StrRef("func"), StrRef(func));
  far.Send(&b, e);
  far.Flush(e);
  ASSERT_FALSE(e->Test()) << Formatted(*e);
}

void SendBytes(RpcTransport &far, const std::string &bytes, Error *e) {
  // The qualified call goes past RpcTransport's own Send, so no frame header is added and a test
  // can send broken frames.
  far.NetBuffer::Send(bytes.data(), static_cast<int>(bytes.size()), e);
  far.Flush(e);
}

Message NextMessage(RpcTransport &far, Error *e) {
  Message m;
  RpcRecvBuffer in;
  EXPECT_EQ(far.Receive(in.GetBuffer(), e), 1) << Formatted(*e);
  in.Parse(e);
  StrRef name, value;
  for (int i = 0; in.GetVarX(i, name, value); ++i)
    m.vars.emplace_back(std::string(name.Text(), name.Length()), std::string(value.Text(), value.Length()));
  for (int i = 0; i < in.GetArgc(); ++i) m.args.emplace_back(in.GetArgi(i)->Text(), in.GetArgi(i)->Length());
  return m;
}

void RawPeer::Send(const Vars &vars, const char *func) { SendMessage(*far, vars, func, &e); }

void RawPeer::SendRaw(const std::string &bytes) { SendBytes(*far, bytes, &e); }

Message RawPeer::Next() { return NextMessage(*far, &e); }
