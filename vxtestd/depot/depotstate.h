// The depot's state as typed rows: users and their logins, client
// workspaces, files and revisions, what each client has and has opened,
// locks, scheduled resolves, changes and submits being installed. Every
// SQL statement of the depot lives behind this class; commands and the
// store call it and never write SQL themselves.
//
// `DepotState` borrows the `DepotDb` it is made with (which must outlive
// it) and prepares each statement once, on first use, for the life of the
// process. A read answers `Row`, `None` or `Failed`, so "no such row" is
// never mistaken for a database that could not answer; a write answers
// false on a failure. Either way `error` then holds the database's reason.
//
// A write that changes several tables runs in one transaction of its own
// unless the caller has opened one with `Begin` (then it joins it, and
// the caller's `Commit` makes it whole).

#ifndef VX_VXTESTD_DEPOT_DEPOTSTATE_H
#define VX_VXTESTD_DEPOT_DEPOTSTATE_H

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class DepotDb;
class DepotStmt;

enum class DepotRead { Row, None, Failed };

// "delete" and "move/delete" end a file's life; "add" and "move/add"
// begin one.
bool DeleteAction(const std::string &action);
bool AddAction(const std::string &action);

struct DepotClientRow {
  std::string name, owner, root, description;
};

// One revision of a file, with the date of its change.
struct DepotRevisionRow {
  std::string path;
  int rev = 0;
  int change = 0;
  std::string action, type, digest;
  long long size = 0;
  long long date = 0;
  std::string user, client, description;  // of the change (history reads only)
};

struct DepotOpenRow {
  std::string action, type, user;
  int base = 0;
};

// A line of the opened list.
struct DepotOpenedRow {
  std::string path, action, type, user, client;
  int base = 0;
  bool locked = false, unresolved = false;
};

struct DepotLockRow {
  std::string user, client;
};

struct DepotResolveRow {
  int base = 0, theirs = 0;
};

struct DepotChangeRow {
  int change = 0;
  long long date = 0;
  std::string user, client, description;
};

struct DepotPendingRow {
  int change = 0;
  std::string dir;
};

struct DepotLabelRow {
  std::string name, owner, description;
  long long updated = 0;
};
// Files with a revision each (0: none), as a label holds them.
using DepotPathRevs = std::vector<std::pair<std::string, int>>;

// A file to open; `movedFrom` names the file a move/add comes from.
// Another client whose open keeps a file from being opened: the file,
// "USER@CLIENT" and the exclusive type that decided it.
struct DepotHolder {
  std::string path, who, type;
};

struct DepotOpenFile {
  std::string client, path;
  DepotOpenRow row;
  std::string movedFrom;
};

// A workspace's opened files, counted.
struct DepotWorkRow {
  std::string client, user;
  int files = 0;
};

struct DepotUserRow {
  std::string name;
  bool password = false;
};

class DepotState {
 public:
  explicit DepotState(DepotDb *db);
  ~DepotState();
  DepotState(const DepotState &) = delete;
  DepotState &operator=(const DepotState &) = delete;

  // A write transaction of the caller's, taken at once so that two
  // writers never deadlock on an upgrade from reading.
  bool Begin(std::string *error);
  bool Commit(std::string *error);
  // Undoes an open transaction; harmless when none is open.
  void Rollback();

  // --- users and logins
  DepotRead User(const std::string &name, std::string *salt, std::string *digest, std::string *error);
  // Gives a user without a password that salt and digest (when `salt` is
  // not empty) and records a login ticket, in one transaction.
  bool AddLogin(const std::string &user, const std::string &salt, const std::string &digest,
                const std::string &ticket, long long expires, std::string *error);
  // The user's tickets that hold at `now`.
  bool Tickets(const std::string &user, long long now, std::vector<std::string> *out, std::string *error);
  bool DropTickets(const std::string &user, std::string *error);
  // Gives the user a new salt and digest and ends every ticket of the
  // user, in one transaction.
  bool SetPassword(const std::string &user, const std::string &salt, const std::string &digest,
                   std::string *error);
  // Every user the depot knows (with a password, owning a workspace or
  // having submitted), by name.
  bool Users(std::vector<DepotUserRow> *out, std::string *error);

  // --- client workspaces
  DepotRead Client(const std::string &name, DepotClientRow *row, std::string *error);
  // Makes the client unless one of that name exists.
  bool CreateClient(const DepotClientRow &row, long long now, std::string *error);
  // Makes or replaces the client.
  bool SaveClient(const DepotClientRow &row, long long now, std::string *error);
  bool Clients(std::vector<DepotClientRow> *out, std::string *error);
  // How many files the client has opened.
  bool OpenedCount(const std::string &client, int *count, std::string *error);
  // The client and its have list.
  bool DeleteClient(const std::string &name, std::string *error);

  // --- files and revisions
  DepotRead Head(const std::string &path, int *head, std::string *error);
  DepotRead Revision(const std::string &path, int rev, DepotRevisionRow *row, std::string *error);
  // The newest revision of `path` made by `change` or before (None when
  // there is none).
  DepotRead RevisionAt(const std::string &path, int change, int *rev, std::string *error);
  // Depot paths under `prefix` that the depot, the client's have list or
  // its opened files know.
  bool Known(const std::string &prefix, const std::string &client, std::set<std::string> *out,
             std::string *error);

  // --- what a client has
  DepotRead Have(const std::string &client, const std::string &path, int *rev, std::string *error);
  // Records the revision the client has; 0 forgets the file.
  bool SetHave(const std::string &client, const std::string &path, int rev, std::string *error);

  // --- opened files
  DepotRead Opened(const std::string &client, const std::string &path, DepotOpenRow *row, std::string *error);
  bool Open(const std::string &client, const std::string &path, const DepotOpenRow &row, std::string *error);
  // Opens the files in one transaction. An exclusive file is opened by
  // one client at a time: an open is refused when its type is exclusive
  // (+l) and another client has the file opened, or when another client
  // has it opened with an exclusive type (whatever type this open asks
  // for); false with `holder` that client and `error` empty. A file the
  // client had opened already is opened anew.
  bool OpenFiles(const std::vector<DepotOpenFile> &files, DepotHolder *holder, std::string *error);
  // A new type for a file the client has opened, refused as OpenFiles is.
  bool Retype(const std::string &client, const std::string &path, const std::string &type,
              DepotHolder *holder, std::string *error);
  // "USER@CLIENT" of every other client that has the file opened.
  bool OtherOpeners(const std::string &path, const std::string &client, std::vector<std::string> *out,
                    std::string *error);
  // The file an opened move/add comes from.
  DepotRead OpenedMoveFrom(const std::string &client, const std::string &path, std::string *from,
                           std::string *error);
  // Each workspace's opened files, counted, by client.
  bool Work(std::vector<DepotWorkRow> *out, std::string *error);
  // The file no longer opened: its open, move, resolve and lock rows go.
  bool Forget(const std::string &client, const std::string &path, std::string *error);
  // Opened files under `prefix`, of this client or (with `everyClient`)
  // of all, by path and client.
  bool OpenedList(bool everyClient, const std::string &client, const std::string &prefix,
                  std::vector<DepotOpenedRow> *out, std::string *error);

  // --- locks
  DepotRead Lock(const std::string &path, DepotLockRow *row, std::string *error);
  // Takes the lock unless someone holds it (the caller reads who does).
  bool TakeLock(const std::string &path, const std::string &client, const std::string &user,
                std::string *error);
  bool DropLock(const std::string &path, const std::string &client, std::string *error);

  // --- resolves
  DepotRead Unresolved(const std::string &client, const std::string &path, DepotResolveRow *row,
                       std::string *error);
  // Schedules a merge with `theirs` (keeping the base of an earlier one)
  // and records that the client has `theirs`, in one transaction.
  bool ScheduleResolve(const std::string &client, const std::string &path, int base, int theirs,
                       std::string *error);
  // The merge is done: the file derives from `theirs` now (an add becomes
  // an edit of it).
  bool Resolved(const std::string &client, const std::string &path, int theirs, std::string *error);

  // --- history
  // The revisions of a file, newest first, with their changes.
  bool FileLog(const std::string &path, std::vector<DepotRevisionRow> *out, std::string *error);
  // Every change, newest first.
  bool Changes(std::vector<DepotChangeRow> *out, std::string *error);
  // Did the change make a revision of `path` no newer than `upTo`?
  DepotRead Touches(int change, const std::string &path, int upTo, std::string *error);
  DepotRead Change(int change, DepotChangeRow *row, std::string *error);
  // The files a change made, by path.
  bool ChangeFiles(int change, std::vector<DepotRevisionRow> *out, std::string *error);
  // The revision a moved file's revision came from.
  DepotRead MovedFrom(const std::string &path, int rev, std::string *from, int *fromRev, std::string *error);
  // Where the move that made revision `rev` of `path` (its move/delete)
  // took the file.
  DepotRead MovedTo(const std::string &path, int rev, std::string *to, std::string *error);
  // The depot files under `prefix` whose head did not delete them.
  bool LiveFiles(const std::string &prefix, std::vector<std::string> *out, std::string *error);

  // --- labels
  DepotRead Label(const std::string &name, DepotLabelRow *row, std::string *error);
  // Every label, by name; with `path`, those that hold that file.
  bool Labels(const std::string &path, std::vector<DepotLabelRow> *out, std::string *error);
  // The revision of `path` the label holds (None: it holds no revision).
  DepotRead LabelRev(const std::string &label, const std::string &path, int *rev, std::string *error);
  // The label's files under `prefix`, by path.
  bool LabelRevs(const std::string &label, const std::string &prefix, DepotPathRevs *out, std::string *error);
  // Makes the label, or gives it a new owner and description.
  bool SaveLabel(const DepotLabelRow &row, std::string *error);
  bool DeleteLabel(const std::string &name, std::string *error);
  // Saves the label and sets the revision of each file in it (0 takes the
  // file out), in one transaction.
  bool UpdateLabel(const DepotLabelRow &row, const DepotPathRevs &changes, std::string *error);

  // --- settings (the typemap form)
  DepotRead Setting(const std::string &name, std::string *value, std::string *error);
  bool SetSetting(const std::string &name, const std::string &value, std::string *error);

  // --- submits
  // The newest change and date (0 and 0 for none).
  bool LastChange(int *change, long long *date, std::string *error);
  bool AddChange(const DepotChangeRow &row, std::string *error);
  // A new revision `r` of a file, submitted from `client`: the file's head
  // moves, the client's open, move and lock rows of it go, and it has the
  // revision (or, for a delete, no longer has the file). A revision moved
  // from another file names it and its revision.
  bool AddRevision(const std::string &client, const DepotRevisionRow &r, std::string *error,
                   const std::string &movedFrom = std::string(), int movedFromRev = 0);
  bool Pending(std::vector<DepotPendingRow> *out, std::string *error);
  bool AddPending(const DepotPendingRow &row, std::string *error);
  bool DropPending(int change, std::string *error);

  // What refuses a file opened for `action` from revision `base` now: a
  // resolve still to do, another client's lock, or a head that moved past
  // the base (for an add: a live head). Empty when it may go in; a
  // database failure refuses too, saying so.
  std::string Refusal(const std::string &client, const std::string &path, const std::string &action,
                      int base);

 private:
  enum Sql : int;
  // The statement, prepared on first use, reset and ready for binding.
  DepotStmt &Stmt(Sql id);
  DepotRead One(DepotStmt &q, std::string *error);
  bool Done(DepotStmt &q, std::string *error);
  // After the rows of a read: false when it stopped on a failure.
  bool Finished(DepotStmt &q, std::string *error);
  // The client that keeps `client` from opening the file with `type`, as
  // OpenFiles says; `holder->who` stays empty when none does.
  bool Holder(const std::string &path, const std::string &client, const std::string &type,
              DepotHolder *holder, std::string *error);

  DepotDb *db;
  std::vector<std::unique_ptr<DepotStmt>> stmts;
};

#endif
