// Symbolic links: the content is the link target and a newline.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/datetime.h"
#include "support/error.h"
#include "sys/beneath.h"
#include "sys/fileio.h"

namespace {

// Link targets are read in a block of this size first, then in larger ones.
const int kTargetBlock = 1024;
// How often a taken temporary name is replaced before giving up.
const int kTempAttempts = 100;

}  // namespace

FileIOSymlink::~FileIOSymlink() { Cleanup(); }

void FileIOSymlink::Open(FileOpenMode m, Error *e) {
  value.Clear();
  readOffset = 0;
  mode = m;
  if (m != OpenRead) return;
  // A longer target than the block must not be cut short: grow until it fits.
  for (int size = kTargetBlock;; size *= 2) {
    value.Clear();
    char *p = value.Alloc(size);
    PathAt at(guard.root, path);
    ssize_t n = at.Ok() ? readlinkat(at.Dir(), at.Name(), p, size) : -1;
    if (n < 0) {
      value.Clear();
      beneathFailed(e, "readlink", Name());
      return;
    }
    if (n < size) {
      value.SetLength(static_cast<int>(n));
      break;
    }
  }
  value.Append("\n", 1);
}

void FileIOSymlink::Write(const char *buf, int len, Error *) { value.Append(buf, len); }

int FileIOSymlink::Read(char *buf, int len, Error *) {
  int n = value.Length() - readOffset;
  if (n > len) n = len;
  if (n <= 0) return 0;
  memcpy(buf, value.Text() + readOffset, n);
  readOffset += n;
  return n;
}

void FileIOSymlink::Close(Error *e) {
  if (mode == OpenWrite && value.Length() && MayChange(e)) {
    const char *nl = static_cast<const char *>(memchr(value.Text(), '\n', value.Length()));
    if (nl) {
      value.SetLength(static_cast<int>(nl - value.Text()));
      value.Terminate();
    }
    int r = MakeLink();
    // A temporary name may have been taken meanwhile; symlink never
    // replaces what is there, so move on to the next name.
    for (int i = 0; r < 0 && errno == EEXIST && TempPending() && i < kTempAttempts; ++i) {
      NextTempName();
      r = MakeLink();
    }
    if (r < 0)
      beneathFailed(e, "symlink", Name());
    else
      TempCreated();
  }
  value.Clear();
  readOffset = 0;
}

int FileIOSymlink::MakeLink() {
  PathAt at(guard.root, path);
  return at.Ok() ? symlinkat(value.Text(), at.Dir(), at.Name()) : -1;
}

int FileIOSymlink::Stat() {
  struct stat st;
  return beneathStat(guard.root, path, false, &st) == 0 ? StatExists : 0;
}

int FileIOSymlink::StatModTime() {
  struct stat st;
  if (beneathStat(guard.root, path, false, &st) < 0) return 0;
  return static_cast<int>(DateTime::Centralize(st.st_mtime));
}
