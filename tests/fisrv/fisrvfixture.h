// Fixtures for the file interface server tests: vxfisrv run as a child
// process with a private names directory and temporary directory, calls
// made with mpscall, and the text forms of request arguments.
#ifndef VX_TESTS_FISRV_FISRVFIXTURE_H
#define VX_TESTS_FISRV_FISRVFIXTURE_H

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testenv.h"

namespace fisrvtest {

// A string in the list text form.
std::string Q(const std::string &s);
// A list of strings in the text form; nil when empty.
std::string L(const std::vector<std::string> &strings);

// One vxfisrv process. Its names directory and temporary directory live in
// dir; it is stopped (SIGTERM) when destroyed, and its trace file removed.
class Server {
 public:
  explicit Server(const std::string &dir);
  ~Server();
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  // Environment given to the server and to the clients (MPS_DIR, TMPDIR).
  std::map<std::string, std::string> &env() { return env_; }
  const std::string &tmpDir() const { return tmpDir_; }
  const std::string &namesDir() const { return namesDir_; }
  // Runs in the child just before vxfisrv replaces it, with the pid the
  // server will have (to plant files under its names).
  std::function<void(pid_t)> &beforeExec() { return beforeExec_; }
  // Runs vxfisrv and mpscall from binDir (an installed tree) instead of the
  // build tree.
  void UseProgramsIn(const std::string &binDir) { binDir_ = binDir; }

  // Starts vxfisrv in cwd and waits until its service exists; false when it
  // never appeared (or ended at once, when waitForService is false).
  bool Start(const std::string &cwd = "", bool waitForService = true);
  // Waits up to seconds for the server to end: its exit status, or -1.
  int WaitExit(int seconds);
  bool Running();
  void Stop();
  // The pid of the last start, kept after the server ended.
  pid_t pid() const { return startedPid_; }

  // mpscall -v 2.0 vxfisrv gdmIfsMsgHandler ARGS...
  vxtest::RunResult Call(const std::vector<std::string> &args) const;
  // A full six-argument request; the answer text without its newline, or
  // "exit N: ..." when mpscall did not get an answer.
  std::string Request(const std::vector<std::string> &keywords, const std::vector<std::string> &files,
                      const std::string &s3 = "", const std::string &s4 = "",
                      const std::string &s0 = "") const;

 private:
  std::string tmpDir_;
  std::string namesDir_;
  std::map<std::string, std::string> env_;
  std::function<void(pid_t)> beforeExec_;
  std::string binDir_;
  std::string Program(const std::string &name) const;

  pid_t pid_ = -1;
  pid_t startedPid_ = -1;
  int status_ = -1;
};

}  // namespace fisrvtest

#endif
