// The reply lists of the file interface server: the status items of one file
// (each status string checked against the vocabulary GDM understands), the
// version items of a history, and the helpers that put entries together.
//
// Lists are transport lists (mps/mps.h). Every builder takes a list and gives
// the extended list; a rejected string leaves the list as it was and writes a
// warning to standard error. Strings handed in are copied. The lists are
// reclaimed by the transport after the answer is sent, so nothing here is
// freed by the caller.
#ifndef VX_FISRV_FISRVLIST_H
#define VX_FISRV_FISRVLIST_H

#include "mps/mps.h"

// Writes label, the list's text form and tail to standard output when the
// debug level is above the given threshold.
void gdmIfsDebugList(int above, const char *label, const mpsObj *list, const char *tail);

// Checked status strings: each accepts two words, compared without regard to
// case, and adds the word as spelled in the vocabulary.
mpsObj *gdmIfsAddCoToFileSts(mpsObj *sts, const char *status, const char *path);
mpsObj *gdmIfsAddDelToFileSts(mpsObj *sts, const char *status, const char *path);
mpsObj *gdmIfsAddModToFileSts(mpsObj *sts, const char *status, const char *path);
mpsObj *gdmIfsAddAccToFileSts(mpsObj *sts, const char *status, const char *path);
mpsObj *gdmIfsAddUnmanagedToFileSts(mpsObj *sts);
mpsObj *gdmIfsAddDirToFileSts(mpsObj *sts);
// Two-part items; a NULL or empty value leaves the list unchanged.
mpsObj *gdmIfsAddCivToFileSts(mpsObj *sts, const char *version);
mpsObj *gdmIfsAddCovToFileSts(mpsObj *sts, const char *version);
mpsObj *gdmIfsAddUpvToFileSts(mpsObj *sts, const char *version);
mpsObj *gdmIfsAddCiWhoToFileSts(mpsObj *sts, const char *user);
// ["LOC", [paths...]] and ["WHO", [users...]], the strings in reverse order.
mpsObj *gdmIfsAddLocToFileSts(mpsObj *sts, char **paths);
mpsObj *gdmIfsAddWhoToFileSts(mpsObj *sts, char **users);
// ["ERR", level name, message]; a warning when either text is missing.
mpsObj *gdmIfsAddErrToFileSts(mpsObj *sts, const char *levelName, const char *message);
// The general builder: puts type (data NULL or data[0] NULL) or the item
// made of type and the NULL-terminated data in front of sts.
mpsObj *gdmIfsiMakeFileStsList(mpsObj *sts, const char *type, const char *const *data);

// Version items [keyword, value] appended to a version list when the value
// is non-empty.
mpsObj *gdmIfsAddVersToHistSts(mpsObj *vers, const char *value);
mpsObj *gdmIfsAddAuthorToHistSts(mpsObj *vers, const char *value);
mpsObj *gdmIfsAddDateToHistSts(mpsObj *vers, const char *value);
mpsObj *gdmIfsAddSizeToHistSts(mpsObj *vers, const char *value);
mpsObj *gdmIfsAddParentToHistSts(mpsObj *vers, const char *value);
mpsObj *gdmIfsAddDescToHistSts(mpsObj *vers, const char *value);
mpsObj *gdmIfsAddDMStateToHistSts(mpsObj *vers, const char *value);
mpsObj *gdmIfsiMakeHistStsList(mpsObj *vers, const char *keyword, const char *value);
mpsObj *gdmIfsAddVersListToListOfVers(mpsObj *vers, mpsObj *listOfVers);

// A list built at its end in constant time, for replies of many entries:
// head is the list (NULL while empty), tail its last cell.
struct GdmIfsTailList {
  mpsObj *head = nullptr;
  mpsObj *tail = nullptr;
};
// Appends elem (NULL included) as one more element.
void gdmIfsiAppend(GdmIfsTailList *list, mpsObj *elem);
// gdmIfsiAddListToListOfLists and gdmIfsAddVersListToListOfVers on a list
// whose end is known.
void gdmIfsAddListToTail(GdmIfsTailList *lists, mpsObj *entry);
void gdmIfsAddVersListToTail(GdmIfsTailList *listOfVers, mpsObj *vers);

// [name, status list, expansion], or nil for a NULL or empty name.
mpsObj *gdmIfsCreateAFileList(const char *name, mpsObj *sts, mpsObj *expansion);
// The entries of a reply: [position, ...].
mpsObj *gdmIfsMkAFileExpandStsList(int position, mpsObj *sts, mpsObj *expansion);
mpsObj *gdmIfsMkAFileHistList(int position, mpsObj *errSts, mpsObj *listOfVers);
mpsObj *gdmIfsMkAFileIsManList(int position, int answer);
mpsObj *gdmIfsMkAFileContentList(int position, mpsObj *errSts, const char *contents);
// Appends entry to the list when the entry exists.
mpsObj *gdmIfsAddFileListToListOfFiles(mpsObj *entry, mpsObj *reply);
mpsObj *gdmIfsiAddListToListOfLists(mpsObj *entry, mpsObj *lists);
// elem in front of list; elem appended at the end of list. Appending
// nothing gives (nil) for an empty list and leaves any other list as it was.
mpsObj *gdmIfsiConcatLists(mpsObj *elem, mpsObj *list);
mpsObj *gdmIfsiTailConcatLists(mpsObj *elem, mpsObj *list);

#endif
