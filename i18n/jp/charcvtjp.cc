// The Shift-JIS and EUC-JP converters: table lookups plus the formulas of the
// user-defined areas.

#include "i18n/jp/charcvtjp.h"

#include <cstdint>
#include <cstdio>

#include "i18n/jp/jptables.h"
#include "i18n/utf8.h"

namespace {

// The private-use characters the user-defined areas of both sets map to:
// 10 Shift-JIS leads of 188 codes, or 20 JIS rows of 94.
const uint32_t kUserFirst = 0xE000;
const uint32_t kUserLast = 0xE757;
const int kSjisUserRow = 188;
const int kJisRow = 94;
// The JIS X 0212 user-defined rows follow the JIS X 0208 ones.
const int kJisUserRows = 10;

// Each table as a direct index of all 65536 keys, which the compiler derives
// from the sorted table: one load per character instead of a search, and
// still constant data that needs no start-up work.
struct DirectMap {
  unsigned short v[0x10000];
};

constexpr DirectMap MakeMap(const CharSetCvt::MapEnt *table, int count) {
  DirectMap m{};
  for (unsigned short &x : m.v) x = CharSetCvt::kUnmapped;
  for (int i = 0; i < count; i++) m.v[table[i].key] = table[i].value;
  return m;
}

constexpr DirectMap kUcsToSjis = MakeMap(UCS2toShiftJis, UCS2toShiftJisCount);
constexpr DirectMap kSjisToUcs = MakeMap(ShiftJistoUCS2, ShiftJistoUCS2Count);
constexpr DirectMap kUcsToEuc = MakeMap(UCS2toEUCJP, UCS2toEUCJPCount);
constexpr DirectMap kEucToUcs = MakeMap(EUCJPtoUCS2, EUCJPtoUCS2Count);

// The code of a Unicode character, or kUnmapped; values beyond 16 bits (a
// lenient three-byte decode can give them) have none.
unsigned short LookupUcs(uint32_t ucs, const DirectMap &map) {
  return ucs > 0xFFFF ? CharSetCvt::kUnmapped : map.v[ucs];
}

// Where the next UTF-8 character of a Japanese target starts and what it is.
// Only two- and three-byte characters can map, so a longer one, a stray
// trailing byte or a byte that never starts a character gives ErrNoMapping.
// The caller has already taken the bytes it handles alone.
struct Utf8Char {
  int err;       // ErrNone, ErrNoMapping or ErrPartialChar
  int len;       // bytes of the character
  uint32_t ucs;  // its value
};

Utf8Char DecodeMultiByte(const unsigned char *s, const unsigned char *end) {
  int extra = utf8::TrailingBytes(*s);
  if (extra == 0) return {CharSetCvt::ErrNoMapping, 0, 0};
  // A cut-off character is reported first, so that a caller feeding buffers
  // keeps it for the next call whatever it turns out to be.
  if (s + extra >= end) return {CharSetCvt::ErrPartialChar, 0, 0};
  if (extra > 2) return {CharSetCvt::ErrNoMapping, 0, 0};
  return {CharSetCvt::ErrNone, extra + 1, utf8::Decode(s, extra)};
}

// Writes a Unicode value as UTF-8 when it fits; false when there is no room.
bool PutUtf8(uint32_t ucs, unsigned char **d, unsigned char *end) {
  if (end - *d < utf8::EncodedLength(ucs)) return false;
  *d += utf8::Encode(ucs, *d);
  return true;
}

bool IsSjisLead(unsigned c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

using Src = const unsigned char *;
using Dst = unsigned char *;

// The loop of all four converters. A byte below `plain` is its own
// character and is copied; any other character goes to `step`, which
// converts it and moves both cursors past it, or returns the error that
// stops the call with both cursors before it.
template <typename Step>
int Convert(const char **sourcestart, const char *sourceend, char **targetstart, char *targetend,
            unsigned plain, int *lastErr, Step step) {
  Src s = reinterpret_cast<Src>(*sourcestart);
  Src send = reinterpret_cast<Src>(sourceend);
  Dst d = reinterpret_cast<Dst>(*targetstart);
  Dst dend = reinterpret_cast<Dst>(targetend);
  while (s < send && d < dend) {
    if (*s < plain) {
      *d++ = *s++;
      continue;
    }
    int err = step(s, send, d, dend);
    if (err != CharSetCvt::ErrNone) {
      *lastErr = err;
      break;
    }
  }
  *sourcestart = reinterpret_cast<const char *>(s);
  *targetstart = reinterpret_cast<char *>(d);
  return 0;
}

// The text of an EUC-JP table value, for printmap; one static buffer.
const char *cvteucval(unsigned short v) {
  static char buf[16];
  if (v < 0x80 || v >= 0x8000)
    snprintf(buf, sizeof(buf), "%6x", v);
  else if (v <= 0xFF)
    snprintf(buf, sizeof(buf), "  8e%2x", v);
  else
    snprintf(buf, sizeof(buf), "8f%4x", v + 0x8080);
  return buf;
}

}  // namespace

// UTF-8 to Shift-JIS.

CharSetCvt *CharSetCvtUTF8toShiftJis::Clone() { return new CharSetCvtUTF8toShiftJis; }

CharSetCvt *CharSetCvtUTF8toShiftJis::ReverseCvt() { return new CharSetCvtShiftJistoUTF8; }

int CharSetCvtUTF8toShiftJis::MapCount() { return UCS2toShiftJisCount; }

int CharSetCvtUTF8toShiftJis::Cvt(const char **sourcestart, const char *sourceend, char **targetstart,
                                  char *targetend) {
  // Bytes below 0x80 are ASCII; only two- and three-byte characters map.
  auto step = [](Src &s, Src send, Dst &d, Dst dend) -> int {
    Utf8Char ch = DecodeMultiByte(s, send);
    if (ch.err != ErrNone) return ch.err;
    unsigned code = LookupUcs(ch.ucs, kUcsToSjis);
    if (code == kUnmapped) {
      if (ch.ucs < kUserFirst || ch.ucs > kUserLast) return ErrNoMapping;
      unsigned n = ch.ucs - kUserFirst;
      unsigned trail = 0x40 + n % kSjisUserRow;
      code = (0xF0 + n / kSjisUserRow) << 8 | (trail >= 0x7F ? trail + 1 : trail);
    }
    if (code > 0xFF) {
      if (dend - d < 2) return ErrPartialChar;
      *d++ = static_cast<unsigned char>(code >> 8);
    }
    *d++ = static_cast<unsigned char>(code);
    s += ch.len;
    return ErrNone;
  };
  return Convert(sourcestart, sourceend, targetstart, targetend, 0x80, &lastErr, step);
}

void CharSetCvtUTF8toShiftJis::printmap(unsigned short ucs, unsigned short code, unsigned short back) {
  if (back == 0xFFFE)
    printf("U+%04x -> %04x -> unknown\n", ucs, code);
  else
    printf("U+%04x -> %04x -> U+%04x\n", ucs, code, back);
}

void CharSetCvtUTF8toShiftJis::printmap(unsigned short ucs, unsigned short code) {
  printf("U+%04x -> %04x\n", ucs, code);
}

// Shift-JIS to UTF-8.

CharSetCvt *CharSetCvtShiftJistoUTF8::Clone() { return new CharSetCvtShiftJistoUTF8; }

CharSetCvt *CharSetCvtShiftJistoUTF8::ReverseCvt() { return new CharSetCvtUTF8toShiftJis; }

int CharSetCvtShiftJistoUTF8::MapCount() { return ShiftJistoUCS2Count; }

int CharSetCvtShiftJistoUTF8::Cvt(const char **sourcestart, const char *sourceend, char **targetstart,
                                  char *targetend) {
  // Every byte below 0x80 is its own character: the table maps 0x21 to
  // 0x7F to themselves, and the rest are taken as they are.
  auto step = [](Src &s, Src send, Dst &d, Dst dend) -> int {
    unsigned c = *s;
    int len = 1;
    unsigned code = c;
    if (IsSjisLead(c)) {
      if (s + 1 >= send) return ErrPartialChar;
      code = c << 8 | s[1];
      len = 2;
    }
    uint32_t ucs = kSjisToUcs.v[code];
    if (ucs == kUnmapped) {
      unsigned lead = code >> 8, trail = code & 0xFF;
      if (lead < 0xF0 || lead > 0xF9 || trail < 0x40 || trail > 0xFC || trail == 0x7F) return ErrNoMapping;
      ucs = kUserFirst + (lead - 0xF0) * kSjisUserRow + (trail - 0x40) - (trail >= 0x80 ? 1 : 0);
    }
    if (!PutUtf8(ucs, &d, dend)) return ErrPartialChar;
    s += len;
    return ErrNone;
  };
  return Convert(sourcestart, sourceend, targetstart, targetend, 0x80, &lastErr, step);
}

void CharSetCvtShiftJistoUTF8::printmap(unsigned short code, unsigned short ucs, unsigned short back) {
  if (back == 0xFFFE)
    printf("%04x -> U+%04x -> unknown\n", code, ucs);
  else
    printf("%04x -> U+%04x -> %04x\n", code, ucs, back);
}

void CharSetCvtShiftJistoUTF8::printmap(unsigned short code, unsigned short ucs) {
  printf("%04x -> U+%04x\n", code, ucs);
}

// UTF-8 to EUC-JP.

CharSetCvt *CharSetCvtUTF8toEUCJP::Clone() { return new CharSetCvtUTF8toEUCJP; }

CharSetCvt *CharSetCvtUTF8toEUCJP::ReverseCvt() { return new CharSetCvtEUCJPtoUTF8; }

int CharSetCvtUTF8toEUCJP::MapCount() { return UCS2toEUCJPCount; }

int CharSetCvtUTF8toEUCJP::Cvt(const char **sourcestart, const char *sourceend, char **targetstart,
                               char *targetend) {
  // Bytes up to 0x20 pass unchanged; the table maps 0x21 to 0x7E to
  // themselves and has nothing for 0x7F.
  auto step = [](Src &s, Src send, Dst &d, Dst dend) -> int {
    unsigned c = *s;
    Utf8Char ch{ErrNone, 1, c};
    // A stray trailing byte is read as the Latin-1 character of its number.
    if (c >= 0xC0) ch = DecodeMultiByte(s, send);
    if (ch.err != ErrNone) return ch.err;
    unsigned code = LookupUcs(ch.ucs, kUcsToEuc);
    if (code == kUnmapped) {
      if (ch.ucs < kUserFirst || ch.ucs > kUserLast) return ErrNoMapping;
      unsigned n = ch.ucs - kUserFirst, row = n / kJisRow, cell = n % kJisRow;
      if (row < kJisUserRows)
        code = (0xF5 + row) << 8 | (0xA1 + cell);
      else
        code = (0x75 + row - kJisUserRows) << 8 | (0x21 + cell);
      // Rows 89 to 92 also hold the IBM extensions, which win when the code
      // is read: written there, the character would come back as a kanji.
      if (kEucToUcs.v[code] != kUnmapped) return ErrNoMapping;
    }
    // ASCII is one byte; the katakana values (0xA0 to 0xFF) are written after
    // 8E and JIS X 0212 codes after 8F, so that every code reads back.
    int need = code < 0x80 ? 1 : code <= 0xFF ? 2 : code < 0xA100 ? 3 : 2;
    if (dend - d < need) return ErrPartialChar;
    if (code < 0x80) {
      *d++ = static_cast<unsigned char>(code);
    } else if (code <= 0xFF) {
      *d++ = 0x8E;
      *d++ = static_cast<unsigned char>(code);
    } else {
      if (code < 0xA100) {
        *d++ = 0x8F;
        code += 0x8080;
      }
      *d++ = static_cast<unsigned char>(code >> 8);
      *d++ = static_cast<unsigned char>(code);
    }
    s += ch.len;
    return ErrNone;
  };
  return Convert(sourcestart, sourceend, targetstart, targetend, 0x7F, &lastErr, step);
}

void CharSetCvtUTF8toEUCJP::printmap(unsigned short ucs, unsigned short code, unsigned short back) {
  if (back == 0xFFFE)
    printf("U+%04x -> %s -> unknown\n", ucs, cvteucval(code));
  else
    printf("U+%04x -> %s -> U+%04x\n", ucs, cvteucval(code), back);
}

void CharSetCvtUTF8toEUCJP::printmap(unsigned short ucs, unsigned short code) {
  printf("U+%04x -> %s\n", ucs, cvteucval(code));
}

// EUC-JP to UTF-8.

CharSetCvt *CharSetCvtEUCJPtoUTF8::Clone() { return new CharSetCvtEUCJPtoUTF8; }

CharSetCvt *CharSetCvtEUCJPtoUTF8::ReverseCvt() { return new CharSetCvtUTF8toEUCJP; }

int CharSetCvtEUCJPtoUTF8::MapCount() { return EUCJPtoUCS2Count; }

int CharSetCvtEUCJPtoUTF8::Cvt(const char **sourcestart, const char *sourceend, char **targetstart,
                               char *targetend) {
  // Up to 0x7E a byte is its own character (the table maps 0x21 to 0x7E
  // to themselves); from 0x7F every byte starts a multi-byte character.
  auto step = [](Src &s, Src send, Dst &d, Dst dend) -> int {
    unsigned c = *s;
    int len = c == 0x8F ? 3 : 2;
    if (send - s < len) return ErrPartialChar;
    // The bytes after 8E and 8F must be of the upper half: read otherwise,
    // 8E 41 would pass as "A" and 8F with low bytes would wrap round onto a
    // JIS X 0208 code.
    unsigned code;
    bool valid = true;
    if (c == 0x8E) {
      code = s[1];
      valid = code >= 0x80;
    } else if (c == 0x8F) {
      code = (s[1] << 8 | s[2]) - 0x8080;
      valid = s[1] >= 0xA1 && s[2] >= 0xA1;
    } else {
      code = c << 8 | s[1];
    }
    uint32_t ucs = kUnmapped;
    if (valid) ucs = kEucToUcs.v[code];
    if (ucs == kUnmapped) {
      // The user-defined rows 85 to 94 of JIS X 0208, then of JIS X 0212.
      unsigned lead = c == 0x8F ? s[1] : c, trail = c == 0x8F ? s[2] : s[1];
      if (c == 0x8E || lead < 0xF5 || lead > 0xFE || trail < 0xA1 || trail > 0xFE) return ErrNoMapping;
      ucs = kUserFirst + (lead - 0xF5) * kJisRow + (trail - 0xA1) + (c == 0x8F ? kJisUserRows * kJisRow : 0);
    }
    if (!PutUtf8(ucs, &d, dend)) return ErrPartialChar;
    s += len;
    return ErrNone;
  };
  return Convert(sourcestart, sourceend, targetstart, targetend, 0x7F, &lastErr, step);
}

void CharSetCvtEUCJPtoUTF8::printmap(unsigned short code, unsigned short ucs, unsigned short back) {
  if (back == 0xFFFE) {
    printf("%s -> U+%04x -> unknown\n", cvteucval(code), ucs);
  } else {
    // cvteucval keeps one buffer, so the two codes go out in two prints.
    printf("%s", cvteucval(code));
    printf(" -> U+%04x -> %s\n", ucs, cvteucval(back));
  }
}

void CharSetCvtEUCJPtoUTF8::printmap(unsigned short code, unsigned short ucs) {
  printf("%s -> U+%04x\n", cvteucval(code), ucs);
}
