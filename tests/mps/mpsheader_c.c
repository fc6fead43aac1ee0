/* The transport's header used from strict C: builds, prints and frees a list
 * through the C API only. */

#include <stdlib.h>
#include <string.h>

#include "mps/mps.h"

int mpsCHeaderBuildsList(void);

int mpsCHeaderBuildsList(void) {
  mpsObj *list = mpsListN("%d %s %S", 1, "two", "three");
  char *text = mpsListText(list);
  int ok = strcmp(text, "(1 \"two\" three)") == 0 && mpsCar(list)->type == MPS_INT;
  free(text);
  mpsFree(list);
  return ok ? 0 : 1;
}
