// One request of the file interface server: six transport arguments (two
// strings, a keyword list, two more strings, a file list) decoded into
// status bits and a string list, dispatched to the operation bracketing,
// the operation or the per-file handlers, and answered with the reply list.
#ifndef VX_FISRV_FISRVREQUEST_H
#define VX_FISRV_FISRVREQUEST_H

#include "fisrv/fisrvhandlers.h"
#include "mps/mps.h"

// Status bits of a request, one per keyword.
constexpr int kGdmIfsCo = 0x2;
constexpr int kGdmIfsUn = 0x4;
constexpr int kGdmIfsMod = 0x8;
constexpr int kGdmIfsAcc = 0x10;
constexpr int kGdmIfsDir = 0x20;
constexpr int kGdmIfsCiv = 0x40;
constexpr int kGdmIfsCov = 0x80;
constexpr int kGdmIfsUpv = 0x100;
constexpr int kGdmIfsLoc = 0x200;
constexpr int kGdmIfsWho = 0x400;
constexpr int kGdmIfsExpand = 0x800;
constexpr int kGdmIfsRecurse = 0x1000;
constexpr int kGdmIfsHistory = 0x2000;
constexpr int kGdmIfsContents = 0x4000;
constexpr int kGdmIfsVers = 0x8000;
constexpr int kGdmIfsDate = 0x10000;
constexpr int kGdmIfsSize = 0x20000;
constexpr int kGdmIfsPar = 0x40000;
constexpr int kGdmIfsDesc = 0x80000;
constexpr int kGdmIfsAuth = 0x100000;
constexpr int kGdmIfsIsMan = 0x200000;
constexpr int kGdmIfsDel = 0x400000;
constexpr int kGdmIfsSubmo = 0x800000;
constexpr int kGdmIfsDmState = 0x1000000;
constexpr int kGdmIfsUpdo = 0x2000000;
constexpr int kGdmIfsCiWho = 0x4000000;
constexpr int kGdmIfsBegin = 0x8000000;
constexpr int kGdmIfsDone = 0x10000000;
constexpr int kGdmIfsOperation = 0x20000000;

// The procedure the service offers: one call is one request. Called by the
// transport; the reply is reclaimed by it after sending. Clears the end
// flags (see fisrvmain.h) before anything else.
mpsObj *gdmIfsMsgHandler(int argc, mpsObj **argv);

// The status bits of a keyword list; case is ignored, unknown words too.
int gdmIfsGetReqStsTypes(const mpsObj *keywords);
// The file list as a NULL-terminated string list (the caller frees it with
// gdmifsFreeStrlist); an element that is not a string reads as "". When
// memory runs out, NULL with *whole false.
char **gdmIfsGetReqFiles(const mpsObj *files, bool *whole);

mpsObj *gdmIfsHandleRequests(const GdmIfsRequest *req, char **files);
void gdmIfsHandleBeginReqs(const GdmIfsRequest *req, char **files);
void gdmIfsHandleDoneReqs(const GdmIfsRequest *req, char **files);
mpsObj *gdmIfsHandleOpReqs(const GdmIfsRequest *req, char **files);

#endif
