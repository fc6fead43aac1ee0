// The Unpack family on received bytes: the first byte of the input chooses
// the order of operations, the rest is the data consumed.

#include <cstddef>
#include <cstdint>

#include "support/strops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  unsigned plan = data[0];
  StrRef r(reinterpret_cast<const char *>(data + 1), static_cast<int>(size - 1));
  StrBuf buf;
  StrRef view;
  char chars[16];
  unsigned char octets[16];
  // Every step consumes or the data ends, so the bound only limits effort.
  for (int step = 0; r.Length() > 0 && step < 10000; ++step) {
    switch ((plan + step) % 8) {
      case 0:
        StrOps::UnpackInt(r);
        if (r.Length() < 4) StrOps::UnpackOctet(r, octets, 1);
        break;
      case 1:
        StrOps::UnpackIntA(r);
        break;
      case 2:
        StrOps::UnpackChar(r, chars, static_cast<int>(sizeof chars));
        break;
      case 3:
        StrOps::UnpackOctet(r, octets, static_cast<int>(plan % sizeof octets));
        break;
      case 4:
        StrOps::UnpackString(r, buf);
        break;
      case 5:
        StrOps::UnpackStringA(r, buf);
        break;
      case 6:
        StrOps::UnpackString(r, view);
        break;
      default:
        StrOps::UnpackStringA(r, view);
        break;
    }
  }
  return 0;
}
