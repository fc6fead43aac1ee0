/*
 * Serves a text as windows of bytes: one in memory is a single window, while a file's window is
 * reloaded at the current position once that leaves it.
 */
#include "gdm/xxxrcsinput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "gdm/xxxalloc.h"
#include "gdm/xxxpath.h"

XxxRCSInput::XxxRCSInput(const char *begin, const char *last)
    : memory_(true), size_(last - begin + 1), data_(begin), len_(last - begin + 1) {}

XxxRCSInput::XxxRCSInput(const char *path) {
  int fd = xxxOpenRegular(path);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size <= 0) {
    close(fd);
    return;
  }
  buf_ = static_cast<char *>(xxxMalloc(kRcsInputBuf));
  if (!buf_) {
    noMemory_ = true;
    close(fd);
    return;
  }
  // Set only once the buffer exists, so ok() stays false after every early return above.
  fd_ = fd;
  size_ = st.st_size;
  data_ = buf_;
}

XxxRCSInput::~XxxRCSInput() {
  if (fd_ >= 0) close(fd_);
  free(buf_);
}

const char *XxxRCSInput::Refill(size_t *n) {
  if (memory_ || fd_ < 0 || broken_ || pos_ < 0 || pos_ >= size_) return nullptr;
  // In a 70000-byte file, position 65536 asks for the remaining 4464 bytes.
  long long want = size_ - pos_ < static_cast<long long>(kRcsInputBuf) ? size_ - pos_ : kRcsInputBuf;
  ssize_t got;
  do {
    got = pread(fd_, buf_, static_cast<size_t>(want), static_cast<off_t>(pos_));
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    // The file is shorter than it was, or unreadable: the text ends here.
    broken_ = true;
    return nullptr;
  }
  // A short read just gives a smaller window; the next call continues from pos_.
  start_ = pos_;
  len_ = got;
  *n = static_cast<size_t>(got);
  return buf_;
}
