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

// Undoes a list that memory ran out for: the atoms it made go, the elements
// given with %l stay the caller's.
void Discard(const char *format, mps::ListBuilder *list) {
  mpsObj *cell = list->head;
  for (const char *p = format; *p && cell; ++p) {
    if (*p != '%') continue;
    if (*++p == 'l') cell->u.cell.car = nullptr;
    cell = cell->u.cell.cdr;
  }
  mpsFree(list->head);
}

}  // namespace

extern "C" mpsObj *mpsListN(const char *format, ...) {
  if (!format || !FormatIsValid(format)) {
    mps::ReportError("mpsListN: bad format \"%s\"", format ? format : "(null)");
    return nullptr;
  }
  unsigned long failuresBefore = mps::AllocationFailures();
  va_list ap;
  va_start(ap, format);
  mps::ListBuilder list;
  for (const char *p = format; *p && !list.failed; ++p) {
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
        elem = va_arg(ap, mpsObj *);
        break;
    }
    bool made = *p != 'l';
    if (made && !elem && mps::AllocationFailures() != failuresBefore) {
      list.failed = true;
    } else if (!list.Add(elem) && made) {
      mpsFree(elem);
    }
  }
  va_end(ap);
  if (!list.failed) return list.head;
  Discard(format, &list);
  return nullptr;
}
