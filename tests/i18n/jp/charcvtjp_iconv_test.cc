// Every code of Shift-JIS and EUC-JP, and every character of the Basic
// Multilingual Plane, through our converters and through the C library's
// (code page 932 for Shift-JIS, its vendor EUC-JP variant for EUC-JP). Where
// we deliberately read or write otherwise, the expected value is written here
// with the reason, and iconv must indeed disagree there.

#include <gtest/gtest.h>
#include <iconv.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "cvttest.h"
#include "i18n/jp/charcvtjp.h"

using cvttest::Hex;
using cvttest::ToHex;

namespace {

// iconv(3) in this process: the program would be far too slow per code.
class Iconv {
 public:
  Iconv(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (Ok()) iconv_close(cd_);
  }
  bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The whole conversion of in, or false when iconv refuses any of it.
  bool Convert(const std::string &in, std::string *out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buf[32];
    char *ip = const_cast<char *>(in.data()), *op = buf;
    size_t inLeft = in.size(), outLeft = sizeof(buf);
    if (iconv(cd_, &ip, &inLeft, &op, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return false;
    out->assign(buf, static_cast<size_t>(op - buf));
    return true;
  }

 private:
  iconv_t cd_;
};

// Our conversion of one code, or false when Cvt stops before its end.
bool Ours(CharSetCvt *cvt, const std::string &in, std::string *out) {
  cvttest::CvtResult r = cvttest::RunCvt(cvt, in, 32);
  *out = r.out;
  return r.err == CharSetCvt::ErrNone && r.consumed == in.size();
}

// What a code must give where we differ from iconv: hex bytes, or "none".
using Differences = std::map<std::string, std::string>;

std::string Describe(bool ok, const std::string &bytes) { return ok ? ToHex(bytes) : "none"; }

// Runs every input through both; a listed input must give the listed result
// and iconv something else, every other input the same as iconv.
void Compare(CharSetCvt *ours, Iconv *ref,
             const std::function<void(const std::function<void(const std::string &)> &)> &each,
             const Differences &diffs) {
  std::map<std::string, bool> seen;
  each([&](const std::string &in) {
    std::string a, b;
    bool okA = Ours(ours, in, &a), okB = ref->Convert(in, &b);
    std::string mine = Describe(okA, a), theirs = Describe(okB, b);
    auto d = diffs.find(ToHex(in));
    if (d == diffs.end()) {
      EXPECT_EQ(mine, theirs) << "input " << ToHex(in);
      return;
    }
    seen[d->first] = true;
    EXPECT_EQ(mine, d->second) << "input " << ToHex(in);
    EXPECT_NE(theirs, d->second) << "input " << ToHex(in) << " is listed as a difference but iconv agrees";
  });
  for (const auto &d : diffs) EXPECT_TRUE(seen[d.first]) << d.first << " is listed but was never converted";
}

// Every single byte, and every lead byte with every second byte.
void EachByteAndPair(bool (*isLead)(int), const std::function<void(const std::string &)> &f) {
  for (int a = 0; a < 256; a++) {
    f(std::string(1, static_cast<char>(a)));
    if (!isLead(a)) continue;
    for (int b = 0; b < 256; b++) f(std::string{static_cast<char>(a), static_cast<char>(b)});
  }
}

bool IsSjisLead(int b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsEucLead(int b) { return b == 0x8E || (b >= 0xA1 && b <= 0xFE); }

void EachSjisCode(const std::function<void(const std::string &)> &f) { EachByteAndPair(IsSjisLead, f); }

// The UTF-8 form of a BMP character.
std::string Utf8(unsigned u) {
  std::string s;
  if (u < 0x80) {
    s += static_cast<char>(u);
  } else if (u < 0x800) {
    s += static_cast<char>(0xC0 | u >> 6);
    s += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | u >> 12);
    s += static_cast<char>(0x80 | (u >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (u & 0x3F));
  }
  return s;
}

std::string Utf8Hex(unsigned u) { return ToHex(Utf8(u)); }

// Every BMP character but the surrogates.
void EachBmpCharacter(const std::function<void(const std::string &)> &f) {
  for (unsigned u = 0; u < 0x10000; u++)
    if (u < 0xD800 || u >= 0xE000) f(Utf8(u));
}

#define NEED(cd) \
  if (!(cd).Ok()) GTEST_SKIP() << "iconv lacks a needed converter"

// The bytes 0xA0, 0xFD to 0xFF carry the first private-use characters, as in
// the code page's own extended table; iconv leaves them out.
const char *const kVendorBytes[][2] = {
    {"A0", "EF A3 B0"}, {"FD", "EF A3 B1"}, {"FE", "EF A3 B2"}, {"FF", "EF A3 B3"}};

TEST(ShiftJisIconv, ReadsEveryCodeAsCodePage932ExceptTheListed) {
  Iconv ref("UTF-8", "CP932");
  NEED(ref);
  Differences diffs = {
      // JIS X 0208 reference readings instead of the code page 932 ones.
      {"81 60", "E3 80 9C"},  // U+301C wave dash, not U+FF5E
      {"81 61", "E2 80 96"},  // U+2016, not U+2225
      {"81 7C", "E2 88 92"},  // U+2212 minus, not U+FF0D
      {"81 91", "C2 A2"},     // U+00A2 cent, not U+FFE0
      {"81 92", "C2 A3"},     // U+00A3 pound, not U+FFE1
  };
  for (const auto &v : kVendorBytes) diffs[ToHex(Hex(v[0]))] = v[1];
  CharSetCvtShiftJistoUTF8 cvt;
  Compare(&cvt, &ref, EachSjisCode, diffs);
}

TEST(ShiftJisIconv, WritesEveryCharacterAsCodePage932ExceptTheListed) {
  Iconv ref("CP932", "UTF-8");
  NEED(ref);
  Differences diffs = {
      // iconv writes the em dash onto the horizontal bar 81 5C; that is no
      // one-way mapping of ours.
      {Utf8Hex(0x2014), "none"},
  };
  for (const auto &v : kVendorBytes) diffs[v[1]] = ToHex(Hex(v[0]));
  CharSetCvtUTF8toShiftJis cvt;
  Compare(&cvt, &ref, EachBmpCharacter, diffs);
}

// Every EUC-JP code: single bytes, 8E and every byte, every two-byte pair,
// and 8F with every pair.
void EachEucCode(const std::function<void(const std::string &)> &f) {
  EachByteAndPair(IsEucLead, f);
  for (int a = 0; a < 256; a++)
    for (int b = 0; b < 256; b++) f(std::string{'\x8F', static_cast<char>(a), static_cast<char>(b)});
}

// The Shift-JIS bytes of a JIS X 0208 row and cell (0x21 to 0x7E each).
int SjisLead(int row) { return (row + 1) / 2 + (row >= 0x5F ? 0xB0 : 0x70); }
int SjisTrail(int row, int cell) { return row % 2 ? cell + (cell >= 0x60 ? 0x20 : 0x1F) : cell + 0x7E; }

TEST(EucJpIconv, ReadsEveryCodeAsTheVendorVariantExceptTheListed) {
  Iconv ref("UTF-8", "EUC-JP-MS");
  Iconv cp932("UTF-8", "CP932");
  NEED(ref);
  NEED(cp932);
  Differences diffs = {
      {"7F", "none"},  // DEL starts a two-byte code here and has no character
      // JIS X 0208 reference readings, as the plain EUC-JP converter has them.
      {"A1 C1", "E3 80 9C"},
      {"A1 C2", "E2 80 96"},
      {"A1 DD", "E2 88 92"},
      {"A1 F1", "C2 A2"},
      {"A1 F2", "C2 A3"},
      // The published JIS X 0212 reading of 0x2237: the ASCII tilde.
      {"8F A2 B7", "7E"},
  };
  // A C1 control byte on its own is the lead of a two-byte code, cut off.
  for (int b = 0x80; b < 0xA0; b++)
    if (b != 0x8E && b != 0x8F) diffs[ToHex(std::string(1, static_cast<char>(b)))] = "none";
  for (const auto &v : kVendorBytes) diffs[ToHex("\x8E" + Hex(v[0]))] = v[1];
  // JIS X 0208 rows 89 to 92 hold the NEC-selected IBM extensions, read as
  // code page 932 reads the Shift-JIS code of the same row and cell; iconv
  // counts these rows as user-defined.
  for (int row = 0x79; row <= 0x7C; row++) {
    for (int cell = 0x21; cell <= 0x7E; cell++) {
      std::string sjis{static_cast<char>(SjisLead(row)), static_cast<char>(SjisTrail(row, cell))}, want;
      if (cp932.Convert(sjis, &want))
        diffs[ToHex(std::string{static_cast<char>(row | 0x80), static_cast<char>(cell | 0x80)})] =
            ToHex(want);
    }
  }
  CharSetCvtEUCJPtoUTF8 cvt;
  Compare(&cvt, &ref, EachEucCode, diffs);
}

TEST(EucJpIconv, WritesEveryCharacterAsTheVendorVariantExceptTheListed) {
  Iconv ref("EUC-JP-MS", "UTF-8");
  NEED(ref);
  Differences diffs = {
      {"7F", "none"},  // DEL has no EUC-JP code
      // The code page 932 forms have no EUC-JP code of ours: the JIS X 0208
      // codes read as the reference characters. (U+FFE0 and U+FFE1 do map,
      // one way.)
      {Utf8Hex(0x2014), "none"},
      {Utf8Hex(0x2225), "none"},
      {Utf8Hex(0xFF0D), "none"},
      {Utf8Hex(0xFF5E), "none"},
  };
  // No code for the C1 controls (iconv has none for U+008E and U+008F).
  for (unsigned u = 0x80; u < 0xA0; u++)
    if (u != 0x8E && u != 0x8F) diffs[Utf8Hex(u)] = "none";
  for (const auto &v : kVendorBytes) diffs[v[1]] = ToHex("\x8E" + Hex(v[0]));
  // The private-use characters whose user-defined code in rows 89 to 92 we
  // read as an IBM extension: writing them there would not read back.
  Iconv cp932("UTF-8", "CP932");
  NEED(cp932);
  for (int row = 0x79; row <= 0x7C; row++) {
    for (int cell = 0x21; cell <= 0x7E; cell++) {
      std::string sjis{static_cast<char>(SjisLead(row)), static_cast<char>(SjisTrail(row, cell))}, ibm;
      if (cp932.Convert(sjis, &ibm)) diffs[Utf8Hex(0xE000 + (row - 0x75) * 94 + cell - 0x21)] = "none";
    }
  }
  CharSetCvtUTF8toEUCJP cvt;
  Compare(&cvt, &ref, EachBmpCharacter, diffs);
}

}  // namespace
