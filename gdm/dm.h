// The file interface server's DM entry points: the plug-in's functions under
// their dm names, with the server's own answers where the two differ (see
// XxxProfile). There is no has-version entry point. Results follow the
// host's ownership rules (gdm/gdmifs.h): status strings are borrowed;
// version strings and lists are the caller's to free.
#ifndef VX_GDM_DM_H
#define VX_GDM_DM_H

#include "gdm/gdmifs.h"

const char *dmServerGetWrapName();
// Opens the trace file and turns on the child-process traces; always 1.
int dmVerifyServerVersion();
// Frees the directory-node table and closes the trace file.
void dmExit();
int dmFileIsDirectory(const char *path);

void dmServerBeginOperation(const char *s0, const char *s1, const char *command, char **args);
void dmServerDoneOperation(const char *s0, const char *s1, const char *command, char **args);
// Only "vxdelete" does work; always NULL with *status 0.
char **dmServerOperation(const char *s0, const char *s1, const char *name, char **args, int *status);

GdmIfsFileInfoElem *dmServerGetStsAndDirExpand(const char *s0, const char *s1, int flags, const char *s3,
                                               const char *s4, const char *path);
// Sets the error slot: the server offers no submit model.
GdmIfsFileInfoElem *dmServerGetNeedSubmitFiles(const char *s0, const char *s1, int flags, const char *s3,
                                               const char *s4, const char *path, int extra);
GdmIfsFileInfoElem *dmServerGetNeedUpdateFiles(const char *s0, const char *s1, int flags, const char *s3,
                                               const char *s4, const char *path, int extra);
GdmIfsVersHistInfoElem *dmServerGetVersHistory(const char *s0, const char *s1, int flags, const char *s3,
                                               const char *s4, const char *path);
char *dmServerGetFileContents(const char *s0, const char *s1, int flags, const char *s3, const char *s4,
                              const char *path);
int dmServerIsManageable(const char *s0, const char *s1, int flags, const char *s3, const char *s4,
                         const char *path);

int dmServerIsFileUnmanaged(const char *s0, const char *s1, const char *s3, const char *s4, const char *path);
const char *dmServerGetCoFileStatus(const char *s0, const char *s1, const char *s3, const char *s4,
                                    const char *path);
const char *dmServerGetDelFileStatus(const char *s0, const char *s1, const char *s3, const char *s4,
                                     const char *path);
const char *dmServerGetModFileStatus(const char *s0, const char *s1, const char *s3, const char *s4,
                                     const char *path);
const char *dmServerGetFilePermissionStatus(const char *s0, const char *s1, const char *s3, const char *s4,
                                            const char *path);
int dmServerFileIsDirectory(const char *s0, const char *s1, const char *s3, const char *s4, const char *path);
char *dmServerGetCkinVers(const char *s0, const char *s1, const char *s3, const char *s4, const char *path);
char *dmServerGetCkoutVers(const char *s0, const char *s1, const char *s3, const char *s4, const char *path);
char *dmServerGetUpdateVers(const char *s0, const char *s1, const char *s3, const char *s4, const char *path);
char **dmServerGetCoWhoUsers(const char *s0, const char *s1, const char *s3, const char *s4,
                             const char *path);
char *dmServerGetCiWhoUser(const char *s0, const char *s1, const char *s3, const char *s4, const char *path);
char **dmServerGetCoLocPaths(const char *s0, const char *s1, const char *s3, const char *s4,
                             const char *path);

#endif
