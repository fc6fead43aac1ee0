// Two Rpc ends talking to each other, over loopback TCP (the far end in a
// thread) and over a socket pair (the far end is the program rpcpeer).

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "net/netendpoint.h"
#include "net/nettransport.h"
#include "rawpeer.h"
#include "rpcpeer.h"
#include "scripttransport.h"
#include "support/msgsupp.h"
#include "testenv.h"

namespace {

// What this end's handlers saw.
struct Seen {
  std::map<std::string, std::string> vars;
  std::vector<std::string> args;
  std::vector<std::string> unknown;
  std::vector<std::string> errors;
  long dataBytes = 0;
  int dataMessages = 0;
} seen;

// Also serves "main-count", so the far end's totals land in the same map. A repeated name keeps
// its last value, and "func" is stored like the other variables.
void MainEchoed(Rpc *rpc, Error *e) {
  StrRef name, value;
  for (int i = 0; rpc->GetVar(i, name, value); ++i)
    seen.vars[std::string(name.Text(), name.Length())] = std::string(value.Text(), value.Length());
  for (int i = 0; i < rpc->GetArgc(); ++i)
    seen.args.emplace_back(rpc->GetArgi(i)->Text(), rpc->GetArgi(i)->Length());
}

void MainData(Rpc *rpc, Error *e) {
  seen.dataBytes += rpc->GetVar("data")->Length();
  ++seen.dataMessages;
}

// Fails fatally: a required variable is missing.
void MainFail(Rpc *rpc, Error *e) { rpc->GetVar("missing", e); }

void FuncHandler(Rpc *rpc, Error *e) {
  seen.unknown.push_back(std::string(rpc->GetVar("func")->Text()) + " x=" + rpc->GetVar("x")->Text());
}

void ErrorHandler(Rpc *rpc, Error *e) { seen.errors.push_back(Formatted(*e)); }

// The null pair ends the table. It names neither "funcHandler" nor "errorHandler"; a test that
// wants one adds the small table below for it.
const RpcDispatch mainHandlers[] = {
    {"main-echoed", MainEchoed}, {"main-count", MainEchoed}, {"main-data", MainData},
    {"main-fail", MainFail},     {nullptr, nullptr},
};
const RpcDispatch funcHandlers[] = {{"funcHandler", FuncHandler}, {nullptr, nullptr}};
const RpcDispatch errorHandlers[] = {{"errorHandler", ErrorHandler}, {nullptr, nullptr}};

std::string Compressible(size_t n) {
  std::string s;
  // The file number repeats after 97 lines, which gives a compressor long matches. The loop may
  // overshoot, so the resize cuts the last line to make exactly n bytes.
  for (int i = 0; s.size() < n; ++i) s += "file //depot/main/" + std::to_string(i % 97) + ".c#4 - edit\n";
  s.resize(n);
  return s;
}

class RpcPair : public testing::TestWithParam<const char *> {
 protected:
  void SetUp() override {
    // The handlers are plain functions and share this one global, so each test must start from an
    // empty one.
    seen = Seen();
    service.Dispatcher(mainHandlers);
    Error e;
    if (std::string(GetParam()) == "tcp") {
      farService.SetEndpoint("127.0.0.1:0", &e);
      farService.Listen(&e);
      ASSERT_FALSE(e.Test()) << Formatted(e);
      // The port is chosen by Listen, so its address is read afterwards, and before the thread
      // starts using farService.
      service.SetEndpoint(farService.GetEndpoint()->GetListenAddress(NetAddrPort)->Text(), &e);
      far = std::thread(RunPeer, &farService, &farError);
    } else {
      std::string peer = vxtest::BuiltProgram("rpcpeer");
      ASSERT_NE(peer, "");
      service.SetEndpoint(("rsh:" + peer).c_str(), &e);
    }
    rpc.reset(new Rpc(&service));
    rpc->Connect(&e);
    ASSERT_FALSE(e.Test()) << Formatted(e);
  }

  // Runs even when an assertion ended SetUp early, so rpc may be null and the thread may not have
  // started. The thread holds pointers to farService and farError; joining it first makes reading
  // farError free of a race and keeps both alive while it runs.
  void TearDown() override {
    // As a client finishes: the last word is ours, then we close.
    if (rpc) {
      rpc->ReleaseFinal();
      rpc->Disconnect();
    }
    if (far.joinable()) far.join();
    EXPECT_FALSE(farError.Test()) << Formatted(farError);
  }

  // Sends `data` (and a marker) to be echoed and waits for the echo.
  void EchoRound(const std::string &data) {
    // Without this, values left from an earlier round could pass for the new echo.
    seen.vars.clear();
    rpc->SetVar("data", StrRef(data.data(), static_cast<int>(data.size())));
    rpc->SetVar("mark", "m");
    rpc->Invoke("peer-echo");
    rpc->Dispatch();
    EXPECT_EQ(seen.vars["mark"], "m");
    // Comparing inside EXPECT_TRUE keeps a failure from printing both strings, which can be 200000
    // bytes long.
    EXPECT_TRUE(seen.vars["data"] == data) << "echoed data differs";
    EXPECT_FALSE(rpc->Dropped()) << Formatted(*rpc->IoError());
  }

  // Members are destroyed in reverse order, so rpc goes before the service it was built on.
  RpcService service, farService;
  std::unique_ptr<Rpc> rpc;
  std::thread far;
  Error farError;
};

TEST_P(RpcPair, InvokeAndDispatch) {
  rpc->SetVar("a", "1");
  // The explicit length carries the zero byte; without it the string would end after "x".
  rpc->SetVar("zero", StrRef("x\0y", 3));
  rpc->SetVar("empty", StrRef::null);
  char one[] = "one", two[] = "";
  char *argv[] = {one, two};
  rpc->SetArgv(2, argv);
  rpc->Invoke("peer-echo");
  rpc->Dispatch();
  // "func" holds the name the far end called back with, not "peer-echo". Positional arguments have
  // no name and arrive apart from the variables, the empty one included.
  EXPECT_EQ(seen.vars,
            (std::map<std::string, std::string>{
                {"a", "1"}, {"zero", std::string("x\0y", 3)}, {"empty", ""}, {"func", "main-echoed"}}));
  EXPECT_EQ(seen.args, (std::vector<std::string>{"one", ""}));
}

TEST_P(RpcPair, UnknownFunctionsGoToFuncHandler) {
  // The table is added after connecting and still takes effect for the calls that follow.
  service.Dispatcher(funcHandlers);
  rpc->Invoke("peer-call-unknown");
  rpc->Dispatch();
  EXPECT_EQ(seen.unknown, (std::vector<std::string>{"main-unknown x=1"}));
  EXPECT_TRUE(seen.errors.empty());
}

TEST_P(RpcPair, ErrorHandlerReportsUnregisteredAndFailedCalls) {
  service.Dispatcher(errorHandlers);
  rpc->Invoke("peer-call-unknown");
  rpc->Dispatch();
  rpc->Invoke("peer-call-failing");
  rpc->Dispatch();
  // The unknown name and the failed handler each give one report, in call order. The second has
  // two lines: the operation's name, then the error MainFail got from looking up "missing".
  EXPECT_EQ(seen.errors, (std::vector<std::string>{"Internal function 'main-unknown' unregistered!",
                                                   "Operation 'main-fail' failed.\n"
                                                   "Required parameter 'missing' not set!"}));
  EXPECT_FALSE(rpc->Dropped());
}

TEST_P(RpcPair, WithoutErrorHandlerFailuresGoToTheErrorLog) {
  testing::internal::CaptureStderr();
  rpc->Invoke("peer-call-unknown");
  rpc->Dispatch();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error error:\n\tInternal function 'main-unknown' unregistered!\n");
}

TEST_P(RpcPair, DuplexStreamIsAcknowledgedAndArrivesWhole) {
  std::string data(1000, 'z');
  // Each body is 1029 bytes: 10 + 1000 for "data" and 19 for "func". Two calls make 2058, past the
  // 2000 allowed unacknowledged, so the stream cannot finish unless acknowledgements are read
  // along the way.
  for (int i = 0; i < 200; ++i) {
    rpc->SetVar("data", data.c_str());
    rpc->InvokeDuplex("peer-sink");
  }
  // Waits until the duplex bytes are acknowledged; only then are the far end's totals requested.
  rpc->FlushDuplex();
  rpc->Invoke("peer-count");
  rpc->Dispatch();
  EXPECT_EQ(seen.vars["bytes"], "200000");
  EXPECT_EQ(seen.vars["messages"], "200");
}

// The far end's handler streams duplex calls to us from its first dispatch
// level, so it waits for our flush2 answers in its second level.
TEST_P(RpcPair, TheFarEndStreamsToUsAndReleasesWithRelease2) {
  rpc->SetVar("count", 300);
  rpc->SetVar("size", 700);
  rpc->Invoke("peer-stream");
  rpc->Dispatch();
  EXPECT_EQ(seen.dataMessages, 300);
  EXPECT_EQ(seen.dataBytes, 300 * 700);
}

TEST_P(RpcPair, CompressionStartedHere) {
  Error e;
  rpc->StartCompression(&e);
  ASSERT_FALSE(e.Test());
  // Repetitive text shrinks well and random bytes hardly at all, so both kinds of compressed
  // output are carried. The short last round shows that a small message gets through without more
  // data behind it to push it out.
  EchoRound(Compressible(200000));
  EchoRound(RandomBytes(100000, 11));
  EchoRound("small");
}

TEST_P(RpcPair, CompressionStartedByTheFarEnd) {
  EchoRound("before");
  // No Dispatch follows here, so whatever the far end sends as it starts compressing is handled
  // inside the next round's Dispatch, ahead of the echo.
  rpc->Invoke("peer-compress");
  EchoRound(Compressible(150000));
  EchoRound(RandomBytes(70000, 11));
}

// SetUp compares only with "tcp"; another value selects the rpcpeer program.
INSTANTIATE_TEST_SUITE_P(Transports, RpcPair, testing::Values("tcp", "stdio"));

}  // namespace
