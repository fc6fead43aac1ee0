// Translation end to end: a program on the client API that turns
// translation on runs commands against the local test server, which speaks
// UTF-8 only. What the user saw comes from the program's output, what
// crossed the wire from the server's transcript, and the workspace shows
// the names and contents of the files written.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "direntries.h"
#include "i18n/charcvt.h"
#include "testdprocess.h"
#include "testenv.h"

namespace {

const std::string kText = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";    // the kanji for "Japanese"
const std::string kPrompt = "\xE5\x90\x8D\xE5\x89\x8D? ";            // "name? "
const std::string kAnswer = "\xE3\x81\x82\xE3\x82\x8A\xE3\x81\x8C";  // three kana
const std::string kFile = "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB.txt";
const std::string kContent = "\xE4\xB8\xAD\xE8\xBA\xAB\n";
const std::string kSent = "\xE4\xB8\xAD.txt";

// `utf8` in the character set `cs`; UTF-8 and none leave it alone.
std::string In(int cs, const std::string &utf8) {
  if (cs <= CharSetCvt::CsUtf8) return utf8;
  std::unique_ptr<CharSetCvt> cvt(CharSetCvt::FindCvt(CharSetCvt::CsUtf8, cs));
  int len = 0;
  std::unique_ptr<char[]> out(cvt->CvtBuffer(utf8.data(), static_cast<int>(utf8.size()), &len));
  return out ? std::string(out.get(), len) : "<no translation>";
}

// A value as the transcript quotes it.
std::string Quoted(const std::string &value) {
  std::string s = "\"";
  char hex[5];
  for (unsigned char c : value) {
    if (c == '\n') {
      s += "\\n";
    } else if (c < 0x20 || c >= 0x7f) {
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      s += hex;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s + "\"";
}

class ClientTransE2e : public testing::Test {
 protected:
  void SetUp() override {
    program = vxtest::BuiltProgram("transclient");
    if (program.empty() || vxtest::BuiltProgram("vxtestd").empty()) GTEST_SKIP() << "programs not built";
    ASSERT_TRUE(testd.Start(vxtest::ReadFile(vxtest::SourceDir() + "/tests/data/clienttrans/trans.vxs")));
  }
  // Runs the program with the four sets, the prompt answers and a command.
  vxtest::RunResult Run(const std::vector<int> &sets, const std::vector<std::string> &answers,
                        const std::vector<std::string> &command) {
    std::vector<std::string> argv = {program, testd.address()};
    for (int s : sets) argv.push_back(std::to_string(s));
    for (const std::string &a : answers) {
      argv.push_back("-a");
      argv.push_back(a);
    }
    argv.insert(argv.end(), command.begin(), command.end());
    vxtest::RunOptions opts;
    opts.env = {{"VXCLIENT", "ws"}, {"VXUSER", "jo"}, {"PWD", ws.path()}};
    opts.unsetEnv = {"VXCONFIG", "VXPASSWD", "VXCHARSET", "VXLANGUAGE", "VXPORT"};
    opts.cwd = ws.path();
    opts.timeoutSeconds = 60;
    return vxtest::Run(argv, opts);
  }

  std::string program;
  vxtest::TempDir ws;
  TestdProcess testd;
};

// Dialog, content, file-name and form sets, and the sets the user's side
// then holds each role in.
struct Combination {
  std::vector<int> sets;
  int dialog, content, fnames;
};

TEST_F(ClientTransE2e, TextsNamesAndContentsCrossAsUtf8) {
  const Combination kCombinations[] = {
      {{4, -2, -2, -2}, 4, 4, 4},  // Shift-JIS throughout
      {{4, 0, 4, 4}, 4, 0, 4},     // contents without a converter stay UTF-8
      {{1, 1, 1, 1}, 1, 1, 1},     // UTF-8 throughout: nothing converted
      {{5, -2, -2, -2}, 5, 5, 5},  // EUC-JP throughout
  };
  for (const Combination &c : kCombinations) {
    SCOPED_TRACE(testing::Message() << "dialog " << c.dialog << " content " << c.content << " fnames "
                                    << c.fnames);
    vxtest::RemoveTree(ws.Sub(In(c.fnames, kFile)));
    vxtest::WriteFile(ws.Sub(In(c.fnames, kSent)), In(c.content, kContent));

    vxtest::RunResult r = Run(c.sets, {In(c.dialog, kAnswer)}, {"run", In(c.dialog, kText)});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "OutputInfo 0: " + In(c.dialog, kText) + "\n" + "Message 1: arg " + In(c.dialog, kText) +
                         "\n" + "Prompt: " + In(c.dialog, kPrompt) + "\n" + "OutputInfo 0: got " +
                         In(c.dialog, kAnswer) + "\n" + "Finished\n");
    EXPECT_EQ(vxtest::ReadFile(ws.Sub(In(c.fnames, kFile))), In(c.content, kContent));

    std::string t = testd.transcript();
    std::string user = "< user-run\n";
    size_t at = t.rfind(user);
    ASSERT_NE(at, std::string::npos) << t;
    std::string tail = t.substr(at);
    EXPECT_NE(tail.find("  unicode=\"\"\n  [0]=" + Quoted(kText) + "\n"), std::string::npos) << tail;
    EXPECT_NE(tail.find("< dm-Name\n"), std::string::npos) << tail;
    EXPECT_NE(tail.find("  data=" + Quoted(kAnswer) + "\n"), std::string::npos) << tail;
    EXPECT_NE(tail.find("< dm-Write\n  data=" + Quoted(kContent) + "\n"), std::string::npos) << tail;
    EXPECT_NE(tail.find("< dm-Sent\n"), std::string::npos) << tail;
  }
}

TEST_F(ClientTransE2e, UntranslatableContentLeavesNoFileBehind) {
  vxtest::WriteFile(ws.Sub("old.txt"), "old\n");
  vxtest::RunResult r = Run({4, -2, -2, -2}, {}, {"bad"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out,
            "HandleError: Translation of file content failed\n"
            "HandleError: Translation of file content failed\n"
            "Finished\n");
  EXPECT_EQ(vxtest::ReadFile(ws.Sub("old.txt")), "old\n");
  EXPECT_EQ(Entries(ws.path()), std::vector<std::string>{"old.txt"});
  std::string t = testd.transcript();
  EXPECT_NE(t.find("< dm-Failed\n"), std::string::npos) << t;
  EXPECT_NE(t.find("< dm-Failed2\n"), std::string::npos) << t;
}

}  // namespace
