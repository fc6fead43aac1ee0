// vxdiff: the client's diff engine on two files.
#include "diff/vxdiffrun.h"

int main(int argc, char **argv) { return RunVxdiff(argc, argv); }
