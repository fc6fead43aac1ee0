/*
 * Compares the exact output of small diffs in each format, then checks what happens around the
 * output: unreadable inputs, a path or a caller's stream as target, and failed opens and writes.
 * The tests that drive Diff directly follow one order: SetInput, SetOutput, a call that writes the
 * diff, and CloseOutput where its result matters. Writing the diff takes no Error, so a failed
 * write has to wait for CloseOutput to be reported.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "diff/diff.h"
#include "diffhelpers.h"
#include "support/error.h"

namespace {

using difftest::RunDiff;

// One diff from `a`, the old text, to `b`, the new one. `flags` holds the letters that DiffFlags
// reads, and `out` must match byte for byte.
struct FormatCase {
  const char *name;
  std::string a, b;
  const char *flags;
  std::string out;
};

// These three strings must stay above kCases, which copies them: objects at this level are
// initialized in the order they are written, so a table placed earlier would copy strings not yet
// built.
const std::string kFive = "1\n2\n3\n4\n5\n";
const std::string kFour = "1\n2\n4\n5\n";
// The summary prints its three lines even when nothing changed, whereas the classic, context,
// unified and rcs formats print nothing then.
const std::string kNoChange =
    "add 0 chunks 0 lines\ndeleted 0 chunks 0 lines\nchanged 0 chunks 0 / 0 lines\n";

const FormatCase kCases[] = {
    // Nothing to report.
    {"empty classic", "", "", "", ""},
    {"empty context", "", "", "c", ""},
    {"empty unified", "", "", "u", ""},
    {"empty rcs", "", "", "n", ""},
    {"empty html", "", "", "h", ""},
    {"empty summary", "", "", "s", kNoChange},
    {"equal classic", kFive, kFive, "", ""},
    {"equal context", kFive, kFive, "c", ""},
    {"equal unified", kFive, kFive, "u", ""},
    {"equal rcs", kFive, kFive, "n", ""},
    {"equal html", "one two\nthree\n", "one two\nthree\n", "h", "one two\nthree\n"},
    {"equal summary", kFive, kFive, "s", kNoChange},

    // Everything added to an empty file.
    {"added classic", "", "a\nb\nc\n", "", "0a1,3\n> a\n> b\n> c\n"},
    {"added rcs", "", "a\nb\nc\n", "n", "a0 3\na\nb\nc\n"},
    {"added unified", "", "a\nb\nc\n", "u", "@@ -1,0 +1,3 @@\n+a\n+b\n+c\n"},
    {"added context", "", "a\nb\nc\n", "c", "***************\n*** 1,0 ****\n--- 1,3 ----\n+ a\n+ b\n+ c\n"},
    {"removed classic", "a\nb\n", "", "", "1,2d0\n< a\n< b\n"},

    // Line 3 of five removed.
    {"removal classic", kFive, kFour, "", "3d2\n< 3\n"},
    {"removal rcs", kFive, kFour, "n", "d3 1\n"},
    {"removal unified", kFive, kFour, "u", "@@ -1,5 +1,4 @@\n 1\n 2\n-3\n 4\n 5\n"},
    {"removal unified 1", kFive, kFour, "u1", "@@ -2,3 +2,2 @@\n 2\n-3\n 4\n"},
    {"removal context", kFive, kFour, "c",
     "***************\n*** 1,5 ****\n  1\n  2\n- 3\n  4\n  5\n--- 1,4 ----\n"},
    {"removal html", kFive, kFour, "h", "1\n2\n<font color=red>3\n</font><font color=blue></font>4\n5\n"},
    {"removal summary", kFive, kFour, "s",
     "add 0 chunks 0 lines\ndeleted 1 chunks 1 lines\nchanged 0 chunks 0 / 0 lines\n"},

    // A changed line and an added one.
    {"change classic", "1\n2\n3\n", "1\nX\nY\n3\n", "", "2c2,3\n< 2\n---\n> X\n> Y\n"},
    {"change rcs", "1\n2\n3\n", "1\nX\nY\n3\n", "n", "d2 1\na2 2\nX\nY\n"},
    {"change context", "1\n2\n3\n", "1\nX\n3\n", "c",
     "***************\n*** 1,3 ****\n  1\n! 2\n  3\n--- 1,3 ----\n  1\n! X\n  3\n"},
    {"addition context", "1\n2\n3\n", "1\n2\nnew\n3\n", "c",
     "***************\n*** 1,3 ****\n--- 1,4 ----\n  1\n  2\n+ new\n  3\n"},
    {"mixed summary", "a\nb\nc\nd\ne\n", "a\nB\nC\nc\ne\nf\ng\n", "s",
     "add 1 chunks 2 lines\ndeleted 1 chunks 1 lines\nchanged 1 chunks 1 / 2 lines\n"},

    // The last line lacks its newline: it is ended by one and a marker.
    {"eof classic", "a\nb", "a\nc", "",
     "2c2\n< b\n\\ No newline at end of file\n---\n> c\n\\ No newline at end of file\n"},
    {"eof unified", "a\nb", "a\nc", "u",
     "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n\\ No newline at end of file\n"},
    {"eof context", "a\nb", "a\nc", "c",
     "***************\n*** 1,2 ****\n  a\n! b\n\\ No newline at end of file\n--- 1,2 ----\n  a\n! c\n"
     "\\ No newline at end of file\n"},
    {"eof unified context", "a\nb", "x\nb", "u",
     "@@ -1,2 +1,2 @@\n-a\n+x\n b\n\\ No newline at end of file\n"},
    {"eof rcs", "a\nb", "a\nc", "n", "d2 1\na2 1\nc"},
    {"eof html", "a\nb", "a\nc", "h", "a\n<font color=red>b</font><font color=blue>c</font>"},
    {"eof newline added", "a\nb", "a\nb\n", "", "2c2\n< b\n\\ No newline at end of file\n---\n> b\n"},

    // HTML marks changed words.
    {"html word", "the quick fox\n", "the slow fox\n", "h",
     "the <font color=red>quick </font><font color=blue>slow </font>fox\n"},
    {"html lines with b", "a  b\nc\n", "a b\nd\n", "hb",
     "a  b\n<font color=red>c\n</font><font color=blue>d\n</font>"},
    // The file's text is escaped in HTML (common, removed and added alike),
    // and only there.
    {"html escapes the text", "#include <a> &b\n", "#include <c> &b\n", "h",
     "#include <font color=red>&lt;a&gt; </font><font color=blue>&lt;c&gt; </font>&amp;b\n"},
    {"html escapes unchanged text", "<b>x</b>\n", "<b>x</b>\n", "h", "&lt;b&gt;x&lt;/b&gt;\n"},
    {"classic keeps the text", "<a>\n", "&b\n", "", "1c1\n< <a>\n---\n> &b\n"},

    // Whitespace rules; context lines come from the first file.
    {"b equal", "a  b\nx \n", "a b\nx\n", "b", ""},
    {"b leading blank", "x\n", " x\n", "b", "1c1\n< x\n---\n>  x\n"},
    {"b joined words", "ab\n", "a b\n", "b", "1c1\n< ab\n---\n> a b\n"},
    {"w joined words", "ab\n\t\n", "a b\n\n", "w", ""},
    {"b unified context", "a  b\nc\n", "a b\nd\n", "ub", "@@ -1,2 +1,2 @@\n a  b\n-c\n+d\n"},
};

TEST(DiffFormats, WritesEachFormat) {
  for (const FormatCase &c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunDiff(c.a, c.b, c.flags).out, c.out);
  }
}

// Lines "c0".."c<n-1>" with "A"/"a" before and "B"/"b" after them.
std::string Around(const char *first, int common, const char *last) {
  std::string t = std::string(first) + "\n";
  for (int i = 0; i < common; ++i) t += "c" + std::to_string(i) + "\n";
  // Four lines follow the last change, one more than the context, so t4 staying out of the output
  // shows that a hunk is cut at its end.
  return t + last + "\n" + "t1\nt2\nt3\nt4\n";
}

TEST(DiffFormats, HunksJoinOverAtMostTwiceTheContext) {
  // Without a number in the flags three context lines are used. Six common lines are three after
  // the first change and three before the second, so nothing is left out between them and one hunk
  // of 1 + 6 + 1 + 3 = 11 lines results.
  std::string out = RunDiff(Around("A", 6, "B"), Around("a", 6, "b"), "u").out;
  EXPECT_EQ(out, "@@ -1,11 +1,11 @@\n-A\n+a\n c0\n c1\n c2\n c3\n c4\n c5\n-B\n+b\n t1\n t2\n t3\n");
  out = RunDiff(Around("A", 7, "B"), Around("a", 7, "b"), "u").out;
  EXPECT_EQ(out,
            "@@ -1,4 +1,4 @@\n-A\n+a\n c0\n c1\n c2\n"
            "@@ -6,7 +6,7 @@\n c4\n c5\n c6\n-B\n+b\n t1\n t2\n t3\n");
  // Context format groups the same way.
  out = RunDiff(Around("A", 7, "B"), Around("a", 7, "b"), "c").out;
  // Context headings give the first and last line, so the second group is 6,12 where the unified
  // header has start and count, 6,7.
  EXPECT_EQ(out,
            "***************\n*** 1,4 ****\n! A\n  c0\n  c1\n  c2\n--- 1,4 ----\n! a\n  c0\n  c1\n  c2\n"
            "***************\n*** 6,12 ****\n  c4\n  c5\n  c6\n! B\n  t1\n  t2\n  t3\n"
            "--- 6,12 ----\n  c4\n  c5\n  c6\n! b\n  t1\n  t2\n  t3\n");
}

TEST(DiffFormats, UnknownTypeWritesNothing) {
  vxtest::TempDir dir;
  auto fa = difftest::MakeFile(dir, "a", "x\n"), fb = difftest::MakeFile(dir, "b", "y\n");
  DiffFlags flags;
  Error e;
  Diff diff;
  diff.SetInput(fa.get(), fb.get(), flags, &e);
  diff.SetOutput(dir.Sub("out").c_str(), &e);
  // The type is changed after the inputs were compared, so just the writing meets the unknown
  // value. Differs still answers true because it does not depend on what was written.
  flags.diffType = 9;
  diff.DiffWithFlags(flags);
  diff.CloseOutput(&e);
  EXPECT_FALSE(e.Test());
  EXPECT_TRUE(diff.Differs());
  EXPECT_EQ(vxtest::ReadFile(dir.Sub("out")), "");
}

TEST(DiffOutput, UnreadableInputWritesNothing) {
  vxtest::TempDir dir;
  auto fb = difftest::MakeFile(dir, "b", "y\n");
  std::unique_ptr<FileSys> fa(FileSys::Create(TypeBinary));
  fa->Set(dir.Sub("missing").c_str());
  DiffFlags flags;
  Error e;
  Diff diff;
  diff.SetInput(fa.get(), fb.get(), flags, &e);
  EXPECT_TRUE(e.Test());
  // A failed SetInput leaves no analysis, and the calls below have to cope with that.
  EXPECT_EQ(diff.Analysis(), nullptr);
  diff.SetOutput(stdout);
  diff.DiffWithFlags(flags);  // nothing to write, and no crash
  // False here does not mean the files are equal, as they were never compared; a caller has to
  // look at the Error first.
  EXPECT_FALSE(diff.Differs());
}

// The caller's stream stays the caller's even after an output opened by
// path: the diff goes to the stream, and only the file is closed.
TEST(DiffOutput, StreamAfterAPathStaysOpen) {
  vxtest::TempDir dir;
  auto fa = difftest::MakeFile(dir, "a", "x\n"), fb = difftest::MakeFile(dir, "b", "y\n");
  std::string streamPath = dir.Sub("stream");
  FILE *stream = std::fopen(streamPath.c_str(), "w");
  ASSERT_NE(stream, nullptr);
  {
    // The inner block ends the Diff before the stream is used again, so the checks below also
    // cover what its destructor does to the stream.
    DiffFlags flags;
    Error e;
    Diff diff;
    diff.SetInput(fa.get(), fb.get(), flags, &e);
    diff.SetOutput(dir.Sub("first").c_str(), &e);
    diff.SetOutput(stream);
    ASSERT_FALSE(e.Test());
    diff.DiffNorm();
  }
  EXPECT_GE(std::fputs("end\n", stream), 0);
  EXPECT_EQ(std::fclose(stream), 0);
  // "end" coming after the diff shows that the diff's text reached the stream before the caller's
  // own later write.
  EXPECT_EQ(vxtest::ReadFile(streamPath), "1c1\n< x\n---\n> y\nend\n");
  // The first path was opened but replaced as the target before anything was written.
  EXPECT_EQ(vxtest::ReadFile(dir.Sub("first")), "");
}

TEST(DiffOutput, OutputFileThatCannotBeMadeIsReported) {
  vxtest::TempDir dir;
  std::string path = dir.Sub("no/such/folder/out");
  Error e;
  Diff diff;
  // No inputs are needed: the failure is reported when the output is set, not at the first write.
  diff.SetOutput(path.c_str(), &e);
  ASSERT_TRUE(e.Test());
  EXPECT_EQ(difftest::Text(e), "write: " + path + ": No such file or directory");
}

// A diff of more than the output buffer holds, written to a device that
// is always full.
class DiffToFullDevice : public testing::Test {
 protected:
  void SetUp() override {
    fa = difftest::MakeFile(dir, "a", std::string(100000, 'x') + "\n");
    fb = difftest::MakeFile(dir, "b", "y\n");
    diff.SetInput(fa.get(), fb.get(), flags, &e);
    // Opening this Linux device succeeds and writes to it fail for lack of space, so the assertion
    // below passes and the failure comes later. If it did fail, the test body would not run.
    diff.SetOutput("/dev/full", &e);
    ASSERT_FALSE(e.Test());
    diff.DiffWithFlags(flags);
  }

  // Members are destroyed in reverse order, so `diff`, which was given plain pointers to the
  // files, goes before them, and the folder goes last. Keep `diff` at the end.
  vxtest::TempDir dir;
  std::unique_ptr<FileSys> fa, fb;
  DiffFlags flags;
  Error e;
  Diff diff;
};

TEST_F(DiffToFullDevice, FailedWriteSurfacesAtClose) {
  // This is the first call since the failed write that can report it.
  diff.CloseOutput(&e);
  ASSERT_TRUE(e.Test());
  // The message names the output "diff", not the path it was opened by.
  EXPECT_EQ(difftest::Text(e), "write: diff: No space left on device");
  diff.CloseOutput(&e);  // once closed, nothing more happens
}

TEST(DiffOutput, BothInputsAreTriedWhenTheFirstFails) {
  vxtest::TempDir dir;
  std::unique_ptr<FileSys> fa(FileSys::Create(TypeBinary)), fb(FileSys::Create(TypeBinary));
  fa->Set(dir.Sub("first").c_str());
  fb->Set(dir.Sub("second").c_str());
  DiffFlags flags;
  Error e;
  Diff diff;
  diff.SetInput(fa.get(), fb.get(), flags, &e);
  // One failed open for each file.
  ASSERT_EQ(e.GetErrorCount(), 2);
  // The same kind of error twice: the second file was tried although the first had already failed.
  EXPECT_EQ(e.GetId(0)->UniqueCode(), e.GetId(1)->UniqueCode());
  // One unreadable file is enough to leave no analysis, and so are two.
  EXPECT_EQ(diff.Analysis(), nullptr);
}

TEST_F(DiffToFullDevice, WriteFailureAtCloseKeepsAnEarlierFailure) {
  // Sys takes the reason from errno, so it is set right before the call; an earlier library call
  // could have left another value there.
  errno = ENOENT;
  e.Sys("open", "earlier");
  diff.CloseOutput(&e);
  // The full device would give "No space left on device". The text holding just the earlier
  // failure shows that closing neither replaced it nor added to it.
  EXPECT_EQ(difftest::Text(e), "open: earlier: No such file or directory");
}

}  // namespace
