// The prompt's hidden input on a real terminal: echo is off while the
// answer is typed and back on afterwards, after an answer and after an
// interrupt alike.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "client/clientuser.h"
#include "support/error.h"

namespace {

bool EchoOn(int fd) {
  struct termios t;
  return tcgetattr(fd, &t) == 0 && (t.c_lflag & ECHO);
}

// Reads what the child wrote until `want` appears or a second passes.
std::string ReadUntil(int fd, const std::string &want) {
  std::string got;
  char buf[256];
  while (got.find(want) == std::string::npos) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, n);
  }
  return got;
}

TEST(PromptNoEcho, TerminalIsRestoredOnEveryWayOut) {
  for (bool interrupt : {false, true}) {
    SCOPED_TRACE(interrupt ? "interrupted" : "answered");
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ASSERT_TRUE(EchoOn(slave));
    pid_t pid = fork();
    if (pid == 0) {
      setsid();
      dup2(slave, 0);
      dup2(slave, 1);
      ClientUser ui;
      StrBuf rsp;
      Error e;
      ui.Prompt(StrRef("Password: "), rsp, 1, &e);
      _exit(!e.Test() && rsp == "pw" ? 0 : 1);
    }
    EXPECT_NE(ReadUntil(master, "Password: ").find("Password: "), std::string::npos);
    // The prompt is out before echo goes off; give the child a moment.
    for (int i = 0; i < 100 && EchoOn(slave); ++i) usleep(10000);
    EXPECT_FALSE(EchoOn(slave));
    if (interrupt)
      kill(pid, SIGINT);
    else
      ASSERT_EQ(write(master, "pw\n", 3), 3);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), interrupt ? 255 : 0);
    EXPECT_TRUE(EchoOn(slave));
    close(master);
    close(slave);
  }
}

}  // namespace
