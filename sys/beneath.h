// System calls on a path that must stay beneath a folder (the confinement
// folder of a file the server named). The path is resolved beneath the
// folder in the same call that acts on it: a link, a ".." or a folder
// swapped for a link between a check and the use can lead nowhere outside.
// On Linux the kernel does that (openat2 with RESOLVE_BENEATH); where it
// cannot, the components are walked one by one with openat and O_NOFOLLOW,
// so a link met on the way is refused instead of followed.
//
// Every function takes the folder as an absolute, resolved path; an empty
// one means "not confined", and the call is then the plain one on the path
// as given. Descriptors handed out belong to the caller. A refusal sets
// errno to EXDEV; `beneathFailed` records it as such.

#ifndef VX_SYS_BENEATH_H
#define VX_SYS_BENEATH_H

#include <string>

#include "support/strbuf.h"

class Error;
struct stat;

// `path` with every link and ".." resolved; empty when it does not exist.
std::string beneathRealPath(const std::string &path);

// `path` made absolute with its folders resolved as the system calls will
// see them now: ".." steps back from what is resolved so far, a link is
// replaced by where it leads, and components that do not exist yet are
// taken as they are. The last component is resolved only when
// `followLast`. Empty when a link cannot be resolved or a component cannot
// be looked at.
std::string beneathResolve(const std::string &path, bool followLast);

// Whether the resolved `path` is `root` or lies under it.
bool beneathIsUnder(const std::string &path, const std::string &root);

// open(2) of `path` beneath `root`. A last component that is a link is
// followed (beneath `root` too) unless `flags` hold O_NOFOLLOW. -1 with
// errno on failure.
int beneathOpen(const StrPtr &root, const StrPtr &path, int flags, int mode);

// stat(2) of `path` beneath `root`, following a last component that is a
// link only when `follow`. 0 or -1 with errno.
int beneathStat(const StrPtr &root, const StrPtr &path, bool follow, struct stat *st);

// Makes every missing folder above the last component of `path`, each
// beneath the one made before it and never through a link. 0, or -1 with
// errno.
int beneathMkDirs(const StrPtr &root, const StrPtr &path);

// Removes the empty folders above the last component of `path`, nearest
// first, each from a descriptor of its parent; `root` itself stays.
void beneathRmDirs(const StrPtr &root, const StrPtr &path);

// The folder that holds the last component of a path, and that component:
// what the *at system calls (unlinkat, renameat, symlinkat, fstatat, ...)
// take in place of the path, so that only the last component is looked up
// by the call itself.
class PathAt {
 public:
  // Unconfined: the current folder and `path` as given, so the *at call
  // does exactly what the plain call would. Confined: the folder opened
  // beneath `root`; the root itself has no folder beneath it to act in.
  PathAt(const StrPtr &root, const StrPtr &path);
  ~PathAt();
  PathAt(const PathAt &) = delete;
  PathAt &operator=(const PathAt &) = delete;

  // False, with errno set, when the folder could not be opened.
  bool Ok() const { return ok; }
  int Dir() const { return dir; }
  const char *Name() const { return name.c_str(); }

 private:
  int dir;
  bool ok = true;
  std::string name;
};

// Changes the permission bits or the times of what `fd` (opened with
// O_PATH, as beneathOpen gives it) refers to, never of a path looked up
// again. 0 or -1 with errno.
int beneathChmod(int fd, int bits);
int beneathUtime(int fd, long seconds);

// Records the failure of `op` on `path` in `e`: a refusal by the
// confinement as MsgSupp::Outside, anything else as the system error.
void beneathFailed(Error *e, const char *op, const char *path);

// Makes the walk stand in for openat2, as on a system without it; for
// tests of the walk.
void beneathForceWalk(bool on);

#endif
