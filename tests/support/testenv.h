// Helpers shared by all tests: a temporary folder that removes itself, small
// file helpers, and a runner that starts a program with given standard input
// and collects its standard output, standard error and exit status.
//
// Everything here reports trouble through GoogleTest assertions; the helpers
// never throw.

#ifndef VX_TESTS_SUPPORT_TESTENV_H
#define VX_TESTS_SUPPORT_TESTENV_H

#include <map>
#include <string>
#include <vector>

namespace vxtest {

// A fresh folder under $TMPDIR (or /tmp), removed with all it holds when the
// object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &path() const { return path_; }
  // path() + "/" + rel
  std::string Sub(const std::string &rel) const;

 private:
  std::string path_;
};

// Writes bytes to a file, making missing parent folders.
void WriteFile(const std::string &path, const std::string &bytes);
// Reads a whole file; an unreadable file gives "" and a test failure.
std::string ReadFile(const std::string &path);
bool FileExists(const std::string &path);
// Removes a path and, for a folder, all it holds.
void RemoveTree(const std::string &path);

// The source and build trees, from VX_SOURCE_DIR / VX_BINARY_DIR (set by
// CTest) or else from the compile-time defaults.
std::string SourceDir();
std::string BinaryDir();
// A program built by this project: BinaryDir() searched for a file of that
// name. Empty when not found.
std::string BuiltProgram(const std::string &name);

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  bool signaled = false;
  std::string out;  // standard output
  std::string err;  // standard error
};

struct RunOptions {
  std::string input;                       // bytes for standard input
  std::string cwd;                         // working folder, "" for ours
  std::map<std::string, std::string> env;  // added to (or replacing) ours
  std::vector<std::string> unsetEnv;       // removed from the environment
  int timeoutSeconds = 120;                // killed with SIGKILL after this
};

// Runs argv[0] (looked up on PATH when it has no "/") with argv.
RunResult Run(const std::vector<std::string> &argv, const RunOptions &opts = RunOptions());

// A program started in the background, for a test that acts while it runs:
// its standard input is a pipe the test writes, its standard output goes
// nowhere. `input` of the options is not used.
struct Running {
  int pid = -1;
  int input = -1;  // the write end of the program's standard input
};
Running Start(const std::vector<std::string> &argv, const RunOptions &opts);
// Closes the input and waits for the program; its exit status, or 128 +
// signal number.
int Wait(Running *r);

}  // namespace vxtest

#endif
