// Plain bytes through a descriptor; the base of every descriptor-backed
// file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "support/datetime.h"
#include "support/error.h"
#include "sys/beneath.h"
#include "sys/fileio.h"

namespace {

// How often a taken temporary name is replaced before giving up.
const int kTempAttempts = 100;

}  // namespace

const FileIOBinary::OpenMode FileIOBinary::openModes[2] = {
    {"open for read", O_RDONLY, O_RDONLY, 0},
    {"open for write", O_WRONLY | O_CREAT | O_TRUNC, O_WRONLY | O_CREAT | O_APPEND, 1},
};

FileIOBinary::~FileIOBinary() {
  Cleanup();
  if (flushTicket) FlushWait(flushTicket);
}

void FileIOBinary::Open(FileOpenMode m, Error *e) {
  int flags = openModes[m].plainFlags;
  if (m == OpenWrite && (type & TypeExclusive)) flags |= O_EXCL;
  OpenWith(m, flags, true, e);
}

void FileIOBinary::OpenWith(FileOpenMode m, int flags, bool flushStdout, Error *e) {
  mode = m;
  contentSynced = 0;
  if (flushTicket) FlushWait(flushTicket);
  flushTicket = 0;
  createdBits = -1;
  if (path == "-") {
    if (m == OpenWrite && flushStdout) fflush(stdout);
    fd = openModes[m].stdFd;
    return;
  }
  if (m == OpenWrite && TempPending()) {
    // A temporary name is predictable: never follow a link planted there
    // or reuse a file someone else made, take the next name instead.
    // Made with its final permission, which Close then need not set.
    int bits = PermBits(perms);
    for (int i = 0; i < kTempAttempts; ++i) {
      fd = beneathOpen(guard.root, path, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits);
      if (fd >= 0) {
        createdBits = bits;
        TempCreated();
        return;
      }
      if (errno != EEXIST) break;
      NextTempName();
    }
  } else {
    if (m == OpenWrite && !MayChange(e)) return;
    fd = beneathOpen(guard.root, path, flags | O_CLOEXEC, IsGlobalTemp() ? 0600 : 0666);
    if (fd >= 0) return;
  }
  beneathFailed(e, openModes[m].opName, Name());
}

void FileIOBinary::Write(const char *buf, int len, Error *e) {
  while (len > 0) {
    ssize_t n = write(fd, buf, len);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) errno = ENOSPC;
      e->Sys("write", Name());
      return;
    }
    buf += n;
    len -= static_cast<int>(n);
  }
}

int FileIOBinary::Read(char *buf, int len, Error *e) {
  ssize_t n;
  do {
    n = read(fd, buf, len);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    e->Sys("read", Name());
    return -1;
  }
  return static_cast<int>(n);
}

void FileIOBinary::Close(Error *e) {
  if (fd < 2) {
    // Closed, or a standard stream, which stays open.
    fd = -1;
    return;
  }
  // A written file takes its time and permission through the descriptor:
  // no path is looked up again, and the flush below covers them too.
  bool chmodByPath = false;
  if (mode == OpenWrite) {
    if (modTime) SetTimeOnFd(e);
    int bits = PermBits(perms);
    chmodByPath = bits != createdBits && fchmod(fd, bits) < 0;
  }
  if ((type & TypeSync) && !discarding) {
    int copy = FlushUsable() ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (copy >= 0)
      flushTicket = FlushStart(copy);
    else if (fsync(fd) < 0)
      e->Sys("fsync", Name());
    else
      contentSynced = 1;
  }
  if (close(fd) < 0) e->Sys("close", Name());
  fd = -1;
  // Another user's file: the path's own permission change may copy it.
  if (chmodByPath) Chmod(perms, e);
}

void FileIOBinary::SetTimeOnFd(Error *e) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = DateTime::Localize(modTime);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  if (futimens(fd, times) < 0) e->Sys("utime", Name());
}

long FileIOBinary::GetSize() {
  off_t here = lseek(fd, 0, SEEK_CUR);
  off_t end = lseek(fd, 0, SEEK_END);
  lseek(fd, here, SEEK_SET);
  return end < 0 ? 0 : static_cast<long>(end);
}

void FileIOBinary::Seek(long offset) { lseek(fd, offset, SEEK_SET); }
