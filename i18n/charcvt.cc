// The converter base: the identity conversion, the set names, the choice of
// converter for a pair of sets, and the whole-buffer helpers.

#include "i18n/charcvt.h"
#include "i18n/jp/charcvtjp.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Indexed by set number.
const char *const kNames[CharSetCvt::CsCount] = {
    "none", "utf8", "iso8859-1", "utf16", "shiftjis", "eucjp", "winansi", "winoem", "macosroman",
};

// The longest output one character of any converter can need. A first
// attempt with less room than this could stop twice at the same place
// without the character being cut off.
const int kMaxCharOut = 4;

// FastCvt gives up on a partial character once this much room was still free.
const int kFastSlack = 10;

// From UTF-8 to a client set.
CharSetCvt *FromUtf8(int to) {
  switch (to) {
    case CharSetCvt::CsIso8859_1:
      return new CharSetCvtUTF8to8859_1;
    case CharSetCvt::CsUtf16:
      return new CharSetCvtUTF816;
    case CharSetCvt::CsWinAnsi:
      return new CharSetCvtUTF8toWINANSI;
    case CharSetCvt::CsWinOem:
      return new CharSetCvtUTF8toWINCP(437);
    case CharSetCvt::CsMacRoman:
      return new CharSetCvtUTF8toMACROMAN;
    case CharSetCvt::CsShiftJis:
      return new CharSetCvtUTF8toShiftJis;
    case CharSetCvt::CsEucJp:
      return new CharSetCvtUTF8toEUCJP;
    default:
      return nullptr;
  }
}

// From a client set to UTF-8.
CharSetCvt *ToUtf8(int from) {
  switch (from) {
    case CharSetCvt::CsIso8859_1:
      return new CharSetCvt8859_1toUTF8;
    case CharSetCvt::CsUtf16:
      return new CharSetCvtUTF168;
    case CharSetCvt::CsWinAnsi:
      return new CharSetCvtWINANSItoUTF8;
    case CharSetCvt::CsWinOem:
      return new CharSetCvtWINCPtoUTF8(437);
    case CharSetCvt::CsMacRoman:
      return new CharSetCvtMACROMANtoUTF8;
    case CharSetCvt::CsShiftJis:
      return new CharSetCvtShiftJistoUTF8;
    case CharSetCvt::CsEucJp:
      return new CharSetCvtEUCJPtoUTF8;
    default:
      return nullptr;
  }
}

}  // namespace

CharSetCvt::~CharSetCvt() = default;

CharSetCvt *CharSetCvt::Clone() { return new CharSetCvt; }

CharSetCvt *CharSetCvt::ReverseCvt() { return new CharSetCvt; }

int CharSetCvt::Cvt(const char **sourcestart, const char *sourceend, char **targetstart, char *targetend) {
  size_t n = static_cast<size_t>(sourceend - *sourcestart);
  size_t room = static_cast<size_t>(targetend - *targetstart);
  if (room < n) n = room;
  if (n) memmove(*targetstart, *sourcestart, n);
  *sourcestart += n;
  *targetstart += n;
  return 0;
}

char *CharSetCvt::CvtBuffer(const char *text, int len, int *retlen) {
  const char *end = text + len;
  const char *lastStop = nullptr;
  int capacity = len < kMaxCharOut ? kMaxCharOut : len;
  for (;;) {
    ResetErr();
    std::unique_ptr<char[]> out(new char[capacity + 2]);
    const char *s = text;
    char *d = out.get();
    Cvt(&s, end, &d, out.get() + capacity);
    if (s == end) {
      d[0] = 0;
      d[1] = 0;
      if (retlen) *retlen = static_cast<int>(d - out.get());
      // The caller's from here, freed with delete[].
      return out.release();
    }
    if (LastErr() == ErrNoMapping) return nullptr;
    if (LastErr() == ErrPartialChar) {
      // Stopping twice at one place with more room means the character is
      // cut off at the end of the text.
      if (s == lastStop) return nullptr;
      lastStop = s;
    }
    if (capacity > (INT_MAX - 2) / 2) return nullptr;
    capacity *= 2;
  }
}

char *CharSetCvt::FastCvt(const char *text, int len, int *retlen) {
  const char *end = text + len;
  if (fastSize < len + 2) {
    fastBuf.reset();
    fastSize = len + 2;
    fastBuf.reset(new char[fastSize]);
  }
  for (;;) {
    ResetErr();
    const char *s = text;
    char *d = fastBuf.get();
    char *limit = fastBuf.get() + fastSize - 2;
    Cvt(&s, end, &d, limit);
    if (s == end) {
      d[0] = 0;
      d[1] = 0;
      if (retlen) *retlen = static_cast<int>(d - fastBuf.get());
      return fastBuf.get();
    }
    if (LastErr() == ErrNoMapping) return nullptr;
    // With this much room left no character failed for want of space.
    if (LastErr() == ErrPartialChar && limit - d > kFastSlack) return nullptr;
    if (fastSize > INT_MAX / 2) return nullptr;
    fastBuf.reset();
    fastSize *= 2;
    fastBuf.reset(new char[fastSize]);
  }
}

void CharSetCvt::printmap(unsigned short from, unsigned short to, unsigned short back) {
  if (back == 0xFFFE)
    printf("%04x -> %04x -> unknown\n", from, to);
  else
    printf("%04x -> %04x -> %04x\n", from, to, back);
}

void CharSetCvt::printmap(unsigned short from, unsigned short to) { printf("%04x -> %04x\n", from, to); }

int CharSetCvt::Lookup(const char *name) {
  for (int i = 0; i < CsCount; i++)
    if (!strcmp(name, kNames[i])) return i;
  return -1;
}

const char *CharSetCvt::Name(int charSet) {
  if (charSet < 0 || charSet >= CsCount) return nullptr;
  return kNames[charSet];
}

CharSetCvt *CharSetCvt::FindCvt(int from, int to) {
  if (from < 0 || from >= CsCount || to < 0 || to >= CsCount) return nullptr;
  if (from == to) return new CharSetCvt;
  if (from == CsUtf8) return FromUtf8(to);
  if (to == CsUtf8) return ToUtf8(from);
  return nullptr;
}

unsigned short CharSetCvt::MapThru(unsigned short key, const MapEnt *table, int count, unsigned short dflt) {
  int lo = 0;
  int hi = count;
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    if (table[mid].key == key) return table[mid].value;
    if (table[mid].key < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  return dflt;
}
