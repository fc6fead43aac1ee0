/*
 * Works mostly on ranges between two pointers, so text may hold zero bytes except where a function
 * stops at one on purpose. Both expansions share one scanner, which copies plain stretches and
 * asks the dictionary for each name. Packed data carries no type marks, so the Unpack calls must
 * follow the order and kinds of the Pack calls. Unpacking moves the start of the view past what
 * was taken, which makes the view itself the read position.
 */
#include "support/strops.h"

#include <cstdio>
#include <cstring>

#include "support/strdict.h"

namespace {

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// An empty or reversed range finds nothing; without the test a negative difference would reach
// memchr as a huge size.
const char *Find(const char *from, const char *to, char c) {
  return from < to ? static_cast<const char *>(std::memchr(from, c, to - from)) : nullptr;
}

void AppendRange(StrBuf &out, const char *from, const char *to) {
  out.Append(from, static_cast<int>(to - from));
}

// Names are handed to the dictionary zero-terminated, in a buffer of this
// size; longer names are refused rather than cut, so a cut name can never
// pick up some other variable's value.
constexpr int kNameMax = 64;

const StrPtr *LookUp(StrDict &d, const char *from, const char *to) {
  int n = static_cast<int>(to - from);
  if (n >= kNameMax) return nullptr;
  char name[kNameMax];
  std::memcpy(name, from, n);
  name[n] = 0;
  return d.VGetVar(StrRef(name, n));
}

// Each pass handles one pair of percent signs and moves `s` beyond it; text without a complete
// pair is copied as it stands and ends the work. With `brackets` on and x set to "1", "[a%x%b|c]"
// gives "a1b"; with x unset or empty it gives "c".
void ExpandText(StrBuf &out, const StrPtr &text, StrDict &d, bool brackets) {
  const char *s = text.Text();
  const char *end = text.End();
  for (;;) {
    const char *p1 = Find(s, end, '%');
    const char *p2 = p1 ? Find(p1 + 1, end, '%') : nullptr;
    if (!p2) return AppendRange(out, s, end);
    // Two adjacent signs are an escape: the range up to `p2` holds the first and the second is
    // skipped, so "5%%" becomes "5%".
    if (p2 == p1 + 1) {
      AppendRange(out, s, p2);
      s = p2 + 1;
      continue;
    }
    const StrPtr *value = LookUp(d, p1 + 1, p2);
    // Only a "[" between the text already consumed and this name opens a group; one further on is
    // left to a later pass.
    const char *lb = brackets ? Find(s, p1, '[') : nullptr;
    if (!lb) {
      AppendRange(out, s, p1);
      if (value) out.Append(value);
      s = p2 + 1;
      continue;
    }
    const char *rb = Find(p2 + 1, end, ']');
    // Without a closing bracket the rest, the name included, is copied unexpanded.
    if (!rb) return AppendRange(out, s, end);
    AppendRange(out, s, lb);
    const char *bar = Find(p2 + 1, rb, '|');
    if (!bar) bar = rb;
    if (value && value->Length()) {
      AppendRange(out, lb + 1, p1);
      out.Append(value);
      AppendRange(out, p2 + 1, bar);
    } else if (bar < rb) {
      AppendRange(out, bar + 1, rb);
    }
    s = rb + 1;
  }
}

}  // namespace

// The white space byte right after a word becomes its terminator. A word that reaches the end of
// the buffer gets none here, and text after the last word allowed by `max` stays unsplit.
int StrOps::Words(StrBuf &buf, char **argv, int max) {
  char *p = buf.Text(), *end = buf.End();
  int count = 0;
  while (count < max) {
    while (p < end && IsWhite(*p)) ++p;
    if (p == end) break;
    argv[count++] = p;
    while (p < end && !IsWhite(*p)) ++p;
    if (p < end) *p++ = 0;
  }
  return count;
}

int StrOps::Lines(StrBuf &buf, char **argv, int max) {
  char *p = buf.Text(), *end = buf.End();
  int count = 0;
  while (count < max && p < end) {
    argv[count++] = p;
    // A "\r" ends a line only when another byte follows it.
    while (p < end && *p != '\n' && !(*p == '\r' && p + 1 < end)) ++p;
    if (p == end) break;
    // The scan stops at "\r" only with a byte after it, so `p[1]` is in range. Zeroing both bytes
    // of "\r\n" keeps the pair from yielding an extra empty line.
    if (*p == '\r' && p[1] == '\n') *p++ = 0;
    *p++ = 0;
  }
  return count;
}

void StrOps::Dump(const StrPtr &s) {
  for (int i = 0; i < s.Length(); ++i) {
    // Unsigned, so that a byte such as 0x80 prints as "<80>" and not as a sign-extended number.
    unsigned char c = s.UText()[i];
    if (c >= 0x20 && c <= 0x7e)
      std::putchar(c);
    else
      std::printf("<%02x>", c);
  }
  std::putchar('\n');
}

void StrOps::Lower(StrBuf &buf) {
  for (char *p = buf.Text(); p < buf.End(); ++p)
    if (*p >= 'A' && *p <= 'Z') *p += 'a' - 'A';
}

void StrOps::Caps(StrBuf &buf) {
  if (buf.Length() && buf[0] >= 'a' && buf[0] <= 'z') buf.Text()[0] -= 'a' - 'A';
}

void StrOps::Indent(StrBuf &out, const StrPtr &text) {
  const char *s = text.Text(), *end = text.End();
  while (s < end) {
    const char *nl = Find(s, end, '\n');
    out.Append("\t");
    if (!nl) {
      AppendRange(out, s, end);
      out.Append("\n");
      return;
    }
    AppendRange(out, s, nl + 1);
    s = nl + 1;
  }
}

void StrOps::Sub(StrPtr &s, char from, char to) {
  for (char *p = s.Text(); p < s.End() && *p; ++p)
    if (*p == from) *p = to;
}

void StrOps::Replace(StrBuf &out, const StrPtr &s, const StrPtr &find, const StrPtr &repl) {
  out.Clear();
  // Only the part of `repl` before its first zero byte is inserted.
  const char *zero = Find(repl.Text(), repl.End(), 0);
  int replLen = zero ? static_cast<int>(zero - repl.Text()) : repl.Length();
  const char *p = s.Text(), *end = s.End();
  int n = find.Length();
  if (n == 0) return out.Set(&s);
  // Matches are taken left to right without overlap: in "aaa" the text "aa" is replaced once, and
  // the last "a" is copied after the loop.
  while (end - p >= n) {
    if (std::memcmp(p, find.Text(), n) == 0) {
      out.Append(repl.Text(), replLen);
      p += n;
    } else {
      out.Append(p++, 1);
    }
  }
  AppendRange(out, p, end);
}

void StrOps::Expand(StrBuf &out, const StrPtr &s, StrDict &d) { ExpandText(out, s, d, false); }

void StrOps::Expand2(StrBuf &out, const StrPtr &s, StrDict &d) { ExpandText(out, s, d, true); }

void StrOps::OtoX(const unsigned char *p, int len, StrBuf &out) {
  static const char kHex[] = "0123456789ABCDEF";
  char *o = out.Alloc(2 * len);
  for (int i = 0; i < len; ++i) {
    *o++ = kHex[p[i] >> 4];
    *o++ = kHex[p[i] & 15];
  }
  out.Terminate();
}

void StrOps::XtoO(char *hex, unsigned char *out, int len) {
  // The mask makes lower-case digits work too: "a" gives 97 - 65 + 10 = 42, and 42 & 15 is 10.
  // Other characters are not rejected.
  auto nibble = [](char c) { return (c > '9' ? c - 'A' + 10 : c - '0') & 15; };
  for (int i = 0; i < len; ++i)
    out[i] = static_cast<unsigned char>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
}

void StrOps::PackInt(StrBuf &out, int v) {
  unsigned u = static_cast<unsigned>(v);
  // The low byte goes first whatever the byte order of the host: 258 is stored as 02 01 00 00.
  unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                        static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
  out.Append(reinterpret_cast<char *>(b), 4);
}

void StrOps::PackIntA(StrBuf &out, int v) {
  // The zero byte after the digits is part of the packed form.
  StrNum n(v);
  out.Append(n.Text(), n.Length() + 1);
}

// Stops after the first zero byte, which is included, so fewer than `len` bytes may be added;
// UnpackChar finds the end by the same rule.
void StrOps::PackChar(StrBuf &out, const char *p, int len) {
  const char *zero = Find(p, p + len, 0);
  out.Append(p, zero ? static_cast<int>(zero - p) + 1 : len);
}

void StrOps::PackOctet(StrBuf &out, const unsigned char *p, int len) {
  out.Append(reinterpret_cast<const char *>(p), len);
}

void StrOps::PackString(StrBuf &out, const StrPtr &s) {
  PackInt(out, s.Length());
  out.Append(&s);
}

void StrOps::PackStringA(StrBuf &out, const StrPtr &s) {
  PackIntA(out, s.Length());
  out.Append(&s);
}

namespace {

void Consume(StrRef &r, int n) { r.Set(r.Text() + n, r.Length() - n); }

int Clamp(int n, const StrRef &r) { return n < 0 ? 0 : n > r.Length() ? r.Length() : n; }

// A received length is cut to what remains; `out` (a copy or a view) gets
// that many bytes.
template <class Out>
void TakeCounted(StrRef &r, int n, Out &out) {
  n = Clamp(n, r);
  out.Set(r.Text(), n);
  Consume(r, n);
}

}  // namespace

int StrOps::UnpackInt(StrRef &r) {
  // A view that is too short yields 0 and is not consumed; UnpackString then takes an empty
  // string.
  if (r.Length() < 4) return 0;
  const unsigned char *p = r.UText();
  unsigned v = p[0] | p[1] << 8 | p[2] << 16 | static_cast<unsigned>(p[3]) << 24;
  Consume(r, 4);
  return static_cast<int>(v);
}

int StrOps::UnpackIntA(StrRef &r) {
  const char *p = r.Text(), *end = r.End();
  bool neg = p < end && *p == '-';
  if (neg) ++p;
  // Bytes are not checked: each adds its code minus that of "0". Unsigned
  // arithmetic keeps any input well defined.
  unsigned v = 0;
  for (; p < end && *p; ++p) v = v * 10 + static_cast<unsigned>(*p - '0');
  // Steps over the zero byte that PackIntA adds, so "-12" consumes 4 bytes.
  if (p < end) ++p;
  Consume(r, static_cast<int>(p - r.Text()));
  return static_cast<int>(neg ? 0u - v : v);
}

void StrOps::UnpackChar(StrRef &r, char *dst, int len) {
  int n = Clamp(len, r);
  const char *zero = Find(r.Text(), r.Text() + n, 0);
  if (zero) n = static_cast<int>(zero - r.Text()) + 1;
  if (n) std::memcpy(dst, r.Text(), n);
  Consume(r, n);
}

void StrOps::UnpackOctet(StrRef &r, unsigned char *dst, int len) {
  int n = Clamp(len, r);
  if (n) std::memcpy(dst, r.Text(), n);
  Consume(r, n);
}

// The count is unpacked before TakeCounted runs, so `r` already starts at the bytes of the string.
void StrOps::UnpackString(StrRef &r, StrBuf &out) { TakeCounted(r, UnpackInt(r), out); }

void StrOps::UnpackStringA(StrRef &r, StrBuf &out) { TakeCounted(r, UnpackIntA(r), out); }

void StrOps::UnpackString(StrRef &r, StrRef &out) { TakeCounted(r, UnpackInt(r), out); }

void StrOps::UnpackStringA(StrRef &r, StrRef &out) { TakeCounted(r, UnpackIntA(r), out); }
