// End-to-end cases that need more than a transcript file: overlong lines,
// binary bytes, and signals that arrive while a command runs.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "skillrun.h"
#include "testdprocess.h"
#include "testenv.h"

namespace {

// The search moves on by one character after a hit, so overlapping hits count: "aa" occurs twice
// in "aaa".
int Count(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class SkillEndToEnd : public testing::Test {
 protected:
  vxtest::RunResult RunLines(const std::string &scenario, const std::string &input) {
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a result.
    EXPECT_TRUE(server.Start(scenario));
    vxtest::RunResult r = vxtest::Run({vxtest::BuiltProgram("vxskillserver")},
                                      SkillRunOptions(work.path(), server.port(), input));
    // The server is stopped before the caller looks at its transcript, so the counts are taken
    // from a finished session.
    server.Stop();
    return r;
  }

  vxtest::TempDir work;
  TestdProcess server;
};

TEST_F(SkillEndToEnd, OverlongLineIsRefusedWholeWithTheErrorMarker) {
  // The line has 5 + 1100 + 18 = 1123 characters. Its tail is a valid option and command, so if
  // the part beyond 1023 were run as a line of its own, it could leave gone.txt behind or add a
  // request.
  std::string longLine = "sync " + std::string(1100, 'x') + " -o gone.txt where";
  vxtest::RunResult r =
      RunLines("command where\n  call client-OutputInfo data=ok\nend\n", "where\n" + longLine + "\nwhere\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Stable(r.out, work.path(), server.port()),
            "ok\n<done>\n"
            "Error: Command line longer than 1023 characters; ignored.\n<doneerr>\n"
            "ok\n<done>\n"
            "vxtestd: no scenario for command 'help'.\n<doneerr>\n");
  std::string t = server.transcript();
  // The three requests are the two "where" lines and the "help" sent when the input ends.
  EXPECT_EQ(Count(t, "< user-"), 3) << t;
  EXPECT_EQ(Count(t, "< user-sync"), 0) << t;
  EXPECT_FALSE(vxtest::FileExists(work.Sub("gone.txt")));
}

TEST_F(SkillEndToEnd, LongArgumentFileLineArrivesInPieces) {
  vxtest::WriteFile(work.Sub("list"), "short\n" + std::string(1500, 'y') + "\n");
  vxtest::RunResult r = RunLines("command sync\n  call client-OutputInfo data=${0}\nend\n", "-x list sync\n");
  EXPECT_EQ(r.status, 0);
  // The marker is 20 characters long, and the cut after it drops the answer to the closing "help".
  // The 1500 characters arrive as 1023 + 477, two arguments. Without a marker, npos + 20 wraps
  // round to 19 and the comparison fails as it should.
  EXPECT_EQ(r.out.substr(0, r.out.find("vxskillservercmddone") + 20),
            "short\n" + std::string(1023, 'y') + "\n" + std::string(477, 'y') + "\nvxskillservercmddone");
}

TEST_F(SkillEndToEnd, BinaryAndTextBytesPassUnchanged) {
  // The size is given because the first byte is zero and would otherwise end the string at once.
  std::string bytes("\x00\x01\xff\r\n\x7f", 6);
  vxtest::RunResult r = RunLines(
      "command cat\n"
      "  call client-OutputBinary data=\"\\x00\\x01\\xff\\r\\n\\x7f\"\n"
      "  call client-OutputText data=\"no end\"\n"
      "end\n",
      "cat\n-o out.bin cat\n");
  EXPECT_EQ(r.status, 0);
  // Six binary bytes, six of text and the 20 of the marker: the marker follows directly, with no
  // line end put in between.
  EXPECT_EQ(r.out.substr(0, 6 + 6 + 20), bytes + "no endvxskillservercmddone");
  EXPECT_EQ(vxtest::ReadFile(work.Sub("out.bin")), bytes + "no end");
}

// Runs vxskillserver with `o` on `input` against `server` and sends it
// `sig` once the server's transcript shows `seen`; its output, and its exit
// status in *status.
std::string SignalWhenSeen(const vxtest::RunOptions &o, const TestdProcess &server, const std::string &input,
                           const std::string &seen, int sig, int *status) {
  SkillChild c;
  c.Start(o);
  c.Write(input);
  // Polls for at most 500 * 10 ms, about five seconds. If the text never shows up the signal is
  // sent anyway, and the caller's comparison reports the failure.
  for (int i = 0; i < 500 && server.transcript().find(seen) == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Give what the server sent time to arrive before the signal does.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Sent before Wait, while the pid still belongs to this child.
  kill(c.pid, sig);
  std::string out = c.ReadToEnd();
  *status = c.Wait();
  return out;
}

TEST_F(SkillEndToEnd, SignalDuringACommandEndsWithTheMessageAndStatusZero) {
  // Each signal ends the program, so every round has its own child and its own server. The sleep
  // in the scenario keeps the command running when the signal comes.
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
    SCOPED_TRACE(sig);
    TestdProcess slow;
    ASSERT_TRUE(
        slow.Start("command slow\n  duplex client-OutputInfo data=started\n  flush\n  sleep 20000\nend\n"));
    // Starts at -1 so that a status that was not filled in cannot pass for the expected 0.
    int status = -1;
    std::string out = SignalWhenSeen(SkillRunOptions(work.path(), slow.port(), ""), slow, "where\nslow\n",
                                     "< user-slow", sig, &status);
    EXPECT_EQ(status, 0);
    // "started" is followed by the going-down message and not by a marker, since the interrupted
    // command never finished. The "where" before it shows that a line completed earlier keeps its
    // own marker.
    EXPECT_EQ(Stable(out, work.path(), slow.port()),
              "vxtestd: no scenario for command 'where'.\n<doneerr>\n"
              "started\n"
              "\nvxskillserver going down on " +
                  std::to_string(sig) + "\n");
  }
}

// A tool run from a line must not take over the handlers: the promise of
// the message and status 0 holds after it as before.
TEST_F(SkillEndToEnd, SignalAfterTheEditorRanEndsWithTheMessageAndStatusZero) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    TestdProcess slow;
    ASSERT_TRUE(
        slow.Start("command edit\n"
                   "  call client-EditData data=\"form\\n\" confirm=dm-Edited\n"
                   "  wait dm-Edited\n"
                   "end\n"
                   "command slow\n  duplex client-OutputInfo data=started\n  flush\n  sleep 20000\nend\n"));
    vxtest::RunOptions o = SkillRunOptions(work.path(), slow.port(), "");
    // The command `true` exits at once with success, so the edit completes without anyone typing.
    o.env["VXEDITOR"] = "true";
    // The variable is set above, so it must leave the list of those to unset. The erase needs a
    // real position: SkillRunOptions has to list VXEDITOR, because erasing at end() is undefined.
    o.unsetEnv.erase(std::find(o.unsetEnv.begin(), o.unsetEnv.end(), "VXEDITOR"));
    int status = -1;
    std::string out = SignalWhenSeen(o, slow, "edit\nslow\n", "< user-slow", sig, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Stable(out, work.path(), slow.port()),
              "<done>\nstarted\n\nvxskillserver going down on " + std::to_string(sig) + "\n");
  }
}

// Text the inherited operations leave in the stdio buffer (here the diff of
// two binary files) is on standard output before the going-down message.
TEST_F(SkillEndToEnd, SignalAfterUnflushedOutputLosesNothing) {
  vxtest::WriteFile(work.Sub("a.bin"), "abc");
  TestdProcess slow;
  ASSERT_TRUE(
      slow.Start("command slow\n"
                 "  call client-OpenDiff path=${cwd}/a.bin handle=d1 type=binary\n"
                 "  call client-WriteFile handle=d1 data=xyz\n"
                 "  duplex client-CloseDiff handle=d1\n"
                 "  flush\n"
                 "  sleep 20000\n"
                 "end\n"));
  int status = -1;
  // Waits for "= flushed" and not for "< user-slow": the diff text arises only when
  // client-CloseDiff is handled, which is later than the arrival of the command.
  std::string out = SignalWhenSeen(SkillRunOptions(work.path(), slow.port(), ""), slow, "slow\n", "= flushed",
                                   SIGTERM, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "(... files differ ...)\n\nvxskillserver going down on " + std::to_string(SIGTERM) + "\n");
}

// What arrives on `fd` until `want` has arrived or `seconds` have passed.
std::string ReadUntil(int fd, const std::string &want, int seconds) {
  std::string got;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (got.find(want) == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// Output is held back for the done marker only while the client has more
// of the server's messages at hand: once it waits for the server, the
// framework sees what the command wrote so far.
TEST_F(SkillEndToEnd, OutputShowsWhileTheClientWaitsForTheServer) {
  TestdProcess slow;
  ASSERT_TRUE(
      slow.Start("command slow\n  call client-OutputInfo data=started\n  flush\n  sleep 20000\nend\n"));
  SkillChild c;
  c.Start(SkillRunOptions(work.path(), slow.port(), ""));
  c.Write("slow\n");
  EXPECT_EQ(ReadUntil(c.out, "started\n", 10), "started\n");
  kill(c.pid, SIGTERM);
  c.ReadToEnd();
  EXPECT_EQ(c.Wait(), 0);
}

// Output held back for the done marker is written by the signal handler
// too: here the client waits for its input data, not for the server.
TEST_F(SkillEndToEnd, SignalWhileOutputIsHeldBackLosesNothing) {
  TestdProcess slow;
  ASSERT_TRUE(
      slow.Start("command ask\n"
                 "  call client-OutputInfo data=held\n"
                 "  call client-InputData confirm=dm-Input\n"
                 "  wait dm-Input\n"
                 "end\n"));
  int status = -1;
  std::string out = SignalWhenSeen(SkillRunOptions(work.path(), slow.port(), ""), slow, "ask\n",
                                   "> client-InputData", SIGTERM, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "held\n\nvxskillserver going down on " + std::to_string(SIGTERM) + "\n");
}

}  // namespace
