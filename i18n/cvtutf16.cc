// Converters between UTF-8 and UTF-16 in the machine's byte order. Lenient
// in both directions: surrogates that are not part of a pair are carried as
// single units, so any sequence of units survives a round trip.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "i18n/charcvt.h"
#include "i18n/utf8.h"

namespace {

const uint32_t kHighFirst = 0xD800;
const uint32_t kHighLast = 0xDBFF;
const uint32_t kLowFirst = 0xDC00;
const uint32_t kLowLast = 0xDFFF;
const uint32_t kMaxBmp = 0xFFFF;
const uint32_t kMaxUnicode = 0x10FFFF;
const uint32_t kReplacement = 0xFFFD;

// The buffers carry no alignment promise, hence memcpy for each unit.
inline uint16_t LoadUnit(const char *p) {
  uint16_t u;
  memcpy(&u, p, 2);
  return u;
}

inline void StoreUnit(char *p, uint32_t u) {
  uint16_t v = static_cast<uint16_t>(u);
  memcpy(p, &v, 2);
}

}  // namespace

CharSetCvt *CharSetCvtUTF816::Clone() { return new CharSetCvtUTF816; }
CharSetCvt *CharSetCvtUTF816::ReverseCvt() { return new CharSetCvtUTF168; }

int CharSetCvtUTF816::Cvt(const char **sourcestart, const char *sourceend, char **targetstart,
                          char *targetend) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(*sourcestart);
  const unsigned char *se = reinterpret_cast<const unsigned char *>(sourceend);
  char *d = *targetstart;
  // Whole units only: an odd last byte of room stays unused.
  char *de = d + ((targetend - d) & ~static_cast<ptrdiff_t>(1));
  while (s < se) {
    if (d == de) {
      lastErr = ErrPartialChar;
      break;
    }
    if (*s < 0x80) {
      StoreUnit(d, *s++);
      d += 2;
      continue;
    }
    int extra = utf8::TrailingBytes(*s);
    if (extra >= se - s) {
      lastErr = ErrPartialChar;
      break;
    }
    uint32_t ch = utf8::Decode(s, extra);
    if (ch <= kMaxBmp) {
      StoreUnit(d, ch);
      d += 2;
    } else if (ch <= kMaxUnicode) {
      if (de - d < 4) {
        lastErr = ErrPartialChar;
        break;
      }
      ch -= 0x10000;
      StoreUnit(d, kHighFirst + (ch >> 10));
      StoreUnit(d + 2, kLowFirst + (ch & 0x3FF));
      d += 4;
    } else {
      StoreUnit(d, kReplacement);
      d += 2;
    }
    s += extra + 1;
  }
  *sourcestart = reinterpret_cast<const char *>(s);
  *targetstart = d;
  return 0;
}

CharSetCvt *CharSetCvtUTF168::Clone() { return new CharSetCvtUTF168; }
CharSetCvt *CharSetCvtUTF168::ReverseCvt() { return new CharSetCvtUTF816; }

int CharSetCvtUTF168::Cvt(const char **sourcestart, const char *sourceend, char **targetstart,
                          char *targetend) {
  const char *s = *sourcestart;
  // Whole units only: an odd last byte is left for the caller to complete.
  const char *se = s + ((sourceend - s) & ~static_cast<ptrdiff_t>(1));
  unsigned char *d = reinterpret_cast<unsigned char *>(*targetstart);
  unsigned char *de = reinterpret_cast<unsigned char *>(targetend);
  while (s < se) {
    uint32_t ch = LoadUnit(s);
    int units = 1;
    if (ch >= kHighFirst && ch <= kHighLast && se - s >= 4) {
      uint32_t low = LoadUnit(s + 2);
      if (low >= kLowFirst && low <= kLowLast) {
        ch = ((ch - kHighFirst) << 10) + (low - kLowFirst) + 0x10000;
        units = 2;
      }
    }
    if (utf8::EncodedLength(ch) > de - d) break;
    d += utf8::Encode(ch, d);
    s += 2 * units;
  }
  if (s != sourceend) lastErr = ErrPartialChar;
  *sourcestart = s;
  *targetstart = reinterpret_cast<char *>(d);
  return 0;
}

const char *CharSetCvtUTF168::PairSafeEnd(const char *s, const char *end) {
  const char *whole = s + ((end - s) & ~static_cast<ptrdiff_t>(1));
  if (whole - s < 2) return end;
  uint16_t last;
  memcpy(&last, whole - 2, 2);
  return last >= 0xD800 && last <= 0xDBFF ? whole - 2 : end;
}
