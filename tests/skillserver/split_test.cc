// The option scanner and the argument splitter with its quoting rules.

#include "skillserver/split.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Runs split_quote_args on a writable, null-terminated copy of `text` and returns the arguments as
// strings, since `argv` and `storage` end with this call. Each use also checks that a null pointer
// follows the last argument and that `pos` moved by no more than the text's length plus one.
std::vector<std::string> Split(const std::string &text) {
  std::vector<char> in(text.begin(), text.end());
  in.push_back(0);
  char *argv[kSkillBufSize];
  char storage[kSkillBufSize];
  char *pos = storage;
  int n = split_quote_args(in.data(), argv, &pos);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(argv[i]);
  EXPECT_EQ(argv[n], nullptr);
  EXPECT_LE(pos - storage, static_cast<long>(text.size()) + 1);
  return out;
}

using Args = std::vector<std::string>;

// Each row pairs a line with its arguments. Quotes may open in the middle of a word, a quote of
// another kind inside them is plain text, and an empty pair still makes an argument.
TEST(SkillSplit, QuotingRules) {
  struct Case {
    const char *text;
    Args args;
  } cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"sync a.c  b.c", {"sync", "a.c", "b.c"}},
      {"edit \"my file\"", {"edit", "my file"}},
      {"edit 'say \"hi\"'", {"edit", "say \"hi\""}},
      {"run `a b`", {"run", "a b"}},
      {"ab'c d'ef", {"abc def"}},
      {"x '' y", {"x", "", "y"}},
      {"a\"b'c\"d", {"ab'cd"}},
      // Unpaired quotes are characters; what follows splits as usual.
      {"edit \"my file", {"edit", "\"my", "file"}},
      {"a'b c", {"a'b", "c"}},
      // A carriage return is not a separator.
      {"sync a.c\r", {"sync", "a.c\r"}},
      // No escape character.
      {"a\\ b", {"a\\", "b"}},
  };
  for (const Case &c : cases) EXPECT_EQ(Split(c.text), c.args) << c.text;
}

TEST(SkillSplit, FullLineOfOneLetterArgumentsFits) {
  std::string line;
  while (line.size() + 2 <= static_cast<size_t>(kSkillLineMax)) line += "a ";
  // The loop stops when another pair would pass kSkillLineMax, so this letter adds one argument to
  // the pairs already there.
  line += "b";
  Args got = Split(line);
  EXPECT_EQ(got.size(), static_cast<size_t>(kSkillBufSize / 2));
  EXPECT_EQ(got.back(), "b");
}

// Holds string copies, so nothing refers to the buffer and options local to Scan.
struct Scanned {
  std::string rest, port, xfile, ifile, ofile, client, cwd, user;
  int append;
};

Scanned Scan(const std::string &text) {
  std::vector<char> in(text.begin(), text.end());
  in.push_back(0);
  SkillOptions o;
  // With this fill, a field left untouched shows up as a run of z, or as a nonzero `append`.
  std::memset(&o, 'z', sizeof o);  // handle_options must clear everything
  char *rest = handle_options(in.data(), &o);
  return {rest, o.port, o.xfile, o.ifile, o.ofile, o.client, o.cwd, o.user, o.append};
}

// The wanted values follow the field order of Scanned. A value is the next word even when it
// starts with a dash, so "-p -c x" gives port "-c" and rest "x". Both -a and -o set `ofile`, the
// later one winning, but `append` stays 1 once -a was seen. An unknown letter or a lone dash ends
// the options and stays in the rest.
TEST(SkillOptions, LettersValuesAndTheEndOfOptions) {
  struct Case {
    const char *line;
    Scanned want;
  } cases[] = {
      {"sync a", {"sync a", "", "", "", "", "", "", "", 0}},
      {"-pfoo info", {"info", "foo", "", "", "", "", "", "", 0}},
      {"-p foo info", {"info", "foo", "", "", "", "", "", "", 0}},
      {"-p", {"", "", "", "", "", "", "", "", 0}},
      {"-p -c x", {"x", "-c", "", "", "", "", "", "", 0}},
      {"-c ws -d /w -u alice", {"", "", "", "", "", "ws", "/w", "alice", 0}},
      {"-x list -i in.txt sync", {"sync", "", "list", "in.txt", "", "", "", "", 0}},
      {"-a log -o out sync", {"sync", "", "", "", "out", "", "", "", 1}},
      {"-o out -a log sync", {"sync", "", "", "", "log", "", "", "", 1}},
      {"-s word -u bob x", {"x", "", "", "", "", "", "", "bob", 0}},
      // Quotes mean nothing in a value; the value is one word.
      {"-c \"my ws\" x", {"ws\" x", "", "", "", "", "\"my", "", "", 0}},
      {"-f sync", {"-f sync", "", "", "", "", "", "", "", 0}},
      {"- sync", {"- sync", "", "", "", "", "", "", "", 0}},
      {"-", {"-", "", "", "", "", "", "", "", 0}},
      {"  \t-u\tbob\n edit", {"edit", "", "", "", "", "", "", "bob", 0}},
  };
  for (const Case &c : cases) {
    Scanned got = Scan(c.line);
    SCOPED_TRACE(c.line);
    EXPECT_EQ(got.rest, c.want.rest);
    EXPECT_EQ(got.port, c.want.port);
    EXPECT_EQ(got.xfile, c.want.xfile);
    EXPECT_EQ(got.ifile, c.want.ifile);
    EXPECT_EQ(got.ofile, c.want.ofile);
    EXPECT_EQ(got.client, c.want.client);
    EXPECT_EQ(got.cwd, c.want.cwd);
    EXPECT_EQ(got.user, c.want.user);
    EXPECT_EQ(got.append, c.want.append);
  }
}

TEST(SkillHelpers, SkipAndCopyStopAtBlanks) {
  char text[] = " \t\nword next";
  char *p = skip_spc(text);
  // Three blanks are skipped: space, tab and newline.
  EXPECT_EQ(p, text + 3);
  char dest[16];
  char *d = dest;
  char *stop = copy_nspc(p, &d);
  EXPECT_STREQ(dest, "word");
  // `d` ends on the terminator, so a caller can go on from there; `stop` rests on the blank, not
  // behind it.
  EXPECT_EQ(d, dest + 4);
  EXPECT_STREQ(stop, " next");
}

}  // namespace
