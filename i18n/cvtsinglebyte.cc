// Converters between UTF-8 and the single-byte sets: ISO 8859-1, code page
// 1252, code page 437 and Mac OS Roman. Every set agrees with ASCII below
// 0x80; the sets differ only in how bytes from 0x80 up are found.

#include "i18n/charcvt.h"
#include "i18n/cvttables.h"
#include "i18n/utf8.h"

namespace {

const int kNoByte = -1;

// UTF-8 to a single-byte set. toByte(lead, extra) maps the character of
// extra trailing bytes at lead to its byte, or kNoByte. Returns the error.
template <class ToByte>
int FromUtf8(const char **sourcestart, const char *sourceend, char **targetstart, char *targetend,
             ToByte toByte) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(*sourcestart);
  const unsigned char *se = reinterpret_cast<const unsigned char *>(sourceend);
  unsigned char *d = reinterpret_cast<unsigned char *>(*targetstart);
  unsigned char *de = reinterpret_cast<unsigned char *>(targetend);
  int err = CharSetCvt::ErrNone;
  while (s < se && d < de) {
    if (*s < 0x80) {
      *d++ = *s++;
      continue;
    }
    int extra = utf8::TrailingBytes(*s);
    if (extra >= se - s) {
      err = CharSetCvt::ErrPartialChar;
      break;
    }
    int b = toByte(s, extra);
    if (b == kNoByte) {
      err = CharSetCvt::ErrNoMapping;
      break;
    }
    *d++ = static_cast<unsigned char>(b);
    s += extra + 1;
  }
  *sourcestart = reinterpret_cast<const char *>(s);
  *targetstart = reinterpret_cast<char *>(d);
  return err;
}

// A single-byte set to UTF-8. toUcs(byte) gives the value of a byte from
// 0x80 up, or kUnmapped. Returns the error.
template <class ToUcs>
int ToUtf8(const char **sourcestart, const char *sourceend, char **targetstart, char *targetend,
           ToUcs toUcs) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(*sourcestart);
  const unsigned char *se = reinterpret_cast<const unsigned char *>(sourceend);
  unsigned char *d = reinterpret_cast<unsigned char *>(*targetstart);
  unsigned char *de = reinterpret_cast<unsigned char *>(targetend);
  int err = CharSetCvt::ErrNone;
  while (s < se && d < de) {
    if (*s < 0x80) {
      *d++ = *s++;
      continue;
    }
    unsigned short u = toUcs(*s);
    if (u == CharSetCvt::kUnmapped) {
      err = CharSetCvt::ErrNoMapping;
      break;
    }
    if (utf8::EncodedLength(u) > de - d) {
      err = CharSetCvt::ErrPartialChar;
      break;
    }
    d += utf8::Encode(u, d);
    s++;
  }
  *sourcestart = reinterpret_cast<const char *>(s);
  *targetstart = reinterpret_cast<char *>(d);
  return err;
}

// The byte of the character at p for the sets with a reverse table: code
// points below `direct` are their own byte, larger ones are looked up. Only
// two- and three-byte characters can map; a stray trailing byte, 0xFE, 0xFF
// and the longer forms never do.
int TableByte(const unsigned char *p, int extra, uint32_t direct, const CharSetCvt::MapEnt *table,
              int count) {
  if (extra != 1 && extra != 2) return kNoByte;
  uint32_t u = utf8::Decode(p, extra);
  if (u < direct) return static_cast<int>(u);
  if (u > 0xFFFF) return kNoByte;
  unsigned short b = CharSetCvt::MapThru(static_cast<unsigned short>(u), table, count, CharSetCvt::kUnmapped);
  return b == CharSetCvt::kUnmapped ? kNoByte : b;
}

}  // namespace

void CharSetCvt::CvtUTF8toSimple(const MapEnt *table, int count, const char **sourcestart,
                                 const char *sourceend, char **targetstart, char *targetend) {
  int err = FromUtf8(sourcestart, sourceend, targetstart, targetend, [=](const unsigned char *p, int extra) {
    return TableByte(p, extra, 0x80, table, count);
  });
  if (err) lastErr = err;
}

void CharSetCvt::CvtSimpletoUTF8(const unsigned short *table, const char **sourcestart, const char *sourceend,
                                 char **targetstart, char *targetend) {
  int err = ToUtf8(sourcestart, sourceend, targetstart, targetend,
                   [=](unsigned char c) { return table[c - 0x80]; });
  if (err) lastErr = err;
}

// ISO 8859-1: the bytes are the first 256 code points, so only the lead
// bytes C2 and C3 can map.

CharSetCvt *CharSetCvtUTF8to8859_1::Clone() { return new CharSetCvtUTF8to8859_1; }
CharSetCvt *CharSetCvtUTF8to8859_1::ReverseCvt() { return new CharSetCvt8859_1toUTF8; }

int CharSetCvtUTF8to8859_1::Cvt(const char **sourcestart, const char *sourceend, char **targetstart,
                                char *targetend) {
  int err = FromUtf8(sourcestart, sourceend, targetstart, targetend, [](const unsigned char *p, int extra) {
    if (p[0] == 0xC2) return static_cast<int>(p[1]);
    if (p[0] == 0xC3) return (p[1] + 0x40) & 0xFF;
    return kNoByte;
  });
  if (err) lastErr = err;
  return 0;
}

CharSetCvt *CharSetCvt8859_1toUTF8::Clone() { return new CharSetCvt8859_1toUTF8; }
CharSetCvt *CharSetCvt8859_1toUTF8::ReverseCvt() { return new CharSetCvtUTF8to8859_1; }

int CharSetCvt8859_1toUTF8::Cvt(const char **sourcestart, const char *sourceend, char **targetstart,
                                char *targetend) {
  int err = ToUtf8(sourcestart, sourceend, targetstart, targetend,
                   [](unsigned char c) { return static_cast<unsigned short>(c); });
  if (err) lastErr = err;
  return 0;
}

// Code page 1252: bytes 0xA0 up are those of ISO 8859-1 and U+0080 to U+009F
// are kept as the bytes of the same value, so only larger code points need
// the table.

CharSetCvt *CharSetCvtUTF8toWINANSI::Clone() { return new CharSetCvtUTF8toWINANSI; }
CharSetCvt *CharSetCvtUTF8toWINANSI::ReverseCvt() { return new CharSetCvtWINANSItoUTF8; }

int CharSetCvtUTF8toWINANSI::Cvt(const char **sourcestart, const char *sourceend, char **targetstart,
                                 char *targetend) {
  int err = FromUtf8(sourcestart, sourceend, targetstart, targetend, [](const unsigned char *p, int extra) {
    return TableByte(p, extra, 0x100, UCS2toWinAnsi, 27);
  });
  if (err) lastErr = err;
  return 0;
}

CharSetCvt *CharSetCvtWINANSItoUTF8::Clone() { return new CharSetCvtWINANSItoUTF8; }
CharSetCvt *CharSetCvtWINANSItoUTF8::ReverseCvt() { return new CharSetCvtUTF8toWINANSI; }

int CharSetCvtWINANSItoUTF8::Cvt(const char **sourcestart, const char *sourceend, char **targetstart,
                                 char *targetend) {
  int err = ToUtf8(sourcestart, sourceend, targetstart, targetend, [](unsigned char c) {
    return c >= 0xA0 ? static_cast<unsigned short>(c) : WinAnsitoUCS2[c - 0x80];
  });
  if (err) lastErr = err;
  return 0;
}

CharSetCvt *CharSetCvtUTF8toWINCP::Clone() { return new CharSetCvtUTF8toWINCP(codePage); }
CharSetCvt *CharSetCvtUTF8toWINCP::ReverseCvt() { return new CharSetCvtWINCPtoUTF8(codePage); }

int CharSetCvtUTF8toWINCP::Cvt(const char **sourcestart, const char *sourceend, char **targetstart,
                               char *targetend) {
  CvtUTF8toSimple(UCS2toWinOem, 128, sourcestart, sourceend, targetstart, targetend);
  return 0;
}

CharSetCvt *CharSetCvtWINCPtoUTF8::Clone() { return new CharSetCvtWINCPtoUTF8(codePage); }
CharSetCvt *CharSetCvtWINCPtoUTF8::ReverseCvt() { return new CharSetCvtUTF8toWINCP(codePage); }

int CharSetCvtWINCPtoUTF8::Cvt(const char **sourcestart, const char *sourceend, char **targetstart,
                               char *targetend) {
  CvtSimpletoUTF8(WinOemtoUCS2, sourcestart, sourceend, targetstart, targetend);
  return 0;
}

CharSetCvt *CharSetCvtUTF8toMACROMAN::Clone() { return new CharSetCvtUTF8toMACROMAN; }
CharSetCvt *CharSetCvtUTF8toMACROMAN::ReverseCvt() { return new CharSetCvtMACROMANtoUTF8; }

int CharSetCvtUTF8toMACROMAN::Cvt(const char **sourcestart, const char *sourceend, char **targetstart,
                                  char *targetend) {
  CvtUTF8toSimple(UCS2toMacRoman, 128, sourcestart, sourceend, targetstart, targetend);
  return 0;
}

CharSetCvt *CharSetCvtMACROMANtoUTF8::Clone() { return new CharSetCvtMACROMANtoUTF8; }
CharSetCvt *CharSetCvtMACROMANtoUTF8::ReverseCvt() { return new CharSetCvtUTF8toMACROMAN; }

int CharSetCvtMACROMANtoUTF8::Cvt(const char **sourcestart, const char *sourceend, char **targetstart,
                                  char *targetend) {
  CvtSimpletoUTF8(MacRomantoUCS2, sourcestart, sourceend, targetstart, targetend);
  return 0;
}
