// The stream conversion loop of vxcvt.

#include "i18n/cvtstream.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "i18n/charcvt.h"
#include "support/strbuf.h"

namespace {

// The output buffer holds the largest growth of any converter (a byte to
// three) plus one longest character, so a pass is never cut short by it
// before the input is used up.
const int kGrowth = 3;
const int kMaxCharOut = 4;
const int kMinBufSize = 8;

// Writes all n bytes; false with errno set on failure.
bool WriteAll(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

void Message(StrBuf &msg, const char *name, const char *what, long long offset, const char *tail) {
  char num[32];
  snprintf(num, sizeof num, "%lld", offset);
  msg.Set(name);
  msg << ": " << what << num << tail;
}

void SysMessage(StrBuf &msg, const char *name, const char *op) {
  msg.Set(name);
  msg << ": " << op << ": " << strerror(errno);
}

}  // namespace

CvtStream::CvtStream(CharSetCvt *cvt, int fromSet, int bufSize)
    : cvt(cvt),
      fromSet(fromSet),
      inSize(bufSize < kMinBufSize ? kMinBufSize : bufSize),
      outSize(inSize * kGrowth + kMaxCharOut),
      in(new char[inSize]),
      out(new char[outSize]) {}

CvtStream::~CvtStream() = default;

const char *CvtStream::ConvertibleEnd(const char *s, const char *end, bool atEof) const {
  if (fromSet != CharSetCvt::CsUtf16 || atEof) return end;
  return CharSetCvtUTF168::PairSafeEnd(s, end);
}

int CvtStream::Run(int inFd, int outFd, const char *name, StrBuf &msg) {
  long long consumed = 0;  // input bytes before in[0]
  int have = 0;
  for (;;) {
    ssize_t n = read(inFd, in.get() + have, static_cast<size_t>(inSize - have));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SysMessage(msg, name, "read");
      return 1;
    }
    bool atEof = n == 0;
    have += static_cast<int>(n);

    const char *s = in.get();
    const char *end = ConvertibleEnd(s, in.get() + have, atEof);
    while (s < end) {
      const char *before = s;
      char *d = out.get();
      cvt->ResetErr();
      cvt->Cvt(&s, end, &d, out.get() + outSize);
      if (!WriteAll(outFd, out.get(), static_cast<size_t>(d - out.get()))) {
        SysMessage(msg, "(output)", "write");
        return 1;
      }
      if (cvt->LastErr() == CharSetCvt::ErrNoMapping) {
        Message(msg, name, "no mapping for the character at byte offset ", consumed + (s - in.get()), "");
        return 1;
      }
      // No progress: what is left is the start of a character whose rest
      // has not been read yet.
      if (s == before) break;
    }

    int used = static_cast<int>(s - in.get());
    consumed += used;
    have -= used;
    memmove(in.get(), s, static_cast<size_t>(have));
    if (atEof) {
      if (have == 0) return 0;
      Message(msg, name, "incomplete character at byte offset ", consumed, " at the end of the input");
      return 1;
    }
  }
}

void CvtStream::ListSets(StrBuf &out) {
  for (int set = CharSetCvt::CsUtf8; set < CharSetCvt::CsCount; set++) {
    std::unique_ptr<CharSetCvt> to(CharSetCvt::FindCvt(CharSetCvt::CsUtf8, set));
    std::unique_ptr<CharSetCvt> from(CharSetCvt::FindCvt(set, CharSetCvt::CsUtf8));
    if (to && from) out << CharSetCvt::Name(set) << "\n";
  }
}
