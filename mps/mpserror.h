// Where the transport's error texts go: the hook registered with
// mpsRegErrorHook, or standard error with the program's name.

#ifndef VX_MPS_MPSERROR_H
#define VX_MPS_MPSERROR_H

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

void SetProgramName(const char *name);
void ResetErrorHook();

}  // namespace mps

#endif
