// Text in the client character set on disk. The converter works between the
// UTF-8 text buffer and a raw buffer of file bytes; a character cut off at a
// buffer's end stays in its buffer for the next round, since converters
// keep no state of their own.

#include <cstring>

#include "i18n/charcvt.h"
#include "support/error.h"
#include "support/msgsupp.h"
#include "sys/fileio.h"

FileIOUnicode::~FileIOUnicode() { Cleanup(); }

void FileIOUnicode::FlushBuffer(Error *e) {
  if (!converter) {
    FileIOBuffer::FlushBuffer(e);
    return;
  }
  converter->ResetErr();
  const char *src = buffer;
  char *dst = rawBuffer;
  converter->Cvt(&src, buffer + writeCount, &dst, rawBuffer + kBufSize);
  if (converter->LastErr() == CharSetCvt::ErrNoMapping) {
    e->Set(MsgSupp::NoTrans);
    writeCount = 0;
    return;
  }
  if (dst == rawBuffer) {
    e->Set(MsgSupp::PartialChar);
    writeCount = 0;
    return;
  }
  FileIOBinary::Write(rawBuffer, static_cast<int>(dst - rawBuffer), e);
  int rest = static_cast<int>(buffer + writeCount - src);
  memmove(buffer, src, rest);
  writeCount = rest;
}

void FileIOUnicode::FillBuffer(Error *e) {
  if (!converter) {
    FileIOBuffer::FillBuffer(e);
    return;
  }
  readCount = 0;
  int n = FileIOBinary::Read(rawBuffer + rawCount, kBufSize - rawCount, e);
  if (e->Test()) return;
  rawCount += n;
  if (!rawCount) return;
  converter->ResetErr();
  const char *src = rawBuffer;
  char *dst = buffer;
  converter->Cvt(&src, rawBuffer + rawCount, &dst, buffer + kBufSize);
  if (converter->LastErr() == CharSetCvt::ErrNoMapping) {
    e->Set(MsgSupp::NoTrans);
    return;
  }
  if (dst == buffer) {
    e->Set(MsgSupp::PartialChar);
    return;
  }
  readCount = static_cast<int>(dst - buffer);
  int rest = static_cast<int>(rawBuffer + rawCount - src);
  memmove(rawBuffer, src, rest);
  rawCount = rest;
}

void FileIOUnicode::Close(Error *e) {
  FileIOBuffer::Close(e);
  rawCount = 0;
  converter = nullptr;
}
