// The operations on a path that all local files share.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "support/datetime.h"
#include "support/error.h"
#include "sys/beneath.h"
#include "sys/fileio.h"
#include "sys/pathsys.h"

namespace {

// Read from the process on first use; -1 until then.
int creationMask = -1;

}  // namespace

FileIO::FileIO() { CreationMask(); }

int FileIO::CreationMask() {
  if (creationMask < 0) {
    creationMask = umask(0);
    umask(creationMask);
  }
  return creationMask;
}

int FileIO::Stat() {
  struct stat st;
  if (beneathStat(guard.root, path, false, &st) < 0) return 0;
  int flags = 0;
  if (S_ISLNK(st.st_mode)) {
    flags |= StatSymlink;
    if (beneathStat(guard.root, path, true, &st) < 0) return flags;
  }
  flags |= StatExists;
  if (st.st_mode & S_IWUSR) flags |= StatWritable;
  if (st.st_mode & S_IXUSR) flags |= StatExec;
  if (S_ISDIR(st.st_mode)) flags |= StatDirectory;
  if (!S_ISREG(st.st_mode)) flags |= StatSpecial;
  if (st.st_size == 0) flags |= StatEmpty;
  return flags;
}

int FileIO::StatModTime() {
  struct stat st;
  if (beneathStat(guard.root, path, true, &st) < 0) return 0;
  return static_cast<int>(DateTime::Centralize(st.st_mtime));
}

void FileIO::ChmodTime(int t, Error *e) {
  if (!MayChange(e)) return;
  if (!guard.root.Length()) {
    struct utimbuf times;
    times.actime = times.modtime = DateTime::Localize(t);
    if (utime(Name(), &times) < 0) e->Sys("utime", Name());
    return;
  }
  int fd = beneathOpen(guard.root, path, O_PATH, 0);
  if (fd < 0 || beneathUtime(fd, DateTime::Localize(t)) < 0) beneathFailed(e, "utime", Name());
  if (fd >= 0) close(fd);
}

void FileIO::ChmodTime(Error *e) {
  if (modTime) ChmodTime(modTime, e);
}

void FileIO::Truncate(Error *e) {
  if (!MayChange(e)) return;
  if (!guard.root.Length() && truncate(Name(), 0) == 0) return;
  int fd = beneathOpen(guard.root, path, O_WRONLY | O_TRUNC, 0666);
  if (fd >= 0) {
    close(fd);
    return;
  }
  beneathFailed(e, "truncate", Name());
}

void FileIO::Unlink(Error *e) {
  if (!path.Length() || !MayChange(e)) return;
  PathAt at(guard.root, path);
  if ((!at.Ok() || unlinkat(at.Dir(), at.Name(), 0) < 0) && e) beneathFailed(e, "unlink", Name());
}

void FileIO::Rename(FileSys *target, Error *e) {
  // A file that replaces another reaches the disk before its name does, so
  // that after a power loss the target holds its old or its whole new
  // content, never an empty or partial file.
  if (!MayChange(e) || !target->MayChange(e)) return;
  if ((type & TypeSync) && !Flushed(e)) return;
  // A failed rename leaves both files alone: the source may be the only
  // copy of what it holds, and its owner decides whether it goes.
  PathAt from(guard.root, path);
  PathAt to(target->GetGuard().root, target->Path());
  if (!from.Ok() || !to.Ok() || renameat(from.Dir(), from.Name(), to.Dir(), to.Name()) < 0) {
    beneathFailed(e, "rename", target->Name());
    return;
  }
  if (type & TypeSync) SyncDirectory(to);
  contentSynced = 0;
  e->Clear();
}

bool FileIO::Flushed(Error *e) {
  if (flushTicket) {
    int failed = FlushWait(flushTicket);
    flushTicket = 0;
    if (!failed) return true;
    errno = failed;
    e->Sys("fsync", Name());
    return false;
  }
  return contentSynced || SyncContent(e);
}

bool FileIO::SyncContent(Error *e) {
  // Not following a link: a link has no content beyond its directory entry.
  int fd = beneathOpen(guard.root, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0 && errno == ELOOP) return true;
  bool synced = fd >= 0 && fsync(fd) == 0;
  if (!synced) beneathFailed(e, "fsync", Name());
  if (fd >= 0) close(fd);
  return synced;
}

int FileIO::PermBits(FilePerm perm) const {
  int bits = (type & TypeExec) ? 0777 : 0666;
  if (perm == PermReadOnly) bits &= ~0222;
  bits &= ~CreationMask();
  // A temporary file in the shared directory stays its owner's.
  if (IsGlobalTemp()) bits &= 0700;
  return bits;
}

void FileIO::Chmod(FilePerm perm, Error *e) {
  int bits = PermBits(perm);
  if (!MayChange(e)) return;
  if (!guard.root.Length()) {
    if (chmod(Name(), bits) == 0) return;
    e->Sys("chmod", Name());
  } else {
    int fd = beneathOpen(guard.root, path, O_PATH, 0);
    if (fd < 0) {
      // Refused, or not there: nothing a copy could read either.
      beneathFailed(e, "chmod", Name());
      return;
    }
    int r = beneathChmod(fd, bits);
    if (r < 0) e->Sys("chmod", Name());
    close(fd);
    if (r == 0) return;
  }

  // Another user's file: replace it by a copy of our own, if the directory
  // lets us. The copy is of the bytes on disk: read and written back
  // through this file's own type, translated text or line ends would not
  // come back as they were.
  // The copy takes the place of the only copy of those bytes (a user's own
  // file among them), so it reaches the disk before it takes the name.
  Error fallback;
  FileSysType plain = TypeBinary | TypeSync | (type & TypeExec);
  std::unique_ptr<FileSys> from(FileSys::Create(plain));
  std::unique_ptr<FileSys> copy(FileSys::Create(plain));
  from->Guard(guard);
  copy->Guard(guard);
  from->Set(path);
  copy->SetDeleteOnClose();
  copy->MakeLocalTemp(Name());
  from->Copy(copy.get(), perm, &fallback);
  if (!fallback.Test()) copy->Rename(this, &fallback);
  if (!fallback.Test()) e->Clear();
}
