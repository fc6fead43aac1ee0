// Files stored gzip-compressed: the stream object lives from Open to Close.

#include <memory>

#include "support/error.h"
#include "sys/fileio.h"
#include "sys/gzip.h"

FileIOGzip::FileIOGzip() = default;

FileIOGzip::~FileIOGzip() { Cleanup(); }

void FileIOGzip::Open(FileOpenMode m, Error *e) {
  gzip = std::make_unique<GzipIO>(this);
  FileIOBinary::Open(m, e);
}

void FileIOGzip::Write(const char *buf, int len, Error *e) {
  // An empty WriteA would finish the stream.
  if (len > 0) gzip->WriteA(buf, len, e);
}

int FileIOGzip::Read(char *buf, int len, Error *e) { return gzip->ReadA(buf, len, e); }

void FileIOGzip::Close(Error *e) {
  if (!gzip) return;
  if (mode == OpenWrite && fd >= 0) gzip->WriteA(nullptr, 0, e);
  gzip.reset();
  FileIOBinary::Close(e);
}
