// Received errors: the same bytes read as the single-string form, the binary
// form and, split at zero bytes into "name=value" texts, the variable form.
// Each result is formatted, copied and marshalled again.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/error.h"
#include "support/strdict.h"

namespace {

void Exercise(const Error &e) {
  StrBuf out;
  e.Fmt(out, Error::EF_INDENT | Error::EF_NEWLINE);
  Error copy(e);
  copy.Fmt(out);
  StrBuf wire;
  copy.Marshall0(wire);
  copy.Marshall2(wire);
  StrBufDict vars;
  copy.Marshall1(vars);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  StrRef bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
  Error e0, e2, e1;
  e0.UnMarshall0(bytes);
  Exercise(e0);
  e2.UnMarshall2(bytes);
  Exercise(e2);

  StrBufDict vars;
  StrBuf text;
  const char *p = bytes.Text(), *end = bytes.End();
  while (p < end) {
    const char *z = static_cast<const char *>(std::memchr(p, 0, end - p));
    if (!z) z = end;
    text.Set(p, static_cast<int>(z - p));
    vars.SetVarV(text.Text());
    p = z + 1;
  }
  e1.UnMarshall1(vars);
  Exercise(e1);
  return 0;
}
