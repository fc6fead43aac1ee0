// The default user interface: where output, errors and prompts go, and how
// the editor, diff, pager and merge programs are run.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "client/clientuser.h"
#include "client/enviro.h"
#include "rawpeer.h"
#include "scopedenv.h"
#include "support/msgclient.h"
#include "support/strdict.h"
#include "testenv.h"

namespace {

// Standard input reads `text` until the object goes.
class FedStdin {
 public:
  explicit FedStdin(const std::string &text) {
    vxtest::WriteFile(dir.Sub("in"), text);
    // An EXPECT, since the fatal ASSERT forms return from the function and cannot be used in a
    // constructor.
    EXPECT_NE(std::freopen(dir.Sub("in").c_str(), "r", stdin), nullptr);
  }
  // Runs before the folder member is destroyed, so the stream has left the file by then. Later
  // reads meet end of input and do not wait for a terminal. The "(void)!" quiets the warning about
  // an unused result.
  ~FedStdin() { (void)!std::freopen("/dev/null", "r", stdin); }

 private:
  vxtest::TempDir dir;
};

class DefaultUser : public testing::Test {
 protected:
  // The interface keeps using this env, so a test can change a setting with env.Update after this
  // call.
  void SetUp() override { ui.Attach(nullptr, &env); }
  // Start and Stop must be paired, as Google Test allows one capture per stream at a time. The
  // capture works on the file descriptors, so the output of programs the interface starts is
  // caught too.
  void Start() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
  }
  void Stop() {
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
  }
  // A text file in the test's folder.
  FileSys *TextFile(const std::string &name, const std::string &content, FileSysType type = TypeText) {
    std::string path = dir.Sub(name);
    vxtest::WriteFile(path, content);
    // The fixture owns the object, so the returned pointer stays good to the end of the test.
    // Growing the vector moves the owners, not the objects.
    files.emplace_back(FileSys::Create(type));
    FileSys *f = files.back().get();
    f->Set(path.c_str());
    return f;
  }

  // The fallback names are cleared so that tools set on the developer's machine do not change the
  // results. They stand before env so that they are unset by the time it is made.
  ScopedEnv editor{"EDITOR", nullptr}, differ{"DIFF", nullptr}, pager{"PAGER", nullptr},
      merger{"MERGE", nullptr};
  Enviro env;
  ClientUser ui;
  vxtest::TempDir dir;
  std::vector<std::unique_ptr<FileSys>> files;
  std::string out, err;
  // Prints each argument in brackets on a line of its own, which shows exactly what a tool was
  // handed. Empty if the program was not built.
  std::string printargs = vxtest::BuiltProgram("printargs");
};

TEST_F(DefaultUser, OutputGoesToTheRightStreams) {
  char a[] = "top", b[] = "one", c[] = "two", d[] = "other", x[] = "boom\n";
  Start();
  ui.OutputInfo('0', a);
  ui.OutputInfo('1', b);
  ui.OutputInfo('2', c);
  ui.OutputInfo('7', d);
  // The count decides how much is written, and no newline is added: three bytes of "other" and two
  // of "top" give the "othto" at the end.
  ui.OutputText(d, 3);
  ui.OutputBinary(a, 2);
  ui.OutputError(x);
  Stop();
  EXPECT_EQ(out, "top\n... one\n... ... two\nother\nothto");
  EXPECT_EQ(err, "boom\n");
}

TEST_F(DefaultUser, OutputStatIndentsOtherVariables) {
  StrBufDict d;
  d.SetVar("func", "client-FstatInfo");
  d.SetVar("depotFile", "//depot/a.c");
  d.SetVar("otherOpen0", "bob@ws");
  Start();
  ui.OutputStat(&d);
  Stop();
  // The "func" variable is left out, names starting with "other" get a second "... ", and an empty
  // line ends the record.
  EXPECT_EQ(out, "... depotFile //depot/a.c\n... ... otherOpen0 bob@ws\n\n");
}

TEST_F(DefaultUser, MessagesByTheirSeverity) {
  constexpr ErrorId kInfo{ErrorOf(6, 1, E_INFO, 1, 0), "up to date"};
  Error info, failed;
  info.Set(kInfo);
  failed.Set(MsgClient::ClobberFile) << "/ws/a";
  Start();
  ui.Message(&info);
  ui.Message(&failed);
  ui.HandleError(&failed);
  Stop();
  // Info goes out at level "0" plus its generic code: "1" here, indented.
  EXPECT_EQ(out, "... up to date\n");
  // Twice, because Message sends an error of this severity to the same place as HandleError.
  EXPECT_EQ(err, "Can't clobber writable file /ws/a\nCan't clobber writable file /ws/a\n");
}

TEST_F(DefaultUser, PromptShowsTextAsItIsAndReadsOneLine) {
  FedStdin in("my answer\nnext\n");
  StrBuf rsp;
  Error e;
  Start();
  // The percent sign would be taken as a conversion if the text were used as a format string.
  ui.Prompt(StrRef("100% sure? "), rsp, 0, &e);
  Stop();
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(out, "100% sure? ");
  // The newline is dropped and the second line is not part of the answer.
  EXPECT_STREQ(rsp.Text(), "my answer");
}

TEST_F(DefaultUser, PromptWithoutTerminalReadsEvenWithNoEcho) {
  FedStdin in("pw\n");
  StrBuf rsp;
  Error e;
  Start();
  // The 1 asks for no echo. Standard input is a file here, so there is no terminal to switch, and
  // the line must still be read.
  ui.Prompt(StrRef("Password: "), rsp, 1, &e);
  Stop();
  EXPECT_FALSE(e.Test());
  EXPECT_STREQ(rsp.Text(), "pw");
}

TEST_F(DefaultUser, PromptAtEndOfInputFails) {
  FedStdin in("");
  StrBuf rsp;
  Error e;
  Start();
  ui.Prompt(StrRef("? "), rsp, 0, &e);
  Stop();
  // End of input is an error of its own and not an empty answer.
  EXPECT_TRUE(e.CheckId(MsgClient::Eof));
}

TEST_F(DefaultUser, ErrorPauseShowsTheErrorAndWaits) {
  FedStdin in("\n");
  char text[] = "Error in spec.\n";
  Error e;
  Start();
  ui.ErrorPause(text, &e);
  Stop();
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(err, "Error in spec.\n");
  EXPECT_EQ(out, "Hit return to continue...");
}

TEST_F(DefaultUser, InputDataReadsAllInput) {
  // One long line, then a last one without a newline: reading may stop neither at a line end nor
  // at the size of a small buffer. All 10004 bytes must arrive.
  std::string big(10000, 'x');
  FedStdin in(big + "\nend");
  StrBuf buf;
  Error e;
  ui.InputData(&buf, &e);
  EXPECT_EQ(std::string(buf.Text(), buf.Length()), big + "\nend");
  // The terminator lies just past the counted length, so the text can also be used as a C string.
  EXPECT_EQ(buf.Text()[buf.Length()], 0);
}

TEST_F(DefaultUser, HelpPrintsEachLine) {
  char l1[] = "first", l2[] = "second";
  char *lines[] = {l1, l2, nullptr};
  Start();
  ui.Help(lines);
  Stop();
  EXPECT_EQ(out, "first\nsecond\n");
}

TEST_F(DefaultUser, RunCmdDeliversEachArgumentLiterally) {
  ASSERT_FALSE(printargs.empty());
  Error e;
  Start();
  // The arguments hold spaces, quotes, a variable, a command substitution and separators, all of
  // which a shell would act on if they were not quoted.
  ui.RunCmd(printargs.c_str(), "a b", "it's", "$HOME `id` \"q\"", "back\\slash;|&", nullptr, &e);
  // Null arguments are left out, not passed as empty ones. The last string is the pager, and its
  // "P:" shows that the output went through it.
  ui.RunCmd(printargs.c_str(), "paged", nullptr, nullptr, nullptr, "sed s/^/P:/", &e);
  Stop();
  EXPECT_EQ(out, "[a b]\n[it's]\n[$HOME `id` \"q\"]\n[back\\slash;|&]\nP:[paged]\n");
}

TEST_F(DefaultUser, EditRunsTheEditorOnTheFile) {
  env.Update("VXEDITOR", printargs.c_str());
  // The quote and the spaces in the name must reach the editor as part of one argument.
  FileSys *f = TextFile("it's a form.txt", "x\n");
  Error e;
  Start();
  ui.Edit(f, &e);
  Stop();
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(out, "[" + dir.Sub("it's a form.txt") + "]\n");
}

TEST_F(DefaultUser, EditRefusesOtherKinds) {
  FileSys *f = TextFile("blob", "x", TypeBinary);
  Error e;
  ui.Edit(f, &e);
  EXPECT_TRUE(e.CheckId(MsgClient::CantEdit));
  EXPECT_EQ(Formatted(e), dir.Sub("blob") + " - can't edit this type of file!");
}

TEST_F(DefaultUser, DiffRunsTheDiffProgramWithFlags) {
  env.Update("VXDIFF", printargs.c_str());
  FileSys *a = TextFile("a $1.txt", "a\n");
  FileSys *b = TextFile("b.txt", "b\n");
  // "u" is passed on as "-u", while an empty string adds no argument at all.
  char flags[] = "u", none[] = "";
  Error e;
  Start();
  ui.Diff(a, b, 0, flags, &e);
  ui.Diff(a, b, 0, none, &e);
  Stop();
  std::string pa = "[" + std::string(a->Name()) + "]\n", pb = "[" + std::string(b->Name()) + "]\n";
  EXPECT_EQ(out, "[-u]\n" + pa + pb + pa + pb);
}

TEST_F(DefaultUser, BuiltInDiffWritesToStandardOutput) {
  // Without the paging flag the pager is never consulted.
  env.Update("VXPAGER", "false");
  FileSys *a = TextFile("a", "same\nold\n");
  FileSys *b = TextFile("b", "same\nnew\n");
  Error e;
  Start();
  ui.Diff(a, b, 0, nullptr, &e);
  Stop();
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(out, "2c2\n< old\n---\n> new\n");
}

TEST_F(DefaultUser, BuiltInDiffThroughThePagerLeavesNoTemporaryFile) {
  vxtest::TempDir tmp;
  // Temporary files go to an empty folder of the test's own, so a leftover shows up in the listing
  // at the end.
  ScopedEnv temp("TEMP", tmp.path().c_str());
  env.Update("VXPAGER", "sed s/^/P:/");
  FileSys *a = TextFile("a", "old\n");
  FileSys *b = TextFile("b", "new\n");
  char flags[] = "u";
  Error e;
  Start();
  ui.Diff(a, b, 1, flags, &e);
  Stop();
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(out, "P:@@ -1,1 +1,1 @@\nP:-old\nP:+new\n");
  EXPECT_EQ(vxtest::Run({"ls", "-A", tmp.path()}).out, "");
}

TEST_F(DefaultUser, BinaryFilesOnlySayTheyDiffer) {
  // The length is given because the content starts with a zero byte, which would otherwise end the
  // string at once.
  FileSys *a = TextFile("a.bin", std::string("\0\1", 2), TypeBinary);
  FileSys *b = TextFile("b.bin", std::string("\0\2", 2), TypeBinary);
  FileSys *c = TextFile("c.bin", std::string("\0\1", 2), TypeBinary);
  Error e;
  Start();
  ui.Diff(a, b, 1, nullptr, &e);
  ui.Diff(a, c, 1, nullptr, &e);
  Stop();
  // A single line for two calls: the second pair is equal and prints nothing.
  EXPECT_EQ(out, "(... files differ ...)\n");
}

TEST_F(DefaultUser, MergeNeedsAMergeProgram) {
  FileSys *f[4] = {TextFile("base", ""), TextFile("theirs", ""), TextFile("yours", ""),
                   TextFile("result", "")};
  Error e;
  ui.Merge(f[0], f[1], f[2], f[3], &e);
  EXPECT_TRUE(e.CheckId(MsgClient::NoMerger));

  // Set after env was made and attached, and still found, so the lookup reads the process
  // environment at the time of the call.
  ScopedEnv mergeVar("MERGE", printargs.c_str());
  Error e2;
  Start();
  ui.Merge(f[0], f[1], f[2], f[3], &e2);
  Stop();
  EXPECT_FALSE(e2.Test());
  EXPECT_EQ(out, "[" + dir.Sub("base") + "]\n[" + dir.Sub("theirs") + "]\n[" + dir.Sub("yours") + "]\n[" +
                     dir.Sub("result") + "]\n");
}

TEST_F(DefaultUser, ToolSettingsWinOverTheirFallbackNames) {
  ASSERT_FALSE(printargs.empty());
  // The contents differ so that the built-in diff has something to hand to the pager.
  FileSys *a = TextFile("a", "old\n"), *b = TextFile("b", "new\n");
  // Each tool runs as "printargs NAME": its first argument tells which
  // setting chose it.
  struct Case {
    const char *setting, *fallback;
    std::function<void(Error *)> run;
  } cases[] = {
      {"VXEDITOR", "EDITOR", [&](Error *e) { ui.Edit(a, e); }},
      {"VXDIFF", "DIFF", [&](Error *e) { ui.Diff(a, b, 0, nullptr, e); }},
      {"VXPAGER", "PAGER", [&](Error *e) { ui.Diff(a, b, 1, nullptr, e); }},
      {"VXMERGE", "MERGE", [&](Error *e) { ui.Merge(a, b, a, b, e); }},
  };
  // The pager case depends on this: with VXDIFF set, an outside program would run in place of the
  // built-in diff and no pager would be chosen by these settings.
  ScopedEnv noEditor("VXEDITOR", nullptr), noDiff("VXDIFF", nullptr), noPager("VXPAGER", nullptr),
      noMerge("VXMERGE", nullptr);
  for (const Case &c : cases) {
    for (bool both : {false, true}) {
      SCOPED_TRACE(std::string(c.setting) + (both ? " and " : " unset, ") + c.fallback);
      std::string setting = printargs + " " + c.setting, fallback = printargs + " " + c.fallback;
      ScopedEnv first(c.setting, both ? setting.c_str() : nullptr);
      ScopedEnv second(c.fallback, fallback.c_str());
      // A new one for each round, so that nothing looked up under the previous settings can be
      // reused.
      Enviro fresh;
      ui.Attach(nullptr, &fresh);
      Error e;
      Start();
      c.run(&e);
      Stop();
      EXPECT_FALSE(e.Test()) << Formatted(e);
      // Only the start of the output is compared, as the file names follow for most tools. With
      // both set, the editor round must start with "[VXEDITOR]", otherwise with "[EDITOR]".
      std::string want = std::string("[") + (both ? c.setting : c.fallback) + "]\n";
      EXPECT_EQ(out.rfind(want, 0), 0u) << out;
    }
  }
  // The interface still points at the last round's Enviro, which is gone by now.
  ui.Attach(nullptr, &env);
}

TEST_F(DefaultUser, FileMakesObjectsOfTheType) {
  // The caller owns the object that File returns.
  std::unique_ptr<FileSys> f(ui.File(TypeText));
  ASSERT_NE(f, nullptr);
  // The type can carry flags besides the kind, so they are masked off before comparing.
  EXPECT_EQ(f->GetType() & TypeKindMask, TypeText);
}

}  // namespace
