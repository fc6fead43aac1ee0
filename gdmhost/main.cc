// gdmhost: loads a DM plug-in and prints what its entry points answer.
#include <cstdio>

#include "gdmhost/hostrun.h"

int main(int argc, char **argv) { return gdmhost::HostMain(argc, argv, stdout, stderr); }
