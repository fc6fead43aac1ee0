// The gzip file format (RFC 1952) over a byte sink and source. `Gzip`
// compresses what WriteA is given and writes header, deflate data and
// trailer through WriteB; ReadA decompresses what ReadB delivers. `GzipIO`
// carries the compressed bytes through a FileIOBinary's descriptor.
//
// One object serves one stream in each direction. The zlib state is the
// object's own; the file given to GzipIO is not owned and must outlive it.

#ifndef VX_SYS_GZIP_H
#define VX_SYS_GZIP_H

#include <memory>

class Error;
class FileIOBinary;
struct z_stream_s;

class Gzip {
 public:
  Gzip();
  Gzip(const Gzip &) = delete;
  Gzip &operator=(const Gzip &) = delete;
  virtual ~Gzip();

  // Writes compressed bytes to the sink.
  virtual void WriteB(const char *buf, int len, Error *e) = 0;
  // Reads compressed bytes from the source: the count, 0 at its end.
  virtual int ReadB(char *buf, int len, Error *e) = 0;

  // Compresses len bytes; len 0 finishes the stream with its trailer. The
  // first call writes the header. Failures set the MsgSupp Deflate family.
  void WriteA(const char *data, int len, Error *e);
  // Up to len uncompressed bytes, 0 at the end of the stream or on failure
  // (a bad header sets MsgSupp::MagicHeader, bad data MsgSupp::Inflate).
  int ReadA(char *dst, int len, Error *e);

  enum { kBufSize = 4096 };

 private:
  bool ReadHeader(Error *e);
  int NextByte(Error *e);
  bool SkipText(Error *e);

  std::unique_ptr<z_stream_s> stream;
  short inflating = 0;
  short deflating = 0;
  bool ended = false;  // the inflate side has seen the end of the stream
  char buffer[kBufSize];
  unsigned int crc = 0;
};

class GzipIO : public Gzip {
 public:
  explicit GzipIO(FileIOBinary *f) : file(f) {}
  ~GzipIO() override;

  void WriteB(const char *buf, int len, Error *e) override;
  int ReadB(char *buf, int len, Error *e) override;

 private:
  FileIOBinary *file;
};

#endif
