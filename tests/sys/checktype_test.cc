// Content detection and the type-name table.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "i18n/charcvt.h"
#include "sys/filesys.h"
#include "sysfixture.h"
#include "testenv.h"

namespace {

using systest::Make;

// The character set is static state of FileSys, so TearDown puts it back to 0; otherwise a set
// chosen by one test would change what later tests detect. Each test gets a new fixture, hence a
// new directory and a count that starts at 0.
class CheckTypeTest : public testing::Test {
 protected:
  void TearDown() override { FileSys::SetCharSet(0); }

  // The detected type of a file holding `bytes` with permission `mode`.
  FileSysType TypeOf(const std::string &bytes, int mode = 0644) {
    // The count rises before use, giving f1, f2 and so on, so no call inherits the content or
    // permission of an earlier file.
    std::string p = dir.Sub("f" + std::to_string(++count));
    vxtest::WriteFile(p, bytes);
    // chmod applies the mode exactly, while a mode given at creation would be cut by the umask.
    chmod(p.c_str(), mode);
    // The object is made as TypeBinary, yet text content must still yield 0x001: the answer comes
    // from the file and not from the object's type.
    return Make(TypeBinary, p)->CheckType();
  }

  vxtest::TempDir dir;
  int count = 0;
};

// An execute bit adds 0x100 to plain results, as in 0x001 and 0x101. Compressed data differs:
// 0x402 becomes 0x102 when executable, not 0x502.
TEST_F(CheckTypeTest, ContentKinds) {
  std::string text1024(1024, 'a');
  // Entries holding NUL bytes give an explicit length, because a string built from a bare literal
  // would stop at the first NUL.
  struct {
    const char *what;
    std::string bytes;
    int mode;
    FileSysType want;
  } cases[] = {
      {"plain text", "hello\tworld\r\n\f\v", 0644, 0x001},
      {"high bytes without a character set", "caf\xE9\n", 0644, 0x001},
      {"a NUL", std::string("ab\0c", 4), 0644, 0x002},
      {"a BEL", "ab\ac", 0644, 0x002},
      {"a DEL", "ab\x7f", 0644, 0x002},
      {"a control byte after the sample", text1024 + "\x01", 0644, 0x001},
      {"a control byte at the sample's end", std::string(1023, 'a') + "\x01", 0644, 0x002},
      {"a PDF", "%PDF-1.4\n", 0644, 0x002},
      {"five bytes of PDF magic", "%PDF-", 0644, 0x002},
      {"four bytes", "%PDF", 0644, 0x001},
      {"gzip data", std::string("\x1f\x8b\x08\0\0", 5), 0644, 0x402},
      {"executable gzip data", std::string("\x1f\x8b\x08\0\0", 5), 0755, 0x102},
      {"GIF", std::string("GIF89a\0\0", 8), 0644, 0x402},
      {"JPEG", std::string("\xff\xd8\xff\xe0\0", 5), 0644, 0x402},
      {"JPEG (Adobe)", std::string("\xff\xd8\xff\xee\0", 5), 0644, 0x402},
      {"pack", std::string("\xff\x1f\0\0\0", 5), 0644, 0x402},
      {"compress", std::string("\x1f\x9d\0\0\0", 5), 0644, 0x402},
      {"short gzip magic", std::string("\x1f\x8b\0\0", 4), 0644, 0x002},
      {"executable text", "#!/bin/sh\n", 0755, 0x101},
      {"executable binary",
       std::string("\x7f"
                   "ELF\0",
                   5),
       0700, 0x102},
      {"empty", "", 0644, 0x00B},
  };
  for (auto &c : cases) EXPECT_EQ(TypeOf(c.bytes, c.mode), c.want) << c.what;
}

// Links are judged without being followed: one to a regular file and one to nothing both give
// TypeSymlink, and the dangling one is not reported as missing.
TEST_F(CheckTypeTest, WhatIsNotARegularFile) {
  std::string target = dir.Sub("target");
  vxtest::WriteFile(target, "x");
  ASSERT_EQ(symlink(target.c_str(), dir.Sub("link").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", dir.Sub("dangling").c_str()), 0);
  ASSERT_EQ(mkdir(dir.Sub("sub").c_str(), 0755), 0);
  // Nothing ever writes to this FIFO, so a blocking open for reading would hang the test.
  ASSERT_EQ(mkfifo(dir.Sub("fifo").c_str(), 0644), 0);
  struct {
    const char *name;
    FileSysType want;
  } cases[] = {
      {"link", TypeSymlink}, {"dangling", TypeSymlink}, {"sub", TypeDirectory},
      {"fifo", TypeSpecial}, {"missing", TypeMissing},
  };
  for (auto &c : cases) EXPECT_EQ(Make(TypeText, dir.Sub(c.name))->CheckType(), c.want) << c.name;
  EXPECT_EQ(Make(TypeText, "/dev/null")->CheckType(), TypeSpecial);
}

TEST_F(CheckTypeTest, UnreadableFile) {
  std::string p = dir.Sub("secret");
  vxtest::WriteFile(p, "text\n");
  chmod(p.c_str(), 0);
  // The other user needs search permission on the directory, or the lookup would fail before the
  // file's own mode 0 matters.
  chmod(dir.path().c_str(), 0755);
  // Root can read a file of mode 0, so the check has to run as another user.
  int got = systest::RunUnprivileged([&] { return Make(TypeText, p)->CheckType(); });
  if (got < 0) GTEST_SKIP() << "cannot run as an unprivileged user";
  EXPECT_EQ(got, TypeUnreadable);
}

TEST_F(CheckTypeTest, CharacterSetDecidesUnicode) {
  struct {
    int charSet;
    std::string bytes;
    int mode;
    FileSysType want;
  } cases[] = {
      {CharSetCvt::CsIso8859_1, "caf\xE9\n", 0644, 0x00C},
      {CharSetCvt::CsIso8859_1, "caf\xE9\n", 0755, 0x10C},
      {CharSetCvt::CsIso8859_1, "plain ASCII\n", 0644, 0x001},
      {CharSetCvt::CsWinAnsi, "caf\xE9\n", 0644, 0x00C},
      // 0x81 has no character in code page 1252.
      {CharSetCvt::CsWinAnsi, "caf\x81\n", 0644, 0x001},
      {CharSetCvt::CsUtf8, "caf\xC3\xA9\n", 0644, 0x00C},
      {CharSetCvt::CsNone, "caf\xE9\n", 0644, 0x001},
      // The 1024-byte sample ends between the two bytes of a character.
      {CharSetCvt::CsShiftJis, std::string(1023, 'a') + "\x82\xA0\n", 0644, 0x00C},
      {CharSetCvt::CsShiftJis, std::string(1022, 'a') + "\x82\xA0\n", 0644, 0x00C},
  };
  // For Shift-JIS, 1023 letters put 0x82 at index 1023, the last sampled byte, and 0xA0 outside.
  // With 1022 letters the pair fills indexes 1022 and 1023. Both must count as Unicode.
  for (auto &c : cases) {
    FileSys::SetCharSet(c.charSet);
    EXPECT_EQ(TypeOf(c.bytes, c.mode), c.want) << "set " << c.charSet << " " << c.bytes.substr(0, 8);
  }
}

// The level at which a type is used as it stands depends on the type: 0 for 0x101, 1 for 0x006, 3
// for 0x402 and 5 for 0x10C. A forced name replaces the reported one for 0x001 and 0x00B, but not
// in the substitution of 0x402.
TEST(CheckTable, RowsAndActions) {
  StrRef path("/w/f");
  StrRef forced("ktext");
  struct {
    FileSysType result;
    int level;
    const StrPtr *forced;
    CheckAction action;
    const char *reported;
    const char *notice;
  } cases[] = {
      {0x001, -1, nullptr, CheckUse, "text", ""},
      {0x001, 0, &forced, CheckUse, "ktext", ""},
      {0x999, 5, nullptr, CheckUse, "text", ""},
      {0x101, -1, nullptr, CheckSubstitute, "text", "/w/f - using text instead of xtext"},
      {0x101, 0, nullptr, CheckUse, "xtext", ""},
      {0x402, 2, &forced, CheckSubstitute, "binary", "/w/f - using binary instead of ubinary"},
      {0x402, 3, nullptr, CheckUse, "ubinary", ""},
      {0x006, 0, nullptr, CheckRefuse, "", "/w/f - symlink file can't be added."},
      {0x006, 1, nullptr, CheckUse, "symlink", ""},
      {0x005, 9, nullptr, CheckRefuse, "", "/w/f - directory file can't be added."},
      {0x009, 5, nullptr, CheckAssume, "text", "/w/f - missing, assuming text."},
      {0x00B, 5, &forced, CheckAssume, "ktext", "/w/f - empty, assuming ktext."},
      {0x10C, 4, nullptr, CheckSubstitute, "text", "/w/f - using text instead of xunicode"},
      {0x10C, 5, nullptr, CheckUse, "xunicode", ""},
  };
  for (auto &c : cases) {
    // New buffers for each row make an expected empty string mean that this call left it empty.
    StrBuf reported, notice;
    EXPECT_EQ(CheckTableResolve(c.result, c.level, c.forced, path, &reported, &notice), c.action)
        << std::hex << c.result << " level " << c.level;
    EXPECT_EQ(std::string(reported.Text()), c.reported) << std::hex << c.result;
    EXPECT_EQ(std::string(notice.Text()), c.notice) << std::hex << c.result;
  }
}

}  // namespace
