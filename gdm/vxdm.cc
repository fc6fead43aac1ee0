// The plug-in's entry points: each hands its arguments to the shared DM
// logic with the plug-in's profile.

#include "gdm/vxdm.h"

#include "gdm/xxxServer.h"

namespace {

// The values are positional and must stay in the field order of XxxProfile; two neighbouring bools
// swapped would still compile. The null version strings make the three version slots answer a copy
// of s3, and the null needSubmitError leaves the host's error slot untouched. The trace file stays
// open after vxdmExit because exitClosesTrace is false.
const XxxProfile kVxProfile = {
    /*startDebugBits=*/0,
    /*deleteSkipsLocal=*/true,
    /*needSubmitError=*/nullptr,
    /*ckinVers=*/nullptr,
    /*ckoutVers=*/nullptr,
    /*updateVers=*/nullptr,
    /*permissionIsS3=*/true,
    /*ciWhoIsS0=*/true,
    /*exitClosesTrace=*/false,
    /*tracePathData=*/true,
};

// The host's table types borrowed status strings char *; it only reads them.
// This is the one place where they lose their const.
char *Borrowed(const char *status) { return const_cast<char *>(status); }

}  // namespace

extern "C" {

char *vxdmServerGetWrapName(void) { return Borrowed(xxxServerGetWrapName()); }
int vxdmVerifyServerVersion(void) { return xxxVerifyServerVersion(&kVxProfile); }
void vxdmExit(void) { xxxServerExit(&kVxProfile); }
int vxdmFileIsDirectory(char *path) { return xxxFileIsDirectory(path); }
int vxdmServerFileHasVersion(char *a, char *b) { return xxxServerFileHasVersion(a, b); }

// Only the command name is passed on. Begin and done bracket one command: begin raises flags that
// vxdmServerGetCoFileStatus later reads, and done clears them.
void vxdmServerBeginOperation(char *, char *, char *command, char **) { xxxServerBeginOperation(command); }
void vxdmServerDoneOperation(char *, char *, char *command, char **) { xxxServerDoneOperation(command); }
char **vxdmServerOperation(char *, char *, char *name, char **args, int *status) {
  return xxxServerOperation(&kVxProfile, name, args, status);
}

// The logic takes s3 before s0, the reverse of the slot's order; both are char *, so the compiler
// would not notice a swap.
GdmIfsFileInfoElem *vxdmServerGetStsAndDirExpand(char *s0, char *, int flags, char *s3, char *, char *path) {
  return xxxServerGetStsAndDirExpand(flags, s3, s0, path);
}
GdmIfsFileInfoElem *vxdmServerGetNeedSubmitFiles(char *, char *, int, char *, char *, char *, int) {
  return xxxServerGetNeedSubmitFiles(&kVxProfile);
}
// The answer is NULL in every case; a path whose archive root can be entered only causes the
// file-info table to be rebuilt.
GdmIfsFileInfoElem *vxdmServerGetNeedUpdateFiles(char *, char *, int, char *, char *, char *path, int) {
  return xxxServerGetNeedUpdateFiles(&kVxProfile, path);
}
GdmIfsVersHistInfoElem *vxdmServerGetVersHistory(char *, char *, int flags, char *s3, char *, char *path) {
  return xxxServerGetVersHistory(&kVxProfile, flags, s3, path);
}
char *vxdmServerGetFileContents(char *, char *, int, char *, char *, char *) {
  return xxxServerGetFileContents();
}
int vxdmServerIsManageable(char *, char *, int, char *, char *, char *) { return xxxServerIsManageable(); }

int vxdmServerIsFileUnmanaged(char *, char *, char *, char *, char *) { return xxxServerIsFileUnmanaged(); }
char *vxdmServerGetCoFileStatus(char *, char *, char *, char *, char *path) {
  return Borrowed(xxxServerGetCoFileStatus(path));
}
char *vxdmServerGetDelFileStatus(char *, char *, char *, char *, char *path) {
  return Borrowed(xxxServerGetDelFileStatus(path));
}
char *vxdmServerGetModFileStatus(char *, char *, char *, char *, char *) {
  return Borrowed(xxxServerGetModFileStatus());
}
// Hands back the caller's own s3 pointer, not a copy, so the result lives only as long as that
// argument and must not be freed as a separate string.
char *vxdmServerGetFilePermissionStatus(char *, char *, char *s3, char *, char *) {
  return Borrowed(xxxServerGetFilePermissionStatus(&kVxProfile, s3));
}
int vxdmServerFileIsDirectory(char *, char *, char *, char *, char *path) {
  return xxxServerFileIsDirectory(path);
}
// kVxProfile has no fixed version, so this and the next two answer a strdup of s3, or NULL when s3
// is NULL; path is only traced.
char *vxdmServerGetCkinVers(char *, char *, char *s3, char *, char *path) {
  return xxxServerGetCkinVers(&kVxProfile, s3, path);
}
char *vxdmServerGetCkoutVers(char *, char *, char *s3, char *, char *) {
  return xxxServerGetCkoutVers(&kVxProfile, s3);
}
char *vxdmServerGetUpdateVers(char *, char *, char *s3, char *, char *) {
  return xxxServerGetUpdateVers(&kVxProfile, s3);
}
char **vxdmServerGetCoWhoUsers(char *, char *, char *, char *, char *) { return xxxServerGetCoWhoUsers(); }
char *vxdmServerGetCiWhoUser(char *s0, char *, char *, char *, char *) {
  return xxxServerGetCiWhoUser(&kVxProfile, s0);
}
char **vxdmServerGetCoLocPaths(char *, char *, char *, char *, char *) { return xxxServerGetCoLocPaths(); }

// The initializers fill the 26 slots by position. Slots 16 to 19, 21 to 23 and 25 share one
// function type, so an exchange among them compiles and shows up only as wrong answers at run
// time.
GdmWrapFuncs gdmvxWrapFuncs = {
    vxdmServerGetWrapName,
    vxdmVerifyServerVersion,
    vxdmExit,
    vxdmFileIsDirectory,
    vxdmServerFileHasVersion,
    vxdmServerBeginOperation,
    vxdmServerDoneOperation,
    vxdmServerOperation,
    vxdmServerGetStsAndDirExpand,
    vxdmServerGetNeedSubmitFiles,
    vxdmServerGetNeedUpdateFiles,
    vxdmServerGetVersHistory,
    vxdmServerGetFileContents,
    vxdmServerIsManageable,
    vxdmServerIsFileUnmanaged,
    vxdmServerGetCoFileStatus,
    vxdmServerGetDelFileStatus,
    vxdmServerGetModFileStatus,
    vxdmServerGetFilePermissionStatus,
    vxdmServerFileIsDirectory,
    vxdmServerGetCkinVers,
    vxdmServerGetCkoutVers,
    vxdmServerGetUpdateVers,
    vxdmServerGetCoWhoUsers,
    vxdmServerGetCiWhoUser,
    vxdmServerGetCoLocPaths,
};

GdmWrapFuncs *xxgdmvxWrapFuncs = &gdmvxWrapFuncs;

}  // extern "C"
