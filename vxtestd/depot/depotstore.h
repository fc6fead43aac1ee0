// The depot on disk: under ROOT the RCS archives (archive/<path>,v), the
// state database (state.db) behind its state layer, revision contents by
// digest (cache/, a bounded DepotCache: the archives hold the truth),
// submits being committed (pending/) and what a connection receives and
// builds (tmp/<pid>-N). `DepotStore` owns the database connection, the
// state layer and the cache of its process; open one per process, after
// any fork. Nothing it makes is open to other accounts, and it follows no
// link below the root.
//
// A submit is made safe against a kill at any moment: the new archives are
// built beside the old ones (first without the submit lock, then moved
// under pending/), the database transaction that records the change (and
// a `pending` row naming that folder) is the commit point, and only then
// are the archives renamed into place. Whoever
// takes the submit lock next first finishes a committed change whose
// renames were cut short and throws away a folder that was never
// committed, so the depot always shows a change whole or not at all.

#ifndef VX_VXTESTD_DEPOT_DEPOTSTORE_H
#define VX_VXTESTD_DEPOT_DEPOTSTORE_H

#include <string>
#include <vector>

#include "vxtestd/depot/depotcache.h"
#include "vxtestd/depot/depotdb.h"
#include "vxtestd/depot/depotstate.h"

// A file type as the depot names it, with the client's type code.
struct DepotType {
  const char *name;  // "text", "xtext", "binary", "xbinary"
  const char *code;  // the "type" of the client's file services
  bool binary;
  bool exec;
};
// The type of that name (modifiers after a '+' aside), or null.
const DepotType *FindDepotType(const std::string &name);

// One file of a change being submitted.
struct SubmitFile {
  std::string path;     // depot path, "//depot/..."
  std::string action;   // "add", "edit", "delete", "move/add" or "move/delete"
  std::string type;     // a DepotType name
  int base = 0;         // the revision the client's file derives from (0 for add)
  std::string content;  // the received file (left as it is); empty for delete
  std::string digest;   // of the content
  long long size = 0;
  int rev = 0;  // set by Submit: the new revision
  // A move/add: the file and revision it was moved from.
  std::string movedFrom;
  int movedFromRev = 0;
};

class DepotStore {
 public:
  // Makes the layout under `root` when missing and opens the database.
  bool Open(const std::string &root, std::string *error);
  // Under the submit lock: finishes the committed submits a kill cut
  // short and throws away the ones never committed.
  bool Recover(std::string *error);
  // Empties tmp/ (at start, with the server lock held, when no other
  // process can be using it).
  bool ClearTemp(std::string *error);
  // Removes the temporary folders this process made.
  void ClearOwnTemp();
  // Takes every permission but the owner's from the folders and files
  // below `dir` (at start: every file and folder under the root is the
  // server account's alone).
  static void MakePrivate(const std::string &dir);

  DepotState *State() { return &state; }
  const std::string &Root() const { return root; }
  // ROOT/archive/<path without "//depot/">,v
  std::string ArchivePath(const std::string &depotPath) const;
  // A new empty folder under tmp/ for one command's received files.
  bool MakeTemp(std::string *dir, std::string *error);

  // Writes a revision's content to `outPath`; `digest` is the one the
  // depot recorded for it (empty when none), for the sender to check.
  bool Checkout(const std::string &depotPath, int rev, const std::string &outPath, std::string *digest,
                std::string *error);
  // The cache of revision contents (bounded by SetCacheLimit).
  DepotCache *Cache() { return &cache; }
  // The cache's bound in bytes; set before Open.
  void SetCacheLimit(long long bytes) { cacheLimit = bytes; }

  // Records the files as one new change and checks them in, under the
  // submit lock and in one transaction. Refused (false, `error` saying
  // why, nothing changed) when a file's head moved past its base or a
  // file is locked by another client. On success `*change` is the new
  // change, each file's `rev` is set, and the client's have, opened and
  // lock rows of the files are updated; `error` is set too when renaming
  // the archives into place failed (the change stands).
  bool Submit(const std::string &user, const std::string &client, const std::string &description,
              std::vector<SubmitFile> *files, int *change, std::string *error);

  // For the crash tests: the process kills itself when a submit reaches
  // the named point ("built", before the commit; "committed", before the
  // archives are renamed into place).
  void SetCrashPoint(const std::string &point) { crashPoint = point; }

 private:
  bool RecoverLocked(std::string *error);
  // Makes the folders of `path`; false when one of them below the root is
  // a link (or anything but a folder).
  bool MakeDirs(const std::string &path, std::string *error) const;
  bool MakeParent(const std::string &path, std::string *error) const;
  // False when a part of `path` below the root is a link (or a file where
  // a folder must be): the depot reads and writes through none.
  bool Contained(const std::string &path, std::string *error) const;
  // Refuses a file that DepotState::Refusal refuses; sets each file's new
  // revision.
  bool Check(const std::string &client, std::vector<SubmitFile> *files, std::string *error);
  // The date of a new change: now, or the last change's when the clock
  // was set back.
  bool ChangeDate(time_t *date, std::string *error);
  bool Build(const std::string &dir, const std::string &user, const std::string &description, time_t date,
             std::vector<SubmitFile> *files, std::string *error);
  bool Record(const std::string &user, const std::string &client, const std::string &description, time_t date,
              int change, const std::string &dir, const std::vector<SubmitFile> &files, std::string *error);
  bool Install(int change, const std::string &dir, std::string *error);
  void Crash(const char *point);

  std::string root;
  DepotDb db;
  DepotState state{&db};
  DepotCache cache;
  long long cacheLimit = 1LL << 30;
  std::string crashPoint;
};

// "//depot/rel" for a relative path with '/' separators; false when `rel`
// is empty, absolute, has an empty, "." or ".." component, one that ends
// in ",v" or a control character, or holds a character that commands
// read as something else ('#', '@', '*', '%', or a part "..."); `why`
// then says which of those (as " ('#' marks a revision)"), or is empty.
bool DepotPathOf(const std::string &rel, std::string *depotPath, std::string *why = nullptr);
constexpr char kDepotPrefix[] = "//depot/";

// Removes a folder and all it holds; what cannot be removed stays.
void DepotRemoveTree(const std::string &path);

#endif
