/* Compiled as strict C: the boundary headers must hold no C++. */
#include "gdm/gdmifs.h"
#include "gdm/vxdm.h"
#include "cdscommon/cdscommon.h"

int gdmStrictCHeaderSlots(void);

int gdmStrictCHeaderSlots(void) {
  GdmWrapFuncs t;
  GdmIfsFileInfoElem e;
  GdmIfsVersHistInfoElem v;
  (void)e;
  (void)v;
  return (int)(sizeof t / sizeof t.getWrapName);
}
