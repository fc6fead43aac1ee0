#include "mps/mpserror.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mps/mps.h"

namespace mps {

namespace {

mpsErrorHookFn gHook = nullptr;
std::string gProgram = "mps";

std::string VFormat(const char *format, va_list ap) {
  // The measuring pass uses up its argument list, so it runs on a copy and leaves ap for the
  // second pass.
  va_list copy;
  va_copy(copy, ap);
  int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  // The extra byte is for the terminator vsnprintf writes; the resize below drops it again.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  vsnprintf(&out[0], out.size(), format, ap);
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

void ReportError(const char *format, ...) {
  // Reports are made where memory may have run out; the text is formatted
  // in place, cut at the buffer's end, so that reporting cannot fail.
  char text[1024];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  if (gHook) {
    gHook(text);
  } else {
    fprintf(stderr, "%s: %s\n", gProgram.c_str(), text);
  }
}

std::string Format(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = VFormat(format, ap);
  va_end(ap);
  return text;
}

char *CopyOut(const std::string &text) {
  char *p = static_cast<char *>(malloc(text.size() + 1));
  if (p) memcpy(p, text.c_str(), text.size() + 1);
  return p;
}

void SetProgramName(const char *name) {
  if (!name || !*name) return;
  // "/usr/bin/demo" becomes "demo"; a name without a slash is kept whole.
  const char *slash = strrchr(name, '/');
  gProgram = slash ? slash + 1 : name;
}

void ResetErrorHook() { gHook = nullptr; }

}  // namespace mps

extern "C" void mpsRegErrorHook(mpsErrorHookFn hook) { mps::gHook = hook; }
