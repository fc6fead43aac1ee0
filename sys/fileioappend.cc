// Appends shared between processes: one locked write per call, so lines
// written by several processes never interleave.

#include "support/error.h"
#include "sys/fileio.h"

void FileIOAppend::Open(FileOpenMode m, Error *e) { OpenWith(m, openModes[m].appendFlags, false, e); }

void FileIOAppend::Write(const char *buf, int len, Error *e) {
  if (lockFile(fd, LockExclusive) < 0) {
    e->Sys("lock", Name());
    return;
  }
  FileIOBinary::Write(buf, len, e);
  if (lockFile(fd, LockRelease) < 0) e->Sys("unlock", Name());
}
