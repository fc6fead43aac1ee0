#include "fisrv/fisrvmain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fisrv/fisrvrequest.h"
#include "gdm/dm.h"
#include "gdm/gdmifs.h"

// The capture file of the host helpers (gdm/gdmifs.cc): its stream, when
// open, is the process's standard output.
extern "C" {
extern FILE *errFptr;
extern char errFile[];
}

mpsHandle *gdmIfsHandle = nullptr;
unsigned char orphanFlag = 0;
unsigned char exitingWithNoClients = 0;

namespace {

constexpr int kDefaultIdleSeconds = 300;

// Each exit timer carries the number of the departure that set it. Only the
// timer of the latest departure may end the server: an older one would
// otherwise end it early when a client came and went while it was pending.
unsigned long gExitTimerSerial = 0;
const char kProcedure[] = "gdmIfsMsgHandler";

// Closes the capture file and removes it when nothing was written. It lives
// in a shared folder, so only the file we created is removed, never one put
// in its place.
void CloseCaptureFile() {
  if (!errFptr) return;
  fflush(stdout);
  fflush(stderr);
  struct stat held, named;
  bool empty = fstat(fileno(errFptr), &held) == 0 && held.st_size == 0;
  if (empty && lstat(errFile, &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
    unlink(errFile);
  }
  // Standard output and error are the capture file; point them elsewhere
  // rather than leave closed streams behind.
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    close(null);
  }
  errFptr = nullptr;
}

}  // namespace

int gdmIfsIdleSeconds() {
  const char *v = getenv(GDMIFS_IDLE_SETTING);
  if (!v || !*v) return kDefaultIdleSeconds;
  char *end;
  long n = strtol(v, &end, 10);
  if (*end || n < 1 || n > kDefaultIdleSeconds) return kDefaultIdleSeconds;
  return static_cast<int>(n);
}

void gdmIfsClearEndFlags() {
  exitingWithNoClients = 0;
  orphanFlag = 0;
}

void gdmIfsErrorFunc(const char *text) { fprintf(stderr, "%s\n", text ? text : ""); }

void gdmIfsExitFunc() {
  dmExit();
  CloseCaptureFile();
  mpscExit();
  exit(0);
}

void gdmIfsOrphanFunc(void *) {
  if (orphanFlag == 1) gdmIfsExitFunc();
}

void gdmIfsTimeoutFunc(void *data) {
  bool latest = reinterpret_cast<uintptr_t>(data) == gExitTimerSerial;
  if (exitingWithNoClients == 1 && latest) gdmIfsExitFunc();
}

void gdmIfsSetExitTimer() {
  exitingWithNoClients = 1;
  ++gExitTimerSerial;
  emAddTimeout(nullptr, gdmIfsIdleSeconds(), gdmIfsTimeoutFunc,
               reinterpret_cast<void *>(static_cast<uintptr_t>(gExitTimerSerial)));
}

void gdmClientExitHandler(int, int noClientLeft) {
  if (noClientLeft) gdmIfsSetExitTimer();
}

void gdmIfsMpsExport(const char *wrapName) {
  std::string service = std::string(wrapName) + "fisrv";
  const char *name = service.c_str();
  mpsHandle *running = mpsImport(name, name, GDMIFS_SERVICE_VERSION, nullptr, nullptr);
  if (running) {
    mpsClose(running);
    gdmIfsExitFunc();
  }
  // The count is checked by the handler itself so that a wrong count gets
  // the reply GDM understands rather than a transport error.
  mpsDefineProcedure(kProcedure, gdmIfsMsgHandler, 0, INT_MAX, "ttlggl");
  mpsObj *procedures = mpsListN("%S", kProcedure);
  gdmIfsHandle = mpsExport(name, name, GDMIFS_SERVICE_VERSION, procedures, 0, 0);
  if (!gdmIfsHandle) {
    char text[256];
    snprintf(text, sizeof text, "Fatal (gdmfisrv): export of %s service failed.\n", name);
    fputs(text, stderr);
    gdmifsDebugPrint(text);
    mpsFree(procedures);
    gdmIfsExitFunc();
  }
  if (gdmifsGetDebug() > 0) {
    fputs("service exported successfully.\n", stdout);
    fflush(stdout);
  }
  orphanFlag = 1;
  emAddTimeout(nullptr, gdmIfsIdleSeconds(), gdmIfsOrphanFunc, nullptr);
  mpsRegClientExitCB(gdmIfsHandle, gdmClientExitHandler);
  mpsFree(procedures);
}

int gdmIfsServerMain(int argc, char **argv) {
  bool debug = gdmifsGetDebug() != 0;
  if (debug) {
    sSetupDebugStdout("STARTUP");
    std::string line = "before mpscInit(" + std::to_string(argc);
    for (int i = 0; i < argc; ++i) line += std::string(",\"") + argv[i] + "\"";
    line += ")\n";
    gdmifsDebugPrint(line.c_str());
  }
  mpscInit(&argc, argv);
  gdmifsDebugPrint("after mpscInit\n");
  mpsUseGC();
  gdmifsDebugPrint("before RegErrorHook\n");
  mpsRegErrorHook(gdmIfsErrorFunc);
  gdmifsDebugPrint("after RegErrorHook\n");
  sSetupStdouterr("");
  gdmifsDebugPrint("before dmServerGetWrapName\n");
  const char *wrapName = dmServerGetWrapName();
  gdmifsDebugPrint("after dmServerGetWrapName\n");
  if (debug) sSetupDebugStdout(wrapName);
  if (!dmVerifyServerVersion()) {
    static const char kIncompatible[] = "Error: Incompatible DM version.\n";
    fputs(kIncompatible, stderr);
    fflush(stderr);
    gdmifsDebugPrint(kIncompatible);
    return 1;
  }
  gdmifsDebugPrint("before gdmIfsMpsExport\n");
  gdmIfsMpsExport(wrapName);
  gdmifsDebugPrint("after gdmIfsMpsExport\n");
  gdmifsDebugPrint("before emMainLoop\n");
  emMainLoop();
  gdmifsDebugPrint("after emMainLoop\n");
  return 0;
}
