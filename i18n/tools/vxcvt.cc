// vxcvt: converts files between UTF-8 and a client character set.
#include "i18n/tools/vxcvtrun.h"

int main(int argc, char **argv) { return RunVxcvt(argc, argv); }
