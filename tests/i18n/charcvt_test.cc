// The converter family: names, the choice of converter, each converter's
// rules on small inputs, the whole-buffer helpers and the tables.

#include "i18n/charcvt.h"
#include "i18n/jp/charcvtjp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <typeinfo>

#include "cvttest.h"
#include "i18n/cvttables.h"

using cvttest::Hex;
using cvttest::RunCvt;
using cvttest::ToHex;

namespace {

// More bytes than the output of any row that uses it, so such a row tests the mapping alone. Rows
// about a full destination give a small number of their own.
const size_t kRoom = 64;

TEST(CharSetCvtLookup, KnowsExactNamesOnly) {
  struct Case {
    const char *name;
    int set;
  } cases[] = {
      {"none", 0},   {"utf8", 1},    {"iso8859-1", 2}, {"utf16", 3},      {"shiftjis", 4},
      {"eucjp", 5},  {"winansi", 6}, {"winoem", 7},    {"macosroman", 8}, {"UTF8", -1},
      {"utf-8", -1}, {"", -1},       {"utf8 ", -1},    {"Winansi", -1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CharSetCvt::Lookup(c.name), c.set) << c.name;
    // Only real set numbers are turned back into names: several rows share -1, which has no single
    // name to compare with.
    if (c.set >= 0) {
      EXPECT_STREQ(CharSetCvt::Name(c.set), c.name);
    }
  }
  // A number outside the sets has no name. The result is null, not an empty string, so it must be
  // checked before it is used as text.
  EXPECT_EQ(CharSetCvt::Name(-1), nullptr);
  EXPECT_EQ(CharSetCvt::Name(CharSetCvt::CsCount), nullptr);
}

// What FindCvt gives, and what Clone and ReverseCvt of that give.
TEST(CharSetCvtFindCvt, GivesTheConverterOfEachPair) {
  // In these rows two different sets have a converter only when one of them is UTF-8. Going from 6
  // to 8 gives null, so that text has to pass through UTF-8 with two converters. Equal numbers
  // give the plain base class, but only for a real set: 42 to 42 is still null.
  struct Case {
    int from, to;
    const std::type_info *type;  // null: no converter
    const std::type_info *reverse;
  } cases[] = {
      {1, 1, &typeid(CharSetCvt), &typeid(CharSetCvt)},
      {6, 6, &typeid(CharSetCvt), &typeid(CharSetCvt)},
      {1, 2, &typeid(CharSetCvtUTF8to8859_1), &typeid(CharSetCvt8859_1toUTF8)},
      {2, 1, &typeid(CharSetCvt8859_1toUTF8), &typeid(CharSetCvtUTF8to8859_1)},
      {1, 3, &typeid(CharSetCvtUTF816), &typeid(CharSetCvtUTF168)},
      {3, 1, &typeid(CharSetCvtUTF168), &typeid(CharSetCvtUTF816)},
      {1, 6, &typeid(CharSetCvtUTF8toWINANSI), &typeid(CharSetCvtWINANSItoUTF8)},
      {6, 1, &typeid(CharSetCvtWINANSItoUTF8), &typeid(CharSetCvtUTF8toWINANSI)},
      {1, 7, &typeid(CharSetCvtUTF8toWINCP), &typeid(CharSetCvtWINCPtoUTF8)},
      {7, 1, &typeid(CharSetCvtWINCPtoUTF8), &typeid(CharSetCvtUTF8toWINCP)},
      {1, 8, &typeid(CharSetCvtUTF8toMACROMAN), &typeid(CharSetCvtMACROMANtoUTF8)},
      {8, 1, &typeid(CharSetCvtMACROMANtoUTF8), &typeid(CharSetCvtUTF8toMACROMAN)},
      {6, 8, nullptr, nullptr},
      {2, 3, nullptr, nullptr},
      {0, 1, nullptr, nullptr},
      {1, 0, nullptr, nullptr},
      {1, 4, &typeid(CharSetCvtUTF8toShiftJis), &typeid(CharSetCvtShiftJistoUTF8)},
      {4, 1, &typeid(CharSetCvtShiftJistoUTF8), &typeid(CharSetCvtUTF8toShiftJis)},
      {1, 5, &typeid(CharSetCvtUTF8toEUCJP), &typeid(CharSetCvtEUCJPtoUTF8)},
      {5, 1, &typeid(CharSetCvtEUCJPtoUTF8), &typeid(CharSetCvtUTF8toEUCJP)},
      {4, 5, nullptr, nullptr},
      {1, 9, nullptr, nullptr},
      {-1, -1, nullptr, nullptr},
      {42, 42, nullptr, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    // The converter, its clone and its reverse are separate objects that the caller must delete,
    // so each goes into its own unique_ptr.
    std::unique_ptr<CharSetCvt> cvt(CharSetCvt::FindCvt(c.from, c.to));
    // A row without a converter ends here, since there is no object to clone or reverse.
    if (!c.type) {
      EXPECT_EQ(cvt, nullptr);
      continue;
    }
    ASSERT_NE(cvt, nullptr);
    // typeid finds the derived class only when it is given the object. Given the pointer, it would
    // name the pointer type and every row would look alike.
    const CharSetCvt &made = *cvt;
    EXPECT_EQ(typeid(made), *c.type);
    std::unique_ptr<CharSetCvt> clone(cvt->Clone());
    const CharSetCvt &cloned = *clone;
    EXPECT_EQ(typeid(cloned), *c.type);
    // The reverse type is checked for both directions of a pair, so reversing twice leads back to
    // the first class. The base class, which copies, is its own reverse.
    std::unique_ptr<CharSetCvt> reverse(cvt->ReverseCvt());
    const CharSetCvt &reversed = *reverse;
    EXPECT_EQ(typeid(reversed), *c.reverse);
  }
}

TEST(CharSetCvtFindCvt, CodePageConvertersCarryTheirCodePage) {
  std::unique_ptr<CharSetCvt> to(CharSetCvt::FindCvt(CharSetCvt::CsUtf8, CharSetCvt::CsWinOem));
  auto *toCp = dynamic_cast<CharSetCvtUTF8toWINCP *>(to.get());
  ASSERT_NE(toCp, nullptr);
  EXPECT_EQ(toCp->codePage, 437);
  // 850 differs from the 437 that FindCvt sets. A clone or reverse that started afresh with the
  // default instead of copying the field would show 437 and fail below.
  toCp->codePage = 850;
  std::unique_ptr<CharSetCvt> clone(to->Clone());
  EXPECT_EQ(dynamic_cast<CharSetCvtUTF8toWINCP &>(*clone).codePage, 850);
  std::unique_ptr<CharSetCvt> back(to->ReverseCvt());
  EXPECT_EQ(dynamic_cast<CharSetCvtWINCPtoUTF8 &>(*back).codePage, 850);
  // Reversing the reverse tests the other class too: the code page has to survive both WINCP
  // converters, not just the one that FindCvt made here.
  std::unique_ptr<CharSetCvt> again(back->ReverseCvt());
  EXPECT_EQ(dynamic_cast<CharSetCvtUTF8toWINCP &>(*again).codePage, 850);
}

TEST(CharSetCvtFindCvt, CloneStartsWithoutTheError) {
  std::unique_ptr<CharSetCvt> cvt(CharSetCvt::FindCvt(CharSetCvt::CsUtf8, CharSetCvt::CsIso8859_1));
  RunCvt(cvt.get(), Hex("E2 82 AC"), kRoom);
  // Asserted first, because the check on the clone would prove nothing if the original held no
  // error. E2 82 AC is U+20AC, which lies above the 0xFF limit of ISO 8859-1.
  ASSERT_EQ(cvt->LastErr(), CharSetCvt::ErrNoMapping);
  std::unique_ptr<CharSetCvt> clone(cvt->Clone());
  EXPECT_EQ(clone->LastErr(), CharSetCvt::ErrNone);
}

// One Cvt call: input, room in the destination, what comes out.
struct CvtCase {
  int from, to;
  const char *in;  // hex
  // Bytes the converter may write. A number below what the whole result needs tests how it stops.
  size_t room;
  const char *out;  // hex
  int err;
  // Source bytes before the point where the call stopped. A failing character is not counted: 61
  // E2 82 AC 62 to ISO 8859-1 passes only the 61, so the count is also the offset of the character
  // at fault.
  size_t consumed;
};

// Each row gets a fresh converter, so no error carries over from the row before. A failed ASSERT
// returns from this function only, which skips the remaining rows but not the rest of the calling
// test.
void CheckCases(const CvtCase *cases, size_t n) {
  for (size_t i = 0; i < n; i++) {
    const CvtCase &c = cases[i];
    SCOPED_TRACE(testing::Message() << CharSetCvt::Name(c.from) << " -> " << CharSetCvt::Name(c.to) << ": "
                                    << c.in << " in " << c.room);
    std::unique_ptr<CharSetCvt> cvt(CharSetCvt::FindCvt(c.from, c.to));
    ASSERT_NE(cvt, nullptr);
    cvttest::CvtResult r = RunCvt(cvt.get(), Hex(c.in), c.room);
    // The expected text goes through bytes and back, so its spacing and letter case cannot cause a
    // mismatch.
    EXPECT_EQ(ToHex(r.out), ToHex(Hex(c.out)));
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.consumed, c.consumed);
  }
}

const int U8 = CharSetCvt::CsUtf8;
const int ISO = CharSetCvt::CsIso8859_1;
const int U16 = CharSetCvt::CsUtf16;
const int ANSI = CharSetCvt::CsWinAnsi;
const int OEM = CharSetCvt::CsWinOem;
const int MAC = CharSetCvt::CsMacRoman;
const int OK = CharSetCvt::ErrNone;
const int NOMAP = CharSetCvt::ErrNoMapping;
// Reported in two situations. The source may end inside a character, as with a lone C3, or the
// room left may be too small for the next result, as when winansi 80 needs three bytes and finds
// two. A destination filled exactly to its end gives no error, even with source left over.
const int PART = CharSetCvt::ErrPartialChar;

TEST(CharSetCvtCvt, FromUtf8ToSingleByteSets) {
  // A two-byte sequence adds six bits from its second byte to those of the first: C3 A9 is 3 * 64
  // + 0x29 = 0xE9, and the overlong C1 81 is 1 * 64 + 1 = 0x41. Whether the result can be mapped
  // is decided only once the sequence is complete, so a cut off one is partial, not unmapped.
  const CvtCase cases[] = {
      {U8, ISO, "41 C3 A9", kRoom, "41 E9", OK, 3},
      {U8, ISO, "C2 A0 C3 BF", kRoom, "A0 FF", OK, 4},
      {U8, ISO, "E2 82 AC", kRoom, "", NOMAP, 0},
      {U8, ISO, "61 E2 82 AC 62", kRoom, "61", NOMAP, 1},
      {U8, ISO, "A9", kRoom, "", NOMAP, 0},  // stray trailing byte
      {U8, ISO, "FE", kRoom, "", NOMAP, 0},
      {U8, ISO, "C3", kRoom, "", PART, 0},
      {U8, ISO, "61 E2 82", kRoom, "61", PART, 1},  // cut off before its mapping is known
      {U8, ANSI, "E2 82 AC", kRoom, "80", OK, 3},
      {U8, ANSI, "C2 81", kRoom, "81", OK, 2},
      {U8, ANSI, "C2 80", kRoom, "80", OK, 2},  // U+0080 kept as the byte, not taken for the euro
      {U8, ANSI, "C3 A9 C5 93", kRoom, "E9 9C", OK, 4},
      {U8, ANSI, "E2 84 A2", kRoom, "99", OK, 3},
      {U8, ANSI, "E2 82 AD", kRoom, "", NOMAP, 0},
      {U8, ANSI, "F0 9F 98 80", kRoom, "", NOMAP, 0},
      {U8, ANSI, "C3", kRoom, "", PART, 0},
      {U8, OEM, "C3 A9", kRoom, "82", OK, 2},
      {U8, OEM, "E2 82 A7 C2 A0", kRoom, "9E FF", OK, 5},
      {U8, OEM, "C2 80", kRoom, "", NOMAP, 0},
      {U8, OEM, "C1 81", kRoom, "41", OK, 2},  // overlong forms are accepted
      {U8, OEM, "C3", kRoom, "", PART, 0},
      {U8, MAC, "C3 A9", kRoom, "8E", OK, 2},
      {U8, MAC, "E2 82 AC EF A3 BF", kRoom, "DB F0", OK, 6},
      {U8, MAC, "C2 A4", kRoom, "", NOMAP, 0},
      {U8, MAC, "C3", kRoom, "", PART, 0},
      {U8, ISO, "61 62 63", 2, "61 62", OK, 2},  // a full destination is no error
      {U8, ANSI, "61 C3 A9", 1, "61", OK, 1},
  };
  CheckCases(cases, sizeof cases / sizeof cases[0]);
}

TEST(CharSetCvtCvt, FromSingleByteSetsToUtf8) {
  // For winansi this direction is stricter than the other one. Byte 81 has no character and stops
  // the call, although C2 81 converts to 81 in the test above, so a text with that byte does not
  // make the round trip.
  const CvtCase cases[] = {
      {ISO, U8, "41 E9 80 FF", kRoom, "41 C3 A9 C2 80 C3 BF", OK, 4},
      {ANSI, U8, "80", kRoom, "E2 82 AC", OK, 1},
      {ANSI, U8, "E9 A0", kRoom, "C3 A9 C2 A0", OK, 2},
      {ANSI, U8, "41 81", kRoom, "41", NOMAP, 1},
      {ANSI, U8, "8D", kRoom, "", NOMAP, 0},
      {ANSI, U8, "8F", kRoom, "", NOMAP, 0},
      {ANSI, U8, "90", kRoom, "", NOMAP, 0},
      {ANSI, U8, "9D", kRoom, "", NOMAP, 0},
      {OEM, U8, "9E", kRoom, "E2 82 A7", OK, 1},
      {OEM, U8, "82 FF", kRoom, "C3 A9 C2 A0", OK, 2},
      {MAC, U8, "8E DB F0", kRoom, "C3 A9 E2 82 AC EF A3 BF", OK, 3},
      // No room for the whole character: the cursors stay before it.
      {OEM, U8, "41 9E", 3, "41", PART, 1},
      {ANSI, U8, "80", 2, "", PART, 0},
      {ISO, U8, "E9", 1, "", PART, 0},
      {ISO, U8, "61 62 63", 2, "61 62", OK, 2},
  };
  CheckCases(cases, sizeof cases / sizeof cases[0]);
}

TEST(CharSetCvtCvt, IdentityCopiesWhatFitsAndNeverFails) {
  // The bytes are not examined: C3 41 is no valid UTF-8 and still passes, as does winansi 81. A
  // short destination cuts at any byte, even inside a character.
  const CvtCase cases[] = {
      {U8, U8, "C3 41 FF 00", kRoom, "C3 41 FF 00", OK, 4},
      {U8, U8, "C3 41 FF 00", 2, "C3 41", OK, 2},
      {ANSI, ANSI, "81", kRoom, "81", OK, 1},
      {U8, U8, "", kRoom, "", OK, 0},
  };
  CheckCases(cases, sizeof cases / sizeof cases[0]);
}

TEST(CharSetCvtCvt, ReturnsZeroAndKeepsAnEarlierError) {
  std::unique_ptr<CharSetCvt> cvt(CharSetCvt::FindCvt(U8, ISO));
  const std::string bad = Hex("E2 82 AC");
  const char *s = bad.data();
  char out[8];
  char *d = out;
  cvt->ResetErr();
  // The result is 0 even though the call stops at once on a character without a mapping. Callers
  // learn of the failure from LastErr and from the source cursor, which has not moved.
  EXPECT_EQ(cvt->Cvt(&s, bad.data() + bad.size(), &d, out + sizeof out), 0);
  EXPECT_EQ(cvt->LastErr(), NOMAP);
  // A clean call does not clear the state: callers reset it.
  const std::string good = "ok";
  // The source cursor still stands at the character that failed, so it is set to the new text. The
  // destination cursor goes on from where the first call left it.
  s = good.data();
  cvt->Cvt(&s, good.data() + good.size(), &d, out + sizeof out);
  EXPECT_EQ(cvt->LastErr(), NOMAP);
  cvt->ResetErr();
  EXPECT_EQ(cvt->LastErr(), OK);
}

// Whole-text cases for CvtBuffer and FastCvt, which give the same results.
struct WholeCase {
  int from, to;
  std::string in;
  // Null and "" mean different things: an empty input succeeds with an empty result, while null
  // says that the conversion failed.
  const char *out;  // hex, or null for no result
};

// A character cut off at the end makes the whole conversion fail here, since no later call can
// supply its other bytes. The exception is UTF-8 to UTF-8, which copies the lone C3.
std::vector<WholeCase> WholeCases() {
  return {
      {U8, ISO, Hex("63 61 66 C3 A9"), "63 61 66 E9"},
      {U8, ISO, "", ""},
      {U8, ISO, Hex("E2 82 AC"), nullptr},
      {U8, ISO, Hex("C3"), nullptr},
      {U8, U16, Hex("C3"), nullptr},
      {U8, ANSI, Hex("C3"), nullptr},
      {U8, OEM, Hex("C3"), nullptr},
      {U8, MAC, Hex("C3"), nullptr},
      {U8, U8, Hex("C3"), "C3"},
      {U16, U8, Hex("41 00 42"), nullptr},  // odd last byte
      // One short character that needs three times its size.
      {ANSI, U8, Hex("80"), "E2 82 AC"},
      {OEM, U8, Hex("9E"), "E2 82 A7"},
      {OEM, U8, Hex("9E 9E"), "E2 82 A7 E2 82 A7"},
      {ANSI, U8, Hex("81"), nullptr},
      {U8, U16, "A", "41 00"},
  };
}

TEST(CharSetCvtWholeText, CvtBufferAndFastCvtConvertOrGiveNull) {
  for (bool fast : {false, true}) {
    for (const WholeCase &c : WholeCases()) {
      SCOPED_TRACE(testing::Message() << (fast ? "FastCvt " : "CvtBuffer ") << CharSetCvt::Name(c.from)
                                      << " -> " << CharSetCvt::Name(c.to) << ": " << ToHex(c.in));
      std::unique_ptr<CharSetCvt> cvt(CharSetCvt::FindCvt(c.from, c.to));
      // No result has this length, so a helper that succeeds without storing one fails the check
      // below.
      int len = -1;
      const int n = static_cast<int>(c.in.size());
      std::unique_ptr<char[]> owned;
      char *out = fast ? cvt->FastCvt(c.in.data(), n, &len) : cvt->CvtBuffer(c.in.data(), n, &len);
      // CvtBuffer hands its array to the caller, while FastCvt returns the converter's own buffer.
      // Taking ownership of the latter would free it twice.
      if (!fast) owned.reset(out);
      if (!c.out) {
        EXPECT_EQ(out, nullptr);
        continue;
      }
      ASSERT_NE(out, nullptr);
      std::string want = Hex(c.out);
      ASSERT_EQ(len, static_cast<int>(want.size()));
      EXPECT_EQ(ToHex(std::string(out, len)), ToHex(want));
      // Two zero bytes follow the text and are not counted in the length. Two are needed because
      // one would not end a UTF-16 string; they are required after single-byte results as well.
      EXPECT_EQ(out[len], 0);
      EXPECT_EQ(out[len + 1], 0);
    }
  }
}

TEST(CharSetCvtCvtBuffer, GrowsForLongerResults) {
  std::unique_ptr<CharSetCvt> cvt(CharSetCvt::FindCvt(U8, U16));
  std::string ascii(1000, 'x');
  int len = 0;
  std::unique_ptr<char[]> out(cvt->CvtBuffer(ascii.data(), 1000, &len));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(len, 2000);
  // The last of the 1000 units starts at byte 1998. Its low byte comes first, as on a
  // little-endian machine, so the pair reads 78 00.
  EXPECT_EQ(out[1998], 'x');
  EXPECT_EQ(out[1999], 0);

  out.reset(cvt->CvtBuffer("abc", 3, nullptr));  // no length wanted
  ASSERT_NE(out, nullptr);
}

TEST(CharSetCvtFastCvt, ReusesItsBufferUntilALongerTextComes) {
  std::unique_ptr<CharSetCvt> cvt(CharSetCvt::FindCvt(U8, U16));
  int len = 0;
  char *first = cvt->FastCvt("abcdefgh", 8, &len);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(len, 16);
  // The four bytes fit where sixteen stood, so the same buffer comes back and the first text is
  // overwritten. A caller that wants to keep a result has to copy it before the next call.
  char *second = cvt->FastCvt("xy", 2, &len);
  EXPECT_EQ(second, first);
  EXPECT_EQ(len, 4);
  // Six bytes are compared: two units and the terminator. The last two must be written anew,
  // because the earlier text left the c of abcdefgh there.
  EXPECT_EQ(memcmp(second, "x\0y\0\0\0", 6), 0);

  std::string longer(5000, 'z');
  // A longer text may move the buffer, so neither first nor second is read after this call.
  char *third = cvt->FastCvt(longer.data(), 5000, &len);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(len, 10000);
  EXPECT_EQ(third[9998], 'z');
  // A failure after a success leaves the converter usable.
  EXPECT_EQ(cvt->FastCvt("\xC3", 1, &len), nullptr);
  EXPECT_EQ(cvt->LastErr(), PART);
  // ResetErr is not called in between, so the partial character kept from the failed call must not
  // make this one fail.
  EXPECT_NE(cvt->FastCvt("q", 1, &len), nullptr);
  EXPECT_EQ(len, 2);
}

TEST(CharSetCvtMapThru, FindsEveryKeyAndNothingElse) {
  const CharSetCvt::MapEnt table[] = {{0x10, 1}, {0x20, 2}, {0x30, 3}, {0x40, 4}, {0x50, 5}};
  // Each count makes only a prefix of the table visible, from empty to full, so both odd and even
  // sizes are searched. With a count of 2, key 0x30 must give the default although it stands right
  // behind the prefix.
  for (int count = 0; count <= 5; count++) {
    for (int i = 0; i < 5; i++)
      EXPECT_EQ(CharSetCvt::MapThru(table[i].key, table, count, 0xFFFC), i < count ? table[i].value : 0xFFFC)
          << count << " " << i;
    // One key below the first entry, two in gaps, and two above the last, including the largest
    // 16-bit value.
    for (unsigned short absent : {0x00, 0x15, 0x45, 0x60, 0xFFFF})
      EXPECT_EQ(CharSetCvt::MapThru(absent, table, count, 0xFFFC), 0xFFFC);
  }
}

// Each reverse table is the forward table's pairs sorted by Unicode value.
TEST(CharSetCvtTables, ReverseTablesInvertTheForwardTables) {
  // A forward table is indexed by the byte minus 0x80. Winansi needs 32 entries, for 0x80 to 0x9F,
  // and five of them have no character, which leaves 27 in its reverse table.
  struct Set {
    const char *name;
    const unsigned short *forward;
    int forwardCount;
    const CharSetCvt::MapEnt *reverse;
    int reverseCount;
  } sets[] = {
      {"winansi", WinAnsitoUCS2, 32, UCS2toWinAnsi, 27},
      {"winoem", WinOemtoUCS2, 128, UCS2toWinOem, 128},
      {"macosroman", MacRomantoUCS2, 128, UCS2toMacRoman, 128},
  };
  for (const Set &s : sets) {
    SCOPED_TRACE(s.name);
    // Strictly rising keys also rule out duplicates, so no character can have two bytes.
    for (int i = 1; i < s.reverseCount; i++) EXPECT_LT(s.reverse[i - 1].key, s.reverse[i].key) << i;
    std::set<int> bytes;
    for (int i = 0; i < s.reverseCount; i++) {
      int b = s.reverse[i].value;
      // These two stop the test before a bad byte is used as an index into the forward table
      // below.
      ASSERT_GE(b, 0x80);
      ASSERT_LT(b, 0x80 + s.forwardCount);
      EXPECT_EQ(s.forward[b - 0x80], s.reverse[i].key) << b;
      bytes.insert(b);
    }
    int mapped = 0;
    for (int i = 0; i < s.forwardCount; i++) mapped += s.forward[i] != CharSetCvt::kUnmapped;
    // The set drops repeated bytes. If one byte stood in two entries, the set would be smaller
    // than the number of mapped bytes, so this and the next check together leave no byte out and
    // none doubled.
    EXPECT_EQ(static_cast<int>(bytes.size()), mapped);
    EXPECT_EQ(mapped, s.reverseCount);
  }
}

TEST(CharSetCvtPrintmap, WritesTheDebuggingLines) {
  CharSetCvt cvt;
  testing::internal::CaptureStdout();
  cvt.printmap(0x20AC, 0x80, 0x20AC);
  // 0xFFFE as the way back is printed as a word instead of a number. The form with two arguments
  // leaves out the third column.
  cvt.printmap(0x0081, 0x81, 0xFFFE);
  cvt.printmap(0x00E9, 0xE9);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "20ac -> 0080 -> 20ac\n"
            "0081 -> 0081 -> unknown\n"
            "00e9 -> 00e9\n");
}

}  // namespace
