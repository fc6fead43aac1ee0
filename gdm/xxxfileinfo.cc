#include "gdm/xxxfileinfo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "cdscommon/cdscommon.h"
#include "gdm/xxxServerUtil.h"
#include "gdm/xxxalloc.h"
#include "gdm/xxxpath.h"

extern "C" {
XxxFileInfoNode **xxxFileInfoHashTable = NULL;
}

namespace {

// The table's size, kept beside the fixed-form bucket array: buckets are 256 or
// a larger power of two, and the table doubles once it holds more than
// kMaxLoad nodes per bucket, so that a find stays constant time however many
// folders a request expands.
int gBucketBits = 0;
long gNodes = 0;
constexpr int kMinBucketBits = 8;
constexpr int kMaxBucketBits = 24;
constexpr long kMaxLoad = 2;

uint32_t PathHash(const char *path) {
  uint32_t h = 0;
  for (const char *p = path; p && *p; ++p) {
    h = (h << 1) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
  }
  return h;
}

// The bucket of a path in a table of 2^bits buckets. The first table uses
// the fold of the path hash (the low 8 bits of h ^ h>>8 ^ h>>16 ^ h>>24).
// That hash keeps only the last 32 bytes of a path, so folders that differ
// only further up (lib1/cell/layout_views, lib2/cell/layout_views) all
// share one value and no table size would part them; a grown table mixes
// every byte instead. Only the order of nodes with one path is observable,
// and those share a bucket under either.
size_t Bucket(const char *path, int bits) {
  if (bits == kMinBucketBits) {
    uint32_t h = PathHash(path);
    return (h ^ (h >> 8) ^ (h >> 16) ^ (h >> 24)) & 0xff;
  }
  uint64_t h = 14695981039346656037ull;
  for (const char *p = path; p && *p; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
  return static_cast<size_t>((h ^ (h >> 32)) & ((uint64_t{1} << bits) - 1));
}

void FreeChain(XxxFileInfoNode *n) {
  while (n) {
    XxxFileInfoNode *next = n->next;
    free(n->fullPath);
    free(n->fileName);
    free(n);
    n = next;
  }
}

// Moves every node into a table twice the size. Chains keep their order, so
// that the first of two nodes with one path is still the one found. When
// memory for the larger table runs out the table stays as it is: slower,
// never wrong.
void Grow() {
  if (gBucketBits >= kMaxBucketBits) return;
  int bits = gBucketBits + 1;
  size_t buckets = size_t{1} << bits;
  auto **grown = static_cast<XxxFileInfoNode **>(xxxCalloc(buckets, sizeof(XxxFileInfoNode *)));
  if (!grown) return;
  for (size_t old = 0; old < (size_t{1} << gBucketBits); ++old) {
    for (XxxFileInfoNode *n = xxxFileInfoHashTable[old]; n;) {
      XxxFileInfoNode *next = n->next;
      XxxFileInfoNode **at = &grown[Bucket(n->fullPath, bits)];
      while (*at) at = &(*at)->next;
      n->next = NULL;
      *at = n;
      n = next;
    }
  }
  free(xxxFileInfoHashTable);
  xxxFileInfoHashTable = grown;
  gBucketBits = bits;
}

}  // namespace

int xxxHashPath(const char *path) { return static_cast<int>(Bucket(path, kMinBucketBits)); }

int xxxFileInfoHashBuckets() { return xxxFileInfoHashTable ? 1 << gBucketBits : 0; }

void xxxAllocFileInfoHashTable() {
  xxxFileInfoHashTable = static_cast<XxxFileInfoNode **>(xxxCalloc(kHashBuckets, sizeof(XxxFileInfoNode *)));
  gBucketBits = kMinBucketBits;
  gNodes = 0;
}

void xxxFreeFileInfoHashTable() {
  if (!xxxFileInfoHashTable) return;
  for (int i = 0; i < xxxFileInfoHashBuckets(); ++i) FreeChain(xxxFileInfoHashTable[i]);
  free(xxxFileInfoHashTable);
  xxxFileInfoHashTable = NULL;
}

XxxFileInfoNode *xxxFindFileInfoInHash(const char *path) {
  if (!xxxFileInfoHashTable) return NULL;
  for (XxxFileInfoNode *n = xxxFileInfoHashTable[Bucket(path, gBucketBits)]; n; n = n->next) {
    if (n->fullPath && path && strcmp(n->fullPath, path) == 0) return n;
  }
  return NULL;
}

void insertFileInfoNodeInHash(XxxFileInfoNode *node) {
  if (!xxxFileInfoHashTable) return;
  if (++gNodes > kMaxLoad * xxxFileInfoHashBuckets()) Grow();
  size_t b = Bucket(node->fullPath, gBucketBits);
  node->next = xxxFileInfoHashTable[b];
  xxxFileInfoHashTable[b] = node;
}

XxxFileInfoNode *allocFileInfoElem(const char *name, const char *path) {
  XxxFileInfoNode *n = static_cast<XxxFileInfoNode *>(xxxCalloc(1, sizeof(XxxFileInfoNode)));
  if (!n) return NULL;
  n->fileName = name ? xxxStrdup(name) : NULL;
  n->fullPath = path ? xxxStrdup(path) : NULL;
  n->status = 3;
  if ((name && !n->fileName) || (path && !n->fullPath)) {
    FreeChain(n);
    return NULL;
  }
  return n;
}

GdmIfsFileInfoElem *xxxVXServerGetSingleFileStatus(const char *path) {
  char *base = xxxBasename(path);
  GdmIfsFileInfoElem *e = base ? gdmIfsAllocFileInfoElem(base, path, 0) : NULL;
  free(base);
  if (!e) ErrorGDM("Unable to get the status of %s: out of memory", path ? path : "");
  return e;
}

namespace {

// A folder by device and inode, so that one reached through a link is
// recognised.
struct FolderId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FolderId &o) const { return dev == o.dev && ino == o.ino; }
  bool operator<(const FolderId &o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

// Whether name in the folder atFd (or the path name, for AT_FDCWD) is a
// folder, with its id. One stat serves both, and relative to the open
// folder: on a large tree the expansion's time is its system calls and
// their walks along the path.
bool FolderOf(int atFd, const char *name, FolderId *id) {
  struct stat st;
  if (fstatat(atFd, name, &st, 0) != 0 || !S_ISDIR(st.st_mode)) return false;
  *id = FolderId{st.st_dev, st.st_ino};
  return true;
}

// Opens the folder name in atFd (or the path name, for AT_FDCWD).
DIR *OpenFolder(int atFd, const char *name) {
  int fd = openat(atFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return NULL;
  DIR *d = fdopendir(fd);
  if (!d) close(fd);
  return d;
}

// Entries a reply may hold before a folder it already expanded elsewhere is
// no longer expanded again. Links that all lead into one folder (two to the
// next level at each of 40 levels) repeat the tree below it once per way in,
// without ever looping: 2^40 copies, so some bound must stay. Only repeats
// are bounded; a real tree is expanded whole, however large. Expansion is
// linear (about 13 us an entry here, most of it the folder reads), so the
// bound costs a repeating tree at most about a second and a reply of this
// many entries.
constexpr long kRepeatBudget = 100000;

// What one expansion has seen. onPath holds the folders being expanded above
// the current one, the current one last.
struct Expansion {
  std::vector<FolderId> onPath;
  std::set<FolderId> expanded;
  long entries = 0;
  bool failed = false;  // memory ran out; the whole expansion fails

  // A link back to a folder on the path is listed but not expanded again:
  // two links to their own folder would otherwise double the tree at every
  // level; nor, once the reply is large, one expanded before.
  bool MayExpand(const FolderId &id) const {
    if (std::find(onPath.begin(), onPath.end(), id) != onPath.end()) return false;
    return entries < kRepeatBudget || !expanded.count(id);
  }
};

// A folder listed in the folder being read, to be expanded once that one is
// closed.
struct Pending {
  GdmIfsFileInfoElem *elem;
  std::string full;
  FolderId id;
};

// The element for one entry of dir; a folder to expand is added to later.
// NULL when memory ran out (seen->failed is then set).
GdmIfsFileInfoElem *EntryOf(int atFd, const char *dir, const char *name, const std::string &full, int flags,
                            Expansion *seen, std::vector<Pending> *later);

// Opens the folder at path (name in atFd) when it is still the folder id
// names (NULL for any); one swapped in since it was seen is not expanded,
// lest a link put there lead the expansion anywhere.
DIR *OpenSeenFolder(int atFd, const char *name, const FolderId *id) {
  DIR *d = OpenFolder(atFd, name);
  struct stat st;
  if (!d || !id || (fstat(dirfd(d), &st) == 0 && FolderId{st.st_dev, st.st_ino} == *id)) return d;
  closedir(d);
  errno = ESTALE;
  return NULL;
}

void ExpandLater(const std::vector<Pending> &later, int flags, Expansion *seen);

// Expands dir, which is name in the open folder atFd (the folder id when
// known); isDir: the caller has just seen it to be a folder. The folder is
// read whole and closed before its own folders are expanded, so that an
// expansion holds one descriptor however deep the tree.
GdmIfsFileInfoElem *DirExpand(GdmIfsFileInfoElem *list, const char *dir, int flags, Expansion *seen,
                              bool isDir, int atFd, const char *name, const FolderId *id) {
  std::string work = dir;
  if (!isDir && !cdsFileIsDirectory(dir)) {
    xxxTrace(false, "Bail: Not a dir %s\n", work.c_str());
    return NULL;
  }
  DIR *d = OpenSeenFolder(atFd, name, id);
  if (!d) {
    systemError("Failed to open directory %s", dir);
    return NULL;
  }
  std::vector<Pending> later;
  while (struct dirent *ent = readdir(d)) {
    const char *name = ent->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    xxxTrace(false, "Fullpath %s, Got %s\n", work.c_str(), name);
    GdmIfsFileInfoElem *e = NULL;
    // Caught here, so that the folder is closed and the list freed.
    try {
      work = std::string(dir) + "/" + name;
      e = EntryOf(dirfd(d), dir, name, work, flags, seen, &later);
    } catch (const std::bad_alloc &) {
      seen->failed = true;
    }
    if (!e) break;
    ++seen->entries;
    e->next = list;
    list = e;
  }
  closedir(d);
  if (!seen->failed) ExpandLater(later, flags, seen);
  // A list with entries missing would be a wrong answer: none at all.
  return seen->failed ? gdmIfsFreeFileInfoLists(list) : list;
}

void ExpandLater(const std::vector<Pending> &later, int flags, Expansion *seen) {
  for (const Pending &p : later) {
    if (!seen->MayExpand(p.id)) continue;
    bool pushed = false;
    try {
      seen->onPath.push_back(p.id);
      pushed = true;
      seen->expanded.insert(p.id);
      p.elem->subList = DirExpand(NULL, p.full.c_str(), flags, seen, true, AT_FDCWD, p.full.c_str(), &p.id);
    } catch (const std::bad_alloc &) {
      seen->failed = true;
    }
    if (pushed) seen->onPath.pop_back();
    if (seen->failed) return;
  }
}

GdmIfsFileInfoElem *EntryOf(int atFd, const char *dir, const char *name, const std::string &full, int flags,
                            Expansion *seen, std::vector<Pending> *later) {
  FolderId id;
  if (!FolderOf(atFd, name, &id)) {
    GdmIfsFileInfoElem *e = gdmIfsAllocFileInfoElem(name, full.c_str(), 0);
    seen->failed = seen->failed || !e;
    return e;
  }
  GdmIfsFileInfoElem *e = gdmIfsAllocFileInfoElem(name, dir, 1);
  if (!e) {
    seen->failed = true;
    return NULL;
  }
  if (xxxFileInfoHashTable && !xxxFindFileInfoInHash(dir)) {
    XxxFileInfoNode *node = allocFileInfoElem(name, dir);
    // A node that cannot be made costs only a later lookup.
    if (node) {
      insertFileInfoNodeInHash(node);
      node->status = 2;
    }
  }
  if (!(flags & GDMIFS_RECURSE)) return e;
  try {
    later->push_back(Pending{e, full, id});
  } catch (const std::bad_alloc &) {
    seen->failed = true;
    gdmIfsFreeFileInfoLists(e);
    return NULL;
  }
  return e;
}

}  // namespace

GdmIfsFileInfoElem *xxxVXServerDirExpand(GdmIfsFileInfoElem *list, const char *dir, const char *, int flags,
                                         const char *) {
  Expansion seen;
  GdmIfsFileInfoElem *got = NULL;
  // The standard containers report exhausted memory by throwing; in the
  // host's process that becomes the failure answer.
  try {
    FolderId top;
    bool isDir = FolderOf(AT_FDCWD, dir, &top);
    if (isDir) {
      seen.onPath.push_back(top);
      seen.expanded.insert(top);
    }
    got = DirExpand(list, dir, flags, &seen, isDir, AT_FDCWD, dir, isDir ? &top : NULL);
  } catch (const std::bad_alloc &) {
    seen.failed = true;
  }
  if (seen.failed) ErrorGDM("Unable to expand %s: out of memory", dir);
  return seen.failed ? NULL : got;
}
