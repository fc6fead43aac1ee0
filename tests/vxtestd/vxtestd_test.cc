// The server program end to end: a raw client end connects to a vxtestd
// started on a free port, and the tests check both what the client was
// sent and what the transcript says the client sent.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "rawclient.h"
#include "testdprocess.h"
#include "testenv.h"
#include "vxtestd/scenario/scenario.h"

namespace {

using Names = std::vector<std::string>;

bool Contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// Each row gives the scenario text, extra flags and the variables expected in the server's
// protocol call. With no protocol line the answer is server2=40, while a bare protocol line gives
// no variables at all. In the third row the scenario says server2=5 and -P says 33, and 33 is
// expected, so a flag overrides the scenario and can add variables as well.
TEST(Vxtestd, AnswersProtocolAsScenarioAndFlagsChoose) {
  struct Case {
    const char *scenario;
    std::vector<std::string> flags;
    std::vector<std::pair<std::string, std::string>> answer;
  } cases[] = {
      {"", {}, {{"server2", "40"}}},
      {"protocol server2=5 xfiles=3 nocase\n", {}, {{"server2", "5"}, {"xfiles", "3"}, {"nocase", ""}}},
      {"protocol server2=5\n", {"-P", "server2=33", "-P", "nocase"}, {{"server2", "33"}, {"nocase", ""}}},
      {"protocol\n", {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.scenario);
    TestdProcess server;
    ASSERT_TRUE(server.Start(c.scenario, c.flags));
    RawClient client(server.address());
    ASSERT_TRUE(client.Open());
    client.Run("info");
    client.Finish();
    ASSERT_FALSE(client.calls.empty());
    const ClientCall &p = client.calls[0];
    EXPECT_EQ(p.func, "protocol");
    EXPECT_EQ(p.vars, c.answer);
    EXPECT_EQ(server.Stop(), 0);
    std::string t = server.transcript();
    EXPECT_TRUE(Contains(t, "< protocol\n  cmpfile=\"\"\n  client=\"55\"\n")) << t;
    EXPECT_TRUE(Contains(t, "\n> protocol\n")) << t;
  }
}

// One block goes through message, call, wait and release steps, and the checks follow the values
// across it: the argument a.c fills ${0}, and the reply to the prompt fills ${data} in a later
// call.
TEST(Vxtestd, PlaysCallsWaitsForRepliesAndReleases) {
  vxtest::TempDir data;
  // The explicit length is needed because the first byte is zero: built from the pointer alone,
  // the string would be empty. The seven bytes are 0x00, 0x01, 0xff, a quote, a backslash, 'o' and
  // 'k'.
  std::string binary("\x00\x01\xff\"\\ok", 7);
  vxtest::WriteFile(data.Sub("blob"), binary);
  std::string scenario =
      "command edit\n"
      "  message info \"Editing %file%.\" file=${0}\n"
      "  call client-OutputInfo data=\"two words\" level=1\n"
      "  call client-OutputBinary data=@file:" +
      data.Sub("blob") +
      "\n"
      "  call client-Prompt data=\"Password: \" confirm=dm-Password noecho\n"
      "  wait dm-Password 20\n"
      "  call client-OutputText data=\"you said ${data} as ${user}\"\n"
      "  release\n"
      "  call client-OutputInfo data=after\n"
      "end\n";
  TestdProcess server;
  // With -n 1 the server exits after this connection, which is why the test ends with WaitExit and
  // not with Stop.
  ASSERT_TRUE(server.Start(scenario, {"-n", "1"}));
  RawClient client(server.address());
  ASSERT_TRUE(client.Open());
  client.Run("edit", {"a.c"});

  // Run comes back once the release has arrived, so the client-OutputInfo of the last step is not
  // in this list yet; DispatchOne fetches it below.
  EXPECT_EQ(client.Names(), (Names{"protocol", "client-Message", "client-OutputInfo", "client-OutputBinary",
                                   "client-Prompt", "client-OutputText", "release"}));
  const ClientCall *m = client.Find("client-Message");
  ASSERT_NE(m, nullptr);
  // The format goes out with %file% unexpanded, and the value travels beside it in a variable of
  // its own.
  EXPECT_EQ(*m->Get("fmt0"), "Editing %file%.");
  EXPECT_EQ(*m->Get("file"), "a.c");
  EXPECT_EQ(*client.Find("client-OutputInfo")->Get("data"), "two words");
  EXPECT_EQ(*client.Find("client-OutputBinary")->Get("data"), binary);
  // The client answered the prompt with "secret"; the wait step took that reply, and ${data} then
  // stands for its data variable.
  EXPECT_EQ(*client.Find("client-OutputText")->Get("data"), "you said secret as tester");
  // Steps after the release still run.
  client.DispatchOne();
  EXPECT_EQ(client.calls.back().func, "client-OutputInfo");
  client.Finish();
  EXPECT_EQ(server.WaitExit(10), 0);

  std::string t = server.transcript();
  EXPECT_TRUE(Contains(t,
                       "< user-edit\n  client=\"ws1\"\n  cwd=\"/work/ws1\"\n  host=\"testhost\"\n"
                       "  os=\"UNIX\"\n  user=\"tester\"\n  [0]=\"a.c\"\n"))
      << t;
  EXPECT_TRUE(Contains(t, "< dm-Password\n")) << t;
  EXPECT_TRUE(Contains(t, "  data=\"secret\"\n")) << t;
  EXPECT_TRUE(Contains(t, "< release2\n")) << t;
  EXPECT_FALSE(Contains(t, "! ")) << t;
}

// A stream step cuts its data into pieces of the given size. 1 MiB is 1048576 bytes, so pieces of
// 1000 make 1048 full ones and a last one of 576, which gives the 1049 the transcript has to
// report.
TEST(Vxtestd, StreamsLargeDataUnderFlowControl) {
  TestdProcess server;
  ASSERT_TRUE(
      server.Start("command sync\n"
                   "  call client-OpenFile path=big handle=h1\n"
                   "  stream client-WriteFile 1000 handle=h1 data=@lines:1m\n"
                   "  call client-CloseFile handle=h1 commit\n"
                   "  flush\n"
                   "end\n"));
  RawClient client(server.address());
  ASSERT_TRUE(client.Open());
  client.Run("sync");
  client.Finish();

  std::string got;
  int flushes = 0;
  for (const ClientCall &c : client.calls) {
    if (c.func == "client-WriteFile") got += *c.Get("data");
    if (c.func == "flush1") ++flushes;
  }
  EXPECT_EQ(got, GenerateLines(1 << 20));
  // The scenario has one flush step, so a further flush1 has to come from the streaming itself.
  EXPECT_GT(flushes, 1);
  EXPECT_EQ(client.calls.back().func, "release");
  EXPECT_EQ(server.Stop(), 0);
  std::string t = server.transcript();
  EXPECT_TRUE(Contains(t, "> client-WriteFile (1049 pieces, 1048576 bytes)")) << t;
  EXPECT_TRUE(Contains(t, "< flush2\n")) << t;
}

TEST(Vxtestd, QueuesCommandsSentBeforeTheClientDispatches) {
  TestdProcess server;
  ASSERT_TRUE(
      server.Start("command sync\n  call client-OutputInfo data=first\nend\n"
                   "command sync\n  call client-OutputInfo data=again\nend\n"
                   "command *\n  call client-OutputInfo data=${0}\nend\n"));
  RawClient client(server.address());
  ASSERT_TRUE(client.Open());
  // The four commands go out before the client reads anything, so the server has to keep the later
  // ones until the earlier ones are played.
  client.Command("sync");
  client.Command("sync");
  client.Command("sync");
  client.Command("have", {"any"});
  std::vector<std::string> shown;
  // Wait ends with a command's release, so the call just before the last one is that command's
  // output. The third sync finds both its blocks used and gets "again" once more; have falls to
  // the * block, whose ${0} is "any".
  for (int i = 0; i < 4; ++i) {
    client.Wait();
    shown.push_back(*client.calls[client.calls.size() - 2].Get("data"));
  }
  client.Finish();
  // Several blocks for one command are played in turn; the last one repeats.
  EXPECT_EQ(shown, (Names{"first", "again", "again", "any"}));
  EXPECT_EQ(server.Stop(), 0);
}

// The client does answer the prompt, with dm-Resolve, but the wait names another function, so that
// reply must be logged without ending the wait. After 1 s the server drops the connection.
TEST(Vxtestd, ReportsAWaitThatTimesOutAndDropsTheConnection) {
  TestdProcess server;
  ASSERT_TRUE(
      server.Start("command resolve\n"
                   "  call client-Prompt data=\"Accept? \" confirm=dm-Resolve\n"
                   "  wait dm-Never 1\n"
                   "end\n"));
  RawClient client(server.address());
  ASSERT_TRUE(client.Open());
  client.Run("resolve");
  EXPECT_TRUE(client.Dropped());
  EXPECT_EQ(client.calls.back().func, "client-Prompt");
  // The failed wait shows in the exit status: 2 here, where tests whose scenario plays through
  // expect 0.
  EXPECT_EQ(server.Stop(), 2);
  std::string t = server.transcript();
  EXPECT_TRUE(Contains(t, "! line 3: wait dm-Never: no reply within 1 s\n")) << t;
  EXPECT_TRUE(Contains(t, "< dm-Resolve\n")) << t;
}

TEST(Vxtestd, DropsTheConnectionWhereTheScenarioSays) {
  TestdProcess server;
  ASSERT_TRUE(
      server.Start("command sync\n"
                   "  call client-OpenFile path=f handle=h\n"
                   "  call client-WriteFile handle=h data=half\n"
                   "  drop\n"
                   "  call client-CloseFile handle=h commit\n"
                   "end\n",
                   {"-n", "1"}));
  RawClient client(server.address());
  ASSERT_TRUE(client.Open());
  client.Run("sync");
  EXPECT_TRUE(client.Dropped());
  EXPECT_EQ(client.Names(), (Names{"protocol", "client-OpenFile", "client-WriteFile"}));
  // -n 1: the server ends by itself after the one connection.
  EXPECT_EQ(server.WaitExit(10), 0);
  std::string t = server.transcript();
  EXPECT_TRUE(Contains(t, "= drop at line 4\n= close 1: dropped\n")) << t;
}

TEST(Vxtestd, AnswersACommandWithoutABlockWithAnError) {
  TestdProcess server;
  ASSERT_TRUE(server.Start("command info\nend\n"));
  RawClient client(server.address());
  ASSERT_TRUE(client.Open());
  // The scenario has neither a block for submit nor a * block, so the server has to supply the
  // error itself and still send the release.
  client.Run("submit");
  client.Finish();
  const ClientCall *e = client.Find("client-OutputError");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(*e->Get("data"), "vxtestd: no scenario for command 'submit'.\n");
  EXPECT_EQ(client.calls.back().func, "release");
  server.Stop();
  EXPECT_TRUE(Contains(server.transcript(), "! no scenario for command \"submit\"\n"));
}

TEST(Vxtestd, FollowsCompressionFromEitherEnd) {
  // The end that starts sends compress1 and the other answers compress2. With the server starting,
  // the client receives compress1 and the transcript shows compress2 coming from it; with the
  // client starting it is the other way round.
  for (bool serverStarts : {true, false}) {
    SCOPED_TRACE(serverStarts ? "server starts" : "client starts");
    TestdProcess server;
    ASSERT_TRUE(server.Start(std::string(serverStarts ? "compress\n" : "") +
                             "command info\n  call client-OutputInfo data=@lines:20k\nend\n"));
    RawClient client(server.address());
    ASSERT_TRUE(client.Open());
    if (!serverStarts) {
      Error e;
      client.StartCompression(&e);
      ASSERT_FALSE(e.Test());
    }
    client.Run("info");
    client.Finish();
    ASSERT_NE(client.Find("client-OutputInfo"), nullptr);
    EXPECT_EQ(*client.Find("client-OutputInfo")->Get("data"), GenerateLines(20 << 10));
    EXPECT_NE(client.Find(serverStarts ? "compress1" : "compress2"), nullptr);
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_TRUE(Contains(server.transcript(), serverStarts ? "< compress2\n" : "< compress1\n"));
  }
}

TEST(Vxtestd, KeepsServingWhenAClientAsksForExit) {
  TestdProcess server;
  ASSERT_TRUE(server.Start("", {"-n", "2"}));
  {
    // The scope ends the first client before the second one connects. The exit call must cost that
    // client its connection but leave the server running for the second of its two connections.
    RawClient client(server.address());
    ASSERT_TRUE(client.Open());
    client.Invoke("exit");
    client.Wait();
    EXPECT_TRUE(client.Dropped());
  }
  RawClient again(server.address());
  ASSERT_TRUE(again.Open());
  again.Run("info");
  again.Finish();
  EXPECT_EQ(again.Names(), (Names{"protocol", "release"}));
  EXPECT_EQ(server.WaitExit(10), 0);
  EXPECT_TRUE(Contains(server.transcript(), "= close 2: client finished\n"));
}

TEST(Vxtestd, StopsOnTermEvenWhileWaiting) {
  TestdProcess server;
  ASSERT_TRUE(server.Start("command info\n  wait dm-Never 600\nend\n"));
  RawClient client(server.address());
  ASSERT_TRUE(client.Open());
  client.Command("info");
  // No read follows the command here, so the buffered call is pushed out explicitly; otherwise the
  // server might not see it and the loop below would run out.
  client.FlushTransport();
  // Give the server time to get into its wait.
  for (int i = 0; i < 200 && !Contains(server.transcript(), "= play info"); ++i) usleep(10000);
  // The loop above polls every 10 ms, at most 200 times, so for about 2 s. Stop must then end the
  // server with status 0 long before the 600 s wait is over.
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_TRUE(Contains(server.transcript(), "= stop\n"));
}

TEST(Vxtestd, PlaysTheDemoScenario) {
  struct Case {
    const char *command;
    Names calls;
    const char *lastInfo;  // "data" of the last client-OutputInfo, or null
  } cases[] = {
      {"info",
       {"client-OutputInfo", "client-OutputInfo", "client-OutputInfo", "client-OutputInfo",
        "client-OutputInfo", "release"},
       "Server address: vxtestd (local test server)"},
      {"sync",
       {"client-OpenFile", "client-WriteFile", "client-CloseFile", "client-OutputInfo", "release"},
       "//demo/hello.txt#1 - added as /work/ws1/hello.txt"},
      {"describe", {"client-Prompt", "client-OutputInfo", "release"}, "Change 1 described as: secret"},
      {"submit", {"client-Message", "release"}, nullptr},
      {"add", {"client-Message", "release"}, nullptr},
      {"diff", {"client-OpenDiff", "client-WriteDiff", "client-CloseDiff", "release"}, nullptr},
      {"frobnicate", {"client-Message", "release"}, nullptr},
  };
  TestdProcess server;
  ASSERT_TRUE(server.Start(vxtest::ReadFile(vxtest::SourceDir() + "/vxtestd/scenarios/demo.vxs")));
  RawClient client(server.address());
  ASSERT_TRUE(client.Open());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    // One connection serves all the rows, so the calls are cleared for a row to see just its own.
    // The protocol call comes with the first command and is cut from the list below, so that the
    // table need not name it.
    client.calls.clear();
    client.Run(c.command);
    Names names = client.Names();
    if (!names.empty() && names[0] == "protocol") names.erase(names.begin());
    EXPECT_EQ(names, c.calls);
    if (c.lastInfo) {
      const std::string *info = nullptr;
      for (const ClientCall &call : client.calls)
        if (call.func == "client-OutputInfo") info = call.Get("data");
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(*info, c.lastInfo);
    }
  }
  client.Finish();
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_FALSE(Contains(server.transcript(), "\n! ")) << server.transcript();
}

TEST(Vxtestd, RefusesBadSetups) {
  struct Case {
    std::string scenario;
    std::vector<std::string> flags;
    const char *message;
    int status = 1;  // a bad setup; a bad command line is 2
  } cases[] = {
      {"command info\n  bogus\nend\n", {}, "scenario.vxs:2: unknown step \"bogus\""},
      {"command info\n  call client-OutputBinary data=@file:missing\nend\n", {}, "cannot read"},
      {"", {"-p", "0.0.0.0:0"}, "is not a loopback address"},
      {"", {"-n", "many"}, "vxtestd: -n needs a count of connections\nTry 'vxtestd --help'.\n", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    vxtest::TempDir dir;
    std::vector<std::string> argv = {vxtest::BuiltProgram("vxtestd")};
    // An empty scenario means no -s flag, so the last two rows test the command line alone.
    if (!c.scenario.empty()) {
      vxtest::WriteFile(dir.Sub("scenario.vxs"), c.scenario);
      argv.push_back("-s");
      argv.push_back(dir.Sub("scenario.vxs"));
    }
    argv.insert(argv.end(), c.flags.begin(), c.flags.end());
    vxtest::RunResult r = vxtest::Run(argv);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
  }
}

}  // namespace
