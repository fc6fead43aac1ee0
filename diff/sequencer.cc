#include "diff/sequencer.h"

#include <cstring>

#include "diff/sequence.h"

// Each hashed byte counts as a signed 8-bit value, so hashes agree with
// those of every other reader of this system on any platform.
static inline uint32_t HashStep(uint32_t h, char c) {
  return h * 3 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
}

static inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// White space as the POSIX locale classifies it; bytes of 0x80 and above
// never are.
static inline bool IsWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Cuts [p, e) into elements that end after each byte for which `ends` holds
// (and at the end of the file), hashing every byte.
template <bool (*ends)(char)>
static void CutAndHash(Sequence *owner, const char *base, const char *p, const char *e) {
  const char *start = p;
  uint32_t h = 0;
  while (p < e) {
    char c = *p++;
    h = HashStep(h, c);
    if (ends(c)) {
      owner->StoreLine(h, static_cast<int>(p - base));
      h = 0;
      start = p;
    }
  }
  if (start < e) owner->StoreLine(h, static_cast<int>(e - base));
}

static inline bool IsNewline(char c) { return c == '\n'; }

void LineReader::Load() {
  CutAndHash<IsNewline>(owner, base, cur, end);
  cur = end;
}

void WordReader::Load() {
  CutAndHash<IsWhite>(owner, base, cur, end);
  cur = end;
}

bool LineReader::Equal(int i, Sequence *other, int j) {
  int len = owner->Off(i + 1) - owner->Off(i);
  if (len != other->Off(j + 1) - other->Off(j)) return false;
  return std::memcmp(base + owner->Off(i), other->Reader()->Data() + other->Off(j),
                     static_cast<size_t>(len)) == 0;
}

// What a run of blanks counts as once it has been consumed (the first blank
// lies before p), or -1 for nothing. `e` ends the element or the file,
// `fileEnd` the file.
//
// Space change: one space, or nothing when the newline follows (the newline
// is then consumed and counted).
static int SpaceChangeRun(const char *&p, const char *e, const char *fileEnd) {
  while (p < e && IsBlank(*p)) ++p;
  if (p < e && *p == '\n') {
    ++p;
    return '\n';
  }
  return ' ';
}

// No space: nothing, except one blank for a run that ends the file, so that
// "a " and "a" as last lines stay different.
static int NoSpaceRun(const char *&p, const char *e, const char *fileEnd) {
  while (p < e && IsBlank(*p)) ++p;
  return p == fileEnd ? ' ' : -1;
}

using BlankRun = int (*)(const char *&, const char *, const char *);

// The next counted byte of [p, e), or -1 at its end.
template <BlankRun run>
static inline int NextCounted(const char *&p, const char *e, const char *fileEnd) {
  while (p < e) {
    int c = static_cast<unsigned char>(*p++);
    if (IsBlank(static_cast<char>(c))) c = run(p, e, fileEnd);
    if (c >= 0) return c;
  }
  return -1;
}

// Cuts [p, e) into lines, hashing the counted bytes.
template <BlankRun run>
static void CutLinesCounted(Sequence *owner, const char *base, const char *p, const char *e) {
  const char *start = p;
  uint32_t h = 0;
  for (int c; (c = NextCounted<run>(p, e, e)) >= 0;) {
    h = HashStep(h, static_cast<char>(c));
    if (c == '\n') {
      owner->StoreLine(h, static_cast<int>(p - base));
      h = 0;
      start = p;
    }
  }
  if (start < e) owner->StoreLine(h, static_cast<int>(e - base));
}

void DiffbReader::Load() {
  CutLinesCounted<SpaceChangeRun>(owner, base, cur, end);
  cur = end;
}

void DiffwReader::Load() {
  CutLinesCounted<NoSpaceRun>(owner, base, cur, end);
  cur = end;
}

// Compares element i of `a` with element j of `b` by their counted bytes.
template <BlankRun run>
static bool SameCounted(const Sequence *a, int i, const Sequence *b, int j) {
  const char *da = a->Reader()->Data(), *db = b->Reader()->Data();
  const char *pa = da + a->Off(i), *ea = da + a->Off(i + 1), *fa = da + a->Reader()->Size();
  const char *pb = db + b->Off(j), *eb = db + b->Off(j + 1), *fb = db + b->Reader()->Size();
  for (;;) {
    int c = NextCounted<run>(pa, ea, fa);
    if (c != NextCounted<run>(pb, eb, fb)) return false;
    if (c < 0) return true;
  }
}

bool DiffbReader::Equal(int i, Sequence *other, int j) {
  return SameCounted<SpaceChangeRun>(owner, i, other, j);
}

bool DiffwReader::Equal(int i, Sequence *other, int j) { return SameCounted<NoSpaceRun>(owner, i, other, j); }
