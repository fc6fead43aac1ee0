/*
 * Makes, links and frees the cells and atoms that carry arguments and answers. The constructors go
 * through NewObj, which places the object in a hidden node and gives it to the current arena if
 * one is set. That decides how it is released: an arena frees its nodes one by one without
 * following links, while mpsFree walks a tree and stops at objects an arena owns. The current
 * arena and the collector flag are plain process-wide variables without a lock, so calls from
 * several threads would disturb each other.
 */
#include "mps/mpsobj.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mps/mpserror.h"

namespace mps {

struct Node {
  Node *prev;
  Node *next;
  // Null while no arena owns the object, which is what allows mpsFree to release it.
  Arena *arena;
  mpsObj obj;
};

namespace {

Arena *gCurrent = nullptr;
bool gCollector = false;

// Steps back from the object to the node around it. This holds only for objects made by NewObj; an
// mpsObj built elsewhere has no node in front of it.
Node *NodeOf(const mpsObj *obj) {
  return reinterpret_cast<Node *>(reinterpret_cast<char *>(const_cast<mpsObj *>(obj)) - offsetof(Node, obj));
}

// The memory is zeroed, and NewObj relies on that for null links and a null arena. A size of 0 is
// raised to 1, so an empty array still gets a pointer that can be freed.
void *Allocate(size_t size) {
  void *p = calloc(1, size ? size : 1);
  if (!p) {
    // Nothing sensible can go on without memory; say so instead of crashing
    // on a null pointer later.
    fputs("mps: out of memory\n", stderr);
    abort();
  }
  return p;
}

// Frees only what the object holds outside its node. Cells fall to the default branch: their
// elements have nodes of their own, and following them here would make Arena::Release free them
// twice.
void FreePayload(mpsObj *obj) {
  switch (obj->type) {
    case MPS_STRING:
    case MPS_SYMBOL:
      free(obj->u.s);
      break;
    case MPS_INT_ARRAY:
      free(obj->u.ia.v);
      break;
    case MPS_DOUBLE_ARRAY:
      free(obj->u.da.v);
      break;
    case MPS_BYTE_ARRAY:
      free(obj->u.ba.v);
      break;
    case MPS_STRING_ARRAY:
      for (int i = 0; i < obj->u.sa.n; ++i) free(obj->u.sa.v[i]);
      free(obj->u.sa.v);
      break;
    default:
      break;
  }
}

void FreeTree(mpsObj *obj) {
  // Iterative along the list, recursive only into elements.
  while (obj) {
    Node *node = NodeOf(obj);
    // The walk ends at the first cell an arena owns, and whatever hangs behind that cell is left
    // as it is.
    if (node->arena) return;
    mpsObj *car = nullptr;
    mpsObj *cdr = nullptr;
    if (obj->type == MPS_CELL) {
      car = obj->u.cell.car;
      cdr = obj->u.cell.cdr;
    } else {
      FreePayload(obj);
    }
    // car and cdr were read before this point because the cell is gone after it.
    free(node);
    FreeTree(car);
    obj = cdr;
  }
}

}  // namespace

Arena::Arena() = default;
Arena::~Arena() { Release(); }

// Puts the node at the front in constant time. It must not be in an arena already, since its old
// neighbours would keep pointing to it.
void Arena::Adopt(Node *node) {
  node->arena = this;
  node->prev = nullptr;
  node->next = first_;
  if (first_) first_->prev = node;
  first_ = node;
}

void Arena::Release() {
  while (first_) {
    Node *node = first_;
    first_ = node->next;
    FreePayload(&node->obj);
    free(node);
  }
}

// Callers keep the returned arena and set it again afterwards, which lets calls nest.
Arena *SetCurrentArena(Arena *arena) {
  Arena *before = gCurrent;
  gCurrent = arena;
  return before;
}

mpsObj *NewObj(int type) {
  Node *node = static_cast<Node *>(Allocate(sizeof(Node)));
  node->obj.type = type;
  if (gCurrent) gCurrent->Adopt(node);
  return &node->obj;
}

char *CopyText(const char *text, size_t len) {
  char *p = static_cast<char *>(Allocate(len + 1));
  memcpy(p, text, len);
  p[len] = '\0';
  return p;
}

void ListBuilder::Add(mpsObj *elem) {
  mpsObj *cell = mpsNcons(elem);
  if (last) {
    last->u.cell.cdr = cell;
  } else {
    head = cell;
  }
  last = cell;
}

bool CollectorOn() { return gCollector; }
void ResetCollector() { gCollector = false; }

}  // namespace mps

using mps::NewObj;

namespace {

template <typename T>
T *CopyArray(int n, const T *values) {
  T *p = static_cast<T *>(mps::Allocate(sizeof(T) * static_cast<size_t>(n)));
  // Without values the array keeps its n zeroed elements.
  if (n > 0 && values) memcpy(p, values, sizeof(T) * static_cast<size_t>(n));
  return p;
}

// slot picks the array member of the union that matches type.
template <typename T, typename Slot>
mpsObj *MakeArray(int type, int n, const T *values, Slot slot) {
  // A negative count is refused before anything is allocated.
  if (n < 0) return nullptr;
  mpsObj *o = NewObj(type);
  auto &array = slot(o);
  array.n = n;
  array.v = CopyArray(n, values);
  return o;
}

}  // namespace

extern "C" {

mpsObj *mpsMakeInt(int value) {
  mpsObj *o = NewObj(MPS_INT);
  o->u.i = value;
  return o;
}

mpsObj *mpsMakeDouble(double value) {
  mpsObj *o = NewObj(MPS_DOUBLE);
  o->u.d = value;
  return o;
}

mpsObj *mpsMakeString(const char *text) {
  if (!text) return nullptr;
  mpsObj *o = NewObj(MPS_STRING);
  o->u.s = mps::CopyText(text, strlen(text));
  return o;
}

mpsObj *mpsMakeSymbol(const char *name) {
  if (!name) return nullptr;
  mpsObj *o = NewObj(MPS_SYMBOL);
  o->u.s = mps::CopyText(name, strlen(name));
  return o;
}

mpsObj *mpsMakeIntArray(int n, const int *values) {
  return MakeArray(
      MPS_INT_ARRAY, n, values, [](mpsObj * o) -> auto & { return o->u.ia; });
}

mpsObj *mpsMakeDoubleArray(int n, const double *values) {
  return MakeArray(
      MPS_DOUBLE_ARRAY, n, values, [](mpsObj * o) -> auto & { return o->u.da; });
}

mpsObj *mpsMakeByteArray(int n, const unsigned char *bytes) {
  return MakeArray(
      MPS_BYTE_ARRAY, n, bytes, [](mpsObj * o) -> auto & { return o->u.ba; });
}

mpsObj *mpsMakeStringArray(int n, const char *const *texts) {
  if (n < 0) return nullptr;
  mpsObj *o = NewObj(MPS_STRING_ARRAY);
  o->u.sa.n = n;
  o->u.sa.v = static_cast<char **>(mps::Allocate(sizeof(char *) * static_cast<size_t>(n)));
  for (int i = 0; i < n; ++i) {
    // A missing text is stored as an empty string, so each slot holds a pointer of its own that
    // FreePayload can free.
    const char *t = texts && texts[i] ? texts[i] : "";
    o->u.sa.v[i] = mps::CopyText(t, strlen(t));
  }
  return o;
}

mpsObj *mpsCons(mpsObj *elem, mpsObj *list) {
  // On refusal neither argument is freed or changed; both stay with the caller.
  if (list && list->type != MPS_CELL) {
    mps::ReportError("cons: the rest of a list must be a list");
    return nullptr;
  }
  mpsObj *cell = NewObj(MPS_CELL);
  cell->u.cell.car = elem;
  cell->u.cell.cdr = list;
  return cell;
}

mpsObj *mpsNcons(mpsObj *elem) { return mpsCons(elem, nullptr); }

// Appends in place and returns the head, which changes only when the list was empty. Each call
// walks the whole list, so long lists are better built with ListBuilder.
mpsObj *mpsTcons(mpsObj *elem, mpsObj *list) {
  if (!list) return mpsNcons(elem);
  if (list->type != MPS_CELL) {
    mps::ReportError("tcons: cannot append to an atom");
    return list;
  }
  mpsObj *last = list;
  while (last->u.cell.cdr) last = last->u.cell.cdr;
  last->u.cell.cdr = mpsNcons(elem);
  return list;
}

void mpsFree(mpsObj *obj) { mps::FreeTree(obj); }

void mpsUseGC(void) { mps::gCollector = true; }

int mpsNonnull(const mpsObj *obj) { return obj != nullptr; }

mpsObj *mpsCar(const mpsObj *list) { return list && list->type == MPS_CELL ? list->u.cell.car : nullptr; }

mpsObj *mpsCdr(const mpsObj *list) { return list && list->type == MPS_CELL ? list->u.cell.cdr : nullptr; }

// The pointer is the object's own text and is valid only as long as the object.
const char *mpsGetString(const mpsObj *obj) {
  if (!obj || (obj->type != MPS_STRING && obj->type != MPS_SYMBOL)) return nullptr;
  return obj->u.s;
}

}  // extern "C"
