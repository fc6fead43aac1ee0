#include "cdscommon/cdscommon.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

extern "C" {

int cdsFileIsDirectory(const char *path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int cdsIsRooted(const char *path) { return path && path[0] == '/'; }

void cdsCanonicalizeDirSep(char *path) { (void)path; }

char **cdsFastAddToStrlist(char **list, const char *s, int *count, int *capacity) {
  // A slot left empty would end the list early and hide the strings after
  // it: a copy that fails is a failure like a slot that cannot be had. The
  // copy comes first, so that a failure never leaves a moved list behind.
  char *copy = s ? strdup(s) : NULL;
  if (s && !copy) return NULL;
  if (!list || *count > *capacity - 2) {
    int grown = *capacity <= 4096 ? *count * 2 + 2 : *capacity + 2048;
    char **bigger = static_cast<char **>(realloc(list, sizeof(char *) * grown));
    if (!bigger) {
      free(copy);
      return NULL;
    }
    for (int i = *count; i < grown; ++i) bigger[i] = NULL;
    list = bigger;
    *capacity = grown;
  }
  list[*count] = copy;
  ++*count;
  return list;
}

void cdsFreeStrlist(char **list) {
  if (!list) return;
  for (char **p = list; *p; ++p) free(*p);
  free(list);
}

char *cdsGetTmpDir(char *buf) {
  if (!buf) buf = static_cast<char *>(malloc(CDS_TMPDIR_MAX));
  if (!buf) return NULL;
  const char *dir = getenv("TMPDIR");
  if (!dir) dir = "/var/tmp/";
  // Cut an over-long value rather than write past the caller's buffer.
  size_t n = strlen(dir);
  if (n > CDS_TMPDIR_MAX - 1) n = CDS_TMPDIR_MAX - 1;
  memcpy(buf, dir, n);
  buf[n] = '\0';
  return buf;
}

}  // extern "C"
