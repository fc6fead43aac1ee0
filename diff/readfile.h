// ReadFile: the whole content of one open FileSys, read into memory the
// ReadFile owns and read through a cursor. The FileSys is not owned; it must
// outlive the ReadFile and stays open until Close. Pointers handed out by
// Data() stay valid until Close.

#ifndef VX_DIFF_READFILE_H
#define VX_DIFF_READFILE_H

#include <cstdlib>
#include <memory>

#include "support/error.h"
#include "sys/filesys.h"

class ReadFile {
 public:
  ReadFile();
  ReadFile(const ReadFile &) = delete;
  ReadFile &operator=(const ReadFile &) = delete;
  ~ReadFile();

  // Opens `f` for read and reads all of it. Leaves `e` set when the open,
  // the size or the read failed (a folder or a file too big for 32-bit
  // offsets as "mmap", a file cut while it was read as "read" with "file
  // changed while it was read"); the view is then empty.
  void Open(FileSys *f, Error *e);
  // The first half of Open: opens `f`, learns its size and sets aside room
  // for all of it (untouched, so not yet resident), reading nothing. Leaves
  // `e` set as Open does.
  void Begin(FileSys *f, Error *e);
  // Reads `n` bytes at `offset` of the file Begin opened into `dst`; false
  // with `e` set ("read", or "file changed while it was read") otherwise.
  bool ReadAt(char *dst, size_t n, size_t offset, Error *e);
  // Frees the bytes and closes the file; a close failure lands in the own
  // error.
  // Harmless when nothing is open.
  void Close();

  bool Eof() const { return cur >= end; }
  int Size() const { return size; }
  // The bytes read; only valid when Size() is not 0.
  const char *Data() const { return base; }
  int Tell() const { return static_cast<int>(cur - base); }
  void Seek(int offset) { cur = base + offset; }

  // Copies up to `len` of the remaining bytes and advances past them.
  int Memcpy(char *dst, int len);
  // The same, stopping after the first copy of `c`.
  int Memccpy(char *dst, int c, int len);
  // Moves to the first `c` within the next `len` bytes (all remaining ones
  // when `len` is negative or too large) and returns its distance; if there
  // is none, advances by the searched length and returns it.
  int Memchr(int c, int len);
  // Copies at most `outLimit` bytes made from at most `srcLimit` file bytes,
  // translating line endings by `lt`; returns the count stored.
  int Textcpy(char *dst, int outLimit, int srcLimit, LineType lt);

 protected:
  FileSys *file;
  const char *cur;
  const char *end;
  int size;
  Error error;
  char *base;  // start of `data`, or of an empty area while nothing is read

  // Frees the bytes: the view becomes empty.
  void Drop();

 private:
  struct FreeBytes {
    void operator()(char *p) const { std::free(p); }
  };
  std::unique_ptr<char, FreeBytes> data;
};

// Textcpy on [cur, end): copies at most `outLimit` bytes made from at most
// `srcLimit` of them, translating line endings by `lt`, and advances cur.
int TextCopy(const char *&cur, const char *end, char *dst, int outLimit, int srcLimit, LineType lt);

#endif
