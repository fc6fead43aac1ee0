/*
 * Turns values into text and back, builds raw wire bytes, and gives tests a names directory and a
 * child server. Start forks; the child serves in place or becomes another program, while the
 * parent tries imports until one succeeds. Wait and Stop reap the child, and pid_ is -1 whenever
 * there is none left to reap.
 */
#include "mpstestenv.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "mps/mps.h"
#include "mps/mpsobj.h"
#include "mps/mpswire.h"
#include "mpstestservice.h"

namespace mpstest {

std::string Text(const mpsObj *o) {
  char *t = mpsListText(o);
  std::string s = t;
  free(t);
  return s;
}

mpsObj *Parse(const std::string &text) {
  char *err;
  mpsObj *o = mpsParseText(text.c_str(), &err);
  EXPECT_EQ(err, nullptr) << text << ": " << (err ? err : "");
  free(err);
  return o;
}

std::string U32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

void SetAllocationGate(bool (*gate)()) { mps::SetAllocationGate(gate); }

std::string TooDeepBytes() {
  std::string bytes;
  // The bound is inclusive, so this gives kMaxDepth + 1 one-element lists around a nil.
  for (int i = 0; i <= mps::kMaxDepth; ++i) bytes += U32(mps::kTagList) + U32(1);
  return bytes + U32(mps::kTagNil);
}

void NamesDirTest::SetUp() {
  names_ = tmp_.Sub("names");
  setenv("MPS_DIR", names_.c_str(), 1);
}

void NamesDirTest::TearDown() {
  mpscExit();
  unsetenv("MPS_DIR");
}

bool ServerProcess::Start(const std::string &service, const std::string &version,
                          const std::string &program) {
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    if (!program.empty()) {
      // execl returns only on failure. _exit then keeps the forked copy from running the test
      // program's exit handlers.
      execl(program.c_str(), program.c_str(), service.c_str(), version.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    int ok = ExportTestService(service.c_str(), version.c_str()) == 0 && emMainLoop() == 0;
    _exit(ok ? 0 : 1);
  }
  // 400 tries, 25 ms apart, allow about ten seconds.
  for (int i = 0; i < 400; ++i) {
    mpsHandle *h = mpsImport(service.c_str(), nullptr, version.c_str(), nullptr, nullptr);
    if (h) {
      mpsClose(h);
      return true;
    }
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    usleep(25000);
  }
  // pid_ stays set after a timeout, so the destructor still stops the child.
  return false;
}

int ServerProcess::Wait() {
  if (pid_ < 0) return -1;
  int status;
  pid_t got = waitpid(pid_, &status, 0);
  pid_ = -1;
  return got > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ServerProcess::Stop() {
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);
  Wait();
}

}  // namespace mpstest
