// Where the transport's error texts go: the hook registered with
// mpsRegErrorHook, or standard error with the program's name.

#ifndef VX_MPS_MPSERROR_H
#define VX_MPS_MPSERROR_H

#include <new>
#include <string>

namespace mps {

// Formats like printf and passes the text to the hook; never allocates, so
// it may be called when memory ran out (texts over 1023 bytes are cut).
void ReportError(const char *format, ...) __attribute__((format(printf, 1, 2)));
// printf-style formatting into a std::string.
std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A malloc'd copy of text for texts handed to C callers; NULL when memory
// ran out.
char *CopyOut(const std::string &text);

// body(), or failed when the standard containers ran out of memory in it
// (reported as "what: out of memory"): a C caller must never see an
// exception.
template <typename R, typename Body>
R OrFailed(R failed, const char *what, Body body) {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    ReportError("%s: out of memory", what);
    return failed;
  }
}

void SetProgramName(const char *name);
void ResetErrorHook();

}  // namespace mps

#endif
