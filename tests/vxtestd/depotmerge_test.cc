// The server's three-way merge: which pieces, with which bits, a pair of
// edits of one base text becomes.

#include "vxtestd/depot/depotmerge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testenv.h"

namespace {

// The merge of three texts, as "bits:text" with the text's newlines shown
// as '|'.
std::vector<std::string> Merged(const std::string &base, const std::string &theirs,
                                const std::string &yours) {
  vxtest::TempDir dir;
  const std::string texts[3] = {base, theirs, yours};
  const std::string paths[3] = {dir.Sub("base"), dir.Sub("theirs"), dir.Sub("yours")};
  for (int i = 0; i < 3; ++i) vxtest::WriteFile(paths[i], texts[i]);
  std::vector<MergePiece> pieces;
  std::string error;
  EXPECT_TRUE(MergeThree(paths, &pieces, &error)) << error;
  std::vector<std::string> out;
  for (const MergePiece &p : pieces) {
    std::string t = texts[p.file].substr(static_cast<size_t>(p.from), static_cast<size_t>(p.to - p.from));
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
      {"an empty base", "", "t\n", "y\n", {"15:", "17:", "26:t|", "28:y|", "15:"}},
  };
  for (const Case &c : cases) EXPECT_EQ(Merged(c.base, c.theirs, c.yours), c.pieces) << c.name;
}

// Far apart edits of a long file stay apart, however long the file: one
// side changes lines 100 and 9000, the other line 5000 of 10,000.
TEST(DepotMerge, FarEditsOfALongFileMergeWithoutConflict) {
  std::string base, theirs, yours;
  for (int i = 1; i <= 10000; ++i) {
    std::string line = "line " + std::to_string(i) + "\n";
    base += line;
    theirs += i == 100 || i == 9000 ? "theirs " + line : line;
    yours += i == 5000 ? "yours " + line : line;
  }
  std::vector<std::string> pieces = Merged(base, theirs, yours);
  int conflicts = 0, theirPieces = 0, yourPieces = 0;
  for (const std::string &p : pieces) {
    conflicts += p.compare(0, 3, "17:") == 0;
    theirPieces += p.compare(0, 3, "10:") == 0;
    yourPieces += p.compare(0, 3, "12:") == 0;
  }
  EXPECT_EQ(conflicts, 0);
  EXPECT_EQ(theirPieces, 2);
  EXPECT_EQ(yourPieces, 1);
  EXPECT_TRUE(std::find(pieces.begin(), pieces.end(), "12:yours line 5000|") != pieces.end());
}

TEST(DepotMerge, AFileThatCannotBeReadIsAnError) {
  vxtest::TempDir dir;
  vxtest::WriteFile(dir.Sub("base"), "a\n");
  vxtest::WriteFile(dir.Sub("theirs"), "b\n");
  const std::string paths[3] = {dir.Sub("base"), dir.Sub("theirs"), dir.Sub("missing")};
  std::vector<MergePiece> pieces;
  std::string error;
  EXPECT_FALSE(MergeThree(paths, &pieces, &error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

}  // namespace
