// The six output formats, all written from the snake list: what lies
// between two neighbouring snakes S and T is one change, the elements
// S.endA..T.startA removed from the first file and S.endB..T.startB added in
// the second. Line numbers in the output are 1-based.

#include <algorithm>

#include "diff/diff.h"
#include "diff/diffanalyze.h"
#include "diff/sequence.h"

void Diff::DiffNorm() {
  if (!Ready()) return;
  for (const Snake *s = analysis->Snakes(); s->next; s = s->next) {
    const Snake *t = s->next;
    bool removed = t->startA > s->endA, added = t->startB > s->endB;
    char letter = removed && added ? 'c' : removed ? 'd' : 'a';
    // An empty side names the line after which the other side's lines go.
    if (removed) {
      std::fprintf(out, "%d", s->endA + 1);
      if (t->startA > s->endA + 1) std::fprintf(out, ",%d", t->startA);
    } else {
      std::fprintf(out, "%d", s->endA);
    }
    if (added) {
      std::fprintf(out, "%c%d", letter, s->endB + 1);
      if (t->startB > s->endB + 1) std::fprintf(out, ",%d", t->startB);
    } else {
      std::fprintf(out, "%c%d", letter, s->endB);
    }
    std::fputs(newline, out);
    Walker("< ", seqA.get(), s->endA, t->startA, true);
    if (letter == 'c') std::fprintf(out, "---%s", newline);
    Walker("> ", seqB.get(), s->endB, t->startB, true);
  }
}

void Diff::DiffRcs() {
  if (!Ready()) return;
  for (const Snake *s = analysis->Snakes(); s->next; s = s->next) {
    const Snake *t = s->next;
    if (t->startA > s->endA) std::fprintf(out, "d%d %d%s", s->endA + 1, t->startA - s->endA, newline);
    if (t->startB > s->endB) {
      std::fprintf(out, "a%d %d%s", t->startA, t->startB - s->endB, newline);
      Walker("", seqB.get(), s->endB, t->startB, false);
    }
  }
}

// Changes separated by at most 2 * context common elements share a hunk.
// `hunk` gets the first and last snake of the hunk and the ranges it covers
// in both files.
template <typename Hunk>
void Diff::Hunks(int context, Hunk hunk) {
  if (!Ready()) return;
  long long c = context ? context : 3;
  const Snake *f = analysis->Snakes();
  while (f->next) {
    const Snake *l = f->next;
    while (l->next && l->endA - l->startA <= 2 * c) l = l->next;
    int a0 = static_cast<int>(std::max<long long>(f->endA - c, 0));
    int a1 = static_cast<int>(std::min<long long>(l->startA + c, seqA->Count()));
    int b0 = static_cast<int>(std::max<long long>(f->endB - c, 0));
    int b1 = static_cast<int>(std::min<long long>(l->startB + c, seqB->Count()));
    hunk(f, l, a0, a1, b0, b1);
    f = l;
  }
}

void Diff::DiffUnified(int context) {
  Hunks(context, [this](const Snake *f, const Snake *l, int a0, int a1, int b0, int b1) {
    std::fprintf(out, "@@ -%d,%d +%d,%d @@%s", a0 + 1, a1 - a0, b0 + 1, b1 - b0, newline);
    // Context always comes from the first file.
    int at = a0;
    for (const Snake *s = f; s != l; s = s->next) {
      const Snake *t = s->next;
      Walker(" ", seqA.get(), at, s->endA, true);
      Walker("-", seqA.get(), s->endA, t->startA, true);
      Walker("+", seqB.get(), s->endB, t->startB, true);
      at = t->startA;
    }
    Walker(" ", seqA.get(), l->startA, a1, true);
  });
}

void Diff::DiffContext(int context) {
  Hunks(context, [this](const Snake *f, const Snake *l, int a0, int a1, int b0, int b1) {
    std::fprintf(out, "***************%s", newline);
    std::fprintf(out, "*** %d,%d ****%s", a0 + 1, a1, newline);
    ContextSide(f, l, true, a0, a1);
    std::fprintf(out, "--- %d,%d ----%s", b0 + 1, b1, newline);
    ContextSide(f, l, false, b0, b1);
  });
}

// Each side lists only its own changes, with its own context lines; a side
// without changes in the hunk shows no lines at all.
void Diff::ContextSide(const Snake *f, const Snake *l, bool first, int from, int to) {
  Sequence *seq = first ? seqA.get() : seqB.get();
  int at = from;
  for (const Snake *s = f; s != l; s = s->next) {
    const Snake *t = s->next;
    int start = first ? s->endA : s->endB, end = first ? t->startA : t->startB;
    bool otherSide = first ? t->startB > s->endB : t->startA > s->endA;
    if (end == start) continue;
    Walker("  ", seq, at, start, true);
    Walker(otherSide ? "! " : first ? "- " : "+ ", seq, start, end, true);
    at = end;
  }
  if (at != from) Walker("  ", seq, at, to, true);
}

void Diff::DiffHTML() {
  if (!Ready()) return;
  const Snake *s = analysis->Snakes();
  for (; s->next; s = s->next) {
    const Snake *t = s->next;
    HtmlText(seqA.get(), s->startA, s->endA);
    std::fputs("<font color=red>", out);
    HtmlText(seqA.get(), s->endA, t->startA);
    std::fputs("</font><font color=blue>", out);
    HtmlText(seqB.get(), s->endB, t->startB);
    std::fputs("</font>", out);
  }
  HtmlText(seqA.get(), s->startA, s->endA);
}

// The file's own "&", "<" and ">" become entities, so that the text shows
// as it is and cannot add markup of its own.
void Diff::HtmlText(Sequence *seq, int first, int end) {
  if (first >= end) return;
  seq->SeekLine(first);
  char buf[1024];
  int line = first;
  while (int n = seq->CopyLines(line, end, buf, sizeof buf, lineType)) {
    const char *p = buf, *stop = buf + n;
    for (const char *q = p; q < stop; ++q) {
      const char *entity = *q == '&' ? "&amp;" : *q == '<' ? "&lt;" : *q == '>' ? "&gt;" : nullptr;
      if (!entity) continue;
      std::fwrite(p, 1, static_cast<size_t>(q - p), out);
      std::fputs(entity, out);
      p = q + 1;
    }
    std::fwrite(p, 1, static_cast<size_t>(stop - p), out);
  }
}

void Diff::DiffSummary() {
  if (!Ready()) return;
  int addChunks = 0, addLines = 0, delChunks = 0, delLines = 0, chgChunks = 0, chgDel = 0, chgAdd = 0;
  for (const Snake *s = analysis->Snakes(); s->next; s = s->next) {
    const Snake *t = s->next;
    int removed = t->startA - s->endA, added = t->startB - s->endB;
    if (removed && added) {
      ++chgChunks;
      chgDel += removed;
      chgAdd += added;
    } else if (added) {
      ++addChunks;
      addLines += added;
    } else if (removed) {
      ++delChunks;
      delLines += removed;
    }
  }
  std::fprintf(out, "add %d chunks %d lines\ndeleted %d chunks %d lines\nchanged %d chunks %d / %d lines\n",
               addChunks, addLines, delChunks, delLines, chgChunks, chgDel, chgAdd);
}
