// The command server's user interface and the process-wide state it shares
// with the command loop.
//
// `skillClientUser` writes what the client engine produces as plain text:
// information, text and binary data to `redirect_out` (standard output or
// the line's -o/-a file), errors always to standard output. An error sets
// `error`, which the loop turns into the error form of the done marker and
// clears. A write to standard output first flushes what was written before
// and is itself held back in the stream's buffer until the next write, the
// client waiting for the server, or the done marker: a command's last
// output and its marker then leave in one write. Writes to a -o/-a file are
// flushed at once. Standard output's buffer is `skill_out_buffer`, so that
// the signal handler can write what is held back there.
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
// Standard output's buffer, given to it by the command loop.
constexpr int kSkillOutBuffer = 64 * 1024;
extern char skill_out_buffer[kSkillOutBuffer];

class skillClientUser : public ClientUser {
 public:
  ~skillClientUser() override;

  // Everything readable from `redirect_in`; never sets `e`.
  void InputData(StrBuf *buf, Error *e) override;
  void OutputError(char *errBuf) override;
  void OutputInfo(char level, char *data) override;
  void OutputBinary(char *data, int length) override;
  void OutputText(char *data, int length) override;
  // Flushes what standard output holds back.
  void Waiting() override;
};

#endif
