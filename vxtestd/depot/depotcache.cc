/*
 * Stores file contents as hard links in one folder, named by digest, and evicts them by
 * modification time. Put links a file in under a temporary name, renames it into place and counts
 * its bytes in `added`; Get links an entry out and renews its time. Prune measures the folder
 * afresh, since other processes may have added to it. Open has to come first, as it sets the
 * folder and the limit the others use.
 */
#include "vxtestd/depot/depotcache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Entries are named by digest alone; a name with a dot is one being put.
bool IsEntry(const char *name) { return name[0] != '.' && !std::strchr(name, '.'); }

}  // namespace

void DepotCache::Open(const std::string &folder, long long bytes) {
  dir = folder;
  limit = bytes;
}

bool DepotCache::Get(const std::string &digest, long long size, const std::string &outPath) {
  std::string entry = dir + "/" + digest;
  struct stat st;
  if (lstat(entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != size) return false;
  // A hard link shares the entry's inode, so writing to `outPath` in place would change the cached
  // copy too. The link fails when `outPath` exists or lies on another file system, which the
  // caller sees as a miss.
  if (link(entry.c_str(), outPath.c_str()) != 0) return false;
  // The time of last use decides what goes first.
  utimensat(AT_FDCWD, entry.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
  return true;
}

void DepotCache::Put(const std::string &content, const std::string &digest) {
  struct stat st;
  if (digest.empty() || lstat(content.c_str(), &st) != 0 || st.st_size > limit) return;
  std::string aside = dir + "/" + digest + "." + std::to_string(getpid());
  if (link(content.c_str(), aside.c_str()) != 0) return;
  if (rename(aside.c_str(), (dir + "/" + digest).c_str()) != 0) {
    unlink(aside.c_str());
    return;
  }
  utimensat(AT_FDCWD, (dir + "/" + digest).c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
  added += st.st_size;
  // With a limit of 1600 bytes, for example, the prune comes once more than 100 have been added.
  if (added > limit / 16) Prune();
}

void DepotCache::Drop(const std::string &digest) {
  if (!digest.empty() && digest.find('/') == std::string::npos) unlink((dir + "/" + digest).c_str());
}

void DepotCache::Prune() {
  added = 0;
  struct Entry {
    std::string path;
    timespec used;
    long long size;
  };
  std::vector<Entry> entries;
  long long total = 0;
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  while (dirent *ent = readdir(d)) {
    if (!IsEntry(ent->d_name)) continue;
    std::string path = dir + "/" + ent->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode)) {
      unlink(path.c_str());
      continue;
    }
    entries.push_back({path, st.st_mtim, static_cast<long long>(st.st_size)});
    total += st.st_size;
  }
  closedir(d);
  if (total <= limit) return;
  std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
    return a.used.tv_sec != b.used.tv_sec ? a.used.tv_sec < b.used.tv_sec : a.used.tv_nsec < b.used.tv_nsec;
  });
  for (const Entry &e : entries) {
    if (total <= limit) break;
    if (unlink(e.path.c_str()) == 0) total -= e.size;
  }
}

void DepotCache::EndCommand() {
  if (added > 0) Prune();
}
