// The bounded line reader: every read ends at a line end, whatever the
// line holds.

#include "support/textline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 1024;

struct ReadResult {
  TextLineStatus status;
  std::string line;
};

std::vector<ReadResult> ReadAll(const std::string &input) {
  FILE *f = fmemopen(const_cast<char *>(input.data()), input.size(), "r");
  std::vector<ReadResult> out;
  char buf[kSize];
  for (;;) {
    std::memset(buf, 'z', sizeof buf);
    TextLineStatus s = ReadTextLine(f, buf, kSize);
    out.push_back({s, buf});
    if (s == TextLineEnd) break;
  }
  std::fclose(f);
  return out;
}

TEST(TextLine, ReadsToTheLineEndWhateverTheLineHolds) {
  std::string longest(kSize - 1, 'y');
  std::string longLine = longest + "sync";
  struct Case {
    std::string input;
    std::vector<ReadResult> want;
  } cases[] = {
      {"", {{TextLineEnd, ""}}},
      {"a b\n\nc\r\n", {{TextLineRead, "a b"}, {TextLineRead, ""}, {TextLineRead, "c\r"}, {TextLineEnd, ""}}},
      {"last", {{TextLineRead, "last"}, {TextLineEnd, ""}}},
      {longest + "\n", {{TextLineRead, longest}, {TextLineEnd, ""}}},
      // The part past the buffer goes, and the next line is read intact.
      {longLine + "\nnext\n", {{TextLineTooLong, longest}, {TextLineRead, "next"}, {TextLineEnd, ""}}},
      {longLine + longLine, {{TextLineTooLong, longest}, {TextLineEnd, ""}}},
      // Nothing after a NUL byte survives as a line of its own.
      {std::string("ab\0sync\nnext\n", 13), {{TextLineNul, "ab"}, {TextLineRead, "next"}, {TextLineEnd, ""}}},
      {std::string("\0\n", 2), {{TextLineNul, ""}, {TextLineEnd, ""}}},
  };
  for (const Case &c : cases) {
    std::vector<ReadResult> got = ReadAll(c.input);
    ASSERT_EQ(got.size(), c.want.size()) << c.input.substr(0, 40);
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].status, c.want[i].status) << i;
      EXPECT_EQ(got[i].line, c.want[i].line) << i;
    }
  }
}

}  // namespace
