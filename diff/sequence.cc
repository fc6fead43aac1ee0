#include "diff/sequence.h"

Sequence::Sequence(FileSys *file, const DiffFlags &flags, Error *e) {
  switch (flags.sequence) {
    case DiffFlags::SeqWords:
      reader = std::make_unique<WordReader>();
      break;
    case DiffFlags::SeqSpaceChange:
      reader = std::make_unique<DiffbReader>();
      break;
    case DiffFlags::SeqNoSpace:
      reader = std::make_unique<DiffwReader>();
      break;
    default:
      reader = std::make_unique<LineReader>();
      break;
  }
  Start(file, e);
}

Sequence::Sequence(FileSys *file, const Sequence *first, const ElementClasses *classes, Error *e)
    : reader(std::make_unique<SharedLineReader>(classes, first)), shared(true), first(first) {
  Start(file, e);
}

void Sequence::Start(FileSys *file, Error *e) {
  reader->owner = this;
  reader->Begin(file, e);
  if (e->Test()) return;

  Grow();
  lines[0].offset = 0;
  lines[1].offset = 0;
  reader->Load(e);
  if (e->Test()) count = 0;
}

Sequence::~Sequence() { reader->Close(); }

// The first table guesses one element per 32 bytes; the second re-estimates
// from the average element length seen so far, with 30% to spare, so that
// most files need no third allocation; after that the table doubles.
void Sequence::Grow() {
  long long size = reader->Size();
  long long want;
  if (grown == 0) {
    want = size / 32 + 200;
  } else if (grown == 1) {
    long long average = lines[count].offset / count;
    want = (size / 10 * 13) / (average ? average : 1);
  } else {
    want = 2LL * capacity;
  }
  if (want <= count + 1) want = 2LL * capacity;
  // A table past 2^31 entries cannot be indexed; treat it as memory we lack.
  if (want > 0x7fffffff) want = 0x7fffffff;
  if (want <= count + 1) DiffOutOfMemory();
  DiffResize(lines, static_cast<size_t>(want));
  if (shared) DiffResize(where, static_cast<size_t>(want));
  capacity = static_cast<int>(want);
  ++grown;
}

int Sequence::CopyLines(int &line, int endLine, char *buf, int len, LineType lt) {
  if (endLine > count) endLine = count;
  if (shared) return CopySharedLines(line, endLine, buf, len, lt);
  int stop = Off(endLine);
  int n = 0;
  if (reader->Tell() < stop) n = reader->Textcpy(buf, len, stop - reader->Tell(), lt);
  if (reader->Tell() >= stop) line = endLine;
  return n;
}

// The elements lie in two files' bytes, so they are copied one at a time;
// `line` moves past each as it is finished.
int Sequence::CopySharedLines(int &line, int endLine, char *buf, int len, LineType lt) {
  int n = 0;
  while (line < endLine && n < len) {
    const char *start = Bytes(line), *p = start + within, *stop = start + Length(line);
    n += TextCopy(p, stop, buf + n, len - n, static_cast<int>(stop - p), lt);
    within = static_cast<int>(p - start);
    if (p == stop) ++line, within = 0;
  }
  return n;
}

void Sequence::Dump(FILE *out, int first, int end, LineType lt) {
  char buf[1024];
  int line = first;
  while (int n = CopyLines(line, end, buf, sizeof buf, lt)) fwrite(buf, 1, static_cast<size_t>(n), out);
}
