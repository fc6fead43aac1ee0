// What both modes of the test server share: its options, the command
// line that sets them, and listening on a loopback address. The scenario
// mode (scenario/scenarioserver.h) and the depot mode
// (depot/depotserver.h) each run their own loop on top; `main` picks one.

#ifndef VX_VXTESTD_TESTDSERVER_H
#define VX_VXTESTD_TESTDSERVER_H

#include <string>
#include <vector>

struct TestdOptions {
  std::string address = "localhost:1666";
  std::string portFile;               // written with the port once listening
  std::string scenarioPath;           // empty: every command is released at once
  std::string transcriptPath;         // empty: no transcript; "-": standard output
  std::vector<std::string> protocol;  // "name=value" (or "name") from -P
  int maxConnections = 0;             // 0: no limit
  bool quitWithParent = false;
  std::string depotRoot;             // -r: serve the depot kept there instead of a scenario
  std::string crashPoint;            // -X: where a depot submit kills its process (crash tests)
  bool loginRequired = false;        // -A: every depot user needs a password and a login
  int idleSeconds = 3600;            // -I: a depot connection with no command running ends after this
  int connectionCap = 64;            // -N: depot connections served at once
  long long cacheBytes = 1LL << 30;  // -K: bound of the depot's cache of revisions
  std::string resetUser;             // --reset-password: set this user's password, then end
};

// Exit statuses of the servers.
enum TestdStatus {
  TestdOk = 0,           // stopped as asked
  TestdSetupFailed = 1,  // a bad scenario or depot, cannot listen
  TestdStepFailed = 2,   // served, but a scenario step failed (a wait timed out ...)
  TestdUsageError = 2,   // a bad command line, as every program of ours says it
};

// What the command line asks for besides serving.
enum TestdAsk { TestdServe, TestdHelp, TestdVersion };

// Parses the whole command line (argv[0] is the program's name; getopt may
// reorder the rest). False with `error` naming the mistake in one line.
bool ParseTestdArgs(int argc, char **argv, TestdOptions *o, TestdAsk *ask, std::string *error);
// The same for main(): true when the server is to run; false when the
// program is to stop with *status, after printing the usage or the version
// on standard output, or a usage error and the hint on standard error.
bool TestdCommandLine(int argc, char **argv, TestdOptions *o, int *status);
const char *TestdUsage();

// "port" or "host:port" made into a listening address on the loopback
// network: a missing host is "localhost". False, with `error` set, for an
// address that does not resolve to 127.x.x.x.
bool TestdListenAddress(const std::string &given, std::string *address, std::string *error);

// Writes the port aside and renames it into place, so a reader never
// sees half a number.
bool TestdWritePortFile(const std::string &path, const std::string &port, std::string *error);

class RpcService;
// Makes `service` listen on `address` (checked by TestdListenAddress),
// arms the stop request's wake-up on it and writes the port file when one
// is named. `listening` is the address it listens on; false with `error`.
bool TestdListen(RpcService *service, const std::string &address, const std::string &portFile,
                 std::string *listening, std::string *error);

#endif
