// A variable dictionary that speaks the client's character set in front of
// one that holds UTF-8. Values set through it are translated to UTF-8 and
// stored in the wrapped dictionary; values read through it are fetched from
// there, translated to the client's set and kept in this dictionary's own
// entries, which serve as a cache for the life of the object (one client
// connection). Names are the client code's names; they are translated only
// to look values up.
//
// The wrapped dictionary is not owned and must outlive this one. The
// converter given to the constructor (UTF-8 to the client set) and its
// reverse belong to the dictionary and die with it. A value that cannot be
// translated is neither stored nor returned: the caller sees a missing
// variable, and VSetError then names the offending bytes.

#ifndef VX_I18N_TRANSDICT_H
#define VX_I18N_TRANSDICT_H

#include <memory>

#include "support/strbuf.h"
#include "support/strdict.h"

class CharSetCvt;
class Error;

class TransDict : public StrBufDict {
 public:
  // Takes ownership of cvt, which converts from UTF-8 to the client set.
  TransDict(StrDict *dict, CharSetCvt *cvt);
  TransDict(const TransDict &) = delete;
  TransDict &operator=(const TransDict &) = delete;
  ~TransDict() override;

  // The cached client-set value, else the wrapped dictionary's value
  // translated and cached. Null when absent there or untranslatable.
  StrPtr *VGetVar(const StrPtr &name) override;
  // Stores the UTF-8 form of value in the wrapped dictionary and value
  // itself in the cache; stores nothing when value cannot be translated.
  void VSetVar(const StrPtr &name, const StrPtr &value) override;
  // The i-th variable of the wrapped dictionary, its value translated
  // through VGetVar; 0 past the end or when the value is untranslatable.
  int VGetVarX(int i, StrRef &name, StrRef &value) override;
  // After a failed translation, MsgSupp::NoTransVar (a warning) with the
  // name and the untranslated bytes in hexadecimal; otherwise
  // MsgSupp::NoParm as for any dictionary.
  void VSetError(const StrPtr &name, Error *e) override;

  // Still owned by the dictionary.
  CharSetCvt *FromCvt() const { return fromCvt.get(); }
  CharSetCvt *ToCvt() const { return toCvt.get(); }

 private:
  StrDict *dict;
  std::unique_ptr<CharSetCvt> fromCvt;  // UTF-8 to the client set
  std::unique_ptr<CharSetCvt> toCvt;    // the client set to UTF-8
  int lastErr = 0;                      // the converter's error state after the last get or set
  StrBuf badValue;                      // the text whose translation failed last
};

#endif
