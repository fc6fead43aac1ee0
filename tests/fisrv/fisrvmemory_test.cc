// vxfisrv's request path when memory runs out. The request handler is served
// by the transport in a child, and one allocation fails at each point in
// turn, from reading the call to sending the reply: an allocation of the
// transport's objects or of the standard containers (every C++ allocation of
// this program passes the same gate). Each request must get its own answer,
// a failure answer or its client closed, never a partial answer; the server
// must never end (exit or abort) and must serve the next request.

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fisrv/fisrvrequest.h"
#include "gdm/dm.h"
#include "mps/mps.h"
#include "mpstestenv.h"
#include "rcsfixture.h"
#include "testenv.h"

namespace {

// Shared with the server child: the allocations it may still make before
// one fails, once (negative: none fails). Only the child asks the gate.
std::atomic<long> *gAllowed = nullptr;
bool gInServer = false;

bool Allow() {
  if (!gInServer || !gAllowed) return true;
  long left = gAllowed->load();
  while (left >= 0 && !gAllowed->compare_exchange_weak(left, left - 1)) {
  }
  return left != 0;
}

}  // namespace

// The replacements pair malloc with free; the compiler cannot see that the
// pair is replaced as a whole.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void *operator new(size_t n) {
  if (!Allow()) throw std::bad_alloc();
  void *p = malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
void *operator new[](size_t n) { return operator new(n); }
void *operator new(size_t n, const std::nothrow_t &) noexcept {
  return Allow() ? malloc(n ? n : 1) : nullptr;
}
void *operator new[](size_t n, const std::nothrow_t &) noexcept {
  return Allow() ? malloc(n ? n : 1) : nullptr;
}
void operator delete(void *p, const std::nothrow_t &) noexcept { free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { free(p); }
void operator delete(void *p) noexcept { free(p); }
void operator delete[](void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }
void operator delete[](void *p, size_t) noexcept { free(p); }

namespace {

const char kService[] = "memfisrv";
// The child's status when something in it called exit.
constexpr int kExitReached = 99;

void Quiet(const char *) {}

class FisrvMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    void *shared =
        mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    gAllowed = new (shared) std::atomic<long>(-1);
    ws_.CheckIn("a.txt", "one\n", "first", "2004-05-06 07:08:09");
    ws_.CheckIn("a.txt", "two\n", "second", "2004-05-07 07:08:09");
    ws_.Touch("a.txt");
    vxtest::WriteFile(ws_.work() + "/tree/sub/b.txt", "b\n");
    vxtest::WriteFile(ws_.work() + "/tree/c.txt", "c\n");
    setenv("MPS_DIR", dir_.Sub("names").c_str(), 1);
    StartServer();
    for (int i = 0; i < 3000 && !handle_; ++i) {
      usleep(10000);
      handle_ = mpsImport(kService, nullptr, "2.0", nullptr, nullptr);
    }
    ASSERT_NE(handle_, nullptr);
  }
  void TearDown() override {
    if (handle_) mpsClose(handle_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    unsetenv("MPS_DIR");
    munmap(gAllowed, sizeof(std::atomic<long>));
    gAllowed = nullptr;
  }

  void StartServer() {
    fflush(nullptr);
    pid_ = fork();
    if (pid_ != 0) return;
    if (chdir(ws_.work().c_str()) != 0) _exit(126);
    atexit([] { _exit(kExitReached); });
    mpscInit(nullptr, nullptr);
    mpsUseGC();
    mpsRegErrorHook(Quiet);
    dmServerGetWrapName();
    mpsDefineProcedure("gdmIfsMsgHandler", gdmIfsMsgHandler, 0, INT_MAX, "ttlggl");
    mpsObj *procedures = mpsListN("%S", "gdmIfsMsgHandler");
    if (!mpsExport(kService, nullptr, "2.0", procedures, 0, 0)) _exit(125);
    mpsFree(procedures);
    mpstest::SetAllocationGate(Allow);
    gInServer = true;
    emMainLoop();
    _exit(0);
  }

  // "" while the server runs, else how it ended.
  std::string Ended() {
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) != pid_) return "";
    pid_ = -1;
    if (WIFEXITED(st)) return WEXITSTATUS(st) == kExitReached ? "exit called" : "exited";
    return "ended by signal " + std::to_string(WTERMSIG(st));
  }

  // One request: its status and the answer's text (or the error text).
  int Request(const std::vector<std::string> &keywords, const std::string &path, std::string *text) {
    mpsObj *words = nullptr;
    for (const std::string &w : keywords) words = mpsTcons(mpsMakeString(w.c_str()), words);
    mpsObj *args =
        mpsListN("%s %s %l %s %s %l", "", "", words, "", "", mpsNcons(mpsMakeString(path.c_str())));
    mpsObj *result = nullptr;
    char *err = nullptr;
    int status = mpsCall(handle_, "gdmIfsMsgHandler", args, &result, &err);
    mpsFree(args);
    char *t = status == MPS_CALL_ANSWER ? mpsListText(result) : err;
    *text = t ? t : "";
    if (t != err) free(t);
    free(err);
    mpsFree(result);
    if (status == MPS_CALL_FAILED) {
      // The server closed this client: a new connection for the next one.
      mpsClose(handle_);
      handle_ = mpsImport(kService, nullptr, "2.0", nullptr, nullptr);
    }
    return status;
  }

  gdmtest::Workspace ws_;
  vxtest::TempDir dir_;
  pid_t pid_ = -1;
  mpsHandle *handle_ = nullptr;
};

TEST_F(FisrvMemory, RunningOutAnywhereInARequestNeverEndsTheServer) {
  struct Case {
    std::vector<std::string> keywords;
    std::string path;
  } cases[] = {
      {{"HISTORY", "AUTH", "DESC", "DATE", "PAR"}, "a.txt"},
      {{"MOD", "RECURSE"}, "tree"},
      {{"CO", "UN", "MOD", "CIV", "COV"}, "a.txt"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keywords[0] + " " + c.path);
    std::string whole;
    ASSERT_EQ(Request(c.keywords, ws_.work() + "/" + c.path, &whole), MPS_CALL_ANSWER) << whole;
    ASSERT_EQ(whole.find("ERR"), std::string::npos) << whole;
    for (long n = 0;; ++n) {
      ASSERT_NE(handle_, nullptr) << "no connection after failure " << n;
      gAllowed->store(n);
      std::string got;
      int status = Request(c.keywords, ws_.work() + "/" + c.path, &got);
      bool failed = gAllowed->exchange(-1) < 0;
      std::string ended = Ended();
      ASSERT_EQ(ended, "") << "failure at allocation " << n;
      if (!failed) {
        EXPECT_EQ(got, whole) << "no failure at allocation " << n;
        break;
      }
      bool fine = (status == MPS_CALL_ANSWER && (got == whole || got.find("\"ERR\"") != std::string::npos)) ||
                  (status == MPS_CALL_ERROR && got.find("out of memory") != std::string::npos) ||
                  status == MPS_CALL_FAILED;
      ASSERT_TRUE(fine) << "failure at allocation " << n << ": status " << status << ": " << got;
    }
    std::string again;
    EXPECT_EQ(Request(c.keywords, ws_.work() + "/" + c.path, &again), MPS_CALL_ANSWER);
    EXPECT_EQ(again, whole);
  }
}

}  // namespace
