// Reading RCS archives: our parse plus history building (no sizes) against
// rlog printing the same archive, median of several runs each, with the
// peak resident memory of each. Two archives: many revisions, and one
// revision whose text is a 1 GB file (the reader passes over texts, so its
// memory must not follow the archive's size).
//   rcs_bench [revisions] [runs] [big-archive-MB]
#include <fcntl.h>
#include <sys/resource.h>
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
// first, each with a three-line log and a one-line edit script; the newest
// text is padded with headBytes more bytes of 100-character lines.
bool WriteArchive(const std::string &path, int n, long long headBytes = 0) {
  FILE *f = fopen(path.c_str(), "w");
  if (!f) return false;
  fprintf(f, "head\t1.%d;\naccess;\nsymbols;\nlocks; strict;\ncomment\t@# @;\n\n", n);
  for (int r = n; r >= 1; --r) {
    int day = 1 + r % 28, month = 1 + (r / 28) % 12, year = 2000 + r / 336;
    fprintf(f, "\n1.%d\ndate\t%04d.%02d.%02d.10.20.30;\tauthor user%d;\tstate Exp;\nbranches;\nnext\t", r,
            year, month, day, r % 7);
    if (r > 1) fprintf(f, "1.%d", r - 1);
    fprintf(f, ";\n");
  }
  fprintf(f, "\n\ndesc\n@benchmark archive\n@\n");
  for (int r = n; r >= 1; --r) {
    fprintf(f,
            "\n\n1.%d\nlog\n@change %d: adjusted the layout of block %d\nreviewed by user%d; mail "
            "user%d@@example.com\n"
            "third line of the message\n@\ntext\n",
            r, r, r % 97, r % 5, r % 3);
    if (r == n) {
      fprintf(f, "@line %d\nsecond line\n", r);
      std::string line(99, 'x');
      line += '\n';
      for (long long done = 0; done < headBytes; done += static_cast<long long>(line.size())) {
        fwrite(line.data(), 1, line.size(), f);
      }
      fprintf(f, "@\n");
    } else {
      fprintf(f, "@d1 1\na1 1\nline %d\n@\n", r);
    }
  }
  return fclose(f) == 0;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// One run: seconds and peak resident kilobytes.
struct Run {
  double seconds;
  long peakKb;
};

// Runs body in a child, which reports its own time through a pipe, so that
// the peak memory is the run's alone.
Run InChild(void (*body)(const std::string &), const std::string &archive) {
  int p[2];
  if (pipe(p) != 0) exit(1);
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    auto start = std::chrono::steady_clock::now();
    body(archive);
    double s = Seconds(start);
    _exit(write(p[1], &s, sizeof s) == sizeof s ? 0 : 1);
  }
  close(p[1]);
  Run run = {0, 0};
  bool got = read(p[0], &run.seconds, sizeof run.seconds) == sizeof run.seconds;
  close(p[0]);
  int st = 0;
  struct rusage ru;
  if (wait4(pid, &st, 0, &ru) != pid || !got || !WIFEXITED(st) || WEXITSTATUS(st) != 0) {
    fprintf(stderr, "rcs_bench: a run failed (is the rcs package installed?)\n");
    exit(1);
  }
  run.peakKb = ru.ru_maxrss;
  return run;
}

void Ours(const std::string &archive) {
  XxxRCSInfo *info = xxxGetRCSFileInfo(archive.c_str());
  if (!info) {
    fprintf(stderr, "rcs_bench: parse failed: %s\n", gdmIfsGetErrMsg());
    _exit(1);
  }
  GdmIfsVersHistInfoElem *list = buildGDMVersHistNodes(info, archive.c_str(), 0, nullptr);
  gdmIfsFreeVersHistInfoLists(list);
  xxxFreeRCSInfoElem(info);
}

void Rlog(const std::string &archive) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execlp("rlog", "rlog", archive.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) _exit(1);
}

// Sorts its own copy, so the caller's order stays. The vector must not be empty, which main
// ensures by refusing fewer than one run. An even count gives the upper middle value: of 4 runs,
// the third smallest.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

Run MedianOf(std::vector<Run> runs) {
  std::vector<double> t;
  long peak = 0;
  for (const Run &r : runs) {
    t.push_back(r.seconds);
    peak = std::max(peak, r.peakKb);
  }
  return {Median(t), peak};
}

// Medians of runs each of ours (in this process, as the host runs it) and
// rlog's on one archive, the ratio, and the peak memory of one more run of
// each in a child of its own. Returns our peak in MB.
double Compare(const char *label, const std::string &archive, int runs) {
  std::vector<double> ours;
  std::vector<Run> rlog;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    Ours(archive);
    ours.push_back(Seconds(start));
    rlog.push_back(InChild(Rlog, archive));
  }
  Run o = {Median(ours), InChild(Ours, archive).peakKb}, r = MedianOf(rlog);
  printf("%s, %d runs each\n", label, runs);
  printf("  ours (parse + history): %9.3f ms median, peak RSS %6.1f MB\n", o.seconds * 1e3,
         o.peakKb / 1024.0);
  printf("  rlog (print archive):   %9.3f ms median, peak RSS %6.1f MB (of the child running rlog)\n",
         r.seconds * 1e3, r.peakKb / 1024.0);
  printf("  ratio ours/rlog: %.2f\n", o.seconds / r.seconds);
  return o.peakKb / 1024.0;
}

}  // namespace

int main(int argc, char **argv) {
  int revisions = argc > 1 ? atoi(argv[1]) : 5000;
  int runs = argc > 2 ? atoi(argv[2]) : 9;
  long long bigMb = argc > 3 ? atoll(argv[3]) : 1024;
  if (revisions < 1 || runs < 1 || bigMb < 0) {
    fprintf(stderr, "usage: rcs_bench [revisions] [runs] [big-archive-MB]\n");
    return 2;
  }
  char dir[] = "/tmp/rcs_bench.XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string archive = std::string(dir) + "/big,v";
  if (!WriteArchive(archive, revisions)) return 1;
  std::string label = "archive of " + std::to_string(revisions) + " revisions";
  Compare(label.c_str(), archive, runs);
  printf("  (goal: ratio <= 0.45)\n");
  unlink(archive.c_str());
  if (bigMb > 0) {
    if (!WriteArchive(archive, 10, bigMb << 20)) return 1;
    label = "archive of 10 revisions with a " + std::to_string(bigMb) + " MB text";
    double peakMb = Compare(label.c_str(), archive, std::min(runs, 3));
    printf("  (goal: ratio <= 1.0, peak RSS below 64 MB: %s)\n", peakMb < 64 ? "met" : "NOT met");
    unlink(archive.c_str());
  }
  rmdir(dir);
  return 0;
}
