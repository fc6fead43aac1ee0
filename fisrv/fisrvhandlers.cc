/*
 * Builds one reply entry per path out of what the DM entry points answer. A handler asks its
 * question, turns the answer or the current error into mps lists, frees what it was handed, and
 * appends the entry through Finish. The need-submit, need-update and expand handlers share
 * StatusEntry, which picks between error, directory and file form; gdmBuildExpandLists and
 * gdmIfsGetFileStatus fill in the details. Entries must be complete before the DM answer is freed,
 * because building them reads its names, paths and strings.
 */
#include "fisrv/fisrvhandlers.h"

#include <cstdlib>

#include "fisrv/fisrvlist.h"
#include "fisrv/fisrvrequest.h"
#include "gdm/dm.h"

namespace {

using StatusQuestion = const char *(*)(const char *, const char *, const char *, const char *, const char *);
using CheckedAdder = mpsObj *(*)(mpsObj *, const char *, const char *);

bool HasText(const char *s) { return s && *s; }

int Length(const GdmIfsFileInfoElem *list) {
  int n = 0;
  for (; list; list = list->next) ++n;
  return n;
}

// The debug dump shows the whole reply so far, not just the new entry. A null entry is skipped by
// the append, leaving the reply as it was.
void Finish(GdmIfsTailList *reply, mpsObj *entry, const char *label) {
  gdmIfsAddListToTail(reply, entry);
  gdmIfsDebugList(5, label, reply->head, "\n\n\n");
}

// Adds an owned version or user string, then frees it.
mpsObj *AddOwned(mpsObj *sts, char *value, mpsObj *(*add)(mpsObj *, const char *)) {
  // An empty string adds no item but is still freed. Since the free comes right after the add, the
  // list must not go on pointing into value.
  if (HasText(value)) sts = add(sts, value);
  free(value);
  return sts;
}

mpsObj *AddOwnedList(mpsObj *sts, char **values, mpsObj *(*add)(mpsObj *, char **)) {
  if (values) sts = add(sts, values);
  gdmifsFreeStrlist(values);
  return sts;
}

// [position, status, expansion] from a DM answer: the error when one is set;
// else a directory's entries under ["DIR"]; else the file's own status, with
// the answer's entries only when expandFile.
mpsObj *StatusEntry(int position, const GdmIfsFileInfoElem *list, bool isDir, bool expandFile,
                    const GdmIfsRequest *req, const char *path) {
  // The error level is read here, after the DM question, so an error wins over any list that came
  // with it.
  mpsObj *sts = nullptr;
  mpsObj *expansion = nullptr;
  if (gdmIfsGetErrLevel()) {
    sts = gdmIfsErrStsConstruct();
  } else if (isDir) {
    // The directory's own status bits are not asked for; only its entries are looked up, each by
    // the request's flags.
    expansion = gdmBuildExpandLists(list, req);
    sts = gdmIfsAddDirToFileSts(nullptr);
  } else {
    if (expandFile) expansion = gdmBuildExpandLists(list, req);
    sts = gdmIfsGetFileStatus(req, path);
  }
  // For position 3 and a plain file without expansion this gives [3, status, nil]. The position
  // goes into every form, errors included.
  return gdmIfsMkAFileExpandStsList(position, sts, expansion);
}

}  // namespace

void gdmIfsHandleExpandAndStatus(GdmIfsTailList *reply, int position, const GdmIfsRequest *req,
                                 const char *path) {
  GdmIfsFileInfoElem *list = dmServerGetStsAndDirExpand(req->s0, req->s1, req->flags, req->s3, req->s4, path);
  // Once an error is seen the file's other answers are not asked for.
  bool isDir = !gdmIfsGetErrLevel() && dmFileIsDirectory(path);
  // With expandFile false a plain file gets only its own status here, even if the answer lists
  // entries.
  mpsObj *entry = StatusEntry(position, list, isDir, false, req, path);
  gdmIfsFreeFileInfoLists(list);
  Finish(reply, entry, "<DEBUG> gdmIfsHandleExpandAndStatus rtnList :\n");
}

void gdmIfsHandleNeedSubmitReqs(GdmIfsTailList *reply, int position, const GdmIfsRequest *req,
                                const char *path) {
  gdmIfsHandleSubmoAndUpdoReqs(reply, position, req, path, 1);
}

void gdmIfsHandleNeedUpdateReqs(GdmIfsTailList *reply, int position, const GdmIfsRequest *req,
                                const char *path) {
  gdmIfsHandleSubmoAndUpdoReqs(reply, position, req, path, 2);
}

// Any kind other than 1 asks the need-update question, so a new kind needs its own branch here.
void gdmIfsHandleSubmoAndUpdoReqs(GdmIfsTailList *reply, int position, const GdmIfsRequest *req,
                                  const char *path, int kind) {
  // Must be known before the question is put, because the last argument of the question depends on
  // it: 0 for a directory, 1 for a file.
  bool isDir = dmFileIsDirectory(path) != 0;
  auto ask = kind == 1 ? dmServerGetNeedSubmitFiles : dmServerGetNeedUpdateFiles;
  GdmIfsFileInfoElem *list = ask(req->s0, req->s1, req->flags, req->s3, req->s4, path, isDir ? 0 : 1);
  // A file answered by itself alone has nothing to expand.
  mpsObj *entry = StatusEntry(position, list, isDir, Length(list) > 1, req, path);
  gdmIfsFreeFileInfoLists(list);
  Finish(reply, entry, "<DEBUG> gdmIfsHandleSubmoAndUpdoReqs rtnList :\n");
}

void gdmIfsHandleHistReqs(GdmIfsTailList *reply, int position, const GdmIfsRequest *req, const char *path) {
  GdmIfsVersHistInfoElem *versions =
      dmServerGetVersHistory(req->s0, req->s1, req->flags, req->s3, req->s4, path);
  // An error is reported only when no versions came back. A missing history without a current
  // error gives nil for both the error and the versions.
  mpsObj *errSts = versions ? nullptr : gdmIfsErrStsConstruct();
  GdmIfsTailList listOfVers;
  int flags = req->flags;
  for (const GdmIfsVersHistInfoElem *v = versions; v; v = v->next) {
    // Items are appended in the order of these calls, so a version with its author reads [["VERS",
    // "1.2"], ["AUTH", "name"]]. A requested item whose value is empty is left out rather than
    // sent blank.
    mpsObj *vers = HasText(v->version) ? gdmIfsAddVersToHistSts(nullptr, v->version) : nullptr;
    if (flags & kGdmIfsAuth) vers = gdmIfsAddAuthorToHistSts(vers, v->author);
    if (flags & kGdmIfsPar) vers = gdmIfsAddParentToHistSts(vers, v->parent);
    if (flags & kGdmIfsDesc) vers = gdmIfsAddDescToHistSts(vers, v->description);
    if (flags & kGdmIfsDate) vers = gdmIfsAddDateToHistSts(vers, v->date);
    if (flags & kGdmIfsSize) vers = gdmIfsAddSizeToHistSts(vers, v->size);
    if (flags & kGdmIfsDmState) vers = gdmIfsAddDMStateToHistSts(vers, v->dmState);
    gdmIfsAddVersListToTail(&listOfVers, vers);
    gdmIfsDebugList(5, "<DEBUG> gdmIfsHandleHistReqs verLists :\n", listOfVers.head, "\n\n\n");
  }
  gdmIfsFreeVersHistInfoLists(versions);
  Finish(reply, gdmIfsMkAFileHistList(position, errSts, listOfVers.head),
         "<DEBUG> gdmIfsHandleHistReqs rtnList :\n");
}

void gdmIfsHandleContReqs(GdmIfsTailList *reply, int position, const GdmIfsRequest *req, const char *path) {
  char *text = dmServerGetFileContents(req->s0, req->s1, req->flags, req->s3, req->s4, path);
  // An empty file also takes the error branch, but with no current error the construct returns
  // nil, so it is answered as [position, nil, nil].
  mpsObj *errSts = HasText(text) ? nullptr : gdmIfsErrStsConstruct();
  mpsObj *entry = gdmIfsMkAFileContentList(position, errSts, text);
  free(text);
  Finish(reply, entry, "<DEBUG> gdmIfsHandleContReqs rtnList :\n");
}

void gdmIfsHandleIsManReqs(GdmIfsTailList *reply, int position, const GdmIfsRequest *req, const char *path) {
  // The cast keeps the low eight bits as a signed value: 255 would go out as -1 and 256 as 0.
  signed char answer =
      static_cast<signed char>(dmServerIsManageable(req->s0, req->s1, req->flags, req->s3, req->s4, path));
  Finish(reply, gdmIfsMkAFileIsManList(position, answer), "<DEBUG> gdmIfsHandleIsManReqs rtnList :\n");
}

// Each new item goes to the front of the list, so the reply order is the reverse of the calls
// below: a file with both a CO and a MOD status gives ["MOD", "CO"]. Nil comes back when no
// requested bit yields an item.
mpsObj *gdmIfsGetFileStatus(const GdmIfsRequest *req, const char *path) {
  const char *s0 = req->s0, *s1 = req->s1, *s3 = req->s3, *s4 = req->s4;
  int flags = req->flags;
  auto want = [flags](int bit) { return (flags & bit) != 0; };
  // Status strings are borrowed; each is checked as it is added.
  auto checked = [&](mpsObj *sts, int bit, StatusQuestion ask, CheckedAdder add) {
    // Testing the bit first means that no DM question is asked for a status the request did not
    // want.
    if (!want(bit)) return sts;
    const char *r = ask(s0, s1, s3, s4, path);
    // A null or empty answer means no such status and passes silently; other text goes to the
    // adder, which warns about words it does not know.
    return HasText(r) ? add(sts, r, path) : sts;
  };
  mpsObj *sts = nullptr;
  sts = checked(sts, kGdmIfsCo, dmServerGetCoFileStatus, gdmIfsAddCoToFileSts);
  sts = checked(sts, kGdmIfsDel, dmServerGetDelFileStatus, gdmIfsAddDelToFileSts);
  if (want(kGdmIfsUn) && dmServerIsFileUnmanaged(s0, s1, s3, s4, path))
    sts = gdmIfsAddUnmanagedToFileSts(sts);
  sts = checked(sts, kGdmIfsMod, dmServerGetModFileStatus, gdmIfsAddModToFileSts);
  sts = checked(sts, kGdmIfsAcc, dmServerGetFilePermissionStatus, gdmIfsAddAccToFileSts);
  if (want(kGdmIfsDir) && dmServerFileIsDirectory(s0, s1, s3, s4, path)) sts = gdmIfsAddDirToFileSts(sts);
  // Unlike the statuses above, versions, locations and users are handed over by the DM calls, so
  // they go through the helpers that free them.
  if (want(kGdmIfsCiv)) sts = AddOwned(sts, dmServerGetCkinVers(s0, s1, s3, s4, path), gdmIfsAddCivToFileSts);
  if (want(kGdmIfsCov))
    sts = AddOwned(sts, dmServerGetCkoutVers(s0, s1, s3, s4, path), gdmIfsAddCovToFileSts);
  if (want(kGdmIfsUpv))
    sts = AddOwned(sts, dmServerGetUpdateVers(s0, s1, s3, s4, path), gdmIfsAddUpvToFileSts);
  if (want(kGdmIfsLoc))
    sts = AddOwnedList(sts, dmServerGetCoLocPaths(s0, s1, s3, s4, path), gdmIfsAddLocToFileSts);
  if (want(kGdmIfsWho))
    sts = AddOwnedList(sts, dmServerGetCoWhoUsers(s0, s1, s3, s4, path), gdmIfsAddWhoToFileSts);
  if (want(kGdmIfsCiWho))
    sts = AddOwned(sts, dmServerGetCiWhoUser(s0, s1, s3, s4, path), gdmIfsAddCiWhoToFileSts);
  return sts;
}

// Recurses into subList for directories, which carry only "DIR" as status. Files are looked up by
// their path but listed under their name.
mpsObj *gdmBuildExpandLists(const GdmIfsFileInfoElem *list, const GdmIfsRequest *req) {
  GdmIfsTailList expansion;
  for (const GdmIfsFileInfoElem *e = list; e; e = e->next) {
    mpsObj *entry = e->isDir ? gdmIfsCreateAFileList(e->name, gdmIfsAddDirToFileSts(nullptr),
                                                     gdmBuildExpandLists(e->subList, req))
                             : gdmIfsCreateAFileList(e->name, gdmIfsGetFileStatus(req, e->path), nullptr);
    // An element without a name yields a null entry, which is dropped here, so the expansion can
    // be shorter than the list.
    gdmIfsAddListToTail(&expansion, entry);
  }
  gdmIfsDebugList(5, "<DEBUG> gdmBuildExpandLists, return list is :\n", expansion.head, "\n\n\n");
  return expansion.head;
}

mpsObj *gdmIfsErrStsConstruct() {
  int level = gdmIfsGetErrLevel();
  const char *msg = gdmIfsGetErrMsg();
  // A level without a message gives nil just as no error does, so callers cannot tell the two
  // apart from the result.
  if (!level || !HasText(msg)) return nullptr;
  return gdmIfsAddErrToFileSts(nullptr, gdmIfsErrStringFromLevel(level), msg);
}
