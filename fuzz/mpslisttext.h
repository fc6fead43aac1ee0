// The text form of a transport value as a std::string, for the fuzz targets
// that compare values by their text.

#ifndef VX_FUZZ_MPSLISTTEXT_H
#define VX_FUZZ_MPSLISTTEXT_H

#include <cstdlib>
#include <string>

#include "mps/mps.h"

inline std::string TextOf(const mpsObj *o) {
  char *t = mpsListText(o);
  std::string s = t;
  free(t);
  return s;
}

#endif
