// vxtestd: a local vx server for tests and demonstrations.

#include <cstdio>
#include <string>

#include "vxtestd/depot/depotserver.h"
#include "vxtestd/scenario/scenarioserver.h"
#include "vxtestd/testdserver.h"

int main(int argc, char **argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs(TestdUsage(), stdout);
    return TestdOk;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::puts("vxtestd (vx) " VX_VERSION);
    return TestdOk;
  }
  TestdOptions options;
  bool help = false;
  std::string error;
  if (!ParseTestdArgs(argc - 1, argv + 1, &options, &help, &error)) {
    std::fprintf(stderr, "vxtestd: %s\n%s", error.c_str(), TestdUsage());
    return TestdSetupFailed;
  }
  if (help) {
    std::fputs(TestdUsage(), stdout);
    return TestdOk;
  }
  return options.depotRoot.empty() ? RunScenarioServer(options) : RunDepotServer(options);
}
