/*
 * Listens on a port the system picks, then reads and writes on the one accepted connection;
 * failures gather in `e` for the test to check.
 */
#include "serverend.h"

#include <gtest/gtest.h>

ServerEnd::ServerEnd() {
  listener.Listen(&e);
  EXPECT_FALSE(e.Test()) << Formatted(e);
}

std::string ServerEnd::Port() { return listener.GetListenAddress(NetAddrPort)->Text(); }

void ServerEnd::Accept() {
  far.reset(new RpcTransport(listener.Accept(&e)));
  ASSERT_FALSE(e.Test()) << Formatted(e);
}

void ServerEnd::Send(const Vars &vars, const char *func) { SendMessage(*far, vars, func, &e); }

void ServerEnd::SendRaw(const std::string &bytes) { SendBytes(*far, bytes, &e); }

Message ServerEnd::Next() { return NextMessage(*far, &e); }

bool ServerEnd::ClientClosed() {
  RpcRecvBuffer in;
  // A separate Error, so the expected end of the stream leaves `e` unset.
  Error ended;
  return far->Receive(in.GetBuffer(), &ended) <= 0;
}
