/*
 * Wraps the heap calls so that a test can make them fail after a set count.
 */
#include "gdm/xxxalloc.h"

#include <cstdlib>
#include <cstring>

namespace {

// Negative: allocations are never failed on purpose.
long gSuccessesLeft = -1;

// With a count of 2, two calls pass and later ones are refused.
bool Refused() {
  if (gSuccessesLeft < 0) return false;
  if (gSuccessesLeft == 0) return true;
  --gSuccessesLeft;
  return false;
}

}  // namespace

// A zero size becomes 1, since malloc(0) may return NULL and look like exhausted memory.
void *xxxMalloc(size_t size) { return Refused() ? NULL : malloc(size ? size : 1); }

void *xxxCalloc(size_t count, size_t size) {
  return Refused() ? NULL : calloc(count ? count : 1, size ? size : 1);
}

// On refusal the old block stays valid.
void *xxxRealloc(void *block, size_t size) { return Refused() ? NULL : realloc(block, size ? size : 1); }

char *xxxStrndup(const char *s, size_t n) {
  size_t len = strnlen(s, n);
  char *copy = static_cast<char *>(xxxMalloc(len + 1));
  if (!copy) return NULL;
  memcpy(copy, s, len);
  copy[len] = '\0';
  return copy;
}

char *xxxStrdup(const char *s) { return xxxStrndup(s, strlen(s)); }

void xxxFailAllocationsAfter(long successes) { gSuccessesLeft = successes; }
