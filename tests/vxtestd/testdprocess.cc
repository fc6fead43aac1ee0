/*
 * Forks and execs the server binary, learns its port from a file the server writes, and turns its
 * end into one status number. Start has to come first, since it sets the pid and port that later
 * calls read. WaitExit and Stop both reap the child and set pid_ to -1, so calls after that return
 * the saved status instead of signalling a pid that is no longer ours.
 */
#include "testdprocess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Follows the shell's convention: exit code 2 stays 2, and death by SIGKILL (9) becomes 137.
int DecodeStatus(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

}  // namespace

TestdProcess::~TestdProcess() {
  if (pid_ > 0) Stop();
}

bool TestdProcess::Start(const std::string &scenario, const std::vector<std::string> &flags) {
  std::string program = vxtest::BuiltProgram("vxtestd");
  if (program.empty()) {
    ADD_FAILURE() << "vxtestd is not built";
    return false;
  }
  std::vector<std::string> args = {program, "-p", "0", "-f", dir_.Sub("port"), "-t", dir_.Sub("transcript"),
                                   "-q"};
  if (!scenario.empty()) {
    vxtest::WriteFile(dir_.Sub("scenario.vxs"), scenario);
    args.push_back("-s");
    args.push_back(dir_.Sub("scenario.vxs"));
  }
  args.insert(args.end(), flags.begin(), flags.end());

  pid_ = fork();
  if (pid_ == 0) {
    int out = open(dir_.Sub("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(dir_.Sub("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char *> argv;
    // These pointers reach into args, so args must not change before execv.
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails; _exit keeps the child from running the test program's exit
    // handlers.
    _exit(127);
  }
  // Polls for about 10 s at most: 1000 rounds of 10 ms.
  for (int i = 0; i < 1000; ++i) {
    if (vxtest::FileExists(dir_.Sub("port"))) {
      port_ = std::atoi(vxtest::ReadFile(dir_.Sub("port")).c_str());
      return port_ > 0;
    }
    if (WaitExit(0) >= 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "vxtestd did not start: " << stderrText();
  return false;
}

int TestdProcess::WaitExit(int seconds) {
  if (pid_ <= 0) return status_;
  // WaitExit(0) checks once without sleeping; WaitExit(1) checks up to 101 times with 100 sleeps
  // between.
  for (int i = 0; i <= seconds * 100; ++i) {
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
      pid_ = -1;
      status_ = DecodeStatus(raw);
      return status_;
    }
    if (i < seconds * 100) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

int TestdProcess::Stop() {
  if (pid_ <= 0) return status_;
  kill(pid_, SIGTERM);
  if (WaitExit(10) < 0) {
    ADD_FAILURE() << "vxtestd ignored SIGTERM";
    kill(pid_, SIGKILL);
    int raw = 0;
    waitpid(pid_, &raw, 0);
    pid_ = -1;
    status_ = DecodeStatus(raw);
  }
  return status_;
}

std::string TestdProcess::address() const { return "127.0.0.1:" + std::to_string(port_); }

std::string TestdProcess::transcript() const { return vxtest::ReadFile(dir_.Sub("transcript")); }

std::string TestdProcess::stderrText() const {
  return vxtest::FileExists(dir_.Sub("stderr")) ? vxtest::ReadFile(dir_.Sub("stderr")) : std::string();
}
