#include "diff/diffmemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

void *DiffRealloc(void *p, size_t bytes) {
  void *q = std::realloc(p, bytes ? bytes : 1);
  if (!q) DiffOutOfMemory();
  // The big tables are filled from their start: huge pages save most of
  // the faults of filling them. Only advice; the pages wholly inside.
  const size_t kBig = size_t{4} << 20, kPage = 4096;
  if (bytes >= kBig) {
    uintptr_t from = (reinterpret_cast<uintptr_t>(q) + kPage - 1) / kPage * kPage;
    uintptr_t to = (reinterpret_cast<uintptr_t>(q) + bytes) / kPage * kPage;
    madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
  }
  return q;
}

void DiffOutOfMemory() {
  std::fputs("out of memory!\n", stderr);
  std::abort();
}
