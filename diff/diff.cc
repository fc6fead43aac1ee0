/*
 * Turns two files into sequences of elements, has them matched, and picks the writer for the
 * wanted format. The steps meet in shared members: SetInput leaves the sequences and the analysis,
 * SetOutput the stream, and Walker copies ranges of elements from the one to the other. The
 * analysis exists only if both reads succeeded.
 */
#include "diff/diff.h"

#include "diff/diffanalyze.h"
#include "diff/elementclasses.h"
#include "diff/sequence.h"
#include "support/error.h"

Diff::Diff() = default;

Diff::~Diff() {
  // The analysis borrows the sequences, so it goes first.
  analysis.reset();
}

void Diff::SetInput(FileSys *a, FileSys *b, const DiffFlags &flags, Error *e) {
  seqA = std::make_unique<Sequence>(a, flags, e);
  // Lines are classified as the second file is read, so that only the
  // lines the first file lacks are kept of it.
  std::unique_ptr<ElementClasses> classes;
  // When sharing is not possible `classes` stays null, and the analysis then classifies the first
  // file itself.
  if (!e->Test() && Sequence::CanShare(flags)) {
    classes = std::make_unique<ElementClasses>(seqA.get());
    seqB = std::make_unique<Sequence>(b, seqA.get(), classes.get(), e);
  } else {
    seqB = std::make_unique<Sequence>(b, flags, e);
  }
  // The analysis keeps plain pointers to the sequences but uses `classes` only while it is
  // constructed, so the classes may end with this call.
  if (!e->Test()) analysis = std::make_unique<DiffAnalyze>(seqA.get(), seqB.get(), classes.get());
}

void Diff::SetOutput(const char *path, Error *e) {
  FILE *f = std::fopen(path, "wb");
  if (!f) {
    e->Sys("write", path);
    return;
  }
  ownOut.reset(f);
  out = f;
}

void Diff::SetOutput(FILE *stream) {
  out = stream;
  lineType = LineRaw;
  newline = "\n";
}

void Diff::CloseOutput(Error *e) {
  if (!ownOut) return;
  // Closed here rather than by the owner, so that a failure is seen.
  FILE *f = ownOut.release();
  // A flush can succeed after an earlier write was lost; ferror still reports that one.
  bool failed = std::fflush(f) != 0 || std::ferror(f);
  failed |= std::fclose(f) != 0;
  if (failed && !e->Test()) e->Sys("write", "diff");
  out = nullptr;
}

void Diff::DiffWithFlags(const DiffFlags &flags) {
  switch (flags.diffType) {
    case DiffFlags::DiffTypeNormal:
      DiffNorm();
      break;
    case DiffFlags::DiffTypeContext:
      DiffContext(flags.contextLines);
      break;
    case DiffFlags::DiffTypeUnified:
      DiffUnified(flags.contextLines);
      break;
    case DiffFlags::DiffTypeRcs:
      DiffRcs();
      break;
    case DiffFlags::DiffTypeHtml:
      DiffHTML();
      break;
    case DiffFlags::DiffTypeSummary:
      DiffSummary();
      break;
    default:
      break;
  }
}

// Also false when there is no analysis, so a caller must check the error of SetInput to tell equal
// files from unread ones.
bool Diff::Differs() const { return analysis && analysis->Differs(); }

void Diff::Walker(const char *prefix, Sequence *seq, int first, int end, bool mark) {
  if (first >= end) return;
  seq->SeekLine(first);
  if (!*prefix) {
    seq->Dump(out, first, end, lineType);
  } else {
    for (int i = first; i < end; ++i) {
      std::fputs(prefix, out);
      seq->Dump(out, i, i + 1, lineType);
    }
  }
  int last = seq->Count() - 1;
  // With 5 elements `last` is 4, so only a range with `end` 5 reaches the file's end. The early
  // return for empty ranges keeps `last` from being -1 here.
  if (mark && end > last && seq->Bytes(last)[seq->Length(last) - 1] != '\n') {
    std::fputs(newline, out);
    std::fprintf(out, "\\ No newline at end of file%s", newline);
  }
}
