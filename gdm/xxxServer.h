// The DM server logic behind the entry points of the plug-in (vxdm names)
// and of the file interface server (dm names). Both call these functions
// with their own XxxProfile, which carries every point where the two differ;
// the entry-point files themselves hold no logic. Results follow the host's
// ownership rules (see gdm/gdmifs.h): status strings are borrowed, and
// so const here (the plug-in's table types them char * for its host, which
// only reads them); version strings, the check-in user and lists are the
// caller's.
#ifndef VX_GDM_XXXSERVER_H
#define VX_GDM_XXXSERVER_H

#include "gdm/gdmifs.h"

struct XxxProfile {
  int startDebugBits;           // gDebug set at start-up; 0 leaves it alone
  bool deleteSkipsLocal;        // "-local" is an option of the delete, not a file
  const char *needSubmitError;  // error set by need-submit, or NULL for none
  const char *ckinVers;         // fixed version answers; NULL answers a copy of s3
  const char *ckoutVers;
  const char *updateVers;
  bool permissionIsS3;  // permission status answers s3, else NULL
  bool ciWhoIsS0;       // check-in user answers a copy of s0, else NULL
  bool exitClosesTrace;
  bool tracePathData;  // the common-parameter step writes "Path data"
};

// The wrap name (borrowed).
const char *xxxServerGetWrapName();
// Opens the trace file and writes the start line; always 1.
int xxxVerifyServerVersion(const XxxProfile *p);
void xxxServerExit(const XxxProfile *p);
int xxxFileIsDirectory(const char *path);
int xxxServerFileHasVersion(const char *a, const char *b);

void xxxServerBeginOperation(const char *command);
void xxxServerDoneOperation(const char *command);
// Runs the named operation; only "vxdelete" does work. Always NULL, *status 0.
char **xxxServerOperation(const XxxProfile *p, const char *name, char **args, int *status);

GdmIfsFileInfoElem *xxxServerGetStsAndDirExpand(int flags, const char *s3, const char *s0, const char *path);
GdmIfsFileInfoElem *xxxServerGetNeedSubmitFiles(const XxxProfile *p);
GdmIfsFileInfoElem *xxxServerGetNeedUpdateFiles(const XxxProfile *p, const char *path);
GdmIfsVersHistInfoElem *xxxServerGetVersHistory(const XxxProfile *p, int flags, const char *s3,
                                                const char *path);
char *xxxServerGetFileContents();
int xxxServerIsManageable();
int xxxServerIsFileUnmanaged();

const char *xxxServerGetCoFileStatus(const char *path);
const char *xxxServerGetDelFileStatus(const char *path);
const char *xxxServerGetModFileStatus();
const char *xxxServerGetFilePermissionStatus(const XxxProfile *p, const char *s3);
int xxxServerFileIsDirectory(const char *path);
char *xxxServerGetCkinVers(const XxxProfile *p, const char *s3, const char *path);
char *xxxServerGetCkoutVers(const XxxProfile *p, const char *s3);
char *xxxServerGetUpdateVers(const XxxProfile *p, const char *s3);
char **xxxServerGetCoWhoUsers();
char *xxxServerGetCiWhoUser(const XxxProfile *p, const char *s0);
char **xxxServerGetCoLocPaths();

#endif
