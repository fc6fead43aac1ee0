// Named string variables. `StrDict` is the abstract dictionary shared by RPC
// messages, command arguments, error arguments and translations: five
// virtual operations (the "V" members) and convenience setters and getters
// built on them. `StrVarName` builds indexed names ("fmt3", "depotFile2,5").
// `StrPtrDict` stores views (the caller's bytes must outlive their use);
// `StrBufDict` owns copies. In both, setting never replaces an existing
// variable, removing swaps the last entry into the hole, and Clear() keeps
// the entries for reuse.
//
// Values returned by GetVar point into the dictionary (or the viewed
// memory) and stay valid until the variable is set, removed or cleared.

#ifndef VX_SUPPORT_STRDICT_H
#define VX_SUPPORT_STRDICT_H

#include <cstdio>
#include <memory>
#include <vector>

#include "support/strbuf.h"
#include "support/vararray.h"

class Error;

class StrDict {
 public:
  virtual ~StrDict();

  // The value of `name`, or null when absent.
  virtual StrPtr *VGetVar(const StrPtr &name) = 0;
  virtual void VSetVar(const StrPtr &name, const StrPtr &value);
  virtual void VRemoveVar(const StrPtr &name);
  // Fills name and value of the i-th variable and returns 1; 0 past the end.
  virtual int VGetVarX(int i, StrRef &name, StrRef &value);
  // Reports a missing required variable: MsgSupp::NoParm with the name.
  virtual void VSetError(const StrPtr &name, Error *e);

  void SetVar(const StrPtr &name, const StrPtr &value) { VSetVar(name, value); }
  void SetVar(const char *name, const StrPtr &value) { VSetVar(StrRef(name), value); }
  void SetVar(const char *name, const StrPtr *value) {
    if (value) VSetVar(StrRef(name), *value);
  }
  void SetVar(const char *name, const char *value) {
    if (value) VSetVar(StrRef(name), StrRef(value));
  }
  void SetVar(const char *name, int value) { VSetVar(StrRef(name), StrNum(value)); }
  // A flag variable: the name with the empty value.
  void SetVar(const char *name) { VSetVar(StrRef(name), StrRef::null); }
  void SetVar(const StrPtr &name, int x, const StrPtr &value);
  void SetVar(const char *name, int x, const StrPtr &value);
  void SetVar(const char *name, int x, int y, const StrPtr &value);
  // "name=value"; without "=" the whole text is a name with the empty value.
  void SetVarV(const char *text);
  // Each argument in order under the empty name StrRef::null.
  void SetArgv(int argc, char *const *argv);
  // Removes `name` if present, then sets it; nothing when `value` is null.
  void ReplaceVar(const char *name, const char *value);
  void RemoveVar(const char *name) { VRemoveVar(StrRef(name)); }

  StrPtr *GetVar(const StrPtr &name) { return VGetVar(name); }
  StrPtr *GetVar(const char *name) { return VGetVar(StrRef(name)); }
  StrPtr *GetVar(const StrPtr &name, int x);
  StrPtr *GetVar(const StrPtr &name, int x, int y);
  // As GetVar, but an absent variable is reported through VSetError.
  StrPtr *GetVar(const char *name, Error *e);
  int GetVar(int i, StrRef &name, StrRef &value) { return VGetVarX(i, name, value); }

  // One "name=value\n" line per variable, in enumeration order.
  void Save(FILE *out);
  // Reads "name=value" lines of up to 4096 bytes; lines starting with "#"
  // or without "=" are skipped. A longer line is read in 4096-byte pieces,
  // each treated as a line of its own.
  void Load(FILE *in);
};

// An indexed variable name in a 64-character area. A name that would not
// fit (63 characters and the terminator) is cut at 63 characters; callers
// never build such names, and the cut keeps the area intact.
class StrVarName : public StrPtr {
 public:
  StrVarName(const StrPtr &name, int x);
  StrVarName(const StrPtr &name, int x, int y);
  StrVarName(const char *name, int x) : StrVarName(StrRef(name), x) {}
  StrVarName(const char *name, int x, int y) : StrVarName(StrRef(name), x, y) {}
  StrVarName(const StrVarName &) = delete;
  StrVarName &operator=(const StrVarName &) = delete;

 private:
  void Add(const char *p, int n);
  char varName[64];
};

// The storage shared by the two general dictionaries: entries of a name and
// a value of type S (StrRef for views, StrBuf for copies), created on demand
// and kept until the dictionary goes away.
template <class S>
class StrPairDict : public StrDict {
 public:
  StrPairDict() = default;
  StrPairDict(const StrPairDict &) = delete;
  StrPairDict &operator=(const StrPairDict &) = delete;
  ~StrPairDict() override;

  // Names are compared by their exact bytes; the first match wins.
  StrPtr *VGetVar(const StrPtr &name) override;
  // Always adds a new entry, even when the name is present already.
  void VSetVar(const StrPtr &name, const StrPtr &value) override;
  // Moves the last entry into the place of the removed one.
  void VRemoveVar(const StrPtr &name) override;
  int VGetVarX(int i, StrRef &name, StrRef &value) override;

  // Forgets every variable; the entries are reused by later settings.
  void Clear() { inUse = 0; }
  int GetCount() const { return inUse; }

 protected:
  struct Entry {
    S name;
    S value;
  };
  Entry *At(int i) const { return pairs[i].get(); }
  int Find(const StrPtr &name) const;

  // The entries from inUse on are kept for reuse.
  std::vector<std::unique_ptr<Entry>> pairs;
  int inUse = 0;
};

class StrPtrDict : public StrPairDict<StrRef> {};

class StrBufDict : public StrPairDict<StrBuf> {
 public:
  StrBufDict() = default;
  StrBufDict(StrDict &other) { Set(other); }
  StrBufDict(const StrBufDict &other) { Set(const_cast<StrBufDict &>(other)); }
  StrBufDict &operator=(StrDict &other) {
    Set(other);
    return *this;
  }
  StrBufDict &operator=(const StrBufDict &other) {
    if (&other != this) Set(const_cast<StrBufDict &>(other));
    return *this;
  }

  // Empties this dictionary, then copies every variable of `other` in order.
  void Set(StrDict &other);
};

extern template class StrPairDict<StrRef>;
extern template class StrPairDict<StrBuf>;

#endif
