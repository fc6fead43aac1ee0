/*
 * Makes RCS archives for the DM tests and reads them back. Workspace pairs a work tree with an
 * archive tree in one temporary directory, and its check-ins run the real co and ci through
 * MustRun, so a failing tool fails the test. Rlog turns the tool's printed history into a map to
 * compare against. The remaining helpers write sparse archives directly, keep truncating a file
 * during a read, and run code in a child under a time limit.
 */
#include "rcsfixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace gdmtest {

int InChildWithin(int seconds, const std::function<int()> &body) {
  // Output still buffered at the fork would otherwise be in both processes and could be printed
  // twice.
  fflush(nullptr);
  pid_t pid = fork();
  // _exit skips the exit handlers inherited from the test program. Only the low eight bits of the
  // result reach the parent.
  if (pid == 0) _exit(body());
  if (pid < 0) return -1;
  int st = 0;
  // One poll every 10 ms makes 100 a second, so a limit of 2 seconds allows 200 polls.
  for (int i = 0; i < seconds * 100; ++i) {
    if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  // Collects the killed child so that it does not stay behind as a zombie.
  waitpid(pid, &st, 0);
  return -1;
}

bool WriteHoleArchive(const std::string &path, long long logHole, long long textHole) {
  // The header stops inside the opened log string, so whatever follows, hole or text, becomes the
  // log.
  const std::string head =
      "head\t1.1;\naccess;\nsymbols;\nlocks; strict;\ncomment\t@# @;\n\n\n1.1\ndate\t2005.01.02.03.04.05;\t"
      "author joe;\tstate Exp;\nbranches;\nnext\t;\n\n\ndesc\n@@\n\n\n1.1\nlog\n@";
  // Each piece is text written at the offset after the previous piece and
  // the hole that follows it.
  struct Piece {
    std::string text;
    long long holeAfter;
  } pieces[] = {{head + (logHole ? "" : "a log\n"), logHole}, {"@\ntext\n@", textHole}, {"@\n", 0}};
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  off_t at = 0;
  for (const Piece &p : pieces) {
    ok = ok && pwrite(fd, p.text.data(), p.text.size(), at) == static_cast<ssize_t>(p.text.size());
    // Stepping past the hole without writing makes the next pwrite leave a gap, which reads as NUL
    // bytes.
    at += static_cast<off_t>(p.text.size() + p.holeAfter);
  }
  // close comes first in the condition so that the descriptor is released even after a failed
  // write.
  return close(fd) == 0 && ok;
}

FileCutter::FileCutter(const std::string &path) {
  // Read before the thread starts, so the copy is taken before the first cut.
  std::string whole = vxtest::ReadFile(path);
  thread_ = std::thread([this, path, whole] {
    while (!stop_) {
      // Opened without O_TRUNC: the content is written over the file in place, and only ftruncate
      // shortens it.
      int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return;
      bool ok = write(fd, whole.data(), whole.size()) == static_cast<ssize_t>(whole.size()) &&
                ftruncate(fd, 100) == 0;
      close(fd);
      if (!ok) return;
    }
  });
}

FileCutter::~FileCutter() {
  // The flag must be set before the join, or the loop would keep running and the join would not
  // return.
  stop_ = true;
  thread_.join();
}

void MustRun(const std::vector<std::string> &argv, const std::string &cwd) {
  vxtest::RunOptions opts;
  opts.cwd = cwd;
  vxtest::RunResult r = vxtest::Run(argv, opts);
  std::string line;
  for (const std::string &a : argv) line += a + " ";
  // A failed ASSERT returns from this function only; the caller carries on with its next step.
  ASSERT_EQ(r.status, 0) << line << "\n" << r.out << r.err;
}

Workspace::Workspace() : work_(dir_.Sub("work")), archive_(dir_.Sub("archive")) {
  vxtest::WriteFile(work_ + "/CRCSROOT", "../archive\n");
  vxtest::WriteFile(archive_ + "/.keep", "");
}

void Workspace::Touch(const std::string &rel) const { vxtest::WriteFile(work_ + "/" + rel, ""); }

void Workspace::CheckIn(const std::string &rel, const std::string &content, const std::string &log,
                        const std::string &date, const std::string &from, const std::string &rev) {
  std::string file = archive_ + "/" + rel;
  std::string dir = file.substr(0, file.rfind('/'));
  std::string name = file.substr(file.rfind('/') + 1);
  bool exists = vxtest::FileExists(file + ",v");
  // The lock lets ci add a revision to an existing archive. This runs before the write below
  // because co puts the old content in the same file.
  if (exists) MustRun({"co", "-q", "-l" + from, name}, dir);
  vxtest::WriteFile(file, content);
  std::vector<std::string> ci = {"ci", "-q", "-d" + date, "-m" + log};
  if (!rev.empty()) ci.push_back("-r" + rev);
  if (!exists) ci.push_back("-t-initial");
  // -f makes a revision even when the content is unchanged; -i creates the archive.
  ci.push_back(exists ? "-f" : "-i");
  ci.push_back(name);
  MustRun(ci, dir);
}

std::map<std::string, RlogRevision> Rlog(const std::string &archive) {
  vxtest::RunResult r = vxtest::Run({"rlog", archive});
  EXPECT_EQ(r.status, 0) << r.err;
  std::map<std::string, RlogRevision> revs;
  const std::string sep = "----------------------------\n";
  const std::string end = "=============================================================================\n";
  size_t pos = r.out.find(sep);
  while (pos != std::string::npos) {
    pos += sep.size();
    size_t next = r.out.find(sep, pos);
    // The last revision has no separator after it and ends at the closing line of equals signs.
    size_t stop = next == std::string::npos ? r.out.find(end, pos) : next;
    std::string block = r.out.substr(pos, stop - pos);
    std::istringstream in(block);
    std::string head, dateLine;
    std::getline(in, head);
    std::getline(in, dateLine);
    // Nine is the length of "revision ", so "revision 1.2" followed by a tab gives "1.2".
    std::string num = head.substr(9, head.find_first_of("\t\n", 9) - 9);
    RlogRevision rev;
    size_t lk = head.find("locked by: ");
    if (lk != std::string::npos) rev.locker = head.substr(lk + 11, head.find(';', lk) - lk - 11);
    auto field = [&](const std::string &key) {
      size_t at = dateLine.find(key);
      return dateLine.substr(at + key.size(), dateLine.find(';', at) - at - key.size());
    };
    rev.date = field("date: ");
    rev.author = field("author: ");
    rev.state = field("state: ");
    std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An optional branches line precedes the log and is not part of it.
    if (rest.rfind("branches:", 0) == 0) rest = rest.substr(rest.find('\n') + 1);
    rev.log = rest;
    revs[num] = rev;
    pos = next;
  }
  return revs;
}

}  // namespace gdmtest
