// One accepted connection of the test server. The session answers the
// client's "protocol" message, records every message in the transcript,
// and plays the scenario's block for each "user-" command, in the order
// the commands arrived: commands that arrive while another one is being
// played (a client may send several before it dispatches) wait their turn.
//
// The session borrows the service, the scenario, the block counters and
// the transcript; they must outlive it. Commands are played at the outer
// level of the connection, never from inside a handler, so a block's waits
// and flow-controlled sends have both dispatch levels to themselves.

#ifndef VX_VXTESTD_SCENARIO_TESTDSESSION_H
#define VX_VXTESTD_SCENARIO_TESTDSESSION_H

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "rpc/rpc.h"
#include "rpc/rpcdispatch.h"
#include "vxtestd/scenario/scenario.h"
#include "vxtestd/testdrpc.h"

class RpcService;
class Transcript;

// What the sessions of one server share.
struct TestdShared {
  const Scenario *scenario = nullptr;
  std::vector<std::pair<std::string, std::string>> protocolAnswer;
  // How often each block was used, by index into scenario->commands, so
  // that several blocks for one command are played in turn.
  std::map<std::string, int> uses;
  Transcript *transcript = nullptr;
  bool failed = false;  // a step failed in some session
};

class TestdSession;

// The connection end, with a way back to its session for the handlers.
class TestdRpc : public Rpc {
 public:
  TestdRpc(RpcService *service, TestdSession *session) : Rpc(service), session(session) {}
  TestdSession *session;
};

class TestdSession {
 public:
  TestdSession(RpcService *service, TestdShared *shared, int number);

  // Accepts a connection and serves it until the client ends it, the
  // scenario drops it or a stop is requested. False when accepting failed
  // (the reason is in `error`).
  bool Serve(std::string *error);

  // The handlers' entry: records the message and notes what it asks for.
  void Received();

  // The dispatch table of the server, added after the built-in one.
  static const RpcDispatch kTable[];

 private:
  struct Command {
    std::string name;  // without "user-"
    TestdVars vars;
  };

  bool Live();
  void AnswerProtocol();
  void RunCommand(const Command &c);
  const ScenarioBlock *Choose(const std::string &name);
  // False when the block must stop (the connection is gone or a step failed).
  bool RunStep(const ScenarioStep &s, const Command &c, bool *released);
  bool RunSteps(const ScenarioBlock &b, const Command &c, bool *released);
  bool Wait(const ScenarioStep &s);
  void Stream(const ScenarioStep &s, const Command &c);
  std::string Resolve(const ScenarioValue &v, const Command &c);
  void SetVars(const std::vector<ScenarioVar> &vars, const Command &c, const char *skip = nullptr);
  void Invoke(const char *func);
  void StepFailed(const ScenarioStep &s, const std::string &what);

  TestdRpc rpc;
  TestdShared *shared;
  int number;
  int protocolPending = 0;
  bool connectDone = false;
  std::deque<Command> pending;
  // The reply being waited for, and what it carried once it came.
  std::string waitingFor;
  bool gotReply = false;
  TestdVars reply;
  bool finished = false;  // the client said "release2"
  bool dropped = false;   // the scenario (or a failure) ended the connection
};

#endif
