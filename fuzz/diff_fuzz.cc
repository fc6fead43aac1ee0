// Input: one byte choosing the flags, one byte giving where the rest is cut
// into the two files (as a fraction of 255), then the bytes of both files.
// Every writer runs on the analysis, whose snake list must be well formed.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "diff/diff.h"
#include "diff/diffanalyze.h"
#include "support/error.h"

namespace {

const char *const kFlags[] = {"", "b", "w", "h", "hb", "u1", "c", "n", "s", "bw2u"};

void RemoveFolder();

// A private folder for the two files, removed at exit.
std::string &Folder() {
  static std::string dir = [] {
    const char *t = getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/difffuzz.XXXXXX";
    if (!mkdtemp(&tmpl[0])) std::abort();
    return tmpl;
  }();
  static bool registered = std::atexit(RemoveFolder) == 0;
  (void)registered;
  return dir;
}

void RemoveFolder() {
  unlink((Folder() + "/a").c_str());
  unlink((Folder() + "/b").c_str());
  rmdir(Folder().c_str());
}

std::unique_ptr<FileSys> Put(const char *name, const uint8_t *data, size_t size) {
  std::string path = Folder() + "/" + name;
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::unique_ptr<FileSys> fs(FileSys::Create(TypeBinary));
  fs->Set(path.c_str());
  return fs;
}

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  DiffFlags flags;
  flags.Init(kFlags[data[0] % (sizeof kFlags / sizeof *kFlags)]);
  size_t rest = size - 2, cut = rest * data[1] / 255;
  std::unique_ptr<FileSys> a = Put("a", data + 2, cut), b = Put("b", data + 2 + cut, rest - cut);

  Error e;
  Diff diff;
  diff.SetInput(a.get(), b.get(), flags, &e);
  Check(!e.Test());
  const Snake *s = diff.Analysis()->Snakes();
  Check(s->startA == 0 && s->startB == 0);
  for (; s->next; s = s->next) {
    Check(s->endA - s->startA == s->endB - s->startB);
    Check(s->endA <= s->next->startA && s->endB <= s->next->startB);
    Check(s->endA < s->next->startA || s->endB < s->next->startB);
  }

  char *buf = nullptr;
  size_t len = 0;
  FILE *out = open_memstream(&buf, &len);
  diff.SetOutput(out);
  diff.DiffWithFlags(flags);
  diff.DiffNorm();
  diff.DiffContext(1);
  diff.DiffUnified();
  diff.DiffRcs();
  diff.DiffHTML();
  diff.DiffSummary();
  std::fclose(out);
  std::free(buf);
  return 0;
}
