// ElementClasses: the classes of equal elements of a first file, numbered
// once, and the lookup of elements of a second file among them.
//
// Hashes find the candidates, the reader's Equal (or, for readers that
// compare bytes, the bytes) decides, so colliding elements never share a
// class. The open addressing table is sized by the number of classes, not
// of elements, so a long file of few distinct lines costs little. The
// Sequence is not owned; it must outlive the classes.

#ifndef VX_DIFF_ELEMENTCLASSES_H
#define VX_DIFF_ELEMENTCLASSES_H

#include <cstdint>

#include "diff/diffmemory.h"

class Sequence;

class ElementClasses {
 public:
  // Numbers the classes of every element of `a`.
  explicit ElementClasses(Sequence *a);
  ElementClasses(const ElementClasses &) = delete;
  ElementClasses &operator=(const ElementClasses &) = delete;

  int Count() const { return count; }
  // The first element of the first file in class c.
  int First(int c) const { return first[c]; }
  // The class of every element of the first file, in file order; the
  // classes no longer answer Of afterwards.
  DiffTable<int> TakeClasses() { return std::move(of); }
  int Of(int i) const { return of[i]; }

  // The class of element j of `b` (built with the same reader class), or
  // -1 when the first file has no equal element.
  int Find(Sequence *b, int j) const;
  // The first element of the first file whose bytes are [p, p + len) and
  // whose hash is h, or -1; for readers whose elements are equal when their
  // bytes are.
  int FindBytes(uint32_t h, const char *p, int len) const;

  // Asks for the slot of a hash that a lookup will be given soon: on big
  // files the table does not fit in the caches.
  void Prefetch(uint32_t h) const { __builtin_prefetch(&slots[Index(h)]); }

 private:
  struct Slot {
    uint32_t hash;
    int cls;  // class + 1, 0 when free
  };

  int Add(int i);
  uint32_t Index(uint32_t h) const { return (h * 0x9e3779b1u) >> shift; }
  // The slot holding the class whose first element `same` accepts among
  // those of hash h, or the free slot where it would go.
  template <typename Same>
  uint32_t Probe(uint32_t h, Same same) const;
  void Rehash(uint32_t size);

  Sequence *a;
  DiffTable<Slot> slots;
  uint32_t mask = 0;
  int shift = 32;
  DiffTable<int> first;
  int count = 0;
  int capacity = 0;
  DiffTable<int> of;
};

#endif
