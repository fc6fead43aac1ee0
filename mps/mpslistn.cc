// The formatted list constructor.

#include <cstdarg>

#include "mps/mps.h"
#include "mps/mpserror.h"
#include "mps/mpsobj.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Checks the whole format before any argument is taken, so a bad format
// consumes nothing and builds nothing.
bool FormatIsValid(const char *format) {
  for (const char *p = format; *p;) {
    if (IsBlank(*p)) {
      ++p;
      continue;
    }
    // A directive must be followed by a blank or the end: "%d %s" passes, "%d%s" does not.
    if (p[0] != '%' || !p[1]) return false;
    char d = p[1];
    if (d != 'd' && d != 's' && d != 'S' && d != 'l') return false;
    p += 2;
    if (*p && !IsBlank(*p)) return false;
  }
  return true;
}

}  // namespace

// The format "%d %S" with 3 and "x" gives a list of the integer 3 and the symbol x. An empty
// format is valid and gives the empty list, which is null just like the result for a bad format.
extern "C" mpsObj *mpsListN(const char *format, ...) {
  if (!format || !FormatIsValid(format)) {
    mps::ReportError("mpsListN: bad format \"%s\"", format ? format : "(null)");
    return nullptr;
  }
  va_list ap;
  va_start(ap, format);
  mps::ListBuilder list;
  for (const char *p = format; *p; ++p) {
    if (*p != '%') continue;
    mpsObj *elem = nullptr;
    switch (*++p) {
      case 'd':
        elem = mpsMakeInt(va_arg(ap, int));
        break;
      case 's':
        elem = mpsMakeString(va_arg(ap, const char *));
        break;
      case 'S':
        elem = mpsMakeSymbol(va_arg(ap, const char *));
        break;
      default:  // 'l'
        // The object is linked in without a copy, so it becomes part of the new list; null becomes
        // a nil element.
        elem = va_arg(ap, mpsObj *);
        break;
    }
    list.Add(elem);
  }
  va_end(ap);
  return list.head;
}
