// vxskillserver used as an integrator uses it: a long session of lines
// over a server that is restarted, drops a connection, starts late or
// stops answering, with tools run from it and answers typed into it.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "skillrun.h"
#include "testdprocess.h"
#include "testenv.h"

namespace {

int Count(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Commands that each answer with their own name.
const char kNamed[] =
    "command one\n  call client-OutputInfo data=one\nend\n"
    "command two\n  call client-OutputInfo data=two\nend\n"
    "command three\n  call client-OutputInfo data=three\nend\n";

// A session of lines typed one at a time, each read up to its marker.
class SkillSession : public testing::Test {
 protected:
  void Begin(int port) {
    port_ = port;
    child.Start(SkillRunOptions(work.path(), port, ""));
  }
  std::string Line(const std::string &line) {
    child.Write(line + "\n");
    return Stable(child.ReadLine(), work.path(), port_);
  }

  // Ends the input; what the program writes from then on, and its exit
  // status in `status`.
  std::string EndInput(int *status) {
    close(child.in);
    child.in = -1;
    std::string rest = child.ReadToEnd();
    *status = child.Wait();
    return rest;
  }

  vxtest::TempDir work;
  SkillChild child;
  int port_ = 0;
};

TEST_F(SkillSession, EveryLineGetsItsOwnOutputAfterAFatalClientError) {
  TestdProcess server;
  ASSERT_TRUE(server.Start(std::string("command bad\n"
                                       "  call client-Nonsense\n"
                                       "  call client-OutputInfo data=late\n"
                                       "end\n") +
                           kNamed));
  Begin(server.port());
  std::string bad = Line("bad");
  EXPECT_NE(bad.find("Internal function 'client-Nonsense' unregistered!"), std::string::npos) << bad;
  EXPECT_NE(bad.find("Fatal client error; disconnecting."), std::string::npos) << bad;
  EXPECT_EQ(bad.substr(bad.size() - 10), "<doneerr>\n") << bad;
  for (const char *name : {"one", "two", "three"}) EXPECT_EQ(Line(name), std::string(name) + "\n<done>\n");
  int status = -1;
  const std::string rest = EndInput(&status);
  EXPECT_EQ(status, 0);
  // What the server still sent for the failed command reached nobody.
  EXPECT_EQ(rest.find("late"), std::string::npos) << rest;
}

// The client closed the connection itself; the request run for the end of
// input on it must not blame the server.
TEST_F(SkillSession, EndOfInputAfterAFatalClientErrorSaysNothingFalse) {
  TestdProcess server;
  ASSERT_TRUE(server.Start("command bad\n  call client-Nonsense\nend\n"));
  Begin(server.port());
  EXPECT_NE(Line("bad").find("Fatal client error; disconnecting."), std::string::npos);
  int status = -1;
  const std::string rest = EndInput(&status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(rest.find("Partner exited unexpectedly."), std::string::npos) << rest;
}

TEST_F(SkillSession, ServerRestartedBetweenLinesIsReachedAgain) {
  auto first = std::make_unique<TestdProcess>();
  ASSERT_TRUE(first->Start(kNamed));
  int port = first->port();
  Begin(port);
  EXPECT_EQ(Line("one"), "one\n<done>\n");
  first->Stop();
  TestdProcess second;
  ASSERT_TRUE(second.Start(kNamed, {"-p", std::to_string(port)}));
  EXPECT_EQ(Line("two"), "two\n<done>\n");
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(SkillSession, ConnectionDroppedDuringALineFailsThatLineOnly) {
  TestdProcess server;
  ASSERT_TRUE(server.Start(std::string("command cut\n  call client-OutputInfo data=partial\n  drop\nend\n") +
                           kNamed));
  Begin(server.port());
  EXPECT_EQ(Line("cut"), "partial\nPartner exited unexpectedly.\n<doneerr>\n");
  EXPECT_EQ(Line("one"), "one\n<done>\n");
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(SkillSession, ServerStartedLaterIsReachedByTheNextLine) {
  int port = UnusedPort();
  Begin(port);
  EXPECT_EQ(Line("one"),
            "Connect to server failed; check $VXPORT.\n"
            "TCP connect to 127.0.0.1:$PORT failed.\n"
            "connect: 127.0.0.1:$PORT: Connection refused\n"
            "<doneerr>\n");
  TestdProcess server;
  ASSERT_TRUE(server.Start(kNamed, {"-p", std::to_string(port)}));
  EXPECT_EQ(Line("two"), "two\n<done>\n");
  EXPECT_EQ(child.Wait(), 0);
}

// Nothing of an answer or of a broken line is ever run as a command.
TEST(SkillInput, NoRestOfAnAnswerOrLineBecomesACommand) {
  const std::string answer(1023, 'a');
  struct Case {
    std::string input;
    std::string want;
  } cases[] = {
      {"ask\n" + answer + "sync\nwhere\n",
       "Answer: Answer longer than 1023 characters; the rest is ignored.\ngot " + answer + "\n<doneerr>\n"},
      {std::string("ask\nab\0sync\nwhere\n", 18),
       "Answer: Answer holds a NUL byte; the rest is ignored.\ngot ab\n<doneerr>\n"},
      {std::string("wh\0sync\nwhere\n", 14), "Error: Command line holds a NUL byte; ignored.\n<doneerr>\n"},
      {std::string("\0sync\nwhere\n", 12), "Error: Command line holds a NUL byte; ignored.\n<doneerr>\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    vxtest::TempDir work;
    TestdProcess server;
    ASSERT_TRUE(
        server.Start("command ask\n"
                     "  call client-Prompt data=\"Answer: \" confirm=dm-Answer\n"
                     "  wait dm-Answer\n"
                     "  call client-OutputInfo data=\"got ${data}\"\n"
                     "end\n"
                     "command where\n  call client-OutputInfo data=here\nend\n"));
    vxtest::RunResult r = vxtest::Run({vxtest::BuiltProgram("vxskillserver")},
                                      SkillRunOptions(work.path(), server.port(), c.input));
    server.Stop();
    EXPECT_EQ(r.status, 0);
    // The line after still runs, and the server ends at the end of input.
    EXPECT_EQ(Stable(r.out, work.path(), server.port()),
              c.want + "here\n<done>\nvxtestd: no scenario for command 'help'.\n<doneerr>\n");
    EXPECT_EQ(Count(server.transcript(), "< user-sync"), 0);
  }
}

// A server that stops speaking: every connection gets one frame whose
// check byte is wrong once the client has sent something, and is then
// kept open without another byte.
class MuteServer {
 public:
  MuteServer() {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    EXPECT_EQ(listen(listener, 10), 0);
    getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
    port = ntohs(a.sin_port);
    loop = std::thread([this] { Serve(); });
  }
  ~MuteServer() {
    stop = true;
    loop.join();
    for (int fd : open) close(fd);
    close(listener);
  }

  int port = 0;

 private:
  void Serve() {
    std::vector<bool> answered;
    while (!stop) {
      std::vector<pollfd> p = {{listener, POLLIN, 0}};
      for (int fd : open) p.push_back({fd, POLLIN, 0});
      if (poll(p.data(), p.size(), 50) <= 0) continue;
      for (size_t i = 1; i < p.size(); ++i) {
        if (!(p[i].revents & POLLIN)) continue;
        char buf[4096];
        if (read(open[i - 1], buf, sizeof buf) > 0 && !answered[i - 1]) {
          answered[i - 1] = true;
          static const char bad[] = "\x07\x01\x00\x00\x00";
          (void)!write(open[i - 1], bad, 5);
        }
      }
      if (p[0].revents & POLLIN) {
        open.push_back(accept(listener, nullptr, nullptr));
        answered.push_back(false);
      }
    }
  }

  int listener = -1;
  std::vector<int> open;
  std::atomic<bool> stop{false};
  std::thread loop;
};

// Runs the program on `input`, which ends, and checks that it exits with
// status 0 within seconds.
vxtest::RunResult RunToTheEnd(const std::string &work, int port, const std::string &input) {
  vxtest::RunOptions o = SkillRunOptions(work, port, input);
  o.timeoutSeconds = 30;
  auto start = std::chrono::steady_clock::now();
  vxtest::RunResult r = vxtest::Run({vxtest::BuiltProgram("vxskillserver")}, o);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, 0);
  EXPECT_LT(took, std::chrono::seconds(10));
  return r;
}

TEST(SkillEnd, EndOfInputWhileTheServerKeepsItsEndOpenExitsWithinSeconds) {
  MuteServer mute;
  vxtest::TempDir work;
  vxtest::RunResult r = RunToTheEnd(work.path(), mute.port, "where\n");
  // The refused frame fails the line, and the help request at the end too.
  EXPECT_EQ(Count(r.out, "vxskillservercmddoneerr"), 2) << r.out;
}

// A server that answered every line and then stopped answering (stopped,
// hung) must not keep the program after its input ended: the help request
// of the end never gets its answer.
TEST(SkillEnd, EndOfInputWhileTheServerStoppedAnsweringExitsWithinSeconds) {
  vxtest::TempDir work;
  for (const char *input : {"where\n", "where\n\n"}) {
    SCOPED_TRACE(input);
    // One server for each run: it serves one connection at a time.
    TestdProcess server;
    ASSERT_TRUE(
        server.Start("command where\n  call client-OutputInfo data=here\nend\n"
                     "command help\n  sleep 60000\nend\n"));
    vxtest::RunResult r = RunToTheEnd(work.path(), server.port(), input);
    EXPECT_EQ(Stable(r.out, work.path(), server.port()),
              "here\n<done>\n\nvxskillserver going down on " + std::to_string(SIGALRM) + "\n");
  }
}

// The editor sees standard input, output and error of the program and
// nothing else: not the -i file, not the connection to the server.
TEST(SkillTools, EditorInheritsNoDescriptorOfTheProgram) {
  vxtest::TempDir work;
  vxtest::WriteFile(work.Sub("input.txt"), "data\n");
  std::string editor = work.Sub("listfds");
  vxtest::WriteFile(
      editor, "#!/bin/sh\nfor f in /proc/$$/fd/*; do readlink \"$f\"; done > " + work.Sub("fds") + "\n");
  chmod(editor.c_str(), 0755);
  TestdProcess server;
  ASSERT_TRUE(
      server.Start("command edit\n"
                   "  call client-EditData data=\"form\\n\" confirm=dm-Edited\n"
                   "  wait dm-Edited\n"
                   "end\n"));
  vxtest::RunOptions o = SkillRunOptions(work.path(), server.port(), "-i input.txt edit\n");
  o.env["VXEDITOR"] = editor;
  o.unsetEnv.erase(std::find(o.unsetEnv.begin(), o.unsetEnv.end(), "VXEDITOR"));
  vxtest::RunResult r = vxtest::Run({vxtest::BuiltProgram("vxskillserver")}, o);
  server.Stop();
  EXPECT_EQ(r.status, 0);
  std::string fds = vxtest::ReadFile(work.Sub("fds"));
  EXPECT_FALSE(fds.empty());
  EXPECT_EQ(fds.find("input.txt"), std::string::npos) << fds;
  EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
}

// The program of an rsh: address that went away is collected when its line
// fails, not only when a later line connects again: a session that stays
// idle after it keeps no zombie.
TEST_F(SkillSession, ServerProgramThatExitedIsCollectedWithItsLine) {
  vxtest::RunOptions o = SkillRunOptions(work.path(), 0, "");
  o.env["VXPORT"] = "rsh:true";
  child.Start(o);
  child.Write("one\n");
  std::string got = child.ReadLine();
  EXPECT_EQ(got.substr(got.size() - 23), "vxskillservercmddoneerr") << got;
  std::string children =
      "/proc/" + std::to_string(child.pid) + "/task/" + std::to_string(child.pid) + "/children";
  EXPECT_EQ(vxtest::ReadFile(children), "");
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
