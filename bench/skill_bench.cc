// Commands per second through vxskillserver against vxtestd, driven as the
// framework drives it (one line out, read to the done marker), against raw
// RPC round trips of the same command to the same server over our RPC
// layer, without the client engine and the command loop.
//
//   skill_bench VXSKILLSERVER VXTESTD [COMMANDS]

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rawclient.h"

namespace {

// "help" is what the server runs when its input ends.
const char kScenario[] =
    "command info\n  call client-OutputInfo data=\"one line of information\"\nend\n"
    "command help\nend\n";

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

pid_t StartTestd(const char *program, const std::string &dir, int *port) {
  std::string scenario = dir + "/bench.vxs", portFile = dir + "/port";
  FILE *f = std::fopen(scenario.c_str(), "w");
  if (!f) return -1;
  std::fputs(kScenario, f);
  std::fclose(f);
  pid_t pid = fork();
  if (pid == 0) {
    // Not freopen: closing the inherited stream would write out a second
    // copy of whatever the parent still held in its buffer.
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    execl(program, program, "-p", "0", "-f", portFile.c_str(), "-s", scenario.c_str(), "-q",
          static_cast<char *>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 1000; ++i) {
    if (FILE *p = std::fopen(portFile.c_str(), "r")) {
      int n = std::fscanf(p, "%d", port);
      std::fclose(p);
      if (n == 1) return pid;
    }
    usleep(10000);
  }
  kill(pid, SIGTERM);
  return -1;
}

// Opening and finishing the connection stay outside the clock, so only the round trips count.
// Returns 0 if the connection fails, which main takes as no result.
double RawRoundTrips(int port, int n) {
  RawClient rc("127.0.0.1:" + std::to_string(port));
  if (!rc.Open()) return 0;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    rc.Command("info");
    rc.Wait();
    // Emptied after each command so that nothing gathered in one round is carried through the
    // remaining ones.
    rc.calls.clear();
  }
  double s = Seconds(start);
  rc.Finish();
  return n / s;
}

// Sends one command at a time and waits for its marker before the next, so this too measures round
// trips and not a batch. Returns 0 when the command server stops answering.
double SkillCommands(const char *program, int port, int n) {
  int in[2], out[2];
  if (pipe(in) || pipe(out)) return 0;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // The child must drop its copy of the write end, or it would never see the end of its own
    // input when the parent closes the pipe.
    close(in[1]);
    close(out[0]);
    setenv("VXPORT", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    execl(program, program, static_cast<char *>(nullptr));
    _exit(127);
  }
  close(in[0]);
  // While the parent held this write end, the draining loop further down would never reach end of
  // file.
  close(out[1]);
  static const char marker[] = "vxskillservercmddone";
  // The closing NUL is not part of the output, which leaves 20 characters to compare.
  const size_t markerLen = sizeof marker - 1;
  std::string got;
  char buf[4096];
  bool ok = true;
  // The child is still starting at this point, so its startup falls into the first command's time
  // and is spread over all n.
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n && ok; ++i) {
    ok = write(in[1], "info\n", 5) == 5;
    got.clear();
    // The marker may arrive split over two reads, so the gathered text is tested and not the
    // single buffer. The length test comes first because the subtraction would wrap around on
    // shorter text.
    while (ok && (got.size() < markerLen || got.compare(got.size() - markerLen, markerLen, marker) != 0)) {
      ssize_t r = read(out[0], buf, sizeof buf);
      // End of file or a read error means the command server is gone; both loops then stop instead
      // of waiting for a marker.
      ok = r > 0;
      if (ok) got.append(buf, r);
    }
  }
  double s = Seconds(start);
  // End of input tells the command server to finish. Its last output is read to the end before the
  // wait, since a child blocked on a full pipe would never exit.
  close(in[1]);
  while (read(out[0], buf, sizeof buf) > 0) {
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!ok) std::fprintf(stderr, "skill_bench: vxskillserver stopped answering\n");
  return ok ? n / s : 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: skill_bench VXSKILLSERVER VXTESTD [COMMANDS]\n");
    return 2;
  }
  int n = argc > 3 ? std::atoi(argv[3]) : 20000;
  char dir[] = "/tmp/skillbench.XXXXXX";
  if (!mkdtemp(dir)) return 1;
  int port = 0;
  pid_t testd = StartTestd(argv[2], dir, &port);
  if (testd < 0) {
    std::fprintf(stderr, "skill_bench: vxtestd did not start\n");
    return 1;
  }
  double raw = RawRoundTrips(port, n);
  double skill = SkillCommands(argv[1], port, n);
  kill(testd, SIGTERM);
  waitpid(testd, nullptr, 0);
  std::string cleanup = std::string("rm -rf ") + dir;
  if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "skill_bench: could not remove %s\n", dir);

  std::printf("raw RPC round trips:    %10.0f per second (%d)\n", raw, n);
  std::printf("vxskillserver commands: %10.0f per second (%d)\n", skill, n);
  double ratio = raw > 0 ? skill / raw : 0;
  std::printf("ratio vxskillserver / raw RPC: %.2f (goal: at least 0.80) %s\n", ratio,
              ratio >= 0.8 ? "met" : "NOT MET");
  return raw > 0 && skill > 0 ? 0 : 1;
}
