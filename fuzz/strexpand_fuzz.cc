// Expansion of received formats: the input up to its first zero byte is
// the format, the rest "name=value" texts separated by zero bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/strdict.h"
#include "support/strops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *p = reinterpret_cast<const char *>(data), *end = p + size;
  const char *z = p ? static_cast<const char *>(std::memchr(p, 0, size)) : nullptr;
  StrRef format(p, static_cast<int>((z ? z : end) - p));
  StrBufDict vars;
  StrBuf text;
  for (const char *q = z ? z + 1 : end; q < end;) {
    const char *n = static_cast<const char *>(std::memchr(q, 0, end - q));
    if (!n) n = end;
    text.Set(q, static_cast<int>(n - q));
    vars.SetVarV(text.Text());
    q = n + 1;
  }
  StrBuf out;
  StrOps::Expand2(out, format, vars);
  StrOps::Expand(out, format, vars);
  return 0;
}
