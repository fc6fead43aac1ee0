// The lenient UTF-8 decoding that every converter and stepper of this
// library shares: the lead byte alone gives the length, trailing bytes are
// not checked and overlong forms are accepted, so that whatever the server
// sent is taken the same way everywhere. Internal to the library.

#ifndef VX_I18N_UTF8_H
#define VX_I18N_UTF8_H

#include <cstdint>

namespace utf8 {

// The number of bytes that follow a lead byte: none for ASCII, for a stray
// trailing byte (0x80 to 0xBF) and for 0xFE and 0xFF.
inline int TrailingBytes(unsigned char c) {
  if (c < 0xC0) return 0;
  if (c < 0xE0) return 1;
  if (c < 0xF0) return 2;
  if (c < 0xF8) return 3;
  if (c < 0xFC) return 4;
  if (c < 0xFE) return 5;
  return 0;
}

// The value of the character at p with `extra` trailing bytes: six bits per
// byte, less the lead-byte marks. Unsigned arithmetic, so the long forms
// wrap instead of overflowing.
inline uint32_t Decode(const unsigned char *p, int extra) {
  static const uint32_t kOffsets[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                       0x03C82080u, 0xFA082080u, 0x82082080u};
  uint32_t ch = 0;
  for (int i = 0; i < extra; i++) ch = (ch + p[i]) << 6;
  ch += p[extra];
  return ch - kOffsets[extra];
}

// Writes the one to four bytes of ch (at most U+10FFFF) and returns how many.
inline int Encode(uint32_t ch, unsigned char *d) {
  if (ch < 0x80) {
    d[0] = static_cast<unsigned char>(ch);
    return 1;
  }
  if (ch < 0x800) {
    d[0] = static_cast<unsigned char>(0xC0 | (ch >> 6));
    d[1] = static_cast<unsigned char>(0x80 | (ch & 0x3F));
    return 2;
  }
  if (ch < 0x10000) {
    d[0] = static_cast<unsigned char>(0xE0 | (ch >> 12));
    d[1] = static_cast<unsigned char>(0x80 | ((ch >> 6) & 0x3F));
    d[2] = static_cast<unsigned char>(0x80 | (ch & 0x3F));
    return 3;
  }
  d[0] = static_cast<unsigned char>(0xF0 | (ch >> 18));
  d[1] = static_cast<unsigned char>(0x80 | ((ch >> 12) & 0x3F));
  d[2] = static_cast<unsigned char>(0x80 | ((ch >> 6) & 0x3F));
  d[3] = static_cast<unsigned char>(0x80 | (ch & 0x3F));
  return 4;
}

inline int EncodedLength(uint32_t ch) { return ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4; }

}  // namespace utf8

#endif
