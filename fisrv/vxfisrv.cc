// vxfisrv: the file interface server. The command line goes to the
// transport; everything else is in the fisrv library.

#include "fisrv/fisrvmain.h"

int main(int argc, char **argv) { return gdmIfsServerMain(argc, argv); }
