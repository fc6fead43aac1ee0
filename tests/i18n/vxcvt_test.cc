// The vxcvt program: its command line and messages, and its output against
// iconv on files larger than its buffers.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cvttest.h"
#include "i18n/charcvt.h"
#include "testenv.h"

using cvttest::Hex;

namespace {

// Puts the path of the built program in front of args and hands input to it as standard input.
// Tests that name files or expect a usage error leave input empty.
vxtest::RunResult Vxcvt(const std::vector<std::string> &args, const std::string &input = "") {
  std::vector<std::string> argv{vxtest::BuiltProgram("vxcvt")};
  argv.insert(argv.end(), args.begin(), args.end());
  vxtest::RunOptions opts;
  opts.input = input;
  return vxtest::Run(argv, opts);
}

// A usage error: one line naming it, then the hint.
std::string Usage(const std::string &why) { return "vxcvt: " + why + "\nTry 'vxcvt --help'.\n"; }

// Each row is one run, with status, output and messages compared in full. Status 1 means a file or
// its data failed, and whatever was converted before that point is still expected on standard
// output; status 2 means the command line was refused, with nothing written there. The rows also
// fix how options are read: values may be joined to a short option, long names may be shortened
// (--li), options may follow files, and set names are case-sensitive.
TEST(Vxcvt, CommandLine) {
  ASSERT_FALSE(vxtest::BuiltProgram("vxcvt").empty());
  vxtest::TempDir dir;
  vxtest::WriteFile(dir.Sub("a"), "caf\xC3\xA9\n");
  vxtest::WriteFile(dir.Sub("b"), "\xE2\x82\xAC\n");
  // The sign after "ok\n" has no ISO 8859-1 code and starts at byte 3, since 'o', 'k' and the
  // newline take bytes 0 to 2. The row that uses this file expects the text before it and then a
  // stop: b, named last, adds neither output nor a second message.
  vxtest::WriteFile(dir.Sub("bad"), "ok\n\xE2\x88\x9E\n");
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string out;
    std::string err;
    int status;
  } cases[] = {
      {{"-l"}, "", "utf8\niso8859-1\nutf16\nshiftjis\neucjp\nwinansi\nwinoem\nmacosroman\n", "", 0},
      {{"-f", "utf8", "-t", "winansi"}, "caf\xC3\xA9 \xE2\x82\xAC", "caf\xE9 \x80", "", 0},
      {{"-f", "winoem", "-t", "utf8", "-"}, "\x9E", "\xE2\x82\xA7", "", 0},
      {{"-f", "utf8", "-t", "macosroman", dir.Sub("a"), dir.Sub("b")}, "", "caf\x8E\n\xDB\n", "", 0},
      {{"-f", "utf8", "-t", "utf8", "--", dir.Sub("a")}, "", "caf\xC3\xA9\n", "", 0},
      {{"-f", "utf8", "-t", "iso8859-1", dir.Sub("a"), dir.Sub("bad"), dir.Sub("b")},
       "",
       "caf\xE9\nok\n",
       "vxcvt: " + dir.Sub("bad") + ": no mapping for the character at byte offset 3\n",
       1},
      {{"-f", "utf8", "-t", "utf16"},
       "ab\xC3",
       std::string("a\0b\0", 4),
       "vxcvt: (standard input): incomplete character at byte offset 2 at the end of the input\n",
       1},
      {{"-f", "utf8", "-t", "winansi", dir.Sub("missing")},
       "",
       "",
       "vxcvt: " + dir.Sub("missing") + ": No such file or directory\n",
       1},
      {{"-f", "utf8", "-t", "winansi", dir.Sub("a"), dir.path()},
       "",
       "caf\xE9\n",
       "vxcvt: " + dir.path() + ": is a folder\n",
       1},
      {{"-futf8", "-twinansi", dir.Sub("a")}, "", "caf\xE9\n", "", 0},
      {{dir.Sub("a"), "--to=macosroman", "--from", "utf8"}, "", "caf\x8E\n", "", 0},
      {{"--li"}, "", "utf8\niso8859-1\nutf16\nshiftjis\neucjp\nwinansi\nwinoem\nmacosroman\n", "", 0},
      {{"-f", "UTF8", "-t", "winansi"},
       "",
       "",
       "vxcvt: unknown character set 'UTF8' (vxcvt -l lists them)\n",
       2},
      {{"-f", "winansi", "-t", "macosroman"}, "", "", "vxcvt: no converter from winansi to macosroman\n", 2},
      {{"-f", "shiftjis", "-t", "eucjp"}, "", "", "vxcvt: no converter from shiftjis to eucjp\n", 2},
      {{"-f", "utf8", "-t", "shiftjis", "-"}, "\xE3\x81\x82", "\x82\xA0", "", 0},
      {{}, "", "", Usage("no input set (-f SET)"), 2},
      {{"-f", "utf8"}, "", "", Usage("no output set (-t SET)"), 2},
      {{"-f", "utf8", "-t"}, "", "", Usage("option '-t' needs a value"), 2},
      {{"-x"}, "", "", Usage("unknown option '-x'"), 2},
      {{"--from"}, "", "", Usage("option '--from' needs a value"), 2},
      {{"--list=all"}, "", "", Usage("option '--list' takes no value"), 2},
      {{"-l", "-f", "utf8"}, "", "", Usage("-l takes no other option or file"), 2},
      {{"-l", dir.Sub("a")}, "", "", Usage("-l takes no other option or file"), 2},
  };
  for (const Case &c : cases) {
    // Joins the arguments into the trace label, so a failed check shows the command line it
    // belongs to.
    std::string line;
    for (const std::string &a : c.args) line += " " + a;
    SCOPED_TRACE("vxcvt" + line);
    vxtest::RunResult r = Vxcvt(c.args, c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// Files of about half a megabyte, so every buffer boundary cuts characters.
TEST(Vxcvt, AgreesWithIconvOnLargeFiles) {
  struct Set {
    const char *name;
    const char *iconvName;
    std::string skip;  // bytes mapped otherwise than by iconv, or not at all
  } sets[] = {
      {"iso8859-1", "ISO-8859-1", ""},
      {"winansi", "CP1252", Hex("81 8D 8F 90 9D")},
      {"winoem", "CP437", ""},
      {"macosroman", "MACINTOSH", Hex("C6 F0")},
  };
  vxtest::TempDir dir;
  // The fixed seed repeats the same bytes from run to run. The generator is shared by the sets, so
  // each gets a different text.
  std::mt19937 rng(99);
  // Starting at 1 keeps zero bytes out of the text. The type is int because the standard does not
  // allow the distribution to be made over a character type.
  std::uniform_int_distribution<int> byte(1, 255);
  for (const Set &s : sets) {
    SCOPED_TRACE(s.name);
    std::string text;
    // Skipped bytes do not count towards the size, so every text ends up exactly 500000 bytes
    // long.
    while (text.size() < 500000) {
      char c = static_cast<char>(byte(rng));
      if (s.skip.find(c) == std::string::npos) text += c;
    }
    vxtest::WriteFile(dir.Sub("text"), text);
    std::string utf8;
    // The iconv result serves as the expected output one way and as the input the other way.
    // Neither direction depends on the program's own output, so two errors that cancel each other
    // out would still show.
    ASSERT_TRUE(cvttest::Iconv(s.iconvName, "UTF-8", text, &utf8));
    vxtest::WriteFile(dir.Sub("utf8"), utf8);

    vxtest::RunResult r = Vxcvt({"-f", s.name, "-t", "utf8", dir.Sub("text")});
    EXPECT_EQ(r.status, 0) << r.err;
    // Compared inside EXPECT_TRUE so that a mismatch does not print both half-megabyte strings.
    EXPECT_TRUE(r.out == utf8);
    r = Vxcvt({"-f", "utf8", "-t", s.name, dir.Sub("utf8")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == text);
  }

  // UTF-16, with characters outside the BMP at shifting offsets.
  std::string utf8;
  // A round is 47 * 2 + 4 + 1 + 3 = 102 bytes, and in UTF-16 also 102, as 47 * 2 + 4 + 2 + 2. That
  // is no divisor of a power of two, so block ends move through the pattern: blocks of 4096 bytes,
  // for example, end 16 bytes further into a round each time.
  while (utf8.size() < 500000) {
    for (int i = 0; i < 47; i++) utf8 += "\xC3\x9F";
    utf8 += "\xF0\x9F\x98\x80x\xE2\x82\xAC";
  }
  std::string utf16;
  ASSERT_TRUE(cvttest::Iconv("UTF-8", cvttest::NativeUtf16(), utf8, &utf16));
  vxtest::WriteFile(dir.Sub("utf8"), utf8);
  vxtest::WriteFile(dir.Sub("utf16"), utf16);
  vxtest::RunResult r = Vxcvt({"-f", "utf8", "-t", "utf16", dir.Sub("utf8")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out == utf16);
  r = Vxcvt({"-f", "utf16", "-t", "utf8", dir.Sub("utf16")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out == utf8);
}

}  // namespace
