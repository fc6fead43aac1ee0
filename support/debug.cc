/*
 * Holds the trace levels and sets them from a number or from "name=N" text, switching standard
 * output to unbuffered before each change.
 */
#include "support/debug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// In the order of VXDebugLevel, since an index found here is used on levels.
const char *const DebugNames[DT_LAST] = {
    "db",  "dbmap",   "diff", "dm",     "handle", "index", "lbr",  "map", "net",
    "rcs", "records", "rpc",  "server", "spec",   "ftp",   "proc", "app", "wg",
};

VXDebug vxdebug;

void VXDebug::SetLevel(int level) {
  Unbuffer();
  for (int &l : levels) l = level;
}

void VXDebug::SetLevel(const char *text) {
  Unbuffer();
  const char *eq = std::strchr(text, '=');
  if (!eq) {
    int level = std::atoi(text);
    for (int &l : levels) l = level;
    return;
  }
  // Only the characters before "=" are compared, so "r=2" selects every
  // area whose name starts with "r".
  size_t n = eq - text;
  // With nothing before "=", n is 0 and every area matches.
  int level = std::atoi(eq + 1);
  for (int i = 0; i < DT_LAST; ++i)
    if (std::strncmp(DebugNames[i], text, n) == 0) levels[i] = level;
}

void VXDebug::Unbuffer() { std::setvbuf(stdout, nullptr, _IONBF, 0); }
