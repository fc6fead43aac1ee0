// vxtestd: a local vx server for tests and demonstrations.

#include "vxtestd/depot/depotserver.h"
#include "vxtestd/scenario/scenarioserver.h"
#include "vxtestd/testdserver.h"

int main(int argc, char **argv) {
  TestdOptions options;
  int status;
  if (!TestdCommandLine(argc, argv, &options, &status)) return status;
  if (!options.resetUser.empty()) return RunPasswordReset(options);
  return options.depotRoot.empty() ? RunScenarioServer(options) : RunDepotServer(options);
}
