// CmdLine: the command-line rules every vx program follows, over glibc's
// getopt_long. Options and operands mix freely until "--" (GNU order); a
// value is attached ("-fSET", "--from=SET") or the next argument; a long
// name may be shortened to any unique beginning ("--fr" for "--from").
// A usage error is one line naming the mistake, then "Try 'PROG --help'.",
// on the error stream, and the program exits with kUsageStatus.
//
// A CmdLine borrows the argument vector, which getopt reorders (operands
// move after the options), and the option table; both must outlive it.
// getopt keeps its state in globals, so one CmdLine parses at a time.
// The library depends on the C and C++ libraries only, so that every
// program, the stand-ins' too, can link it.

#ifndef VX_SUPPORT_CMDLINE_H
#define VX_SUPPORT_CMDLINE_H

#include <getopt.h>

#include <cstdio>
#include <string>
#include <vector>

// One option a program takes.
struct CmdOption {
  const char *name;  // the long name without "--", or null
  char letter;       // the short letter, or 0
  bool takesValue;
};

class CmdLine {
 public:
  static const int kUsageStatus = 2;
  static const int kEnd = -1;  // Next: no option left
  static const int kBad = -2;  // Next: a mistake, Why() names it

  // Flags. kSingleDash lets long names start with one dash as well
  // ("-size"), for a program whose options were always spelt that way;
  // kOptionsFirst ends the options at the first operand, for a program
  // whose operands hold arguments of their own that may start with "-".
  enum { kSingleDash = 1, kOptionsFirst = 2 };
  CmdLine(const char *program, int argc, char **argv, const std::vector<CmdOption> &options, int flags = 0);

  // The index in the table of the next option, with its value (or null) in
  // Value(); kEnd when only operands remain; kBad on a mistake.
  int Next();
  const char *Value() const { return value; }
  const std::string &Why() const { return why; }
  // After kEnd: the operands, in order, each one once.
  std::vector<char *> Operands() const;

  // CmdUsageError and CmdAnswered for this program.
  int Fail(FILE *err, const std::string &what) const;
  int Fail(FILE *err) const { return Fail(err, why); }
  bool Answered(bool help, bool version, const char *usage, FILE *out) const;

 private:
  int Mistake(int got);

  const char *program;
  int argc;
  char **argv;
  const std::vector<CmdOption> &options;
  bool singleDash;
  std::string shortSpec;
  std::vector<option> longSpec;
  const char *value = nullptr;
  std::string why;
};

// Writes "PROG: WHAT" and "Try 'PROG --help'." as two lines to `err` and
// returns CmdLine::kUsageStatus, for the program to exit with.
int CmdUsageError(FILE *err, const char *program, const std::string &what);
// For --help or --version: writes `usage`, or "PROG (vx) VERSION", to `out`
// and returns true (the program is done, with status 0); false when neither
// was asked.
bool CmdAnswered(const char *program, bool help, bool version, const char *usage, FILE *out);

// What keeps `path` from being read as a file, in the user's words ("is a
// folder", or the system's text such as "No such file or directory"), or ""
// when it opens for reading and is not a folder. "-" (standard input) is
// always readable.
std::string InputProblem(const char *path);

#endif
