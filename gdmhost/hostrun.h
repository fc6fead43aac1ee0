// The host stand-in's driver: loads a DM plug-in, finds its operation table
// and calls entry points named on the command line, printing every answer as
// plain, stable text. main() only hands its arguments to HostMain; tests
// call the printers and HostMain directly.
#ifndef VX_GDMHOST_HOSTRUN_H
#define VX_GDMHOST_HOSTRUN_H

#include <cstdio>
#include <string>

#include "gdm/gdmifs.h"

namespace gdmhost {

// Runs one command line (argv[0] is the program name). Writes answers to
// out and complaints to err; returns the exit status: 0 when every call
// was made, 1 when the plug-in could not be loaded, 2 for a usage error.
int HostMain(int argc, char **argv, FILE *out, FILE *err);

// A string in double quotes with \\, \", \n, \t and other control bytes
// escaped; NULL for a null pointer.
std::string Quote(const char *s);
// One line per element, two spaces of indent per level, sub-lists nested.
void PrintFileInfo(FILE *out, const GdmIfsFileInfoElem *list, int depth);
void PrintHistory(FILE *out, const GdmIfsVersHistInfoElem *list);
void PrintStrlist(FILE *out, char **list);
// "error slot: 0" or "error slot: <level> <name> <quoted message>".
void PrintErrorSlot(FILE *out);

}  // namespace gdmhost

#endif
