// CmdLine: GNU order, attached and separate values, "--", abbreviations,
// and one line naming each kind of mistake; InputProblem's words.

#include "support/cmdline.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "testenv.h"

namespace {

// Runs CmdLine over small argument lists and checks everything a caller can see of it. Parse
// flattens one whole run, options, values, operands or the error, into a single string, so each
// table row is one comparison; Written does the same for what Fail and Answered print. This table
// is the default option set of Parse. Its names overlap on purpose for abbreviations: "--ver" fits
// both version and verbose, while "--fr" and "--li" fit one name each. The last test checks
// InputProblem on real paths.
const std::vector<CmdOption> kOptions = {
    {"from", 'f', true}, {"to", 't', true},     {"list", 'l', false},
    {"help", 0, false},  {"version", 0, false}, {"verbose", 'V', false},
};

// The options as "name=value" words (or "name") and the operands after
// "|", or "error: WHY".
std::string Parse(std::vector<std::string> args, int flags = 0,
                  const std::vector<CmdOption> &options = kOptions) {
  // The program name has to go in before the pointers are collected, because an insert may move
  // the strings. argv points into args, so args must stay unchanged until the operands are read.
  // The closing null is not part of the count passed to CmdLine.
  args.insert(args.begin(), "prog");
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  CmdLine cl("prog", static_cast<int>(args.size()), argv.data(), options, flags);
  std::string got;
  for (int i; (i = cl.Next()) != CmdLine::kEnd;) {
    // The first mistake ends the parse and drops what was gathered: "-lx" gives only the error for
    // x, although l was already accepted.
    if (i == CmdLine::kBad) return "error: " + cl.Why();
    const CmdOption &o = options[i];
    // A null Value means the option takes none, an empty one is still a value: "-l" prints "list",
    // but "-f" followed by "" prints "from=".
    got += std::string(o.name ? o.name : std::string(1, o.letter)) +
           (cl.Value() ? "=" + std::string(cl.Value()) : "") + " ";
  }
  got += "|";
  for (char *operand : cl.Operands()) got += std::string(" ") + operand;
  return got;
}

TEST(CmdLine, ParsesTheGnuForms) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{}, "|"},
      {{"-f", "a", "-t", "b", "x"}, "from=a to=b | x"},
      {{"-fa", "-tb"}, "from=a to=b |"},
      {{"--from=a", "--to", "b"}, "from=a to=b |"},
      {{"x", "-l", "y"}, "list | x y"},
      {{"-lVfa", "x"}, "list verbose from=a | x"},
      {{"--fr=a", "--li"}, "from=a list |"},
      {{"--ver"}, "error: option '--ver' is ambiguous (--version, --verbose)"},
      {{"--vers"}, "version |"},
      {{"--", "-l", "--from"}, "| -l --from"},
      {{"-l", "--", "-", "x"}, "list | - x"},
      {{"-"}, "| -"},
      {{"-f", "-l"}, "from=-l |"},
      {{"-f", ""}, "from= |"},
      {{"-x"}, "error: unknown option '-x'"},
      {{"-lx"}, "error: unknown option '-x'"},
      {{"--bogus=1"}, "error: unknown option '--bogus'"},
      {{"-f"}, "error: option '-f' needs a value"},
      {{"x", "--fr"}, "error: option '--from' needs a value"},
      {{"--list=yes"}, "error: option '--list' takes no value"},
      {{"--help=me"}, "error: option '--help' takes no value"},
  };
  // Some rows turn on a single letter: "--vers" is unique because verbose departs at its fourth
  // letter, and in "-lVfa" the f takes the rest of the word as its value. "-f -l" shows that a
  // needed value is taken even when it looks like an option.
  for (const Case &c : cases) {
    std::string line;
    for (const std::string &a : c.args) line += " " + a;
    EXPECT_EQ(Parse(c.args), c.want) << "prog" << line;
  }
}

// With kSingleDash a word such as "-rec" is one abbreviated long name, not three letters. "-s"
// fits s0, s1 and size, and "-si" only size.
TEST(CmdLine, SingleDashLongNames) {
  const std::vector<CmdOption> options = {
      {"s0", 0, true}, {"s1", 0, true}, {"recurse", 0, false}, {"size", 0, false}};
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{"-s0", "a", "p", "--s1=b", "-recurse"}, "s0=a s1=b recurse | p"},
      {{"-rec", "-si"}, "recurse size |"},
      {{"-s", "x"}, "error: option '-s' is ambiguous (-s0, -s1, -size)"},
      {{"-s0"}, "error: option '-s0' needs a value"},
      {{"-bogus"}, "error: unknown option '-bogus'"},
      {{"-size=1"}, "error: option '-size' takes no value"},
  };
  for (const Case &c : cases) {
    std::string line;
    for (const std::string &a : c.args) line += " " + a;
    EXPECT_EQ(Parse(c.args, CmdLine::kSingleDash, options), c.want) << "prog" << line;
  }
}

// Without the flag the first line would parse "-f a" as an option; here x ends the options and the
// rest stay operands. A "--" is swallowed, not returned.
TEST(CmdLine, OptionsFirstEndsThemAtTheFirstOperand) {
  EXPECT_EQ(Parse({"-l", "x", "-f", "a"}, CmdLine::kOptionsFirst), "list | x -f a");
  EXPECT_EQ(Parse({"-fa", "--", "-l"}, CmdLine::kOptionsFirst), "from=a | -l");
  EXPECT_EQ(Parse({"-x", "y"}, CmdLine::kOptionsFirst), "error: unknown option '-x'");
}

// The middle parse stops inside a cluster; the third must not see anything left over from it.
TEST(CmdLine, StartsAfreshForEachParse) {
  EXPECT_EQ(Parse({"-f", "a", "x"}), "from=a | x");
  EXPECT_EQ(Parse({"-lx"}), "error: unknown option '-x'");
  EXPECT_EQ(Parse({"y", "-t", "b"}), "to=b | y");
}

// What one call of `write` puts on a stream, read back.
template <typename Write>
std::string Written(Write write) {
  vxtest::TempDir dir;
  FILE *f = std::fopen(dir.Sub("out").c_str(), "w+");
  EXPECT_NE(f, nullptr);
  // EXPECT_NE lets the function go on, and ASSERT cannot be used where a value is returned, so the
  // null stream is handled here.
  if (!f) return "";
  write(f);
  // Closing flushes the buffered output; reading the file before that could miss it.
  std::fclose(f);
  return vxtest::ReadFile(dir.Sub("out"));
}

TEST(CmdLine, FailWritesOneLineAndTheHint) {
  char *argv[] = {nullptr};
  CmdLine cl("vxthing", 0, argv, kOptions);
  // The inner check covers the return value, the exit status 2; the outer one covers the text
  // written.
  EXPECT_EQ(Written([&](FILE *f) { EXPECT_EQ(cl.Fail(f, "no file named"), 2); }),
            "vxthing: no file named\nTry 'vxthing --help'.\n");
  EXPECT_EQ(Written([&](FILE *f) { EXPECT_TRUE(cl.Answered(true, false, "usage: vxthing\n", f)); }),
            "usage: vxthing\n");
  EXPECT_EQ(Written([&](FILE *f) { EXPECT_TRUE(cl.Answered(false, true, "usage: vxthing\n", f)); }),
            "vxthing (vx) " VX_VERSION "\n");
  EXPECT_EQ(Written([&](FILE *f) { EXPECT_FALSE(cl.Answered(false, false, "usage: vxthing\n", f)); }), "");
}

TEST(InputProblem, NamesWhatKeepsAFileFromBeingRead) {
  vxtest::TempDir dir;
  vxtest::WriteFile(dir.Sub("file"), "x\n");
  EXPECT_EQ(InputProblem(dir.Sub("file").c_str()), "");
  EXPECT_EQ(InputProblem("-"), "");
  EXPECT_EQ(InputProblem("/dev/null"), "");
  EXPECT_EQ(InputProblem(dir.path().c_str()), "is a folder");
  EXPECT_EQ(InputProblem(dir.Sub("missing").c_str()), "No such file or directory");
  // A regular file used as a folder gives a different system error from a name that does not
  // exist.
  EXPECT_EQ(InputProblem(dir.Sub("file/below").c_str()), "Not a directory");
}

}  // namespace
