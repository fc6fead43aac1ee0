// The vxdiff program: arguments, output and exit status.

#include <gtest/gtest.h>

#include "testenv.h"

namespace {

// One run of vxdiff and what it must give. There is no field for standard error because each of
// these runs must leave it empty.
struct ToolCase {
  const char *name;
  std::vector<std::string> args;  // "A" and "B" name the two fixture files
  // 0 when the files are equal under the given flags, 1 when they differ; 2 is left to the trouble
  // cases below.
  int status;
  std::string out;
};

TEST(VxDiff, RunsTheEngineOnTwoFiles) {
  std::string prog = vxtest::BuiltProgram("vxdiff");
  ASSERT_FALSE(prog.empty());
  vxtest::TempDir dir;
  vxtest::WriteFile(dir.Sub("A"), "1\n2\n3\n4\n5\n");
  vxtest::WriteFile(dir.Sub("B"), "1\n2\n4\n5\n");
  // Differs from A only by the blanks after the 2, so -b finds it equal and a plain run reports
  // 2c2.
  vxtest::WriteFile(dir.Sub("C"), "1\n2  \n3\n4\n5\n");
  // Can only be named as a file after "--". Against A it lacks the 3 and gains a 6; rcs output
  // counts in lines of the first file, hence "d3 1" and then "a5 1".
  vxtest::WriteFile(dir.Sub("-u"), "1\n2\n4\n5\n6\n");

  const ToolCase cases[] = {
      {"classic", {"A", "B"}, 1, "3d2\n< 3\n"},
      {"equal", {"A", "A"}, 0, ""},
      {"unified", {"-u3", "A", "B"}, 1, "@@ -1,5 +1,4 @@\n 1\n 2\n-3\n 4\n 5\n"},
      {"letters in pieces", {"-u", "-1", "A", "B"}, 1, "@@ -2,3 +2,2 @@\n 2\n-3\n 4\n"},
      {"rcs", {"-n", "A", "B"}, 1, "d3 1\n"},
      {"equal under b", {"-b", "A", "C"}, 0, ""},
      {"different without b", {"A", "C"}, 1, "2c2\n< 2\n---\n> 2  \n"},
      {"end of letters", {"--", "A", "B"}, 1, "3d2\n< 3\n"},
      {"letters after the files", {"A", "B", "-u3"}, 1, "@@ -1,5 +1,4 @@\n 1\n 2\n-3\n 4\n 5\n"},
      {"a file named like a flag", {"-n", "--", "A", "-u"}, 1, "d3 1\na5 1\n6\n"},
      {"the same format twice", {"-uU1", "A", "B"}, 1, "@@ -2,3 +2,2 @@\n 2\n-3\n 4\n"},
  };
  for (const ToolCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{prog};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    vxtest::RunOptions opts;
    opts.cwd = dir.path();
    vxtest::RunResult r = vxtest::Run(argv, opts);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

// The built program and a folder holding the file "A" to run it in.
struct InFolder {
  // Sets the working folder in the body, once both dir and opts are constructed. It writes no
  // file: each test makes its own A.
  InFolder() { opts.cwd = dir.path(); }
  const std::string prog = vxtest::BuiltProgram("vxdiff");
  vxtest::TempDir dir;
  vxtest::RunOptions opts;
};

TEST(VxDiff, TroubleExitsWithTwo) {
  InFolder in;
  const std::string &prog = in.prog;
  ASSERT_FALSE(prog.empty());
  vxtest::WriteFile(in.dir.Sub("A"), "x\n");
  const vxtest::RunOptions &opts = in.opts;

  // Holds no status or output, since every case must exit with 2 and print nothing on standard
  // output.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"A", "missing"}, "vxdiff: missing: No such file or directory\n"},
      {{"gone1", "gone2"},
       "vxdiff: gone1: No such file or directory\n"
       "vxdiff: gone2: No such file or directory\n"},
      {{"A", "."}, "vxdiff: .: is a folder\n"},
      {{"A/x", "A"}, "vxdiff: A/x: Not a directory\n"},
      {{}, "vxdiff: two files to compare, not 0\nTry 'vxdiff --help'.\n"},
      {{"A"}, "vxdiff: two files to compare, not 1\nTry 'vxdiff --help'.\n"},
      {{"-u", "A", "A", "A"}, "vxdiff: two files to compare, not 3\nTry 'vxdiff --help'.\n"},
      {{"-x", "A", "A"}, "vxdiff: unknown option '-x'\nTry 'vxdiff --help'.\n"},
      {{"--unified", "A", "A"}, "vxdiff: unknown option '--unified'\nTry 'vxdiff --help'.\n"},
      {{"-uc", "A", "A"}, "vxdiff: -u and -c both choose an output format\nTry 'vxdiff --help'.\n"},
      {{"-h", "A", "A", "-s"}, "vxdiff: -h and -s both choose an output format\nTry 'vxdiff --help'.\n"},
  };
  for (const Case &c : cases) {
    std::string line;
    for (const std::string &a : c.args) line += " " + a;
    SCOPED_TRACE("vxdiff" + line);
    std::vector<std::string> argv{prog};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    vxtest::RunResult r = vxtest::Run(argv, opts);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }

  // A full output device is trouble, not "files differ".
  vxtest::RunResult r = vxtest::Run({"/bin/sh", "-c", "\"$0\" A /dev/null > /dev/full", prog}, opts);
  // The shell takes the argument after the script as $0, here the program. A differs from
  // /dev/null, so the status would be 1 if the failed write went unnoticed.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "vxdiff: standard output: No space left on device\n");
}

TEST(VxDiff, FileCutWhileReadIsTroubleNotACrash) {
  InFolder in;
  ASSERT_FALSE(in.prog.empty());
  // While vxdiff runs, A keeps being cut to nothing and grown back, so it
  // shrinks at any moment of the read and of the output.
  const char *script =
      "echo x > B; truncate -s 8M A; \"$0\" A B > /dev/null 2> err & p=$!;"
      "while kill -0 $p 2> /dev/null; do truncate -s 0 A; truncate -s 8M A; done;"
      "wait $p; s=$?; cat err; exit $s";
  // A cut may fall before, during or after the read, so a single round could miss the moment that
  // matters.
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    vxtest::RunResult r = vxtest::Run({"/bin/sh", "-c", script, in.prog}, in.opts);
    // The shell reports a child killed by a signal as 128 plus its number, for example 135 for a
    // SIGBUS numbered 7, so a crash shows as a status above 2. The script prints the err file on
    // its own output, which is why r.out holds the message.
    ASSERT_LE(r.status, 2) << r.out;
    if (r.status == 2) {
      EXPECT_NE(r.out.find("file changed while it was read"), std::string::npos) << r.out;
    }
  }
}

}  // namespace
