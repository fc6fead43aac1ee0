#include "support/vararray.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "support/debug.h"

VarArray::~VarArray() {
  if (vxdebug[DT_RECORDS] > 0) std::printf("~VarArray %d/%d\n", used, capacity);
}

void **VarArray::New() {
  if (used >= capacity) {
    int grown = (capacity * 3 + 150) / 2;
    std::unique_ptr<void *[]> fresh(new void *[grown]);
    if (used) std::memcpy(fresh.get(), slots.get(), used * sizeof(void *));
    slots = std::move(fresh);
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
  if (used > 1) std::qsort(slots.get(), used, sizeof(void *), cmp);
}

StrBuf *StrArray::Put() {
  bufs.push_back(std::make_unique<StrBuf>());
  return bufs.back().get();
}

namespace {

int cmpCaseExact(const StrBuf *a, const StrBuf *b) { return std::strcmp(a->Text(), b->Text()); }

int cmpCaseFold(const StrBuf *a, const StrBuf *b) { return strcasecmp(a->Text(), b->Text()); }

}  // namespace

void StrArray::Sort(int caseFold) {
  int (*cmp)(const StrBuf *, const StrBuf *) = caseFold ? cmpCaseFold : cmpCaseExact;
  // Stable, so that names equal but for case keep the order they came in.
  std::stable_sort(bufs.begin(), bufs.end(),
                   [cmp](const std::unique_ptr<StrBuf> &a, const std::unique_ptr<StrBuf> &b) {
                     return cmp(a.get(), b.get()) < 0;
                   });
}

void StrPtrArray::Put(const StrPtr &s) {
  if (used == capacity) {
    // A peer decides how many arguments arrive: growing by a fixed step
    // would copy the entries once per step, quadratic in their number.
    int grown = capacity * 2 + 10;
    std::unique_ptr<StrRef[]> fresh(new StrRef[grown]);
    for (int i = 0; i < used; ++i) fresh[i] = entries[i];
    entries = std::move(fresh);
    capacity = grown;
  }
  entries[used++].Set(&s);
}
