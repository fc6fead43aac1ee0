#include "serverend.h"

#include <gtest/gtest.h>

#include "rpc/rpcbuffer.h"

ServerEnd::ServerEnd() {
  listener.Listen(&e);
  EXPECT_FALSE(e.Test()) << Formatted(e);
}

std::string ServerEnd::Port() { return listener.GetListenAddress(NetAddrPort)->Text(); }

void ServerEnd::Accept() {
  far.reset(new RpcTransport(listener.Accept(&e)));
  ASSERT_FALSE(e.Test()) << Formatted(e);
}

void ServerEnd::Send(const Vars &vars, const char *func) {
  RpcSendBuffer b;
  for (const auto &v : vars)
    b.SetVar(StrRef(v.first.data(), static_cast<int>(v.first.size())),
             StrRef(v.second.data(), static_cast<int>(v.second.size())));
  if (func) b.SetVar(StrRef("func"), StrRef(func));
  far->Send(&b, &e);
  far->Flush(&e);
  ASSERT_FALSE(e.Test()) << Formatted(e);
}

void ServerEnd::SendRaw(const std::string &bytes) {
  far->NetBuffer::Send(bytes.data(), static_cast<int>(bytes.size()), &e);
  far->Flush(&e);
}

Message ServerEnd::Next() {
  Message m;
  RpcRecvBuffer in;
  EXPECT_EQ(far->Receive(in.GetBuffer(), &e), 1) << Formatted(e);
  in.Parse(&e);
  StrRef name, value;
  for (int i = 0; in.GetVarX(i, name, value); ++i)
    m.vars.emplace_back(std::string(name.Text(), name.Length()), std::string(value.Text(), value.Length()));
  for (int i = 0; i < in.GetArgc(); ++i) m.args.emplace_back(in.GetArgi(i)->Text(), in.GetArgi(i)->Length());
  return m;
}
