// diff_bench VXDIFF REFERENCE [RUNS [CASES]]: times VXDIFF and the
// reference diff program, both writing the classic format to a file, on
// generated cases, and prints the median wall time, the median peak
// resident memory and the ratios (ours / reference) of both:
//
//   (a) a 50 MB text against a copy with 1% of its lines replaced
//   (b) two unrelated 2 MB texts
//   (c) 10 MB of one-character lines against a shuffled copy
//   (d) two unrelated 1.4 MB texts
//
// Inputs come from a fixed seed, so runs are comparable. RUNS defaults to 3
// (case (c) costs the reference minutes per run); CASES picks some of the
// cases by letter ("abd"), all by default.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

struct Sample {
  double seconds;
  long maxRssKb;
  int status;
};

// Runs prog a b > out and measures it.
Sample RunOnce(const std::string &prog, const std::string &a, const std::string &b, const std::string &out) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || dup2(fd, 1) < 0) _exit(127);
    execlp(prog.c_str(), prog.c_str(), a.c_str(), b.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage ru = {};
  wait4(pid, &status, 0, &ru);
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return {took.count(), ru.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128};
}

template <typename T>
T Median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

class Text {
 public:
  explicit Text(unsigned seed) : rng(seed) {}

  // A line of 3 to 11 numbered words, about 60 bytes.
  std::string Line() {
    static const char *const kWords[] = {"alpha", "beta",  "gamma",  "delta", "epsilon", "zeta",
                                         "theta", "kappa", "lambda", "sigma", "omega",   "tau"};
    std::string line;
    for (int n = 3 + Pick(9); n > 0; --n) {
      line += kWords[Pick(12)];
      line += std::to_string(Pick(1000));
      line += n > 1 ? ' ' : '\n';
    }
    return line;
  }

  std::vector<std::string> Lines(size_t bytes) {
    std::vector<std::string> lines;
    for (size_t size = 0; size < bytes; size += lines.back().size()) lines.push_back(Line());
    return lines;
  }

  int Pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
  std::mt19937 &Rng() { return rng; }

 private:
  std::mt19937 rng;
};

bool Save(const std::string &path, const std::vector<std::string> &lines) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  for (const std::string &l : lines) f << l;
  return static_cast<bool>(f);
}

struct Case {
  const char *name;
  std::string a, b;
};

// Writes the inputs of the three cases.
bool Generate(const std::vector<Case> &cases) {
  Text text(20240601);
  bool ok = true;
  {
    std::vector<std::string> lines = text.Lines(50u << 20);
    ok &= Save(cases[0].a, lines);
    for (size_t n = lines.size() / 100; n > 0; --n)
      lines[static_cast<size_t>(text.Pick(static_cast<int>(lines.size())))] = text.Line();
    ok &= Save(cases[0].b, lines);
  }
  ok &= Save(cases[1].a, text.Lines(2u << 20));
  ok &= Save(cases[1].b, text.Lines(2u << 20));
  {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::vector<std::string> lines(5u << 20);
    for (std::string &l : lines) l = std::string(1, kChars[text.Pick(62)]) + "\n";
    ok &= Save(cases[2].a, lines);
    std::shuffle(lines.begin(), lines.end(), text.Rng());
    ok &= Save(cases[2].b, lines);
  }
  // Last, so that the earlier cases keep the inputs they always had.
  ok &= Save(cases[3].a, text.Lines(1400u << 10));
  ok &= Save(cases[3].b, text.Lines(1400u << 10));
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: diff_bench VXDIFF REFERENCE [RUNS [CASES]]\n");
    return 2;
  }
  std::string ours = argv[1], reference = argv[2];
  int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  std::string picked = argc > 4 ? argv[4] : "abcd";

  const char *tmp = getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/diffbench.XXXXXX";
  std::vector<char> dirBuf(tmpl.begin(), tmpl.end());
  dirBuf.push_back('\0');
  if (!mkdtemp(dirBuf.data())) {
    std::perror("mkdtemp");
    return 2;
  }
  std::string dir = dirBuf.data();

  std::vector<Case> cases = {{"(a) 50 MB, 1% of lines changed", dir + "/a1", dir + "/a2"},
                             {"(b) two unrelated 2 MB files", dir + "/b1", dir + "/b2"},
                             {"(c) 10 MB of 1-char lines, shuffled", dir + "/c1", dir + "/c2"},
                             {"(d) two unrelated 1.4 MB files", dir + "/d1", dir + "/d2"}};
  std::printf("generating inputs in %s\n", dir.c_str());
  std::fflush(stdout);
  // In a child of its own, so that the memory the inputs took while being
  // made is not inherited by (and counted for) the programs measured.
  pid_t gen = fork();
  if (gen == 0) _exit(Generate(cases) ? 0 : 1);
  int genStatus = 0;
  if (gen < 0 || waitpid(gen, &genStatus, 0) != gen || !WIFEXITED(genStatus) || WEXITSTATUS(genStatus) != 0) {
    std::fprintf(stderr, "diff_bench: cannot write the inputs in %s\n", dir.c_str());
    return 2;
  }

  std::printf("%d runs each, medians; reference: %s\n\n", runs, reference.c_str());
  std::printf("%-38s %10s %10s %8s %11s %11s %8s\n", "case", "vxdiff s", "ref s", "time", "vxdiff KB",
              "ref KB", "memory");
  int status = 0;
  for (const Case &c : cases) {
    if (picked.find(c.name[1]) == std::string::npos) continue;
    std::vector<double> tOurs, tRef;
    std::vector<long> mOurs, mRef;
    for (int r = 0; r < runs; ++r) {
      Sample s = RunOnce(ours, c.a, c.b, dir + "/out.vx");
      Sample g = RunOnce(reference, c.a, c.b, dir + "/out.ref");
      if (s.status != 1 || g.status != 1) {
        std::fprintf(stderr, "diff_bench: %s: exit status %d (vxdiff), %d (reference); 1 expected\n", c.name,
                     s.status, g.status);
        status = 1;
      }
      tOurs.push_back(s.seconds);
      tRef.push_back(g.seconds);
      mOurs.push_back(s.maxRssKb);
      mRef.push_back(g.maxRssKb);
    }
    double t = Median(tOurs), tr = Median(tRef);
    long m = Median(mOurs), mr = Median(mRef);
    std::printf("%-38s %10.3f %10.3f %8.2f %11ld %11ld %8.2f\n", c.name, t, tr, t / tr, m, mr,
                static_cast<double>(m) / static_cast<double>(mr));
    std::fflush(stdout);
  }
  for (const char *f : {"a1", "a2", "b1", "b2", "c1", "c2", "d1", "d2", "out.vx", "out.ref"})
    unlink((dir + "/" + f).c_str());
  rmdir(dir.c_str());
  return status;
}
