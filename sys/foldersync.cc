// The folders that synced renames went into, flushed once per batch: a
// design library written file by file renames thousands of files into the
// same hundred folders, and one flush of a folder covers every rename made
// into it before.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "sys/beneath.h"
#include "sys/fileio.h"
#include "sys/pathsys.h"

namespace {

// So many folders are held open at most before they are flushed.
const size_t kBatch = 64;

struct Folder {
  int fd;
  dev_t dev;
  ino_t ino;
};

// The batch of one process; the client serves one command at a time.
class PendingFolders {
 public:
  ~PendingFolders() { Flush(); }

  void Add(int fd) {
    struct stat st;
    if (fstat(fd, &st) < 0 || Holds(st)) {
      close(fd);
      return;
    }
    folders.push_back({fd, st.st_dev, st.st_ino});
    if (folders.size() >= kBatch) Flush();
  }

  void Flush() {
    // Some file systems cannot flush a folder at all; see SyncFolders.
    for (const Folder &f : folders) {
      fsync(f.fd);
      close(f.fd);
    }
    folders.clear();
  }

 private:
  // By device and inode: a folder removed and made again under the same
  // name is another folder.
  bool Holds(const struct stat &st) const {
    for (const Folder &f : folders)
      if (f.dev == st.st_dev && f.ino == st.st_ino) return true;
    return false;
  }

  std::vector<Folder> folders;
};

PendingFolders pending;

}  // namespace

void FileIO::SyncDirectory(const PathAt &file) {
  int fd;
  if (file.Dir() == AT_FDCWD) {
    std::unique_ptr<PathSys> dir(PathSys::Create());
    dir->Set(file.Name());
    dir->ToParent();
    fd = open(dir->Length() ? dir->Text() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else {
    fd = openat(file.Dir(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd >= 0) pending.Add(fd);
}

void FileSys::SyncFolders() { pending.Flush(); }
