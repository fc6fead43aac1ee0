// Buffered text with CRLF line ends against cat: writes SIZE megabytes of
// LF text through a CRLF text file (so the disk holds CRLF), reads it back
// translated, and compares the time of both with `cat` copying the same
// disk bytes from one file to another.
//
//   sys_textio_bench DIR [MEGABYTES]     (default 1024)

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "support/error.h"
#include "sys/filesys.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Lines of varied length, as source text has them.
std::string Block(size_t size) {
  std::string b;
  // Lines run from 8 to 80 characters before the newline: i = 0 gives 8 times "a", i = 72 gives 80
  // times "u", and i = 73 starts again at 8.
  for (int i = 0; b.size() < size; ++i) {
    b += std::string(8 + i % 73, static_cast<char>('a' + i % 26));
    b += '\n';
  }
  // The cut to `size - 1` can fall inside a line; the newline put back ends that line and brings
  // the block to exactly `size` bytes, so copies can be written back to back. `size` must be at
  // least 1, as 0 - 1 would wrap around.
  b.resize(size - 1);
  b += '\n';
  return b;
}

// Returns false in every case, so a caller can report and fail in one expression.
bool Fail(const char *what, const Error &e) {
  StrBuf msg;
  e.Fmt(msg);
  fprintf(stderr, "sys_textio_bench: %s: %s\n", what, msg.Text());
  return false;
}

bool WriteText(const std::string &path, const std::string &block, long blocks, double *secs) {
  std::unique_ptr<FileSys> f(FileSys::Create(TypeText | TypeLineCrLf));
  f->Set(path.c_str());
  f->Perms(PermReadWrite);
  Error e;
  // The clock covers Open and Close too, so work put off until closing counts as write time.
  double t0 = Now();
  f->Open(OpenWrite, &e);
  for (long i = 0; i < blocks && !e.Test(); ++i) f->Write(block.data(), static_cast<int>(block.size()), &e);
  f->Close(&e);
  *secs = Now() - t0;
  return !e.Test() || Fail("write", e);
}

bool ReadText(const std::string &path, long long want, double *secs) {
  std::unique_ptr<FileSys> f(FileSys::Create(TypeText | TypeLineCrLf));
  f->Set(path.c_str());
  Error e;
  static char buf[65536];
  long long got = 0;
  double t0 = Now();
  f->Open(OpenRead, &e);
  int n;
  while ((n = f->Read(buf, sizeof buf, &e)) > 0) got += n;
  f->Close(&e);
  *secs = Now() - t0;
  if (e.Test()) return Fail("read", e);
  // Compares lengths only. `got` counts bytes after translation back to LF, so it must match the
  // LF bytes handed to the writer, not the larger size on disk.
  if (got != want) {
    fprintf(stderr, "sys_textio_bench: read %lld bytes, wrote %lld\n", got, want);
    return false;
  }
  return true;
}

bool Cat(const std::string &from, const std::string &to, double *secs) {
  double t0 = Now();
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child leaves by _exit so that stdio buffers copied from the parent are not flushed a
    // second time.
    if (fd < 0 || dup2(fd, 1) < 0) _exit(127);
    execlp("cat", "cat", from.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  *secs = Now() - t0;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  fprintf(stderr, "sys_textio_bench: cat failed\n");
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: sys_textio_bench DIR [MEGABYTES]\n");
    return 2;
  }
  std::string dir = argv[1];
  long megabytes = argc > 2 ? atol(argv[2]) : 1024;
  // atol gives 0 for text that does not start with a number, which is refused here too. The
  // default is positive, so argv[2] exists whenever this message is printed.
  if (megabytes <= 0) {
    fprintf(stderr, "sys_textio_bench: bad size %s\n", argv[2]);
    return 2;
  }
  mkdir(dir.c_str(), 0755);
  std::string text = dir + "/crlf.txt", copy = dir + "/cat.txt";
  std::string block = Block(1 << 20);
  long long bytes = static_cast<long long>(block.size()) * megabytes;

  double write = 0, read = 0, cat = 0;
  // Each step needs the file left by the one before, so the chain stops at the first failure.
  bool ok =
      WriteText(text, block, megabytes, &write) && ReadText(text, bytes, &read) && Cat(text, copy, &cat);
  // Done before `ok` is looked at, so that a failed run cleans up too.
  unlink(text.c_str());
  unlink(copy.c_str());
  if (!ok) return 1;

  printf("text write, CRLF  %8.3f s\n", write);
  printf("text read,  CRLF  %8.3f s\n", read);
  printf("cat of the bytes  %8.3f s\n", cat);
  printf("ratio (write + read) / cat: %.2f\n", (write + read) / cat);
  return 0;
}
