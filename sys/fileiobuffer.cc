// Buffered text with line-ending translation. Memory always holds LF line
// ends; the disk form is chosen by the line type. A CR written for CRLF owes
// an LF that may have to follow after a flush, and a CR read may turn out to
// be half of a CRLF only once the next block is in, so both directions carry
// one pending flag across buffer boundaries.

#include <cstring>

#include "support/error.h"
#include "sys/fileio.h"

FileIOBuffer::~FileIOBuffer() { Cleanup(); }

void FileIOBuffer::Open(FileOpenMode m, Error *e) {
  FileIOBinary::Open(m, e);
  readPtr = buffer;
  readCount = 0;
  writeCount = 0;
  lfPending = false;
  crPending = false;
}

void FileIOBuffer::Write(const char *buf, int len, Error *e) {
  if (len <= 0) return;
  while (len > 0 || lfPending) {
    if (writeCount == kBufSize) {
      FlushBuffer(e);
      if (e->Test()) return;
    }
    if (lfPending) {
      buffer[writeCount++] = '\n';
      lfPending = false;
      continue;
    }
    int n = kBufSize - writeCount;
    if (n > len) n = len;
    char *to = buffer + writeCount;
    if (lineType == LineCr || lineType == LineCrLf) {
      const char *lf = static_cast<const char *>(memchr(buf, '\n', n));
      if (lf) {
        n = static_cast<int>(lf - buf) + 1;
        memcpy(to, buf, n - 1);
        to[n - 1] = '\r';
        lfPending = lineType == LineCrLf;
      } else {
        memcpy(to, buf, n);
      }
    } else {
      memcpy(to, buf, n);
    }
    writeCount += n;
    buf += n;
    len -= n;
  }
}

void FileIOBuffer::FlushBuffer(Error *e) {
  FileIOBinary::Write(buffer, writeCount, e);
  writeCount = 0;
}

void FileIOBuffer::Close(Error *e) {
  while (writeCount && !e->Test()) FlushBuffer(e);
  writeCount = 0;
  FileIOBinary::Close(e);
}

void FileIOBuffer::FillBuffer(Error *e) {
  int n = FileIOBinary::Read(buffer, kBufSize, e);
  readCount = n > 0 ? n : 0;
}

int FileIOBuffer::Read(char *dst, int len, Error *e) {
  if (len <= 0) return 0;
  int done = 0;
  while (done < len || crPending) {
    if (!readCount) {
      readPtr = buffer;
      FillBuffer(e);
      if (e->Test() || !readCount) {
        // The CR before the end stays as it was delivered: bytes that
        // arrive later (a growing file, a new writer of a FIFO) start a new
        // read, which must never reach back into this one's buffer.
        crPending = false;
        if (e->Test()) return -1;
        break;
      }
    }
    if (crPending) {
      // The byte after a delivered CR settles it: CRLF reads as one LF.
      crPending = false;
      if (*readPtr == '\n') {
        ++readPtr;
        --readCount;
        dst[done - 1] = '\n';
      }
      continue;
    }
    int n = len - done;
    if (n > readCount) n = readCount;
    char *to = dst + done;
    const char *cr = lineType == LineRaw ? nullptr : static_cast<const char *>(memchr(readPtr, '\r', n));
    if (cr) {
      n = static_cast<int>(cr - readPtr) + 1;
      memcpy(to, readPtr, n - 1);
      to[n - 1] = lineType == LineCrLf ? '\r' : '\n';
      crPending = lineType != LineCr;
    } else {
      memcpy(to, readPtr, n);
    }
    readPtr += n;
    readCount -= n;
    done += n;
  }
  return done;
}
