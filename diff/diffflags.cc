/*
 * Turns option letters into three separate fields in one pass, so letters combine: "u3b" gives
 * unified, 3 context lines and SeqSpaceChange.
 */
#include "diff/diffflags.h"

#include <cstring>

#include "support/strbuf.h"

void DiffFlags::Init(const char *letters) {
  Parse(letters, letters ? letters + std::strlen(letters) : nullptr);
}

void DiffFlags::Init(const StrPtr *letters) {
  Parse(letters ? letters->Text() : nullptr, letters ? letters->End() : nullptr);
}

void DiffFlags::Parse(const char *p, const char *end) {
  diffType = DiffTypeNormal;
  sequence = SeqLines;
  contextLines = 0;
  for (; p && p < end; ++p) {
    switch (*p) {
      case 'c':
      case 'C':
        diffType = DiffTypeContext;
        break;
      case 'u':
      case 'U':
        diffType = DiffTypeUnified;
        break;
      case 'n':
        diffType = DiffTypeRcs;
        break;
      case 's':
        diffType = DiffTypeSummary;
        break;
      case 'h':
      case 'H':
        // The HTML rendering marks changed words, not whole lines.
        diffType = DiffTypeHtml;
        // A 'b' or 'w' after the 'h' replaces this; "bh" ends with SeqWords.
        sequence = SeqWords;
        break;
      case 'b':
        sequence = SeqSpaceChange;
        break;
      case 'w':
        sequence = SeqNoSpace;
        break;
      default:
        if (*p >= '0' && *p <= '9') {
          // Saturate rather than overflow on an absurd digit string.
          int d = *p - '0';
          // Digits accumulate even across other letters, so "1u2" gives 12. Dividing the limit by
          // 10 tests the product before it is formed; once saturated, the value stays there.
          contextLines = contextLines > (0x7fffffff - d) / 10 ? 0x7fffffff : contextLines * 10 + d;
        }
        break;
    }
  }
}
