// Process-wide state of the DM logic and its reporting: the trace file, the
// debug bits and tracing helpers used by the layers beneath, and the error
// functions that feed the host's error slot. All of it is single-threaded
// process state; nothing here is owned by a caller.
#ifndef VX_GDM_XXXSERVERUTIL_H
#define VX_GDM_XXXSERVERUTIL_H

#include <cstdio>

#include "gdm/xxxstate.h"

// Bits of gDebug.
constexpr int kDebugExecStart = 0x01;
constexpr int kDebugExecResult = 0x02;
constexpr int kDebugRcsDump = 0x10;
constexpr int kDebugRcsTokens = 0x20;

// Longest formatted error text (plus a NUL).
constexpr int kErrTextMax = 1024;

// Opens "/tmp/vxfisrv.<pid>" for appending; tracing stays off when the
// name holds a link or a file that is not ours. Returns whether it opened.
bool xxxOpenTraceFile();
// Closes the trace file (tracing is off afterwards).
void xxxCloseTraceFile();
// Writes one formatted trace line; flushes when flush is true.
void xxxTrace(bool flush, const char *format, ...) __attribute__((format(printf, 2, 3)));

void xxxEnableDebug(int bits);
// "  DEBUG: <text>\n" on standard error.
void xxxDebug(const char *format, ...) __attribute__((format(printf, 1, 2)));
// "  DEBUG: <label>:" then " <s>" for each string the iterator yields.
void xxxDebug2(const char *label, const char *(*iter)(char **), char **arg);
// Walks a string list with one hidden cursor; see xxxDebug2.
const char *xxxStrlistIter(char **list);

extern "C" {
// Format into the error slot at level 2.
void ErrorGDM(const char *format, ...) __attribute__((format(printf, 1, 2)));
void FatalGenMsg(const char *format, ...) __attribute__((format(printf, 1, 2)));
// "<text> - <strerror(errno)>\n" on standard error; the slot is untouched.
void systemError(const char *format, ...) __attribute__((format(printf, 1, 2)));
}

#endif
