// The server's three-way merge: which pieces, with which bits, a pair of
// edits of one base text becomes.

#include "vxtestd/depot/depotmerge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The pieces as "bits:text" with the text's newlines shown as '|'.
std::vector<std::string> Shown(const std::vector<MergePiece> &pieces) {
  std::vector<std::string> out;
  for (const MergePiece &p : pieces) {
    std::string t = p.text;
    for (char &c : t)
      if (c == '\n') c = '|';
    out.push_back(std::to_string(p.bits) + ":" + t);
  }
  return out;
}

TEST(DepotMerge, PiecesCarryTheBitsOfTheirRegion) {
  struct Case {
    const char *name, *base, *theirs, *yours;
    std::vector<std::string> pieces;
  } cases[] = {
      {"same", "a\nb\n", "a\nb\n", "a\nb\n", {"15:", "15:a|b|"}},
      {"theirs only", "a\nb\nc\n", "a\nB\nc\n", "a\nb\nc\n", {"15:", "15:a|", "5:b|", "10:B|", "15:c|"}},
      {"yours only, at the start", "a\nb\n", "a\nb\n", "A\nb\n", {"15:", "3:a|", "12:A|", "15:b|"}},
      {"neighbouring lines", "a\nb\n", "A\nb\n", "a\nB\n", {"15:", "5:a|", "10:A|", "3:b|", "12:B|"}},
      {"the same change", "a\nb\n", "a\nX\n", "a\nX\n", {"15:", "15:a|", "1:b|", "14:X|"}},
      {"a conflict at the end",
       "a\nb\n",
       "a\nT\n",
       "a\nY\n",
       {"15:", "15:a|", "17:b|", "26:T|", "28:Y|", "15:"}},
      {"insertions at one place",
       "a\n",
       "a\nt\n",
       "a\ny\n",
       {"15:", "15:a|", "17:", "26:t|", "28:y|", "15:"}},
      {"no final newline", "a", "b", "a", {"15:", "5:a", "10:b"}},
  };
  for (const Case &c : cases) EXPECT_EQ(Shown(MergeThree(c.base, c.theirs, c.yours)), c.pieces) << c.name;
}

}  // namespace
