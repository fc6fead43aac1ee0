/*
 * Answers the host's version-control requests, with an XxxProfile selecting the replies that vary
 * between callers. A begin call sets the process-wide gdmci and gdmdel flags, status queries made
 * before the matching done call read gdmci, and the done call clears both. Update and history
 * requests go through CommonParameters, which moves the process into the archive root, so they
 * must return to the saved folder before answering. Many other entries only trace the call and
 * give a fixed reply. The file-info table is rebuilt by the status and update requests and
 * released at exit.
 */
#include "gdm/xxxServer.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "cdscommon/cdscommon.h"
#include "gdm/xxxServerUtil.h"
#include "gdm/xxxalloc.h"
#include "gdm/xxxfileinfo.h"
#include "gdm/xxxpath.h"
#include "gdm/xxxrcsfile.h"
#include "gdm/xxxvershist.h"

namespace {

const char kWrapName[] = "vx";
// Status texts are handed out uncopied from static storage, so a caller must not free them, unlike
// the results that pass through Answer.
const char kCoStatus[] = "CO";
const char kModStatus[] = "MOD";

// Where a request's archive lookup stands; see CommonParameters.
struct PathData {
  // All four start as empty strings because CommonParameters may trace them before it has filled
  // any.
  char markerDir[kPathBuf] = "";
  char archiveRoot[kPathBuf] = "";
  char relPath[kPathBuf] = "";
  char savedCwd[kPathBuf] = "";
};

// Finds the archive root of path and enters it; the caller goes back to
// data->savedCwd when done. False when any step fails.
bool CommonParameters(const XxxProfile *p, const char *path, PathData *data) {
  if (p->tracePathData) {
    xxxTrace(false, "Path data %s %s %s %s %s\n", path ? path : "", data->markerDir, data->archiveRoot,
             data->relPath, data->savedCwd);
  }
  if (!path || !*path) return false;
  // Taken before xxxSetCwd moves the process. Callers go back to this folder only after a true
  // result; on false they return at once.
  if (!getcwd(data->savedCwd, sizeof data->savedCwd)) return false;
  if (!xxxGetCrcsroot(path, data->markerDir, data->archiveRoot, data->relPath)) return false;
  if (xxxSetCwd(data->archiveRoot) == 1) return true;
  ErrorGDM("Archive root marker %s/CRCSROOT: names %s, which is not a folder that can be entered",
           data->markerDir, data->archiveRoot);
  return false;
}

// A copy for the caller; NULL for NULL, and NULL with the error set when
// memory ran out (a missing answer must not read as "no version").
char *Answer(const char *src) {
  if (!src) return NULL;
  char *copy = xxxStrdup(src);
  if (!copy) ErrorGDM("Unable to answer with %s: out of memory", src);
  return copy;
}

// The profile's fixed text wins over s3. With neither, Answer gets NULL and returns NULL without
// setting an error.
char *CopyOrFixed(const char *fixed, const char *s3) { return Answer(fixed ? fixed : s3); }

// The logic runs in the host's process, and the standard library reports
// exhausted memory by throwing: that must not unwind into the host's C
// frames. It becomes the failure answer, with the request's folder back as
// it was (failure is a format taking the path).
template <typename Body>
auto Guarded(const char *failure, const char *path, Body body) -> decltype(body()) {
  // Recorded out here because unwinding destroys the body's own PathData, and its savedCwd with
  // it. If getcwd fails, known stays false and the folder is left as it is.
  char cwd[kPathBuf];
  bool known = getcwd(cwd, sizeof cwd) != NULL;
  try {
    return body();
  } catch (const std::bad_alloc &) {
    if (known) xxxSetCwd(cwd);
    ErrorGDM(failure, path ? path : "");
    // A null pointer is the failure answer, so body has to return a pointer type.
    return nullptr;
  }
}

// Tells the switches of a delete from its file names. "-local" counts as a switch only when the
// profile says so; otherwise it is taken as the name of a file to remove.
bool IsDeleteOption(const XxxProfile *p, const char *arg) {
  return strcmp(arg, "-gdm") == 0 || strcmp(arg, "-setstart") == 0 || strcmp(arg, "-setend") == 0 ||
         (p->deleteSkipsLocal && strcmp(arg, "-local") == 0);
}

}  // namespace

const char *xxxServerGetWrapName() { return kWrapName; }

// The trace file is opened first so that the start line has somewhere to go. A failure to open it
// does not change the result.
int xxxVerifyServerVersion(const XxxProfile *p) {
  xxxOpenTraceFile();
  if (p->startDebugBits) xxxEnableDebug(p->startDebugBits);
  xxxTrace(false, "Fileserver started\n");
  return 1;
}

void xxxServerExit(const XxxProfile *p) {
  xxxFreeFileInfoHashTable();
  if (p->exitClosesTrace) xxxCloseTraceFile();
}

int xxxFileIsDirectory(const char *path) {
  xxxTrace(true, "is dir %s\n", path ? path : "");
  return cdsFileIsDirectory(path);
}

int xxxServerFileHasVersion(const char *a, const char *b) {
  xxxTrace(false, "has version %s %s\n", a ? a : "", b ? b : "");
  return 0;
}

// Any command other than "gdmCo" raises gdmci, a NULL one included, and "gdmDelete" raises gdmdel
// as well. Nothing is lowered here: "gdmCo" leaves both flags as they were, so it relies on the
// previous operation having been ended.
void xxxServerBeginOperation(const char *command) {
  const char *c = command ? command : "";
  xxxTrace(true, "Command: %s\n", c);
  if (strcmp(c, "gdmCo") != 0) gdmci = 1;
  if (strcmp(c, "gdmDelete") == 0) {
    xxxTrace(false, "gdmdel is on\n");
    gdmdel = 1;
  }
}

// Clears both flags whatever the command is, so operations cannot nest: ending an inner one would
// also end the outer one's state.
void xxxServerDoneOperation(const char *command) {
  xxxTrace(true, "End Command: %s\n", command ? command : "");
  gdmci = 0;
  gdmdel = 0;
}

char **xxxServerOperation(const XxxProfile *p, const char *name, char **args, int *status) {
  xxxTrace(false, "X: %s\n", name ? name : "");
  if (name && strcmp(name, "vxdelete") == 0) {
    // The list ends at its first NULL, and a NULL list is an empty one. For example, "-gdm",
    // "a.v", "b.v" skips the first entry and unlinks the other two.
    for (char **a = args; a && *a; ++a) {
      if (IsDeleteOption(p, *a)) continue;
      // One argument is one path: no shell, no patterns. unlink never
      // removes a folder, and a missing file is passed over.
      unlink(*a);
    }
  }
  if (status) *status = 0;
  return NULL;
}

// The table is dropped and made anew before path is looked at, so entries from an earlier request
// cannot mix with this one. A folder goes to the expansion and anything else, a missing path
// included, is handled as a single file.
GdmIfsFileInfoElem *xxxServerGetStsAndDirExpand(int flags, const char *s3, const char *s0, const char *path) {
  xxxTrace(true, "dmServerGetStsAndDirExpand %s\n", path ? path : "");
  xxxFreeFileInfoHashTable();
  xxxAllocFileInfoHashTable();
  xxxTrace(false, "Checking dir or file\n");
  if (cdsFileIsDirectory(path)) {
    xxxTrace(false, "It's a dir...\n");
    // The expansion catches its own exhausted memory: it holds open folders.
    return xxxVXServerDirExpand(NULL, path, s3, flags, s0);
  }
  xxxTrace(false, "It's a file...\n");
  return xxxVXServerGetSingleFileStatus(path);
}

// The list is NULL either way; only the error slot tells a refusal from having nothing to submit.
GdmIfsFileInfoElem *xxxServerGetNeedSubmitFiles(const XxxProfile *p) {
  if (p->needSubmitError) gdmIfsSetError(GDMIFS_ERROR, p->needSubmitError);
  return NULL;
}

// The answer is NULL on every path. What a successful call leaves behind is an empty, fresh table;
// when the archive lookup fails, the old table stays.
GdmIfsFileInfoElem *xxxServerGetNeedUpdateFiles(const XxxProfile *p, const char *path) {
  xxxTrace(true, "gnuf\n");
  return Guarded("Unable to find the files of %s to update: out of memory", path,
                 [&]() -> GdmIfsFileInfoElem * {
                   PathData data;
                   if (!CommonParameters(p, path, &data)) return NULL;
                   xxxFreeFileInfoHashTable();
                   xxxAllocFileInfoHashTable();
                   xxxSetCwd(data.savedCwd);
                   return NULL;
                 });
}

GdmIfsVersHistInfoElem *xxxServerGetVersHistory(const XxxProfile *p, int flags, const char *s3,
                                                const char *path) {
  xxxTrace(true, "history\n");
  return Guarded(
      "Unable to obtain version history for %s: out of memory", path, [&]() -> GdmIfsVersHistInfoElem * {
        PathData data;
        if (!CommonParameters(p, path, &data)) return NULL;
        // Runs while the process stands in the archive root. The list is kept in a variable so
        // that the folder is restored before returning, even when the list is NULL.
        GdmIfsVersHistInfoElem *list = xxxGetVersHistoryInfo(flags, s3, data.archiveRoot, data.relPath);
        xxxSetCwd(data.savedCwd);
        return list;
      });
}

char *xxxServerGetFileContents() {
  xxxTrace(true, "fc\n");
  return NULL;
}

int xxxServerIsManageable() { return 1; }

int xxxServerIsFileUnmanaged() {
  xxxTrace(true, "um\n");
  return 0;
}

// Depends on the flag raised by xxxServerBeginOperation: outside an operation, or during a plain
// "gdmCo", the answer is NULL.
const char *xxxServerGetCoFileStatus(const char *path) {
  xxxTrace(true, "co status %s\n", path ? path : "");
  if (!gdmci) return NULL;
  xxxTrace(false, "Returning GDMCOSTR\n");
  return kCoStatus;
}

const char *xxxServerGetDelFileStatus(const char *path) {
  xxxTrace(true, "del %s\n", path ? path : "");
  return NULL;
}

const char *xxxServerGetModFileStatus() {
  xxxTrace(true, "modded\n");
  return kModStatus;
}

// Hands back the caller's own s3 pointer, not a copy, so it lives only as long as that argument.
const char *xxxServerGetFilePermissionStatus(const XxxProfile *p, const char *s3) {
  xxxTrace(true, "perms\n");
  return p->permissionIsS3 ? s3 : NULL;
}

int xxxServerFileIsDirectory(const char *path) {
  int truth = cdsFileIsDirectory(path);
  xxxTrace(true, "server is dir %s, truth %d\n", path ? path : "", truth);
  return truth;
}

char *xxxServerGetCkinVers(const XxxProfile *p, const char *s3, const char *path) {
  xxxTrace(true, "cin vers %s\n", path ? path : "");
  return CopyOrFixed(p->ckinVers, s3);
}

char *xxxServerGetCkoutVers(const XxxProfile *p, const char *s3) {
  xxxTrace(true, "co ver\n");
  return CopyOrFixed(p->ckoutVers, s3);
}

char *xxxServerGetUpdateVers(const XxxProfile *p, const char *s3) {
  xxxTrace(true, "up ver\n");
  return CopyOrFixed(p->updateVers, s3);
}

char **xxxServerGetCoWhoUsers() {
  xxxTrace(true, "get co who\n");
  return NULL;
}

// A NULL s0 gives NULL, as does a profile without ciWhoIsS0; otherwise the caller gets a copy to
// free.
char *xxxServerGetCiWhoUser(const XxxProfile *p, const char *s0) {
  xxxTrace(true, "who user ci\n");
  return p->ciWhoIsS0 ? Answer(s0) : NULL;
}

char **xxxServerGetCoLocPaths() {
  xxxTrace(true, "co loc paths\n");
  return NULL;
}
