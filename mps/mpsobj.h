// Allocation of list cells and atoms, and the arenas through which the
// transport owns what it made or what was made during a call.
//
// Every object sits in a hidden node; a node that belongs to an arena is
// released only when that arena is released, never by mpsFree. The current
// arena (none outside calls) receives every object made while it is set.

#ifndef VX_MPS_MPSOBJ_H
#define VX_MPS_MPSOBJ_H

#include <cstddef>

#include "mps/mps.h"

namespace mps {

struct Node;

// A set of objects released together. Not copyable: nodes point back to it.
class Arena {
 public:
  Arena();
  ~Arena();  // releases every object still in it
  Arena(const Arena &) = delete;
  Arena &operator=(const Arena &) = delete;

  void Adopt(Node *node);
  void Release();

 private:
  Node *first_ = nullptr;
};

// Objects made from now on go into arena (nullptr: to nobody). Gives the
// arena that was current before.
Arena *SetCurrentArena(Arena *arena);

// A new object of the given type with its value zeroed; NULL when memory ran
// out.
mpsObj *NewObj(int type);
// A copy of text made with malloc, for atoms; NULL when memory ran out.
char *CopyText(const char *text, size_t len);

// Builds a list front to back in constant time per element. A cell that
// cannot be made leaves the list as it was and sets failed (Add gives
// false); elem stays the caller's then.
struct ListBuilder {
  mpsObj *head = nullptr;
  mpsObj *last = nullptr;
  bool failed = false;
  bool Add(mpsObj *elem);
};

// How many allocations of objects and texts have failed in this process.
// Code that builds a value compares it before and after: any failure in
// between means the value is incomplete and must not be handed on.
unsigned long AllocationFailures();

// For tests: the gate is asked before every allocation of objects and texts
// and a false answer fails it as exhausted memory would (nullptr: none).
using AllocationGate = bool (*)();
void SetAllocationGate(AllocationGate gate);

// Whether mpsUseGC was called (reset by ResetCollector).
bool CollectorOn();
void ResetCollector();

}  // namespace mps

#endif
