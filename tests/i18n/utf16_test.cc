// The UTF-16 converters: pairs and lone surrogates, cut-off input and short
// room, and agreement with iconv on random text.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cvttest.h"
#include "i18n/charcvt.h"

using cvttest::Hex;
using cvttest::RunCvt;
using cvttest::ToHex;

namespace {

// Units in this machine's byte order.
std::string Units(std::initializer_list<uint16_t> units) {
  // The two bytes of each unit are copied as they lie in memory, so 0x20AC gives AC 20 on a
  // little-endian machine and 20 AC on a big-endian one. The expected values therefore hold only
  // for converters that work in native order.
  std::string out;
  for (uint16_t u : units) out.append(reinterpret_cast<const char *>(&u), 2);
  return out;
}

std::unique_ptr<CharSetCvt> ToUtf16() { return std::unique_ptr<CharSetCvt>(new CharSetCvtUTF816); }
std::unique_ptr<CharSetCvt> FromUtf16() { return std::unique_ptr<CharSetCvt>(new CharSetCvtUTF168); }

// Larger than the output of the cases that use it, so room never ends those conversions. Cases
// about short room give their own number of bytes.
const size_t kRoom = 64;

// Both in and out are raw bytes, and room and consumed count bytes too, not characters or units.
// After an error, consumed ends before the character that was not converted: 41 E2 82 gives 1.
struct Case {
  const char *what;
  std::string in;
  size_t room;
  std::string out;
  int err;
  size_t consumed;
};

// One converter serves the whole list, so a case that expects OK may follow one that ended in PART
// and must not be affected by it.
void Check(CharSetCvt *cvt, const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    cvttest::CvtResult r = RunCvt(cvt, c.in, c.room);
    EXPECT_EQ(ToHex(r.out), ToHex(c.out));
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.consumed, c.consumed);
  }
}

const int OK = CharSetCvt::ErrNone;
// Stands both for a source that ends inside a character and for a destination too small for the
// whole next one.
const int PART = CharSetCvt::ErrPartialChar;

// A pair is written whole or not at all: with 5 bytes of room, 0x41 takes 2 and the 3 left cannot
// hold the 4 of a pair, so only 1 source byte is consumed. Malformed input is not an error here. A
// value above U+10FFFF becomes a single U+FFFD for the whole sequence, and a stray trailing byte
// becomes the unit of its own value.
TEST(Utf16Cvt, FromUtf8) {
  Check(ToUtf16().get(),
        {
            {"ascii and two-byte", Hex("41 C3 A9"), kRoom, Units({0x41, 0xE9}), OK, 3},
            {"three-byte", Hex("E2 82 AC"), kRoom, Units({0x20AC}), OK, 3},
            {"beyond the BMP as a pair", Hex("F0 9F 98 80"), kRoom, Units({0xD83D, 0xDE00}), OK, 4},
            {"a pair needs two units of room", Hex("F0 9F 98 80"), 2, "", PART, 0},
            {"a pair after a unit that fits", Hex("41 F0 9F 98 80"), 5, Units({0x41}), PART, 1},
            {"an odd byte of room is not used", Hex("41 42"), 3, Units({0x41}), PART, 1},
            {"surrogates pass as single units", Hex("ED A0 80 ED B0 80"), kRoom, Units({0xD800, 0xDC00}), OK,
             6},
            {"above U+10FFFF", Hex("F4 90 80 80 41"), kRoom, Units({0xFFFD, 0x41}), OK, 5},
            {"five-byte form", Hex("F8 88 80 80 80"), kRoom, Units({0xFFFD}), OK, 5},
            {"stray trailing byte", Hex("A9"), kRoom, Units({0xA9}), OK, 1},
            {"cut-off character", Hex("41 E2 82"), kRoom, Units({0x41}), PART, 1},
            {"cut-off pair", Hex("F0 9F 98"), kRoom, "", PART, 0},
            {"empty", "", kRoom, "", OK, 0},
            {"no room", "A", 0, "", PART, 0},
        });
}

// In D800 D800 DC00 the first unit has no low surrogate after it and takes three bytes alone; the
// other two join as U+10000, F0 90 80 80. With 4 bytes of room, 0x41 leaves 3, and the pair must
// wait rather than be split into a three-byte half. A high surrogate that ends the input is
// written at once, while half a unit is left over.
TEST(Utf16Cvt, ToUtf8) {
  Check(
      FromUtf16().get(),
      {
          {"ascii and two-byte", Units({0x41, 0xE9}), kRoom, Hex("41 C3 A9"), OK, 4},
          {"a pair", Units({0xD83D, 0xDE00}), kRoom, Hex("F0 9F 98 80"), OK, 4},
          {"a lone high surrogate at the end", Units({0x41, 0xD83D}), kRoom, Hex("41 ED A0 BD"), OK, 4},
          {"a high surrogate before another unit", Units({0xD83D, 0x41}), kRoom, Hex("ED A0 BD 41"), OK, 4},
          {"a lone low surrogate", Units({0xDE00}), kRoom, Hex("ED B8 80"), OK, 2},
          {"two high surrogates", Units({0xD800, 0xD800, 0xDC00}), kRoom, Hex("ED A0 80 F0 90 80 80"), OK, 6},
          {"an odd last byte is left", Units({0x41}) + "\x42", kRoom, Hex("41"), PART, 2},
          {"a single byte", "\x42", kRoom, "", PART, 0},
          {"no room for the pair", Units({0x41, 0xD83D, 0xDE00}), 4, Hex("41"), PART, 2},
          {"no room for three bytes", Units({0x20AC}), 2, "", PART, 0},
          {"empty", "", kRoom, "", OK, 0},
      });
}

// Any sequence of units survives the trip through UTF-8, lone surrogates
// included.
TEST(Utf16Cvt, RoundTripsAnyUnits) {
  // The fixed seed repeats the same units on each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> unit(0, 0xFFFF);
  std::uniform_int_distribution<int> surrogate(0xD800, 0xDFFF);
  std::string in;
  for (int i = 0; i < 20000; i++) {
    // Every third unit comes from the surrogate range. A plain draw would hit it only once in 32,
    // and neighbouring surrogates, paired or not, would be rare.
    uint16_t u = static_cast<uint16_t>(i % 3 ? unit(rng) : surrogate(rng));
    in.append(reinterpret_cast<const char *>(&u), 2);
  }
  int len8 = 0;
  std::unique_ptr<char[]> utf8(FromUtf16()->CvtBuffer(in.data(), static_cast<int>(in.size()), &len8));
  ASSERT_NE(utf8, nullptr);
  int len16 = 0;
  // Only this direction is exact for any input: surrogates written separately in UTF-8, ED A0 80
  // ED B0 80, would come back joined as F0 90 80 80.
  std::unique_ptr<char[]> back(ToUtf16()->CvtBuffer(utf8.get(), len8, &len16));
  ASSERT_NE(back, nullptr);
  // The length is given because a unit such as 0x0041 holds a zero byte.
  EXPECT_EQ(std::string(back.get(), len16), in);
}

// Random valid text: every scalar value range, weighted towards the short
// forms.
std::string RandomUtf8(std::mt19937 &rng, int chars) {
  // Each encoded length is equally likely; a draw over all code points would give four-byte
  // characters almost every time.
  std::uniform_int_distribution<int> kind(0, 3);
  std::uniform_int_distribution<uint32_t> ascii(0x01, 0x7F), two(0x80, 0x7FF), three(0x800, 0xFFFF),
      four(0x10000, 0x10FFFF);
  std::string out;
  for (int i = 0; i < chars; i++) {
    uint32_t c;
    switch (kind(rng)) {
      case 0:
        c = ascii(rng);
        break;
      case 1:
        c = two(rng);
        break;
      case 2:
        // Surrogates are drawn again, since they are not scalar values and iconv refuses them.
        do c = three(rng);
        while (c >= 0xD800 && c <= 0xDFFF);
        break;
      default:
        c = four(rng);
        break;
    }
    char buf[4];
    int n;
    if (c < 0x80) {
      buf[0] = static_cast<char>(c);
      n = 1;
    } else if (c < 0x800) {
      buf[0] = static_cast<char>(0xC0 | (c >> 6));
      buf[1] = static_cast<char>(0x80 | (c & 0x3F));
      n = 2;
    } else if (c < 0x10000) {
      // U+20AC gives E0|2, 80|02 and 80|2C, that is E2 82 AC. Encoding by hand keeps the input
      // independent of the converters under test.
      buf[0] = static_cast<char>(0xE0 | (c >> 12));
      buf[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      buf[2] = static_cast<char>(0x80 | (c & 0x3F));
      n = 3;
    } else {
      buf[0] = static_cast<char>(0xF0 | (c >> 18));
      buf[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      buf[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      buf[3] = static_cast<char>(0x80 | (c & 0x3F));
      n = 4;
    }
    out.append(buf, n);
  }
  return out;
}

TEST(Utf16Cvt, AgreesWithIconvOnRandomText) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 5; round++) {
    std::string utf8 = RandomUtf8(rng, 5000);
    std::string want16;
    ASSERT_TRUE(cvttest::Iconv("UTF-8", cvttest::NativeUtf16(), utf8, &want16));

    int len = 0;
    std::unique_ptr<char[]> got16(ToUtf16()->CvtBuffer(utf8.data(), static_cast<int>(utf8.size()), &len));
    ASSERT_NE(got16, nullptr);
    // Compared as a bool so that a mismatch does not print kilobytes of text.
    EXPECT_TRUE(std::string(got16.get(), len) == want16) << "round " << round;

    std::string want8;
    ASSERT_TRUE(cvttest::Iconv(cvttest::NativeUtf16(), "UTF-8", want16, &want8));
    // Starts from iconv's UTF-16 rather than ours, so an error in one direction cannot cancel one
    // in the other.
    std::unique_ptr<char[]> got8(
        FromUtf16()->CvtBuffer(want16.data(), static_cast<int>(want16.size()), &len));
    ASSERT_NE(got8, nullptr);
    EXPECT_TRUE(std::string(got8.get(), len) == want8) << "round " << round;
    // Checks the reference itself: iconv must return the text it was given.
    EXPECT_EQ(want8, utf8);
  }
}

}  // namespace
