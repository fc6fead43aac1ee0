/*
 * Turns one process-wide timer and the stop signals into interruptions of blocking calls. The
 * handlers share a stop flag, a wake flag and an address with the normal code; once the stop flag
 * is set, neither Arm nor Disarm can silence the tick. Install must run before Arm, since an
 * unhandled SIGALRM ends the process.
 */
#include "vxtestd/interrupter.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

namespace {

volatile sig_atomic_t stopRequested = 0;
volatile sig_atomic_t haveWake = 0;
sockaddr_in wakeAddress;

constexpr int kTickMs = 100;

void SetTimer(int firstMs) {
  itimerval t{};
  t.it_value.tv_sec = firstMs / 1000;
  t.it_value.tv_usec = (firstMs % 1000) * 1000;
  // A zero first value would disarm the timer.
  if (firstMs <= 0) t.it_value.tv_usec = 1000;
  t.it_interval.tv_usec = kTickMs * 1000;
  setitimer(ITIMER_REAL, &t, nullptr);
}

// Empty, but needed: ignoring the signal would not interrupt a blocked call.
void OnAlarm(int) {}

void OnStop(int) {
  stopRequested = 1;
  SetTimer(kTickMs);
  if (haveWake) {
    // socket, connect and close are safe in a signal handler.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s >= 0) {
      (void)connect(s, reinterpret_cast<const sockaddr *>(&wakeAddress), sizeof wakeAddress);
      close(s);
    }
  }
}

void Handle(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: blocked calls must return
  sigaction(sig, &sa, nullptr);
}

}  // namespace

namespace Interrupter {

void Install() {
  Handle(SIGALRM, OnAlarm);
  Handle(SIGTERM, OnStop);
  Handle(SIGINT, OnStop);
}

void SetWakeAddress(const sockaddr_in &listening) {
  wakeAddress = listening;
  // Set after the address, so a stop signal during the first copy does not use a half-written one.
  haveWake = 1;
}

void Arm(int ms) { SetTimer(stopRequested ? kTickMs : ms); }

void Disarm() {
  if (stopRequested) return;
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
}

bool StopRequested() { return stopRequested != 0; }

long long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace Interrupter
