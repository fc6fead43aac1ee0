/* Compiled as strict C: the boundary headers must hold no C++. */
#include "cdscommon/cdscommon.h"
#include "gdm/gdmifs.h"
#include "gdm/vxdm.h"

int gdmStrictCHeaderSlots(void);

int gdmStrictCHeaderSlots(void) {
  GdmWrapFuncs t;
  GdmIfsFileInfoElem e;
  GdmIfsVersHistInfoElem v;
  (void)e;
  (void)v;
  return (int)(sizeof t / sizeof t.getWrapName);
}
