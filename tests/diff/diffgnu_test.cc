// The engine against the standard tools on generated pairs: its classic,
// context and unified output applied by patch, and its RCS script applied by
// a small applier here, must turn the first file into the second; while the
// search stays within maxCost its difference is as small as the minimal one
// of the system's diff.

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "diffhelpers.h"

namespace {

using difftest::DiffRun;
using difftest::RunDiff;
using difftest::SplitLines;

// Applies an RCS edit script ("dL N" and "aL N" plus N lines, line numbers
// of the first file) to `a`. Returns false on a malformed script.
bool ApplyRcs(const std::string &a, const std::string &script, std::string *out) {
  std::vector<std::string> lines = SplitLines(a), cmds = SplitLines(script);
  size_t pos = 0;  // next line of `a` not yet copied or deleted
  out->clear();
  for (size_t i = 0; i < cmds.size(); ++i) {
    char op;
    long at, count;
    std::istringstream cmd(cmds[i]);
    if (!(cmd >> op >> at >> count) || count <= 0) return false;
    size_t target = op == 'd' ? static_cast<size_t>(at - 1) : static_cast<size_t>(at);
    if (target < pos || target > lines.size()) return false;
    for (; pos < target; ++pos) *out += lines[pos];
    if (op == 'd') {
      pos += static_cast<size_t>(count);
      if (pos > lines.size()) return false;
    } else if (op == 'a') {
      if (i + static_cast<size_t>(count) >= cmds.size()) return false;
      for (long k = 0; k < count; ++k) *out += cmds[++i];
    } else {
      return false;
    }
  }
  for (; pos < lines.size(); ++pos) *out += lines[pos];
  return true;
}

// Lines removed plus lines added in the minimal classic output of diff.
int MinimalCount(const std::string &a, const std::string &b) {
  vxtest::RunResult r = vxtest::Run({"diff", "-a", "-d", a, b});
  EXPECT_LE(r.status, 1) << r.err;
  int n = 0;
  for (const std::string &line : SplitLines(r.out))
    n += line.compare(0, 2, "< ") == 0 || line.compare(0, 2, "> ") == 0;
  return n;
}

class PairGenerator {
 public:
  explicit PairGenerator(unsigned seed) : rng(seed) {}

  // kSimilar draws from a few hundred lines that differ in a digit or two,
  // among which many hash alike ("line 136" and "line 143").
  enum Kind { kWords, kRuns, kCrLf, kBinary, kSimilar, kKinds };

  std::string Line(Kind kind) {
    static const char *const kWordList[] = {"alpha", "beta", "gamma",      "delta",
                                            "x",     "",     "  indented", "tab\there"};
    std::string line;
    switch (kind) {
      case kWords:
        for (int n = Pick(4); n >= 0; --n) line += std::string(kWordList[Pick(8)]) + (n ? " " : "");
        return line + "\n";
      case kRuns:
        return Pick(10) ? "same\n" : "other " + std::to_string(Pick(5)) + "\n";
      case kCrLf:
        return (Pick(4) ? std::string(kWordList[Pick(8)]) : "mid\rcr") + "\r\n";
      case kBinary:
        for (int n = Pick(6); n >= 0; --n)
          line += static_cast<char>(Pick(4) ? Pick(256) : "\0\x01\x7f\xff"[Pick(4)]);
        for (char &c : line) c = c == '\n' ? 'n' : c;
        return line + "\n";
      case kSimilar:
        return "line " + std::to_string(100 + Pick(300)) + "\n";
      default:
        return "\n";
    }
  }

  // A random file and a copy with random insertions, removals and
  // changes; sometimes without a final newline.
  void Pair(Kind kind, std::string *a, std::string *b) {
    std::vector<std::string> la;
    for (int n = Pick(120); n > 0; --n) la.push_back(Line(kind));
    std::vector<std::string> lb = la;
    for (int edits = Pick(12); edits > 0; --edits) {
      size_t at = lb.empty() ? 0 : Pick(static_cast<int>(lb.size()) + 1);
      int span = 1 + Pick(4);
      switch (Pick(3)) {
        case 0:
          for (int k = 0; k < span; ++k) lb.insert(lb.begin() + static_cast<long>(at), Line(kind));
          break;
        case 1:
          for (int k = 0; k < span && at < lb.size(); ++k) lb.erase(lb.begin() + static_cast<long>(at));
          break;
        default:
          for (int k = 0; k < span && at + k < lb.size(); ++k) lb[at + k] = Line(kind);
          break;
      }
    }
    *a = Join(la);
    *b = Join(lb);
    if (!Pick(6) && !a->empty()) a->pop_back();
    if (!Pick(6) && !b->empty()) b->pop_back();
  }

  int Pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

 private:
  static std::string Join(const std::vector<std::string> &lines) {
    std::string t;
    for (const std::string &l : lines) t += l;
    return t;
  }
  std::mt19937 rng;
};

// Applies our output in format `flags` to a copy of `a` with patch.
std::string Patched(const vxtest::TempDir &dir, const std::string &a, const std::string &diff) {
  vxtest::WriteFile(dir.Sub("work"), a);
  vxtest::WriteFile(dir.Sub("patch"), diff);
  vxtest::RunResult r = vxtest::Run({"patch", "-s", "-f", "-F0", "--binary", "--no-backup-if-mismatch", "-r",
                                     dir.Sub("rej"), dir.Sub("work"), dir.Sub("patch")});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  return vxtest::ReadFile(dir.Sub("work"));
}

void CheckPair(const vxtest::TempDir &dir, const std::string &a, const std::string &b) {
  for (const char *flags : {"", "c", "u", "u1", "c5"}) {
    SCOPED_TRACE(std::string("flags '") + flags + "'");
    DiffRun run = RunDiff(a, b, flags);
    if (a == b) {
      EXPECT_EQ(run.out, "");
      continue;
    }
    EXPECT_EQ(Patched(dir, a, run.out), b) << run.out;
  }
  DiffRun rcs = RunDiff(a, b, "n");
  std::string applied;
  EXPECT_TRUE(ApplyRcs(a, rcs.out, &applied)) << rcs.out;
  EXPECT_EQ(applied, b) << rcs.out;
  if (rcs.fallbacks == 0) {
    vxtest::WriteFile(dir.Sub("a"), a);
    vxtest::WriteFile(dir.Sub("b"), b);
    EXPECT_EQ(rcs.removed + rcs.added, MinimalCount(dir.Sub("a"), dir.Sub("b")));
  }
}

TEST(DiffAgainstTools, GeneratedPairsRoundTrip) {
  vxtest::TempDir dir;
  PairGenerator gen(2024);
  for (int kind = 0; kind < PairGenerator::kKinds; ++kind) {
    for (int round = 0; round < 40; ++round) {
      SCOPED_TRACE("kind " + std::to_string(kind) + " round " + std::to_string(round));
      std::string a, b;
      gen.Pair(static_cast<PairGenerator::Kind>(kind), &a, &b);
      CheckPair(dir, a, b);
      if (HasFailure()) return;
    }
  }
}

TEST(DiffAgainstTools, LinesWhoseHashesCollideAreNotChanged) {
  // "line 136" added before "line 143", which hashes alike, in a run of
  // numbered lines: one added line, not a changed one.
  std::string a, b;
  for (int n = 100; n < 300; ++n) {
    a += "line " + std::to_string(n) + "\n";
    b += (n == 143 ? "line 136\n" : "") + std::string("line ") + std::to_string(n) + "\n";
  }
  vxtest::TempDir dir;
  vxtest::WriteFile(dir.Sub("a"), a);
  vxtest::WriteFile(dir.Sub("b"), b);
  DiffRun run = RunDiff(a, b, "");
  EXPECT_EQ(run.out, "43a44\n> line 136\n");
  EXPECT_EQ(run.out, vxtest::Run({"diff", "-d", dir.Sub("a"), dir.Sub("b")}).out);
}

TEST(DiffAgainstTools, EdgePairsRoundTrip) {
  vxtest::TempDir dir;
  const std::pair<std::string, std::string> pairs[] = {
      {"", "a\nb\nc\n"},
      {"a\nb\nc\n", ""},
      {"a\nb", "a\nb\n"},
      {"a\nb\n", "a\nb"},
      {"x", "y"},
      {"1\n2\n3\n4\n5\n", "1\n2\n4\n5\n"},
      {"a\nx\nx\nb\n", "a\nx\nx\nx\nb\n"},
  };
  for (auto &p : pairs) {
    SCOPED_TRACE(testing::PrintToString(p.first) + " -> " + testing::PrintToString(p.second));
    CheckPair(dir, p.first, p.second);
  }
}

TEST(DiffAgainstTools, SearchBeyondMaxCostStillPatches) {
  std::mt19937 rng(5);
  std::string a, b;
  for (int i = 0; i < 30000; ++i) {
    a += static_cast<char>('a' + rng() % 3);
    a += '\n';
    b += static_cast<char>('a' + rng() % 3);
    b += '\n';
  }
  vxtest::TempDir dir;
  DiffRun run = RunDiff(a, b, "u");
  EXPECT_GT(run.fallbacks, 0);
  EXPECT_EQ(Patched(dir, a, run.out), b);
  std::string applied;
  EXPECT_TRUE(ApplyRcs(a, RunDiff(a, b, "n").out, &applied));
  EXPECT_EQ(applied, b);
}

}  // namespace
