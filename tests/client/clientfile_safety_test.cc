// The file services end to end: the command server against the local test
// server, with transfers cut off by a dropped connection or by a signal to
// the command server. The workspace must keep its old content and no
// temporary file may stay behind.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "direntries.h"
#include "support/md5.h"
#include "testdprocess.h"
#include "testenv.h"

namespace {

std::string Scenario(const std::string &name) {
  return vxtest::ReadFile(vxtest::SourceDir() + "/tests/data/clientfile/" + name);
}

class ClientFileSafety : public testing::Test {
 protected:
  void SetUp() override {
    skill = vxtest::BuiltProgram("vxskillserver");
    if (skill.empty() || vxtest::BuiltProgram("vxtestd").empty()) GTEST_SKIP() << "servers not built";
  }
  std::map<std::string, std::string> Env() {
    return {{"VXPORT", testd.address()},
            {"VXCLIENT", "ws"},
            {"VXUSER", "jo"},
            {"PWD", ws.path()},
            {"TEMP", temp.path()}};
  }
  // Without a diff program a diff is the built-in one, on standard output.
  std::vector<std::string> UnsetEnv() {
    return {"VXCONFIG", "VXPASSWD", "VXCHARSET", "VXLANGUAGE", "VXDIFF", "DIFF"};
  }

  // Runs the command server on one line of input.
  vxtest::RunResult RunSkill(const std::string &line) {
    vxtest::RunOptions opts;
    opts.input = line + "\n";
    opts.env = Env();
    opts.unsetEnv = UnsetEnv();
    opts.cwd = ws.path();
    opts.timeoutSeconds = 60;
    return vxtest::Run({skill}, opts);
  }

  std::string skill;
  vxtest::TempDir ws;
  vxtest::TempDir temp;
  TestdProcess testd;
};

TEST_F(ClientFileSafety, DroppedConnectionKeepsOldContentAndNoTemporaryFile) {
  ASSERT_TRUE(testd.Start(Scenario("drop_mid_transfer.vxs")));
  vxtest::WriteFile(ws.Sub("old.c"), "the old content\n");
  vxtest::RunResult r = RunSkill("sync " + ws.Sub("old.c") + " " + ws.Sub("newdir/new.c"));
  EXPECT_FALSE(r.signaled) << r.out << r.err;
  EXPECT_EQ(vxtest::ReadFile(ws.Sub("old.c")), "the old content\n");
  EXPECT_FALSE(vxtest::FileExists(ws.Sub("newdir/new.c")));
  EXPECT_EQ(Entries(ws.path()), (std::vector<std::string>{"newdir", "old.c"}));
  EXPECT_TRUE(Entries(ws.Sub("newdir")).empty());
  EXPECT_NE(r.out.find("vxskillservercmddoneerr"), std::string::npos) << r.out;
}

TEST_F(ClientFileSafety, SignalMidTransferKeepsOldContentAndNoTemporaryFile) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    TestdProcess server;
    ASSERT_TRUE(server.Start(Scenario("slow_transfer.vxs")));
    vxtest::TempDir dir;
    vxtest::WriteFile(dir.Sub("f.c"), "the old content\n");

    vxtest::RunOptions opts;
    opts.env = {{"VXPORT", server.address()}, {"VXCLIENT", "ws"}};
    opts.unsetEnv = UnsetEnv();
    vxtest::Running child = vxtest::Start({skill}, opts);
    ASSERT_GT(child.pid, 0);
    std::string line = "sync " + dir.Sub("f.c") + "\n";
    ASSERT_EQ(write(child.input, line.data(), line.size()), static_cast<ssize_t>(line.size()));

    // Interrupt once the first piece reaches the temporary file.
    bool writing = false;
    for (int i = 0; i < 1000 && !writing; ++i) {
      for (const std::string &name : Entries(dir.path())) {
        struct stat st;
        if (name != "f.c" && stat(dir.Sub(name).c_str(), &st) == 0 && st.st_size > 0) writing = true;
      }
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(writing);
    kill(child.pid, sig);
    vxtest::Wait(&child);

    EXPECT_EQ(vxtest::ReadFile(dir.Sub("f.c")), "the old content\n");
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"f.c"}))
        << "the signal handler must run the interrupt clean-up before the process ends";
  }
}

TEST_F(ClientFileSafety, EveryServiceThroughTheCommandServer) {
  ASSERT_TRUE(testd.Start(Scenario("every_service.vxs")));
  vxtest::RunResult r = RunSkill("sync " + ws.path());
  EXPECT_NE(r.out.find("vxskillservercmddone"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("vxskillservercmddoneerr"), std::string::npos) << r.out;
  EXPECT_EQ(testd.Stop(), 0) << testd.stderrText();
  std::string t = testd.transcript();

  // Written with CRLF line endings, checked as unchanged, detected as
  // text, compared with the server's version, given a time while still
  // writable, read back as bytes, listed, then removed with its folder.
  EXPECT_NE(t.find("< dm-AckYes"), std::string::npos) << t;
  EXPECT_NE(t.find("< dm-Checked\n"), std::string::npos) << t;
  EXPECT_NE(t.find("  status=\"same\""), std::string::npos) << t;
  EXPECT_NE(t.find("< dm-Typed\n  type=\"text\""), std::string::npos) << t;
  EXPECT_NE(r.out.find("-THREE\r\n+three\r\n"), std::string::npos) << r.out;
  EXPECT_TRUE(Entries(temp.path()).empty());
  EXPECT_NE(t.find("  time=\"1111111111\""), std::string::npos) << t;
  EXPECT_NE(t.find("  data=\"one\\x0d\\ntwo\\x0d\\nthree\\x0d\\n\""), std::string::npos) << t;
  EXPECT_NE(t.find("  file=\"crlf.txt\""), std::string::npos) << t;
  EXPECT_EQ(t.find("< dm-NotSent"), std::string::npos) << t;
  EXPECT_FALSE(vxtest::FileExists(ws.Sub("sub")));
}

TEST_F(ClientFileSafety, LargeFileIsSentBackInPiecesUnderFlowControl) {
  ASSERT_TRUE(testd.Start(Scenario("large_send.vxs")));
  vxtest::RunResult r = RunSkill("sync " + ws.Sub("big.bin"));
  EXPECT_EQ(r.out.find("vxskillservercmddoneerr"), std::string::npos) << r.out;
  EXPECT_EQ(testd.Stop(), 0) << testd.stderrText();
  std::string t = testd.transcript();
  std::string file = vxtest::ReadFile(ws.Sub("big.bin"));
  ASSERT_EQ(file.size(), 1048576u);

  // Each piece is shown with its size and digest; together they are the
  // file, byte for byte, 4096 bytes at a time.
  std::vector<std::string> pieces, expected;
  std::istringstream lines(t);
  std::string line;
  bool inWrite = false;
  while (std::getline(lines, line)) {
    if (line.rfind("< ", 0) == 0 || line.rfind("> ", 0) == 0 || line.rfind("= ", 0) == 0)
      inWrite = line == "< dm-Write";
    else if (inWrite && line.rfind("  data=", 0) == 0)
      pieces.push_back(line.substr(7));
  }
  for (size_t at = 0; at < file.size(); at += 4096) {
    MD5 md5;
    md5.Update(StrRef(file.data() + at, 4096));
    StrBuf digest;
    md5.Final(digest);
    expected.push_back("<4096 bytes md5 " + std::string(digest.Text()) + ">");
  }
  EXPECT_EQ(pieces, expected);
  EXPECT_NE(t.find("< dm-Sent\n"), std::string::npos) << t;
  EXPECT_EQ(t.find("< dm-NotSent"), std::string::npos);
  // The flush after the transfer was answered.
  EXPECT_NE(t.find("= flushed"), std::string::npos);
}

}  // namespace
