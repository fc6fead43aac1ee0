/*
 * Computes an MD5 digest over input that arrives in pieces of any length. Update cuts the stream
 * into 64-byte blocks for Transform, which folds each into the four state words, and keeps a
 * remainder in the buffer. The bit count doubles as the buffer's fill level. Final pads through
 * Update itself, then reads the digest out of the state.
 */
#include "support/md5.h"

#include <cstring>

#include "support/strops.h"

namespace {

// Needs n from 1 to 31, since a shift by 32 is undefined; kShift stays within 4 to 23.
uint32_t Rotl(uint32_t x, int n) { return x << n | x >> (32 - n); }

// Per-round shift amounts and the sine-derived constants of RFC 1321.
const int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                        5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

}  // namespace

void MD5::Reset() {
  state[0] = 0x67452301;
  state[1] = 0xefcdab89;
  state[2] = 0x98badcfe;
  state[3] = 0x10325476;
  bits = 0;
}

void MD5::Transform(const unsigned char block[64]) {
  uint32_t x[16];
  // Words are read little-endian on any host: bytes 01 02 03 04 give 0x04030201. The cast keeps a
  // high top byte out of an int's sign bit.
  for (int i = 0; i < 16; ++i)
    x[i] = block[4 * i] | block[4 * i + 1] << 8 | block[4 * i + 2] << 16 |
           static_cast<uint32_t>(block[4 * i + 3]) << 24;
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (b & d) | (c & ~d);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    uint32_t next = b + Rotl(a + f + kSine[i] + x[g], kShift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void MD5::Update(const unsigned char *p, int len) {
  if (len <= 0) return;
  // Must be taken before the count grows, or it would include the new bytes.
  size_t have = static_cast<size_t>(bits / 8 % 64);
  bits += static_cast<uint64_t>(len) * 8;
  size_t n = static_cast<size_t>(len);
  if (have) {
    // With 60 bytes held and 10 arriving, 4 complete the block and the other 6 end up at the
    // buffer's start.
    size_t take = 64 - have < n ? 64 - have : n;
    std::memcpy(buffer + have, p, take);
    p += take;
    n -= take;
    if (have + take < 64) return;
    Transform(buffer);
  }
  for (; n >= 64; p += 64, n -= 64) Transform(p);
  if (n) std::memcpy(buffer, p, n);
}

void MD5::Final(unsigned char digest[16]) {
  unsigned char length[8];
  // Saved before padding, because Update counts the padding too.
  for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(bits >> (8 * i));
  // A one bit, zeros up to 56 bytes modulo 64, then the bit count.
  static const unsigned char kPad[64] = {0x80};
  size_t have = static_cast<size_t>(bits / 8 % 64);
  // With 55 bytes held this adds 1; with 56 the count no longer fits the block, so it adds 64, the
  // most kPad can supply.
  Update(kPad, static_cast<int>(have < 56 ? 56 - have : 120 - have));
  Update(length, 8);
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<unsigned char>(state[i / 4] >> (8 * (i % 4)));
  Reset();
}

void MD5::Final(StrBuf &out) {
  unsigned char digest[16];
  Final(digest);
  out.Clear();
  StrOps::OtoX(digest, 16, out);
}
