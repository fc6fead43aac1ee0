// Allocation for the diff engine's big tables. A table that cannot be had
// ends the process with "out of memory!" at once: the engine has no way to
// produce a partial difference, and callers never see a half-built table.

#ifndef VX_DIFF_DIFFMEMORY_H
#define VX_DIFF_DIFFMEMORY_H

#include <cstddef>

// realloc(p, bytes), or the end of the process.
void *DiffRealloc(void *p, size_t bytes);
// Writes "out of memory!" to standard error and ends the process.
[[noreturn]] void DiffOutOfMemory();

#endif
