// File transfer through the command server: the test server writes a large
// file into a workspace in 64 KB "client-WriteFile" pieces, then reads it
// back with "client-SendFile". Prints MB/s, the ratio to a raw loopback
// socket copy of the same number of bytes, and the command server's peak
// memory, which must not grow with the file (it is shown for half the size
// too). Then the shape of a design library: 10,000 files of 4 KB written
// into a fresh workspace, with VXFILESYNC off and on, each against `cp -r`
// of the same tree. Each time is the best of three runs.
//
// Usage: clientfile_bench VXTESTD VXSKILLSERVER [MB]   (MB a multiple of 256)

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const int kPiece = 64 * 1024;

// The many-files case: a design library of cells, each a folder of views.
const int kManyFiles = 10000;
const int kManyFolders = 100;
const int kManySize = 4096;

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Bytes over a loopback TCP connection from a child to this process.
double RawCopy(long total) {
  int lis = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(lis, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0 || listen(lis, 1) < 0 ||
      getsockname(lis, reinterpret_cast<sockaddr *>(&a), &len) < 0) {
    std::perror("raw socket");
    std::exit(1);
  }
  double start = Now();
  pid_t pid = fork();
  if (pid == 0) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0) _exit(1);
    std::vector<char> block(kPiece, 'x');
    for (long sent = 0; sent < total;) {
      ssize_t n = write(s, block.data(), block.size());
      if (n <= 0) _exit(1);
      sent += n;
    }
    close(s);
    _exit(0);
  }
  int c = accept(lis, nullptr, nullptr);
  std::vector<char> buf(kPiece);
  long got = 0;
  while (ssize_t n = read(c, buf.data(), buf.size())) {
    if (n < 0) break;
    got += n;
  }
  waitpid(pid, nullptr, 0);
  close(c);
  close(lis);
  return Now() - start;
}

pid_t StartTestd(const std::string &testd, const std::string &scenario, const std::string &portFile) {
  unlink(portFile.c_str());
  pid_t pid = fork();
  if (pid == 0) {
    execl(testd.c_str(), testd.c_str(), "-p", "0", "-f", portFile.c_str(), "-s", scenario.c_str(), "-n", "1",
          "-q", static_cast<char *>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 6000; ++i) {
    std::ifstream in(portFile);
    int port = 0;
    if (in >> port && port > 0) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::fprintf(stderr, "vxtestd did not start\n");
  std::exit(1);
}

// Runs the command server on one command line, with VXFILESYNC set to
// `sync` (null: unset); returns seconds and its peak memory in KB.
double RunSkill(const std::string &skill, const std::string &port, const std::string &line, long *maxRssKb,
                const char *sync) {
  int in[2];
  if (pipe(in) < 0) std::exit(1);
  double start = Now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    close(in[1]);
    // Not freopen: closing the inherited stream would write out a second
    // copy of whatever the parent still held in its buffer.
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    setenv("VXPORT", ("127.0.0.1:" + port).c_str(), 1);
    unsetenv("VXCONFIG");
    if (sync)
      setenv("VXFILESYNC", sync, 1);
    else
      unsetenv("VXFILESYNC");
    execl(skill.c_str(), skill.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  close(in[0]);
  std::string text = line + "\n";
  if (write(in[1], text.data(), text.size()) < 0) std::perror("write");
  close(in[1]);
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  *maxRssKb = ru.ru_maxrss;
  return Now() - start;
}

// The best of three runs, so that a stray scheduling hiccup does not decide.
template <typename F>
double Best(F run) {
  double best = run();
  for (int i = 0; i < 2; ++i) best = std::min(best, run());
  return best;
}

// One transfer: a test server playing `scenario` once and the command
// server running `line` against it. The peak memory is the largest seen.
double Transfer(const std::string &testd, const std::string &skill, const std::string &scenario,
                const std::string &portFile, const std::string &line, long *maxRssKb,
                const char *sync = nullptr) {
  pid_t server = StartTestd(testd, scenario, portFile);
  std::string port;
  std::ifstream(portFile) >> port;
  long rss = 0;
  double seconds = RunSkill(skill, port, line, &rss, sync);
  int status = 0;
  waitpid(server, &status, 0);
  // A transfer cut short would otherwise print a speed it never reached.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the test server reports a failed transfer (%s)\n", line.c_str());
    std::exit(1);
  }
  *maxRssKb = std::max(*maxRssKb, rss);
  return seconds;
}

// The scenario that writes `mb` MB into the file named by the command's
// argument; a value holds at most 256 MB, so the file comes in 256 MB streams.
void WritePutScenario(const std::string &path, int mb) {
  std::ofstream s(path);
  s << "command put\ncall client-OpenFile path=${0} handle=h type=1\n";
  for (int i = 0; i < mb / 256; ++i) s << "stream client-WriteFile 64k handle=h data=@noise:256m\n";
  s << "call client-CloseFile handle=h commit\ncall client-Ack handle=h confirm=dm-Yes decline=dm-No\n"
       "wait dm-Yes 3600\nrelease\nend\ncommand help\nrelease\nend\n";
}

// The scenario that writes the many-files tree under the folder named by
// the command's argument, one file after the other under one handle; the
// final acknowledgement tells whether any of them failed.
void WriteManyScenario(const std::string &path) {
  std::ofstream s(path);
  s << "command many\n";
  for (int d = 0; d < kManyFolders; ++d)
    for (int f = 0; f < kManyFiles / kManyFolders; ++f)
      s << "call client-OpenFile path=${0}/cell" << d << "/view" << f << " handle=h type=1\n"
        << "call client-WriteFile handle=h data=@noise:" << kManySize << "\n"
        << "call client-CloseFile handle=h commit\n";
  s << "call client-Ack handle=h confirm=dm-Yes decline=dm-No\nwait dm-Yes 3600\nrelease\nend\n"
       "command help\nrelease\nend\n";
}

void RemoveTree(const std::string &path) {
  std::string rm = "rm -rf '" + path + "'";
  if (std::system(rm.c_str()) != 0) {
    std::fprintf(stderr, "cannot remove %s\n", path.c_str());
    std::exit(1);
  }
}

// Seconds that `cp -r` takes to copy `from` to the fresh path `to`.
double CopyTree(const std::string &from, const std::string &to) {
  RemoveTree(to);
  double start = Now();
  pid_t pid = fork();
  if (pid == 0) {
    execlp("cp", "cp", "-r", from.c_str(), to.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double seconds = Now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "cp -r failed\n");
    std::exit(1);
  }
  return seconds;
}

// The number of regular files of `size` bytes under `dir`, one level of
// folders deep.
int CountFiles(const std::string &dir, long size) {
  int n = 0;
  for (int d = 0; d < kManyFolders; ++d)
    for (int f = 0; f < kManyFiles / kManyFolders; ++f) {
      struct stat st;
      std::string p = dir + "/cell" + std::to_string(d) + "/view" + std::to_string(f);
      if (stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == size) ++n;
    }
  return n;
}

void Report(const char *what, long total, double seconds, double reference, long rssKb) {
  double mb = total / 1048576.0;
  std::printf("%-34s %8.1f MB/s", what, mb / seconds);
  if (reference > 0) std::printf("   ratio to raw copy %.2f", reference / seconds);
  if (rssKb > 0) std::printf("   peak memory %ld KB", rssKb);
  std::printf("\n");
  // The children are forked later; nothing may wait in the buffer then.
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: clientfile_bench VXTESTD VXSKILLSERVER [MB]\n");
    return 2;
  }
  std::string testd = argv[1], skill = argv[2];
  int mb = argc > 3 ? std::atoi(argv[3]) : 512;
  if (mb < 256 || mb % 256) mb = 512;
  long total = static_cast<long>(mb) * 1048576;

  char dirTemplate[] = "/tmp/clientfile_bench.XXXXXX";
  if (!mkdtemp(dirTemplate)) return 1;
  std::string dir = dirTemplate;
  std::string target = dir + "/ws/big.bin";
  std::string portFile = dir + "/port";

  std::string put = dir + "/put.vxs";
  WritePutScenario(put, mb);
  std::string get = dir + "/get.vxs";
  {
    std::ofstream s(get);
    s << "command get\ncall client-SendFile path=${0} type=1 handle=s open=dm-Open write=dm-Write "
         "confirm=dm-Sent decline=dm-NotSent\nwait dm-Sent 3600\nrelease\nend\ncommand help\nrelease\nend\n";
  }

  double raw = Best([&] { return RawCopy(total); });
  Report("raw loopback socket copy (64 KB)", total, raw, 0, 0);

  // Every run writes a new file, as replacing one costs the file system more.
  long rss = 0;
  bool complete = true;
  double putSeconds = Best([&] {
    unlink(target.c_str());
    double seconds = Transfer(testd, skill, put, portFile, "put " + target, &rss);
    struct stat st;
    complete = complete && stat(target.c_str(), &st) == 0 && st.st_size == total;
    return seconds;
  });
  if (!complete) {
    std::fprintf(stderr, "the written file is incomplete\n");
    return 1;
  }
  Report("client-WriteFile into workspace", total, putSeconds, raw, rss);

  rss = 0;
  double getSeconds = Best([&] { return Transfer(testd, skill, get, portFile, "get " + target, &rss); });
  Report("client-SendFile from workspace", total, getSeconds, raw, rss);

  // The same transfers at about half the size: the command server's peak
  // memory must stay where it was.
  if (int halfMb = mb / 2 / 256 * 256) {
    std::string half = dir + "/ws/half.bin", putHalf = dir + "/puthalf.vxs";
    WritePutScenario(putHalf, halfMb);
    long putRss = 0, getRss = 0;
    Transfer(testd, skill, putHalf, portFile, "put " + half, &putRss);
    Transfer(testd, skill, get, portFile, "get " + half, &getRss);
    std::printf("peak memory at %d MB: client-WriteFile %ld KB, client-SendFile %ld KB\n", halfMb, putRss,
                getRss);
  }

  // Many small files into a fresh workspace, without and with the flush to
  // disk, and the same tree copied by cp -r in the same run.
  std::string many = dir + "/many.vxs", tree = dir + "/ws/lib", copy = dir + "/copy";
  WriteManyScenario(many);
  double manySeconds[2];
  for (int sync = 0; sync < 2; ++sync) {
    rss = 0;
    manySeconds[sync] = Best([&] {
      RemoveTree(tree);
      double seconds = Transfer(testd, skill, many, portFile, "many " + tree, &rss, sync ? "1" : nullptr);
      if (CountFiles(tree, kManySize) != kManyFiles) {
        std::fprintf(stderr, "the written tree is incomplete\n");
        std::exit(1);
      }
      return seconds;
    });
  }
  double cpSeconds = Best([&] { return CopyTree(tree, copy); });
  std::printf("%d files of %d KB into a fresh workspace:\n", kManyFiles, kManySize / 1024);
  std::printf("  %-32s %8.3f s\n", "cp -r of the same tree", cpSeconds);
  const char *names[2] = {"client-WriteFile, VXFILESYNC off", "client-WriteFile, VXFILESYNC on"};
  for (int sync = 0; sync < 2; ++sync)
    std::printf("  %-32s %8.3f s   %.2f times the time of cp -r\n", names[sync], manySeconds[sync],
                manySeconds[sync] / cpSeconds);

  RemoveTree(dir);
  return 0;
}
