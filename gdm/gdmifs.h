/* The C boundary between the design-management host and a DM plug-in.
 *
 * Both sides include this header: the records handed across, the host-side
 * helpers that build and free them (the host process defines them; a plug-in
 * only calls them), and the types of the 26 slots of a plug-in's operation
 * table. Everything handed across is plain heap memory from malloc and is
 * released with free, so either side may free what the other allocated; the
 * owner of each result is written beside its declaration.
 *
 * This header must stay plain C: no C++ types, C linkage for everything. */
#ifndef VX_GDM_GDMIFS_H
#define VX_GDM_GDMIFS_H

#ifdef __cplusplus
extern "C" {
#endif

/* One entry of a file-status or directory-expansion list. */
typedef struct GdmIfsFileInfoElem {
  struct GdmIfsFileInfoElem *next;    /* next entry of the same list */
  struct GdmIfsFileInfoElem *subList; /* entries inside an expanded directory */
  char *name;                         /* owned; last path component, or NULL */
  char *path;                         /* owned; path used for the lookup, or NULL */
  signed char isDir;                  /* nonzero for a directory */
} GdmIfsFileInfoElem;

/* One version of a file. Every string is owned, NULL when not given. */
typedef struct GdmIfsVersHistInfoElem {
  struct GdmIfsVersHistInfoElem *next;
  char *version;
  char *author;
  char *parent;
  char *description;
  char *date;
  char *size;
  char *dmState;
} GdmIfsVersHistInfoElem;

/* Error levels of the error slot. */
#define GDMIFS_WARN 1
#define GDMIFS_ERROR 2
#define GDMIFS_FATAL 3
#define GDMIFS_OPSTATUS 5

/* Longest message the error slot holds (plus a NUL). */
#define GDMIFS_ERRMSG_MAX 1024

/* Status bits of a request that the DM logic looks at. */
#define GDMIFS_RECURSE 0x1000
#define GDMIFS_SIZE 0x20000

/* ---- Host-side helpers ---- */

/* Zero-filled block, or NULL for size 0 or when memory is exhausted. */
void *gdmifsMalloc(int size);
/* New copy (caller frees), or NULL for NULL. */
char *gdmifsCopyString(const char *s);

/* New element (caller frees the list with gdmIfsFreeFileInfoLists); empty
 * name or path are stored as NULL, isDir is truncated to 8 bits. NULL when
 * memory ran out for it or any of its strings. */
GdmIfsFileInfoElem *gdmIfsAllocFileInfoElem(const char *name, const char *path, int isDir);
/* Frees a list with its sub-lists and strings; returns NULL. */
GdmIfsFileInfoElem *gdmIfsFreeFileInfoLists(GdmIfsFileInfoElem *list);

/* New element holding copies of the non-empty strings (caller frees the list
 * with gdmIfsFreeVersHistInfoLists); NULL when memory ran out for any. */
GdmIfsVersHistInfoElem *gdmIfsAllocVersHistInfoElem(const char *version, const char *author,
                                                    const char *parent, const char *description,
                                                    const char *date, const char *size, const char *dmState);
GdmIfsVersHistInfoElem *gdmIfsFreeVersHistInfoLists(GdmIfsVersHistInfoElem *list);

/* The process-wide error slot. A NULL or empty message keeps the old text. */
void gdmIfsSetError(int level, const char *msg);
int gdmIfsGetErrLevel(void);
/* Borrowed; never NULL. */
const char *gdmIfsGetErrMsg(void);
void gdmIfsInitError(void);
/* "WARN", "ERROR", "FATAL", "OPSTATUS" or NULL (borrowed). */
const char *gdmIfsErrStringFromLevel(int level);

/* NULL-terminated string lists of owned strings. */
char **gdmifsGrowStrlist(char **list, int oldSlots, int newSlots);
/* Appends a copy of s, growing the list as needed, and gives the list. When
 * memory runs out for the slot or the copy, the list is given back as it was
 * with *count unchanged (and the failure on standard error), so a caller
 * tells a failure by its count. */
char **gdmifsSmartAddToStrlist(char **list, const char *s, int *count, int *capacity);
void gdmifsFreeStrlist(char **list);

/* Debug switches: the level comes from GDMDEBUG, read once. */
int gdmifsGetDebug(void);
void gdmifsDebugPrint(const char *text);
void sSetupDebugStdout(const char *prefix);
void sSetupStdouterr(const char *prefix);

/* ---- The plug-in's operation table ---- */

typedef char *(*GdmWrapNameFunc)(void);
typedef int (*GdmVersionFunc)(void);
typedef void (*GdmExitFunc)(void);
typedef int (*GdmIsDirFunc)(char *path);
typedef int (*GdmHasVersionFunc)(char *a, char *b);
typedef void (*GdmBracketFunc)(char *s0, char *s1, char *command, char **args);
typedef char **(*GdmOperationFunc)(char *s0, char *s1, char *name, char **args, int *status);
typedef GdmIfsFileInfoElem *(*GdmFileInfoFunc)(char *s0, char *s1, int flags, char *s3, char *s4, char *path);
typedef GdmIfsFileInfoElem *(*GdmNeedFunc)(char *s0, char *s1, int flags, char *s3, char *s4, char *path,
                                           int extra);
typedef GdmIfsVersHistInfoElem *(*GdmHistoryFunc)(char *s0, char *s1, int flags, char *s3, char *s4,
                                                  char *path);
typedef char *(*GdmContentsFunc)(char *s0, char *s1, int flags, char *s3, char *s4, char *path);
typedef int (*GdmManageableFunc)(char *s0, char *s1, int flags, char *s3, char *s4, char *path);
typedef int (*GdmFileIntFunc)(char *s0, char *s1, char *s3, char *s4, char *path);
typedef char *(*GdmFileStrFunc)(char *s0, char *s1, char *s3, char *s4, char *path);
typedef char **(*GdmFileListFunc)(char *s0, char *s1, char *s3, char *s4, char *path);

/* Slot order is fixed. Ownership of results: status strings (slots 16-19)
 * are borrowed; version strings and the check-in user (21-23, 25) are the
 * caller's to free; string lists (24, 26) are freed with gdmifsFreeStrlist;
 * lists (9-12) with the matching gdmIfsFree... function. */
/* clang-format off */
typedef struct GdmWrapFuncs {
  GdmWrapNameFunc getWrapName;          /* 1 */
  GdmVersionFunc verifyServerVersion;   /* 2 */
  GdmExitFunc exit;                     /* 3 */
  GdmIsDirFunc fileIsDirectory;         /* 4 */
  GdmHasVersionFunc fileHasVersion;     /* 5 */
  GdmBracketFunc beginOperation;        /* 6 */
  GdmBracketFunc doneOperation;         /* 7 */
  GdmOperationFunc operation;           /* 8 */
  GdmFileInfoFunc getStsAndDirExpand;   /* 9 */
  GdmNeedFunc getNeedSubmitFiles;       /* 10 */
  GdmNeedFunc getNeedUpdateFiles;       /* 11 */
  GdmHistoryFunc getVersHistory;        /* 12 */
  GdmContentsFunc getFileContents;      /* 13 */
  GdmManageableFunc isManageable;       /* 14 */
  GdmFileIntFunc isFileUnmanaged;       /* 15 */
  GdmFileStrFunc getCoFileStatus;       /* 16 */
  GdmFileStrFunc getDelFileStatus;      /* 17 */
  GdmFileStrFunc getModFileStatus;      /* 18 */
  GdmFileStrFunc getFilePermissionStatus; /* 19 */
  GdmFileIntFunc serverFileIsDirectory; /* 20 */
  GdmFileStrFunc getCkinVers;           /* 21 */
  GdmFileStrFunc getCkoutVers;          /* 22 */
  GdmFileStrFunc getUpdateVers;         /* 23 */
  GdmFileListFunc getCoWhoUsers;        /* 24 */
  GdmFileStrFunc getCiWhoUser;          /* 25 */
  GdmFileListFunc getCoLocPaths;        /* 26 */
} GdmWrapFuncs;
/* clang-format on */

#ifdef __cplusplus
}
#endif

#endif
