#include "mps/mpsobj.h"

#include <cstddef>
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
unsigned long gFailures = 0;
AllocationGate gGate = nullptr;

// Steps back from the object to the node around it. This holds only for objects made by NewObj; an
// mpsObj built elsewhere has no node in front of it.
Node *NodeOf(const mpsObj *obj) {
  return reinterpret_cast<Node *>(reinterpret_cast<char *>(const_cast<mpsObj *>(obj)) - offsetof(Node, obj));
}

// A server must outlive a request that found memory exhausted, so a failed
// allocation is counted and given to the caller, never a reason to end.
void *Allocate(size_t size) {
  void *p = gGate && !gGate() ? nullptr : calloc(1, size ? size : 1);
  if (!p) ++gFailures;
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
  if (!node) return nullptr;
  node->obj.type = type;
  if (gCurrent) gCurrent->Adopt(node);
  return &node->obj;
}

char *CopyText(const char *text, size_t len) {
  char *p = static_cast<char *>(Allocate(len + 1));
  if (!p) return nullptr;
  memcpy(p, text, len);
  p[len] = '\0';
  return p;
}

bool ListBuilder::Add(mpsObj *elem) {
  mpsObj *cell = mpsNcons(elem);
  if (!cell) {
    failed = true;
    return false;
  }
  if (last) {
    last->u.cell.cdr = cell;
  } else {
    head = cell;
  }
  last = cell;
  return true;
}

bool CollectorOn() { return gCollector; }
void ResetCollector() { gCollector = false; }

unsigned long AllocationFailures() { return gFailures; }
void SetAllocationGate(AllocationGate gate) { gGate = gate; }

}  // namespace mps

using mps::NewObj;

namespace {

template <typename T>
T *CopyArray(int n, const T *values) {
  T *p = static_cast<T *>(mps::Allocate(sizeof(T) * static_cast<size_t>(n)));
  if (p && n > 0 && values) memcpy(p, values, sizeof(T) * static_cast<size_t>(n));
  return p;
}

// An atom whose payload is made first: a node, once made, may belong to an
// arena and cannot be taken back, so it is made only when nothing can fail
// after it.
mpsObj *WithPayload(int type, void *payload) {
  mpsObj *o = payload ? NewObj(type) : nullptr;
  if (!o) free(payload);
  return o;
}

// slot picks the array member of the union that matches type.
template <typename T, typename Slot>
mpsObj *MakeArray(int type, int n, const T *values, Slot slot) {
  if (n < 0) return nullptr;
  T *copy = CopyArray(n, values);
  mpsObj *o = WithPayload(type, copy);
  if (!o) return nullptr;
  auto &array = slot(o);
  array.n = n;
  array.v = copy;
  return o;
}

mpsObj *MakeText(int type, const char *text) {
  if (!text) return nullptr;
  char *copy = mps::CopyText(text, strlen(text));
  mpsObj *o = WithPayload(type, copy);
  if (o) o->u.s = copy;
  return o;
}

// n copies of texts (NULL ones as ""), or NULL with nothing left behind.
char **CopyTexts(int n, const char *const *texts) {
  char **v = static_cast<char **>(mps::Allocate(sizeof(char *) * static_cast<size_t>(n)));
  for (int i = 0; v && i < n; ++i) {
    const char *t = texts && texts[i] ? texts[i] : "";
    v[i] = mps::CopyText(t, strlen(t));
    if (v[i]) continue;
    while (i > 0) free(v[--i]);
    free(v);
    v = nullptr;
  }
  return v;
}

}  // namespace

extern "C" {

mpsObj *mpsMakeInt(int value) {
  mpsObj *o = NewObj(MPS_INT);
  if (o) o->u.i = value;
  return o;
}

mpsObj *mpsMakeDouble(double value) {
  mpsObj *o = NewObj(MPS_DOUBLE);
  if (o) o->u.d = value;
  return o;
}

mpsObj *mpsMakeString(const char *text) { return MakeText(MPS_STRING, text); }

mpsObj *mpsMakeSymbol(const char *name) { return MakeText(MPS_SYMBOL, name); }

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
  char **copy = CopyTexts(n, texts);
  mpsObj *o = copy ? NewObj(MPS_STRING_ARRAY) : nullptr;
  if (!o) {
    for (int i = 0; copy && i < n; ++i) free(copy[i]);
    free(copy);
    return nullptr;
  }
  o->u.sa.n = n;
  o->u.sa.v = copy;
  return o;
}

mpsObj *mpsCons(mpsObj *elem, mpsObj *list) {
  if (list && list->type != MPS_CELL) {
    mps::ReportError("cons: the rest of a list must be a list");
    return nullptr;
  }
  mpsObj *cell = NewObj(MPS_CELL);
  if (!cell) return nullptr;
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
  // Memory running out leaves the list as it was (and is counted).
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
