#include "vxtestd/scenario/testdsession.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>

#include "net/nettransport.h"
#include "rpc/rpcservice.h"
#include "rpc/vxtag.h"
#include "support/error.h"
#include "vxtestd/interrupter.h"
#include "vxtestd/scenario/transcript.h"

namespace {

// A flow-controlled step (or one piece of a stream) that takes longer than
// this is taken to be stuck.
constexpr int kStepLimitMs = 300 * 1000;
// The pieces of a stream that may be unacknowledged at once.
constexpr long long kStreamWindow = 4;
// Code words of the messages the scenario builds: subsystem 6 is the
// server's own, generic class 0.
constexpr int kServerSubsystem = 6;

TestdSession *Of(Rpc *r) { return static_cast<TestdRpc *>(r)->session; }

std::string Text(const StrPtr &s) { return std::string(s.Text(), s.Length()); }

void RecordAndPass(Rpc *r, Error *e) {
  Of(r)->Received();
  TestdPassToEngine(r, e);
}

void Record(Rpc *r, Error *) { Of(r)->Received(); }

}  // namespace

// "echo" and "exit" are recorded instead of run: a client must not be able
// to print on the server's output or end the server.
const RpcDispatch TestdSession::kTable[] = {
    {VXTag::p_flush1, RecordAndPass},
    {VXTag::p_flush2, RecordAndPass},
    {VXTag::p_compress1, RecordAndPass},
    {VXTag::p_compress2, RecordAndPass},
    {VXTag::p_protocol, Record},
    {VXTag::p_release, Record},
    {VXTag::p_release2, Record},
    {VXTag::p_echo, Record},
    {VXTag::p_exit, Record},
    {"funcHandler", Record},
    {nullptr, nullptr},
};

TestdSession::TestdSession(RpcService *service, TestdShared *shared, int number)
    : rpc(service, this), shared(shared), number(number) {}

void TestdSession::Received() {
  shared->transcript->Received(&rpc);
  StrPtr *f = rpc.GetVar(VXTag::v_func);
  std::string func = f ? Text(*f) : std::string();

  TestdVars vars = TestdVarsOf(&rpc);

  if (func == VXTag::p_protocol) {
    ++protocolPending;
  } else if (func == VXTag::p_release2) {
    finished = true;
  } else if (func == VXTag::p_exit) {
    shared->transcript->Event("the client asked for exit: closing the connection");
    dropped = true;
  } else if (func.compare(0, 5, "user-") == 0) {
    pending.push_back(Command{func.substr(5), vars});
  }
  if (!waitingFor.empty() && func == waitingFor && !gotReply) {
    gotReply = true;
    reply = vars;
  }
}

bool TestdSession::Live() { return !Interrupter::StopRequested() && !finished && !dropped && !rpc.Dropped(); }

bool TestdSession::Serve(std::string *error) {
  Error e;
  rpc.Connect(&e);
  if (e.Test()) {
    *error = TestdErrorText(e);
    return false;
  }
  // A stop request wakes the accept with a connection of its own.
  if (Interrupter::StopRequested()) return true;
  Transcript *t = shared->transcript;
  StrPtr *peer = rpc.GetPeerAddress(NetAddrPort);
  t->Event("accept " + std::to_string(number) + " from " + (peer ? Text(*peer) : std::string("?")));

  while (Live()) {
    if (protocolPending) {
      --protocolPending;
      AnswerProtocol();
    } else if (!pending.empty()) {
      Command c = pending.front();
      pending.pop_front();
      RunCommand(c);
    } else {
      rpc.DispatchOne();
    }
  }

  std::string why = Interrupter::StopRequested() ? "server stopping"
                    : finished                   ? "client finished"
                    : dropped                    ? "dropped"
                                                 : TestdErrorText(*rpc.IoError());
  // After a receive the transport waits a moment for the client to close
  // first; a connection the server drops is cut at once.
  if (dropped) Interrupter::Arm(100);
  rpc.Disconnect();
  if (dropped) Interrupter::Disarm();
  t->Event("close " + std::to_string(number) + ": " + why);
  return true;
}

void TestdSession::Invoke(const char *func) {
  rpc.Invoke(func);
  shared->transcript->Sent(func);
}

void TestdSession::AnswerProtocol() {
  for (const auto &v : shared->protocolAnswer) rpc.SetVar(StrRef(v.first.c_str()), StrRef(v.second.c_str()));
  Invoke(VXTag::p_protocol);
  const Scenario &sc = *shared->scenario;
  if (sc.compress) {
    Error e;
    rpc.StartCompression(&e);
    shared->transcript->Event("compression started");
    if (e.Test()) shared->transcript->Failure("compression: " + TestdErrorText(e));
  }
  // The connect block runs once, after the first answer.
  if (!connectDone && !sc.connect.empty()) {
    connectDone = true;
    static const Command none;
    bool released = false;
    RunSteps(sc.connect.front(), none, &released);
  }
}

const ScenarioBlock *TestdSession::Choose(const std::string &name) {
  const Scenario &sc = *shared->scenario;
  for (const std::string &key : {name, std::string("*")}) {
    std::vector<const ScenarioBlock *> blocks;
    for (const ScenarioBlock &b : sc.commands)
      if (b.command == key) blocks.push_back(&b);
    if (blocks.empty()) continue;
    int k = shared->uses[key]++;
    return blocks[std::min(static_cast<size_t>(k), blocks.size() - 1)];
  }
  return nullptr;
}

void TestdSession::RunCommand(const Command &c) {
  const ScenarioBlock *b = Choose(c.name);
  bool released = false;
  if (!b) {
    shared->transcript->Failure("no scenario for command \"" + c.name + "\"");
    rpc.SetVar(VXTag::v_data, StrRef(("vxtestd: no scenario for command '" + c.name + "'.\n").c_str()));
    Invoke(VXTag::c_OutputError);
  } else {
    shared->transcript->Event("play " + c.name + " (block at line " + std::to_string(b->line) + ")");
    if (!RunSteps(*b, c, &released)) return;
  }
  // A block that ends without a release still lets the client go on.
  if (!released && Live()) Invoke(VXTag::p_release);
}

bool TestdSession::RunSteps(const ScenarioBlock &b, const Command &c, bool *released) {
  for (const ScenarioStep &s : b.steps) {
    if (!Live()) return false;
    if (!RunStep(s, c, released)) return false;
  }
  return true;
}

void TestdSession::StepFailed(const ScenarioStep &s, const std::string &what) {
  shared->transcript->Failure("line " + std::to_string(s.line) + ": " + what);
  shared->failed = true;
}

std::string TestdSession::Resolve(const ScenarioValue &v, const Command &c) {
  if (v.kind != ScenarioValue::Text) return PlainValue(v);
  std::string out;
  for (const ScenarioPiece &p : v.pieces) {
    if (!p.ref) {
      out += p.text;
      continue;
    }
    const std::string *found = gotReply ? reply.Find(p.text) : nullptr;
    if (!found) found = c.vars.Find(p.text);
    if (found)
      out += *found;
    else
      shared->transcript->Failure("no variable \"" + p.text + "\" for ${" + p.text + "}: left empty");
  }
  return out;
}

void TestdSession::SetVars(const std::vector<ScenarioVar> &vars, const Command &c, const char *skip) {
  for (const ScenarioVar &v : vars) {
    if (skip && v.name == skip) continue;
    std::string value = Resolve(v.value, c);
    rpc.SetVar(StrRef(v.name.data(), static_cast<int>(v.name.size())),
               StrRef(value.data(), static_cast<int>(value.size())));
  }
}

bool TestdSession::Wait(const ScenarioStep &s) {
  waitingFor = s.func;
  gotReply = false;
  reply = TestdVars();
  long long deadline = Interrupter::NowMs() + s.number * 1000LL;
  Interrupter::Arm(s.number * 1000);
  bool late = false;
  while (!gotReply && Live()) {
    if (Interrupter::NowMs() >= deadline) {
      late = true;
      break;
    }
    rpc.DispatchOne();
  }
  waitingFor.clear();
  if (gotReply) {
    Interrupter::Disarm();
    return true;
  }
  if (Interrupter::StopRequested()) return false;
  late = late || Interrupter::NowMs() >= deadline;
  if (late) {
    // The interrupted read has broken the connection: it is dropped (the
    // alarm keeps ticking until it is closed).
    StepFailed(s, "wait " + s.func + ": no reply within " + std::to_string(s.number) + " s");
    dropped = true;
  } else {
    Interrupter::Disarm();
    StepFailed(s, "wait " + s.func + ": the connection ended first");
  }
  return false;
}

void TestdSession::Stream(const ScenarioStep &s, const Command &c) {
  // Noise is made piece by piece as it goes out: streams of it are the
  // large ones, and making them whole first cost time and memory.
  std::string data;
  const ScenarioValue *noise = nullptr;
  for (const ScenarioVar &v : s.vars) {
    if (v.name != VXTag::v_data) continue;
    noise = v.value.kind == ScenarioValue::Noise ? &v.value : nullptr;
    data = noise ? std::string() : Resolve(v.value, c);
  }
  size_t total = noise ? noise->size : data.size();
  NoiseSource source;
  size_t pieces = 0;
  for (size_t at = 0; at < total && Live(); at += static_cast<size_t>(s.number)) {
    size_t n = std::min(static_cast<size_t>(s.number), total - at);
    SetVars(s.vars, c, VXTag::v_data);
    if (noise) {
      // Made straight into the outgoing message.
      StrBuf *msg = rpc.MakeVar(VXTag::v_data);
      source.Next(msg->Alloc(static_cast<int>(n)), n);
    } else {
      rpc.SetVar(VXTag::v_data, StrRef(data.data() + at, static_cast<int>(n)));
    }
    Interrupter::Arm(kStepLimitMs);
    // Several pieces in flight: the client writes one while the next ones
    // arrive, instead of waiting for each in turn.
    rpc.InvokeDuplex(s.func.c_str(),
                     static_cast<int>(std::min<long long>(kStreamWindow * s.number, INT_MAX)));
    Interrupter::Disarm();
    ++pieces;
  }
  shared->transcript->Sent(s.func + " (" + std::to_string(pieces) + " pieces, " + std::to_string(total) +
                           " bytes)");
}

bool TestdSession::RunStep(const ScenarioStep &s, const Command &c, bool *released) {
  switch (s.op) {
    case ScenarioStep::Call:
      SetVars(s.vars, c);
      Invoke(s.func.c_str());
      break;
    case ScenarioStep::Duplex:
      SetVars(s.vars, c);
      Interrupter::Arm(kStepLimitMs);
      rpc.InvokeDuplex(s.func.c_str());
      Interrupter::Disarm();
      shared->transcript->Sent(s.func);
      break;
    case ScenarioStep::Stream:
      Stream(s, c);
      break;
    case ScenarioStep::Flush:
      Interrupter::Arm(kStepLimitMs);
      rpc.FlushDuplex();
      Interrupter::Disarm();
      shared->transcript->Event("flushed");
      break;
    case ScenarioStep::Wait:
      return Wait(s);
    case ScenarioStep::Release:
      Invoke(VXTag::p_release);
      *released = true;
      break;
    case ScenarioStep::Drop:
      shared->transcript->Event("drop at line " + std::to_string(s.line));
      dropped = true;
      return false;
    case ScenarioStep::Sleep: {
      long long until = Interrupter::NowMs() + s.number;
      while (!Interrupter::StopRequested() && Interrupter::NowMs() < until) {
        long long left = until - Interrupter::NowMs();
        timespec ts{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000};
        nanosleep(&ts, nullptr);
      }
      break;
    }
    case ScenarioStep::Compress: {
      Error e;
      rpc.StartCompression(&e);
      shared->transcript->Event("compression started");
      if (e.Test()) StepFailed(s, "compression: " + TestdErrorText(e));
      break;
    }
    case ScenarioStep::Message: {
      int args = static_cast<int>(s.vars.size());
      rpc.SetVar("code0", ErrorOf(kServerSubsystem, 1, s.number, 0, args > 15 ? 15 : args));
      rpc.SetVar("fmt0", StrRef(s.func.c_str()));
      SetVars(s.vars, c);
      Invoke(VXTag::c_Message);
      break;
    }
    case ScenarioStep::HandleError: {
      Error e;
      e.Set(ErrorId{ErrorOf(kServerSubsystem, 1, s.number, 0, 0), s.func.c_str()});
      StrBuf packed;
      e.Marshall0(packed);
      rpc.SetVar(VXTag::v_data, packed);
      Invoke(VXTag::c_HandleError);
      break;
    }
  }
  if (rpc.Dropped()) {
    StepFailed(s, "the connection failed: " + TestdErrorText(*rpc.IoError()));
    return false;
  }
  return true;
}
