/*
 * Builds the nested mps lists that answer file requests: status items, version histories and
 * per-file entries, gathered into a reply. Status adders go through gdmIfsiMakeFileStsList, which
 * puts each new item at the front, while history pairs and reply entries are added at the end.
 * Each adder returns the list's head, which may be a new cell, so the caller must carry on with
 * the returned pointer. Missing values leave a list as it was, and unaccepted words also raise a
 * warning. Code that adds many entries can hold a GdmIfsTailList, which saves walking the list for
 * each one.
 */
#include "fisrv/fisrvlist.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "gdm/gdmifs.h"

namespace {

// The status types that may carry data.
const char *const kDataTypes[] = {"CIV", "COV", "UPV", "ERR", "WHO", "LOC", "CIWHO"};

bool HasText(const char *s) { return s && *s; }

// A warning goes both to the debug output and to standard error, so it is
// seen whether or not the server is being debugged.
void Warn(const char *format, const char *a, const char *b = "") {
  // Room for two strings of GDMIFS_ERRMSG_MAX characters plus the wording; snprintf cuts anything
  // longer. A format may use fewer than two strings, since surplus arguments are ignored.
  char text[2 * GDMIFS_ERRMSG_MAX + 128];
  snprintf(text, sizeof text, format, a, b);
  gdmifsDebugPrint(text);
  fputs(text, stderr);
}

// Adds whichever of the two accepted words matches status, or warns.
mpsObj *AddChecked(mpsObj *sts, const char *status, const char *path, const char *word1, const char *word2,
                   const char *warning) {
  const char *words[] = {word1, word2};
  for (const char *w : words) {
    // The item is spelled as the accepted word, not as the caller wrote it: "coe" adds "COE". The
    // whole string must match, so "CO" does not catch "COE".
    if (status && strcasecmp(status, w) == 0) return gdmIfsiMakeFileStsList(sts, w, nullptr);
  }
  Warn(warning, status ? status : "", path ? path : "");
  return sts;
}

mpsObj *AddOneValue(mpsObj *sts, const char *type, const char *value, const char *label) {
  // Without this check a null value would end the data at once, and the type would be added as a
  // bare word with no value.
  if (!HasText(value)) return sts;
  const char *data[] = {value, nullptr};
  sts = gdmIfsiMakeFileStsList(sts, type, data);
  gdmIfsDebugList(5, label, sts, "\n\n\n");
  return sts;
}

mpsObj *AddStrlist(mpsObj *sts, const char *type, char **strings) {
  // An empty array adds no item; passed on, it would yield a bare "LOC" or "WHO".
  if (!strings || !strings[0]) return sts;
  return gdmIfsiMakeFileStsList(sts, type, strings);
}

// Finds the last cell by walking the whole list, so the cost grows with its length. A null list
// gives a null head and tail, the empty state gdmIfsiAppend expects.
GdmIfsTailList WithTail(mpsObj *list) {
  GdmIfsTailList l{list, list};
  while (l.tail && l.tail->u.cell.cdr) l.tail = l.tail->u.cell.cdr;
  return l;
}

bool IsDataType(const char *type) {
  for (const char *t : kDataTypes) {
    if (strcasecmp(type, t) == 0) return true;
  }
  return false;
}

}  // namespace

void gdmIfsDebugList(int above, const char *label, const mpsObj *list, const char *tail) {
  // The level must be greater than `above`: the calls here pass 5, so they print from level 6 on.
  if (gdmifsGetDebug() <= above) return;
  fputs(label, stdout);
  mpsStdoutList(list);
  fputs(tail, stdout);
  fflush(stdout);
}

mpsObj *gdmIfsAddCoToFileSts(mpsObj *sts, const char *status, const char *path) {
  return AddChecked(sts, status, path, "CO", "COE",
                    "Warning (gdmfisrv): illegal checkout string (%s)\nfound for file (%s).\n");
}

mpsObj *gdmIfsAddDelToFileSts(mpsObj *sts, const char *status, const char *path) {
  return AddChecked(sts, status, path, "DEL", "INACTIVE",
                    "Warning (gdmfisrv): illegal deleted string (%s)\nfound for file (%s).\n");
}

mpsObj *gdmIfsAddModToFileSts(mpsObj *sts, const char *status, const char *path) {
  return AddChecked(sts, status, path, "MOD", "MOD?",
                    "Warning (gdmfisrv): illegal modified file status string (%s)\nfound for file (%s).\n");
}

mpsObj *gdmIfsAddAccToFileSts(mpsObj *sts, const char *status, const char *path) {
  return AddChecked(sts, status, path, "READ", "WRITE",
                    "Warning (gdmfisrv): illegal file permission status string (%s)\nfound for path (%s).\n");
}

mpsObj *gdmIfsAddUnmanagedToFileSts(mpsObj *sts) { return gdmIfsiMakeFileStsList(sts, "UN", nullptr); }

mpsObj *gdmIfsAddDirToFileSts(mpsObj *sts) { return gdmIfsiMakeFileStsList(sts, "DIR", nullptr); }

mpsObj *gdmIfsAddCivToFileSts(mpsObj *sts, const char *version) {
  return AddOneValue(sts, "CIV", version, "<DEBUG> gdmIfsAddCivToFileSts rtnList: \n");
}

mpsObj *gdmIfsAddCovToFileSts(mpsObj *sts, const char *version) {
  return AddOneValue(sts, "COV", version, "<DEBUG> gdmIfsAddCovToFileSts rtnList: \n");
}

mpsObj *gdmIfsAddUpvToFileSts(mpsObj *sts, const char *version) {
  return AddOneValue(sts, "UPV", version, "<DEBUG> gdmIfsAddUpvToFileSts rtnList: \n");
}

mpsObj *gdmIfsAddCiWhoToFileSts(mpsObj *sts, const char *user) {
  return AddOneValue(sts, "CIWHO", user, "<DEBUG> gdmIfsAddCiWhoToFileSts rtnList: \n");
}

mpsObj *gdmIfsAddLocToFileSts(mpsObj *sts, char **paths) { return AddStrlist(sts, "LOC", paths); }

mpsObj *gdmIfsAddWhoToFileSts(mpsObj *sts, char **users) { return AddStrlist(sts, "WHO", users); }

mpsObj *gdmIfsAddErrToFileSts(mpsObj *sts, const char *levelName, const char *message) {
  if (!HasText(levelName) || !HasText(message)) {
    Warn("Warning (gdmfisrv): NULL string found for server return error level/errMsg.\n", "");
    return sts;
  }
  // The message goes first because gdmIfsiMakeFileStsList reverses its data; the item reads "ERR",
  // level name, message.
  const char *data[] = {message, levelName, nullptr};
  return gdmIfsiMakeFileStsList(sts, "ERR", data);
}

// `data` is a null-terminated array. Without data the item is the bare type string, not a list;
// with data it is a list headed by the type. A type that may not carry data is refused with a
// warning and `sts` comes back unchanged.
mpsObj *gdmIfsiMakeFileStsList(mpsObj *sts, const char *type, const char *const *data) {
  if (!HasText(type)) return sts;
  if (!data || !data[0]) return gdmIfsiConcatLists(mpsMakeString(type), sts);
  if (!IsDataType(type)) {
    Warn("Warning (gdmfisrv): status data can't come with status type %s.\n", type);
    return sts;
  }
  mpsObj *dataList = nullptr;
  // Each string is put in front of the earlier ones, so the list ends up in reverse: "a", "b"
  // becomes (b a).
  for (const char *const *d = data; *d; ++d) dataList = gdmIfsiConcatLists(mpsMakeString(*d), dataList);
  gdmIfsDebugList(5, "<DEBUG> gdmIfsiMakeFileStsList dataList : \n", dataList, "\n\n\n");
  // Lists of paths or users stay one element; other data follow the type.
  bool oneList = strcasecmp(type, "LOC") == 0 || strcasecmp(type, "WHO") == 0;
  // Paths "a" and "b" give (LOC (b a)), whereas version "1.2" gives (CIV 1.2).
  mpsObj *item =
      oneList ? mpsListN("%s %l", type, dataList) : gdmIfsiConcatLists(mpsMakeString(type), dataList);
  gdmIfsDebugList(5, "<DEBUG> gdmIfsiMakeFileStsList tmpList : \n", item, "\n\n\n");
  sts = gdmIfsiConcatLists(item, sts);
  gdmIfsDebugList(5, "<DEBUG> gdmIfsiMakeFileStsList rtnList : \n", sts, "\n\n\n");
  return sts;
}

mpsObj *gdmIfsAddVersToHistSts(mpsObj *vers, const char *value) {
  return gdmIfsiMakeHistStsList(vers, "VERS", value);
}
mpsObj *gdmIfsAddAuthorToHistSts(mpsObj *vers, const char *value) {
  return gdmIfsiMakeHistStsList(vers, "AUTH", value);
}
mpsObj *gdmIfsAddDateToHistSts(mpsObj *vers, const char *value) {
  return gdmIfsiMakeHistStsList(vers, "DATE", value);
}
mpsObj *gdmIfsAddSizeToHistSts(mpsObj *vers, const char *value) {
  return gdmIfsiMakeHistStsList(vers, "SIZE", value);
}
mpsObj *gdmIfsAddParentToHistSts(mpsObj *vers, const char *value) {
  return gdmIfsiMakeHistStsList(vers, "PAR", value);
}
mpsObj *gdmIfsAddDescToHistSts(mpsObj *vers, const char *value) {
  return gdmIfsiMakeHistStsList(vers, "DESC", value);
}
mpsObj *gdmIfsAddDMStateToHistSts(mpsObj *vers, const char *value) {
  return gdmIfsiMakeHistStsList(vers, "DMSTATE", value);
}

// Appends a (keyword value) pair at the end, so pairs stand in the order of the calls. A null or
// empty value leaves its keyword out altogether.
mpsObj *gdmIfsiMakeHistStsList(mpsObj *vers, const char *keyword, const char *value) {
  if (HasText(keyword) && HasText(value)) {
    vers = gdmIfsiTailConcatLists(mpsListN("%s %s", keyword, value), vers);
  }
  gdmIfsDebugList(5, "<DEBUG> gdmIfsiMakeHistStsList rtnList : \n", vers, "\n\n\n");
  return vers;
}

// Starting from a null list, an empty `vers` gives a list holding one nil; a further empty one
// changes nothing.
mpsObj *gdmIfsAddVersListToListOfVers(mpsObj *vers, mpsObj *listOfVers) {
  GdmIfsTailList l = WithTail(listOfVers);
  gdmIfsAddVersListToTail(&l, vers);
  return l.head;
}

// The tail must be the last cell, as its cdr is overwritten and any cells after it would be lost.
// Head and tail are either both null or both set. A null `elem` still takes a cell, so callers
// that want it skipped must test first.
void gdmIfsiAppend(GdmIfsTailList *list, mpsObj *elem) {
  mpsObj *cell = mpsNcons(elem);
  // Out of memory: the transport refuses the whole answer.
  if (!cell) return;
  if (list->tail) {
    list->tail->u.cell.cdr = cell;
  } else {
    list->head = cell;
  }
  list->tail = cell;
}

void gdmIfsAddListToTail(GdmIfsTailList *lists, mpsObj *entry) {
  // A null entry, such as gdmIfsCreateAFileList returns for an empty name, adds no cell to the
  // reply.
  if (!entry) return;
  gdmIfsiAppend(lists, entry);
  gdmIfsDebugList(5, "<DEBUG> gdmIfsiAddListToListOfLists rtnList : \n", lists->head, "\n\n\n");
}

void gdmIfsAddVersListToTail(GdmIfsTailList *listOfVers, mpsObj *vers) {
  // The first version list is kept even when empty; later empty ones are not.
  if (vers || !listOfVers->head) gdmIfsiAppend(listOfVers, vers);
}

mpsObj *gdmIfsCreateAFileList(const char *name, mpsObj *sts, mpsObj *expansion) {
  if (!HasText(name)) return nullptr;
  return mpsListN("%s %l %l", name, sts, expansion);
}

mpsObj *gdmIfsMkAFileExpandStsList(int position, mpsObj *sts, mpsObj *expansion) {
  return mpsListN("%d %l %l", position, sts, expansion);
}

mpsObj *gdmIfsMkAFileHistList(int position, mpsObj *errSts, mpsObj *listOfVers) {
  return mpsListN("%d %l %l", position, errSts, listOfVers);
}

mpsObj *gdmIfsMkAFileIsManList(int position, int answer) { return mpsListN("%d %d", position, answer); }

mpsObj *gdmIfsMkAFileContentList(int position, mpsObj *errSts, const char *contents) {
  // Null and empty contents both become nil in the third place, so the entry keeps its three
  // elements.
  mpsObj *text = HasText(contents) ? mpsMakeString(contents) : nullptr;
  return mpsListN("%d %l %l", position, errSts, text);
}

mpsObj *gdmIfsAddFileListToListOfFiles(mpsObj *entry, mpsObj *reply) {
  return gdmIfsiAddListToListOfLists(entry, reply);
}

mpsObj *gdmIfsiAddListToListOfLists(mpsObj *entry, mpsObj *lists) {
  GdmIfsTailList l = WithTail(lists);
  gdmIfsAddListToTail(&l, entry);
  return l.head;
}

// The new element becomes the head: adding "CO" and then "MOD" gives (MOD CO).
mpsObj *gdmIfsiConcatLists(mpsObj *elem, mpsObj *list) { return list ? mpsCons(elem, list) : mpsNcons(elem); }

mpsObj *gdmIfsiTailConcatLists(mpsObj *elem, mpsObj *list) {
  if (elem) return mpsTcons(elem, list);
  // Nothing to append must not cost the list what it already holds.
  return list ? list : mpsNcons(nullptr);
}
