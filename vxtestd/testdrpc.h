// The RPC glue both modes of the test server use: the variables of a
// received message kept past the message, and the way back to the
// engine's own handlers (flow control, compression) after a session has
// noted a message. Everything here works on the `Rpc` it is given, which
// the caller keeps alive for the call.

#ifndef VX_VXTESTD_TESTDRPC_H
#define VX_VXTESTD_TESTDRPC_H

#include <string>
#include <utility>
#include <vector>

class Error;
class Rpc;

// Received variables kept past the message they came in.
struct TestdVars {
  std::vector<std::pair<std::string, std::string>> named;
  std::vector<std::string> args;
  // A named variable, or a positional argument by its number; null when
  // there is neither.
  const std::string *Find(const std::string &name) const;
};

// The variables and positional arguments of the message `r` is handling.
TestdVars TestdVarsOf(Rpc *r);
// Where the server's error style (false plus a text) meets the library's
// Error: the messages of e, newest first as Error::Fmt gives them, on one
// line (breaks and tabs become spaces, none is left at the end) so that
// the text fits a transcript line and a message on standard error alike;
// "" when e holds nothing.
std::string TestdErrorText(const Error &e);
// Runs the engine's own handler of that message (flow-control answers,
// compression switches) after a server has noted it.
void TestdPassToEngine(Rpc *r, Error *e);

#endif
