/*
 * Checks the line comparison itself, mostly through its list of snakes, the runs of lines common
 * to both files. Random small pairs are held against an independent longest-common-subsequence
 * count, and fixed pairs pin down where a change is placed when several places are equally short.
 * Large inputs then check the search limit and the `fallbacks` counter, which tells whether the
 * search gave up on a minimal result.
 */
#include "diff/diffanalyze.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "diffhelpers.h"

namespace {

using difftest::DiffRun;
using difftest::ExpectValidSnakes;
using difftest::RunDiff;
using difftest::SplitLines;

// The length of a longest common subsequence of two line lists.
int LcsLength(const std::vector<std::string> &a, const std::vector<std::string> &b) {
  // Two rows are enough, since a cell needs just the row above and its left neighbour. Index 0
  // stands for an empty prefix and stays 0. The swap after each line of `a` leaves the finished
  // row in `prev`, which is why the result is read from there; an empty `a` gives 0.
  std::vector<int> row(b.size() + 1, 0), prev(b.size() + 1, 0);
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j)
      row[j] = a[i - 1] == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], row[j - 1]);
    std::swap(row, prev);
  }
  return prev[b.size()];
}

std::string RandomLines(std::mt19937 &rng, int count, int alphabet) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::string(1, static_cast<char>('a' + rng() % alphabet)) + "\n";
  return text;
}

// No pure addition or removal could still move one element later.
void ExpectBiasedForward(const DiffRun &run, const std::string &a, const std::string &b) {
  std::vector<std::string> la = SplitLines(a), lb = SplitLines(b);
  for (size_t i = 0; i + 1 < run.snakes.size(); ++i) {
    const Snake &s = run.snakes[i], &t = run.snakes[i + 1];
    // Pure means the gap between the two snakes is empty on one side. The change could slide down
    // if its first line equals the first common line after it: with "a x b" against "a x x b",
    // adding the first x fails this check and adding the second passes. An empty next snake has no
    // line to slide over.
    bool pure = s.endA == t.startA || s.endB == t.startB;
    if (!pure || t.startA == t.endA) continue;
    if (s.endA < static_cast<int>(la.size()) && s.endB < static_cast<int>(lb.size())) {
      EXPECT_NE(la[s.endA], lb[s.endB]) << "change after snake " << i << " could move later";
    }
  }
}

TEST(DiffAnalyze, FindsMinimalDifferencesOfSmallPairs) {
  std::mt19937 rng(7);
  for (int round = 0; round < 600; ++round) {
    // One to five different letters: with one, all lines are equal, and few letters give many
    // equally short differences to choose from. Lengths run from 0 to 39, so empty files can occur
    // too.
    int alphabet = 1 + round % 5;
    std::string a = RandomLines(rng, rng() % 40, alphabet), b = RandomLines(rng, rng() % 40, alphabet);
    SCOPED_TRACE("round " + std::to_string(round));
    DiffRun run = RunDiff(a, b, "");
    ExpectValidSnakes(run, a, b);
    ExpectBiasedForward(run, a, b);
    std::vector<std::string> la = SplitLines(a), lb = SplitLines(b);
    int lcs = LcsLength(la, lb);
    EXPECT_EQ(run.fallbacks, 0);
    // Lines outside the common subsequence are either removed or added, so 3 lines against 4 with
    // 3 in common must give 3 + 4 - 6 = 1. A larger sum means the result is valid but not minimal.
    EXPECT_EQ(run.removed + run.added, static_cast<int>(la.size() + lb.size()) - 2 * lcs);
    EXPECT_EQ(run.differs, a != b);
    // Stop at the first bad round, so its trace is not buried under later ones.
    if (HasFailure()) break;
  }
}

TEST(DiffAnalyze, HashCollisionShowsAsAChange) {
  // "ab\n" and "b_\n" hash alike (97 * 3 + 98 = 98 * 3 + 95).
  std::string a = "x\nab\ny\n", b = "x\nb_\ny\n";
  DiffRun run = RunDiff(a, b, "");
  ExpectValidSnakes(run, a, b);
  // Equal hashes alone must not make two lines match; the text has to decide.
  EXPECT_TRUE(run.differs);
  EXPECT_EQ(run.out, "2c2\n< ab\n---\n> b_\n");
}

TEST(DiffAnalyze, ForwardBiasPutsAdditionsAndRemovalsLast) {
  // In a run of equal lines the last one counts as the change: "3a4" adds the new x after all the
  // old ones, and "4d3" removes the third x, not the first.
  struct {
    std::string a, b, out;
  } cases[] = {
      {"a\nx\nx\nb\n", "a\nx\nx\nx\nb\n", "3a4\n> x\n"},
      {"a\nx\nx\nx\nb\n", "a\nx\nx\nb\n", "4d3\n< x\n"},
      {"x\nx\n", "x\nx\nx\nx\n", "2a3,4\n> x\n> x\n"},
      {"a\nb\na\nb\n", "a\nb\n", "3,4d2\n< a\n< b\n"},
  };
  for (auto &c : cases) {
    DiffRun run = RunDiff(c.a, c.b, "");
    ExpectValidSnakes(run, c.a, c.b);
    EXPECT_EQ(run.out, c.out) << c.a << " -> " << c.b;
  }
}

TEST(DiffAnalyze, MaxCostFollowsTheFileLengths) {
  struct {
    int lines;  // in each file
    int maxCost;
  } cases[] = {{0, 42}, {10, 42}, {3000, 3000}, {10000, 1000}, {1000000, 42}};
  for (auto &c : cases) {
    std::string text;
    for (int i = 0; i < c.lines; ++i) text += "x\n";
    // Both files are the same text, so the limit follows from the line counts and not from how
    // much differs.
    EXPECT_EQ(RunDiff(text, text, "").maxCost, c.maxCost) << c.lines;
  }
}

TEST(DiffAnalyze, BeyondMaxCostTheResultIsStillADifference) {
  // Two unrelated files of many short lines over two letters: the minimal
  // difference would take thousands of passes, far beyond maxCost.
  std::mt19937 rng(11);
  std::string a = RandomLines(rng, 40000, 2), b = RandomLines(rng, 40000, 2);
  DiffRun run = RunDiff(a, b, "");
  // Past the limit the result need not be minimal, so just its validity is checked, not its size.
  EXPECT_GT(run.fallbacks, 0);
  ExpectValidSnakes(run, a, b);
  EXPECT_TRUE(run.differs);
}

TEST(DiffAnalyze, LinesOfOneFileOnlyNeedNoSearch) {
  // Two unrelated files: no line of one occurs in the other, so the result
  // is one change, found without running out of passes.
  std::string a, b;
  for (int i = 0; i < 40000; ++i) {
    a += "first " + std::to_string(i) + "\n";
    b += "second " + std::to_string(i) + "\n";
  }
  DiffRun run = RunDiff(a, b, "s");
  EXPECT_EQ(run.fallbacks, 0);
  EXPECT_EQ(run.out,
            "add 0 chunks 0 lines\ndeleted 0 chunks 0 lines\nchanged 1 chunks 40000 / 40000 lines\n");

  // Lines found in one file only, between shared ones, are changes there.
  run = RunDiff("s1\nx\ns2\ny\ns3\n", "s1\ns2\nz\ns3\n", "");
  EXPECT_EQ(run.out, "2d1\n< x\n4c3\n< y\n---\n> z\n");
}

TEST(DiffAnalyze, EmptyAndEqualFiles) {
  struct {
    std::string a, b;
    // Equal files, even empty ones, are a single snake; with nothing in common there are still
    // two, with the change between them.
    size_t snakes;
    bool differs;
  } cases[] = {
      {"", "", 1, false},         {"a\nb\n", "a\nb\n", 1, false}, {"", "a\nb\nc\n", 2, true},
      {"a\nb\nc\n", "", 2, true}, {"a\n", "b\n", 2, true},
  };
  for (auto &c : cases) {
    DiffRun run = RunDiff(c.a, c.b, "");
    ExpectValidSnakes(run, c.a, c.b);
    EXPECT_EQ(run.snakes.size(), c.snakes);
    EXPECT_EQ(run.differs, c.differs);
  }
}

}  // namespace
