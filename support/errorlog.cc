/*
 * Sends formatted errors to the system log or to a stream, standard error by default; Abort
 * reports through Report before it exits.
 */
#include "support/errorlog.h"

#include <syslog.h>

#include <cstdlib>
#include <cstring>

#include "support/strbuf.h"

FILE *ErrorLog::errorLog = nullptr;
const char *ErrorLog::errorTag = "Error";
int ErrorLog::useSyslog = 0;

Error AssertError;

void ErrorLog::Report(const Error *e) {
  if (e->GetSeverity() == E_EMPTY) return;
  StrBuf text;
  e->Fmt(text, Error::EF_INDENT | Error::EF_NEWLINE);
  if (useSyslog) {
    openlog(errorTag, LOG_PID, LOG_DAEMON);
    syslog(e->GetSeverity() == E_FATAL ? LOG_ERR : LOG_WARNING, "%s: %s", e->FmtSeverity(), text.Text());
    closelog();
    return;
  }
  FILE *out = errorLog ? errorLog : stderr;
  std::fprintf(out, "%s %s:\n%s", errorTag, e->FmtSeverity(), text.Text());
  std::fflush(out);
}

void ErrorLog::Abort(const Error *e) {
  // Empty and informational errors return to the caller.
  if (!e->Test()) return;
  Report(e);
  std::exit(-1);
}

void ErrorLog::SetLog(const char *path) {
  if (std::strcmp(path, "syslog") == 0) {
    useSyslog = 1;
    return;
  }
  FILE *f = std::fopen(path, "a");
  if (!f) {
    AssertError.Sys("open", path);
    Abort(&AssertError);
  }
  // Assigned only after the open has been tested, so a failure is reported to the earlier
  // destination.
  errorLog = f;
}
