#include "diff/diffanalyze.h"

#include <cassert>
#include <cstdint>

#include "diff/diffmemory.h"
#include "diff/elementclasses.h"
#include "diff/sequence.h"

struct DiffAnalyze::Block {
  enum { kSnakes = 1024 };
  Snake snakes[kSnakes];
};

DiffAnalyze::DiffAnalyze(Sequence *a, Sequence *b, ElementClasses *classes) : seqA(a), seqB(b) {
  // About 10,000,000 steps per level of the search, spread over the average
  // file length, but never fewer than 42 passes for small inputs.
  int half = (a->Count() + b->Count()) / 2;
  maxCost = half ? 10000000 / half : 10000000;
  if (half < maxCost) maxCost = half;
  if (maxCost <= 41) maxCost = 42;

  size_t entries = 2 * static_cast<size_t>(maxCost) + 1;
  forwardTable = DiffAlloc<int>(entries);
  backwardTable = DiffAlloc<int>(entries);
  forward = forwardTable.get() + maxCost;
  backward = backwardTable.get() + maxCost;

  Classify(classes);
  if (countA && countB) LCS(0, 0, countA, countB);
  BracketSnake();
  ApplyForwardBias();
}

DiffAnalyze::~DiffAnalyze() = default;

// Keeps, in `cls`, the classes of the elements for which `keep` holds, and
// in `map` their element numbers unless every element is kept.
template <typename Keep>
static int Compact(DiffTable<int> &cls, DiffTable<int> &map, int n, Keep keep) {
  int kept = 0;
  for (int i = 0; i < n; ++i) kept += keep(cls[i]);
  if (kept == n) return n;
  map = DiffAlloc<int>(static_cast<size_t>(kept));
  int k = 0;
  for (int i = 0; i < n; ++i) {
    if (!keep(cls[i])) continue;
    map[k] = i;
    cls[k++] = cls[i];
  }
  return kept;
}

void DiffAnalyze::Classify(ElementClasses *given) {
  const int nA = seqA->Count(), nB = seqB->Count();
  std::unique_ptr<ElementClasses> own;
  if (!given) own = std::make_unique<ElementClasses>(seqA);
  ElementClasses &classes = given ? *given : *own;
  classA = classes.TakeClasses();
  classB = DiffAlloc<int>(static_cast<size_t>(nB));
  // Where the files agree, an element of the second file is most often
  // the one after the element of the first file that the previous one
  // equals; that guess reads both files in order, which the table cannot.
  // A shared second file was classified so as it was read.
  int guess = -1;
  const int kAhead = 16;
  for (int j = 0; j < nB; ++j) {
    if (seqB->Twin(j) >= 0) {
      classB[j] = classA[seqB->Twin(j)];
      continue;
    }
    if (guess >= 0 && guess < nA && seqA->ProbablyEqual(guess, seqB, j) && seqA->Equal(guess, seqB, j)) {
      classB[j] = classA[guess++];
      continue;
    }
    if (j + kAhead < nB) classes.Prefetch(seqB->Hash(j + kAhead));
    classB[j] = classes.Find(seqB, j);
    guess = classB[j] >= 0 ? classes.First(classB[j]) + 1 : -1;
  }
  // Which classes of the first file occur in the second too.
  DiffTable<bool> inB = DiffAlloc<bool>(static_cast<size_t>(classes.Count()));
  for (int c = 0; c < classes.Count(); ++c) inB[c] = false;
  for (int j = 0; j < nB; ++j)
    if (classB[j] >= 0) inB[classB[j]] = true;
  countA = Compact(classA, mapA, nA, [&](int c) { return inB[c]; });
  countB = Compact(classB, mapB, nB, [](int c) { return c >= 0; });
}

void DiffAnalyze::LCS(int x0, int y0, int x1, int y1) {
  int xs, ys, xe, ye;
  MiddleSnake(x0, y0, x1, y1, xs, ys, xe, ye);
  // The two sides are strictly smaller than the whole, so this ends; a side
  // with elements of one file only is a plain removal or addition.
  if (xs > x0 && ys > y0) LCS(x0, y0, xs, ys);
  Record(xs, ys, xe, ye);
  if (xe < x1 && ye < y1) LCS(xe, ye, x1, y1);
}

void DiffAnalyze::MiddleSnake(int x0, int y0, int x1, int y1, int &xs, int &ys, int &xe, int &ye) {
  const int *A = classA.get(), *B = classB.get();
  const int N = x1 - x0, M = y1 - y0, delta = N - M;
  const bool odd = delta & 1;
  int *fwd = forward, *bwd = backward;

  // A common prefix or suffix is a middle snake by itself.
  int x = x0, y = y0;
  while (x < x1 && y < y1 && A[x] == B[y]) ++x, ++y;
  if (x > x0) {
    xs = x0, ys = y0, xe = x, ye = y;
    return;
  }
  x = x1, y = y1;
  while (x > x0 && y > y0 && A[x - 1] == B[y - 1]) --x, --y;
  if (x < x1) {
    xs = x, ys = y, xe = x1, ye = y1;
    return;
  }
  fwd[0] = x0;
  bwd[0] = x1;

  for (int D = 1; D <= maxCost; ++D) {
    // Diagonals a D-path can reach inside the box: it moved down at most M
    // and right at most N times.
    const int kmin = D > M ? D - 2 * M : -D;
    const int kmax = D > N ? 2 * N - D : D;

    for (int k = kmin; k <= kmax; k += 2) {
      x = (k == kmin || (k != kmax && fwd[k - 1] < fwd[k + 1])) ? fwd[k + 1] : fwd[k - 1] + 1;
      y = y0 + (x - x0) - k;
      const int sx = x, sy = y;
      while (x < x1 && y < y1 && A[x] == B[y]) ++x, ++y;
      if (odd) {
        const int j = k - delta, P = D - 1;
        const int jmin = P > N ? P - 2 * N : -P;
        const int jmax = P > M ? 2 * M - P : P;
        if (j >= jmin && j <= jmax && x >= bwd[j]) {
          xs = sx, ys = sy, xe = x, ye = y;
          return;
        }
      }
      fwd[k] = x;
    }

    for (int k = -kmax; k <= -kmin; k += 2) {
      x = (k == -kmin || (k != -kmax && bwd[k - 1] < bwd[k + 1])) ? bwd[k - 1] : bwd[k + 1] - 1;
      y = y1 + (x - x1) - k;
      const int sx = x, sy = y;
      while (x > x0 && y > y0 && A[x - 1] == B[y - 1]) --x, --y;
      if (!odd) {
        const int f = k + delta;
        if (f >= kmin && f <= kmax && x <= fwd[f]) {
          xs = x, ys = y, xe = sx, ye = sy;
          return;
        }
      }
      bwd[k] = x;
    }
  }

  // Out of passes: split at the middle point, taking whatever run passes
  // through it.
  ++fallbacks;
  xs = xe = x0 + N / 2;
  ys = ye = y0 + M / 2;
  while (xs > x0 && ys > y0 && A[xs - 1] == B[ys - 1]) --xs, --ys;
  while (xe < x1 && ye < y1 && A[xe] == B[ye]) ++xe, ++ye;
}

bool DiffAnalyze::Same(int i, int j) { return seqA->ProbablyEqual(i, seqB, j) && seqA->Equal(i, seqB, j); }

// Positions that follow each other in the search may stand for elements
// that do not (left-out elements lie between them); Append splits the run
// there and joins what touches.
void DiffAnalyze::Record(int xs, int ys, int xe, int ye) {
  assert(xe - xs == ye - ys);
  for (int x = xs, y = ys; x < xe; ++x, ++y) {
    const int i = ElementA(x);
    Append(i, i + 1, ElementB(y));
  }
}

// Runs found at different levels of the search may touch; they are kept as
// one snake so that every pair of neighbours has a change between them.
void DiffAnalyze::Append(int startA, int endA, int startB) {
  if (tail && tail->endA == startA && tail->endB == startB) {
    tail->endA = endA;
    tail->endB += endA - startA;
    return;
  }
  Snake *s = NewSnake(startA, endA, startB);
  if (tail)
    tail->next = s;
  else
    head = s;
  tail = s;
}

Snake *DiffAnalyze::NewSnake(int startA, int endA, int startB) {
  if (blocks.empty() || blockUsed == Block::kSnakes) {
    blocks.push_back(std::make_unique<Block>());
    blockUsed = 0;
  }
  Snake *s = &blocks.back()->snakes[blockUsed++];
  s->next = nullptr;
  s->startA = startA;
  s->endA = endA;
  s->startB = startB;
  s->endB = startB + (endA - startA);
  return s;
}

void DiffAnalyze::BracketSnake() {
  if (!head || head->startA != 0 || head->startB != 0) {
    Snake *s = NewSnake(0, 0, 0);
    s->next = head;
    head = s;
    if (!tail) tail = s;
  }
  int nA = seqA->Count(), nB = seqB->Count();
  if (tail->endA != nA || tail->endB != nB) {
    Snake *s = NewSnake(nA, nA, nB);
    tail->next = s;
    tail = s;
  }
}

// Slides every pure addition or removal as late as it can go, so that, for
// instance, a line added inside a run of equal lines shows after the run.
void DiffAnalyze::ApplyForwardBias() {
  const int nA = seqA->Count(), nB = seqB->Count();
  for (Snake *s = head; s->next; s = s->next) {
    Snake *t = s->next;
    while (s->endA == t->startA || s->endB == t->startB) {
      while (s->endA < nA && s->endB < nB && t->startA < t->endA && Same(s->endA, s->endB)) {
        ++s->endA, ++s->endB;
        ++t->startA, ++t->startB;
      }
      if (t->startA < t->endA || !t->next) break;
      // T is used up: the change after it joins this one.
      s->next = t->next;
      t = t->next;
    }
  }
}
