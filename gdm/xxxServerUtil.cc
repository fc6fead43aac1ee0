/*
 * Holds the process-wide flags and trace stream, and writes trace, debug and error text. Trace
 * lines go to a per-process file once it has been opened and are dropped otherwise; debug text
 * goes to standard error. ErrorGDM and FatalGenMsg format into the host's error slot, while
 * systemError only prints.
 */
#include "gdm/xxxServerUtil.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "gdm/gdmifs.h"
#include "gdm/privatefile.h"

extern "C" {
int gdmci = 0;
int gdmdel = 0;
FILE *fp = NULL;
int gDebug = 0;
char *gToolsBinPath = NULL;
}

bool xxxOpenTraceFile() {
  char name[64];
  snprintf(name, sizeof name, "/tmp/vxfisrv.%d", static_cast<int>(getpid()));
  // /tmp is shared and the name is predictable.
  FILE *f = gdm::OpenPrivate(name, O_APPEND);
  if (!f) return false;
  // The old stream is closed only once the new one is open, so a failed reopen leaves existing
  // tracing running.
  if (fp) fclose(fp);
  fp = f;
  return true;
}

void xxxCloseTraceFile() {
  if (fp) fclose(fp);
  fp = NULL;
}

void xxxTrace(bool flush, const char *format, ...) {
  if (!fp) return;
  va_list ap;
  va_start(ap, format);
  vfprintf(fp, format, ap);
  va_end(ap);
  if (flush) fflush(fp);
}

void xxxEnableDebug(int bits) { gDebug = bits; }

void xxxDebug(const char *format, ...) {
  fputs("  DEBUG: ", stderr);
  va_list ap;
  va_start(ap, format);
  vfprintf(stderr, format, ap);
  va_end(ap);
  fputs("\n", stderr);
}

void xxxDebug2(const char *label, const char *(*iter)(char **), char **arg) {
  fprintf(stderr, "  DEBUG: %s:", label);
  for (const char *s = iter(arg); s; s = iter(arg)) fprintf(stderr, " <%s>", s);
  fputs("\n", stderr);
}

// list is read only when the cursor is NULL. A walk must therefore reach its NULL before another
// list is started: {"a", "b", NULL} yields "a", "b", NULL, and then the cursor is reset.
const char *xxxStrlistIter(char **list) {
  static char **cursor = NULL;
  if (!cursor) cursor = list;
  if (!cursor || !*cursor) {
    cursor = NULL;
    return NULL;
  }
  return *cursor++;
}

namespace {

void SetErrorV(const char *format, va_list ap) {
  // Longer text is cut to 1023 characters plus the NUL.
  char text[kErrTextMax];
  vsnprintf(text, sizeof text, format, ap);
  gdmIfsSetError(GDMIFS_ERROR, text);
}

}  // namespace

extern "C" {

void ErrorGDM(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  SetErrorV(format, ap);
  va_end(ap);
}

void FatalGenMsg(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  SetErrorV(format, ap);
  va_end(ap);
}

void systemError(const char *format, ...) {
  // errno is saved first because the printing below may change it.
  int saved = errno;
  va_list ap;
  va_start(ap, format);
  vfprintf(stderr, format, ap);
  va_end(ap);
  fprintf(stderr, " - %s\n", strerror(saved));
}

}  // extern "C"
