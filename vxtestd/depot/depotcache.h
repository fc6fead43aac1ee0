// Revision contents kept by digest under ROOT/cache, so that a sync need
// not run the RCS tools for each file. Only a cache: the archives hold
// the truth, an entry is used only when it is a plain file of the size
// the depot recorded (and what it holds is checked as it is sent), and
// any entry may go at any time.
//
// The cache is bounded: past its limit the entries used least recently
// (by modification time, which a use renews) are removed. Each process
// prunes after it has added a sixteenth of the limit and at the end of
// each command that added anything, so the bound holds between commands
// whatever processes share the folder.

#ifndef VX_VXTESTD_DEPOT_DEPOTCACHE_H
#define VX_VXTESTD_DEPOT_DEPOTCACHE_H

#include <string>

class DepotCache {
 public:
  // The folder (which must exist) and the limit in bytes (0: keep nothing).
  void Open(const std::string &dir, long long limit);

  // Links the copy of `digest` to `outPath` when there is a plain file of
  // `size` bytes for it, and marks it used.
  bool Get(const std::string &digest, long long size, const std::string &outPath);
  // Keeps `content` (linked, not copied) as the copy of `digest`; best
  // effort.
  void Put(const std::string &content, const std::string &digest);
  // Drops the copy of `digest` (one that turned out not to hold it).
  void Drop(const std::string &digest);
  // Removes the least recently used entries until the rest fit the limit.
  void Prune();
  // Prunes when this process added anything since it last did.
  void EndCommand();

 private:
  std::string dir;
  long long limit = 0;
  long long added = 0;  // bytes put since the last prune
};

#endif
