/*
 * Defines six small procedures and exports them as one service for the tests to call. They run
 * inside emMainLoop, which the caller has to enter after ExportTestService returns 0. Touch and
 * Count share a counter, through which a client can learn whether an earlier call really ran.
 */
#include "mpstestservice.h"

#include <string>

#include "mps/mps.h"

namespace mpstest {

namespace {

int gTouched = 0;

mpsObj *Echo(int argc, mpsObj **argv) {
  mpsObj *list = nullptr;
  for (int i = 0; i < argc; ++i) list = mpsTcons(argv[i], list);
  return list;
}

mpsObj *Concat(int argc, mpsObj **argv) {
  // Both strings can be read unchecked, because the definition demands exactly two arguments of
  // type "tt".
  std::string joined = std::string(mpsGetString(argv[0])) + mpsGetString(argv[1]);
  return mpsMakeString(joined.c_str());
}

mpsObj *Touch(int, mpsObj **) { return mpsMakeInt(++gTouched); }
mpsObj *Count(int, mpsObj **) { return mpsMakeInt(gTouched); }
mpsObj *Typed(int, mpsObj **) { return mpsMakeSymbol("t"); }

void End(void *) { mpscExit(); }

mpsObj *Quit(int, mpsObj **) {
  // Calling mpscExit here would close the service before the answer is sent; the timer puts it off
  // until the loop is running again.
  emAddTimeout(nullptr, 0, End, nullptr);
  return mpsMakeSymbol("t");
}

}  // namespace

int ExportTestService(const char *service, const char *version) {
  mpsUseGC();
  if (mpsDefineProcedure("echo", Echo, 0, 1000, "") || mpsDefineProcedure("concat", Concat, 2, 2, "tt") ||
      mpsDefineProcedure("touch", Touch, 0, 0, "") || mpsDefineProcedure("count", Count, 0, 0, "") ||
      mpsDefineProcedure("typed", Typed, 6, 6, "tlgxfs") || mpsDefineProcedure("quit", Quit, 0, 0, "")) {
    return -1;
  }
  mpsObj *procs = mpsListN("%S %S %S %S %S %S", "echo", "concat", "touch", "count", "typed", "quit");
  mpsHandle *h = mpsExport(service, service, version, procs, 0, 0);
  mpsFree(procs);
  return h ? 0 : -1;
}

}  // namespace mpstest
