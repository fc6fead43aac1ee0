// Allocation for the DM logic's own records and texts. The logic runs inside
// the host's process, so running out of memory is an answer to report, never
// a reason to end the process: every function here gives NULL then, and the
// caller turns that into a failure answer with a message in the error slot.
// Blocks come from the general heap and are released with free.
#ifndef VX_GDM_XXXALLOC_H
#define VX_GDM_XXXALLOC_H

#include <cstddef>

void *xxxMalloc(size_t size);
// Zero-filled.
void *xxxCalloc(size_t count, size_t size);
void *xxxRealloc(void *block, size_t size);
// The first n bytes of s (fewer when s ends before) and a NUL.
char *xxxStrndup(const char *s, size_t n);
char *xxxStrdup(const char *s);

// For tests: after the next `successes` allocations made here, every one
// fails until this is called again with a negative count (the default).
void xxxFailAllocationsAfter(long successes);

#endif
