#include "mps/mpscallrun.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mps/mps.h"
#include "support/cmdline.h"

namespace {

const char kUsage[] =
    "usage: mpscall [-v VERSION] SERVICE PROCEDURE [ARG...]\n"
    "       mpscall --help | --version\n"
    "  -v VERSION   the version of the service (default 1.0)\n"
    "  an ARG that starts with '-' goes after '--'\n";

enum { kServiceVersion, kHelp, kVersion };
const std::vector<CmdOption> kOptions = {{nullptr, 'v', true}, {"help", 0, false}, {"version", 0, false}};

bool gReported = false;

void Report(const char *text) {
  gReported = true;
  fprintf(stderr, "mpscall: %s\n", text);
}

struct Request {
  const char *version = "1.0";
  bool help = false;
  bool printVersion = false;
  std::vector<char *> operands;
};

std::string Parse(CmdLine &cl, Request *r) {
  for (int opt; (opt = cl.Next()) != CmdLine::kEnd;) {
    if (opt == CmdLine::kBad) return cl.Why();
    if (opt == kServiceVersion) r->version = cl.Value();
    r->help |= opt == kHelp;
    r->printVersion |= opt == kVersion;
  }
  r->operands = cl.Operands();
  if (r->help || r->printVersion || r->operands.size() >= 2) return "";
  return r->operands.empty() ? "no service named" : "no procedure named";
}

// The arguments as one list, or null after a message (*bad set).
mpsObj *Arguments(const std::vector<char *> &texts, bool *bad) {
  mpsObj *args = nullptr;
  for (size_t a = 0; a < texts.size(); ++a) {
    char *err;
    mpsObj *value = mpsParseText(texts[a], &err);
    if (err) {
      fprintf(stderr, "mpscall: argument %zu (%s): %s\n", a + 1, texts[a], err);
      free(err);
      mpsFree(args);
      *bad = true;
      return nullptr;
    }
    args = mpsTcons(value, args);
  }
  return args;
}

int Call(mpsHandle *h, const char *procedure, mpsObj *args) {
  mpsObj *result;
  char *err;
  int status = mpsCall(h, procedure, args, &result, &err);
  if (status == MPS_CALL_ANSWER) {
    char *text = mpsListText(result);
    printf("%s\n", text);
    free(text);
    mpsFree(result);
    return 0;
  }
  fprintf(stderr, "mpscall: %s\n", err);
  free(err);
  return status == MPS_CALL_ERROR ? 3 : 1;
}

}  // namespace

int RunMpscall(int argc, char **argv) {
  CmdLine cl("mpscall", argc, argv, kOptions);
  Request r;
  std::string mistake = Parse(cl, &r);
  if (!mistake.empty()) return cl.Fail(stderr, mistake);
  if (cl.Answered(r.help, r.printVersion, kUsage, stdout)) return 0;
  mpscInit(&argc, argv);
  mpsRegErrorHook(Report);
  const char *service = r.operands[0];
  bool bad = false;
  mpsObj *args = Arguments(std::vector<char *>(r.operands.begin() + 2, r.operands.end()), &bad);
  if (bad) return 1;
  mpsHandle *h = mpsImport(service, nullptr, r.version, nullptr, nullptr);
  if (!h) {
    mpsFree(args);
    if (gReported) return 1;
    fprintf(stderr, "mpscall: no server serves %s version %s\n", service, r.version);
    return 2;
  }
  int status = Call(h, r.operands[1], args);
  mpsFree(args);
  mpscExit();
  return status;
}
