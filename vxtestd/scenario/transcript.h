// The record of a test server's run: every message received with its
// function name and variables, the names of the messages sent, and the
// events and failures of each connection. Tests read it to check what a
// client sent. The line forms are described in docs/vxtestd.md.
//
// Values are written so that any bytes read safely: quoted, with
// backslash escapes for quotes, backslashes and every byte outside
// printable ASCII; a value longer than kShownBytes is written as its length
// and MD5 digest instead. Each entry is flushed at once, so a transcript
// is complete up to the moment the server stopped.

#ifndef VX_VXTESTD_SCENARIO_TRANSCRIPT_H
#define VX_VXTESTD_SCENARIO_TRANSCRIPT_H

#include <cstdio>
#include <string>

class Rpc;
class StrPtr;

class Transcript {
 public:
  static constexpr int kShownBytes = 1024;

  Transcript() = default;
  ~Transcript();
  Transcript(const Transcript &) = delete;
  Transcript &operator=(const Transcript &) = delete;

  // Writes to `path` ("-" for standard output), emptying it first. Without
  // a successful Open nothing is written. False with `error` set on failure.
  bool Open(const std::string &path, std::string *error);

  // "< func" and one line per variable of the message being handled.
  void Received(Rpc *rpc);
  // "> func".
  void Sent(const std::string &func);
  // "= text": an event (a connection accepted or closed, a step taken).
  void Event(const std::string &text);
  // "! text": something that went wrong; also written to standard error.
  void Failure(const std::string &text);

  // The display form of a value, as described above.
  static std::string Show(const StrPtr &value);

 private:
  void Line(const std::string &text);

  FILE *out = nullptr;
  bool own = false;
};

#endif
