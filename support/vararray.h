// Small containers. `VarArray` is a growable array of pointers that never
// owns what they point to; `StrArray` owns a list of `StrBuf`; `StrPtrArray`
// is a list of `StrRef` views whose bytes belong to the caller and must
// outlive the array.

#ifndef VX_SUPPORT_VARARRAY_H
#define VX_SUPPORT_VARARRAY_H

#include <memory>
#include <vector>

#include "support/strbuf.h"

class VarArray {
 public:
  VarArray() = default;
  VarArray(const VarArray &) = delete;
  VarArray &operator=(const VarArray &) = delete;
  // Frees the slot array only, never the elements.
  ~VarArray();

  // A fresh slot at the end, growing first when full; store the element in it.
  void **New();
  // The i-th element, or null for an index outside 0 to Count() - 1.
  void *Get(int i) const { return i >= 0 && i < used ? slots[i] : nullptr; }
  int Count() const { return used; }
  // Exchanges two elements (both indexes must be in use).
  void Exchange(int i, int j);
  // Sorts the elements in use with the standard sort routine; `cmp`
  // receives pointers to two slots.
  void Sort(int (*cmp)(const void *, const void *));

 private:
  int capacity = 0;
  int used = 0;
  std::unique_ptr<void *[]> slots;
};

class StrArray {
 public:
  StrArray() = default;
  StrArray(const StrArray &) = delete;
  StrArray &operator=(const StrArray &) = delete;

  // A new empty buffer at the end, for the caller to fill.
  StrBuf *Put();
  // The i-th buffer, or null when i is not below Count().
  const StrBuf *Get(int i) const { return i >= 0 && i < Count() ? bufs[i].get() : nullptr; }
  StrBuf *Edit(int i) { return i >= 0 && i < Count() ? bufs[i].get() : nullptr; }
  int Count() const { return static_cast<int>(bufs.size()); }
  // Sorts by the zero-terminated texts: byte order, or ASCII case folded
  // when `caseFold` is non-zero.
  void Sort(int caseFold);

 private:
  std::vector<std::unique_ptr<StrBuf>> bufs;
};

class StrPtrArray {
 public:
  StrPtrArray() = default;
  StrPtrArray(const StrPtrArray &) = delete;
  StrPtrArray &operator=(const StrPtrArray &) = delete;

  // Appends a view of `s`; the bytes are not copied.
  void Put(const StrPtr &s);
  const StrRef *Get(int i) const { return i >= 0 && i < used ? &entries[i] : nullptr; }
  int Count() const { return used; }
  // Forgets every view; the entries stay allocated for later Puts.
  void Clear() { used = 0; }

 private:
  std::unique_ptr<StrRef[]> entries;
  int capacity = 0;
  int used = 0;
};

#endif
