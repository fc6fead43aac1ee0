/*
 * Runs one Diff from start to end: both files are opened as binary and analysed, the output is
 * attached, the writer runs, and Differs gives the result. `e` is tested after the input and after
 * opening the output, since the writer needs both. The two FileSys objects are declared before the
 * Diff and so are destroyed after it, as it requires.
 */
#include "diff/difffiles.h"

#include <memory>

#include "diff/diff.h"
#include "support/error.h"

namespace {

// Both files are compared as plain bytes, whatever their type.
std::unique_ptr<FileSys> PlainFile(const char *path) {
  std::unique_ptr<FileSys> f(FileSys::Create(TypeBinary));
  f->Set(path);
  return f;
}

}  // namespace

int DiffFilesTo(FILE *out, const char *pathA, const char *pathB, const DiffFlags &flags, Error *e) {
  std::unique_ptr<FileSys> a = PlainFile(pathA);
  std::unique_ptr<FileSys> b = PlainFile(pathB);
  Diff diff;
  diff.SetInput(a.get(), b.get(), flags, e);
  if (e->Test()) return 0;
  diff.SetOutput(out);
  diff.DiffWithFlags(flags);
  return diff.Differs() ? 1 : 0;
}

int DiffFiles(const char *pathA, const char *pathB, const DiffFlags &flags, const char *outPath, Error *e) {
  if (!outPath) {
    int differ = DiffFilesTo(stdout, pathA, pathB, flags, e);
    if (e->Test()) return 0;
    // Standard output is not closed here, so its errors are checked here.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) e->Sys("write", "diff");
    return differ;
  }
  std::unique_ptr<FileSys> a = PlainFile(pathA);
  std::unique_ptr<FileSys> b = PlainFile(pathB);
  Diff diff;
  diff.SetInput(a.get(), b.get(), flags, e);
  if (e->Test()) return 0;
  // Reached only once both inputs are read, so an unreadable input creates no output file.
  diff.SetOutput(outPath, e);
  if (e->Test()) return 0;
  diff.DiffWithFlags(flags);
  diff.CloseOutput(e);
  return diff.Differs() ? 1 : 0;
}
