// The lock that makes a server the only one of its depot root: ROOT/
// server.lock, held from the start of the listening process until it and
// every connection it forked have ended (a forked child inherits the
// lock; the tools the depot runs do not). The file names the holder, so
// a second server can say whose the root is.
//
// While the lock is held nobody else may clear what the running server
// keeps under the root (temporary folders, builds of submits).

#ifndef VX_VXTESTD_DEPOT_DEPOTLOCK_H
#define VX_VXTESTD_DEPOT_DEPOTLOCK_H

#include <string>

class DepotServerLock {
 public:
  DepotServerLock() = default;
  ~DepotServerLock();
  DepotServerLock(const DepotServerLock &) = delete;
  DepotServerLock &operator=(const DepotServerLock &) = delete;

  // Takes the lock of `root` (which must exist) at once; false with
  // `error` naming the server that holds it, or the failing call.
  bool Take(const std::string &root, std::string *error);
  // Records who holds it: this process and `address`.
  void Describe(const std::string &address);

 private:
  int fd = -1;
  std::string path;
};

#endif
