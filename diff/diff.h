// Diff: compares two files and writes their differences in one of six
// formats (classic, context, unified, RCS edit script, HTML with coloured
// marks, a summary of counts).
//
// Used once: construct, SetInput, SetOutput, DiffWithFlags (or one of the
// writers, possibly several), CloseOutput, destroy. The Diff owns its
// sequences and analysis; the FileSys objects given to SetInput stay the
// caller's and must outlive the Diff. A stream given to SetOutput(FILE *)
// stays open and the caller's.

#ifndef VX_DIFF_DIFF_H
#define VX_DIFF_DIFF_H

#include <cstdio>
#include <memory>

#include "diff/diffflags.h"
#include "sys/filesys.h"

class DiffAnalyze;
class Error;
class Sequence;
struct Snake;

class Diff {
 public:
  Diff();
  ~Diff();
  Diff(const Diff &) = delete;
  Diff &operator=(const Diff &) = delete;

  // Reads both files (both are tried even when the first fails) and, unless
  // `e` is then set, analyses them. On failure nothing will be written.
  void SetInput(FileSys *a, FileSys *b, const DiffFlags &flags, Error *e);
  // Writes to a new file at `path`; failure records "write" with the path.
  void SetOutput(const char *path, Error *e);
  // Writes to a stream that stays open.
  void SetOutput(FILE *stream);
  // For an output opened by path: flushes and closes it, recording "write"
  // on "diff" if anything failed and `e` holds no failure yet.
  void CloseOutput(Error *e);

  // The writer that flags.diffType names; an unknown type writes nothing.
  void DiffWithFlags(const DiffFlags &flags);

  void DiffNorm();
  // `context` lines around each change; 0 means 3.
  void DiffContext(int context = 0);
  void DiffUnified(int context = 0);
  void DiffRcs();
  void DiffHTML();
  void DiffSummary();

  // Whether the analysed files differ under the flags' rules.
  bool Differs() const;
  // The analysis, or null when SetInput failed.
  const DiffAnalyze *Analysis() const { return analysis.get(); }

 private:
  // Writes `prefix` and element i for each i in first..end-1 of `seq`. When
  // `mark` is set, a last element without newline is ended by one and a
  // marker line, so a line-oriented reader of the output stays in step.
  void Walker(const char *prefix, Sequence *seq, int first, int end, bool mark);
  // Writes elements first..end-1 of `seq` as HTML text.
  void HtmlText(Sequence *seq, int first, int end);
  // Context and unified: the hunks, each from snake F to snake L.
  template <typename Hunk>
  void Hunks(int context, Hunk hunk);
  // One file's half of a context hunk from snake f to snake l.
  void ContextSide(const Snake *f, const Snake *l, bool first, int from, int to);
  bool Ready() const { return analysis && out; }

  std::unique_ptr<Sequence> seqA;
  struct CloseFile {
    void operator()(FILE *f) const { std::fclose(f); }
  };

  std::unique_ptr<Sequence> seqB;
  std::unique_ptr<FILE, CloseFile> ownOut;  // the output opened by path
  FILE *out = nullptr;                      // where the writers write: ownOut or the caller's stream
  std::unique_ptr<DiffAnalyze> analysis;
  LineType lineType = LineRaw;
  const char *newline = "\n";
};

#endif
