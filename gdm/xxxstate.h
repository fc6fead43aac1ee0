/* The process-wide state of the DM logic that the plug-in exports to its
 * host (and that the file interface server carries the same way). Plain C,
 * declared here once; each is defined beside the code that owns it. All of
 * it belongs to the DM logic: the host may read it and must not free it. */
#ifndef VX_GDM_XXXSTATE_H
#define VX_GDM_XXXSTATE_H

#include <stdio.h>

/* The DM logic is built with hidden visibility, so that the plug-in shows a
 * host nothing but its interface; this state is part of that interface. */
#define XXX_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Nonzero while an operation other than check-out is in progress. */
extern XXX_EXPORT int gdmci;
/* Nonzero while a delete operation is in progress. */
extern XXX_EXPORT int gdmdel;
/* The trace file; NULL until opened, or when it could not be opened. */
extern XXX_EXPORT FILE *fp;
/* Debug bits for the lower layers (kDebug... in gdm/xxxServerUtil.h). */
extern XXX_EXPORT int gDebug;
/* Folder of the external programs; NULL or "" means "look along PATH". */
extern XXX_EXPORT char *gToolsBinPath;
/* Names of the child states, indexed by XxxChildState (gdm/xxxexec.h). */
extern XXX_EXPORT const char *exitStrs[4];
/* Last byte of an archive text in memory read with getKeyWordValue's
 * cursor form (gdm/xxxrcsfile.h); archive files are read without it. */
extern XXX_EXPORT const char *endOfText;

#ifdef __cplusplus
}
#endif

#endif
