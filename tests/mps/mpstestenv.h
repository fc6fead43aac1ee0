// Test fixtures for the transport: a private names directory per test, and
// the test service run in a child process (forked, or the mpstestsrv
// program) so a test can call it.

#ifndef VX_TESTS_MPS_MPSTESTENV_H
#define VX_TESTS_MPS_MPSTESTENV_H

#include <sys/types.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "mps/mps.h"
#include "testenv.h"

namespace mpstest {

// The text form of a list.
std::string Text(const mpsObj *o);
// Reads text that must be valid (a test failure otherwise).
mpsObj *Parse(const std::string &text);
// Four bytes, big-endian, for hand-made wire bytes.
std::string U32(uint32_t v);
// Wire bytes of lists nested one level deeper than a peer may send.
std::string TooDeepBytes();
// Asked before every allocation of the transport's objects and texts in this
// process; a false answer fails it as exhausted memory would (nullptr: none).
void SetAllocationGate(bool (*gate)());

// Points MPS_DIR at a fresh folder; shuts the transport down afterwards.
class NamesDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  vxtest::TempDir tmp_;
  std::string names_;  // the names directory (not made in advance)
};

// The test service in a child process; stopped (SIGTERM) when destroyed.
// The forked copy inherits the transport state, so start it before the test
// exports anything of its own.
class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess() { Stop(); }
  ServerProcess(const ServerProcess &) = delete;
  ServerProcess &operator=(const ServerProcess &) = delete;

  // Starts the service and waits until it answers imports. With a program
  // path the child runs that program, else the service in a forked copy of
  // the test.
  bool Start(const std::string &service, const std::string &version, const std::string &program = "");
  // Waits for the child to end by itself; its exit status, or -1.
  int Wait();
  void Stop();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace mpstest

#endif
