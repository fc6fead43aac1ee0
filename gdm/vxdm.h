/* The entry points and exported state of the libgdmvx_sh plug-in, for the
 * host that loads it. Plain C. The host finds the table through the symbol
 * gdmvxWrapFuncs (or the pointer xxgdmvxWrapFuncs); ownership of every
 * result is that of the table slot (see gdm/gdmifs.h). */
#ifndef VX_GDM_VXDM_H
#define VX_GDM_VXDM_H

#include "gdm/gdmifs.h"
#include "gdm/xxxstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The plug-in is built with hidden visibility; these names alone are its
 * interface and stay visible. */
#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

extern GdmWrapFuncs gdmvxWrapFuncs;
extern GdmWrapFuncs *xxgdmvxWrapFuncs;

char *vxdmServerGetWrapName(void);
int vxdmVerifyServerVersion(void);
void vxdmExit(void);
int vxdmFileIsDirectory(char *path);
int vxdmServerFileHasVersion(char *a, char *b);
void vxdmServerBeginOperation(char *s0, char *s1, char *command, char **args);
void vxdmServerDoneOperation(char *s0, char *s1, char *command, char **args);
char **vxdmServerOperation(char *s0, char *s1, char *name, char **args, int *status);
GdmIfsFileInfoElem *vxdmServerGetStsAndDirExpand(char *s0, char *s1, int flags, char *s3, char *s4,
                                                 char *path);
GdmIfsFileInfoElem *vxdmServerGetNeedSubmitFiles(char *s0, char *s1, int flags, char *s3, char *s4,
                                                 char *path, int extra);
GdmIfsFileInfoElem *vxdmServerGetNeedUpdateFiles(char *s0, char *s1, int flags, char *s3, char *s4,
                                                 char *path, int extra);
GdmIfsVersHistInfoElem *vxdmServerGetVersHistory(char *s0, char *s1, int flags, char *s3, char *s4,
                                                 char *path);
char *vxdmServerGetFileContents(char *s0, char *s1, int flags, char *s3, char *s4, char *path);
int vxdmServerIsManageable(char *s0, char *s1, int flags, char *s3, char *s4, char *path);
int vxdmServerIsFileUnmanaged(char *s0, char *s1, char *s3, char *s4, char *path);
char *vxdmServerGetCoFileStatus(char *s0, char *s1, char *s3, char *s4, char *path);
char *vxdmServerGetDelFileStatus(char *s0, char *s1, char *s3, char *s4, char *path);
char *vxdmServerGetModFileStatus(char *s0, char *s1, char *s3, char *s4, char *path);
char *vxdmServerGetFilePermissionStatus(char *s0, char *s1, char *s3, char *s4, char *path);
int vxdmServerFileIsDirectory(char *s0, char *s1, char *s3, char *s4, char *path);
char *vxdmServerGetCkinVers(char *s0, char *s1, char *s3, char *s4, char *path);
char *vxdmServerGetCkoutVers(char *s0, char *s1, char *s3, char *s4, char *path);
char *vxdmServerGetUpdateVers(char *s0, char *s1, char *s3, char *s4, char *path);
char **vxdmServerGetCoWhoUsers(char *s0, char *s1, char *s3, char *s4, char *path);
char *vxdmServerGetCiWhoUser(char *s0, char *s1, char *s3, char *s4, char *path);
char **vxdmServerGetCoLocPaths(char *s0, char *s1, char *s3, char *s4, char *path);

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}
#endif

#endif
