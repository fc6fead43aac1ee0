// The list text form that mpscall reads from its command line: what does
// not parse says why, and whatever parses prints as text that parses again.
// The form is not exact (a double prints as %g, so "-0." comes back as the
// integer 0; a bare word may hold a quote), so the check is that printing
// settles after one more parse.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/mpslisttext.h"
#include "mps/mps.h"

namespace {

// The text of what `text` parses to; it must parse.
std::string Reparsed(const std::string &text) {
  char *err = nullptr;
  mpsObj *value = mpsParseText(text.c_str(), &err);
  if (err) abort();
  std::string again = TextOf(value);
  mpsFree(value);
  return again;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A command-line argument stops at its first zero byte.
  std::string text(reinterpret_cast<const char *>(data), size);
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));

  // Failure is told by the error text: nil parses to a null list.
  char *err = nullptr;
  mpsObj *parsed = mpsParseText(text.c_str(), &err);
  if (err) {
    if (parsed || !*err) abort();
    free(err);
    return 0;
  }
  std::string printed = TextOf(parsed);
  mpsFree(parsed);
  std::string settled = Reparsed(printed);
  if (Reparsed(settled) != settled) abort();
  return 0;
}
