// The per-file request handlers of the file interface server. Each asks the
// DM entry points (gdm/dm.h) about one file, frees what they handed over,
// and appends the file's entry at the kept end of the reply built so far.
// The error slot has been cleared for the file before the handler runs.
#ifndef VX_FISRV_FISRVHANDLERS_H
#define VX_FISRV_FISRVHANDLERS_H

#include "fisrv/fisrvlist.h"
#include "gdm/gdmifs.h"
#include "mps/mps.h"

// The request strings and status bits every handler passes on.
struct GdmIfsRequest {
  const char *s0;
  const char *s1;
  int flags;
  const char *s3;
  const char *s4;
};

void gdmIfsHandleExpandAndStatus(GdmIfsTailList *reply, int position, const GdmIfsRequest *req,
                                 const char *path);
void gdmIfsHandleNeedSubmitReqs(GdmIfsTailList *reply, int position, const GdmIfsRequest *req,
                                const char *path);
void gdmIfsHandleNeedUpdateReqs(GdmIfsTailList *reply, int position, const GdmIfsRequest *req,
                                const char *path);
// kind 1 asks need-submit, kind 2 need-update.
void gdmIfsHandleSubmoAndUpdoReqs(GdmIfsTailList *reply, int position, const GdmIfsRequest *req,
                                  const char *path, int kind);
void gdmIfsHandleHistReqs(GdmIfsTailList *reply, int position, const GdmIfsRequest *req, const char *path);
void gdmIfsHandleContReqs(GdmIfsTailList *reply, int position, const GdmIfsRequest *req, const char *path);
void gdmIfsHandleIsManReqs(GdmIfsTailList *reply, int position, const GdmIfsRequest *req, const char *path);

// The status list of one path, items for the requested bits only.
mpsObj *gdmIfsGetFileStatus(const GdmIfsRequest *req, const char *path);
// The expansion list of a file-info list (which stays the caller's).
mpsObj *gdmBuildExpandLists(const GdmIfsFileInfoElem *list, const GdmIfsRequest *req);
// [["ERR", level name, message]] for the current error, else nil.
mpsObj *gdmIfsErrStsConstruct();

#endif
