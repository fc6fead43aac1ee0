#include "diff/difffiles.h"

#include <memory>

#include "diff/diff.h"
#include "support/error.h"

int DiffFiles(const char *pathA, const char *pathB, const DiffFlags &flags, const char *outPath, Error *e) {
  std::unique_ptr<FileSys> a(FileSys::Create(TypeBinary));
  std::unique_ptr<FileSys> b(FileSys::Create(TypeBinary));
  a->Set(pathA);
  b->Set(pathB);

  Diff diff;
  diff.SetInput(a.get(), b.get(), flags, e);
  if (e->Test()) return 0;
  if (outPath) {
    diff.SetOutput(outPath, e);
    if (e->Test()) return 0;
  } else {
    diff.SetOutput(stdout);
  }
  diff.DiffWithFlags(flags);
  if (outPath) {
    diff.CloseOutput(e);
  } else if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    // Standard output is not closed here, so its errors are checked here.
    e->Sys("write", "diff");
  }
  return diff.Differs() ? 1 : 0;
}
