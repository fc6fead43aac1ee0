// Character steppers for UTF-8 and the two Japanese multi-byte sets.

#include "i18n/charstep.h"

#include "i18n/charcvt.h"
#include "i18n/utf8.h"

namespace {

// Moves p past up to n more bytes of a character, stopping on a zero byte.
char *SkipTrailing(char *p, int n) {
  while (n-- > 0 && *p) p++;
  return p;
}

}  // namespace

int CharStep::CountChars(const char *end) {
  int n = 0;
  while (cur < end) {
    Next();
    n++;
  }
  return n;
}

CharStep *CharStep::Create(char *text, int charSet) {
  switch (charSet) {
    case CharSetCvt::CsUtf8:
      return new CharStepUTF8(text);
    case CharSetCvt::CsShiftJis:
      return new CharStepShiftJis(text);
    case CharSetCvt::CsEucJp:
      return new CharStepEUCJP(text);
    default:
      return new CharStep(text);
  }
}

char *CharStepUTF8::Next() {
  int extra = utf8::TrailingBytes(static_cast<unsigned char>(*cur));
  cur = SkipTrailing(cur + 1, extra);
  return cur;
}

char *CharStepShiftJis::Next() {
  unsigned char c = static_cast<unsigned char>(*cur);
  bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF);
  cur = SkipTrailing(cur + 1, lead ? 1 : 0);
  return cur;
}

char *CharStepEUCJP::Next() {
  unsigned char c = static_cast<unsigned char>(*cur);
  int extra = 0;
  if (c == 0x8F)
    extra = 2;
  else if (c == 0x8E || (c >= 0xA1 && c <= 0xFE))
    extra = 1;
  cur = SkipTrailing(cur + 1, extra);
  return cur;
}
