// Where errors that are not handed back to a caller go: a stream (standard
// error unless SetLog names a file) or the system log. `AssertError` is the
// Error used for failures that end the process.

#ifndef VX_SUPPORT_ERRORLOG_H
#define VX_SUPPORT_ERRORLOG_H

#include <cstdio>

#include "support/error.h"

class ErrorLog {
 public:
  // Writes a non-empty error: "<tag> <severity>:\n" and the messages, each
  // behind a tab; or one system-log line at priority error or warning.
  static void Report(const Error *e);
  // Reports and ends the process with status 255 when `e` is set.
  static void Abort(const Error *e);
  // "syslog" switches to the system log; any other path is opened for
  // appending. A path that cannot be opened ends the process through Abort.
  static void SetLog(const char *path);

  // The stream written to; null means standard error.
  static FILE *errorLog;
  static const char *errorTag;
  static int useSyslog;
};

extern Error AssertError;

#endif
