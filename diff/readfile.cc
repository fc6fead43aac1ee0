#include "diff/readfile.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

// What `base` holds while nothing is mapped.
static char *const kUnmapped = static_cast<char *>(MAP_FAILED);

ReadFile::ReadFile() : file(nullptr), cur(kUnmapped), end(kUnmapped), size(0), base(kUnmapped) {}

ReadFile::~ReadFile() {
  Close();
}

void ReadFile::Open(FileSys *f, Error *e) {
  file = f;
  f->Open(OpenRead, e);
  if (e->Test()) return;

  int fd = f->GetFd();
  // A folder opens for reading, but what seeking its end gives depends on
  // the file system (an error, 0, or a huge size); name the real trouble.
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    e->Sys("mmap", f->Name());
    return;
  }
  off_t n = fd < 0 ? (errno = EBADF, -1) : lseek(fd, 0, SEEK_END);
  if (n < 0) {
    e->Sys("lseek", f->Name());
    return;
  }
  // Offsets are kept in 32 bits; a bigger file is refused, not truncated.
  if (n > INT_MAX) {
    errno = EFBIG;
    e->Sys("mmap", f->Name());
    return;
  }
  if (n) {
    void *m = mmap(nullptr, static_cast<size_t>(n), PROT_READ, MAP_PRIVATE, fd, 0);
    if (m == MAP_FAILED) {
      e->Sys("mmap", f->Name());
      return;
    }
    base = static_cast<char *>(m);
    size = static_cast<int>(n);
  }
  cur = base;
  end = base + size;
}

void ReadFile::Close() {
  if (base != kUnmapped) munmap(base, static_cast<size_t>(size));
  base = cur = end = kUnmapped;
  size = 0;
  if (file) file->Close(&error);
  file = nullptr;
}

int ReadFile::Memcpy(char *dst, int len) {
  int n = static_cast<int>(end - cur);
  if (len < n) n = len < 0 ? 0 : len;
  if (n) std::memcpy(dst, cur, static_cast<size_t>(n));
  cur += n;
  return n;
}

int ReadFile::Memccpy(char *dst, int c, int len) {
  int n = static_cast<int>(end - cur);
  if (len < n) n = len < 0 ? 0 : len;
  if (const void *hit = std::memchr(cur, c, static_cast<size_t>(n)))
    n = static_cast<int>(static_cast<const char *>(hit) - cur) + 1;
  if (n) std::memcpy(dst, cur, static_cast<size_t>(n));
  cur += n;
  return n;
}

int ReadFile::Memchr(int c, int len) {
  int n = static_cast<int>(end - cur);
  if (len >= 0 && len < n) n = len;
  if (const void *hit = std::memchr(cur, c, static_cast<size_t>(n)))
    n = static_cast<int>(static_cast<const char *>(hit) - cur);
  cur += n;
  return n;
}

int ReadFile::Textcpy(char *dst, int outLimit, int srcLimit, LineType lt) {
  int avail = static_cast<int>(end - cur);
  if (srcLimit > avail) srcLimit = avail;
  int stored = 0;
  switch (lt) {
    case LineCrLf:
    case LineLfCrLf:
      // Pieces end after a CR so that a CRLF pair can become one LF.
      while (stored < outLimit && srcLimit > 0) {
        int n = outLimit - stored < srcLimit ? outLimit - stored : srcLimit;
        const void *cr = std::memchr(cur, '\r', static_cast<size_t>(n));
        if (cr) n = static_cast<int>(static_cast<const char *>(cr) - cur) + 1;
        std::memcpy(dst + stored, cur, static_cast<size_t>(n));
        cur += n;
        stored += n;
        srcLimit -= n;
        if (cr && cur < end && *cur == '\n') {
          dst[stored - 1] = '\n';
          ++cur;
          --srcLimit;
        }
      }
      return stored;
    case LineCr:
    case LineRaw:
    default:
      stored = outLimit < srcLimit ? outLimit : srcLimit;
      if (stored <= 0) return 0;
      std::memcpy(dst, cur, static_cast<size_t>(stored));
      cur += stored;
      if (lt == LineCr) {
        for (char *p = dst, *e = dst + stored;
             (p = static_cast<char *>(std::memchr(p, '\r', static_cast<size_t>(e - p)))); ++p)
          *p = '\n';
      }
      return stored;
  }
}
