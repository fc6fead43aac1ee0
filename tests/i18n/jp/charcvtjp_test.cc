// The Japanese converters on small inputs: the sample rows, the user-defined
// areas, the one-way and vendor mappings, the errors and where they leave the
// cursors, conversion in small pieces, and the debugging prints.

#include "i18n/jp/charcvtjp.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "cvttest.h"
#include "i18n/jp/jptables.h"

using cvttest::Hex;
using cvttest::RunCvt;
using cvttest::ToHex;

namespace {

enum Kind { kToSjis, kFromSjis, kToEuc, kFromEuc };

std::unique_ptr<CharSetCvt> Make(Kind k) {
  switch (k) {
    case kToSjis:
      return std::make_unique<CharSetCvtUTF8toShiftJis>();
    case kFromSjis:
      return std::make_unique<CharSetCvtShiftJistoUTF8>();
    case kToEuc:
      return std::make_unique<CharSetCvtUTF8toEUCJP>();
    case kFromEuc:
      return std::make_unique<CharSetCvtEUCJPtoUTF8>();
  }
  return nullptr;
}

const char *const kKindNames[] = {"UTF-8 to Shift-JIS", "Shift-JIS to UTF-8", "UTF-8 to EUC-JP",
                                  "EUC-JP to UTF-8"};

const int kNone = CharSetCvt::ErrNone;
const int kNoMap = CharSetCvt::ErrNoMapping;
const int kPartial = CharSetCvt::ErrPartialChar;

struct Case {
  Kind kind;
  const char *in;  // hex
  size_t room;     // destination bytes
  const char *out;
  int err;
  size_t consumed;
};

void Check(const Case &c) {
  std::unique_ptr<CharSetCvt> cvt = Make(c.kind);
  std::string in = Hex(c.in);
  cvttest::CvtResult r = RunCvt(cvt.get(), in, c.room);
  SCOPED_TRACE(testing::Message() << kKindNames[c.kind] << ": " << c.in << " into " << c.room);
  EXPECT_EQ(ToHex(r.out), ToHex(Hex(c.out)));
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.consumed, c.consumed);
}

TEST(JapaneseCvt, SampleRowsBothWays) {
  const Case cases[] = {
      {kToSjis, "E3 81 82", 8, "82 A0", kNone, 3},  // U+3042
      {kToEuc, "E3 81 82", 8, "A4 A2", kNone, 3},
      {kFromSjis, "82 A0", 8, "E3 81 82", kNone, 2},
      {kFromEuc, "A4 A2", 8, "E3 81 82", kNone, 2},
      {kToSjis, "E6 BC A2", 8, "8A BF", kNone, 3},  // U+6F22
      {kToEuc, "E6 BC A2", 8, "B4 C1", kNone, 3},
      {kToSjis, "EF BD B1", 8, "B1", kNone, 3},  // U+FF71 half-width katakana
      {kToEuc, "EF BD B1", 8, "8E B1", kNone, 3},
      {kFromEuc, "8E B1", 8, "EF BD B1", kNone, 2},
      {kToSjis, "E2 91 A0", 8, "87 40", kNone, 3},  // U+2460 from NEC row 13
      {kToEuc, "E2 91 A0", 8, "AD A1", kNone, 3},
      {kToSjis, "E3 80 9C", 8, "81 60", kNone, 3},  // U+301C
      {kToEuc, "E3 80 9C", 8, "A1 C1", kNone, 3},
      {kFromEuc, "8F B0 A1", 8, "E4 B8 82", kNone, 3},  // JIS X 0212 U+4E02
      {kToEuc, "E4 B8 82", 8, "8F B0 A1", kNone, 3},
      // Controls and ASCII pass unchanged.
      {kToSjis, "00 0A 41 7E", 8, "00 0A 41 7E", kNone, 4},
      {kFromSjis, "00 0A 41 7E", 8, "00 0A 41 7E", kNone, 4},
      {kToEuc, "00 0A 41 7E", 8, "00 0A 41 7E", kNone, 4},
      {kFromEuc, "00 0A 41 7E", 8, "00 0A 41 7E", kNone, 4},
  };
  for (const Case &c : cases) Check(c);
}

TEST(JapaneseCvt, UserDefinedAreasByFormula) {
  const Case cases[] = {
      {kToSjis, "EE 80 80", 8, "F0 40", kNone, 3},  // U+E000
      {kToEuc, "EE 80 80", 8, "F5 A1", kNone, 3},
      {kToSjis, "EE 80 BE", 8, "F0 7E", kNone, 3},  // U+E03E, the last before 0x7F
      {kToSjis, "EE 80 BF", 8, "F0 80", kNone, 3},  // U+E03F skips 0x7F
      {kToSjis, "EE 9D 97", 8, "F9 FC", kNone, 3},  // U+E757
      {kToEuc, "EE 9D 97", 8, "8F FE FE", kNone, 3},
      {kToEuc, "EE 8E AB", 8, "FE FE", kNone, 3},     // U+E3AB, last JIS X 0208 row
      {kToEuc, "EE 8E AC", 8, "8F F5 A1", kNone, 3},  // U+E3AC, first JIS X 0212 row
      {kToSjis, "EE 9D 98", 8, "", kNoMap, 0},        // U+E758
      {kToEuc, "EE 9D 98", 8, "", kNoMap, 0},
      {kFromSjis, "F0 40", 8, "EE 80 80", kNone, 2},
      {kFromSjis, "F0 80", 8, "EE 80 BF", kNone, 2},
      {kFromSjis, "F9 FC", 8, "EE 9D 97", kNone, 2},
      {kFromSjis, "F0 7F", 8, "", kNoMap, 0},
      {kFromSjis, "F0 3F", 8, "", kNoMap, 0},
      {kFromSjis, "F0 FD", 8, "", kNoMap, 0},
      {kFromEuc, "F5 A1", 8, "EE 80 80", kNone, 2},
      {kFromEuc, "8F F5 A1", 8, "EE 8E AC", kNone, 3},
      {kFromEuc, "8F FE FE", 8, "EE 9D 97", kNone, 3},
      {kFromEuc, "F5 FF", 8, "", kNoMap, 0},
      // Rows 89 to 92 hold the IBM extensions, which win over the formula;
      // so the characters the formula puts on their codes have no EUC-JP
      // code, while the two free cells of those rows keep theirs.
      {kFromEuc, "F9 A1", 8, "E7 BA 8A", kNone, 2},
      {kToEuc, "EE 85 B8", 8, "", kNoMap, 0},      // U+E178, would be F9 A1
      {kToEuc, "EE 85 B7", 8, "F8 FE", kNone, 3},  // U+E177, the cell before
      {kToEuc, "EE 8B A0", 8, "FC EF", kNone, 3},  // U+E2E0, a free cell
      {kFromEuc, "FC EF", 8, "EE 8B A0", kNone, 2},
  };
  for (const Case &c : cases) Check(c);
}

TEST(JapaneseCvt, OneWayAndVendorMappings) {
  const Case cases[] = {
      {kToSjis, "EF BD 9E", 8, "81 60", kNone, 3},  // U+FF5E writes as the wave dash
      {kFromSjis, "81 60", 8, "E3 80 9C", kNone, 2},
      {kToEuc, "EF BD 9E", 8, "", kNoMap, 0},
      {kToSjis, "C2 A5", 8, "5C", kNone, 2},  // U+00A5
      {kToEuc, "C2 A5", 8, "5C", kNone, 2},
      {kFromSjis, "5C", 8, "5C", kNone, 1},
      {kFromEuc, "5C", 8, "5C", kNone, 1},
      {kToSjis, "E2 80 BE", 8, "7E", kNone, 3},  // U+203E
      {kToSjis, "C2 AC", 8, "81 CA", kNone, 2},  // U+00AC
      {kFromSjis, "81 CA", 8, "EF BF A2", kNone, 2},
      {kToEuc, "C2 A6", 8, "8F A2 C3", kNone, 2},  // U+00A6
      {kFromEuc, "8F A2 C3", 8, "EF BF A4", kNone, 3},
      {kToEuc, "EF BF A0", 8, "A1 F1", kNone, 3},  // U+FFE0
      {kFromEuc, "8F A2 B7", 8, "7E", kNone, 3},
      // Several codes for one character: JIS X 0208 over NEC row 13 over IBM
      // over the NEC-selected copy.
      {kToSjis, "E2 88 B5", 8, "81 E6", kNone, 3},  // U+2235
      {kToSjis, "E2 85 A0", 8, "87 54", kNone, 3},  // U+2160
      {kToSjis, "E2 85 B0", 8, "FA 40", kNone, 3},  // U+2170
      {kToEuc, "E2 85 A0", 8, "AD B5", kNone, 3},
      {kToEuc, "E2 85 B0", 8, "8F F3 F3", kNone, 3},
      // The extra single bytes; in EUC-JP they are katakana codes.
      {kFromSjis, "A0", 8, "EF A3 B0", kNone, 1},
      {kToSjis, "EF A3 B3", 8, "FF", kNone, 3},
      {kToEuc, "EF A3 B0", 8, "8E A0", kNone, 3},
      {kToEuc, "EF A3 B3", 8, "8E FF", kNone, 3},
      {kFromEuc, "8E FD", 8, "EF A3 B1", kNone, 2},
      // DEL: itself in Shift-JIS, nothing in EUC-JP.
      {kToSjis, "7F", 8, "7F", kNone, 1},
      {kFromSjis, "7F", 8, "7F", kNone, 1},
      {kToEuc, "41 7F", 8, "41", kNoMap, 1},
      {kFromEuc, "41 7F 41", 8, "41", kNoMap, 1},
  };
  for (const Case &c : cases) Check(c);
}

TEST(JapaneseCvt, ErrorsLeaveTheSourceCursorBeforeTheCharacter) {
  const Case cases[] = {
      // Cut off at the source end.
      {kFromSjis, "41 82", 8, "41", kPartial, 1},
      {kToSjis, "41 E3 81", 8, "41", kPartial, 1},
      {kToEuc, "41 E3 81", 8, "41", kPartial, 1},
      {kFromEuc, "41 A4", 8, "41", kPartial, 1},
      {kFromEuc, "41 8E", 8, "41", kPartial, 1},
      {kFromEuc, "41 8F A2", 8, "41", kPartial, 1},
      {kToSjis, "41 F0 9F 98", 8, "41", kPartial, 1},
      // No counterpart.
      {kToSjis, "41 F0 9F 98 80", 8, "41", kNoMap, 1},  // U+1F600
      {kToEuc, "41 F0 9F 98 80", 8, "41", kNoMap, 1},
      {kToSjis, "41 A7", 8, "41", kNoMap, 1},      // a stray trailing byte
      {kToEuc, "41 A7", 8, "41 A1 F8", kNone, 2},  // ... is U+00A7 in EUC-JP
      {kToSjis, "41 FE", 8, "41", kNoMap, 1},      // never UTF-8
      {kToEuc, "41 FE", 8, "41", kNoMap, 1},
      {kToSjis, "41 E2 82 AC", 8, "41", kNoMap, 1},  // U+20AC
      {kFromSjis, "41 80", 8, "41", kNoMap, 1},
      {kFromSjis, "41 82 0A", 8, "41", kNoMap, 1},
      {kFromEuc, "41 A4 41", 8, "41", kNoMap, 1},
      {kFromEuc, "41 8E 41", 8, "41", kNoMap, 1},     // 8E takes only upper-half bytes
      {kFromEuc, "41 8F 41 41", 8, "41", kNoMap, 1},  // nor does 8F
      {kFromEuc, "41 8E E0", 8, "41", kNoMap, 1},
      // No room for the whole next character.
      {kToSjis, "41 E3 81 82", 2, "41", kPartial, 1},
      {kToEuc, "41 EE 9D 97", 3, "41", kPartial, 1},
      {kToEuc, "41 EF BD B1", 2, "41", kPartial, 1},
      {kFromSjis, "41 82 A0", 3, "41", kPartial, 1},
      {kFromEuc, "41 A4 A2", 3, "41", kPartial, 1},
      // A full destination after a whole character is no error.
      {kToSjis, "41 42", 1, "41", kNone, 1},
      {kFromEuc, "A4 A2 41", 3, "E3 81 82", kNone, 2},
  };
  for (const Case &c : cases) Check(c);
}

// Text with every kind of character both sets share, as UTF-8; U+7E8A is
// JIS X 0212 in EUC-JP, U+2170 in its IBM rows.
const char kMixed[] =
    "41 E3 81 82 EF BD B1 E6 BC A2 E2 91 A0 0A EE 80 80 EE 9D 97 "
    "E7 BA 8A 20 E3 80 9C C2 A2 EF A3 B0 7E EE 8E AC E2 85 B0 E3 81 84 42";

// A caller that feeds the source in pieces and keeps what Cvt left over must
// get the same as one call over the whole.
TEST(JapaneseCvt, ConvertsInSmallPieces) {
  std::string utf8 = Hex(kMixed);
  std::string sjis = RunCvt(Make(kToSjis).get(), utf8, 256).out;
  std::string euc = RunCvt(Make(kToEuc).get(), utf8, 256).out;
  const std::pair<Kind, std::string> inputs[] = {
      {kToSjis, utf8}, {kFromSjis, sjis}, {kToEuc, utf8}, {kFromEuc, euc}};
  for (const auto &in : inputs) {
    std::unique_ptr<CharSetCvt> cvt = Make(in.first);
    cvttest::CvtResult whole = RunCvt(cvt.get(), in.second, 256);
    ASSERT_EQ(whole.err, kNone) << kKindNames[in.first];
    ASSERT_EQ(whole.consumed, in.second.size());
    for (size_t piece = 1; piece <= 5; piece++) {
      for (size_t room = 3; room <= 6; room++) {
        SCOPED_TRACE(testing::Message()
                     << kKindNames[in.first] << ", pieces of " << piece << ", room " << room);
        std::string out;
        size_t pos = 0, arrived = 0;
        for (int steps = 0; pos < in.second.size() && steps < 1000; steps++) {
          arrived = std::min(in.second.size(), std::max(arrived, pos) + piece);
          cvttest::CvtResult r = RunCvt(cvt.get(), in.second.substr(pos, arrived - pos), room);
          ASSERT_NE(r.err, kNoMap);
          out += r.out;
          pos += r.consumed;
        }
        EXPECT_EQ(ToHex(out), ToHex(whole.out));
      }
    }
  }
}

TEST(JapaneseCvt, WholeBufferHelpers) {
  std::string utf8 = Hex(kMixed);
  for (Kind to : {kToSjis, kToEuc}) {
    SCOPED_TRACE(kKindNames[to]);
    std::unique_ptr<CharSetCvt> cvt = Make(to);
    int len = 0;
    std::unique_ptr<char[]> out(cvt->CvtBuffer(utf8.data(), static_cast<int>(utf8.size()), &len));
    ASSERT_NE(out, nullptr);
    std::unique_ptr<CharSetCvt> back(cvt->ReverseCvt());
    int backLen = 0;
    std::unique_ptr<char[]> again(back->CvtBuffer(out.get(), len, &backLen));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(ToHex(std::string(again.get(), backLen)), ToHex(utf8));
    // Without the final "B" and the last byte of the two-byte character before.
    EXPECT_EQ(back->FastCvt(out.get(), len - 2, &backLen), nullptr);
    EXPECT_EQ(back->LastErr(), kPartial);
  }
}

TEST(JapaneseCvt, CloneAndReverseGiveFreshConverters) {
  const std::type_info *const types[] = {&typeid(CharSetCvtUTF8toShiftJis), &typeid(CharSetCvtShiftJistoUTF8),
                                         &typeid(CharSetCvtUTF8toEUCJP), &typeid(CharSetCvtEUCJPtoUTF8)};
  const Kind reverse[] = {kFromSjis, kToSjis, kFromEuc, kToEuc};
  for (Kind k : {kToSjis, kFromSjis, kToEuc, kFromEuc}) {
    SCOPED_TRACE(kKindNames[k]);
    std::unique_ptr<CharSetCvt> cvt = Make(k);
    RunCvt(cvt.get(), Hex("F0 9F 98 80 FF 80"), 8);  // sets an error
    ASSERT_NE(cvt->LastErr(), kNone);
    std::unique_ptr<CharSetCvt> clone(cvt->Clone()), rev(cvt->ReverseCvt());
    EXPECT_EQ(typeid(*clone), *types[k]);
    EXPECT_EQ(typeid(*rev), *types[reverse[k]]);
    EXPECT_EQ(clone->LastErr(), kNone);
    EXPECT_EQ(rev->LastErr(), kNone);
  }
}

TEST(JapaneseCvt, TablesAreSortedAndOfTheirSize) {
  struct Table {
    const char *name;
    const CharSetCvt::MapEnt *ent;
    int count, mapCount, want;
  } tables[] = {
      {"UCS2toShiftJis", UCS2toShiftJis, UCS2toShiftJisCount, CharSetCvtUTF8toShiftJis::MapCount(), 7497},
      {"ShiftJistoUCS2", ShiftJistoUCS2, ShiftJistoUCS2Count, CharSetCvtShiftJistoUTF8::MapCount(), 7887},
      {"UCS2toEUCJP", UCS2toEUCJP, UCS2toEUCJPCount, CharSetCvtUTF8toEUCJP::MapCount(), 13279},
      {"EUCJPtoUCS2", EUCJPtoUCS2, EUCJPtoUCS2Count, CharSetCvtEUCJPtoUTF8::MapCount(), 13671},
  };
  for (const Table &t : tables) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(t.count, t.want);
    EXPECT_EQ(t.mapCount, t.want);
    for (int i = 1; i < t.count; i++) ASSERT_LT(t.ent[i - 1].key, t.ent[i].key) << "entry " << i;
  }
}

TEST(JapaneseCvt, PrintmapFormats) {
  CharSetCvtUTF8toShiftJis toSjis;
  CharSetCvtShiftJistoUTF8 fromSjis;
  CharSetCvtUTF8toEUCJP toEuc;
  CharSetCvtEUCJPtoUTF8 fromEuc;
  struct Print {
    CharSetCvt *cvt;
    unsigned short a, b, c;  // c 0 for the two-value form
    const char *want;
  } prints[] = {
      {&toSjis, 0x3042, 0x82a0, 0x3042, "U+3042 -> 82a0 -> U+3042\n"},
      {&toSjis, 0x3042, 0x82a0, 0xFFFE, "U+3042 -> 82a0 -> unknown\n"},
      {&toSjis, 0x3042, 0x82a0, 0, "U+3042 -> 82a0\n"},
      {&fromSjis, 0x82a0, 0x3042, 0x82a0, "82a0 -> U+3042 -> 82a0\n"},
      {&fromSjis, 0x82a0, 0x3042, 0xFFFE, "82a0 -> U+3042 -> unknown\n"},
      {&fromSjis, 0x00b1, 0xff71, 0, "00b1 -> U+ff71\n"},
      {&toEuc, 0x3042, 0xa4a2, 0x3042, "U+3042 ->   a4a2 -> U+3042\n"},
      {&toEuc, 0xff71, 0x00b1, 0xFFFE, "U+ff71 ->   8eb1 -> unknown\n"},
      {&toEuc, 0xffe4, 0x2243, 0, "U+ffe4 -> 8fa2c3\n"},
      {&toEuc, 0x0041, 0x0041, 0, "U+0041 ->     41\n"},
      {&fromEuc, 0x2243, 0xffe4, 0x00b1, "8fa2c3 -> U+ffe4 ->   8eb1\n"},
      {&fromEuc, 0xa4a2, 0x3042, 0xFFFE, "  a4a2 -> U+3042 -> unknown\n"},
      {&fromEuc, 0x00b1, 0xff71, 0, "  8eb1 -> U+ff71\n"},
  };
  for (const Print &p : prints) {
    testing::internal::CaptureStdout();
    if (p.c)
      p.cvt->printmap(p.a, p.b, p.c);
    else
      p.cvt->printmap(p.a, p.b);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), p.want);
  }
}

}  // namespace
