/* A small stand-in for the platform's file and string-list utility library:
 * the six functions the DM logic relies on. String lists are NULL-terminated
 * arrays of owned strings from malloc; the caller owns a list and frees it
 * with cdsFreeStrlist. C linkage, plain C. */
#ifndef VX_CDSCOMMON_CDSCOMMON_H
#define VX_CDSCOMMON_CDSCOMMON_H

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the buffer cdsGetTmpDir fills. */
#define CDS_TMPDIR_MAX 1024

/* 1 when path names an existing directory (links followed), else 0. */
int cdsFileIsDirectory(const char *path);
/* Nonzero when path begins with "/". */
int cdsIsRooted(const char *path);
/* Brings directory separators to "/" in place; a no-op on POSIX. */
void cdsCanonicalizeDirSep(char *path);
/* Appends a copy of s at position *count, growing the list as needed (the
 * capacity doubles plus two up to 4096 slots, then grows by 2048); the slot
 * after the last string stays NULL. Returns the possibly moved list, or NULL
 * when memory ran out for the slot or the copy (the old list is then left as
 * it was, *count unchanged, and stays the caller's). */
char **cdsFastAddToStrlist(char **list, const char *s, int *count, int *capacity);
/* Frees every string and the array; NULL does nothing. */
void cdsFreeStrlist(char **list);
/* Fills buf (CDS_TMPDIR_MAX bytes, or a new block the caller frees when buf
 * is NULL) with $TMPDIR, or "/var/tmp/" when unset. A longer value is cut
 * to fit. Returns the buffer, or NULL when allocation failed. */
char *cdsGetTmpDir(char *buf);

#ifdef __cplusplus
}
#endif

#endif
