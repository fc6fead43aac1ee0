// The event loop: accepting clients, reading calls and writing answers,
// timers and client exits; and the transport's start and end.

#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "mps/mpserror.h"
#include "mps/mpsobj.h"
#include "mps/mpsstate.h"
#include "mps/mpswire.h"

namespace mps {

namespace {

// How long accepting rests when the process is out of descriptors: the
// listening socket stays readable, so retrying at once would spin.
constexpr int64_t kAcceptRestMillis = 250;
// Bytes of unfinished messages held for all clients together. One client
// holds at most one frame (kMaxMessage and its length); without a common
// bound, many clients each holding most of a frame could exhaust memory.
constexpr size_t kMaxPendingInput = 4 * (kMaxMessage + 4);

mpsHandle *FindHandle(uint64_t serial) {
  for (mpsHandle *h : TheState().handles) {
    if (h->serial == serial) return h;
  }
  return nullptr;
}

Client *FindClient(mpsHandle *h, uint64_t serial) {
  for (Client &c : h->clients) {
    if (c.serial == serial) return &c;
  }
  return nullptr;
}

// Closes a client and tells the service's callback, after the client is
// gone, so the callback sees the true count.
void DropClient(mpsHandle *h, uint64_t serial) {
  auto it =
      std::find_if(h->clients.begin(), h->clients.end(), [&](const Client &c) { return c.serial == serial; });
  if (it == h->clients.end()) return;
  int number = it->number;
  close(it->fd);
  h->clients.erase(it);
  if (h->exitFn) h->exitFn(number, h->clients.empty());
}

bool OutOfDescriptors(int err) { return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM; }

void AcceptClients(mpsHandle *h) {
  State &st = TheState();
  for (;;) {
    int fd = accept4(h->fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      int err = errno;
      if (err == EINTR || err == ECONNABORTED) continue;
      if (OutOfDescriptors(err)) {
        // New clients wait in the backlog until descriptors are free again.
        if (!h->outOfDescriptors) {
          ReportError("%s: cannot take a new client: %s; new clients wait until descriptors are free",
                      h->name.c_str(), strerror(err));
        }
        h->outOfDescriptors = true;
        h->acceptAfter = NowMillis() + kAcceptRestMillis;
      } else if (err != EAGAIN && err != EWOULDBLOCK) {
        ReportError("%s: cannot take a new client: %s", h->name.c_str(), strerror(err));
      }
      return;
    }
    h->outOfDescriptors = false;
    ucred cred;
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) {
      ReportError("%s: refused a client running as user %d", h->name.c_str(),
                  len == sizeof cred ? int(cred.uid) : -1);
      close(fd);
      continue;
    }
    Client c;
    c.serial = st.nextSerial++;
    c.number = h->nextClient++;
    c.fd = fd;
    try {
      h->clients.push_back(c);
    } catch (const std::bad_alloc &) {
      ReportError("%s: a new client was closed: out of memory", h->name.c_str());
      close(fd);
    }
  }
}

// Writes what is pending; false when the client is gone.
bool Flush(Client *c) {
  while (!c->out.empty()) {
    ssize_t n = send(c->fd, c->out.data(), c->out.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    c->out.erase(0, size_t(n));
  }
  return true;
}

size_t PendingInput() {
  size_t total = 0;
  for (mpsHandle *h : TheState().handles) {
    for (const Client &c : h->clients) total += c.in.size();
  }
  return total;
}

// Answers the whole calls a client holds, one at a time: the next is served
// only once the answers before it are written, so a client that sends many
// calls in one piece and reads nothing holds one answer, not one per call.
// The client or the whole service may be gone afterwards.
void ServeHeldCalls(uint64_t hSerial, uint64_t cSerial) {
  mpsHandle *h = FindHandle(hSerial);
  Client *c = h ? FindClient(h, cSerial) : nullptr;
  while (c && c->out.empty()) {
    size_t length;
    std::string err;
    int ready = FrameReady(c->in, &length, &err);
    if (ready == 0) break;
    if (ready < 0) {
      // The stream cannot be resynchronised after a bad length.
      ReportError("%s: client %d: %s", h->name.c_str(), c->number, err.c_str());
      c->out += EncodeErrorAnswer(err);
      Flush(c);
      DropClient(h, cSerial);
      return;
    }
    // The frame is taken whole rather than copied: the call may close the
    // client, and a message may be 16 MiB.
    std::string frame;
    frame.swap(c->in);
    c->in.assign(frame, 4 + length, std::string::npos);
    std::string answer = Serve(h, reinterpret_cast<const unsigned char *>(frame.data()) + 4, length);
    h = FindHandle(hSerial);
    c = h ? FindClient(h, cSerial) : nullptr;
    if (!c) return;
    if (answer.empty()) {
      ReportError("%s: client %d: closed: no memory to answer its call", h->name.c_str(), c->number);
      DropClient(h, cSerial);
      return;
    }
    c->out.swap(answer);
    if (!Flush(c)) {
      DropClient(h, cSerial);
      return;
    }
  }
  if (c && !c->in.empty() && PendingInput() > kMaxPendingInput) {
    ReportError("%s: client %d: closed: unfinished messages of all clients would hold over %zu bytes",
                h->name.c_str(), c->number, kMaxPendingInput);
    DropClient(h, cSerial);
  }
}

// A client whose bytes could not be held or answered for want of memory:
// its stream cannot go on, but every other client's can.
void DropForMemory(uint64_t hSerial, uint64_t cSerial) {
  mpsHandle *h = FindHandle(hSerial);
  if (!h || !FindClient(h, cSerial)) return;
  ReportError("%s: a client was closed: out of memory", h->name.c_str());
  DropClient(h, cSerial);
}

// ServeHeldCalls, and memory running out while it holds a client's bytes
// closes that client instead of ending the server.
void ServeHeldCallsOf(uint64_t hSerial, uint64_t cSerial) {
  try {
    ServeHeldCalls(hSerial, cSerial);
  } catch (const std::bad_alloc &) {
    DropForMemory(hSerial, cSerial);
  }
}

// Reads from a client and answers what it can; the client or the whole
// service may be gone afterwards.
void ServeClient(uint64_t hSerial, uint64_t cSerial) {
  mpsHandle *h = FindHandle(hSerial);
  Client *c = h ? FindClient(h, cSerial) : nullptr;
  if (!c) return;
  char buf[65536];
  ssize_t n = read(c->fd, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (n <= 0) {
    DropClient(h, cSerial);
    return;
  }
  try {
    c->in.append(buf, size_t(n));
  } catch (const std::bad_alloc &) {
    DropForMemory(hSerial, cSerial);
    return;
  }
  ServeHeldCallsOf(hSerial, cSerial);
}

void RunDueTimers() {
  // One pass over the timers due now: a timer added by a callback waits for
  // the next turn of the loop.
  int64_t now = NowMillis();
  std::vector<std::pair<int64_t, emTimerId>> due;
  for (const Timer &t : TheState().timers) {
    if (t.due <= now) due.emplace_back(t.due, t.id);
  }
  std::sort(due.begin(), due.end());
  for (const auto &d : due) {
    emTimerId id = d.second;
    std::vector<Timer> &ts = TheState().timers;
    auto it = std::find_if(ts.begin(), ts.end(), [&](const Timer &t) { return t.id == id; });
    if (it == ts.end()) continue;  // dropped by an earlier callback
    Timer t = *it;
    ts.erase(it);
    t.fn(t.data);
  }
}

// Whether accepting on h rests at now (see kAcceptRestMillis).
bool Resting(const mpsHandle *h, int64_t now) { return h->outOfDescriptors && now < h->acceptAfter; }

int PollTimeout() {
  int64_t now = NowMillis();
  int64_t next = INT64_MAX;
  for (const Timer &t : TheState().timers) next = std::min(next, t.due);
  for (const mpsHandle *h : TheState().handles) {
    if (Resting(h, now)) next = std::min(next, h->acceptAfter);
  }
  if (next == INT64_MAX) return -1;
  int64_t wait = next - now;
  if (wait <= 0) return 0;
  return int(std::min<int64_t>(wait, INT_MAX));
}

struct Watched {
  uint64_t handle;
  uint64_t client;  // 0 for the listening socket
};

// One turn of the event loop: 1 to go on, 0 when nothing is left to serve,
// -1 when waiting failed.
int Turn() {
  State &st = TheState();
  std::vector<pollfd> fds;
  std::vector<Watched> what;
  int64_t now = NowMillis();
  bool resting = false;
  for (mpsHandle *h : st.handles) {
    if (!h->exported) continue;
    if (Resting(h, now)) {
      resting = true;
    } else {
      fds.push_back({h->fd, POLLIN, 0});
      what.push_back({h->serial, 0});
    }
    for (const Client &c : h->clients) {
      // A client is not read while its answers wait, so one that never
      // reads cannot make us hold ever more answers.
      fds.push_back({c.fd, short(c.out.empty() ? POLLIN : POLLOUT), 0});
      what.push_back({h->serial, c.serial});
    }
  }
  if (fds.empty() && st.timers.empty() && !resting) return 0;
  int n = poll(fds.data(), fds.size(), PollTimeout());
  if (n < 0 && errno != EINTR) {
    ReportError("waiting for clients: %s", strerror(errno));
    return -1;
  }
  for (size_t i = 0; n > 0 && i < fds.size(); ++i) {
    if (!fds[i].revents) continue;
    mpsHandle *h = FindHandle(what[i].handle);
    if (!h) continue;
    if (!what[i].client) {
      AcceptClients(h);
      continue;
    }
    Client *c = FindClient(h, what[i].client);
    if (!c) continue;
    if (fds[i].revents & POLLOUT) {
      if (!Flush(c)) {
        DropClient(h, what[i].client);
        continue;
      }
      // Calls that arrived with the ones just answered.
      if (c->out.empty()) ServeHeldCallsOf(what[i].handle, what[i].client);
    }
    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) ServeClient(what[i].handle, what[i].client);
  }
  RunDueTimers();
  return 1;
}

}  // namespace

int64_t NowMillis() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace mps

using namespace mps;

extern "C" {

int emAddTimeout(emTimerId *timer, int seconds, emTimeoutFn fn, void *data) {
  if (!fn) {
    ReportError("emAddTimeout: no function");
    return -1;
  }
  State &st = TheState();
  Timer t;
  t.id = st.nextTimer++;
  t.due = NowMillis() + int64_t(std::max(seconds, 0)) * 1000;
  t.fn = fn;
  t.data = data;
  try {
    st.timers.push_back(t);
  } catch (const std::bad_alloc &) {
    ReportError("emAddTimeout: out of memory");
    return -1;
  }
  if (timer) *timer = t.id;
  return 0;
}

int emMainLoop(void) {
  for (;;) {
    int turn;
    try {
      turn = Turn();
    } catch (const std::bad_alloc &) {
      // Not even the list of what to watch could be made: rest and try
      // again rather than spin or end.
      ReportError("event loop: out of memory; trying again");
      poll(nullptr, 0, int(kAcceptRestMillis));
      continue;
    }
    if (turn <= 0) return turn;
  }
}

int mpscInit(int *argc, char **argv) {
  if (argc && *argc > 0 && argv) SetProgramName(argv[0]);
  return 0;
}

void mpscExit(void) {
  State &st = TheState();
  while (!st.handles.empty()) DestroyHandle(st.handles.back());
  st.timers.clear();
  st.procedures.clear();
  ResetCollector();
  ResetErrorHook();
}

}  // extern "C"
