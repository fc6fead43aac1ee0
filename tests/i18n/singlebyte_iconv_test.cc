// Every byte of the single-byte sets to UTF-8 and back, against iconv.
// Where the converters deliberately differ from iconv the expected value is
// written here and iconv is not consulted for it.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "cvttest.h"
#include "i18n/charcvt.h"

using cvttest::Hex;
using cvttest::ToHex;

namespace {

struct Set {
  int set;
  const char *iconvName;
  // Bytes whose character is ours, not iconv's (hex UTF-8).
  std::map<int, const char *> ours;
};

const Set kSets[] = {
    {CharSetCvt::CsIso8859_1, "ISO-8859-1", {}},
    {CharSetCvt::CsWinAnsi, "CP1252", {}},
    {CharSetCvt::CsWinOem, "CP437", {}},
    // The current Mac OS Roman mapping: 0xC6 is the increment sign U+2206
    // (iconv: Greek capital delta) and 0xF0 the Apple logo at U+F8FF (iconv:
    // U+E01E). 0xDB is the euro sign in both.
    {CharSetCvt::CsMacRoman, "MACINTOSH", {{0xC6, "E2 88 86"}, {0xF0, "EF A3 BF"}, {0xDB, "E2 82 AC"}}},
};

TEST(SingleByteIconv, EveryByteToUtf8AndBack) {
  for (const Set &s : kSets) {
    SCOPED_TRACE(s.iconvName);
    std::unique_ptr<CharSetCvt> to8(CharSetCvt::FindCvt(s.set, CharSetCvt::CsUtf8));
    std::unique_ptr<CharSetCvt> from8(to8->ReverseCvt());
    for (int b = 0; b < 256; b++) {
      SCOPED_TRACE(testing::Message() << "byte " << std::hex << b);
      const std::string byte(1, static_cast<char>(b));
      int len = 0;
      std::unique_ptr<char[]> ours(to8->CvtBuffer(byte.data(), 1, &len));

      std::string want;
      auto mine = s.ours.find(b);
      bool mapped;
      if (mine != s.ours.end()) {
        want = Hex(mine->second);
        mapped = true;
      } else {
        mapped = cvttest::Iconv(s.iconvName, "UTF-8", byte, &want);
      }
      if (!mapped) {
        EXPECT_EQ(ours, nullptr);
        EXPECT_EQ(to8->LastErr(), CharSetCvt::ErrNoMapping);
        continue;
      }
      ASSERT_NE(ours, nullptr);
      EXPECT_EQ(ToHex(std::string(ours.get(), len)), ToHex(want));

      std::unique_ptr<char[]> back(from8->CvtBuffer(want.data(), static_cast<int>(want.size()), &len));
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(ToHex(std::string(back.get(), len)), ToHex(byte));
      if (mine == s.ours.end()) {
        std::string iconvBack;
        ASSERT_TRUE(cvttest::Iconv("UTF-8", s.iconvName, want, &iconvBack));
        EXPECT_EQ(iconvBack, byte);
      }
    }
  }
}

// U+0080 to U+009F go to code page 1252 as the bytes of the same value,
// which iconv refuses; the unmapped bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D
// are reachable only this way.
TEST(SingleByteIconv, CodePage1252KeepsTheC1Controls) {
  std::unique_ptr<CharSetCvt> cvt(CharSetCvt::FindCvt(CharSetCvt::CsUtf8, CharSetCvt::CsWinAnsi));
  for (int c = 0x80; c <= 0x9F; c++) {
    const std::string utf8{static_cast<char>(0xC2), static_cast<char>(c)};
    int len = 0;
    std::unique_ptr<char[]> out(cvt->CvtBuffer(utf8.data(), 2, &len));
    ASSERT_NE(out, nullptr) << c;
    EXPECT_EQ(ToHex(std::string(out.get(), len)), ToHex(std::string(1, static_cast<char>(c))));
  }
}

}  // namespace
