// Whole-stream conversion between two character sets through fixed
// buffers: the conversion loop of the vxcvt program, kept here so tests can
// drive it with small buffers.
//
// A CvtStream borrows its converter, which must outlive it. Bytes of a
// character cut off at the end of a buffer are carried to the front of the
// next one, so the result does not depend on the buffer size.

#ifndef VX_I18N_CVTSTREAM_H
#define VX_I18N_CVTSTREAM_H

#include <memory>

class CharSetCvt;
class StrBuf;

class CvtStream {
 public:
  static const int kDefaultBufSize = 64 * 1024;

  // fromSet is the number of the source set; bufSize the input buffer's
  // size in bytes (at least 8, so that a whole character always fits).
  CvtStream(CharSetCvt *cvt, int fromSet, int bufSize = kDefaultBufSize);
  ~CvtStream();

  // Converts everything read from inFd and writes it to outFd. Returns 0
  // when all of it was converted. Otherwise returns 1 with a one-line
  // message naming the input `name` in msg: a character without mapping or
  // one cut off by the end of the input (both with its byte offset), or a
  // failed read or write. All that converted before the stop is written.
  int Run(int inFd, int outFd, const char *name, StrBuf &msg);

  // The names of the sets that can be converted to and from UTF-8, one per
  // line.
  static void ListSets(StrBuf &out);

 private:
  // The end of the part of [s, end) to convert now: a UTF-16 source keeps a
  // final high surrogate back until the unit after it has been read.
  const char *ConvertibleEnd(const char *s, const char *end, bool atEof) const;

  CharSetCvt *cvt;
  int fromSet;
  int inSize;
  int outSize;
  std::unique_ptr<char[]> in;
  std::unique_ptr<char[]> out;
};

#endif
