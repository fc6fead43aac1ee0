/*
 * Turns two byte strings into a finished engine run that tests can inspect. RunDiff puts the
 * strings into files, loads them through SetInput, captures what the writer prints and then reads
 * the analysis. Snakes are copied by value, so the result outlives the engine. ExpectValidSnakes
 * checks that copy against lines cut by SplitLines.
 */
#include "diffhelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "diff/diff.h"
#include "diff/diffflags.h"
#include "support/error.h"
#include "sys/filesys.h"

namespace difftest {

std::unique_ptr<FileSys> MakeFile(const vxtest::TempDir &dir, const std::string &name,
                                  const std::string &bytes) {
  std::string path = dir.Sub(name);
  vxtest::WriteFile(path, bytes);
  std::unique_ptr<FileSys> f(FileSys::Create(TypeBinary));
  f->Set(path.c_str());
  return f;
}

std::string Text(const Error &e) {
  StrBuf msg;
  e.Fmt(msg);
  return std::string(msg.Text(), msg.Length());
}

std::string Written(Diff &diff, const DiffFlags &flags) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *mem = open_memstream(&buf, &len);
  diff.SetOutput(mem);
  diff.DiffWithFlags(flags);
  // Closing settles buf and len, so it must precede reading them; the buffer is then ours to free.
  std::fclose(mem);
  std::string out(buf, len);
  std::free(buf);
  return out;
}

DiffRun RunDiff(const std::string &a, const std::string &b, const char *flags) {
  vxtest::TempDir dir;
  std::unique_ptr<FileSys> fa = MakeFile(dir, "a", a), fb = MakeFile(dir, "b", b);
  DiffFlags df;
  df.Init(flags);
  DiffRun run;
  Error e;
  Diff diff;
  diff.SetInput(fa.get(), fb.get(), df, &e);
  EXPECT_FALSE(e.Test());
  if (e.Test()) return run;

  run.out = Written(diff, df);

  const DiffAnalyze *an = diff.Analysis();
  run.differs = diff.Differs();
  run.maxCost = an->MaxCost();
  run.fallbacks = an->Fallbacks();
  for (const Snake *s = an->Snakes(); s; s = s->next) {
    run.snakes.push_back(*s);
    // The original node belongs to the analysis, so a kept link would dangle once diff is gone.
    run.snakes.back().next = nullptr;
    if (s->next) {
      // Gaps between neighbours are the changes: a snake ending at 2,2 before one starting at 3,2
      // gives one removed, none added.
      run.removed += s->next->startA - s->endA;
      run.added += s->next->startB - s->endB;
    }
  }
  return run;
}

std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    // A last line without a newline runs to the end of the text: "a\nb" gives "a\n" and "b".
    size_t end = nl == std::string::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

void ExpectValidSnakes(const DiffRun &run, const std::string &a, const std::string &b) {
  std::vector<std::string> la = SplitLines(a), lb = SplitLines(b);
  const std::vector<Snake> &s = run.snakes;
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s.front().startA, 0);
  EXPECT_EQ(s.front().startB, 0);
  EXPECT_EQ(s.back().endA, static_cast<int>(la.size()));
  EXPECT_EQ(s.back().endB, static_cast<int>(lb.size()));
  for (size_t i = 0; i < s.size(); ++i) {
    // Equal lengths let one k index both sides below.
    ASSERT_EQ(s[i].endA - s[i].startA, s[i].endB - s[i].startB);
    ASSERT_LE(s[i].startA, s[i].endA);
    for (int k = 0; k < s[i].endA - s[i].startA; ++k)
      ASSERT_EQ(la[s[i].startA + k], lb[s[i].startB + k]) << "snake " << i << " pair " << k;
    if (i + 1 < s.size()) {
      ASSERT_LE(s[i].endA, s[i + 1].startA);
      ASSERT_LE(s[i].endB, s[i + 1].startB);
      // A gap on one side is enough; snakes touching on both would be one run.
      ASSERT_TRUE(s[i].endA < s[i + 1].startA || s[i].endB < s[i + 1].startB)
          << "no change after snake " << i;
    }
  }
}

}  // namespace difftest
