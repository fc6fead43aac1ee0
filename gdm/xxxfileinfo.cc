#include "gdm/xxxfileinfo.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cdscommon/cdscommon.h"
#include "gdm/xxxServerUtil.h"
#include "gdm/xxxpath.h"

extern "C" {
XxxFileInfoNode **xxxFileInfoHashTable = NULL;
}

int xxxHashPath(const char *path) {
  uint32_t h = 0;
  for (const char *p = path; p && *p; ++p) {
    h = (h << 1) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
  }
  return static_cast<int>((h ^ (h >> 8) ^ (h >> 16) ^ (h >> 24)) & 0xff);
}

void xxxAllocFileInfoHashTable() {
  xxxFileInfoHashTable = static_cast<XxxFileInfoNode **>(calloc(kHashBuckets, sizeof(XxxFileInfoNode *)));
}

void xxxFreeFileInfoHashTable() {
  if (!xxxFileInfoHashTable) return;
  for (int i = 0; i < kHashBuckets; ++i) {
    XxxFileInfoNode *n = xxxFileInfoHashTable[i];
    while (n) {
      XxxFileInfoNode *next = n->next;
      free(n->fullPath);
      free(n->fileName);
      free(n);
      n = next;
    }
  }
  free(xxxFileInfoHashTable);
  xxxFileInfoHashTable = NULL;
}

XxxFileInfoNode *xxxFindFileInfoInHash(const char *path) {
  if (!xxxFileInfoHashTable) return NULL;
  for (XxxFileInfoNode *n = xxxFileInfoHashTable[xxxHashPath(path)]; n; n = n->next) {
    if (n->fullPath && path && strcmp(n->fullPath, path) == 0) return n;
  }
  return NULL;
}

void insertFileInfoNodeInHash(XxxFileInfoNode *node) {
  if (!xxxFileInfoHashTable) return;
  int b = xxxHashPath(node->fullPath);
  node->next = xxxFileInfoHashTable[b];
  xxxFileInfoHashTable[b] = node;
}

XxxFileInfoNode *allocFileInfoElem(const char *name, const char *path) {
  XxxFileInfoNode *n = static_cast<XxxFileInfoNode *>(calloc(1, sizeof(XxxFileInfoNode)));
  if (!n) return NULL;
  n->fileName = name ? strdup(name) : NULL;
  n->fullPath = path ? strdup(path) : NULL;
  n->status = 3;
  return n;
}

GdmIfsFileInfoElem *xxxVXServerGetSingleFileStatus(const char *path) {
  char *base = xxxBasename(path);
  GdmIfsFileInfoElem *e = gdmIfsAllocFileInfoElem(base, path, 0);
  free(base);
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

bool IdOf(const char *path, FolderId *id) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  *id = FolderId{st.st_dev, st.st_ino};
  return true;
}

// Entries a reply may hold before a folder it already expanded elsewhere is
// no longer expanded again. Links that all lead into one folder (two to the
// next level at each of 40 levels) repeat the tree below it once per way in,
// without ever looping; only a real tree is bounded by the folders it has.
constexpr long kRepeatBudget = 10000;

// What one expansion has seen. onPath holds the folders being expanded above
// the current one, the current one last.
struct Expansion {
  std::vector<FolderId> onPath;
  std::set<FolderId> expanded;
  long entries = 0;

  // A link back to a folder on the path is listed but not expanded again:
  // two links to their own folder would otherwise double the tree at every
  // level; nor, once the reply is large, one expanded before.
  bool MayExpand(const FolderId &id) const {
    if (std::find(onPath.begin(), onPath.end(), id) != onPath.end()) return false;
    return entries < kRepeatBudget || !expanded.count(id);
  }
};

GdmIfsFileInfoElem *DirExpand(GdmIfsFileInfoElem *list, const char *dir, int flags, Expansion *seen) {
  std::string work = dir;
  if (!cdsFileIsDirectory(dir)) {
    xxxTrace(false, "Bail: Not a dir %s\n", work.c_str());
    return NULL;
  }
  DIR *d = opendir(dir);
  if (!d) {
    systemError("Failed to open directory %s", dir);
    return NULL;
  }
  while (struct dirent *ent = readdir(d)) {
    const char *name = ent->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    xxxTrace(false, "Fullpath %s, Got %s\n", work.c_str(), name);
    work = std::string(dir) + "/" + name;
    GdmIfsFileInfoElem *e;
    if (cdsFileIsDirectory(work.c_str())) {
      e = gdmIfsAllocFileInfoElem(name, dir, 1);
      if (xxxFileInfoHashTable && !xxxFindFileInfoInHash(dir)) {
        if (XxxFileInfoNode *node = allocFileInfoElem(name, dir)) {
          insertFileInfoNodeInHash(node);
          node->status = 2;
        }
      }
      FolderId id;
      if (e && (flags & GDMIFS_RECURSE) && IdOf(work.c_str(), &id) && seen->MayExpand(id)) {
        seen->onPath.push_back(id);
        seen->expanded.insert(id);
        e->subList = DirExpand(NULL, work.c_str(), flags, seen);
        seen->onPath.pop_back();
      }
    } else {
      e = gdmIfsAllocFileInfoElem(name, work.c_str(), 0);
    }
    if (!e) continue;
    ++seen->entries;
    e->next = list;
    list = e;
  }
  closedir(d);
  return list;
}

}  // namespace

GdmIfsFileInfoElem *xxxVXServerDirExpand(GdmIfsFileInfoElem *list, const char *dir, const char *, int flags,
                                         const char *) {
  Expansion seen;
  FolderId top;
  if (IdOf(dir, &top)) {
    seen.onPath.push_back(top);
    seen.expanded.insert(top);
  }
  return DirExpand(list, dir, flags, &seen);
}
