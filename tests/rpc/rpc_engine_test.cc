// The engine against a hand-driven far end: what goes on the wire for each
// invocation form, the flow-control arithmetic, dispatch levels, releases,
// the built-in handlers and the ways a connection ends.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "rawpeer.h"
#include "rpc/rpcbuffer.h"
#include "scripttransport.h"
#include "support/debug.h"
#include "support/msgrpc.h"
#include "support/msgsupp.h"

namespace {

// What the test handlers saw, in order.
std::vector<std::string> trail;

std::string Var(Rpc *rpc, const char *name) {
  StrPtr *v = rpc->GetVar(name);
  return v ? std::string(v->Text(), v->Length()) : "<unset>";
}

void Note(Rpc *rpc, Error *e) { trail.push_back(Var(rpc, "func") + ":" + Var(rpc, "x")); }

// Runs an inner dispatch level, noting the outer message's "x" before and
// after it.
void Outer(Rpc *rpc, Error *e) {
  trail.push_back("outer:" + Var(rpc, "x"));
  rpc->FlushDuplex();
  trail.push_back("outer-after:" + Var(rpc, "x"));
}

// At the second level a further Dispatch must return without reading.
void Inner(Rpc *rpc, Error *e) {
  rpc->Dispatch();
  trail.push_back("inner:" + Var(rpc, "x"));
}

void Protocol(Rpc *rpc, Error *e) { trail.push_back("own protocol"); }

// Fail with a plain and with a fatal error; the error handler notes what
// it was given.
void FailPlain(Rpc *rpc, Error *e) { e->Set(MsgRpc::Read); }

void FailFatal(Rpc *rpc, Error *e) { e->Set(MsgRpc::TooBig); }

void NoteError(Rpc *rpc, Error *e) { trail.push_back(Formatted(*e)); }

const RpcDispatch reportHandlers[] = {
    {"fail-plain", FailPlain}, {"fail-fatal", FailFatal}, {"errorHandler", NoteError}, {nullptr, nullptr}};

const RpcDispatch testHandlers[] = {
    {"note", Note}, {"outer", Outer}, {"inner", Inner}, {"protocol", Protocol}, {nullptr, nullptr},
};

class RpcEngine : public testing::Test {
 protected:
  void SetUp() override {
    trail.clear();
    peer.service.Dispatcher(testHandlers);
  }
  RawPeer peer;
};

// A duplex "sink" call carrying `dataBytes` of "data"; returns its body size.
int Sink(Rpc *rpc, int dataBytes) {
  rpc->SetVar("data", std::string(dataBytes, 'd').c_str());
  return rpc->InvokeDuplex("sink");
}

// --- connecting

TEST_F(RpcEngine, ProtocolVariablesAreTheFirstMessage) {
  peer.service.SetProtocol("cmpfile", StrRef::null);
  peer.service.SetProtocolV("client=55");
  peer.service.SetProtocolV("flag");
  peer.Connect();
  Message m = peer.Next();
  EXPECT_EQ(m.vars, (Vars{{"cmpfile", ""}, {"client", "55"}, {"flag", ""}, {"func", "protocol"}}));
}

TEST_F(RpcEngine, ConnectingTwiceIsRefused) {
  peer.Connect();
  Error e;
  peer.rpc->Connect(&e);
  EXPECT_EQ(Formatted(e), "Can't connect an existing connection!");
  EXPECT_FALSE(peer.rpc->Dropped());
}

TEST(RpcConnect, AFailedConnectIsKeptAsTheConnectionError) {
  RpcService service;
  Error e;
  service.SetEndpoint("no-such-host.invalid:1", &e);
  Rpc rpc(&service);
  rpc.Connect(&e);
  // Both messages name their argument "host"; each shows its own value.
  EXPECT_EQ(Formatted(e),
            "TCP connect to no-such-host.invalid:1 failed.\nno-such-host.invalid: host unknown.");
  EXPECT_EQ(Formatted(*rpc.IoError()), Formatted(e));
  EXPECT_EQ(rpc.Invoke("anything"), 0);
  EXPECT_EQ(rpc.Dropped(), 1);
  EXPECT_EQ(rpc.GetAddress(0), nullptr);
}

TEST(RpcConnect, AServiceThatFailedToListenCannotConnect) {
  RpcService service;
  Error e;
  service.SetEndpoint("no-such-host.invalid:0", &e);
  service.Listen(&e);
  EXPECT_EQ(Formatted(e),
            "Listen no-such-host.invalid:0 failed.\nTCP listen on no-such-host.invalid:0 failed.\n"
            "no-such-host.invalid: host unknown.");
  EXPECT_EQ(service.GetMode(), RpcService::Unusable);
  Rpc rpc(&service);
  Error c;
  rpc.Connect(&c);
  EXPECT_EQ(Formatted(c), "Connection attempt on unopened rpc!");
  EXPECT_EQ(rpc.Dropped(), 1);
}

// --- flow control

TEST_F(RpcEngine, DuplexAsksForAcknowledgementPast700AndWaitsPast2000) {
  peer.Connect();
  // Body of "data" with n bytes and "func" = "sink": 10 + n + 14.
  const int dataFor300 = 300 - 10 - 14;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Sink(peer.rpc.get(), dataFor300), 300);
  // 1800 unacknowledged: nothing was read so far. The seventh makes 2100,
  // so it dispatches until an answer brings it back to 2000 or less.
  peer.Send({{"himark", "2000"}, {"fseq", "900"}}, "flush2");
  Sink(peer.rpc.get(), dataFor300);
  peer.rpc->FlushTransport();

  std::vector<std::string> seen;
  for (int i = 0; i < 9; ++i) {
    Message m = peer.Next();
    seen.push_back(m.Get("func") == "flush1" ? "flush1 " + m.Get("himark") + " " + m.Get("fseq")
                                             : m.Get("func"));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"sink", "sink", "sink", "flush1 2000 900", "sink", "sink", "sink",
                                            "flush1 2000 900", "sink"}));

  // 1200 still unacknowledged, 300 unflushed: FlushDuplex asks for 301 and
  // waits until every byte is acknowledged.
  peer.Send({{"fseq", "1201"}}, "flush2");
  peer.rpc->FlushDuplex();
  Message m = peer.Next();
  EXPECT_EQ(m.vars, (Vars{{"himark", "0"}, {"fseq", "301"}, {"func", "flush1"}}));
  EXPECT_FALSE(peer.rpc->Dropped());
}

// The sender's own window: it asks for an acknowledgement of every piece
// but waits only once more than the window is unacknowledged.
TEST_F(RpcEngine, DuplexWithAWindowWaitsOnlyPastIt) {
  peer.Connect();
  const int dataFor1000 = 1000 - 10 - 14;
  auto piece = [&] {
    peer.rpc->SetVar("data", std::string(dataFor1000, 'd').c_str());
    return peer.rpc->InvokeDuplex("sink", 3500);
  };
  // 3000 unacknowledged after three: the plain duplex call would wait at
  // the third, and at the fourth read on into the note. The fourth makes
  // 4000: it takes the first answer and stops there.
  peer.Send({{"himark", "2000"}, {"fseq", "1000"}}, "flush2");
  peer.Send({{"x", "1"}}, "note");
  peer.Send({{"himark", "2000"}, {"fseq", "1000"}}, "flush2");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(piece(), 1000);
  EXPECT_TRUE(trail.empty());
  peer.rpc->FlushTransport();
  std::vector<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    Message m = peer.Next();
    seen.push_back(m.Get("func") == "flush1" ? "flush1 " + m.Get("fseq") : m.Get("func"));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"sink", "flush1 1000", "sink", "flush1 1000", "sink",
                                            "flush1 1000", "sink", "flush1 1000"}));
  EXPECT_FALSE(peer.rpc->Dropped());
}

TEST_F(RpcEngine, FlushDuplexWithNothingOutstandingStillAsks) {
  peer.Connect();
  peer.Send({{"fseq", "1"}}, "flush2");
  peer.rpc->FlushDuplex();
  EXPECT_EQ(peer.Next().vars, (Vars{{"himark", "0"}, {"fseq", "1"}, {"func", "flush1"}}));
}

TEST_F(RpcEngine, Flush1IsAnsweredWithItsVariables) {
  peer.Connect();
  peer.Send({{"himark", "2000"}, {"fseq", "900"}, {"data", "not copied"}, {"rseq", "2"}}, "flush1");
  peer.Send({}, "release");
  peer.rpc->Dispatch();
  EXPECT_EQ(peer.Next().vars, (Vars{{"himark", "2000"}, {"fseq", "900"}, {"rseq", "2"}, {"func", "flush2"}}));
}

// A peer names any number in an acknowledgement: taking INT_MIN off a
// count overflowed it, which the sanitizer tree ends the process for.
TEST_F(RpcEngine, AcknowledgementsOfAnyNumberKeepTheCountersInRange) {
  peer.Connect();
  for (const char *n : {"-2147483648", "-2147483648", "2147483647", "2147483647", "2147483647"})
    peer.Send({{"fseq", n}, {"rseq", n}}, "flush2");
  peer.Send({}, "release");
  peer.rpc->Dispatch();
  EXPECT_FALSE(peer.rpc->Dropped());
  // The counters end far below zero: a call waits for nothing.
  EXPECT_EQ(peer.rpc->Invoke("note"), 14);
}

TEST_F(RpcEngine, InvokeOverAsksWithoutWaiting) {
  peer.Connect();
  peer.rpc->SetVar("x", "1");
  peer.rpc->InvokeOver("note");
  peer.rpc->FlushTransport();
  Message first = peer.Next();
  EXPECT_EQ(first.Get("func"), "note");
  EXPECT_EQ(peer.Next().vars, (Vars{{"himark", "0"}, {"fseq", "22"}, {"func", "flush1"}}));
}

TEST_F(RpcEngine, ReverseDuplexCallsAreCountedAndMakeInvokeDuplex) {
  peer.Connect();
  int a = peer.rpc->InvokeDuplexRev("note");
  // While a reverse-duplex call is unacknowledged, Invoke counts too.
  int b = peer.rpc->Invoke("note");
  EXPECT_EQ(a, 14);
  EXPECT_EQ(b, 14);
  peer.Send({{"fseq", std::to_string(a + b + 1)}, {"rseq", "1"}}, "flush2");
  peer.rpc->FlushDuplex();
  peer.Next();
  peer.Next();
  EXPECT_EQ(peer.Next().vars, (Vars{{"himark", "0"}, {"fseq", "29"}, {"rseq", "1"}, {"func", "flush1"}}));
  // Everything acknowledged: Invoke is a plain call again and waits for
  // nothing.
  EXPECT_EQ(peer.rpc->Invoke("note"), 14);
}

// --- dispatch levels and releases

TEST_F(RpcEngine, AnInnerLevelKeepsTheOuterMessage) {
  peer.Connect();
  peer.Send({{"x", "1"}}, "outer");
  peer.Send({{"x", "2"}}, "inner");
  peer.Send({{"fseq", "1"}}, "flush2");
  peer.Send({{"x", "3"}}, "note");
  peer.Send({}, "release");
  peer.rpc->Dispatch();
  EXPECT_EQ(trail, (std::vector<std::string>{"outer:1", "inner:2", "outer-after:1", "note:3"}));
}

class RpcRelease : public RpcEngine, public testing::WithParamInterface<const char *> {};

TEST_P(RpcRelease, EndsEveryLevelAndOnlyThatDispatch) {
  peer.Connect();
  peer.Send({{"x", "1"}}, "outer");
  // Arrives while the outer handler waits in its inner level.
  peer.Send({}, GetParam());
  peer.rpc->Dispatch();
  EXPECT_EQ(trail, (std::vector<std::string>{"outer:1", "outer-after:1"}));

  peer.Send({{"x", "2"}}, "note");
  peer.Send({}, GetParam());
  peer.rpc->Dispatch();
  EXPECT_EQ(trail.back(), "note:2");
}

INSTANTIATE_TEST_SUITE_P(Kinds, RpcRelease, testing::Values("release", "release2"));

// Only a fatal failure is said to have failed the operation; either kind
// reaches the error handler and dispatching goes on.
TEST_F(RpcEngine, OnlyAFatalHandlerFailureNamesTheOperation) {
  peer.service.Dispatcher(reportHandlers);
  peer.Connect();
  peer.Send({}, "fail-plain");
  peer.Send({}, "fail-fatal");
  peer.Send({{"x", "1"}}, "note");
  peer.Send({}, "release");
  peer.rpc->Dispatch();
  EXPECT_EQ(trail, (std::vector<std::string>{"RpcTransport: partial message read",
                                             "Operation 'fail-fatal' failed.\nRpc buffer too big to send!",
                                             "note:1"}));
}

TEST_F(RpcEngine, DispatchOneHandlesASingleMessage) {
  peer.Connect();
  peer.Send({{"x", "1"}}, "note");
  peer.Send({{"x", "2"}}, "note");
  peer.rpc->DispatchOne();
  EXPECT_EQ(trail, (std::vector<std::string>{"note:1"}));
  EXPECT_EQ(Var(peer.rpc.get(), "x"), "1");
}

TEST_F(RpcEngine, ALaterTableOverridesTheBuiltInProtocolHandler) {
  peer.Connect();
  peer.Send({}, "protocol");
  peer.rpc->DispatchOne();
  EXPECT_EQ(trail, (std::vector<std::string>{"own protocol"}));
}

TEST_F(RpcEngine, PositionalArgumentsArriveInOrder) {
  peer.Connect();
  peer.Send({{"", "a"}, {"k", "v"}, {"", ""}, {"", "c"}}, "note");
  peer.rpc->DispatchOne();
  Rpc *rpc = peer.rpc.get();
  ASSERT_EQ(rpc->GetArgc(), 3);
  EXPECT_EQ(*rpc->GetArgi(0), "a");
  EXPECT_EQ(*rpc->GetArgi(1), "");
  EXPECT_EQ(*rpc->GetArgi(2), "c");
  Error e;
  EXPECT_EQ(rpc->GetArgi(3, &e), nullptr);
  EXPECT_EQ(Formatted(e), "Required positional parameter missing!");
}

TEST_F(RpcEngine, SetArgvSendsPositionalArguments) {
  peer.Connect();
  char a[] = "one", b[] = "two";
  char *argv[] = {a, b};
  peer.rpc->SetArgv(2, argv);
  peer.rpc->Invoke("note");
  peer.rpc->FlushTransport();
  Message m = peer.Next();
  EXPECT_EQ(m.args, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(m.vars, (Vars{{"func", "note"}}));
}

TEST_F(RpcEngine, EchoPrintsItsArgument) {
  peer.Connect();
  peer.Send({{"arg", "hello"}}, "echo");
  peer.Send({}, "echo");
  testing::internal::CaptureStdout();
  peer.rpc->DispatchOne();
  peer.rpc->DispatchOne();
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello\n\n");
}

TEST(RpcEngineDeathTest, ExitEndsTheProcessWithStatus1) {
  EXPECT_EXIT(
      {
        RawPeer peer;
        peer.Connect();
        peer.Send({}, "exit");
        peer.rpc->DispatchOne();
      },
      testing::ExitedWithCode(1), "");
}

// --- how a connection ends

TEST_F(RpcEngine, AfterThePeerClosesNothingIsSent) {
  peer.Connect();
  peer.Close();
  peer.rpc->Dispatch();
  EXPECT_EQ(Formatted(*peer.rpc->IoError()), "Partner exited unexpectedly.");
  EXPECT_EQ(peer.rpc->Invoke("note"), 0);
  EXPECT_EQ(peer.rpc->Dropped(), 1);
}

// A failed send alone does not drop the connection while duplex bytes
// await their acknowledgement: the loop goes on receiving, so what the peer
// still reports is handled. The send error stays the one reported.
TEST_F(RpcEngine, ASendFailureDropsOnlyWithNothingOutstanding) {
  peer.Connect();
  peer.Close();
  // The first write after the close is taken; the peer answers it with a
  // reset, which fails the next one.
  peer.rpc->Invoke("note");
  peer.rpc->FlushTransport();
  usleep(100000);
  ASSERT_EQ(peer.rpc->Dropped(), 0);
  EXPECT_EQ(peer.rpc->InvokeDuplex("note"), 14);
  peer.rpc->FlushTransport();
  const std::string sendFailed = "TCP send failed.\nwrite: socket: ";
  ASSERT_EQ(Formatted(*peer.rpc->IoError()).rfind(sendFailed, 0), 0u) << Formatted(*peer.rpc->IoError());
  EXPECT_EQ(peer.rpc->Dropped(), 0);
  EXPECT_EQ(peer.rpc->Invoke("note"), 0);

  peer.rpc->Dispatch();
  EXPECT_EQ(peer.rpc->Dropped(), 1);
  EXPECT_EQ(Formatted(*peer.rpc->IoError()).rfind(sendFailed, 0), 0u);
}

// Errors and counts belong to one connection: connecting again starts
// afresh.
TEST_F(RpcEngine, ConnectingAgainClearsErrorsAndCounts) {
  peer.Connect();
  peer.rpc->InvokeDuplex("note");
  peer.Close();
  peer.rpc->DispatchOne();
  ASSERT_EQ(peer.rpc->Dropped(), 1);
  peer.rpc->Disconnect();

  peer.Connect();
  EXPECT_EQ(peer.rpc->Dropped(), 0);
  peer.rpc->InvokeOver("note");
  peer.rpc->FlushTransport();
  EXPECT_EQ(peer.Next().Get("func"), "note");
  EXPECT_EQ(peer.Next().vars, (Vars{{"himark", "0"}, {"fseq", "14"}, {"func", "flush1"}}));
}

TEST_F(RpcEngine, AMessageWithoutFuncEndsDispatching) {
  peer.Connect();
  RpcSendBuffer body;
  body.SetVar(StrRef("x"), StrRef("1"));
  peer.far->Send(&body, &peer.e);
  peer.far->Flush(&peer.e);
  peer.Send({{"x", "2"}}, "note");
  peer.rpc->Dispatch();
  EXPECT_EQ(Formatted(*peer.rpc->IoError()), "Required parameter 'func' not set!");
  EXPECT_TRUE(trail.empty());
  EXPECT_EQ(peer.rpc->Dropped(), 1);
}

struct HostileCase {
  const char *what;
  std::string bytes;
  const char *message;
};

class RpcHostile : public RpcEngine, public testing::WithParamInterface<HostileCase> {};

// Whatever a peer sends, the loop ends with a clear error and the
// connection counts as dropped.
TEST_P(RpcHostile, EndsDispatchingWithAClearError) {
  peer.Connect();
  peer.SendRaw(GetParam().bytes);
  peer.Close();
  peer.rpc->Dispatch();
  EXPECT_EQ(Formatted(*peer.rpc->IoError()), GetParam().message);
  EXPECT_EQ(peer.rpc->Dropped(), 1);
  EXPECT_TRUE(trail.empty());
}

const char kNotVX[] = "RpcTransport: partner is not a Vexillum client/server.";
const char kPartial[] = "RpcTransport: partial message read";
// "x" = "1", then "func" = "note": a 22-byte body.
const std::string kNote(
    "\x16\x16\0\0\0x\0\x01\0\0\0"
    "1\0func\0\x04\0\0\0note\0",
    27);

INSTANTIATE_TEST_SUITE_P(
    Cases, RpcHostile,
    testing::Values(HostileCase{"check byte", std::string("\x15\x16\0\0\0", 5) + kNote.substr(5), kNotVX},
                    HostileCase{"over the limit", std::string("\xe0\xff\xff\xff\x1f", 5), kNotVX},
                    HostileCase{"huge and short", std::string("\xe1\xfe\xff\xff\x1f", 5) + "abc", kPartial},
                    HostileCase{"empty body", std::string(5, '\0'), kPartial},
                    HostileCase{"value past the end",
                                std::string("\x08\x08\0\0\0x\0\xff\0\0\0"
                                            "1\0",
                                            13),
                                kPartial},
                    HostileCase{"not a header", "GET / HTTP/1.0\r\n\r\n", kNotVX},
                    HostileCase{"cut in the header", kNote.substr(0, 3), "Partner exited unexpectedly."},
                    HostileCase{"cut in the body", kNote.substr(0, 20), kPartial}),
    [](const testing::TestParamInfo<HostileCase> &i) { return "case" + std::to_string(i.index); });

TEST_F(RpcEngine, TheGoldenNoteFrameIsAccepted) {
  peer.Connect();
  peer.SendRaw(kNote);
  peer.rpc->DispatchOne();
  EXPECT_EQ(trail, (std::vector<std::string>{"note:1"}));
}

// --- compression on the wire

TEST_F(RpcEngine, CompressedSegmentsDecodeWithAnIndependentInflater) {
  peer.Connect();
  Error e;
  peer.rpc->StartCompression(&e);
  ASSERT_FALSE(e.Test());
  EXPECT_EQ(peer.Next().Get("func"), "compress1");

  peer.rpc->SetVar("x", "1");
  peer.rpc->Invoke("note");
  peer.rpc->FlushTransport();
  // Read what followed "compress1" straight from the socket.
  // A full flush ends with an empty stored block: 00 00 FF FF.
  const std::string flushMark("\0\0\xff\xff", 4);
  std::string wire;
  char c;
  while (wire.size() < 4 || wire.compare(wire.size() - 4, 4, flushMark) != 0) {
    ASSERT_EQ(peer.far->NetBuffer::Receive(&c, 1, &peer.e), 1);
    wire += c;
  }
  EXPECT_EQ(RawInflate(wire), kNote);
}

}  // namespace

namespace {

class RpcEngineTrace : public RpcEngine, public testing::WithParamInterface<int> {
 protected:
  void TearDown() override { vxdebug.SetLevel(0); }
};

// Calls are traced above rpc level 0, variables above 2, the dispatch
// loop's levels and flushes above 4.
TEST_P(RpcEngineTrace, DispatchAndFlushTraces) {
  peer.Connect();
  peer.Send({{"fseq", "1"}}, "flush2");
  vxdebug.SetLevel(("rpc=" + std::to_string(GetParam())).c_str());
  testing::internal::CaptureStdout();
  peer.rpc->FlushDuplex();
  std::fflush(stdout);
  const std::pair<int, const char *> lines[] = {
      {4, ">>> Dispatch(1) 1/1 0/0 2\n"},   {4, "Rpc flush 1 bytes\n"},
      {2, "RpcSendBuffer himark = 0\n"},    {2, "RpcSendBuffer fseq = 1\n"},
      {2, "RpcSendBuffer func = flush1\n"}, {0, "Rpc invoking flush1\n"},
      {2, "RpcRecvBuffer fseq = 1\n"},      {2, "RpcRecvBuffer func = flush2\n"},
      {0, "Rpc dispatch flush2\n"},         {4, "<<< Dispatch(1) 0/0 0/0 2\n"},
  };
  std::string want;
  for (const auto &line : lines)
    if (GetParam() > line.first) want += line.second;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), want);
}

INSTANTIATE_TEST_SUITE_P(Levels, RpcEngineTrace, testing::Values(1, 2, 4, 5));

}  // namespace
