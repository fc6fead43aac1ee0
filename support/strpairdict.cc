/*
 * Implements both general dictionaries over one vector, in which the first `inUse` entries are
 * live and the rest are spares that later settings refill. Lookup and removal scan the live
 * entries in order. The explicit instantiations supply the bodies that the header declares extern.
 */
#include "support/strdict.h"

#include <utility>

template <class S>
StrPairDict<S>::~StrPairDict() = default;

template <class S>
int StrPairDict<S>::Find(const StrPtr &name) const {
  for (int i = 0; i < inUse; ++i)
    if (At(i)->name == name) return i;
  return -1;
}

template <class S>
StrPtr *StrPairDict<S>::VGetVar(const StrPtr &name) {
  int i = Find(name);
  return i < 0 ? nullptr : &At(i)->value;
}

template <class S>
void StrPairDict<S>::VSetVar(const StrPtr &name, const StrPtr &value) {
  if (inUse == static_cast<int>(pairs.size())) pairs.push_back(std::make_unique<Entry>());
  Entry *e = At(inUse++);
  e->name.Set(&name);
  e->value.Set(&value);
}

template <class S>
void StrPairDict<S>::VRemoveVar(const StrPtr &name) {
  int i = Find(name);
  if (i < 0) return;
  // Swapping instead of erasing keeps the removed entry as a spare just behind the live ones.
  std::swap(pairs[i], pairs[--inUse]);
}

template <class S>
int StrPairDict<S>::VGetVarX(int i, StrRef &name, StrRef &value) {
  if (i < 0 || i >= inUse) return 0;
  name.Set(&At(i)->name);
  value.Set(&At(i)->value);
  return 1;
}

template class StrPairDict<StrRef>;
template class StrPairDict<StrBuf>;

void StrBufDict::Set(StrDict &other) {
  // Without this test the dictionary would be emptied before it could be read.
  if (&other == this) return;
  inUse = 0;
  StrRef name, value;
  for (int i = 0; other.VGetVarX(i, name, value); ++i) VSetVar(name, value);
}
