// Version history from RCS archives: turns the deltas of a file's archive
// into a list of GdmIfsVersHistInfoElem (the caller's, freed with
// gdmIfsFreeVersHistInfoLists), with dates in the host's form and, on
// request, the size of every version measured with the check-out program.
#ifndef VX_GDM_XXXVERSHIST_H
#define VX_GDM_XXXVERSHIST_H

#include "gdm/gdmifs.h"
#include "gdm/xxxrcsfile.h"

// History of the work file at rel below the archive root root; the current
// folder must be the archive root. NULL with the error slot set on failure,
// NULL without an error when no version matched s3.
GdmIfsVersHistInfoElem *xxxGetVersHistoryInfo(int flags, const char *s3, const char *root, const char *rel);
// The list for a parsed archive, in the reverse of its delta order.
GdmIfsVersHistInfoElem *buildGDMVersHistNodes(const XxxRCSInfo *info, const char *archive, int flags,
                                              const char *s3);
// "yy.mm.dd.hh.mm.ss" or "yyyy.mm.dd.hh.mm.ss" as "yyyy/mm/dd hh:mm:ss" (new string).
char *formatDate(const char *rcsDate);
// Bytes "co -p -q<rev> archive" writes, or -1 when it cannot be run or fails.
long long getSizeOfRevision(const char *archive, const char *rev);

#endif
