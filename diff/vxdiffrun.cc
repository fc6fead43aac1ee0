#include "diff/vxdiffrun.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "diff/difffiles.h"
#include "diff/diffflags.h"
#include "support/cmdline.h"
#include "support/error.h"

namespace {

const char kUsage[] =
    "usage: vxdiff [-FLAGS]... FILE1 FILE2\n"
    "       vxdiff --help | --version\n"
    "  c context, u unified, n RCS edit script, h HTML of words, s summary\n"
    "  (one of them; none: the classic format),\n"
    "  b ignore changes in blanks, w ignore blanks; digits: context lines\n";

// The letters the engine's flags understand (upper case as the client's
// server may send them); any other is a mistyped option, not ignored.
const char kFlagLetters[] = "cCuUnshHbw0123456789";
// The letters that choose an output format, each with its other case.
const char kFormatLetters[] = "cCuUnshH";

enum { kHelp, kVersion, kFirstLetter };

std::vector<CmdOption> Options() {
  std::vector<CmdOption> options = {{"help", 0, false}, {"version", 0, false}};
  for (const char *p = kFlagLetters; *p; ++p) options.push_back({nullptr, *p, false});
  return options;
}

// The same output format: "c" and "C" are one.
bool SameFormat(char a, char b) { return (a | 0x20) == (b | 0x20); }

// The flag letters in order, or a mistake; *help or *version when asked.
std::string Parse(CmdLine &cl, const std::vector<CmdOption> &options, std::string *letters, bool *help,
                  bool *version) {
  char format = 0;
  for (int opt; (opt = cl.Next()) != CmdLine::kEnd;) {
    if (opt == CmdLine::kBad) return cl.Why();
    if (opt == kHelp || opt == kVersion) {
      *(opt == kHelp ? help : version) = true;
      continue;
    }
    char letter = options[opt].letter;
    // The engine would take the last of two formats; asking for two is a
    // mistake the user should hear about.
    if (std::strchr(kFormatLetters, letter)) {
      if (format && !SameFormat(format, letter))
        return std::string("-") + format + " and -" + letter + " both choose an output format";
      format = letter;
    }
    *letters += letter;
  }
  return "";
}

// Each operand that cannot be read, named on its own line.
bool InputsReadable(const std::vector<char *> &files) {
  bool readable = true;
  for (const char *path : files) {
    std::string problem = InputProblem(path);
    if (problem.empty()) continue;
    std::fprintf(stderr, "vxdiff: %s: %s\n", path, problem.c_str());
    readable = false;
  }
  return readable;
}

int Compare(const char *pathA, const char *pathB, const std::string &letters) {
  DiffFlags flags;
  flags.Init(letters.c_str());
  Error e;
  int differ = DiffFilesTo(stdout, pathA, pathB, flags, &e);
  if (e.Test()) {
    StrBuf msg;
    e.Fmt(msg, Error::EF_NEWLINE);
    std::fprintf(stderr, "vxdiff: %s", msg.Text());
    return 2;
  }
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "vxdiff: standard output: %s\n", errno ? std::strerror(errno) : "cannot be written");
    return 2;
  }
  return differ;
}

}  // namespace

int RunVxdiff(int argc, char **argv) {
  const std::vector<CmdOption> options = Options();
  CmdLine cl("vxdiff", argc, argv, options);
  std::string letters;
  bool help = false;
  bool version = false;
  std::string mistake = Parse(cl, options, &letters, &help, &version);
  if (!mistake.empty()) return cl.Fail(stderr, mistake);
  if (cl.Answered(help, version, kUsage, stdout)) return 0;
  std::vector<char *> files = cl.Operands();
  if (files.size() != 2) return cl.Fail(stderr, "two files to compare, not " + std::to_string(files.size()));
  if (!InputsReadable(files)) return 2;
  return Compare(files[0], files[1], letters);
}
