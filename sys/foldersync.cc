// Flushing written files to disk without waiting for each in turn: a design
// library written file by file is thousands of small files, each flushed
// before its rename. Their flushes run on a few threads, so that the file
// system commits many at once, and the folders they are renamed into are
// flushed once per batch: one flush of a folder covers every rename made
// into it before.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sys/beneath.h"
#include "sys/fileio.h"
#include "sys/pathsys.h"

namespace {

// So many folders are held open at most before they are flushed.
const size_t kBatch = 64;
// Flushes running at once.
const int kFlushThreads = 4;

// The threads that flush files, started on first use by the process that
// then owns them. Each job is a descriptor the flusher owns and closes.
// Never destroyed: its threads may still wait for work when the process
// ends, and a job left then is a file that was never put in place.
class Flusher {
 public:
  // Whether this process may hand it work: a forked child has none of the
  // threads, and perhaps a lock some thread held at the fork.
  bool Usable() const {
    pid_t started = owner;
    return !started || started == getpid();
  }

  long Start(int fd) {
    std::lock_guard<std::mutex> hold(lock);
    if (!owner) {
      owner = getpid();
      for (int i = 0; i < kFlushThreads; ++i) std::thread([this] { Run(); }).detach();
    }
    long ticket = next++;
    jobs.push_back({ticket, fd});
    work.notify_one();
    return ticket;
  }

  int Wait(long ticket) {
    std::unique_lock<std::mutex> hold(lock);
    done.wait(hold, [&] { return results.count(ticket) != 0; });
    int failed = results[ticket];
    results.erase(ticket);
    return failed;
  }

 private:
  struct Job {
    long ticket;
    int fd;
  };

  // Takes jobs until the process ends.
  void Run() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      work.wait(hold, [&] { return !jobs.empty(); });
      Job job = jobs.front();
      jobs.pop_front();
      hold.unlock();
      int failed = fsync(job.fd) == 0 ? 0 : errno;
      close(job.fd);
      hold.lock();
      results[job.ticket] = failed;
      done.notify_all();
    }
  }

  std::mutex lock;
  std::condition_variable work, done;
  std::deque<Job> jobs;
  std::map<long, int> results;
  std::atomic<pid_t> owner{0};
  long next = 1;
};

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
Flusher *flusher = new Flusher;

}  // namespace

bool FileIO::FlushUsable() { return flusher->Usable(); }

long FileIO::FlushStart(int fd) { return flusher->Start(fd); }

int FileIO::FlushWait(long ticket) { return flusher->Wait(ticket); }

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
