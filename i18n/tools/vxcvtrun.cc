/*
 * Runs the whole vxcvt command: parses the arguments into a Request, then answers help or version,
 * lists the sets, or converts. A conversion looks up both sets, builds one converter and one
 * stream around it, and sends each input in turn through that stream to standard output. Messages
 * go to standard error, so they don't mix with converted text.
 */
#include "i18n/tools/vxcvtrun.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "i18n/charcvt.h"
#include "i18n/cvtstream.h"
#include "support/cmdline.h"
#include "support/strbuf.h"

namespace {

const char kUsage[] =
    "usage: vxcvt -f SET -t SET [FILE...]\n"
    "       vxcvt -l\n"
    "       vxcvt --help | --version\n"
    "  -f, --from SET   the character set of the input\n"
    "  -t, --to SET     the character set of the output\n"
    "  -l, --list       list the sets it converts\n";

// The position of each option in kOptions, which has no number of its own to tie it to a case in
// Parse; keep both in the same order.
enum { kFrom, kTo, kList, kHelp, kVersion };
const std::vector<CmdOption> kOptions = {
    {"from", 'f', true}, {"to", 't', true}, {"list", 'l', false}, {"help", 0, false}, {"version", 0, false},
};

struct Request {
  const char *fromName = nullptr;
  const char *toName = nullptr;
  bool list = false;
  bool help = false;
  bool version = false;
  std::vector<char *> files;
};

// The set number of a name, or -1 after a message.
int SetNumber(const char *name) {
  int set = CharSetCvt::Lookup(name);
  if (set < 0) fprintf(stderr, "vxcvt: unknown character set '%s' (vxcvt -l lists them)\n", name);
  return set;
}

int ConvertOne(CvtStream &stream, const char *path) {
  bool isStdin = !strcmp(path, "-");
  std::string problem = InputProblem(path);
  int fd = !problem.empty() ? -1 : isStdin ? STDIN_FILENO : open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // errno is read only when InputProblem found nothing, since only then did open run and fail.
    fprintf(stderr, "vxcvt: %s: %s\n", path, problem.empty() ? strerror(errno) : problem.c_str());
    return 1;
  }
  StrBuf msg;
  int status = stream.Run(fd, STDOUT_FILENO, isStdin ? "(standard input)" : path, msg);
  // Standard input stays open because it was not opened here.
  if (!isStdin) close(fd);
  if (status) fprintf(stderr, "vxcvt: %s\n", msg.Text());
  return status;
}

// Reads the command line into `r`; on a mistake returns its one-line text.
std::string Parse(CmdLine &cl, Request *r) {
  for (int opt; (opt = cl.Next()) != CmdLine::kEnd;) {
    switch (opt) {
      case kFrom:
        // A repeated -f or -t overwrites the earlier one, so the last counts.
        r->fromName = cl.Value();
        break;
      case kTo:
        r->toName = cl.Value();
        break;
      case kList:
        r->list = true;
        break;
      case kHelp:
        r->help = true;
        break;
      case kVersion:
        r->version = true;
        break;
      default:
        return cl.Why();
    }
  }
  r->files = cl.Operands();
  // Help and version come before the checks below, so "vxcvt --help" needs no sets.
  if (r->help || r->version) return "";
  if (r->list) return r->fromName || r->toName || !r->files.empty() ? "-l takes no other option or file" : "";
  if (!r->fromName) return "no input set (-f SET)";
  if (!r->toName) return "no output set (-t SET)";
  return "";
}

int Convert(Request &r) {
  int from = SetNumber(r.fromName);
  int to = SetNumber(r.toName);
  // Tested after both lookups, so two unknown names give two messages.
  if (from < 0 || to < 0) return 2;
  std::unique_ptr<CharSetCvt> cvt(CharSetCvt::FindCvt(from, to));
  if (!cvt) {
    fprintf(stderr, "vxcvt: no converter from %s to %s\n", r.fromName, r.toName);
    return 2;
  }
  // The stream gets a bare pointer; cvt is declared first and so outlives it.
  CvtStream stream(cvt.get(), from);
  static char kStdin[] = "-";
  if (r.files.empty()) r.files.push_back(kStdin);
  // The first failure ends the run: later files are not opened, but output of earlier ones stays
  // written.
  for (const char *path : r.files)
    if (int status = ConvertOne(stream, path)) return status;
  return 0;
}

}  // namespace

int RunVxcvt(int argc, char **argv) {
  CmdLine cl("vxcvt", argc, argv, kOptions);
  Request r;
  std::string mistake = Parse(cl, &r);
  if (!mistake.empty()) return cl.Fail(stderr, mistake);
  if (cl.Answered(r.help, r.version, kUsage, stdout)) return 0;
  if (r.list) {
    StrBuf sets;
    CvtStream::ListSets(sets);
    fputs(sets.Text(), stdout);
    return 0;
  }
  return Convert(r);
}
