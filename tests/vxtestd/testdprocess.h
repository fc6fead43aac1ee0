// Starts the built vxtestd program for a test: on a free loopback port,
// with a scenario, a transcript in a temporary folder and the flag that
// ends it with its parent, so a crashed test leaves no server behind.
// `Stop` (or the destructor) sends SIGTERM and collects the exit status.

#ifndef VX_TESTS_VXTESTD_TESTDPROCESS_H
#define VX_TESTS_VXTESTD_TESTDPROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "testenv.h"

class TestdProcess {
 public:
  TestdProcess() = default;
  ~TestdProcess();
  TestdProcess(const TestdProcess &) = delete;
  TestdProcess &operator=(const TestdProcess &) = delete;

  // Starts the server with the scenario text (none when empty) and the
  // extra flags; false (with a test failure) when it does not come up.
  bool Start(const std::string &scenario, const std::vector<std::string> &flags = {});
  // SIGTERM, then the exit status (128 + signal when it was killed).
  int Stop();
  // Waits up to `seconds` for the server to end by itself; its status, or
  // -1 when it is still running.
  int WaitExit(int seconds);

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // "127.0.0.1:port"
  std::string address() const;
  std::string transcript() const;
  std::string stderrText() const;
  const vxtest::TempDir &dir() const { return dir_; }

 private:
  vxtest::TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  int status_ = -1;
};

#endif
