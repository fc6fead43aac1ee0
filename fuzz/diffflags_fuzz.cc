// The diff option letters as a server sends them in "diffFlags": any text
// gives one of the known output types and sequences, and a context count
// that is not negative.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "diff/diffflags.h"
#include "support/strbuf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string letters(reinterpret_cast<const char *>(data), size);
  StrRef text(letters.data(), static_cast<int>(letters.size()));
  DiffFlags flags;
  flags.Init(&text);
  if (flags.diffType < DiffFlags::DiffTypeNormal || flags.diffType > DiffFlags::DiffTypeSummary) abort();
  if (flags.sequence < DiffFlags::SeqLines || flags.sequence > DiffFlags::SeqNoSpace) abort();
  if (flags.contextLines < 0) abort();
  // The C-string form stops at the first zero byte and must agree with the
  // counted form of the same letters.
  DiffFlags fromText;
  fromText.Init(letters.c_str());
  DiffFlags counted;
  StrRef head(letters.c_str());
  counted.Init(&head);
  if (fromText.diffType != counted.diffType || fromText.sequence != counted.sequence ||
      fromText.contextLines != counted.contextLines) {
    abort();
  }
  return 0;
}
