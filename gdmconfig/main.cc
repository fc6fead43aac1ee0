// vxgdmconfig: prints the integration descriptor; always exits 0.
#include <cstdio>

#include "gdmconfig/gdmconfig.h"

int main(int argc, char **argv) {
  WriteDescriptor(argc, argv, stdout);
  return 0;
}
