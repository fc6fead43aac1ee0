// The host-side record helpers, error slot, string lists and debug switches:
// the file interface server's own implementation, which the host stand-in
// links too. Built as a shared library so that a plug-in loaded into the host
// process resolves these names from the process rather than carrying its own.

#include "gdm/gdmifs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdscommon/cdscommon.h"
#include "gdm/privatefile.h"

extern "C" {

int gdmSvrErrLevel = 0;
char gdmSvrErrMsg[GDMIFS_ERRMSG_MAX + 1];

int gdmDebugLevel = -1;
FILE *debugFptr = NULL;
FILE *errFptr = NULL;
char errFile[GDMIFS_ERRMSG_MAX + 1];

}  // extern "C"

namespace {

// A copy of s when it holds text, else NULL: records never carry "".
char *CopyNonEmpty(const char *s) { return s && *s ? strdup(s) : NULL; }

// Copies s into *field; false when s holds text and memory ran out.
bool CopyInto(char **field, const char *s) {
  *field = CopyNonEmpty(s);
  return *field || !s || !*s;
}

void FreeNonEmpty(char *s) {
  // Both an empty and a NULL field may be seen in records built elsewhere.
  free(s);
}

// Builds "<tmpdir>/<prefix><what>.<pid>" into out; false when it does not fit.
bool TmpName(char *out, size_t size, const char *prefix, const char *what) {
  char dir[CDS_TMPDIR_MAX];
  cdsGetTmpDir(dir);
  int n = snprintf(out, size, "%s/%s%s.%ld", dir, prefix ? prefix : "", what, static_cast<long>(getpid()));
  return n >= 0 && static_cast<size_t>(n) < size;
}

}  // namespace

extern "C" {

void *gdmifsMalloc(int size) {
  if (size <= 0) return NULL;
  return calloc(1, static_cast<size_t>(size));
}

char *gdmifsCopyString(const char *s) { return s ? strdup(s) : NULL; }

GdmIfsFileInfoElem *gdmIfsAllocFileInfoElem(const char *name, const char *path, int isDir) {
  GdmIfsFileInfoElem *e = static_cast<GdmIfsFileInfoElem *>(gdmifsMalloc(sizeof *e));
  if (!e) return NULL;
  // A record missing a field it was given would be a wrong answer: none.
  if (!CopyInto(&e->name, name) || !CopyInto(&e->path, path)) return gdmIfsFreeFileInfoLists(e);
  e->isDir = static_cast<signed char>(isDir);
  return e;
}

GdmIfsFileInfoElem *gdmIfsFreeFileInfoLists(GdmIfsFileInfoElem *list) {
  while (list) {
    GdmIfsFileInfoElem *next = list->next;
    gdmIfsFreeFileInfoLists(list->subList);
    FreeNonEmpty(list->name);
    FreeNonEmpty(list->path);
    free(list);
    list = next;
  }
  return NULL;
}

GdmIfsVersHistInfoElem *gdmIfsAllocVersHistInfoElem(const char *version, const char *author,
                                                    const char *parent, const char *description,
                                                    const char *date, const char *size, const char *dmState) {
  GdmIfsVersHistInfoElem *e = static_cast<GdmIfsVersHistInfoElem *>(gdmifsMalloc(sizeof *e));
  if (!e) return NULL;
  bool whole = CopyInto(&e->version, version) && CopyInto(&e->author, author) &&
               CopyInto(&e->parent, parent) && CopyInto(&e->description, description) &&
               CopyInto(&e->date, date) && CopyInto(&e->size, size) && CopyInto(&e->dmState, dmState);
  return whole ? e : gdmIfsFreeVersHistInfoLists(e);
}

GdmIfsVersHistInfoElem *gdmIfsFreeVersHistInfoLists(GdmIfsVersHistInfoElem *list) {
  while (list) {
    GdmIfsVersHistInfoElem *next = list->next;
    char *fields[] = {list->version, list->author, list->parent, list->description,
                      list->date,    list->size,   list->dmState};
    for (char *f : fields) FreeNonEmpty(f);
    free(list);
    list = next;
  }
  return NULL;
}

void gdmIfsSetError(int level, const char *msg) {
  if (gdmifsGetDebug()) {
    char line[GDMIFS_ERRMSG_MAX + 64];
    snprintf(line, sizeof line, "gdmIfsSetError: level:%d msg:\"%s\"\n", level, msg ? msg : "");
    gdmifsDebugPrint(line);
  }
  gdmSvrErrLevel = level;
  if (msg && *msg) {
    // Longer messages are cut: the slot holds 1024 characters.
    snprintf(gdmSvrErrMsg, sizeof gdmSvrErrMsg, "%s", msg);
  }
}

int gdmIfsGetErrLevel(void) { return gdmSvrErrLevel; }

const char *gdmIfsGetErrMsg(void) { return gdmSvrErrMsg; }

void gdmIfsInitError(void) {
  gdmSvrErrLevel = 0;
  gdmSvrErrMsg[0] = '\0';
}

const char *gdmIfsErrStringFromLevel(int level) {
  switch (level) {
    case GDMIFS_WARN:
      return "WARN";
    case GDMIFS_ERROR:
      return "ERROR";
    case GDMIFS_FATAL:
      return "FATAL";
    case GDMIFS_OPSTATUS:
      return "OPSTATUS";
    default:
      return NULL;
  }
}

char **gdmifsGrowStrlist(char **list, int oldSlots, int newSlots) {
  if (newSlots < oldSlots) return list;
  char **grown = static_cast<char **>(realloc(list, sizeof(char *) * static_cast<size_t>(newSlots)));
  if (!grown) {
    static const char kMsg[] = "Error (gdmifsGrowStrlist): realloc failed.\n";
    fputs(kMsg, stderr);
    gdmifsDebugPrint(kMsg);
    return NULL;
  }
  for (int i = oldSlots; i < newSlots; ++i) grown[i] = NULL;
  return grown;
}

char **gdmifsSmartAddToStrlist(char **list, const char *s, int *count, int *capacity) {
  if (!list || *count > *capacity - 2) {
    int grown = *capacity <= 4096 ? *count * 2 + 2 : *capacity + 2048;
    char **bigger = gdmifsGrowStrlist(list, *capacity, grown);
    // On failure the old list is still the caller's; keep it intact.
    if (!bigger) return list;
    list = bigger;
    *capacity = grown;
  }
  // A slot left empty would end the list early and hide the strings after
  // it: a copy that fails leaves the list as it was, *count unchanged.
  char *copy = gdmifsCopyString(s);
  if (!copy && s) {
    static const char kMsg[] = "Error (gdmifsSmartAddToStrlist): out of memory.\n";
    fputs(kMsg, stderr);
    gdmifsDebugPrint(kMsg);
    return list;
  }
  list[*count] = copy;
  ++*count;
  return list;
}

void gdmifsFreeStrlist(char **list) { cdsFreeStrlist(list); }

int gdmifsGetDebug(void) {
  if (gdmDebugLevel < 0) {
    const char *v = getenv("GDMDEBUG");
    gdmDebugLevel = v ? atoi(v) : 0;
  }
  return gdmDebugLevel;
}

void gdmifsDebugPrint(const char *text) {
  if (!gdmifsGetDebug() || !text) return;
  fputs(text, stdout);
  fflush(stdout);
}

void sSetupDebugStdout(const char *prefix) {
  char name[GDMIFS_ERRMSG_MAX + 1];
  if (!TmpName(name, sizeof name, prefix, "fisrv_debug")) return;
  debugFptr = gdm::OpenPrivate(name, O_APPEND);
  if (!debugFptr) return;
  fflush(stdout);
  dup2(fileno(debugFptr), STDOUT_FILENO);
  // The stream's own descriptor is no longer needed once stdout points there.
  fclose(debugFptr);
  debugFptr = stdout;
}

void sSetupStdouterr(const char *prefix) {
  if (debugFptr) {
    dup2(STDOUT_FILENO, STDERR_FILENO);
    return;
  }
  if (!TmpName(errFile, sizeof errFile, prefix, "fisrv_stdouterr")) return;
  errFptr = gdm::OpenPrivate(errFile, O_TRUNC);
  if (!errFptr) return;
  fflush(stdout);
  fflush(stderr);
  dup2(fileno(errFptr), STDOUT_FILENO);
  dup2(fileno(errFptr), STDERR_FILENO);
  fclose(errFptr);
  errFptr = stdout;
}

}  // extern "C"
