/*
 * Runs real child processes through the command runner and checks what comes back in the caller's
 * XxxCommand: exit status, captured streams and the return value that tells whether the run itself
 * went through. Many tests use Shell, which zeroes the record, runs one sh script and frees the
 * buffers; the others fill a record themselves and then own out.buf and err.buf. The lower layers
 * are also driven directly, with a pipe, with forked children and with several kinds of path.
 * Signal handlers, gDebug, PATH, the working folder and gToolsBinPath are process-wide, so a test
 * that changes one restores or clears it.
 */
#include "gdm/xxxexec.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "gdm/xxxServerUtil.h"
#include "rcsfixture.h"
#include "testenv.h"

namespace {

struct Result {
  // run is the runner's return value and status the child's exit code or signal number. They are
  // independent: exit 3 gives run 0 and status 3, kill -9 gives run 1 and status 9.
  int run = -1;
  int status = -1;
  int outLen = -1, errLen = -1;
  std::string out, err;
  // A null buffer also leaves an empty string in out or err, so these flags are needed to tell the
  // two apart.
  bool outNull = false, errNull = false;
};

// Runs "sh -c script" and takes the outputs over from the record.
Result Shell(const std::string &script, int outFlags = 0) {
  XxxCommand cmd;
  memset(&cmd, 0, sizeof cmd);
  cmd.out.flags = outFlags;
  Result r;
  r.run = xxxRunCommand(&cmd, "sh", nullptr, "-c", script.c_str(), static_cast<char *>(nullptr));
  r.status = cmd.status;
  r.outLen = cmd.out.len;
  r.errLen = cmd.err.len;
  r.outNull = cmd.out.buf == nullptr;
  r.errNull = cmd.err.buf == nullptr;
  if (cmd.out.buf) r.out.assign(cmd.out.buf, static_cast<size_t>(cmd.out.len));
  if (cmd.err.buf) r.err.assign(cmd.err.buf, static_cast<size_t>(cmd.err.len));
  if (cmd.out.buf) {
    // The NUL sits one past the counted length, so len leaves it out and a kept buffer can also be
    // read as a C string.
    EXPECT_EQ(cmd.out.buf[cmd.out.len], '\0');
  }
  free(cmd.out.buf);
  free(cmd.err.buf);
  return r;
}

TEST(RunCommand, CollectsBothStreamsAndTheExitCode) {
  Result r = Shell("printf out; printf err >&2; exit 3");
  EXPECT_EQ(r.run, 0);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "out");
  EXPECT_EQ(r.err, "err");
}

TEST(RunCommand, SilentChildLeavesBothBuffersNull) {
  Result r = Shell("exit 0");
  EXPECT_EQ(r.run, 0);
  EXPECT_TRUE(r.outNull);
  EXPECT_TRUE(r.errNull);
  EXPECT_EQ(r.outLen, 0);
  EXPECT_EQ(r.errLen, 0);
}

TEST(RunCommand, BuffersGrowPastTheInitialSize) {
  // 1023, 1024 and 1025 lie on both sides of a power of two, where room for the closing NUL
  // matters. 200000 is more than a default Linux pipe holds, so the child can finish only if its
  // output is read while it runs.
  for (int n : {1023, 1024, 1025, 5000, 200000}) {
    Result r = Shell("head -c " + std::to_string(n) + " /dev/zero | tr '\\0' x");
    EXPECT_EQ(r.outLen, n);
    EXPECT_EQ(r.out, std::string(static_cast<size_t>(n), 'x'));
  }
}

TEST(RunCommand, KeepNoneCountsWithoutKeeping) {
  Result r = Shell("head -c 300000 /dev/zero", kKeepNone);
  EXPECT_EQ(r.run, 0);
  EXPECT_TRUE(r.outNull);
  EXPECT_EQ(r.outLen, 300000);
}

// A design file's revision can be larger than 2 GiB; its count must not
// wrap.
TEST(RunCommand, KeepNoneCountsPastTwoGigabytes) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "0123456789", 10), 10);
  // With the write end closed and ten bytes waiting, the read below cannot block.
  close(fds[1]);
  char initial[kCmdInitialBuf];
  XxxOutStream s;
  memset(&s, 0, sizeof s);
  s.fd = fds[0];
  s.buf = initial;
  s.size = kCmdInitialBuf;
  s.flags = kKeepNone;
  s.len = INT_MAX - 5;  // as after the first 2 GiB
  EXPECT_EQ(readCmdData(&s, initial), 10);
  // 2147483642 + 10 is 2147483652, which is INT_MAX + 5. The cast makes this sum in long long,
  // since it would overflow in int.
  EXPECT_EQ(s.len, static_cast<long long>(INT_MAX) + 5);
  close(fds[0]);
}

TEST(RunCommand, FixedAndFurtherArgumentsSkipEmptyOnes) {
  XxxCommand cmd;
  memset(&cmd, 0, sizeof cmd);
  // After sh -c and the script, the next argument becomes $0, so "name" is not printed and "$@"
  // holds only the further arguments. Had the empty one been passed on, the output would be
  // <x><><y z>.
  char a0[] = "-c", a1[] = "printf '<%s>' \"$@\"", a2[] = "name";
  char *fixed[] = {a0, a1, a2, nullptr};
  EXPECT_EQ(xxxRunCommand(&cmd, "sh", fixed, "x", "", "y z", static_cast<char *>(nullptr)), 0);
  EXPECT_STREQ(cmd.out.buf, "<x><y z>");
  free(cmd.out.buf);
  free(cmd.err.buf);
}

TEST(RunCommand, UnstartableProgramReportsThroughStderr) {
  XxxCommand cmd;
  memset(&cmd, 0, sizeof cmd);
  // A failed start looks like a program that ran and exited with 1: the run returns 0 and the
  // reason is in err.buf. A caller that checks only the return value would miss it.
  EXPECT_EQ(xxxRunCommand(&cmd, "/nonexistent/prog", nullptr, static_cast<char *>(nullptr)), 0);
  EXPECT_EQ(cmd.status, 1);
  ASSERT_NE(cmd.err.buf, nullptr);
  EXPECT_EQ(std::string(cmd.err.buf), "Failed to exec /nonexistent/prog - No such file or directory\n");
  free(cmd.out.buf);
  free(cmd.err.buf);
}

TEST(RunCommand, SignalledChildFailsTheRun) {
  Result r = Shell("kill -9 $$");
  EXPECT_EQ(r.run, 1);
  EXPECT_EQ(r.status, 9);
}

void Marker(int) {}

TEST(RunCommand, InterruptDuringRunFailsItAndRestoresHandlers) {
  struct sigaction mine;
  memset(&mine, 0, sizeof mine);
  mine.sa_handler = Marker;
  // The saved handler's flags must come back with it.
  mine.sa_flags = SA_RESTART;
  sigemptyset(&mine.sa_mask);
  struct sigaction old;
  sigaction(SIGINT, &mine, &old);
  testing::internal::CaptureStdout();
  // $PPID is the test process, so the signal reaches the runner while the child is still sleeping.
  // The child then exits with 0, so the interrupt alone makes run 1.
  Result r = Shell("kill -INT $PPID; sleep 0.2; exit 0");
  std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.run, 1);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(said, "Interrupt signal 2 received.\n");
  struct sigaction now;
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, Marker);
  EXPECT_TRUE(now.sa_flags & SA_RESTART);
  sigaction(SIGINT, &old, nullptr);
}

TEST(RunCommand, DebugBitsTraceTheStartAndTheResult) {
  gDebug = kDebugExecStart | kDebugExecResult;
  testing::internal::CaptureStderr();
  Result r = Shell("exit 4");
  std::string said = testing::internal::GetCapturedStderr();
  gDebug = 0;
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(said,
            "  DEBUG: ForkExec: Child is exec'ing <sh>\n"
            "  DEBUG: ForkExec: ...with argv: <sh> <-c> <exit 4>\n"
            "  DEBUG: RunCommand: Program \"sh\" returned 4 - Exited\n");
}

// The shell ends at once; its background job keeps the pipes open a little
// longer, so the shell is long gone before the wait for it.
TEST(RunCommand, HostIgnoringSigchldStillGetsTheExitCode) {
  struct sigaction ignore, before, after;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // While SIGCHLD is ignored the kernel discards the status of ended children and waitpid fails
  // with ECHILD, so the runner cannot leave this setting in force while it needs the exit code.
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &before), 0);
  Result r = Shell("(sleep 0.3) & exit 3");
  // One call restores the earlier setting and also reports the one it replaces, so "after" shows
  // what the runner left behind.
  sigaction(SIGCHLD, &before, &after);
  EXPECT_EQ(r.run, 0);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(after.sa_handler, SIG_IGN) << "the host's own setting is put back";
}

TEST(WaitForChild, DecodesExitAndSignal) {
  pid_t p = fork();
  if (p == 0) _exit(7);
  int status = -1;
  EXPECT_EQ(WaitForChild(p, &status), kChildExited);
  EXPECT_EQ(status, 7);
  p = fork();
  if (p == 0) {
    raise(SIGTERM);
    // Reached only if the signal did not end the child; it stops the forked copy from running on
    // through the remaining tests.
    _exit(0);
  }
  EXPECT_EQ(WaitForChild(p, &status), kChildSignaled);
  EXPECT_EQ(status, SIGTERM);
  // Nothing to wait for: reported and counted as failed, never retried.
  testing::internal::CaptureStderr();
  // The call above has already collected p, so waitpid has no such child. The status becomes -1
  // instead of keeping the old SIGTERM.
  EXPECT_EQ(WaitForChild(p, &status), kChildRunning);
  EXPECT_EQ(status, -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("waitpid failed - "), std::string::npos);
  EXPECT_STREQ(exitStrs[kChildRunning], "Running");
}

// A bare program name is never taken from the current folder, which may be
// an archive root anyone can write to, nor from a relative PATH entry.
TEST(RunCommand, BareNameIsSearchedOnlyAlongAbsolutePath) {
  vxtest::TempDir dir;
  std::string fake = dir.Sub("sh");
  vxtest::WriteFile(fake, "#!/bin/sh\necho planted\n");
  chmod(fake.c_str(), 0755);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  // The result looks like ".::/usr/bin": a dot, an empty entry and then the old value. An empty
  // entry also means the current folder, so both lead to the planted sh and must be passed over.
  setenv("PATH", ("." + std::string(":") + ":" + oldPath).c_str(), 1);
  Result r = Shell("echo real");
  setenv("PATH", oldPath.c_str(), 1);
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(r.out, "real\n");
}

TEST(RunCommand, ToolsFolderIsUsedWhenSet) {
  vxtest::TempDir dir;
  std::string fake = dir.Sub("tool");
  vxtest::WriteFile(fake, "#!/bin/sh\necho from tools \"$1\"\n");
  chmod(fake.c_str(), 0755);
  gToolsBinPath = const_cast<char *>(dir.path().c_str());
  XxxCommand cmd;
  memset(&cmd, 0, sizeof cmd);
  EXPECT_EQ(xxxRunCommand(&cmd, "tool", nullptr, "arg", static_cast<char *>(nullptr)), 0);
  // Later tests expect bare names to be searched along PATH, so the setting must not outlive this
  // run.
  gToolsBinPath = nullptr;
  EXPECT_STREQ(cmd.out.buf, "from tools arg\n");
  free(cmd.out.buf);
  free(cmd.err.buf);
}

TEST(MapFile, ReadsWholeRegularFilesOnly) {
  vxtest::TempDir dir;
  vxtest::WriteFile(dir.Sub("f"), "hello");
  vxtest::WriteFile(dir.Sub("empty"), "");
  ASSERT_EQ(mkfifo(dir.Sub("fifo").c_str(), 0600), 0);
  size_t len = 0;
  void *m = xxxMapFile(dir.Sub("f").c_str(), &len);
  ASSERT_NE(m, nullptr);
  // The string is built from the returned length, as mapped file content brings no closing NUL of
  // its own.
  EXPECT_EQ(std::string(static_cast<char *>(m), len), "hello");
  xxxUnMapFile(m, len);
  // A FIFO used to block the open until someone wrote to it.
  for (const char *name : {"empty", "missing", "fifo", "."}) {
    EXPECT_EQ(gdmtest::InChildWithin(10, [&] { return xxxMapFile(dir.Sub(name).c_str(), &len) ? 1 : 0; }), 0)
        << name;
  }
}

}  // namespace
