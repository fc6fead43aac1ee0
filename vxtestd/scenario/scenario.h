// A scenario tells the test server what to do on a connection: which
// protocol variables to answer with, and for each "user-" command which
// client services to call with which variables, which replies to wait for
// and when to release. `ParseScenario` turns the line-based text described
// in docs/vxtestd.md into a `Scenario`; the runner (testdsession.h) plays it.
//
// A `Scenario` owns everything it holds, including the contents of files
// named by "@file:" values, which are read while parsing so that a missing
// file is reported before the server starts listening.

#ifndef VX_VXTESTD_SCENARIO_SCENARIO_H
#define VX_VXTESTD_SCENARIO_SCENARIO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One piece of a text value: literal bytes, or "${name}" to be replaced by
// a variable of the command or of the last reply waited for.
struct ScenarioPiece {
  bool ref = false;
  std::string text;  // the bytes, or the variable name of a reference
};

struct ScenarioValue {
  enum Kind {
    Text,   // pieces, references filled in when the step runs
    Bytes,  // the contents of a file, as read
    Lines,  // `size` bytes of numbered text lines (GenerateLines)
    Noise,  // `size` pseudo-random bytes of every value (GenerateNoise)
  };
  Kind kind = Text;
  std::vector<ScenarioPiece> pieces;
  std::string bytes;
  size_t size = 0;
};

struct ScenarioVar {
  std::string name;  // empty for a positional argument
  ScenarioValue value;
};

struct ScenarioStep {
  enum Op {
    Call,         // invoke `func` with `vars`
    Duplex,       // the same, flow-controlled
    Stream,       // send "data" in pieces of `number` bytes, flow-controlled
    Wait,         // until a message named `func` arrives, `number` seconds at most
    Release,      // end the command
    Drop,         // close the connection without a release
    Sleep,        // pause `number` milliseconds
    Flush,        // wait until every flow-controlled byte is acknowledged
    Compress,     // switch the connection to compression
    Message,      // "client-Message" built from a severity and a format
    HandleError,  // "client-HandleError" carrying a packed error
  };
  Op op = Call;
  int line = 0;
  std::string func;  // function name; the format of Message and HandleError
  int number = 0;    // stream piece size, wait seconds, sleep milliseconds, severity
  std::vector<ScenarioVar> vars;
};

// The steps for one command (or for the start of a connection).
struct ScenarioBlock {
  std::string command;  // "user-" left out; "*" matches every command
  int line = 0;
  std::vector<ScenarioStep> steps;
};

struct Scenario {
  // The variables of the "protocol" answer; `protocolSet` is false when the
  // scenario did not choose them, so the server's defaults apply.
  bool protocolSet = false;
  std::vector<ScenarioVar> protocol;
  bool compress = false;  // start compression after the protocol answer
  std::vector<ScenarioBlock> connect;
  std::vector<ScenarioBlock> commands;
};

// Reads the file named by an "@file:" value (resolved against the
// scenario's folder). Returns false with `error` set when it cannot.
using ScenarioLoader = bool (*)(const std::string &path, std::string *bytes, std::string *error);

// The loader used by the server: regular files only, at most kMaxData bytes.
bool LoadScenarioFile(const std::string &path, std::string *bytes, std::string *error);

// The largest value a scenario may send or generate.
constexpr size_t kMaxData = 256u << 20;

// Parses `text`. `name` labels error messages; relative "@file:" paths are
// taken from `baseDir`. On failure returns false and sets `error` to
// "name:line: what is wrong"; `out` is then incomplete.
bool ParseScenario(const std::string &text, const std::string &name, const std::string &baseDir,
                   ScenarioLoader loader, Scenario *out, std::string *error);

// Reads and parses a scenario file.
bool ReadScenario(const std::string &path, Scenario *out, std::string *error);

// The deterministic generated data of "@lines:" and "@noise:".
std::string GenerateLines(size_t size);
std::string GenerateNoise(size_t size);

// The bytes of a value, references left out: the whole of a value that
// holds none, such as a "protocol" one.
std::string PlainValue(const ScenarioValue &v);

// The bytes of GenerateNoise, handed out piece by piece, so that a long
// stream needs no buffer of its whole size. Past the first megabyte they
// are copied from one period of the sequence (16 MB), made once.
class NoiseSource {
 public:
  void Next(char *out, size_t n);

 private:
  uint32_t x = 12345;
  size_t made = 0;  // bytes handed out so far
};

#endif
