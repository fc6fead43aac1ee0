/*
 * Scans the arguments once to choose the blocks, then writes them in a fixed order, so repeated or
 * reordered arguments never change the output.
 */
#include "gdmconfig/gdmconfig.h"

#include <cstring>

void WriteDescriptor(int argc, const char *const *argv, FILE *out) {
  bool version = argc <= 1, commands = argc <= 1;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-version") == 0) version = true;
    if (strcmp(argv[i], "-commands") == 0) commands = true;
  }
  if (version) fputs("nam \"VODIV (vx)\"\nver \"" VX_VERSION "\"\nbld \"\"\n", out);
  if (commands) fputs("fisrvDoesOp:\nci desc\nco\ncancel\ndelete\n", out);
}
