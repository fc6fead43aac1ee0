/*
 * Does the growing, copying and number conversion behind the counted strings. Additions raise
 * `len` first and, when it exceeds the capacity, call Grow with the old length, which is the
 * number of bytes to carry over. Append leaves a zero byte after the text, while Alloc hands out
 * raw space. A total past INT_MAX aborts the process.
 */
#include "support/strbuf.h"

#include <climits>
#include <cstdlib>

char StrPtr::emptyText[1] = {0};
char StrBuf::nullStrBuf[1] = {0};
StrRef StrRef::null;

int StrPtr::Atoi() const {
  const char *p = data, *e = data + len;
  bool neg = p < e && *p == '-';
  if (neg) ++p;
  // Unsigned arithmetic wraps on too many digits: 4294967297 yields 1.
  unsigned v = 0;
  for (; p < e && *p >= '0' && *p <= '9'; ++p) v = v * 10 + (*p - '0');
  return static_cast<int>(neg ? 0u - v : v);
}

bool StrPtr::operator==(const char *s) const {
  size_t n = std::strlen(s);
  return n == static_cast<size_t>(len) && std::memcmp(data, s, n) == 0;
}

void StrBuf::Clear() {
  len = 0;
  if (data != nullStrBuf) data[0] = 0;
}

void StrBuf::Set(const StrPtr *s) {
  // Emptying first would lose the text when a buffer is set to itself.
  if (s == this) return;
  len = 0;
  Append(s);
}

void StrBuf::Append(const char *s) { Append(s, static_cast<int>(std::strlen(s))); }

void StrBuf::Append(const char *s, int l) {
  if (l < 0) l = 0;
  // The source may lie in our own storage, which growing would free.
  bool inside = s >= data && s < data + capacity;
  long offset = inside ? s - data : 0;
  int keep = len;
  if (static_cast<long long>(len) + l + 1 > INT_MAX) std::abort();
  // The terminator is counted for the capacity check and taken off at the end: 3 bytes appended to
  // a new buffer need 4, and Grow allocates 5.
  len += l + 1;
  if (len > capacity) Grow(keep);
  if (inside) s = data + offset;
  if (l) std::memmove(data + keep, s, l);
  data[keep + l] = 0;
  --len;
}

StrBuf &StrBuf::operator<<(int v) {
  StrNum n(v);
  Append(&n);
  return *this;
}

char *StrBuf::Alloc(int n) {
  if (n < 0) n = 0;
  int keep = len;
  if (static_cast<long long>(len) + n > INT_MAX) std::abort();
  len += n;
  if (len > capacity) Grow(keep);
  return data + keep;
}

void StrBuf::Grow(int keep) {
  long long need = len;
  long long size;
  if (data == nullStrBuf) {
    // A first allocation is exact (plus room for the terminator when small):
    // most buffers are set once and never grow again.
    size = need <= 4095 ? need + 1 : need;
    keep = 0;
  } else {
    // Growing by half again keeps repeated appends cheap: a need of 100 gives (300 + 90) / 2 = 195
    // bytes.
    size = (need * 3 + 90) / 2;
  }
  if (size > INT_MAX) size = INT_MAX;
  char *fresh = new char[size];
  if (keep > 0) std::memcpy(fresh, data, keep);
  Release();
  data = fresh;
  capacity = static_cast<int>(size);
}

void StrNum::Set(int v) {
  // Negating as unsigned also works for the lowest int, whose magnitude does not fit an int.
  unsigned mag = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
  char *p = buf + sizeof buf - 1;
  *p = 0;
  // The body runs once even for zero, which gives the text 0.
  do {
    *--p = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag);
  if (v < 0) *--p = '-';
  data = p;
  len = static_cast<int>(buf + sizeof buf - 1 - p);
}
