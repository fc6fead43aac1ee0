// Buffered text: line-ending translation in both directions, in any piece
// sizes and across the 4096-byte buffer boundary; and translated text.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "i18n/charcvt.h"
#include "support/msgsupp.h"
#include "sys/fileio.h"
#include "sysfixture.h"
#include "testenv.h"

namespace {

using systest::Make;
using systest::Text;

struct Mode {
  const char *name;
  FileSysType type;
};
const Mode kModes[] = {
    {"local", TypeText},
    {"lf", TypeText | TypeLineLf},
    {"cr", TypeText | TypeLineCr},
    {"crlf", TypeText | TypeLineCrLf},
    {"lfcrlf", TypeText | TypeLineLfCrLf},
};

std::string Replace(std::string s, const std::string &from, const std::string &to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
  return s;
}

// What a mode leaves on disk for text written with LF line ends.
std::string DiskForm(FileSysType type, const std::string &text) {
  switch (type & TypeLineMask) {
    case TypeLineCr:
      return Replace(text, "\n", "\r");
    case TypeLineCrLf:
      return Replace(text, "\n", "\r\n");
  }
  return text;
}

// What a mode reads from the disk bytes.
std::string ReadForm(FileSysType type, const std::string &disk) {
  switch (type & TypeLineMask) {
    case TypeLineCr:
      return Replace(disk, "\r", "\n");
    case TypeLineCrLf:
      return Replace(disk, "\r\n", "\n");
    case TypeLineLfCrLf:
      return Replace(Replace(disk, "\r\n", "\n"), "\r", "\n");
  }
  return disk;
}

// Writes `text` in pieces of `piece` bytes.
void WritePieces(FileSysType type, const std::string &path, const std::string &text, size_t piece, Error *e) {
  auto f = Make(type, path);
  f->Perms(PermReadWrite);
  f->Open(OpenWrite, e);
  for (size_t at = 0; at < text.size() && !e->Test(); at += piece)
    f->Write(text.data() + at, static_cast<int>(std::min(piece, text.size() - at)), e);
  f->Close(e);
}

TEST(FileIOBuffer, SmallCases) {
  vxtest::TempDir dir;
  std::string p = dir.Sub("f");
  struct {
    FileSysType type;
    const char *written;
    const char *disk;
  } writes[] = {
      {TypeText | TypeLineCrLf, "a\nb\n", "a\r\nb\r\n"},
      {TypeText | TypeLineCr, "a\nb\n", "a\rb\r"},
      {TypeText | TypeLineLfCrLf, "a\nb\n", "a\nb\n"},
      {TypeText, "a\r\nb\n", "a\r\nb\n"},
  };
  for (auto &c : writes) {
    Error e;
    systest::WriteVia(c.type, p, c.written, &e);
    EXPECT_EQ(vxtest::ReadFile(p), c.disk) << std::hex << c.type;
  }
  struct {
    FileSysType type;
    const char *disk;
    const char *read;
  } reads[] = {
      {TypeText | TypeLineCrLf, "a\r\nb\r\n", "a\nb\n"},
      {TypeText | TypeLineCrLf, "a\rb\r", "a\rb\r"},
      {TypeText | TypeLineCrLf, "a\r\r\n", "a\r\n"},
      {TypeText | TypeLineCr, "a\rb\n", "a\nb\n"},
      {TypeText | TypeLineLfCrLf, "a\rb\r\nc\nd", "a\nb\nc\nd"},
      {TypeText | TypeLineLfCrLf, "\r\r\n\n", "\n\n\n"},
      {TypeText, "a\r\n", "a\r\n"},
  };
  for (auto &c : reads) {
    vxtest::WriteFile(p, c.disk);
    for (int chunk : {1, 2, 100}) {
      Error e;
      EXPECT_EQ(systest::ReadVia(c.type, p, chunk, &e), c.read) << std::hex << c.type << " chunk " << chunk;
    }
  }
}

TEST(FileIOBuffer, CallerBufferEndingOnACrStillTakesTheLf) {
  vxtest::TempDir dir;
  std::string p = dir.Sub("f");
  vxtest::WriteFile(p, "ab\r\ncd");
  auto f = Make(TypeText | TypeLineCrLf, p);
  Error e;
  f->Open(OpenRead, &e);
  char buf[8];
  ASSERT_EQ(f->Read(buf, 3, &e), 3);
  EXPECT_EQ(std::string(buf, 3), "ab\n");
  ASSERT_EQ(f->Read(buf, 8, &e), 2);
  EXPECT_EQ(std::string(buf, 2), "cd");
  EXPECT_EQ(f->Read(buf, 8, &e), 0);
  f->Close(&e);
}

TEST(FileIOBuffer, LineEndsAcrossTheBufferBoundary) {
  vxtest::TempDir dir;
  std::string p = dir.Sub("f");
  // Line ends at and around every position near 4096 on disk and in memory.
  std::string text;
  for (int len = 4085; len < 4100; ++len)
    text += std::string(len, 'x') + "\n" + std::string(len % 7, 'y') + "\n\n";
  for (const Mode &m : kModes) {
    for (size_t piece : {1u, 4095u, 4096u, 10000u, 1u << 20}) {
      Error e;
      WritePieces(m.type, p, text, piece, &e);
      ASSERT_FALSE(e.Test()) << Text(e);
      ASSERT_EQ(vxtest::ReadFile(p), DiskForm(m.type, text)) << m.name << " piece " << piece;
    }
  }
  // Reading: disk text with CR, LF and CRLF straddling the boundary.
  std::string disk;
  for (int len = 4090; len < 4100; ++len)
    disk += std::string(len, 'x') + "\r\n" + std::string(len, 'y') + "\r" + "z\n";
  vxtest::WriteFile(p, disk);
  for (const Mode &m : kModes) {
    for (int chunk : {1, 4095, 4096, 4097, 100000}) {
      Error e;
      ASSERT_EQ(systest::ReadVia(m.type, p, chunk, &e), ReadForm(m.type, disk))
          << m.name << " chunk " << chunk;
    }
  }
}

TEST(FileIOBuffer, CrlfPairSplitExactlyAtTheBoundary) {
  vxtest::TempDir dir;
  std::string p = dir.Sub("f");
  std::string disk = std::string(4095, 'x') + "\r\n" + "tail";
  vxtest::WriteFile(p, disk);
  Error e;
  EXPECT_EQ(systest::ReadVia(TypeText | TypeLineCrLf, p, 4096, &e), std::string(4095, 'x') + "\ntail");
  // Written: the CR fills the buffer, its LF starts the next one.
  systest::WriteVia(TypeText | TypeLineCrLf, p, std::string(4095, 'x') + "\ntail", &e);
  EXPECT_EQ(vxtest::ReadFile(p), disk);
}

TEST(FileIOBuffer, CrAtTheEndIsSettledBeforeTheFileGrows) {
  // The end of file comes right after a CR; then the file grows by an LF
  // (a log being written, a FIFO with a new writer). The second read must
  // stay inside its own buffer: the byte before it is a guard.
  for (const Mode &m : {kModes[3], kModes[4]}) {
    SCOPED_TRACE(m.name);
    vxtest::TempDir dir;
    std::string p = dir.Sub("f");
    vxtest::WriteFile(p, "ab\r");
    auto f = Make(m.type, p);
    Error e;
    f->Open(OpenRead, &e);
    char area[9] = "GGGGGGGG";
    ASSERT_EQ(f->Read(area + 1, 4, &e), 3);
    EXPECT_EQ(f->Read(area + 1, 4, &e), 0);
    vxtest::WriteFile(p, "ab\r\ncd");
    area[0] = 'G';
    int n = f->Read(area + 1, 4, &e);
    EXPECT_EQ(area[0], 'G');
    EXPECT_FALSE(e.Test()) << Text(e);
    // The LF that came late is a line end of its own.
    EXPECT_EQ(std::string(area + 1, n > 0 ? n : 0), "\ncd");
    f->Close(&e);
  }
}

class FileIOUnicodeTest : public testing::Test {
 protected:
  // Writes UTF-8 text through a converter to the set.
  void WriteIn(int set, FileSysType type, const std::string &text, Error *e) {
    std::unique_ptr<CharSetCvt> cvt(CharSetCvt::FindCvt(CharSetCvt::CsUtf8, set));
    systest::WriteVia(type, p, text, e, cvt.get());
  }
  std::string ReadIn(int set, FileSysType type, int chunk, Error *e) {
    std::unique_ptr<CharSetCvt> cvt(CharSetCvt::FindCvt(set, CharSetCvt::CsUtf8));
    return systest::ReadVia(type, p, chunk, e, cvt.get());
  }

  vxtest::TempDir dir;
  std::string p = dir.Sub("u");
};

TEST_F(FileIOUnicodeTest, TranslatesBothWaysWithLineEnds) {
  Error e;
  WriteIn(CharSetCvt::CsIso8859_1, TypeUnicode | TypeLineCrLf, "caf\xC3\xA9\nna\xC3\xAFve\n", &e);
  ASSERT_FALSE(e.Test()) << Text(e);
  EXPECT_EQ(vxtest::ReadFile(p), "caf\xE9\r\nna\xEFve\r\n");
  EXPECT_EQ(ReadIn(CharSetCvt::CsIso8859_1, TypeUnicode | TypeLineCrLf, 5, &e),
            "caf\xC3\xA9\nna\xC3\xAFve\n");
  EXPECT_FALSE(e.Test()) << Text(e);
}

TEST_F(FileIOUnicodeTest, CharactersSplitByBuffersSurvive) {
  // Two-byte characters at every offset across many buffers, both ways;
  // UTF-16 doubles ASCII, so its raw buffer fills before the text does.
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "\xC3\xA9" + std::string(i % 5, 'a') + (i % 11 ? "" : "\n");
  for (int set : {CharSetCvt::CsIso8859_1, CharSetCvt::CsUtf16, CharSetCvt::CsWinAnsi}) {
    Error e;
    WriteIn(set, TypeUnicode, text, &e);
    ASSERT_FALSE(e.Test()) << set << " " << Text(e);
    for (int chunk : {1, 4096, 100000}) {
      EXPECT_EQ(ReadIn(set, TypeUnicode, chunk, &e), text) << set << " chunk " << chunk;
      EXPECT_FALSE(e.Test()) << Text(e);
    }
  }
}

TEST_F(FileIOUnicodeTest, CharacterWithoutMappingFails) {
  Error e;
  WriteIn(CharSetCvt::CsIso8859_1, TypeUnicode, "price: \xE2\x82\xAC\n", &e);
  EXPECT_TRUE(e.CheckId(MsgSupp::NoTrans)) << Text(e);
  EXPECT_TRUE(e.IsWarning());

  vxtest::WriteFile(p, "bad \x81 byte");
  Error r;
  EXPECT_EQ(ReadIn(CharSetCvt::CsWinAnsi, TypeUnicode, 100, &r), "");
  EXPECT_TRUE(r.CheckId(MsgSupp::NoTrans)) << Text(r);
}

TEST_F(FileIOUnicodeTest, PartialCharacterAtTheEnd) {
  // UTF-16 text of "ab" and one odd byte.
  std::string disk("a\0b\0c", 5);
  vxtest::WriteFile(p, disk);
  Error e;
  EXPECT_EQ(ReadIn(CharSetCvt::CsUtf16, TypeUnicode, 100, &e), "ab");
  EXPECT_FALSE(e.Test());
  EXPECT_TRUE(e.IsInfo());
  EXPECT_TRUE(e.CheckId(MsgSupp::PartialChar));
  EXPECT_EQ(Text(e).substr(0, 32), "Partial character in translation");

  Error w;
  WriteIn(CharSetCvt::CsIso8859_1, TypeUnicode, "ok\xC3", &w);
  EXPECT_TRUE(w.IsInfo()) << Text(w);
  EXPECT_EQ(vxtest::ReadFile(p), "ok");
}

TEST_F(FileIOUnicodeTest, WithoutConverterItIsPlainText) {
  Error e;
  auto f = Make(TypeUnicode | TypeLineCrLf, p);
  f->Perms(PermReadWrite);
  f->Open(OpenWrite, &e);
  f->Write(StrRef("caf\xC3\xA9\n"), &e);
  f->Close(&e);
  EXPECT_EQ(vxtest::ReadFile(p), "caf\xC3\xA9\r\n");
}

}  // namespace
