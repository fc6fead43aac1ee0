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
// The bucket heads, or NULL when no table exists: kHashBuckets of them when
// made, twice as many each time the nodes outnumber them two to one.
extern XxxFileInfoNode **xxxFileInfoHashTable;
}

void xxxAllocFileInfoHashTable();
void xxxFreeFileInfoHashTable();
XxxFileInfoNode *xxxFindFileInfoInHash(const char *path);
void insertFileInfoNodeInHash(XxxFileInfoNode *node);
// NULL when memory ran out.
XxxFileInfoNode *allocFileInfoElem(const char *name, const char *path);
// Bucket of a path in a table of kHashBuckets (exposed for tests of the
// spread); a larger table folds the same hash into more bits.
int xxxHashPath(const char *path);
// Buckets the table has now; 0 when there is none.
int xxxFileInfoHashBuckets();

// NULL with the error slot set when memory ran out.
GdmIfsFileInfoElem *xxxVXServerGetSingleFileStatus(const char *path);
// Puts the entries of dir in front of list, in the reverse of the order the
// folder yields them; sub-folders are expanded too when flags has RECURSE.
// When memory runs out on the way: NULL (list freed) with the error set.
GdmIfsFileInfoElem *xxxVXServerDirExpand(GdmIfsFileInfoElem *list, const char *dir, const char *s3, int flags,
                                         const char *s0);

#endif
