// The transport's process state: defined procedures, open handles with the
// clients of exported services, and timers. One thread owns it all.
//
// Handles and clients carry serial numbers so the event loop can tell, after
// a callback, whether what it was serving still exists (a callback may close
// anything, or everything through mpscExit).

#ifndef VX_MPS_MPSSTATE_H
#define VX_MPS_MPSSTATE_H

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mps/mps.h"

namespace mps {

struct Procedure {
  mpsProcedureFn fn = nullptr;
  int minArgs = 0;
  int maxArgs = 0;
  std::string types;
};

struct Client {
  uint64_t serial = 0;
  int number = 0;  // given to the client-exit callback
  int fd = -1;
  std::string in;   // bytes read, not yet a whole message
  std::string out;  // answers not yet written
};

struct Timer {
  emTimerId id = 0;
  int64_t due = 0;  // monotonic milliseconds
  emTimeoutFn fn = nullptr;
  void *data = nullptr;
};

struct State {
  std::map<std::string, Procedure> procedures;
  // Raw: each is also the C caller's handle until mpsClose; DestroyHandle deletes it.
  std::vector<mpsHandle *> handles;  // every open handle, in order of opening
  std::vector<Timer> timers;         // in order of adding
  emTimerId nextTimer = 1;
  uint64_t nextSerial = 1;
};

State &TheState();

// Removes handle from the state and releases it; an exported service's
// socket goes too. Its clients are closed without exit callbacks.
void DestroyHandle(mpsHandle *handle);

// Whether a type letter of mpsDefineProcedure accepts value.
bool TypeAccepts(char letter, const mpsObj *value);

// Runs one received message of a client of service and gives the answer
// frame: an error answer when memory ran out, empty when not even that could
// be made. The call may close the service or its client; the caller checks.
std::string Serve(mpsHandle *service, const unsigned char *payload, size_t n);

// Milliseconds of the monotonic clock.
int64_t NowMillis();

}  // namespace mps

// Opaque to C callers.
struct mpsHandle {
  uint64_t serial = 0;
  bool exported = false;
  int fd = -1;       // listening socket, or the connection of an import
  std::string name;  // "service version", for texts
  std::string path;  // socket of an exported service
  dev_t dev = 0;     // identity of that socket, so only ours is removed
  ino_t ino = 0;
  std::set<std::string> procedures;
  mpsClientExitFn exitFn = nullptr;
  std::vector<mps::Client> clients;
  int nextClient = 1;
  // Out of descriptors: accepting waits until acceptAfter (monotonic
  // milliseconds), and the condition is reported once until an accept works.
  int64_t acceptAfter = 0;
  bool outOfDescriptors = false;
};

#endif
