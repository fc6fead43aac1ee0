#include "diff/elementclasses.h"

#include <cstring>

#include "diff/sequence.h"

ElementClasses::ElementClasses(Sequence *a) : a(a) {
  const int n = a->Count();
  // Room for every element to be a class of its own, up to 2^21 slots
  // (16 MB): a file of distinct lines then needs no rehash. Only beyond
  // the bound does the table grow with the classes.
  uint32_t size = 1024;
  while (size < (1u << 21) && size / 2 < static_cast<uint32_t>(n)) size *= 2;
  Rehash(size);
  of = DiffAlloc<int>(static_cast<size_t>(n));
  const int kAhead = 16;
  for (int i = 0; i < n; ++i) {
    if (i + kAhead < n) Prefetch(a->Hash(i + kAhead));
    of[i] = Add(i);
  }
}

template <typename Same>
uint32_t ElementClasses::Probe(uint32_t h, Same same) const {
  uint32_t s = Index(h);
  while (slots[s].cls && !(slots[s].hash == h && same(first[slots[s].cls - 1]))) s = (s + 1) & mask;
  return s;
}

// The class of element i of the first file, made when it is new.
int ElementClasses::Add(int i) {
  const uint32_t h = a->Hash(i);
  uint32_t s = Probe(h, [&](int f) { return a->Equal(f, a, i); });
  if (slots[s].cls) return slots[s].cls - 1;
  if (count == capacity) {
    capacity *= 2;
    DiffResize(first, static_cast<size_t>(capacity));
  }
  const int c = count++;
  first[c] = i;
  slots[s] = {h, c + 1};
  // At most half full, so that probes stay short.
  if (2 * count > static_cast<int>(mask)) Rehash(2 * (mask + 1));
  return c;
}

int ElementClasses::Find(Sequence *b, int j) const {
  return slots[Probe(b->Hash(j), [&](int f) { return a->Equal(f, b, j); })].cls - 1;
}

int ElementClasses::FindBytes(uint32_t h, const char *p, int len) const {
  const int c =
      slots[Probe(h,
                  [&](int f) {
                    return a->Length(f) == len && std::memcmp(a->Bytes(f), p, static_cast<size_t>(len)) == 0;
                  })]
          .cls -
      1;
  return c < 0 ? -1 : first[c];
}

void ElementClasses::Rehash(uint32_t size) {
  DiffTable<Slot> old = std::move(slots);
  const uint32_t oldSize = old ? mask + 1 : 0;
  mask = size - 1;
  shift = 32;
  for (uint32_t n = size; n > 1; n >>= 1) --shift;
  slots = DiffAlloc<Slot>(size);
  for (uint32_t s = 0; s < size; ++s) slots[s] = {0, 0};
  for (uint32_t o = 0; o < oldSize; ++o) {
    if (!old[o].cls) continue;
    uint32_t s = Index(old[o].hash);
    while (slots[s].cls) s = (s + 1) & mask;
    slots[s] = old[o];
  }
  if (!first) {
    capacity = static_cast<int>(size / 2);
    first = DiffAlloc<int>(static_cast<size_t>(capacity));
  }
}
