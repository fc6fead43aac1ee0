// Exported services: procedures, export, and serving one call.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "mps/mpserror.h"
#include "mps/mpsnames.h"
#include "mps/mpsobj.h"
#include "mps/mpsstate.h"
#include "mps/mpswire.h"

namespace mps {

namespace {

const char kTypeLetters[] = "tlgxfs";
const char kOutOfMemory[] = "out of memory";

// Makes arena the current one for a scope, also one left by an exception.
struct ArenaScope {
  explicit ArenaScope(Arena *arena) : before(SetCurrentArena(arena)) {}
  ~ArenaScope() { SetCurrentArena(before); }
  ArenaScope(const ArenaScope &) = delete;
  ArenaScope &operator=(const ArenaScope &) = delete;
  Arena *before;
};

const char *Describe(const mpsObj *v) {
  if (!v) return "nil";
  switch (v->type) {
    case MPS_CELL:
      return "a list";
    case MPS_INT:
      return "an integer";
    case MPS_DOUBLE:
      return "a double";
    case MPS_STRING:
      return "a string";
    case MPS_SYMBOL:
      return "a symbol";
    default:
      return "an array";
  }
}

// Used only after TypeAccepts has refused an argument. 'g' accepts everything and never gets here,
// which leaves 's' for the default.
const char *Wanted(char letter) {
  switch (letter) {
    case 't':
      return "a string";
    case 'l':
      return "a list";
    case 'x':
      return "an integer";
    case 'f':
      return "a double";
    default:
      return "a symbol";
  }
}

// The answer to a call that reached us; the call's objects are reclaimed by
// the caller's arena.
std::string Answer(mpsHandle *service, const Message &msg) {
  if (msg.kind != MessageKind::kCall) return EncodeErrorAnswer("expected a call");
  State &st = TheState();
  auto it = st.procedures.find(msg.text);
  if (it == st.procedures.end() || !service->procedures.count(msg.text)) {
    return EncodeErrorAnswer(
        Format("no procedure %s in service %s", msg.text.c_str(), service->name.c_str()));
  }
  Procedure proc = it->second;  // a copy: the procedure may redefine itself
  std::vector<mpsObj *> argv;
  for (mpsObj *c = msg.value; c; c = c->u.cell.cdr) argv.push_back(c->u.cell.car);
  int argc = int(argv.size());
  if (argc < proc.minArgs || argc > proc.maxArgs) {
    return EncodeErrorAnswer(
        Format("%s takes %d to %d arguments, got %d", msg.text.c_str(), proc.minArgs, proc.maxArgs, argc));
  }
  for (size_t i = 0; i < argv.size() && i < proc.types.size(); ++i) {
    if (!TypeAccepts(proc.types[i], argv[i])) {
      return EncodeErrorAnswer(Format("%s: argument %zu must be %s, got %s", msg.text.c_str(), i + 1,
                                      Wanted(proc.types[i]), Describe(argv[i])));
    }
  }
  argv.push_back(nullptr);
  unsigned long failuresBefore = AllocationFailures();
  mpsObj *result;
  {
    // Without the collector, what the procedure makes is its own; with it,
    // the call's, like its arguments.
    ArenaScope own(nullptr);
    if (CollectorOn()) SetCurrentArena(own.before);
    result = proc.fn(argc, argv.data());
  }
  std::string frame, err;
  // A list the procedure could not build whole would be a wrong answer.
  if (AllocationFailures() != failuresBefore) err = kOutOfMemory;
  if (!err.empty() || !EncodeAnswer(result, &frame, &err)) {
    return EncodeErrorAnswer(Format("%s: answer not sent: %s", msg.text.c_str(), err.c_str()));
  }
  return frame;
}

// The answer to one received message, whatever memory allows.
std::string AnswerMessage(mpsHandle *service, const unsigned char *payload, size_t n) {
  Message msg;
  std::string err;
  if (DecodeMessage(payload, n, &msg, &err)) return Answer(service, msg);
  if (err == kOutOfMemory) return EncodeErrorAnswer("call not run: out of memory");
  ReportError("%s: %s", service->name.c_str(), err.c_str());
  return EncodeErrorAnswer(err);
}

}  // namespace

State &TheState() {
  // Raw and never freed: callbacks may run from exit, after static destructors.
  static State *state = new State;
  return *state;
}

bool TypeAccepts(char letter, const mpsObj *v) {
  switch (letter) {
    case 't':
      return v && v->type == MPS_STRING;
    case 'l':
      // Null is the empty list, so 'l' accepts it; the letters for atoms need an object.
      return !v || v->type == MPS_CELL;
    case 'x':
      return v && v->type == MPS_INT;
    case 'f':
      return v && v->type == MPS_DOUBLE;
    case 's':
      return v && v->type == MPS_SYMBOL;
    default:  // 'g'
      return true;
  }
}

std::string Serve(mpsHandle *service, const unsigned char *payload, size_t n) {
  Arena callArena;
  ArenaScope during(&callArena);
  // The standard containers (and a procedure's own) report exhausted memory
  // by throwing; the server must go on serving.
  char why[160];
  try {
    return AnswerMessage(service, payload, n);
  } catch (const std::exception &e) {
    // Copied: the exception is gone after its handler.
    snprintf(why, sizeof why, "%s", dynamic_cast<const std::bad_alloc *>(&e) ? kOutOfMemory : e.what());
  }
  try {
    return EncodeErrorAnswer(std::string("call not answered: ") + why);
  } catch (const std::bad_alloc &) {
    return std::string();
  }
}

// Takes the handle off the list first, so the event loop, which looks handles up by serial, no
// longer finds it. The exit callback is not called for clients closed here.
void DestroyHandle(mpsHandle *handle) {
  State &st = TheState();
  st.handles.erase(std::remove(st.handles.begin(), st.handles.end(), handle), st.handles.end());
  for (Client &c : handle->clients) close(c.fd);
  if (handle->fd >= 0) close(handle->fd);
  struct stat s;
  // Device and inode are compared with those noted at export, so a socket that another server has
  // since put at the same path is not removed.
  if (handle->exported && lstat(handle->path.c_str(), &s) == 0 && s.st_dev == handle->dev &&
      s.st_ino == handle->ino) {
    unlink(handle->path.c_str());
  }
  delete handle;
}

}  // namespace mps

using mps::ReportError;

extern "C" {

int mpsDefineProcedure(const char *name, mpsProcedureFn fn, int minArgs, int maxArgs, const char *types) {
  return mps::OrFailed(-1, "mpsDefineProcedure", [&]() -> int {
    if (!name || !*name || !fn || minArgs < 0 || maxArgs < minArgs) {
      ReportError("mpsDefineProcedure: bad name, function or argument counts for \"%s\"", name ? name : "");
      return -1;
    }
    if (!types) types = "";
    if (strspn(types, mps::kTypeLetters) != strlen(types)) {
      ReportError("mpsDefineProcedure: bad type string \"%s\" for %s (letters: %s)", types, name,
                  mps::kTypeLetters);
      return -1;
    }
    mps::Procedure &p = mps::TheState().procedures[name];
    p.fn = fn;
    p.minArgs = minArgs;
    p.maxArgs = maxArgs;
    p.types = types;
    return 0;
  });
}

mpsHandle *mpsExport(const char *service, const char *instance, const char *version, const mpsObj *procedures,
                     int options, int reserved) {
  return mps::OrFailed(static_cast<mpsHandle *>(nullptr), "export", [&]() -> mpsHandle * {
    std::string path, err;
    if (!mps::ServicePath(service, instance, version, nullptr, &path, &err)) {
      ReportError("export: %s", err.c_str());
      return nullptr;
    }
    mps::State &st = mps::TheState();
    std::set<std::string> names;
    for (const mpsObj *c = procedures; c && c->type == MPS_CELL; c = c->u.cell.cdr) {
      const char *name = mpsGetString(c->u.cell.car);
      if (!name || !st.procedures.count(name)) {
        ReportError("export of %s: \"%s\" is not a defined procedure", service, name ? name : "");
        return nullptr;
      }
      names.insert(name);
    }
    // Everything that may need memory comes before the socket is made, so
    // that running out never leaves it behind.
    std::unique_ptr<mpsHandle> h(new mpsHandle);
    h->exported = true;
    h->name = std::string(service) + " " + version;
    h->path = path;
    h->procedures.swap(names);
    st.handles.reserve(st.handles.size() + 1);
    h->fd = mps::ListenAt(path, &err);
    if (h->fd < 0) {
      ReportError("export of %s version %s: %s", service, version, err.c_str());
      return nullptr;
    }
    h->serial = st.nextSerial++;
    struct stat s;
    if (lstat(path.c_str(), &s) == 0) {
      h->dev = s.st_dev;
      h->ino = s.st_ino;
    }
    st.handles.push_back(h.get());
    return h.release();
  });
}

// Works for imported and exported handles alike and ignores null. The handle is deleted, so the
// caller must drop its pointer.
void mpsClose(mpsHandle *handle) {
  if (handle) mps::DestroyHandle(handle);
}

int mpsRegClientExitCB(mpsHandle *service, mpsClientExitFn fn) {
  if (!service || !service->exported) {
    ReportError("mpsRegClientExitCB: not an exported service");
    return -1;
  }
  // A null function removes the callback, since DropClient tests it before calling.
  service->exitFn = fn;
  return 0;
}

}  // extern "C"
