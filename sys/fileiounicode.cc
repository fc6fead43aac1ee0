// Text in the client character set on disk. The converter works between the
// UTF-8 text buffer and a raw buffer of file bytes; a character cut off at a
// buffer's end stays in its buffer for the next round, since converters
// keep no state of their own.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "i18n/charcvt.h"
#include "support/error.h"
#include "support/msgsupp.h"
#include "sys/fileio.h"

namespace {

// The end of the raw bytes [s, end) to convert now. The UTF-16 converter
// takes a high surrogate that ends its input for one without partner, so
// until the end of the file such a unit waits for the one after it.
const char *ConvertibleEnd(const CharSetCvt *cvt, const char *s, const char *end, bool atEof) {
  if (atEof || !dynamic_cast<const CharSetCvtUTF168 *>(cvt)) return end;
  return CharSetCvtUTF168::PairSafeEnd(s, end);
}

}  // namespace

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
  const char *src;
  char *dst;
  for (;;) {
    int n = FileIOBinary::Read(rawBuffer + rawCount, kBufSize - rawCount, e);
    if (e->Test()) return;
    rawCount += n;
    if (!rawCount) return;
    bool atEof = n == 0;
    converter->ResetErr();
    src = rawBuffer;
    dst = buffer;
    converter->Cvt(&src, ConvertibleEnd(converter, rawBuffer, rawBuffer + rawCount, atEof), &dst,
                   buffer + kBufSize);
    if (converter->LastErr() == CharSetCvt::ErrNoMapping) {
      e->Set(MsgSupp::NoTrans);
      return;
    }
    if (dst != buffer) break;
    // Only the start of a character is here. A pipe hands out what has been
    // written so far, so its rest may still come.
    if (atEof || rawCount == kBufSize) {
      e->Set(MsgSupp::PartialChar);
      return;
    }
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
