#include "support/cmdline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// getopt's value for a long option without a letter: past every letter.
const int kLongOnly = 256;

}  // namespace

CmdLine::CmdLine(const char *program, int argc, char **argv, const std::vector<CmdOption> &options, int flags)
    : program(program), argc(argc), argv(argv), options(options), singleDash(flags & kSingleDash) {
  // '+' stops at the first operand. A leading ':' makes a missing value
  // come back as ':', told apart from an unknown option; the messages are
  // ours (opterr off), one line each.
  shortSpec = flags & kOptionsFirst ? "+:" : ":";
  for (size_t i = 0; i < options.size(); ++i) {
    const CmdOption &o = options[i];
    if (o.letter) {
      shortSpec += o.letter;
      if (o.takesValue) shortSpec += ':';
    }
    if (o.name)
      longSpec.push_back(option{o.name, o.takesValue ? required_argument : no_argument, nullptr,
                                o.letter ? o.letter : kLongOnly + static_cast<int>(i)});
  }
  longSpec.push_back(option{nullptr, 0, nullptr, 0});
  optind = 0;  // glibc starts afresh, also after an earlier parse
  opterr = 0;
}

int CmdLine::Next() {
  value = nullptr;
  int got = singleDash ? getopt_long_only(argc, argv, shortSpec.c_str(), longSpec.data(), nullptr)
                       : getopt_long(argc, argv, shortSpec.c_str(), longSpec.data(), nullptr);
  if (got == -1) return kEnd;
  if (got == '?' || got == ':') return Mistake(got);
  value = optarg;
  if (got >= kLongOnly) return got - kLongOnly;
  for (size_t i = 0; i < options.size(); ++i)
    if (options[i].letter == got) return static_cast<int>(i);
  why = "unknown option";
  return kBad;
}

// getopt leaves the option in optopt (0 for a long name it could not
// match) and has stepped past the argument that held it.
int CmdLine::Mistake(int got) {
  std::string typed = optind > 0 && optind <= argc ? argv[optind - 1] : "";
  typed = typed.substr(0, typed.find('='));
  size_t dashes = typed.find_first_not_of('-');
  if (dashes == std::string::npos) dashes = typed.size();
  std::string prefix = typed.substr(0, dashes);
  bool typedLong = typed.size() > 2 && (dashes == 2 || singleDash);
  int index = -1;
  for (size_t i = 0; i < options.size(); ++i)
    if (optopt == (options[i].letter ? options[i].letter : kLongOnly + static_cast<int>(i)))
      index = static_cast<int>(i);
  if (index >= 0) {
    const CmdOption &o = options[index];
    std::string name = typedLong && o.name ? prefix + o.name : std::string("-") + o.letter;
    why = "option '" + name + (got == ':' ? "' needs a value" : "' takes no value");
    return kBad;
  }
  if (optopt) {
    why = std::string("unknown option '-") + static_cast<char>(optopt) + "'";
    return kBad;
  }
  std::string stem = typed.substr(dashes);
  std::string matches;
  int count = 0;
  for (const CmdOption &o : options) {
    if (!o.name || std::strncmp(o.name, stem.c_str(), stem.size())) continue;
    matches += (count++ ? ", " : "") + prefix + o.name;
  }
  why =
      count > 1 ? "option '" + typed + "' is ambiguous (" + matches + ")" : "unknown option '" + typed + "'";
  return kBad;
}

std::vector<char *> CmdLine::Operands() const { return std::vector<char *>(argv + optind, argv + argc); }

int CmdLine::Fail(FILE *err, const std::string &what) const { return CmdUsageError(err, program, what); }

bool CmdLine::Answered(bool help, bool version, const char *usage, FILE *out) const {
  return CmdAnswered(program, help, version, usage, out);
}

int CmdUsageError(FILE *err, const char *program, const std::string &what) {
  std::fprintf(err, "%s: %s\nTry '%s --help'.\n", program, what.c_str(), program);
  return CmdLine::kUsageStatus;
}

bool CmdAnswered(const char *program, bool help, bool version, const char *usage, FILE *out) {
  if (help)
    std::fputs(usage, out);
  else if (version)
    std::fprintf(out, "%s (vx) %s\n", program, VX_VERSION);
  return help || version;
}

std::string InputProblem(const char *path) {
  if (!std::strcmp(path, "-")) return "";
  struct stat st;
  if (stat(path, &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a folder";
  // A pipe or a device is left to the reader: opening it here could block
  // or take data meant for the real read.
  if (!S_ISREG(st.st_mode)) return "";
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  close(fd);
  return "";
}
