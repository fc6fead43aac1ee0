// The integration descriptor: which blocks a command line asks for and the
// fixed text of each. Nothing is read but the arguments.
#ifndef VX_GDMCONFIG_GDMCONFIG_H
#define VX_GDMCONFIG_GDMCONFIG_H

#include <cstdio>

// Writes the blocks argv asks for ("-version", "-commands", exact match;
// both when there are no arguments) to out. argv[0] is the program name.
void WriteDescriptor(int argc, const char *const *argv, FILE *out);

#endif
