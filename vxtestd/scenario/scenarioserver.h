// The test server in scenario mode: it listens on a loopback address and
// serves one connection at a time (connections that arrive meanwhile wait
// in the listen queue), playing the scenario's blocks, until SIGTERM or
// SIGINT, or after a set number of connections.
//
// The protocol answer is the server's default ("server2" = "40") unless
// the scenario chooses its own; "-P name=value" then sets single names on
// top.

#ifndef VX_VXTESTD_SCENARIO_SCENARIOSERVER_H
#define VX_VXTESTD_SCENARIO_SCENARIOSERVER_H

#include "vxtestd/testdserver.h"

// Serves until stopped; returns a TestdStatus. Messages go to standard
// error; "vxtestd: listening on ADDRESS" goes to standard output once the
// server accepts connections.
int RunScenarioServer(const TestdOptions &o);

#endif
