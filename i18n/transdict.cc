/*
 * Reads try the cache first; on a miss the name goes to UTF-8, the wrapped dictionary is asked,
 * and its value comes back in the client's set. Writes convert the other way and fill both
 * dictionaries. Gets and sets leave their outcome in lastErr, so VSetError must follow the failed
 * operation directly.
 */
#include "i18n/transdict.h"

#include "i18n/charcvt.h"
#include "support/error.h"
#include "support/msgsupp.h"
#include "support/strops.h"

TransDict::TransDict(StrDict *dict, CharSetCvt *cvt) : dict(dict), fromCvt(cvt), toCvt(cvt->ReverseCvt()) {}

TransDict::~TransDict() = default;

StrPtr *TransDict::VGetVar(const StrPtr &name) {
  fromCvt->ResetErr();
  if (StrPtr *cached = StrBufDict::VGetVar(name)) {
    lastErr = fromCvt->LastErr();
    return cached;
  }

  StrPtr *found = nullptr;
  int len = 0;
  // FastCvt results live in the converter until its next call, so each one
  // is used before the other converter runs and copied before returning.
  if (const char *utfName = toCvt->FastCvt(name.Text(), name.Length(), &len)) {
    if (StrPtr *raw = dict->GetVar(StrRef(utfName, len))) {
      if (const char *local = fromCvt->FastCvt(raw->Text(), raw->Length(), &len)) {
        StrBufDict::VSetVar(name, StrRef(local, len));
        // The lookup above missed, so the set appended a new last entry; its copy outlives the
        // converter's buffer.
        found = &At(inUse - 1)->value;
      } else {
        badValue.Set(raw);
      }
    }
  }
  lastErr = fromCvt->LastErr();
  return found;
}

// On failure, an earlier value under this name stays in both dictionaries.
void TransDict::VSetVar(const StrPtr &name, const StrPtr &value) {
  toCvt->ResetErr();
  int len = 0;
  if (const char *utf = toCvt->FastCvt(value.Text(), value.Length(), &len)) {
    dict->SetVar(name, StrRef(utf, len));
    StrBufDict::VSetVar(name, value);
  } else {
    badValue.Set(value);
  }
  lastErr = toCvt->LastErr();
}

int TransDict::VGetVarX(int i, StrRef &name, StrRef &value) {
  StrRef rawValue;
  if (!dict->GetVar(i, name, rawValue)) return 0;
  // Fetched again by name, so a cached value wins over rawValue.
  StrPtr *local = VGetVar(name);
  if (!local) return 0;
  value.Set(local);
  return 1;
}

void TransDict::VSetError(const StrPtr &name, Error *e) {
  if (!lastErr) {
    StrBufDict::VSetError(name, e);
    return;
  }
  StrBuf hex;
  StrOps::OtoX(badValue.UText(), badValue.Length(), hex);
  e->Set(MsgSupp::NoTransVar) << name << hex;
}
