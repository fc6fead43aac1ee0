// mpstestsrv SERVICE VERSION: serves the test service until asked to quit.

#include <cstdio>

#include "mps/mps.h"
#include "mpstestservice.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    fputs("usage: mpstestsrv SERVICE VERSION\n", stderr);
    return 1;
  }
  mpscInit(&argc, argv);
  if (mpstest::ExportTestService(argv[1], argv[2]) != 0) return 1;
  return emMainLoop() == 0 ? 0 : 1;
}
