// mpscall: calls a procedure of a local service and prints the answer in the
// list text form. Exit status 0 on an answer, 2 when nothing serves the
// name, 3 on an error answer, 1 on a usage error or any other failure.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mps/mps.h"

namespace {

bool gReported = false;

void Report(const char *text) {
  gReported = true;
  fprintf(stderr, "mpscall: %s\n", text);
}

int Usage(FILE *to, int status) {
  fputs(
      "usage: mpscall [-v VERSION] [--] SERVICE PROCEDURE ARG...\n"
      "       mpscall --help | --version\n",
      to);
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && !strcmp(argv[1], "--help")) return Usage(stdout, 0);
  if (argc == 2 && !strcmp(argv[1], "--version")) {
    puts("mpscall (vx) " VX_VERSION);
    return 0;
  }
  mpscInit(&argc, argv);
  mpsRegErrorHook(Report);
  const char *version = "1.0";
  int i = 1;
  if (i < argc && !strcmp(argv[i], "-v")) {
    if (i + 1 >= argc) return Usage(stderr, 1);
    version = argv[i + 1];
    i += 2;
  }
  // Any other option is a mistake; "--" lets a service whose name starts
  // with "-" be called.
  if (i < argc && !strcmp(argv[i], "--")) {
    ++i;
  } else if (i < argc && argv[i][0] == '-') {
    return Usage(stderr, 1);
  }
  if (argc - i < 2) return Usage(stderr, 1);
  const char *service = argv[i];
  const char *procedure = argv[i + 1];

  mpsObj *args = nullptr;
  for (int a = i + 2; a < argc; ++a) {
    char *err;
    mpsObj *value = mpsParseText(argv[a], &err);
    if (err) {
      fprintf(stderr, "mpscall: argument %d (%s): %s\n", a - i - 1, argv[a], err);
      free(err);
      mpsFree(args);
      return 1;
    }
    args = mpsTcons(value, args);
  }

  mpsHandle *h = mpsImport(service, nullptr, version, nullptr, nullptr);
  if (!h) {
    mpsFree(args);
    if (gReported) return 1;
    fprintf(stderr, "mpscall: no server serves %s version %s\n", service, version);
    return 2;
  }
  mpsObj *result;
  char *err;
  int status = mpsCall(h, procedure, args, &result, &err);
  mpsFree(args);
  int exitStatus = 1;
  if (status == MPS_CALL_ANSWER) {
    char *text = mpsListText(result);
    printf("%s\n", text);
    free(text);
    mpsFree(result);
    exitStatus = 0;
  } else {
    fprintf(stderr, "mpscall: %s\n", err);
    free(err);
    exitStatus = status == MPS_CALL_ERROR ? 3 : 1;
  }
  mpscExit();
  return exitStatus;
}
