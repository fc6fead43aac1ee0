// mpscall: calls a procedure of a local service and prints the answer in the
// list text form. Exit status 0 on an answer, 2 when nothing serves the
// name, 3 on an error answer, 1 on any other failure.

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

int Usage() {
  fputs("usage: mpscall [-v VERSION] SERVICE PROCEDURE ARG...\n", stderr);
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  mpscInit(&argc, argv);
  mpsRegErrorHook(Report);
  const char *version = "1.0";
  int i = 1;
  if (i < argc && !strcmp(argv[i], "-v")) {
    if (i + 1 >= argc) return Usage();
    version = argv[i + 1];
    i += 2;
  }
  if (argc - i < 2) return Usage();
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
