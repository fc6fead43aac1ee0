// File status and directory expansion: the file-info element of a single
// file, the expansion of a folder into a list (or, with RECURSE, a tree) of
// elements, and the per-request table of directory nodes. Returned lists are
// the caller's, freed with gdmIfsFreeFileInfoLists; the node table is owned
// here and lives from one status or need-update request to the next.
#ifndef VX_GDM_XXXFILEINFO_H
#define VX_GDM_XXXFILEINFO_H

#include "gdm/gdmifs.h"

struct XxxFileInfoNode {
  XxxFileInfoNode *next;  // next node of the same bucket
  char *fullPath;         // the key
  char *fileName;         // the entry that caused the node
  int status;             // 3 when created, 2 for a directory entry
};

constexpr int kHashBuckets = 256;

extern "C" {
// 256 bucket heads, or NULL when no table exists.
extern XxxFileInfoNode **xxxFileInfoHashTable;
}

void xxxAllocFileInfoHashTable();
void xxxFreeFileInfoHashTable();
XxxFileInfoNode *xxxFindFileInfoInHash(const char *path);
void insertFileInfoNodeInHash(XxxFileInfoNode *node);
XxxFileInfoNode *allocFileInfoElem(const char *name, const char *path);
// Bucket of a path (exposed for tests of the spread).
int xxxHashPath(const char *path);

GdmIfsFileInfoElem *xxxVXServerGetSingleFileStatus(const char *path);
// Puts the entries of dir in front of list, in the reverse of the order the
// folder yields them; sub-folders are expanded too when flags has RECURSE.
GdmIfsFileInfoElem *xxxVXServerDirExpand(GdmIfsFileInfoElem *list, const char *dir, const char *s3, int flags,
                                         const char *s0);

#endif
