/*
 * Checks how a string of flag letters becomes the three fields of DiffFlags: output type,
 * comparison rule and context line count. A table covers single letters, combinations and odd
 * input, and the other tests cover using one object again and passing a counted string.
 */
#include "diff/diffflags.h"

#include <gtest/gtest.h>

#include "support/strbuf.h"

namespace {

struct FlagCase {
  const char *letters;
  int diffType;
  int sequence;
  int contextLines;
};

// The letter h sets both the type and the comparison rule, while b sets just the rule. So "hb"
// keeps HTML but compares by space change, and in "bh" the h replaces the rule with words. Digits
// accumulate across letters: "1u2" is 1, then 1 * 10 + 2 = 12.
const FlagCase kCases[] = {
    {nullptr, DiffFlags::DiffTypeNormal, DiffFlags::SeqLines, 0},
    {"", DiffFlags::DiffTypeNormal, DiffFlags::SeqLines, 0},
    {"c", DiffFlags::DiffTypeContext, DiffFlags::SeqLines, 0},
    {"C", DiffFlags::DiffTypeContext, DiffFlags::SeqLines, 0},
    {"12u", DiffFlags::DiffTypeUnified, DiffFlags::SeqLines, 12},
    {"u3", DiffFlags::DiffTypeUnified, DiffFlags::SeqLines, 3},
    {"U", DiffFlags::DiffTypeUnified, DiffFlags::SeqLines, 0},
    {"n", DiffFlags::DiffTypeRcs, DiffFlags::SeqLines, 0},
    {"s", DiffFlags::DiffTypeSummary, DiffFlags::SeqLines, 0},
    {"h", DiffFlags::DiffTypeHtml, DiffFlags::SeqWords, 0},
    {"H", DiffFlags::DiffTypeHtml, DiffFlags::SeqWords, 0},
    {"b", DiffFlags::DiffTypeNormal, DiffFlags::SeqSpaceChange, 0},
    {"w", DiffFlags::DiffTypeNormal, DiffFlags::SeqNoSpace, 0},
    // A later letter of the same field wins.
    {"hb", DiffFlags::DiffTypeHtml, DiffFlags::SeqSpaceChange, 0},
    {"bh", DiffFlags::DiffTypeHtml, DiffFlags::SeqWords, 0},
    {"uc", DiffFlags::DiffTypeContext, DiffFlags::SeqLines, 0},
    {"bw", DiffFlags::DiffTypeNormal, DiffFlags::SeqNoSpace, 0},
    // Digits anywhere build one number; other letters are ignored.
    {"1u2", DiffFlags::DiffTypeUnified, DiffFlags::SeqLines, 12},
    {"-xz?u5", DiffFlags::DiffTypeUnified, DiffFlags::SeqLines, 5},
    // An absurd count saturates instead of overflowing.
    {"u99999999999999", DiffFlags::DiffTypeUnified, DiffFlags::SeqLines, 0x7fffffff},
};

TEST(DiffFlags, ReadsLettersLeftToRight) {
  for (const FlagCase &c : kCases) {
    SCOPED_TRACE(c.letters ? c.letters : "(null)");
    DiffFlags f;
    f.Init(c.letters);
    EXPECT_EQ(f.diffType, c.diffType);
    EXPECT_EQ(f.sequence, c.sequence);
    EXPECT_EQ(f.contextLines, c.contextLines);
  }
}

TEST(DiffFlags, InitResetsEarlierValues) {
  DiffFlags f;
  // These letters move all three fields off their defaults, so the next Init has something to
  // reset in each.
  f.Init("hb7");
  f.Init("");
  EXPECT_EQ(f.diffType, DiffFlags::DiffTypeNormal);
  EXPECT_EQ(f.sequence, DiffFlags::SeqLines);
  EXPECT_EQ(f.contextLines, 0);
}

TEST(DiffFlags, TakesCountedStrings) {
  // Only the counted bytes count, not what follows them.
  char text[] = "u4c";
  // The count of 2 covers "u4"; reading on to the c would turn the type into context.
  StrRef s(text, 2);
  DiffFlags f;
  f.Init(&s);
  EXPECT_EQ(f.diffType, DiffFlags::DiffTypeUnified);
  EXPECT_EQ(f.contextLines, 4);
  // The cast picks the StrPtr overload, as a bare nullptr would fit the character pointer equally
  // well.
  f.Init(static_cast<const StrPtr *>(nullptr));
  EXPECT_EQ(f.diffType, DiffFlags::DiffTypeNormal);
  EXPECT_EQ(f.contextLines, 0);
}

}  // namespace
