// The client against the local test server: one session that gets every
// kind of message, a prompt and bulk data, and then loses the connection
// in the middle of a command. The server's transcript shows what the
// client sent.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "client/clientapi.h"
#include "rawpeer.h"
#include "recordinguser.h"
#include "scopedenv.h"
#include "testenv.h"

namespace {

// The test server as a child process, stopped when the object goes.
class TestServer {
 public:
  TestServer(const std::string &scenario, const std::string &dir) {
    std::string prog = vxtest::BuiltProgram("vxtestd");
    portFile = dir + "/port";
    transcript = dir + "/transcript";
    pid = fork();
    if (pid == 0) {
      execl(prog.c_str(), prog.c_str(), "-p", "127.0.0.1:0", "-f", portFile.c_str(), "-s", scenario.c_str(),
            "-t", transcript.c_str(), "-n", "1", "-q", static_cast<char *>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 500 && !vxtest::FileExists(portFile); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~TestServer() { Stop(); }
  std::string Port() {
    std::string p = vxtest::ReadFile(portFile);
    while (!p.empty() && p.back() == '\n') p.pop_back();
    return "127.0.0.1:" + p;
  }
  // Waits for the server to end (it serves one connection) and returns
  // its exit status.
  int Stop() {
    if (pid <= 0) return status;
    int st = 0;
    for (int i = 0; i < 500 && waitpid(pid, &st, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (waitpid(pid, &st, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
    }
    pid = -1;
    status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return status;
  }
  std::string portFile, transcript;

 private:
  pid_t pid = -1;
  int status = -1;
};

// Answers the prompt and keeps bulk data out of the log.
class SessionUser : public RecordingUser {
 public:
  void OutputBinary(char *data, int length) override {
    binaryBytes += length;
    ++binaryCalls;
  }
  long binaryBytes = 0;
  int binaryCalls = 0;
};

TEST(VxtestdSession, EveryKindOfMessageThenADroppedConnection) {
  if (vxtest::BuiltProgram("vxtestd").empty()) GTEST_SKIP() << "vxtestd is not built";
  ScopedEnv config("VXCONFIG", nullptr), vxclient("VXCLIENT", "ws1"), vxuser("VXUSER", "ann"),
      vxhost("VXHOST", "box"), pwd("PWD", "/work/ws1"), lang("VXLANGUAGE", nullptr);
  SessionUser ui;
  ui.answers = {"Ann"};
  // Made before the server, so that on a failed assertion the server goes
  // first and the client's closing does not wait for it.
  ClientApi api(&ui);
  vxtest::TempDir dir;
  TestServer server(vxtest::SourceDir() + "/tests/data/client/session.vxs", dir.path());
  ASSERT_TRUE(vxtest::FileExists(server.portFile));

  api.SetPort(server.Port().c_str());
  Error e;
  api.Init(&e);
  ASSERT_FALSE(e.Test()) << Formatted(e);

  char arg[] = "a b.c";
  char *argv[] = {arg};
  api.SetArgv(1, argv);
  api.Run("info");
  ASSERT_EQ(ui.log.size(), 7u);
  EXPECT_EQ(ui.log[0], "OutputInfo 1: hello ann");
  EXPECT_EQ(ui.log[1], "Message 2: careful with a.c");
  EXPECT_EQ(ui.log[2], "OutputError: not counted\n");
  EXPECT_EQ(ui.log[3], "HandleError: it failed");
  EXPECT_EQ(ui.log[4], "Prompt: Name? ");
  EXPECT_EQ(ui.log[5], "OutputInfo 0: got Ann");
  EXPECT_EQ(ui.log[6], "Finished");
  EXPECT_EQ(ui.binaryBytes, 100 * 1024);
  EXPECT_STREQ(api.GetProtocol("server2")->Text(), "40");
  ASSERT_NE(api.GetProtocol("nocase"), nullptr);

  ui.log.clear();
  api.Run("drop");
  EXPECT_EQ(ui.log, (std::vector<std::string>{"OutputInfo 0: partial",
                                              "HandleError: Partner exited unexpectedly.", "Finished"}));
  ui.log.clear();
  api.Run("info");
  EXPECT_EQ(ui.log, (std::vector<std::string>{"HandleError: Partner exited unexpectedly.", "Finished"}));
  EXPECT_TRUE(api.Dropped());
  Error fe;
  EXPECT_EQ(api.Final(&fe), 1);

  EXPECT_EQ(server.Stop(), 0);
  std::string t = vxtest::ReadFile(server.transcript);
  EXPECT_NE(t.find("< protocol\n  cmpfile=\"\"\n  client=\"55\"\n"), std::string::npos) << t;
  EXPECT_NE(t.find("< user-info\n  client=\"ws1\"\n  cwd=\"/work/ws1\"\n  host=\"box\"\n  os=\"UNIX\"\n"
                   "  user=\"ann\"\n  [0]=\"a b.c\"\n"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("< dm-Name\n"), std::string::npos) << t;
  EXPECT_NE(t.find("  data=\"Ann\"\n"), std::string::npos) << t;
  EXPECT_NE(t.find("< user-drop\n"), std::string::npos) << t;
}

}  // namespace
