// The state behind labels, moves, the typemap, exclusive opens and the
// list of users: every statement those commands need, so that they
// write no SQL. Each function borrows the database for the call; a write
// runs in a transaction of its own and, when it fails, leaves nothing
// and sets `error`. A read that fails reads as "nothing there".

#ifndef VX_VXTESTD_DEPOT_DEPOTEXTRA_H
#define VX_VXTESTD_DEPOT_DEPOTEXTRA_H

#include <string>
#include <utility>
#include <vector>

#include "vxtestd/depotdb.h"

struct DepotLabel {
  std::string name, owner, description;
  long long updated = 0;
};
using DepotPathRevs = std::vector<std::pair<std::string, int>>;

bool FindLabel(DepotDb *db, const std::string &name, DepotLabel *label);
// Every label, by name; with `path`, those that hold it.
std::vector<DepotLabel> ListLabels(DepotDb *db, const std::string &path = std::string());
// The revision of `path` in the label; 0 when it holds none.
int LabelRev(DepotDb *db, const std::string &label, const std::string &path);
// The files of the label under `prefix` ("//depot/" for all), by path.
DepotPathRevs LabelRevs(DepotDb *db, const std::string &label, const std::string &prefix);
// Creates the label, or replaces its owner and description.
bool SaveLabel(DepotDb *db, const DepotLabel &label, std::string *error);
bool DeleteLabel(DepotDb *db, const std::string &name, std::string *error);
// Sets the revision of each file in the label (0 takes it out), creating
// the label as `label` says when it is new, all in one transaction.
bool UpdateLabel(DepotDb *db, const DepotLabel &label, const DepotPathRevs &changes, std::string *error);

// The typemap form the depot keeps; false when it keeps none.
bool StoredTypeMap(DepotDb *db, std::string *form);
bool StoreTypeMap(DepotDb *db, const std::string &form, std::string *error);

// "USER@CLIENT" of every other client that has `path` opened.
std::vector<std::string> OtherOpeners(DepotDb *db, const std::string &path, const std::string &client);

// A file to open, and what it is opened from when it is the new half of
// a move.
struct DepotOpen {
  std::string client, path, user, action, type;
  int base = 0;
  std::string movedFrom;
};
// Opens the files in one transaction. An exclusive type is refused when
// another client has the file opened: false, with `holder` its
// "USER@CLIENT" and `error` empty.
bool OpenFiles(DepotDb *db, const std::vector<DepotOpen> &files, std::string *holder, std::string *error);
// Changes the type of a file the client has opened; refused as OpenFiles
// is when the new type is exclusive.
bool RetypeOpened(DepotDb *db, const std::string &client, const std::string &path, const std::string &type,
                  std::string *holder, std::string *error);

// The file an opened move/add came from; empty when none.
std::string OpenedMoveFrom(DepotDb *db, const std::string &client, const std::string &path);
// The revision a file's revision was moved from; false when it was not.
bool MovedFrom(DepotDb *db, const std::string &path, int rev, std::string *from, int *fromRev);

// One revision of a file and the change that made it.
struct DepotRevision {
  std::string path;
  int rev = 0, change = 0;
  std::string action, type;
};
bool FindRevision(DepotDb *db, const std::string &path, int rev, DepotRevision *r);
// The digest of a revision's content; empty when there is no such one.
std::string RevisionDigest(DepotDb *db, const std::string &path, int rev);
// The revisions a change made, by path.
std::vector<DepotRevision> ChangeRevisions(DepotDb *db, int change);
// The depot files under `prefix` whose head revision did not delete them.
std::vector<std::string> LiveFiles(DepotDb *db, const std::string &prefix);

// A workspace's opened files, counted, for a list of pending work.
struct DepotPending {
  std::string client, user;
  int files = 0;
};
std::vector<DepotPending> PendingWork(DepotDb *db);

// The users the depot knows (with a password, owning a workspace or
// having submitted), each with whether a password is set, by name.
std::vector<std::pair<std::string, bool>> KnownUsers(DepotDb *db);
// Sets a user's password digest and salt, and ends every login ticket of
// the user.
bool SetPasswordDigest(DepotDb *db, const std::string &user, const std::string &salt,
                       const std::string &digest, std::string *error);

#endif
