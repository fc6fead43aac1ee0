/*
 * Saves the terminal settings, clears the echo flags and puts the saved settings back once, from
 * the destructor or the interrupt callback, whichever comes first.
 */
#include "support/noecho.h"

#include <unistd.h>

#include <cstdio>

#include "support/signaler.h"

NoEcho::NoEcho() {
  if (tcgetattr(0, &saved) != 0) return;
  modified = saved;
  modified.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL);
  if (tcsetattr(0, TCSANOW, &modified) != 0) return;
  echoOff = registered = true;
  signaler.OnIntr(OnIntr, this);
}

NoEcho::~NoEcho() {
  if (!registered) return;
  // Buffered prompt text must reach the terminal before Restore writes its newline directly.
  std::fflush(stdout);
  Restore();
  signaler.DeleteOnIntr(this);
}

void NoEcho::OnIntr(void *self) { static_cast<NoEcho *>(self)->Restore(); }

// Only calls that are safe inside a signal handler.
void NoEcho::Restore() {
  if (!echoOff) return;
  tcsetattr(0, TCSANOW, &saved);
  ssize_t n = write(1, "\n", 1);
  (void)n;
  echoOff = false;
}
