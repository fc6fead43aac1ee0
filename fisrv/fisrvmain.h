// Start-up and end of the file interface server: the transport set up, the
// DM version checked, the service exported, the event loop run; and the
// timers that end the server when it was never used or its last client
// left. All state is process-wide and touched only from the event loop.
#ifndef VX_FISRV_FISRVMAIN_H
#define VX_FISRV_FISRVMAIN_H

#include "mps/mps.h"

// The service's version, and the setting that shortens the idle delays
// (whole seconds, 1 to 300; 300 when unset or unusable).
#define GDMIFS_SERVICE_VERSION "2.0"
#define GDMIFS_IDLE_SETTING "VXFISRV_IDLE_SECONDS"

extern mpsHandle *gdmIfsHandle;
// 1 from the export until the first request.
extern unsigned char orphanFlag;
// 1 from the moment the last client left until the next request.
extern unsigned char exitingWithNoClients;

// Runs the server with the command line; gives the exit status when the
// event loop ends (the exit procedure ends the process itself).
int gdmIfsServerMain(int argc, char **argv);
// Exports <wrap name>fisrv; ends the process when another server already
// serves it or the export fails.
void gdmIfsMpsExport(const char *wrapName);

// The idle delay in seconds.
int gdmIfsIdleSeconds();
// A request arrived: neither end timer may end the server now.
void gdmIfsClearEndFlags();

void gdmIfsErrorFunc(const char *text);
// Ends the process with status 0, removing an empty capture file.
[[noreturn]] void gdmIfsExitFunc();
void gdmIfsOrphanFunc(void *data);
void gdmIfsTimeoutFunc(void *data);
void gdmIfsSetExitTimer();
void gdmClientExitHandler(int client, int noClientLeft);

#endif
