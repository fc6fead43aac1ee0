// The file interface server's entry points: each hands its arguments to the
// shared DM logic with the server's profile.

#include "gdm/dm.h"

#include "gdm/xxxServer.h"

namespace {

// Narrows the host's wide argument lists to what the shared functions take: s1 and s4 are dropped
// everywhere, and s0 is handed on only by the status expansion and the check-in user query.
// Functions whose behaviour depends on the server's profile receive the address of this one
// constant, which never changes. Nothing is cached or copied here, so results and their ownership
// pass straight through to the host.
const XxxProfile kDmProfile = {
    /*startDebugBits=*/5,
    /*deleteSkipsLocal=*/false,
    /*needSubmitError=*/"ZIRE doesn't support submit model",
    /*ckinVers=*/"1",
    /*ckoutVers=*/"1",
    /*updateVers=*/"2",
    /*permissionIsS3=*/false,
    /*ciWhoIsS0=*/false,
    /*exitClosesTrace=*/true,
    /*tracePathData=*/false,
};

}  // namespace

const char *dmServerGetWrapName() { return xxxServerGetWrapName(); }
int dmVerifyServerVersion() { return xxxVerifyServerVersion(&kDmProfile); }
// Counterpart of dmVerifyServerVersion, which opens the trace file; exitClosesTrace is true in the
// profile, so that file is closed here.
void dmExit() { xxxServerExit(&kDmProfile); }
int dmFileIsDirectory(const char *path) { return xxxFileIsDirectory(path); }

// Only the command name goes on; its args reach the shared code through dmServerOperation alone.
void dmServerBeginOperation(const char *, const char *, const char *command, char **) {
  xxxServerBeginOperation(command);
}
void dmServerDoneOperation(const char *, const char *, const char *command, char **) {
  xxxServerDoneOperation(command);
}
// A NULL result is the normal outcome rather than a sign of failure, and *status is written by the
// shared function.
char **dmServerOperation(const char *, const char *, const char *name, char **args, int *status) {
  return xxxServerOperation(&kDmProfile, name, args, status);
}

// The order changes on the way: flags, s3, s0, path. All three strings have the same type, so a
// swap would compile without a warning.
GdmIfsFileInfoElem *dmServerGetStsAndDirExpand(const char *s0, const char *, int flags, const char *s3,
                                               const char *, const char *path) {
  return xxxServerGetStsAndDirExpand(flags, s3, s0, path);
}
// The path and flags play no part: the refusal text comes from needSubmitError in the profile and
// reaches the host through the error slot.
GdmIfsFileInfoElem *dmServerGetNeedSubmitFiles(const char *, const char *, int, const char *, const char *,
                                               const char *, int) {
  return xxxServerGetNeedSubmitFiles(&kDmProfile);
}
// Of the host's arguments only path is used; flags and the trailing int are dropped.
GdmIfsFileInfoElem *dmServerGetNeedUpdateFiles(const char *, const char *, int, const char *, const char *,
                                               const char *path, int) {
  return xxxServerGetNeedUpdateFiles(&kDmProfile, path);
}
GdmIfsVersHistInfoElem *dmServerGetVersHistory(const char *, const char *, int flags, const char *s3,
                                               const char *, const char *path) {
  return xxxServerGetVersHistory(&kDmProfile, flags, s3, path);
}
char *dmServerGetFileContents(const char *, const char *, int, const char *, const char *, const char *) {
  return xxxServerGetFileContents();
}
int dmServerIsManageable(const char *, const char *, int, const char *, const char *, const char *) {
  return xxxServerIsManageable();
}

int dmServerIsFileUnmanaged(const char *, const char *, const char *, const char *, const char *) {
  return xxxServerIsFileUnmanaged();
}
const char *dmServerGetCoFileStatus(const char *, const char *, const char *, const char *,
                                    const char *path) {
  return xxxServerGetCoFileStatus(path);
}
const char *dmServerGetDelFileStatus(const char *, const char *, const char *, const char *,
                                     const char *path) {
  return xxxServerGetDelFileStatus(path);
}
// Unlike the checkout and delete queries, this one hands on no path.
const char *dmServerGetModFileStatus(const char *, const char *, const char *, const char *, const char *) {
  return xxxServerGetModFileStatus();
}
const char *dmServerGetFilePermissionStatus(const char *, const char *, const char *, const char *,
                                            const char *) {
  // The server's profile never answers s3, so none is handed on.
  return xxxServerGetFilePermissionStatus(&kDmProfile, nullptr);
}
int dmServerFileIsDirectory(const char *, const char *, const char *, const char *, const char *path) {
  return xxxServerFileIsDirectory(path);
}
// The check-in version depends on path as well as s3, while the checkout and update versions below
// get s3 only.
char *dmServerGetCkinVers(const char *, const char *, const char *s3, const char *, const char *path) {
  return xxxServerGetCkinVers(&kDmProfile, s3, path);
}
char *dmServerGetCkoutVers(const char *, const char *, const char *s3, const char *, const char *) {
  return xxxServerGetCkoutVers(&kDmProfile, s3);
}
char *dmServerGetUpdateVers(const char *, const char *, const char *s3, const char *, const char *) {
  return xxxServerGetUpdateVers(&kDmProfile, s3);
}
char **dmServerGetCoWhoUsers(const char *, const char *, const char *, const char *, const char *) {
  return xxxServerGetCoWhoUsers();
}
// s0 is handed on together with the profile, whose ciWhoIsS0 is false here.
char *dmServerGetCiWhoUser(const char *s0, const char *, const char *, const char *, const char *) {
  return xxxServerGetCiWhoUser(&kDmProfile, s0);
}
char **dmServerGetCoLocPaths(const char *, const char *, const char *, const char *, const char *) {
  return xxxServerGetCoLocPaths();
}
