#include "diff/readfile.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "support/msgos.h"

// Reads `n` bytes at `offset` of `fd`. Fewer bytes than the size just
// learnt means the file was cut meanwhile: the part already read no longer
// matches the file, so it is refused rather than compared.
static bool ReadAll(int fd, char *dst, size_t n, size_t offset, const char *path, Error *e) {
  size_t done = 0;
  while (done < n) {
    ssize_t got = pread(fd, dst + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      e->Sys("read", path);
      return false;
    }
    if (got == 0) {
      e->Set(MsgOs::Sys) << "read" << path << "file changed while it was read";
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

// Memory for `n` bytes of file, or null. Big files get memory the kernel
// may back with huge pages: faulting in a copy of tens of megabytes page by
// page costs as much as reading it.
static char *AllocBytes(size_t n) {
  const size_t huge = size_t{2} << 20;
  if (n < huge) return static_cast<char *>(std::malloc(n ? n : 1));
  void *p = nullptr;
  if (posix_memalign(&p, huge, (n + huge - 1) / huge * huge) != 0) return nullptr;
  madvise(p, n, MADV_HUGEPAGE);  // advice only: without it, plain pages
  return static_cast<char *>(p);
}

// What `base` points at while nothing is read: an empty area, so that the
// copies and searches never see a null pointer.
static char kNothing[1];

ReadFile::ReadFile() : file(nullptr), cur(kNothing), end(kNothing), size(0), base(kNothing) {}

ReadFile::~ReadFile() { Close(); }

void ReadFile::Open(FileSys *f, Error *e) {
  Begin(f, e);
  if (!e->Test() && !ReadAt(base, static_cast<size_t>(size), 0, e)) Drop();
}

void ReadFile::Begin(FileSys *f, Error *e) {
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
  // The bytes are read into memory of our own rather than mapped: a file
  // truncated under a mapping would end the process with SIGBUS when the
  // lost pages are touched, and the client's built-in diff runs inside the
  // command server.
  std::unique_ptr<char, FreeBytes> bytes(AllocBytes(static_cast<size_t>(n)));
  if (!bytes) {
    errno = ENOMEM;
    e->Sys("read", f->Name());
    return;
  }
  data = std::move(bytes);
  base = data.get();
  size = static_cast<int>(n);
  cur = base;
  end = base + size;
}

bool ReadFile::ReadAt(char *dst, size_t n, size_t offset, Error *e) {
  return ReadAll(file->GetFd(), dst, n, offset, file->Name(), e);
}

void ReadFile::Drop() {
  data.reset();
  cur = end = base = kNothing;
  size = 0;
}

void ReadFile::Close() {
  Drop();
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
  return TextCopy(cur, end, dst, outLimit, srcLimit, lt);
}

int TextCopy(const char *&cur, const char *end, char *dst, int outLimit, int srcLimit, LineType lt) {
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
