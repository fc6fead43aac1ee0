#include "support/vararray.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/debug.h"

VarArray::~VarArray() {
  if (vxdebug[DT_RECORDS] > 0) std::printf("~VarArray %d/%d\n", used, capacity);
  delete[] slots;
}

void **VarArray::New() {
  if (used >= capacity) {
    int grown = (capacity * 3 + 150) / 2;
    void **fresh = new void *[grown];
    if (used) std::memcpy(fresh, slots, used * sizeof *slots);
    delete[] slots;
    slots = fresh;
    capacity = grown;
    if (vxdebug[DT_RECORDS] > 1) std::printf("VarArray extend %d\n", capacity);
  }
  slots[used] = nullptr;
  return &slots[used++];
}

void VarArray::Exchange(int i, int j) {
  void *t = slots[i];
  slots[i] = slots[j];
  slots[j] = t;
}

void VarArray::Sort(int (*cmp)(const void *, const void *)) {
  if (used > 1) std::qsort(slots, used, sizeof *slots, cmp);
}

StrArray::~StrArray() {
  for (int i = 0; i < array.Count(); ++i) delete static_cast<StrBuf *>(array.Get(i));
}

StrBuf *StrArray::Put() {
  StrBuf *b = new StrBuf;
  *array.New() = b;
  return b;
}

namespace {

int cmpCaseExact(const void *a, const void *b) {
  return std::strcmp((*static_cast<StrBuf *const *>(a))->Text(), (*static_cast<StrBuf *const *>(b))->Text());
}

int cmpCaseFold(const void *a, const void *b) {
  return strcasecmp((*static_cast<StrBuf *const *>(a))->Text(), (*static_cast<StrBuf *const *>(b))->Text());
}

}  // namespace

void StrArray::Sort(int caseFold) { array.Sort(caseFold ? cmpCaseFold : cmpCaseExact); }

void StrPtrArray::Put(const StrPtr &s) {
  if (used == capacity) {
    // A peer decides how many arguments arrive: growing by a fixed step
    // would copy the entries once per step, quadratic in their number.
    int grown = capacity * 2 + 10;
    StrRef *fresh = new StrRef[grown];
    for (int i = 0; i < used; ++i) fresh[i] = entries[i];
    delete[] entries;
    entries = fresh;
    capacity = grown;
  }
  entries[used++].Set(&s);
}
