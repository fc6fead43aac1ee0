// Allocation for the diff engine's big tables. A table that cannot be had
// ends the process with "out of memory!" at once: the engine has no way to
// produce a partial difference, and callers never see a half-built table.

#ifndef VX_DIFF_DIFFMEMORY_H
#define VX_DIFF_DIFFMEMORY_H

#include <cstddef>
#include <cstdlib>
#include <memory>

// realloc(p, bytes), or the end of the process. Tables of a few megabytes
// and more are taken to be filled from the start.
void *DiffRealloc(void *p, size_t bytes);

// A table from DiffRealloc, owned.
struct DiffFree {
  void operator()(void *p) const { std::free(p); }
};
template <typename T>
using DiffTable = std::unique_ptr<T[], DiffFree>;

// A table of `n` entries (uninitialised), or the end of the process.
template <typename T>
DiffTable<T> DiffAlloc(size_t n) {
  return DiffTable<T>(static_cast<T *>(DiffRealloc(nullptr, n * sizeof(T))));
}
// The table grown (or shrunk) to `n` entries, keeping what fits.
template <typename T>
void DiffResize(DiffTable<T> &t, size_t n) {
  T *p = static_cast<T *>(DiffRealloc(t.get(), n * sizeof(T)));
  t.release();
  t.reset(p);
}
// Writes "out of memory!" to standard error and ends the process.
[[noreturn]] void DiffOutOfMemory();

#endif
