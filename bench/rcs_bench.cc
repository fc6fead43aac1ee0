// Reading a large RCS archive: our parse plus history building (no sizes)
// against rlog printing the same archive, median of several runs each.
//   rcs_bench [revisions] [runs]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gdm/gdmifs.h"
#include "gdm/xxxrcsfile.h"
#include "gdm/xxxvershist.h"

namespace {

// Writes an archive of n trunk revisions in the published format, newest
// first, each with a three-line log and a one-line edit script.
bool WriteArchive(const std::string &path, int n) {
  FILE *f = fopen(path.c_str(), "w");
  if (!f) return false;
  fprintf(f, "head\t1.%d;\naccess;\nsymbols;\nlocks; strict;\ncomment\t@# @;\n\n", n);
  for (int r = n; r >= 1; --r) {
    // Each step of r moves the date one day on in a calendar of 28-day months, so dates rise with
    // the revision number and exist in every month. Revision 27 gets 2000.01.28, 28 gets
    // 2000.02.01 and 336 gets 2001.01.01.
    int day = 1 + r % 28, month = 1 + (r / 28) % 12, year = 2000 + r / 336;
    fprintf(f, "\n1.%d\ndate\t%04d.%02d.%02d.10.20.30;\tauthor user%d;\tstate Exp;\nbranches;\nnext\t", r,
            year, month, day, r % 7);
    // Revision 1.1 is the oldest, so its next field stays empty and ends the chain that starts at
    // head.
    if (r > 1) fprintf(f, "1.%d", r - 1);
    fprintf(f, ";\n");
  }
  fprintf(f, "\n\ndesc\n@benchmark archive\n@\n");
  for (int r = n; r >= 1; --r) {
    // RCS strings are delimited by @, so the @ inside the mail address must be doubled or it would
    // end the log message early.
    fprintf(f,
            "\n\n1.%d\nlog\n@change %d: adjusted the layout of block %d\nreviewed by user%d; mail "
            "user%d@@example.com\n"
            "third line of the message\n@\ntext\n",
            r, r, r % 97, r % 5, r % 3);
    if (r == n) {
      fprintf(f, "@line %d\nsecond line\n@\n", r);
    } else {
      fprintf(f, "@d1 1\na1 1\nline %d\n@\n", r);
    }
  }
  // Buffered output may reach the disk only here, so the result of the close decides whether the
  // archive counts as written.
  return fclose(f) == 0;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double OursOnce(const std::string &archive) {
  auto start = std::chrono::steady_clock::now();
  XxxRCSInfo *info = xxxGetRCSFileInfo(archive.c_str());
  if (!info) {
    fprintf(stderr, "rcs_bench: parse failed: %s\n", gdmIfsGetErrMsg());
    exit(1);
  }
  GdmIfsVersHistInfoElem *list = buildGDMVersHistNodes(info, archive.c_str(), 0, nullptr);
  // Freeing both structures is inside the timed span, just as the rlog figure includes the end of
  // its process.
  gdmIfsFreeVersHistInfoLists(list);
  xxxFreeRCSInfoElem(info);
  return Seconds(start);
}

// The time covers fork, exec and exit of rlog as well as its reading and printing, while our side
// runs inside this process.
double RlogOnce(const std::string &archive) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    // Output is thrown away so that the speed of a terminal or disk does not enter the figure.
    dup2(null, STDOUT_FILENO);
    execlp("rlog", "rlog", archive.c_str(), static_cast<char *>(nullptr));
    // Reached only if rlog cannot be started; the parent sees status 127 and stops with the hint
    // about the package.
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
    fprintf(stderr, "rcs_bench: rlog failed (is the rcs package installed?)\n");
    exit(1);
  }
  return Seconds(start);
}

// Sorts its own copy, so the caller's order stays. The vector must not be empty, which main
// ensures by refusing fewer than one run. An even count gives the upper middle value: of 4 runs,
// the third smallest.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  int revisions = argc > 1 ? atoi(argv[1]) : 5000;
  int runs = argc > 2 ? atoi(argv[2]) : 9;
  // atoi turns text that is no number into 0, so such arguments end up here too.
  if (revisions < 1 || runs < 1) {
    fprintf(stderr, "usage: rcs_bench [revisions] [runs]\n");
    return 2;
  }
  char dir[] = "/tmp/rcs_bench.XXXXXX";
  if (!mkdtemp(dir)) return 1;
  // The ",v" ending is what marks the name as an archive for the RCS tools.
  std::string archive = std::string(dir) + "/big,v";
  if (!WriteArchive(archive, revisions)) return 1;
  std::vector<double> ours, rlog;
  // The two programs take turns, so a slow change in machine load falls on both rather than on
  // one.
  for (int i = 0; i < runs; ++i) {
    ours.push_back(OursOnce(archive));
    rlog.push_back(RlogOnce(archive));
  }
  double o = Median(ours), r = Median(rlog);
  printf("archive: %d revisions, %d runs each\n", revisions, runs);
  printf("ours (parse + history): %.3f ms median\n", o * 1e3);
  printf("rlog (print archive):   %.3f ms median\n", r * 1e3);
  printf("ratio ours/rlog: %.2f (goal <= 1.0)\n", o / r);
  unlink(archive.c_str());
  rmdir(dir);
  return 0;
}
