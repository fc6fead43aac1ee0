#include "diff/readfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "diff/diff.h"
#include "diff/diffflags.h"
#include "diffhelpers.h"

namespace {

using difftest::MakeFile;

// A ReadFile open on `bytes`.
struct Mapped {
  explicit Mapped(const std::string &bytes) : file(MakeFile(dir, "f", bytes)) {
    rf.Open(file.get(), &e);
    EXPECT_FALSE(e.Test());
  }
  vxtest::TempDir dir;
  std::unique_ptr<FileSys> file;
  Error e;
  ReadFile rf;
};

TEST(ReadFile, MapsTheWholeFile) {
  Mapped m("hello\n");
  EXPECT_EQ(m.rf.Size(), 6);
  EXPECT_EQ(std::string(m.rf.Data(), 6), "hello\n");
  EXPECT_FALSE(m.rf.Eof());
  m.rf.Close();
  m.rf.Close();  // harmless twice
}

TEST(ReadFile, EmptyFileIsAtItsEndAtOnce) {
  Mapped m("");
  EXPECT_EQ(m.rf.Size(), 0);
  EXPECT_TRUE(m.rf.Eof());
  char c;
  EXPECT_EQ(m.rf.Memcpy(&c, 1), 0);
  EXPECT_EQ(m.rf.Textcpy(&c, 1, 1, LineCrLf), 0);
}

TEST(ReadFile, MemcpyAndMemccpyStopAtTheEnd) {
  Mapped m("abc,def");
  char buf[16];
  EXPECT_EQ(m.rf.Memccpy(buf, ',', 16), 4);
  EXPECT_EQ(std::string(buf, 4), "abc,");
  EXPECT_EQ(m.rf.Memccpy(buf, ',', 2), 2);
  EXPECT_EQ(std::string(buf, 2), "de");
  EXPECT_EQ(m.rf.Memcpy(buf, 16), 1);
  EXPECT_EQ(buf[0], 'f');
  EXPECT_TRUE(m.rf.Eof());
  EXPECT_EQ(m.rf.Memcpy(buf, 16), 0);
}

TEST(ReadFile, MemchrMovesToTheByteOrPastTheSearch) {
  Mapped m("abcdefg");
  EXPECT_EQ(m.rf.Memchr('d', -1), 3);
  EXPECT_EQ(m.rf.Tell(), 3);
  EXPECT_EQ(m.rf.Memchr('x', 2), 2);  // not within 2: moved by 2
  EXPECT_EQ(m.rf.Tell(), 5);
  EXPECT_EQ(m.rf.Memchr('x', 100), 2);  // all that remains
  EXPECT_TRUE(m.rf.Eof());
}

struct CopyCase {
  std::string bytes;
  LineType lt;
  int outLimit, srcLimit;
  std::string stored;
  int consumed;
};

TEST(ReadFile, TextcpyTranslatesLineEndings) {
  const CopyCase cases[] = {
      {"a\r\nb\r", LineRaw, 10, 10, "a\r\nb\r", 5},
      {"a\r\nb\r", LineRaw, 2, 10, "a\r", 2},
      {"a\r\nb\r", LineRaw, 10, 3, "a\r\n", 3},
      {"a\rb\r", LineCr, 10, 10, "a\nb\n", 4},
      {"a\r\nb\r", LineCrLf, 10, 10, "a\nb\r", 5},
      {"a\r\nb\r", LineLfCrLf, 10, 10, "a\nb\r", 5},
      {"\r\r\n", LineCrLf, 10, 10, "\r\n", 3},
      // The LF after a CR is taken even when it lies past the source limit.
      {"a\r\nb", LineCrLf, 10, 2, "a\n", 3},
      // The output limit ends the copy right after the translated pair.
      {"a\r\nbc", LineCrLf, 2, 10, "a\n", 3},
  };
  for (const CopyCase &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes) + " lt " + std::to_string(c.lt));
    Mapped m(c.bytes);
    char buf[16];
    int n = m.rf.Textcpy(buf, c.outLimit, c.srcLimit, c.lt);
    EXPECT_EQ(std::string(buf, n), c.stored);
    EXPECT_EQ(m.rf.Tell(), c.consumed);
  }
}

}  // namespace

// Files that change under the reader: what was read stays usable, and a file
// cut while it is read is refused with a clear error.

TEST(ReadFileChanged, CutAfterReadingStillWritesTheDiff) {
  // Big enough that the lost part spans many pages.
  std::string a, b;
  for (int i = 0; i < 100000; ++i) a += "line " + std::to_string(i) + "\n";
  b = "head\n" + a;
  vxtest::TempDir dir;
  std::unique_ptr<FileSys> fa = MakeFile(dir, "a", a), fb = MakeFile(dir, "b", b);
  DiffFlags flags;
  flags.Init("u");
  Error e;
  Diff diff;
  diff.SetInput(fa.get(), fb.get(), flags, &e);
  ASSERT_FALSE(e.Test()) << difftest::Text(e);
  ASSERT_EQ(truncate(dir.Sub("a").c_str(), 0), 0);
  ASSERT_EQ(truncate(dir.Sub("b").c_str(), 0), 0);

  EXPECT_EQ(difftest::Written(diff, flags), "@@ -1,3 +1,4 @@\n+head\n line 0\n line 1\n line 2\n");
}

TEST(ReadFileChanged, FewerBytesThanTheSizeAreRefused) {
  // A kernel attribute file announces a page but holds a few bytes: the
  // same as a file cut between learning its size and reading it.
  const char *path = "/sys/devices/system/cpu/online";
  if (access(path, R_OK) != 0) GTEST_SKIP() << path << " is missing here";
  std::unique_ptr<FileSys> f(FileSys::Create(TypeBinary));
  f->Set(path);
  Error e;
  ReadFile rf;
  rf.Open(f.get(), &e);
  if (!e.Test() && rf.Size() == static_cast<int>(vxtest::ReadFile(path).size()))
    GTEST_SKIP() << path << " announces its true size here";
  EXPECT_EQ(difftest::Text(e), std::string("read: ") + path + ": file changed while it was read");
  EXPECT_EQ(rf.Size(), 0);
  EXPECT_TRUE(rf.Eof());
}
