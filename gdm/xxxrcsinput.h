// The bytes an archive parse reads: either a text already in memory, or an
// archive file read through a fixed buffer of kRcsInputBuf bytes, so that a
// parse costs that buffer whatever the file's size. Positions are offsets
// from the first byte; the parser may go back to any position it was at
// (a keyword that is not there leaves the text to be read again), which for
// a file reads that part again.
//
// A file is read up to the size it had when it was opened. Bytes that are no
// longer there when asked for (the file was cut meanwhile) or a failed read
// end the text at that point and mark the input broken; nothing is mapped,
// so no change to the file can raise a signal in the reader.
#ifndef VX_GDM_XXXRCSINPUT_H
#define VX_GDM_XXXRCSINPUT_H

#include <cstddef>

constexpr size_t kRcsInputBuf = 64 * 1024;

class XxxRCSInput {
 public:
  // The text [begin, last]; the bytes are borrowed and must outlive this.
  XxxRCSInput(const char *begin, const char *last);
  // The regular file at path (opened without blocking, refused unless
  // regular and non-empty); ok() tells whether it opened.
  explicit XxxRCSInput(const char *path);
  ~XxxRCSInput();
  XxxRCSInput(const XxxRCSInput &) = delete;
  XxxRCSInput &operator=(const XxxRCSInput &) = delete;

  bool ok() const { return fd_ >= 0 || memory_; }
  // True when the file opened but no buffer could be had for it.
  bool noMemory() const { return noMemory_; }
  // True once bytes the file should hold could not be read.
  bool broken() const { return broken_; }
  // Offset of the last byte of the text.
  long long last() const { return size_ - 1; }

  long long Tell() const { return pos_; }
  void Seek(long long pos) { pos_ = pos; }
  // The bytes readable at the position without another read: *n >= 1 of
  // them, or NULL at the end of the text.
  const char *Window(size_t *n) {
    if (pos_ >= start_ && pos_ < start_ + len_) {
      *n = static_cast<size_t>(start_ + len_ - pos_);
      return data_ + (pos_ - start_);
    }
    return Refill(n);
  }
  void Advance(size_t n) { pos_ += static_cast<long long>(n); }

 private:
  const char *Refill(size_t *n);

  int fd_ = -1;
  bool memory_ = false;
  bool broken_ = false;
  bool noMemory_ = false;
  long long size_ = 0;
  long long pos_ = 0;
  // The window: len_ bytes of the text from offset start_.
  const char *data_ = nullptr;
  long long start_ = 0;
  long long len_ = 0;
  char *buf_ = nullptr;  // kRcsInputBuf bytes (xxxMalloc), for a file
};

#endif
