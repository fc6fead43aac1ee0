// The RFC 1321 message digest, fed in any number of pieces. The text form
// is 32 upper-case hexadecimal digits, as file digests and the password
// exchanges with the server expect. After Final the object starts afresh.

#ifndef VX_SUPPORT_MD5_H
#define VX_SUPPORT_MD5_H

#include <cstdint>

#include "support/strbuf.h"

class MD5 {
 public:
  MD5() { Reset(); }

  void Update(const StrPtr &data) { Update(data.UText(), data.Length()); }
  void Update(const unsigned char *p, int len);
  void Final(unsigned char digest[16]);
  // Empties `out` and writes the digest as hexadecimal text.
  void Final(StrBuf &out);

 private:
  void Reset();
  void Transform(const unsigned char block[64]);
  uint32_t state[4];
  uint64_t bits;
  unsigned char buffer[64];
};

#endif
