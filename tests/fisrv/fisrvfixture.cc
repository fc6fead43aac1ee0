/*
 * Runs vxfisrv as a child process and sends it requests through mpscall. Both programs get the
 * same environment map, which is how a client finds the server's private names directory. Start
 * forks and waits for the service's socket, and Request turns its strings into list text and hands
 * them to Call. Running does the bookkeeping for the others: it collects the ended child, records
 * its status and removes its trace file, so WaitExit, Stop and the destructor all go through it.
 */
#include "fisrvfixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

namespace fisrvtest {

std::string Q(const std::string &s) {
  std::string out = "\"";
  for (char c : s) {
    // A quote or backslash gets a backslash in front: a"b becomes "a\"b".
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string L(const std::vector<std::string> &strings) {
  if (strings.empty()) return "nil";
  std::string out = "(";
  for (size_t i = 0; i < strings.size(); ++i) out += (i ? " " : "") + Q(strings[i]);
  return out + ")";
}

Server::Server(const std::string &dir) : tmpDir_(dir + "/tmp"), namesDir_(dir + "/names") {
  vxtest::WriteFile(tmpDir_ + "/.keep", "");
  env_["MPS_DIR"] = namesDir_;
  env_["TMPDIR"] = tmpDir_;
}

Server::~Server() { Stop(); }

std::string Server::Program(const std::string &name) const {
  return binDir_.empty() ? vxtest::BuiltProgram(name) : binDir_ + "/" + name;
}

bool Server::Start(const std::string &cwd, bool waitForService) {
  std::string program = Program("vxfisrv");
  if (program.empty()) return false;
  status_ = -1;
  pid_ = fork();
  if (pid_ < 0) return false;
  // pid_ goes back to -1 when the end is noticed, while this copy stays for building file names.
  startedPid_ = pid_;
  if (pid_ == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    // The trace file a dead process of the same number left in /tmp would
    // otherwise be appended to, and its lines read as this server's.
    char trace[64];
    snprintf(trace, sizeof trace, "/tmp/vxfisrv.%d", static_cast<int>(getpid()));
    unlink(trace);
    for (const auto &kv : env_) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    if (beforeExec_) beforeExec_(getpid());
    execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  std::string socket = namesDir_ + "/vxfisrv@2.0";
  // 3000 rounds of 10 ms make about 30 seconds.
  for (int i = 0; i < 3000; ++i) {
    if (!Running()) return !waitForService;
    if (waitForService && vxtest::FileExists(socket)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !waitForService;
}

bool Server::Running() {
  if (pid_ < 0) return false;
  int st;
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == 0) return true;
  // An end by signal is reported as 128 plus its number, so SIGTERM (15) gives 143.
  if (r == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  unlink(("/tmp/vxfisrv." + std::to_string(pid_)).c_str());
  // Forgetting the pid keeps a later Stop from signalling an unrelated process that was given the
  // same number.
  pid_ = -1;
  return false;
}

int Server::WaitExit(int seconds) {
  for (int i = 0; i < seconds * 100; ++i) {
    if (!Running()) return status_;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return Running() ? -1 : status_;
}

void Server::Stop() {
  if (!Running()) return;
  kill(pid_, SIGTERM);
  WaitExit(10);
}

vxtest::RunResult Server::Call(const std::vector<std::string> &args) const {
  std::vector<std::string> argv = {Program("mpscall"), "-v", "2.0", "vxfisrv", "gdmIfsMsgHandler"};
  argv.insert(argv.end(), args.begin(), args.end());
  vxtest::RunOptions opts;
  opts.env = env_;
  // Generous for one request; a server that hangs fails the test, not CI.
  opts.timeoutSeconds = 30;
  return vxtest::Run(argv, opts);
}

std::string Server::Request(const std::vector<std::string> &keywords, const std::vector<std::string> &files,
                            const std::string &s3, const std::string &s4, const std::string &s0) const {
  // The second argument is always an empty string.
  vxtest::RunResult r = Call({Q(s0), Q(""), L(keywords), Q(s3), Q(s4), L(files)});
  if (r.status != 0) return "exit " + std::to_string(r.status) + ": " + r.err;
  std::string out = r.out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace fisrvtest
