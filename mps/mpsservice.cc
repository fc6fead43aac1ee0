// Exported services: procedures, export, and serving one call.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "mps/mpserror.h"
#include "mps/mpsnames.h"
#include "mps/mpsobj.h"
#include "mps/mpsstate.h"
#include "mps/mpswire.h"

namespace mps {

namespace {

// The letters mpsDefineProcedure accepts; a new one also needs a case in TypeAccepts and in
// Wanted.
const char kTypeLetters[] = "tlgxfs";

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
  // The procedure table is shared by the whole process, so the service's own set is checked too; a
  // procedure defined but not exported by this service gets the same answer as an unknown one.
  if (it == st.procedures.end() || !service->procedures.count(msg.text)) {
    return EncodeErrorAnswer(
        Format("no procedure %s in service %s", msg.text.c_str(), service->name.c_str()));
  }
  Procedure proc = it->second;  // a copy: the procedure may redefine itself
  std::vector<mpsObj *> argv;
  // Cells are followed without a type test, so the value of a call must be a list, or null for no
  // arguments.
  for (mpsObj *c = msg.value; c; c = c->u.cell.cdr) argv.push_back(c->u.cell.car);
  int argc = int(argv.size());
  if (argc < proc.minArgs || argc > proc.maxArgs) {
    return EncodeErrorAnswer(
        Format("%s takes %d to %d arguments, got %d", msg.text.c_str(), proc.minArgs, proc.maxArgs, argc));
  }
  // Arguments beyond the type string are not checked: with "tx" and three arguments, only the
  // first two are tested.
  for (size_t i = 0; i < argv.size() && i < proc.types.size(); ++i) {
    if (!TypeAccepts(proc.types[i], argv[i])) {
      return EncodeErrorAnswer(Format("%s: argument %zu must be %s, got %s", msg.text.c_str(), i + 1,
                                      Wanted(proc.types[i]), Describe(argv[i])));
    }
  }
  // The vector ends with a null that argc does not count.
  argv.push_back(nullptr);
  // Without the collector, what the procedure makes is its own.
  Arena *callArena = CollectorOn() ? nullptr : SetCurrentArena(nullptr);
  // The procedure may close its own service, so the service handle must not be used from here on.
  mpsObj *result = proc.fn(argc, argv.data());
  // callArena is null when the collector is on; then the call's arena stayed current and has taken
  // the procedure's objects as well.
  if (callArena) SetCurrentArena(callArena);
  std::string frame, err;
  // The result is turned into bytes now, while the arena that may own it still exists.
  if (!EncodeAnswer(result, &frame, &err)) {
    return EncodeErrorAnswer(Format("%s: answer not sent: %s", msg.text.c_str(), err.c_str()));
  }
  return frame;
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

// Gives the call an arena for its decoded arguments, which is released on return; the answer
// survives because it is a string of bytes. A payload that cannot be decoded is reported and still
// gets an error answer.
std::string Serve(mpsHandle *service, const unsigned char *payload, size_t n) {
  Arena callArena;
  Arena *before = SetCurrentArena(&callArena);
  Message msg;
  std::string err, frame;
  if (!DecodeMessage(payload, n, &msg, &err)) {
    ReportError("%s: %s", service->name.c_str(), err.c_str());
    frame = EncodeErrorAnswer(err);
  } else {
    frame = Answer(service, msg);
  }
  // The arena must stop being current before it is destroyed, or the next object made would go to
  // a dead arena.
  SetCurrentArena(before);
  return frame;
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
  if (!name || !*name || !fn || minArgs < 0 || maxArgs < minArgs) {
    ReportError("mpsDefineProcedure: bad name, function or argument counts for \"%s\"", name ? name : "");
    return -1;
  }
  if (!types) types = "";
  // strspn counts the leading valid letters: for "tq" it gives 1 against a length of 2, so the
  // string is refused.
  if (strspn(types, mps::kTypeLetters) != strlen(types)) {
    ReportError("mpsDefineProcedure: bad type string \"%s\" for %s (letters: %s)", types, name,
                mps::kTypeLetters);
    return -1;
  }
  // A known name gets its entry overwritten, which is how a procedure is redefined.
  mps::Procedure &p = mps::TheState().procedures[name];
  p.fn = fn;
  p.minArgs = minArgs;
  p.maxArgs = maxArgs;
  p.types = types;
  return 0;
}

mpsHandle *mpsExport(const char *service, const char *instance, const char *version, const mpsObj *procedures,
                     int options, int reserved) {
  std::string path, err;
  if (!mps::ServicePath(service, instance, version, nullptr, &path, &err)) {
    ReportError("export: %s", err.c_str());
    return nullptr;
  }
  mps::State &st = mps::TheState();
  std::set<std::string> names;
  // The names are checked before the socket is made, so a wrong one leaves nothing to undo.
  // Duplicates collapse in the set, and an empty list exports a service without procedures.
  for (const mpsObj *c = procedures; c && c->type == MPS_CELL; c = c->u.cell.cdr) {
    const char *name = mpsGetString(c->u.cell.car);
    if (!name || !st.procedures.count(name)) {
      ReportError("export of %s: \"%s\" is not a defined procedure", service, name ? name : "");
      return nullptr;
    }
    names.insert(name);
  }
  int fd = mps::ListenAt(path, &err);
  if (fd < 0) {
    ReportError("export of %s version %s: %s", service, version, err.c_str());
    return nullptr;
  }
  mpsHandle *h = new mpsHandle;
  h->serial = st.nextSerial++;
  h->exported = true;
  h->fd = fd;
  h->name = std::string(service) + " " + version;
  h->path = path;
  h->procedures = names;
  struct stat s;
  // Notes which file was made, for the comparison in DestroyHandle.
  if (lstat(path.c_str(), &s) == 0) {
    h->dev = s.st_dev;
    h->ino = s.st_ino;
  }
  st.handles.push_back(h);
  return h;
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
