// DiffAnalyze: a longest common subsequence of two Sequences, found at
// construction by a linear-space divide-and-conquer search over diagonals
// whose work per level is bounded by `maxCost` passes (beyond that it
// splits at the middle point, giving a valid but longer difference).
//
// The search never compares hashes: every element first gets the number of
// its class of equal elements (see ElementClasses), so colliding elements
// are never taken for equal. Elements whose
// class occurs in one file only can never match; they are left out of the
// search, which then runs over the remaining elements alone.
//
// The result is a list of snakes, runs of elements the two files share, in
// file order. It always starts with a snake at (0, 0) and ends with one at
// the ends of both files (either may be empty), and consecutive snakes are
// separated by a change: elements removed from the first file, added in the
// second, or both. The list and its snakes are owned by the analysis; the
// sequences are not and must outlive it.

#ifndef VX_DIFF_DIFFANALYZE_H
#define VX_DIFF_DIFFANALYZE_H

#include <memory>
#include <vector>

#include "diff/diffmemory.h"

class ElementClasses;
class Sequence;

struct Snake {
  Snake *next;
  int startA, endA;  // element range in the first file, end exclusive
  int startB, endB;  // the same run in the second file
};

class DiffAnalyze {
 public:
  // `classes`, when given, are those of `a` (b may then be shared with a);
  // the analysis takes their table of classes. Otherwise it numbers them.
  DiffAnalyze(Sequence *a, Sequence *b, ElementClasses *classes = nullptr);
  ~DiffAnalyze();
  DiffAnalyze(const DiffAnalyze &) = delete;
  DiffAnalyze &operator=(const DiffAnalyze &) = delete;

  const Snake *Snakes() const { return head; }
  // Whether the files differ under the reader's rules.
  bool Differs() const { return head->next != nullptr; }

  int MaxCost() const { return maxCost; }
  // How many sub-problems ran out of passes and were split at the middle
  // point; while 0 the result is a minimal difference.
  int Fallbacks() const { return fallbacks; }

 private:
  // Fills classA and classB (and mapA, mapB where elements are left out).
  void Classify(ElementClasses *given);
  // The search, on positions of classA and classB.
  void LCS(int x0, int y0, int x1, int y1);
  // The middle snake of the sub-problem, as (xs, ys) to (xe, ye).
  void MiddleSnake(int x0, int y0, int x1, int y1, int &xs, int &ys, int &xe, int &ye);
  // Appends the matched pairs (xs, ys)..(xe, ye) as snakes of elements.
  void Record(int xs, int ys, int xe, int ye);
  void Append(int startA, int endA, int startB);
  Snake *NewSnake(int startA, int endA, int startB);
  bool Same(int i, int j);
  void BracketSnake();
  void ApplyForwardBias();

  int maxCost;
  Sequence *seqA;
  Sequence *seqB;
  Snake *head = nullptr;
  Snake *tail = nullptr;
  DiffTable<int> forwardTable;
  DiffTable<int> backwardTable;
  int *forward;   // into forwardTable, indexed -maxCost..maxCost
  int *backward;  // the same, into backwardTable
  int fallbacks = 0;

  // What the search runs on: the class of every element that occurs in
  // both files, in file order, and the element each position stands for
  // (no map: every element takes part, position i is element i).
  DiffTable<int> classA, classB;
  DiffTable<int> mapA, mapB;
  int countA = 0, countB = 0;
  int ElementA(int x) const { return mapA ? mapA[x] : x; }
  int ElementB(int y) const { return mapB ? mapB[y] : y; }

  // Snakes come from a few large blocks rather than one allocation each.
  struct Block;
  std::vector<std::unique_ptr<Block>> blocks;
  int blockUsed = 0;
};

#endif
