// Running vxskillserver for a test: the environment that makes its output
// the same on every machine (user, client and host names fixed, no settings
// file), and the rewriting of an output into the stable form the transcript
// files hold (workspace path and port replaced, each done marker shown as
// "<done>" or "<doneerr>" on a line of its own).

#ifndef VX_TESTS_SKILLSERVER_SKILLRUN_H
#define VX_TESTS_SKILLSERVER_SKILLRUN_H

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

#endif
