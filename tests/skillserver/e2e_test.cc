// End-to-end cases that need more than a transcript file: overlong lines,
// binary bytes, and signals that arrive while a command runs.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "skillrun.h"
#include "testdprocess.h"
#include "testenv.h"

namespace {

int Count(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class SkillEndToEnd : public testing::Test {
 protected:
  vxtest::RunResult RunLines(const std::string &scenario, const std::string &input) {
    EXPECT_TRUE(server.Start(scenario));
    vxtest::RunResult r =
        vxtest::Run({vxtest::BuiltProgram("vxskillserver")}, SkillRunOptions(work.path(), server.port(), input));
    server.Stop();
    return r;
  }

  vxtest::TempDir work;
  TestdProcess server;
};

TEST_F(SkillEndToEnd, OverlongLineIsRefusedWholeWithTheErrorMarker) {
  std::string longLine = "sync " + std::string(1100, 'x') + " -o gone.txt where";
  vxtest::RunResult r = RunLines("command where\n  call client-OutputInfo data=ok\nend\n",
                                 "where\n" + longLine + "\nwhere\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Stable(r.out, work.path(), server.port()),
            "ok\n<done>\n"
            "Error: Command line longer than 1023 characters; ignored.\n<doneerr>\n"
            "ok\n<done>\n"
            "vxtestd: no scenario for command 'help'.\n<doneerr>\n");
  std::string t = server.transcript();
  EXPECT_EQ(Count(t, "< user-"), 3) << t;
  EXPECT_EQ(Count(t, "< user-sync"), 0) << t;
  EXPECT_FALSE(vxtest::FileExists(work.Sub("gone.txt")));
}

TEST_F(SkillEndToEnd, LongArgumentFileLineArrivesInPieces) {
  vxtest::WriteFile(work.Sub("list"), "short\n" + std::string(1500, 'y') + "\n");
  vxtest::RunResult r = RunLines("command sync\n  call client-OutputInfo data=${0}\nend\n", "-x list sync\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, r.out.find("vxskillservercmddone") + 20),
            "short\n" + std::string(1023, 'y') + "\n" + std::string(477, 'y') + "\nvxskillservercmddone");
}

TEST_F(SkillEndToEnd, BinaryAndTextBytesPassUnchanged) {
  std::string bytes("\x00\x01\xff\r\n\x7f", 6);
  vxtest::RunResult r = RunLines("command cat\n"
                                 "  call client-OutputBinary data=\"\\x00\\x01\\xff\\r\\n\\x7f\"\n"
                                 "  call client-OutputText data=\"no end\"\n"
                                 "end\n",
                                 "cat\n-o out.bin cat\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, 6 + 6 + 20), bytes + "no endvxskillservercmddone");
  EXPECT_EQ(vxtest::ReadFile(work.Sub("out.bin")), bytes + "no end");
}

// vxskillserver with pipes on both standard streams, for cases that act
// while it runs.
struct Child {
  pid_t pid = -1;
  int in = -1, out = -1;

  void Start(const vxtest::RunOptions &o) {
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    std::string program = vxtest::BuiltProgram("vxskillserver");
    pid = fork();
    if (pid == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      close(toChild[1]);
      close(fromChild[0]);
      if (chdir(o.cwd.c_str()) != 0) _exit(126);
      for (const auto &kv : o.env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
      for (const std::string &name : o.unsetEnv) unsetenv(name.c_str());
      execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    in = toChild[1];
    out = fromChild[0];
  }
  void Write(const std::string &s) { ASSERT_EQ(write(in, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  std::string ReadToEnd() {
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = read(out, buf, sizeof buf)) > 0) all.append(buf, n);
    return all;
  }
  int Wait() {
    int raw = 0;
    waitpid(pid, &raw, 0);
    close(in);
    close(out);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }
};

// Runs vxskillserver on `input` against `server` and sends it `sig` once
// the server's transcript shows `seen`; its output, and its exit status in
// *status.
std::string SignalWhenSeen(const std::string &work, const TestdProcess &server, const std::string &input,
                           const std::string &seen, int sig, int *status) {
  Child c;
  c.Start(SkillRunOptions(work, server.port(), ""));
  c.Write(input);
  for (int i = 0; i < 500 && server.transcript().find(seen) == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Give what the server sent time to arrive before the signal does.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(c.pid, sig);
  std::string out = c.ReadToEnd();
  *status = c.Wait();
  return out;
}

TEST_F(SkillEndToEnd, SignalDuringACommandEndsWithTheMessageAndStatusZero) {
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
    SCOPED_TRACE(sig);
    TestdProcess slow;
    ASSERT_TRUE(slow.Start("command slow\n  duplex client-OutputInfo data=started\n  flush\n  sleep 20000\nend\n"));
    int status = -1;
    std::string out = SignalWhenSeen(work.path(), slow, "where\nslow\n", "< user-slow", sig, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Stable(out, work.path(), slow.port()),
              "vxtestd: no scenario for command 'where'.\n<doneerr>\n"
              "started\n"
              "\nvxskillserver going down on " + std::to_string(sig) + "\n");
  }
}

// Text the inherited operations leave in the stdio buffer (here the diff of
// two binary files) is on standard output before the going-down message.
TEST_F(SkillEndToEnd, SignalAfterUnflushedOutputLosesNothing) {
  vxtest::WriteFile(work.Sub("a.bin"), "abc");
  TestdProcess slow;
  ASSERT_TRUE(slow.Start("command slow\n"
                         "  call client-OpenDiff path=${cwd}/a.bin handle=d1 type=binary\n"
                         "  call client-WriteFile handle=d1 data=xyz\n"
                         "  duplex client-CloseDiff handle=d1\n"
                         "  flush\n"
                         "  sleep 20000\n"
                         "end\n"));
  int status = -1;
  std::string out = SignalWhenSeen(work.path(), slow, "slow\n", "= flushed", SIGTERM, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "(... files differ ...)\n\nvxskillserver going down on " + std::to_string(SIGTERM) + "\n");
}

}  // namespace
