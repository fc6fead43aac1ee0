// Helpers for the diff engine tests: run the engine on two byte strings
// (written to files in a private temporary folder) and collect its output
// and the snake list.

#ifndef VX_TESTS_DIFF_DIFFHELPERS_H
#define VX_TESTS_DIFF_DIFFHELPERS_H

#include <memory>
#include <string>
#include <vector>

#include "diff/diffanalyze.h"
#include "testenv.h"

class Diff;
class DiffFlags;
class Error;
class FileSys;

namespace difftest {

struct DiffRun {
  std::string out;       // what the writer produced
  bool differs = false;  // the analysis found a change
  int maxCost = 0;
  int fallbacks = 0;          // sub-problems split at the middle point
  std::vector<Snake> snakes;  // copies, `next` cleared
  int removed = 0;            // elements between the snakes, first file
  int added = 0;              // the same, second file
};

// What the writer that `flags` names writes for an analysed `diff`.
std::string Written(Diff &diff, const DiffFlags &flags);

// Runs the writer that `flags` names on the two texts.
DiffRun RunDiff(const std::string &a, const std::string &b, const char *flags);

// A binary file object on a new file in `dir` holding `bytes`.
std::unique_ptr<FileSys> MakeFile(const vxtest::TempDir &dir, const std::string &name,
                                  const std::string &bytes);

// The error's text, formatted without flags.
std::string Text(const Error &e);

// The texts cut into lines as the line reader does (newline kept).
std::vector<std::string> SplitLines(const std::string &text);

// Checks that `run.snakes` is a well-formed list for the two texts compared
// by lines: bracketed, ordered, every pair of neighbours separated by a
// change, and every paired line equal.
void ExpectValidSnakes(const DiffRun &run, const std::string &a, const std::string &b);

}  // namespace difftest

#endif
