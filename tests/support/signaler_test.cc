// Interrupt callbacks and echo control. Interrupts are raised in child
// processes, since the handler ends the process.

#include "support/signaler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "support/noecho.h"

namespace {

// This runs inside a signal handler, where write may be called but stdio may not. It goes to
// descriptor 2 because the exit tests match what the child prints on stderr.
void Say(void *arg) {
  const char *text = static_cast<const char *>(arg);
  ssize_t n = write(2, text, 1);
  (void)n;
}

// Registered as 1, x, 2, 3 with x removed, the callbacks print 321. The closing _exit(0) is
// reached if the interrupt did not end the child, and then the status check fails.
TEST(Signaler, CallbacksRunMostRecentFirstAndTheProcessEnds) {
  static char one[] = "1", two[] = "2", three[] = "3", gone[] = "x";
  EXPECT_EXIT(
      {
        signaler.OnIntr(Say, one);
        signaler.OnIntr(Say, gone);
        signaler.OnIntr(Say, two);
        signaler.OnIntr(Say, three);
        signaler.DeleteOnIntr(gone);
        raise(SIGINT);
        _exit(0);
      },
      testing::ExitedWithCode(255), "^321$");
}

int calls = 0;

void Count(void *) { ++calls; }

// The argument doubles as the key of the registration, so the callback can remove itself with the
// pointer it is given.
void Leave(void *self) {
  ++calls;
  signaler.DeleteOnIntr(self);
}

TEST(Signaler, ACallbackMayRemoveItsOwnRegistration) {
  static int first, self;
  signaler.OnIntr(Count, &first);
  signaler.OnIntr(Leave, &self);
  calls = 0;
  // Calling Intr directly returns to the test, unlike a raised signal. The first call runs both
  // callbacks, the second just Count, which is then removed because signaler is shared by the
  // whole process.
  signaler.Intr();
  EXPECT_EQ(calls, 2);
  calls = 0;
  signaler.Intr();
  EXPECT_EQ(calls, 1);
  signaler.DeleteOnIntr(&first);
}

// Status 7 tells this handler from the 255 of the signaler's own.
void OwnHandler(int) { _exit(7); }

TEST(Signaler, LeavesSomeoneElsesHandlerInPlace) {
  EXPECT_EXIT(
      {
        signal(SIGINT, OwnHandler);
        signaler.Catch();
        raise(SIGINT);
        _exit(0);
      },
      testing::ExitedWithCode(7), "");
}

TEST(Signaler, BlockIgnoresInterrupts) {
  EXPECT_EXIT(
      {
        signaler.Catch();
        signaler.Block();
        raise(SIGINT);
        _exit(3);
      },
      testing::ExitedWithCode(3), "");
}

TEST(NoEcho, TurnsEchoOffAndBackOn) {
  // The slave side of a pseudo-terminal takes the place of standard input, which NoEcho works on.
  // O_NOCTTY keeps it from becoming the controlling terminal of the test.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal";
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  int savedStdin = dup(0);
  dup2(slave, 0);
  struct termios t;
  ASSERT_EQ(tcgetattr(0, &t), 0);
  // The flags are set first so that their return below proves a restore, whatever the terminal
  // started with.
  t.c_lflag |= ECHO | ECHOE | ECHOK;
  tcsetattr(0, TCSANOW, &t);
  {
    NoEcho quiet;
    tcgetattr(0, &t);
    EXPECT_EQ(t.c_lflag & (ECHO | ECHOE | ECHOK | ECHONL), 0u);
  }
  tcgetattr(0, &t);
  EXPECT_EQ(t.c_lflag & (ECHO | ECHOE | ECHOK), static_cast<tcflag_t>(ECHO | ECHOE | ECHOK));
  dup2(savedStdin, 0);
  close(savedStdin);
  close(slave);
  close(master);
}

TEST(NoEcho, AnInterruptWhileTypingRestoresTheTerminal) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal";
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  struct termios t;
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  t.c_lflag |= ECHO;
  tcsetattr(slave, TCSANOW, &t);
  // The object is never deleted, so no destructor can restore the echo; that is left to the
  // interrupt. Parent and child share the terminal, so the parent can read the result afterwards.
  EXPECT_EXIT(
      {
        dup2(slave, 0);
        new NoEcho;
        struct termios off;
        if (tcgetattr(0, &off) != 0 || (off.c_lflag & ECHO)) _exit(1);
        raise(SIGINT);
        _exit(0);
      },
      testing::ExitedWithCode(255), "");
  tcgetattr(slave, &t);
  EXPECT_NE(t.c_lflag & ECHO, 0u);
  close(slave);
  close(master);
}

// With /dev/null as input there are no terminal settings to change, and both constructor and
// destructor must cope with that.
TEST(NoEcho, NothingHappensWithoutATerminal) {
  int savedStdin = dup(0);
  int devnull = open("/dev/null", O_RDONLY);
  dup2(devnull, 0);
  { NoEcho quiet; }
  dup2(savedStdin, 0);
  close(savedStdin);
  close(devnull);
}

}  // namespace
