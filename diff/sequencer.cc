#include "diff/sequencer.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "diff/elementclasses.h"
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

#if defined(__SSE2__)
// The hash of sixteen bytes hashed one after the other from 0: the same
// value HashStep reaches, as sums of products rather than a chain of
// sixteen dependent steps. Each half is sign-extended to 16 bits and
// multiplied by 3^7 .. 3^0; the products of a half fit 32 bits.
static inline uint32_t HashOfSixteen(__m128i v) {
  const __m128i powers = _mm_setr_epi16(2187, 729, 243, 81, 27, 9, 3, 1);
  __m128i first = _mm_madd_epi16(_mm_srai_epi16(_mm_unpacklo_epi8(v, v), 8), powers);
  __m128i second = _mm_madd_epi16(_mm_srai_epi16(_mm_unpackhi_epi8(v, v), 8), powers);
  first = _mm_add_epi32(first, _mm_shuffle_epi32(first, 0x4e));
  first = _mm_add_epi32(first, _mm_shuffle_epi32(first, 0xb1));
  second = _mm_add_epi32(second, _mm_shuffle_epi32(second, 0x4e));
  second = _mm_add_epi32(second, _mm_shuffle_epi32(second, 0xb1));
  const uint32_t kPow8 = 6561;  // 3^8
  return static_cast<uint32_t>(_mm_cvtsi128_si32(first)) * kPow8 +
         static_cast<uint32_t>(_mm_cvtsi128_si32(second));
}
#endif

// Cuts the complete lines of [p, e), and when `last` the unfinished one
// ending at e too, giving each to `take` as (hash, start, end); returns
// where the first line not given starts. With `one`, stops after the first
// line. Sixteen bytes at a time where the processor has the vector steps
// for it: on big files the hashing is most of the work.
template <typename Take>
static const char *CutLines(const char *p, const char *e, bool last, Take take, bool one = false) {
  const char *start = p;
  uint32_t h = 0;
#if defined(__SSE2__)
  const uint32_t kPow16 = 43046721;  // 3^16
  const __m128i newlines = _mm_set1_epi8('\n');
  while (e - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(v, newlines));
    if (!hits) {
      h = h * kPow16 + HashOfSixteen(v);
      p += 16;
      continue;
    }
    const char *nl = p + __builtin_ctz(static_cast<unsigned>(hits));
    while (p <= nl) h = HashStep(h, *p++);
    take(h, start, p);
    if (one) return p;
    h = 0;
    start = p;
  }
#endif
  while (p < e) {
    char c = *p++;
    h = HashStep(h, c);
    if (c == '\n') {
      take(h, start, p);
      if (one) return p;
      h = 0;
      start = p;
    }
  }
  if (!last) return start;
  if (start < e) take(h, start, e);
  return e;
}

// Read and cut a block at a time, so that the cut finds the bytes still
// in the caches.
static const size_t kBlock = size_t{256} << 10;

void LineReader::Load(Error *e) {
  const char *rest = base;
  for (size_t off = 0, n = static_cast<size_t>(size); off < n;) {
    const size_t len = n - off < kBlock ? n - off : kBlock;
    if (!ReadAt(base + off, len, off, e)) return;
    off += len;
    rest = CutLines(rest, base + off, off == n, [this](uint32_t h, const char *, const char *stop) {
      owner->StoreLine(h, static_cast<int>(stop - base));
    });
  }
  cur = end;
}

void SharedLineReader::Load(Error *e) {
  // `block` holds an unfinished line carried over, then what was read.
  size_t room = kBlock, held = 0, blockOffset = 0;
  DiffTable<char> block = DiffAlloc<char>(room);
  for (size_t off = 0, n = static_cast<size_t>(size); off < n;) {
    if (held == room) DiffResize(block, room *= 2);  // a line longer than the block
    const size_t len = n - off < room - held ? n - off : room - held;
    if (!ReadAt(block.get() + held, len, off, e)) return;
    off += len;
    held += len;
    const char *b = block.get();
    const char *rest = CutBlock(b, b + held, off == n, static_cast<int>(blockOffset));
    const size_t used = static_cast<size_t>(rest - b);
    std::memmove(block.get(), rest, held - used);
    held -= used;
    blockOffset += used;
  }
  cur = end = base + kept;
}

// Where the files agree, a line is most often the one after the line of
// the first file that the previous one equals: comparing the bytes with
// that line finds it without hashing them. Other lines are cut, hashed and
// looked up. `offset` is the file offset of p.
const char *SharedLineReader::CutBlock(const char *p, const char *e, bool last, int offset) {
  const char *const b = p;
  for (;;) {
    while (guess >= 0 && guess < first->Count()) {
      const int len = first->Length(guess);
      const char *bytes = first->Bytes(guess);
      if (len > e - p || bytes[len - 1] != '\n' || std::memcmp(bytes, p, static_cast<size_t>(len)) != 0)
        break;
      p += len;
      owner->StoreShared(first->Hash(guess), offset + static_cast<int>(p - b), guess);
      ++guess;
    }
    const char *rest = CutLines(
        p, e, last,
        [&](uint32_t h, const char *start, const char *stop) {
          Take(h, start, static_cast<int>(stop - start), offset + static_cast<int>(stop - b));
        },
        true);
    if (rest == p || rest == e) return rest;
    p = rest;
  }
}

void SharedLineReader::Take(uint32_t h, const char *p, int len, int endOffset) {
  const int twin = classes->FindBytes(h, p, len);
  if (twin >= 0) {
    owner->StoreShared(h, endOffset, twin);
    guess = twin + 1;
    return;
  }
  std::memcpy(base + kept, p, static_cast<size_t>(len));
  owner->StoreShared(h, endOffset, -(kept + 1));
  kept += len;
  guess = -1;
}

void WordReader::Load(Error *e) {
  if (!ReadAll(e)) return;
  CutAndHash<IsWhite>(owner, base, cur, end);
  cur = end;
}

bool LineReader::Equal(int i, Sequence *other, int j) {
  int len = owner->Length(i);
  if (len != other->Length(j)) return false;
  return std::memcmp(owner->Bytes(i), other->Bytes(j), static_cast<size_t>(len)) == 0;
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

void DiffbReader::Load(Error *e) {
  if (!ReadAll(e)) return;
  CutLinesCounted<SpaceChangeRun>(owner, base, cur, end);
  cur = end;
}

void DiffwReader::Load(Error *e) {
  if (!ReadAll(e)) return;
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
