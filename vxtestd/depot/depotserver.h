// The server in depot mode: it listens on a loopback address and forks a
// process for each connection, so that clients are served at the same
// time; their changes meet in the store (the database serialises them).
// The listening process prepares the depot once, reaps its children and,
// when stopped, stops them too.

#ifndef VX_VXTESTD_DEPOT_DEPOTSERVER_H
#define VX_VXTESTD_DEPOT_DEPOTSERVER_H

#include "vxtestd/testdserver.h"

// Serves the depot at o.depotRoot until stopped; returns a TestdStatus.
int RunDepotServer(const TestdOptions &o);

// The administrator's reset of o.resetUser's password in the depot at
// o.depotRoot: the new password is read twice from standard input (not
// echoed on a terminal), and every login of the user ends. Returns a
// TestdStatus (TestdSetupFailed when the two differ or the depot fails).
int RunPasswordReset(const TestdOptions &o);

#endif
