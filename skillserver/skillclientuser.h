// The command server's user interface and the process-wide state it shares
// with the command loop.
//
// `skillClientUser` writes what the client engine produces as plain text:
// information, text and binary data to `redirect_out` (standard output or
// the line's -o/-a file), errors always to standard output. An error sets
// `error`, which the loop turns into the error form of the done marker and
// clears. Every write is flushed at once, so nothing of a command is left
// in a stdio buffer when the process is ended by a signal.
//
// The streams named by `redirect_out` and `redirect_in` belong to the
// command loop, which opens and closes them around each line.

#ifndef VX_SKILLSERVER_SKILLCLIENTUSER_H
#define VX_SKILLSERVER_SKILLCLIENTUSER_H

#include <csignal>
#include <cstdio>

#include "client/clientuser.h"

// Where InputData reads: 0 (standard input, through stdin) unless -i.
extern int redirect_in;
// Where information, text and binary output go: stdout unless -o or -a.
extern FILE *redirect_out;
// The command loop runs while this is non-zero.
extern volatile sig_atomic_t keep_going;
// Set to 1 by OutputError; cleared when the done marker is written.
extern int error;

class skillClientUser : public ClientUser {
 public:
  ~skillClientUser() override;

  // Everything readable from `redirect_in`; never sets `e`.
  void InputData(StrBuf *buf, Error *e) override;
  void OutputError(char *errBuf) override;
  void OutputInfo(char level, char *data) override;
  void OutputBinary(char *data, int length) override;
  void OutputText(char *data, int length) override;
};

#endif
