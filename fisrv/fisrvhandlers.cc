#include "fisrv/fisrvhandlers.h"

#include <cstdlib>

#include "fisrv/fisrvlist.h"
#include "fisrv/fisrvrequest.h"
#include "gdm/dm.h"

namespace {

bool HasText(const char *s) { return s && *s; }

int Length(const GdmIfsFileInfoElem *list) {
  int n = 0;
  for (; list; list = list->next) ++n;
  return n;
}

mpsObj *Finish(mpsObj *reply, mpsObj *entry, const char *label) {
  reply = gdmIfsAddFileListToListOfFiles(entry, reply);
  gdmIfsDebugList(5, label, reply, "\n\n\n");
  return reply;
}

// Adds an owned version or user string, then frees it.
mpsObj *AddOwned(mpsObj *sts, char *value, mpsObj *(*add)(mpsObj *, const char *)) {
  if (HasText(value)) sts = add(sts, value);
  free(value);
  return sts;
}

mpsObj *AddOwnedList(mpsObj *sts, char **values, mpsObj *(*add)(mpsObj *, char **)) {
  if (values) sts = add(sts, values);
  gdmifsFreeStrlist(values);
  return sts;
}

}  // namespace

mpsObj *gdmIfsHandleExpandAndStatus(mpsObj *reply, int position, const GdmIfsRequest *req,
                                    const char *path) {
  GdmIfsFileInfoElem *list =
      dmServerGetStsAndDirExpand(req->s0, req->s1, req->flags, req->s3, req->s4, path);
  mpsObj *sts = nullptr;
  mpsObj *expansion = nullptr;
  if (gdmIfsGetErrLevel()) {
    // Once an error is seen the file's other answers are not asked for.
    sts = gdmIfsErrStsConstruct();
  } else if (dmFileIsDirectory(path)) {
    expansion = gdmBuildExpandLists(list, req);
    sts = gdmIfsAddDirToFileSts(nullptr);
  } else {
    sts = gdmIfsGetFileStatus(req, path);
  }
  gdmIfsFreeFileInfoLists(list);
  return Finish(reply, gdmIfsMkAFileExpandStsList(position, sts, expansion),
                "<DEBUG> gdmIfsHandleExpandAndStatus rtnList :\n");
}

mpsObj *gdmIfsHandleNeedSubmitReqs(mpsObj *reply, int position, const GdmIfsRequest *req,
                                   const char *path) {
  return gdmIfsHandleSubmoAndUpdoReqs(reply, position, req, path, 1);
}

mpsObj *gdmIfsHandleNeedUpdateReqs(mpsObj *reply, int position, const GdmIfsRequest *req,
                                   const char *path) {
  return gdmIfsHandleSubmoAndUpdoReqs(reply, position, req, path, 2);
}

mpsObj *gdmIfsHandleSubmoAndUpdoReqs(mpsObj *reply, int position, const GdmIfsRequest *req,
                                     const char *path, int kind) {
  bool isDir = dmFileIsDirectory(path) != 0;
  auto ask = kind == 1 ? dmServerGetNeedSubmitFiles : dmServerGetNeedUpdateFiles;
  GdmIfsFileInfoElem *list = ask(req->s0, req->s1, req->flags, req->s3, req->s4, path, isDir ? 0 : 1);
  mpsObj *sts = nullptr;
  mpsObj *expansion = nullptr;
  if (gdmIfsGetErrLevel()) {
    sts = gdmIfsErrStsConstruct();
  } else if (isDir) {
    expansion = gdmBuildExpandLists(list, req);
    sts = gdmIfsAddDirToFileSts(nullptr);
  } else {
    // A file answered by itself alone has nothing to expand.
    if (Length(list) > 1) expansion = gdmBuildExpandLists(list, req);
    sts = gdmIfsGetFileStatus(req, path);
  }
  gdmIfsFreeFileInfoLists(list);
  return Finish(reply, gdmIfsMkAFileExpandStsList(position, sts, expansion),
                "<DEBUG> gdmIfsHandleSubmoAndUpdoReqs rtnList :\n");
}

mpsObj *gdmIfsHandleHistReqs(mpsObj *reply, int position, const GdmIfsRequest *req,
                             const char *path) {
  GdmIfsVersHistInfoElem *versions =
      dmServerGetVersHistory(req->s0, req->s1, req->flags, req->s3, req->s4, path);
  mpsObj *errSts = versions ? nullptr : gdmIfsErrStsConstruct();
  mpsObj *listOfVers = nullptr;
  int flags = req->flags;
  for (const GdmIfsVersHistInfoElem *v = versions; v; v = v->next) {
    mpsObj *vers = HasText(v->version) ? gdmIfsAddVersToHistSts(nullptr, v->version) : nullptr;
    if (flags & kGdmIfsAuth) vers = gdmIfsAddAuthorToHistSts(vers, v->author);
    if (flags & kGdmIfsPar) vers = gdmIfsAddParentToHistSts(vers, v->parent);
    if (flags & kGdmIfsDesc) vers = gdmIfsAddDescToHistSts(vers, v->description);
    if (flags & kGdmIfsDate) vers = gdmIfsAddDateToHistSts(vers, v->date);
    if (flags & kGdmIfsSize) vers = gdmIfsAddSizeToHistSts(vers, v->size);
    if (flags & kGdmIfsDmState) vers = gdmIfsAddDMStateToHistSts(vers, v->dmState);
    listOfVers = gdmIfsAddVersListToListOfVers(vers, listOfVers);
    gdmIfsDebugList(5, "<DEBUG> gdmIfsHandleHistReqs verLists :\n", listOfVers, "\n\n\n");
  }
  gdmIfsFreeVersHistInfoLists(versions);
  return Finish(reply, gdmIfsMkAFileHistList(position, errSts, listOfVers),
                "<DEBUG> gdmIfsHandleHistReqs rtnList :\n");
}

mpsObj *gdmIfsHandleContReqs(mpsObj *reply, int position, const GdmIfsRequest *req,
                             const char *path) {
  char *text = dmServerGetFileContents(req->s0, req->s1, req->flags, req->s3, req->s4, path);
  mpsObj *errSts = HasText(text) ? nullptr : gdmIfsErrStsConstruct();
  mpsObj *entry = gdmIfsMkAFileContentList(position, errSts, text);
  free(text);
  return Finish(reply, entry, "<DEBUG> gdmIfsHandleContReqs rtnList :\n");
}

mpsObj *gdmIfsHandleIsManReqs(mpsObj *reply, int position, const GdmIfsRequest *req,
                              const char *path) {
  signed char answer = static_cast<signed char>(
      dmServerIsManageable(req->s0, req->s1, req->flags, req->s3, req->s4, path));
  return Finish(reply, gdmIfsMkAFileIsManList(position, answer),
                "<DEBUG> gdmIfsHandleIsManReqs rtnList :\n");
}

mpsObj *gdmIfsGetFileStatus(const GdmIfsRequest *req, const char *path) {
  const char *s0 = req->s0, *s1 = req->s1, *s3 = req->s3, *s4 = req->s4;
  int flags = req->flags;
  mpsObj *sts = nullptr;
  if (flags & kGdmIfsCo) {
    const char *r = dmServerGetCoFileStatus(s0, s1, s3, s4, path);
    if (HasText(r)) sts = gdmIfsAddCoToFileSts(sts, r, path);
  }
  if (flags & kGdmIfsDel) {
    const char *r = dmServerGetDelFileStatus(s0, s1, s3, s4, path);
    if (HasText(r)) sts = gdmIfsAddDelToFileSts(sts, r, path);
  }
  if ((flags & kGdmIfsUn) && dmServerIsFileUnmanaged(s0, s1, s3, s4, path)) {
    sts = gdmIfsAddUnmanagedToFileSts(sts);
  }
  if (flags & kGdmIfsMod) {
    const char *r = dmServerGetModFileStatus(s0, s1, s3, s4, path);
    if (HasText(r)) sts = gdmIfsAddModToFileSts(sts, r, path);
  }
  if (flags & kGdmIfsAcc) {
    const char *r = dmServerGetFilePermissionStatus(s0, s1, s3, s4, path);
    if (HasText(r)) sts = gdmIfsAddAccToFileSts(sts, r, path);
  }
  if ((flags & kGdmIfsDir) && dmServerFileIsDirectory(s0, s1, s3, s4, path)) {
    sts = gdmIfsAddDirToFileSts(sts);
  }
  if (flags & kGdmIfsCiv) sts = AddOwned(sts, dmServerGetCkinVers(s0, s1, s3, s4, path), gdmIfsAddCivToFileSts);
  if (flags & kGdmIfsCov) sts = AddOwned(sts, dmServerGetCkoutVers(s0, s1, s3, s4, path), gdmIfsAddCovToFileSts);
  if (flags & kGdmIfsUpv) sts = AddOwned(sts, dmServerGetUpdateVers(s0, s1, s3, s4, path), gdmIfsAddUpvToFileSts);
  if (flags & kGdmIfsLoc) {
    sts = AddOwnedList(sts, dmServerGetCoLocPaths(s0, s1, s3, s4, path), gdmIfsAddLocToFileSts);
  }
  if (flags & kGdmIfsWho) {
    sts = AddOwnedList(sts, dmServerGetCoWhoUsers(s0, s1, s3, s4, path), gdmIfsAddWhoToFileSts);
  }
  if (flags & kGdmIfsCiWho) {
    sts = AddOwned(sts, dmServerGetCiWhoUser(s0, s1, s3, s4, path), gdmIfsAddCiWhoToFileSts);
  }
  return sts;
}

mpsObj *gdmBuildExpandLists(const GdmIfsFileInfoElem *list, const GdmIfsRequest *req) {
  mpsObj *expansion = nullptr;
  for (const GdmIfsFileInfoElem *e = list; e; e = e->next) {
    mpsObj *entry = e->isDir ? gdmIfsCreateAFileList(e->name, gdmIfsAddDirToFileSts(nullptr),
                                                     gdmBuildExpandLists(e->subList, req))
                             : gdmIfsCreateAFileList(e->name, gdmIfsGetFileStatus(req, e->path), nullptr);
    expansion = gdmIfsAddFileListToListOfFiles(entry, expansion);
  }
  gdmIfsDebugList(5, "<DEBUG> gdmBuildExpandLists, return list is :\n", expansion, "\n\n\n");
  return expansion;
}

mpsObj *gdmIfsErrStsConstruct() {
  int level = gdmIfsGetErrLevel();
  const char *msg = gdmIfsGetErrMsg();
  if (!level || !HasText(msg)) return nullptr;
  return gdmIfsAddErrToFileSts(nullptr, gdmIfsErrStringFromLevel(level), msg);
}
