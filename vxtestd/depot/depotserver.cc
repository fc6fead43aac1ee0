#include "vxtestd/depot/depotserver.h"

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <set>

#include "rpc/rpcservice.h"
#include "vxtestd/depot/depotlock.h"
#include "vxtestd/depot/depotsession.h"
#include "vxtestd/depot/depotstore.h"
#include "vxtestd/interrupter.h"

namespace {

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

// The child's life: its own database connection, one session, then out
// without running the listening process's clean-up.
[[noreturn]] void ServeChild(DepotSession *session, const TestdOptions &o) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  int status = 0;
  {
    DepotStore store;
    store.SetCrashPoint(o.crashPoint);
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
  std::fflush(stderr);
  _exit(status);
}

}  // namespace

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
    if (!store.Open(o.depotRoot, &error) || !lock.Take(store.Root(), &error) || !store.Recover(&error) ||
        !store.ClearTemp(&error)) {
      std::fprintf(stderr, "vxtestd: %s\n", error.c_str());
      return TestdSetupFailed;
    }
    DepotStore::MakePrivate(store.Root());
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

  std::set<pid_t> children;
  int status = TestdOk;
  for (int served = 0; !Interrupter::StopRequested() && (!o.maxConnections || served < o.maxConnections);) {
    auto session = std::make_unique<DepotSession>(&service, nullptr, &o);
    bool accepted = session->Accept(&error);
    Reap(&children, false);
    if (Interrupter::StopRequested()) break;
    if (!accepted) {
      std::fprintf(stderr, "vxtestd: %s\n", error.c_str());
      status = TestdSetupFailed;
      break;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
      service.Unlisten();
      ServeChild(session.get(), o);
    }
    if (pid < 0) std::perror("vxtestd: fork");
    if (pid > 0) children.insert(pid);
    session->Forget();
    ++served;
  }
  service.Unlisten();
  if (Interrupter::StopRequested())
    for (pid_t p : children) kill(p, SIGTERM);
  Reap(&children, true);
  return status;
}
