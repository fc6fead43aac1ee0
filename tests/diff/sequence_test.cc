#include "diff/sequence.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "diff/elementclasses.h"
#include "diffhelpers.h"
#include "support/error.h"

namespace {

using difftest::MakeFile;

DiffFlags Flags(const char *letters) {
  DiffFlags f;
  f.Init(letters);
  return f;
}

// The elements of a sequence as byte strings.
std::vector<std::string> Elements(const Sequence &s, const std::string &text) {
  std::vector<std::string> out;
  for (int i = 0; i < s.Count(); ++i) out.push_back(text.substr(s.Off(i), s.Off(i + 1) - s.Off(i)));
  return out;
}

uint32_t HashOf(const std::string &counted) {
  uint32_t h = 0;
  for (char c : counted) h = h * 3 + static_cast<uint32_t>(static_cast<int>(static_cast<signed char>(c)));
  return h;
}

// A sequence built on a file holding `bytes`.
struct OnBytes {
  OnBytes(const std::string &bytes, const char *flags)
      : file(MakeFile(dir, "f", bytes)), seq(file.get(), Flags(flags), &e) {}
  vxtest::TempDir dir;
  std::unique_ptr<FileSys> file;
  Error e;
  Sequence seq;
};

struct CutCase {
  const char *flags;
  std::string text;
  std::vector<std::string> elements;
};

TEST(Sequence, CutsElementsByReader) {
  const CutCase cases[] = {
      {"", "", {}},
      {"", "\n", {"\n"}},
      {"", "a\nb", {"a\n", "b"}},
      {"", "a\n\nb\n", {"a\n", "\n", "b\n"}},
      {"h", "ab  cd\n", {"ab ", " ", "cd\n"}},
      {"h", "a\tb\rc\vd\fe", {"a\t", "b\r", "c\v", "d\f", "e"}},
      // Bytes of 0x80 and above are never white space.
      {"h",
       "a\xa0"
       "b c",
       {"a\xa0"
        "b ",
        "c"}},
      {"b", "a  \nb \t c", {"a  \n", "b \t c"}},
      {"w", "a  \n  \n", {"a  \n", "  \n"}},
  };
  for (const CutCase &c : cases) {
    SCOPED_TRACE(std::string(c.flags) + ": " + c.text);
    OnBytes on(c.text, c.flags);
    ASSERT_FALSE(on.e.Test());
    EXPECT_EQ(Elements(on.seq, c.text), c.elements);
    EXPECT_EQ(on.seq.Off(on.seq.Count()), static_cast<int>(c.text.size()));
  }
}

struct HashCase {
  const char *flags;
  std::string text;     // one element
  std::string counted;  // the bytes its reader hashes
};

TEST(Sequence, HashesTheCountedBytes) {
  const HashCase cases[] = {
      {"", "ab\n", "ab\n"},
      // High bytes count as negative.
      {"", "\xff\x80z", "\xff\x80z"},
      // Long lines are hashed many bytes at a time: the same hash.
      {"", std::string(37, '\xa5') + "mixed \x80\x7f\x01 bytes" + std::string(21, '\xff') + "\n",
       std::string(37, '\xa5') + "mixed \x80\x7f\x01 bytes" + std::string(21, '\xff') + "\n"},
      {"h", "word\t", "word\t"},
      {"b", "a  b\t\n", "a b\n"},
      // A run at the end of the file.
      {"b", "a \t", "a "},
      {"w", " x y\tz \n", "xyz\n"},
      // One blank for a run that ends the file.
      {"w", "ab  ", "ab "},
  };
  for (const HashCase &c : cases) {
    SCOPED_TRACE(std::string(c.flags) + ": " + c.text);
    OnBytes on(c.text, c.flags);
    ASSERT_EQ(on.seq.Count(), 1);
    EXPECT_EQ(on.seq.Hash(0), HashOf(c.counted));
  }
}

struct EqualCase {
  const char *flags;
  std::string a, b;  // one element each, the last of its file
  bool equal;
};

TEST(Sequence, EqualFollowsTheWhitespaceRule) {
  const EqualCase cases[] = {
      {"", "x\n", "x\n", true},          {"", "x\n", "x \n", false},  {"", "ab\n", "abc", false},
      {"b", "x\n", "x \n", true},        {"b", "x\n", "x\t\n", true}, {"b", "a  b\n", "a b\n", true},
      {"b", "a \t b\n", "a\tb\n", true}, {"b", " x\n", "x\n", false}, {"b", "ab\n", "a b\n", false},
      {"b", "abc", "abd", false},        {"b", "abc ", "abc", false}, {"w", "x y z\n", "xyz\n", true},
      {"w", "a b\n", "ab\n", true},      {"w", " \t \n", "\n", true}, {"w", "ab ", "ab", false},
      {"w", "ab \t", "ab ", true},       {"w", "ab\n", "ab", false},
  };
  for (const EqualCase &c : cases) {
    SCOPED_TRACE(std::string(c.flags) + ": [" + c.a + "] [" + c.b + "]");
    vxtest::TempDir dir;
    auto fa = MakeFile(dir, "a", c.a), fb = MakeFile(dir, "b", c.b);
    Error e;
    Sequence a(fa.get(), Flags(c.flags), &e), b(fb.get(), Flags(c.flags), &e);
    ASSERT_EQ(a.Count(), 1);
    ASSERT_EQ(b.Count(), 1);
    EXPECT_EQ(a.Equal(0, &b, 0), c.equal);
    EXPECT_EQ(b.Equal(0, &a, 0), c.equal);
    // The search relies on equal elements having equal hashes.
    if (c.equal) {
      EXPECT_TRUE(a.ProbablyEqual(0, &b, 0));
    }
  }
}

TEST(Sequence, EqualComparesElementsInsideLongerFiles) {
  vxtest::TempDir dir;
  auto fa = MakeFile(dir, "a", "one\ntwo  words \nend\n"), fb = MakeFile(dir, "b", "two words\nend");
  Error e;
  Sequence a(fa.get(), Flags("b"), &e), b(fb.get(), Flags("b"), &e);
  EXPECT_TRUE(a.Equal(1, &b, 0));
  EXPECT_FALSE(a.Equal(2, &b, 1));  // "end\n" against "end" at the end of the file
  EXPECT_FALSE(a.Equal(0, &b, 0));
}

TEST(Sequence, GrowthFollowsTheAverageElementLength) {
  // 10 MiB of one-byte lines: 10485760 / 32 + 200 entries first, then
  // 1.3 times the file's element count at the average length seen.
  const int size = 10485760;
  OnBytes on(std::string(size, '\n'), "");
  ASSERT_FALSE(on.e.Test());
  EXPECT_EQ(on.seq.Count(), size);
  EXPECT_EQ(on.seq.Capacity(), 13631488);
  EXPECT_EQ(on.seq.Grown(), 2);
  EXPECT_EQ(on.seq.Off(size), size);

  // The first guess itself: the same size in 32-byte lines fits it.
  std::string text;
  for (int i = 0; i < size / 32; ++i) text += std::string(31, 'x') + "\n";
  OnBytes longer(text, "");
  EXPECT_EQ(longer.seq.Count(), size / 32);
  EXPECT_EQ(longer.seq.Capacity(), 327880);
  EXPECT_EQ(longer.seq.Grown(), 1);
}

TEST(Sequence, GrowthOfSmallFiles) {
  struct {
    std::string text;
    int capacity, grown;
  } cases[] = {
      {"", 200, 1},
      // 205 / 32 + 200 entries hold 205 elements and the end entry.
      {std::string(205, '\n'), 206, 1},
      // One more re-estimates from 1-byte elements: 206 / 10 * 13.
      {std::string(206, '\n'), 260, 2},
      // 2000 bytes in 20 lines of 100 need nothing more than the first guess.
      {[] {
         std::string t;
         for (int i = 0; i < 20; ++i) t += std::string(99, 'x') + "\n";
         return t;
       }(),
       262, 1},
  };
  for (auto &c : cases) {
    OnBytes on(c.text, "");
    EXPECT_EQ(on.seq.Capacity(), c.capacity) << c.text.size();
    EXPECT_EQ(on.seq.Grown(), c.grown) << c.text.size();
  }
}

TEST(Sequence, MissingFileLeavesTheErrorSet) {
  vxtest::TempDir dir;
  std::unique_ptr<FileSys> f(FileSys::Create(TypeBinary));
  f->Set(dir.Sub("nothing").c_str());
  Error e;
  Sequence s(f.get(), Flags(""), &e);
  EXPECT_TRUE(e.Test());
  EXPECT_EQ(s.Count(), 0);
  EXPECT_NE(difftest::Text(e).find("nothing"), std::string::npos) << difftest::Text(e);
}

TEST(Sequence, UnmappableFileIsReported) {
  // A folder opens for reading but cannot be mapped; seeking its end gives
  // an error, 0 or a huge size depending on the file system.
  vxtest::TempDir dir;
  std::unique_ptr<FileSys> f(FileSys::Create(TypeBinary));
  f->Set(dir.path().c_str());
  Error e;
  Sequence s(f.get(), Flags(""), &e);
  EXPECT_TRUE(e.Test());
  EXPECT_EQ(s.Count(), 0);
  EXPECT_EQ(difftest::Text(e), "mmap: " + dir.path() + ": Is a directory");
}

TEST(Sequence, DumpCopiesElementRanges) {
  const std::string text = "one\ntwo\nthree";
  OnBytes on(text, "");
  Sequence &s = on.seq;
  struct {
    int first, end;
    std::string bytes;
  } cases[] = {{0, 1, "one\n"}, {1, 3, "two\nthree"}, {2, 9, "three"}, {0, 0, ""}, {0, 3, text}};
  for (auto &c : cases) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *mem = open_memstream(&buf, &len);
    s.SeekLine(c.first);
    s.Dump(mem, c.first, c.end, LineRaw);
    std::fclose(mem);
    EXPECT_EQ(std::string(buf, len), c.bytes) << c.first << ".." << c.end;
    std::free(buf);
  }
}

TEST(Sequence, CopyLinesStopsAtTheBufferAndTheEndLine) {
  OnBytes on("abcdef\ngh\n", "");
  Sequence &s = on.seq;
  s.SeekLine(0);
  int line = 0;
  char buf[4];
  EXPECT_EQ(s.CopyLines(line, 1, buf, 4, LineRaw), 4);
  EXPECT_EQ(line, 0);  // the element is not finished yet
  EXPECT_EQ(s.CopyLines(line, 1, buf, 4, LineRaw), 3);
  EXPECT_EQ(std::string(buf, 3), "ef\n");
  EXPECT_EQ(line, 1);
  EXPECT_EQ(s.CopyLines(line, 1, buf, 4, LineRaw), 0);
}

struct ShareCase {
  const char *name;
  std::string a, b;
};

std::vector<ShareCase> ShareCases() {
  std::string many, reordered, longLine(600 << 10, 'x');
  for (int i = 0; i < 40000; ++i) many += "line " + std::to_string(i) + "\n";
  for (int i = 40000; i-- > 0;) reordered += "line " + std::to_string(i % 3 ? i : i + 1) + "\n";
  return {
      {"empty second file", "a\n", ""},
      {"empty first file", "", "a\nb"},
      {"last lines without newline", "a\nb", "b\na\nb"},
      {"a line with its newline is not the last without", "x\ny", "y\nx"},
      {"a last line without newline starts a longer line", "a\nb", "a\nbc\n"},
      // Lines cross the reading blocks, some the first file lacks.
      {"many lines reordered", many, reordered},
      {"the same file", many, many},
      {"a line longer than a block", many + longLine + "\n" + many,
       "new\n" + longLine + "\n" + many + longLine},
  };
}

TEST(Sequence, SharedLinesAreTheSecondFilesLines) {
  for (const ShareCase &c : ShareCases()) {
    SCOPED_TRACE(c.name);
    vxtest::TempDir dir;
    auto fa = MakeFile(dir, "a", c.a), fb = MakeFile(dir, "b", c.b);
    Error e;
    Sequence a(fa.get(), Flags(""), &e);
    ElementClasses classes(&a);
    Sequence b(fb.get(), &a, &classes, &e);
    ASSERT_FALSE(e.Test());
    std::vector<std::string> want = difftest::SplitLines(c.b), wantA = difftest::SplitLines(c.a);
    std::set<std::string> linesOfA(wantA.begin(), wantA.end());
    ASSERT_EQ(b.Count(), static_cast<int>(want.size()));
    EXPECT_EQ(b.Off(b.Count()), static_cast<int>(c.b.size()));
    size_t kept = 0;
    for (int j = 0; j < b.Count(); ++j) {
      ASSERT_EQ(std::string(b.Bytes(j), b.Length(j)), want[j]) << "line " << j;
      EXPECT_EQ(b.Hash(j), HashOf(want[j])) << "line " << j;
      const int twin = b.Twin(j);
      EXPECT_EQ(twin >= 0, linesOfA.count(want[j]) == 1) << "line " << j;
      if (twin >= 0) {
        EXPECT_EQ(wantA[twin], want[j]) << "line " << j;
      } else {
        kept += want[j].size();
      }
    }
    // Only the lines the first file lacks are held.
    EXPECT_EQ(static_cast<size_t>(b.Reader()->Tell()), kept);

    // Copies go through both files' bytes.
    char *buf = nullptr;
    size_t len = 0;
    FILE *mem = open_memstream(&buf, &len);
    b.SeekLine(0);
    b.Dump(mem, 0, b.Count(), LineRaw);
    std::fclose(mem);
    EXPECT_EQ(std::string(buf, len), c.b);
    std::free(buf);
  }
}

TEST(Sequence, SharedReadOfAMissingFileLeavesTheErrorSet) {
  vxtest::TempDir dir;
  auto fa = MakeFile(dir, "a", "a\n");
  std::unique_ptr<FileSys> f(FileSys::Create(TypeBinary));
  f->Set(dir.Sub("nothing").c_str());
  Error e;
  Sequence a(fa.get(), Flags(""), &e);
  ElementClasses classes(&a);
  Sequence b(f.get(), &a, &classes, &e);
  EXPECT_TRUE(e.Test());
  EXPECT_EQ(b.Count(), 0);
}

}  // namespace
