// The gzip format (RFC 1952): a 10-byte header with optional fields, a raw
// deflate stream, and a trailer of CRC-32 and length, least significant
// byte first. We write the plain header (no name, no time) and read any.

#include "sys/gzip.h"

#include <zlib.h>

#include "support/error.h"
#include "support/msgsupp.h"
#include "sys/fileio.h"

namespace {

// Produces and reads gzip data with one z_stream and one 4096-byte buffer that both directions
// share. WriteA compresses into the buffer and passes it to WriteB whenever it fills, while ReadA
// refills it from ReadB and inflates out of it. zlib runs in raw mode, so the header and trailer
// are handled here, outside the deflate data. The first call in a direction sets zlib up and deals
// with the header, and a WriteA with length 0 must come last to write the trailer.
const unsigned char gz_magic[10] = {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0x03};

// Header flag bits.
const int kFlagHeaderCrc = 0x02;
const int kFlagExtra = 0x04;
const int kFlagName = 0x08;
const int kFlagComment = 0x10;

// Shifting makes the result independent of the host's byte order: 0x12345678 is stored as 78 56 34
// 12. Where long has 64 bits the upper half is dropped, which gives the length modulo 2^32 that
// the trailer holds.
void PutLittle32(unsigned char *p, unsigned long v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

// Null allocators select zlib's own. The zero avail_in also makes the first NextByte call fetch a
// buffer.
Gzip::Gzip() : stream(new z_stream{}) {
  stream->zalloc = Z_NULL;
  stream->zfree = Z_NULL;
  stream->opaque = Z_NULL;
  stream->next_in = Z_NULL;
  stream->avail_in = 0;
}

// Only releases zlib's memory; an unfinished stream gets no trailer here. A finished one has
// deflating back at 0 and is not ended twice.
Gzip::~Gzip() {
  if (inflating) inflateEnd(stream.get());
  if (deflating) deflateEnd(stream.get());
}

void Gzip::WriteA(const char *data, int len, Error *e) {
  if (!deflating) {
    if (deflateInit2(stream.get(), Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
      e->Set(MsgSupp::DeflateInit);
      return;
    }
    deflating = 1;
    WriteB(reinterpret_cast<const char *>(gz_magic), sizeof gz_magic, e);
    // The output state is set up even if writing the header failed, because deflating is already 1
    // and later calls skip this block.
    crc = crc32(0L, Z_NULL, 0);
    stream->next_out = reinterpret_cast<Bytef *>(buffer);
    stream->avail_out = kBufSize;
    if (e->Test()) return;
  }

  if (len > 0) {
    crc = crc32(crc, reinterpret_cast<const Bytef *>(data), len);
    stream->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    stream->avail_in = len;
    while (stream->avail_in && !e->Test()) {
      // The full buffer must go out first: deflate without output space returns Z_BUF_ERROR, which
      // would be reported as a failure.
      if (!stream->avail_out) {
        WriteB(buffer, kBufSize, e);
        stream->next_out = reinterpret_cast<Bytef *>(buffer);
        stream->avail_out = kBufSize;
        continue;
      }
      if (deflate(stream.get(), Z_NO_FLUSH) != Z_OK) e->Set(MsgSupp::Deflate);
    }
    return;
  }

  // Finish: drain the compressor, then the trailer.
  for (;;) {
    if (!stream->avail_out) {
      WriteB(buffer, kBufSize, e);
      if (e->Test()) break;
      stream->next_out = reinterpret_cast<Bytef *>(buffer);
      stream->avail_out = kBufSize;
    }
    // Z_OK here means that output is still pending, so the loop makes room and calls again until
    // Z_STREAM_END.
    int r = deflate(stream.get(), Z_FINISH);
    if (r == Z_STREAM_END) break;
    if (r != Z_OK) {
      e->Set(MsgSupp::Deflate);
      break;
    }
  }
  // The last buffer is usually partly filled: with avail_out at 4000, 96 bytes are written.
  if (!e->Test()) WriteB(buffer, kBufSize - stream->avail_out, e);
  unsigned long total = stream->total_in;
  // Runs after a failure too, so that the memory is released, but keeps the first error. With
  // deflating at 0, another WriteA would start a new header.
  if (deflateEnd(stream.get()) != Z_OK && !e->Test()) e->Set(MsgSupp::DeflateEnd);
  deflating = 0;
  if (e->Test()) return;
  unsigned char trailer[8];
  PutLittle32(trailer, crc);
  PutLittle32(trailer + 4, total);
  WriteB(reinterpret_cast<const char *>(trailer), sizeof trailer, e);
}

// The next compressed byte, refilling the buffer; -1 at the end or on failure.
int Gzip::NextByte(Error *e) {
  if (!stream->avail_in) {
    int n = ReadB(buffer, kBufSize, e);
    if (e->Test() || n <= 0) return -1;
    stream->next_in = reinterpret_cast<Bytef *>(buffer);
    stream->avail_in = n;
  }
  --stream->avail_in;
  // The bytes are unsigned, so 0xFF comes back as 255 and cannot be mistaken for -1.
  return *stream->next_in++;
}

bool Gzip::ReadHeader(Error *e) {
  unsigned char head[10];
  for (int i = 0; i < 10; ++i) {
    int c = NextByte(e);
    if (e->Test()) return false;
    if (c < 0) {
      e->Set(MsgSupp::MagicHeader);
      return false;
    }
    head[i] = static_cast<unsigned char>(c);
  }
  if (head[0] != 0x1F || head[1] != 0x8B || head[2] != 0x08) {
    e->Set(MsgSupp::MagicHeader);
    return false;
  }
  int flags = head[3];
  bool ok = true;
  // The two length bytes come low first: 0x05, 0x01 means 261 bytes to skip.
  if (flags & kFlagExtra) {
    int lo = NextByte(e), hi = NextByte(e);
    ok = lo >= 0 && hi >= 0;
    // Skipped whole, whatever its length, so that the deflate data after
    // it is found.
    for (int n = ok ? lo | (hi << 8) : 0; ok && n > 0; --n) ok = NextByte(e) >= 0;
  }
  if (ok && (flags & kFlagName)) ok = SkipText(e);
  if (ok && (flags & kFlagComment)) ok = SkipText(e);
  if (ok && (flags & kFlagHeaderCrc)) ok = NextByte(e) >= 0 && NextByte(e) >= 0;
  if (!ok && !e->Test()) e->Set(MsgSupp::MagicHeader);
  return ok;
}

// Skips a zero-terminated header field.
bool Gzip::SkipText(Error *e) {
  for (;;) {
    int c = NextByte(e);
    if (c < 0) return false;
    if (!c) return true;
  }
}

int Gzip::ReadA(char *dst, int len, Error *e) {
  if (!inflating) {
    if (inflateInit2(stream.get(), -MAX_WBITS) != Z_OK) {
      e->Set(MsgSupp::InflateInit);
      return 0;
    }
    inflating = 1;
    if (!ReadHeader(e)) {
      ended = true;
      return 0;
    }
  }
  if (ended || len <= 0) return 0;
  stream->next_out = reinterpret_cast<Bytef *>(dst);
  stream->avail_out = len;
  while (stream->avail_out && !e->Test()) {
    if (!stream->avail_in) {
      int n = ReadB(buffer, kBufSize, e);
      if (e->Test()) break;
      stream->next_in = reinterpret_cast<Bytef *>(buffer);
      // At the end of the source inflate gets no input and soon returns Z_BUF_ERROR, so a
      // truncated stream ends in an error instead of looping.
      stream->avail_in = n > 0 ? n : 0;
    }
    int r = inflate(stream.get(), Z_NO_FLUSH);
    if (r == Z_STREAM_END) {
      ended = true;
      break;
    }
    if (r != Z_OK) e->Set(MsgSupp::Inflate);
  }
  return len - static_cast<int>(stream->avail_out);
}

GzipIO::~GzipIO() = default;

// The qualified name bypasses virtual dispatch, so an override of Write in a class derived from
// FileIOBinary is not entered.
void GzipIO::WriteB(const char *buf, int len, Error *e) { file->FileIOBinary::Write(buf, len, e); }

int GzipIO::ReadB(char *buf, int len, Error *e) { return file->FileIOBinary::Read(buf, len, e); }
