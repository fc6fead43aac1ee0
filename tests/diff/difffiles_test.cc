#include "diff/difffiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "diff/diffflags.h"
#include "support/error.h"
#include "testenv.h"

namespace {

// Everything written to `f` so far, from its start.
std::string StreamText(FILE *f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  return text;
}

struct StreamCase {
  const char *name;
  const char *a, *b, *flags;
  int differ;
};

const StreamCase kStreamCases[] = {
    {"equal", "1\n2\n", "1\n2\n", "", 0},
    {"classic", "1\n2\n3\n", "1\n3\n", "", 1},
    {"unified", "1\n2\n3\n", "1\n3\n4\n", "u", 1},
    {"whitespace ignored", "a b\n", "a  b\n", "b", 0},
};

// A stream gets exactly what the same diff writes to a file by name, and the
// same answer whether the files differ.
TEST(DiffFilesTest, StreamMatchesNamedOutput) {
  for (const StreamCase &c : kStreamCases) {
    SCOPED_TRACE(c.name);
    vxtest::TempDir dir;
    const std::string a = dir.Sub("a"), b = dir.Sub("b"), named = dir.Sub("out");
    vxtest::WriteFile(a, c.a);
    vxtest::WriteFile(b, c.b);
    DiffFlags flags;
    flags.Init(c.flags);

    Error e1;
    EXPECT_EQ(DiffFiles(a.c_str(), b.c_str(), flags, named.c_str(), &e1), c.differ);
    ASSERT_FALSE(e1.Test());

    FILE *out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    Error e2;
    EXPECT_EQ(DiffFilesTo(out, a.c_str(), b.c_str(), flags, &e2), c.differ);
    EXPECT_FALSE(e2.Test());
    EXPECT_EQ(StreamText(out), vxtest::ReadFile(named));
    std::fclose(out);
  }
}

// A file that cannot be read is an error naming it, and the stream, which
// stays the caller's, gets nothing.
TEST(DiffFilesTest, StreamUntouchedWhenInputMissing) {
  vxtest::TempDir dir;
  const std::string a = dir.Sub("a"), missing = dir.Sub("missing");
  vxtest::WriteFile(a, "1\n");
  FILE *out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  Error e;
  DiffFilesTo(out, a.c_str(), missing.c_str(), DiffFlags(), &e);
  ASSERT_TRUE(e.Test());
  StrBuf msg;
  e.Fmt(msg);
  EXPECT_NE(std::string(msg.Text()).find(missing), std::string::npos) << msg.Text();
  EXPECT_EQ(StreamText(out), "");
  // Still open: the caller can go on writing to it.
  EXPECT_GE(std::fputs("more", out), 0);
  EXPECT_EQ(StreamText(out), "more");
  std::fclose(out);
}

}  // namespace
