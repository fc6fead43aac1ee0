#include "vxtestd/scenario/scenarioserver.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "rpc/rpcservice.h"
#include "vxtestd/interrupter.h"
#include "vxtestd/scenario/scenario.h"
#include "vxtestd/scenario/testdsession.h"
#include "vxtestd/scenario/transcript.h"

int RunScenarioServer(const TestdOptions &o) {
  if (o.quitWithParent) prctl(PR_SET_PDEATHSIG, SIGTERM);
  Interrupter::Install();
  // The parent may already have gone before the line above took effect.
  if (o.quitWithParent && getppid() == 1) return TestdOk;

  std::string error, address;
  Scenario scenario;
  if (o.scenarioPath.empty()) {
    // Without a scenario every command is released at once.
    scenario.commands.push_back(ScenarioBlock{"*", 0, {}});
  } else if (!ReadScenario(o.scenarioPath, &scenario, &error)) {
    std::fprintf(stderr, "vxtestd: %s\n", error.c_str());
    return TestdSetupFailed;
  }
  if (!TestdListenAddress(o.address, &address, &error)) {
    std::fprintf(stderr, "vxtestd: %s\n", error.c_str());
    return TestdSetupFailed;
  }
  Transcript transcript;
  if (!o.transcriptPath.empty() && !transcript.Open(o.transcriptPath, &error)) {
    std::fprintf(stderr, "vxtestd: %s\n", error.c_str());
    return TestdSetupFailed;
  }

  TestdShared shared;
  shared.scenario = &scenario;
  shared.transcript = &transcript;
  if (!scenario.protocolSet) {
    shared.protocolAnswer.emplace_back("server2", "40");
  } else {
    for (const ScenarioVar &v : scenario.protocol)
      shared.protocolAnswer.emplace_back(v.name, PlainValue(v.value));
  }
  for (const std::string &p : o.protocol) {
    size_t eq = p.find('=');
    std::string name = p.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : p.substr(eq + 1);
    bool replaced = false;
    for (auto &v : shared.protocolAnswer) {
      if (v.first == name) {
        v.second = value;
        replaced = true;
      }
    }
    if (!replaced) shared.protocolAnswer.emplace_back(name, value);
  }

  RpcService service;
  service.Dispatcher(TestdSession::kTable);
  std::string listening;
  if (!TestdListen(&service, address, o.portFile, &listening, &error)) {
    std::fprintf(stderr, "vxtestd: %s\n", error.c_str());
    return TestdSetupFailed;
  }
  std::printf("vxtestd: listening on %s\n", listening.c_str());
  std::fflush(stdout);
  transcript.Event("listen " + listening);

  int status = TestdOk;
  for (int served = 0; !Interrupter::StopRequested() && (!o.maxConnections || served < o.maxConnections);) {
    TestdSession session(&service, &shared, served + 1);
    if (!session.Serve(&error)) {
      if (Interrupter::StopRequested()) break;
      std::fprintf(stderr, "vxtestd: %s\n", error.c_str());
      status = TestdSetupFailed;
      break;
    }
    ++served;
  }
  service.Unlisten();
  transcript.Event("stop");
  if (status == TestdOk && shared.failed) status = TestdStepFailed;
  return status;
}
