/*
 * Starts vxskillserver for the tests and turns its output into text that compares equal on every
 * machine. A batch run takes its environment from SkillRunOptions and passes the result through
 * Stable. An interactive run goes through SkillChild, which forks the program with two pipes:
 * Start must come first, Write and ReadLine then alternate, and Wait closes both pipe ends and
 * reaps the child. Output wanted up to the end has to be read before Wait, which closes `out`.
 */
#include "skillrun.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

std::string ReplaceAll(std::string text, const std::string &from, const std::string &to) {
  // An empty `from` is found at every position, so the loop below would not end.
  if (from.empty()) return text;
  // The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
  // again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

vxtest::RunOptions SkillRunOptions(const std::string &work, int port, const std::string &input) {
  vxtest::RunOptions o;
  o.input = input;
  o.cwd = work;
  o.env = {{"VXPORT", "127.0.0.1:" + std::to_string(port)},
           {"VXUSER", "tester"},
           {"VXCLIENT", "testws"},
           {"VXHOST", "testhost"},
           {"PWD", work}};
  o.unsetEnv = {"VXCONFIG", "VXPASSWD", "VXCHARSET", "VXLANGUAGE",
                "VXEDITOR", "VXDIFF",   "VXPAGER",   "VXMERGE"};
  o.timeoutSeconds = 60;
  return o;
}

std::string Stable(const std::string &text, const std::string &work, int port) {
  std::string s = ReplaceAll(text, work, "$WORK");
  if (port > 0) s = ReplaceAll(s, ":" + std::to_string(port), ":$PORT");
  // The error marker begins with the plain one, so it has to go first; otherwise a stray "err"
  // would stay behind.
  s = ReplaceAll(s, "vxskillservercmddoneerr", "<doneerr>\n");
  // "<doneerr>" no longer holds the plain marker, so this finds only the others.
  return ReplaceAll(s, "vxskillservercmddone", "<done>\n");
}

int UnusedPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname then reports. The result is 0
  // when any call fails.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (s >= 0 && bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  if (s >= 0) close(s);
  return port;
}

void SkillChild::Start(const vxtest::RunOptions &o) {
  int toChild[2], fromChild[2];
  // Close-on-exec: a server started later must not hold our ends open.
  ASSERT_EQ(pipe2(toChild, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(fromChild, O_CLOEXEC), 0);
  std::string program = vxtest::BuiltProgram("vxskillserver");
  pid = fork();
  if (pid == 0) {
    // Copies made by dup2 do not inherit close-on-exec, so streams 0 and 1 survive the exec.
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    close(toChild[0]);
    close(toChild[1]);
    close(fromChild[0]);
    close(fromChild[1]);
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
    for (const auto &kv : o.env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    for (const std::string &name : o.unsetEnv) unsetenv(name.c_str());
    execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  // While the parent held the child's writing end, ReadToEnd would not see the end of the output.
  close(toChild[0]);
  close(fromChild[1]);
  in = toChild[1];
  out = fromChild[0];
}

void SkillChild::Write(const std::string &s) {
  ASSERT_EQ(write(in, s.data(), s.size()), static_cast<ssize_t>(s.size()));
}

std::string SkillChild::ReadLine(int seconds) {
  static const std::string kMarker = "vxskillservercmddone";
  std::string got;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  pollfd p = {out, POLLIN, 0};
  char c;
  // One byte at a time, so nothing after the marker is taken.
  while (got.find(kMarker) == std::string::npos) {
    // Recomputed for each byte, so `seconds` limits the whole wait and not each gap.
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0 || read(out, &c, 1) != 1) {
      ADD_FAILURE() << "no done marker; got: " << got;
      return got;
    }
    got += c;
  }
  // The "err" of the error form was written together with the rest.
  while (got.size() < got.find(kMarker) + kMarker.size() + 3 && poll(&p, 1, 0) > 0 && read(out, &c, 1) == 1)
    got += c;
  return got;
}

std::string SkillChild::ReadToEnd() {
  std::string all;
  char buf[4096];
  ssize_t n;
  while ((n = read(out, buf, sizeof buf)) > 0) all.append(buf, n);
  return all;
}

int SkillChild::Wait() {
  // The child sees the end of its input here; waiting first could block forever.
  if (in >= 0) close(in);
  in = -1;
  int raw = 0;
  waitpid(pid, &raw, 0);
  close(out);
  out = -1;
  // A child ended by SIGTERM (15) gives 143.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}
