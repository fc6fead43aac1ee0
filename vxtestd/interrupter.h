// Ways out of blocking socket calls for a single-threaded server: the RPC
// layer blocks in read, write and accept with no time limit, so time limits
// and shutdown are signals.
//
// `Interrupter::Install` sets handlers (without SA_RESTART) for SIGALRM,
// SIGTERM and SIGINT. An armed alarm interrupts whatever call is blocking
// once its time is up and then every 100 ms, so a call entered just after
// the first signal is cut short too. SIGTERM and SIGINT set the stop flag,
// keep the alarm ticking, and make one connection to the listening address
// so that a blocked accept returns (accept retries on interruption).
// Process-wide state: one server per process.

#ifndef VX_VXTESTD_INTERRUPTER_H
#define VX_VXTESTD_INTERRUPTER_H

#include <netinet/in.h>

namespace Interrupter {

void Install();
// The address a stop request connects to, to wake a blocked accept.
void SetWakeAddress(const sockaddr_in &listening);
// Ticks from `ms` milliseconds on (at once when a stop was requested).
void Arm(int ms);
// Stops the ticks, unless a stop was requested.
void Disarm();
bool StopRequested();
// Milliseconds on a monotonic clock.
long long NowMs();

}  // namespace Interrupter

#endif
