// Running vxskillserver for a test: the environment that makes its output
// the same on every machine (user, client and host names fixed, no settings
// file), and the rewriting of an output into the stable form the transcript
// files hold (workspace path and port replaced, each done marker shown as
// "<done>" or "<doneerr>" on a line of its own).

#ifndef VX_TESTS_SKILLSERVER_SKILLRUN_H
#define VX_TESTS_SKILLSERVER_SKILLRUN_H

#include <sys/types.h>

#include <string>

#include "testenv.h"

// Options for a run in `work` against a server on `port`.
vxtest::RunOptions SkillRunOptions(const std::string &work, int port, const std::string &input);

// `text` with `work` shown as $WORK, ":port" as ":$PORT" and the markers
// made visible.
std::string Stable(const std::string &text, const std::string &work, int port);

// Replaces every `from` in `text` by `to`.
std::string ReplaceAll(std::string text, const std::string &from, const std::string &to);

// A loopback port nobody listens on (bound and closed again).
int UnusedPort();

// vxskillserver with pipes on both standard streams, for cases that act
// while it runs: write a line, read up to its done marker, signal it.
struct SkillChild {
  pid_t pid = -1;
  int in = -1, out = -1;

  void Start(const vxtest::RunOptions &o);
  void Write(const std::string &s);
  // What arrives up to and including the next done marker, or all that
  // arrived when none came within `seconds` (a test failure).
  std::string ReadLine(int seconds = 30);
  std::string ReadToEnd();
  // Closes standard input and collects the exit status (128 + signal).
  int Wait();
};

#endif
