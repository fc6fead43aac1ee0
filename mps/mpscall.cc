// mpscall: calls a procedure of a local message-passing service.
#include "mps/mpscallrun.h"

int main(int argc, char **argv) { return RunMpscall(argc, argv); }
