#include "vxtestd/depot/depotserver.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <set>

#include "rpc/rpcservice.h"
#include "vxtestd/depot/depotcommand.h"
#include "vxtestd/depot/depotlock.h"
#include "vxtestd/depot/depotsession.h"
#include "vxtestd/depot/depotstore.h"
#include "vxtestd/interrupter.h"

namespace {

// Children are reaped the moment they end, by the handler; it notes them
// here so that the loop can log those that did not end by themselves.
struct Ended {
  pid_t pid;
  int status;
};
constexpr int kEndedRing = 1024;
Ended ended[kEndedRing];
volatile sig_atomic_t endedCount = 0;  // written by the handler only

void OnChild(int) {
  int saved = errno, status = 0;
  for (pid_t pid; (pid = waitpid(-1, &status, WNOHANG)) > 0;) {
    ended[endedCount % kEndedRing] = {pid, status};
    endedCount = endedCount + 1;
  }
  errno = saved;
}

void ReapAtOnce(bool on) {
  struct sigaction sa {};
  sa.sa_handler = on ? OnChild : SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigaction(SIGCHLD, &sa, nullptr);
}

// Logs the connections that ended by a signal since the last call.
void LogKilled(int *seen) {
  for (; *seen < endedCount; ++*seen) {
    const Ended &e = ended[*seen % kEndedRing];
    if (WIFSIGNALED(e.status))
      std::fprintf(stderr, "vxtestd: connection %d ended: killed by signal %d\n", static_cast<int>(e.pid),
                   WTERMSIG(e.status));
  }
}

void Reap(std::set<pid_t> *children, bool wait) {
  for (auto it = children->begin(); it != children->end();) {
    int status = 0;
    pid_t r = waitpid(*it, &status, wait ? 0 : WNOHANG);
    if (r == *it || (r < 0 && errno == ECHILD))
      it = children->erase(it);
    else if (r < 0 && errno == EINTR && wait)
      continue;
    else
      ++it;
  }
}

// A connection in the middle of a long step (a merge, a check-in) sees
// the stop only when the step ends: it gets a few seconds, then is killed.
constexpr int kStopGraceMs = 5000;

void StopAll(std::initializer_list<std::set<pid_t> *> sets) {
  for (std::set<pid_t> *set : sets)
    for (pid_t p : *set) kill(p, SIGTERM);
  for (long long end = Interrupter::NowMs() + kStopGraceMs; Interrupter::NowMs() < end;) {
    bool any = false;
    for (std::set<pid_t> *set : sets) {
      Reap(set, false);
      any = any || !set->empty();
    }
    if (!any) return;
    usleep(20 * 1000);
  }
  for (std::set<pid_t> *set : sets)
    for (pid_t p : *set) kill(p, SIGKILL);
}

// The child's life: its own database connection, one session, then out
// without running the listening process's clean-up.
[[noreturn]] void ServeChild(DepotSession *session, const TestdOptions &o) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The tools the commands run are waited for one by one.
  ReapAtOnce(false);
  int status = 0;
  {
    DepotStore store;
    store.SetCrashPoint(o.crashPoint);
    store.SetCacheLimit(o.cacheBytes);
    std::string error;
    if (!store.Open(o.depotRoot, &error)) {
      std::fprintf(stderr, "vxtestd: %s\n", error.c_str());
      status = 1;
    } else {
      session->SetStore(&store);
      session->Serve();
      store.ClearOwnTemp();
    }
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::fprintf(stderr, "vxtestd: connection %d ended: %s (peak memory %ld KB)\n", static_cast<int>(getpid()),
               session->EndReason().c_str(), ru.ru_maxrss);
  std::fflush(stderr);
  _exit(status);
}

// A line of standard input without its newline; not echoed when it comes
// from a terminal. False at the end of the input.
bool ReadSecret(const char *prompt, std::string *line) {
  constexpr size_t kMaxSecret = 1024;
  bool tty = isatty(0);
  termios old{};
  if (tty && tcgetattr(0, &old) == 0) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    std::fputs(prompt, stderr);
    tcsetattr(0, TCSAFLUSH, &quiet);
  } else {
    tty = false;
  }
  line->clear();
  bool ended = false;
  for (char c; !ended;) {
    ssize_t n = read(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    ended = c == '\n';
    if (!ended && line->size() < kMaxSecret) line->push_back(c);
  }
  if (tty) {
    tcsetattr(0, TCSAFLUSH, &old);
    std::fputc('\n', stderr);
  }
  return ended || !line->empty();
}

}  // namespace

int RunPasswordReset(const TestdOptions &o) {
  // Nothing the depot makes is for other accounts to read.
  umask(077);
  DepotStore store;
  std::string error, first, second;
  if (!store.Open(o.depotRoot, &error)) {
    std::fprintf(stderr, "vxtestd: %s\n", error.c_str());
    return TestdSetupFailed;
  }
  bool typed = ReadSecret("New password: ", &first) && ReadSecret("Again: ", &second);
  if (!typed || first != second) {
    std::fprintf(
        stderr, "vxtestd: %s; %s's password is unchanged\n",
        typed ? "the two passwords differ" : "standard input ended before the password was typed twice",
        o.resetUser.c_str());
    return TestdSetupFailed;
  }
  if (!ResetDepotPassword(&store, o.resetUser, first, &error)) {
    std::fprintf(stderr, "vxtestd: %s\n", error.c_str());
    return TestdSetupFailed;
  }
  std::printf("vxtestd: password of %s set; every login of %s ended\n", o.resetUser.c_str(),
              o.resetUser.c_str());
  return TestdOk;
}

int RunDepotServer(const TestdOptions &o) {
  if (o.quitWithParent) prctl(PR_SET_PDEATHSIG, SIGTERM);
  Interrupter::Install();
  if (o.quitWithParent && getppid() == 1) return TestdOk;

  std::string error, address;
  if (!TestdListenAddress(o.address, &address, &error)) {
    std::fprintf(stderr, "vxtestd: %s\n", error.c_str());
    return TestdSetupFailed;
  }
  // Nothing the depot makes is for other accounts to read.
  umask(077);
  DepotServerLock lock;
  {
    // Made (or repaired) once here; each connection opens it again.
    DepotStore store;
    store.SetCacheLimit(o.cacheBytes);
    if (!store.Open(o.depotRoot, &error) || !lock.Take(store.Root(), &error) || !store.Recover(&error) ||
        !store.ClearTemp(&error)) {
      std::fprintf(stderr, "vxtestd: %s\n", error.c_str());
      return TestdSetupFailed;
    }
    DepotStore::MakePrivate(store.Root());
    // The limit may be lower than the last server's.
    store.Cache()->Prune();
  }
  RpcService service;
  service.Dispatcher(DepotSession::kTable);
  std::string listening;
  if (!TestdListen(&service, address, o.portFile, &listening, &error)) {
    std::fprintf(stderr, "vxtestd: %s\n", error.c_str());
    return TestdSetupFailed;
  }
  lock.Describe(listening);
  std::printf("vxtestd: listening on %s (depot %s)\n", listening.c_str(), o.depotRoot.c_str());
  std::fflush(stdout);

  std::set<pid_t> children, refusers;
  int status = TestdOk, seen = 0;
  ReapAtOnce(true);
  for (int served = 0; !Interrupter::StopRequested() && (!o.maxConnections || served < o.maxConnections);) {
    auto session = std::make_unique<DepotSession>(&service, nullptr, &o);
    bool accepted = session->Accept(&error);
    Reap(&children, false);
    Reap(&refusers, false);
    LogKilled(&seen);
    if (Interrupter::StopRequested()) break;
    if (!accepted) {
      std::fprintf(stderr, "vxtestd: %s\n", error.c_str());
      status = TestdSetupFailed;
      break;
    }
    // Past the cap a connection is told so by a short-lived child; past
    // twice the cap it is closed without a word.
    bool full = children.size() >= static_cast<size_t>(o.connectionCap);
    if (full && refusers.size() >= static_cast<size_t>(o.connectionCap)) {
      std::fprintf(stderr, "vxtestd: connection closed unheard: %d served and as many refused already\n",
                   o.connectionCap);
      session->Forget();
      continue;
    }
    if (full)
      session->SetRefusal("The depot server is busy: it serves " + std::to_string(o.connectionCap) +
                          " connections at once. Try again later.");
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
      service.Unlisten();
      ServeChild(session.get(), o);
    }
    if (pid < 0) std::perror("vxtestd: fork");
    if (pid > 0) (full ? refusers : children).insert(pid);
    session->Forget();
    if (!full) ++served;
  }
  service.Unlisten();
  if (Interrupter::StopRequested()) StopAll({&children, &refusers});
  Reap(&children, true);
  Reap(&refusers, true);
  ReapAtOnce(false);
  LogKilled(&seen);
  return status;
}
