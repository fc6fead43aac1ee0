#include "diff/diffmemory.h"

#include <cstdio>
#include <cstdlib>

void *DiffRealloc(void *p, size_t bytes) {
  void *q = std::realloc(p, bytes ? bytes : 1);
  if (!q) DiffOutOfMemory();
  return q;
}

void *DiffCalloc(size_t n, size_t size) {
  void *q = std::calloc(n ? n : 1, size);
  if (!q) DiffOutOfMemory();
  return q;
}

void DiffOutOfMemory() {
  std::fputs("out of memory!\n", stderr);
  std::abort();
}
