/*
 * Reads and writes the depot's labels, type map, opened files, moves, revisions and users as short
 * functions over a `DepotDb`. Readers run one statement and copy its rows out; a query that fails
 * looks to the caller like one that found nothing. Writers go through `Transaction`, so a call
 * takes effect whole or not at all. SQLite does not nest BEGIN, so a writer must not be called
 * while the same connection has a transaction open.
 */
#include "vxtestd/depot/depotextra.h"

#include <set>

namespace {

// Runs `body` in a write transaction; whatever it leaves undone when it
// fails is rolled back.
template <class Body>
bool Transaction(DepotDb *db, std::string *error, Body body) {
  if (!db->Begin(error)) return false;
  // A failed commit lands in the same cleanup as a failed body, so the connection never stays
  // inside the transaction.
  if (body() && db->Commit(error)) return true;
  // Read before the rollback, which is itself a statement and would replace the connection's last
  // error.
  if (error->empty()) *error = db->LastError();
  db->Rollback();
  return false;
}

// Relies on the column order name, owner, description, updated, which the label queries must keep.
DepotLabel LabelRow(DepotStmt &q) {
  DepotLabel l;
  l.name = q.Text(0);
  l.owner = q.Text(1);
  l.description = q.Text(2);
  l.updated = q.Int(3);
  return l;
}

// Inserts the label or overwrites the one of that name; the numbered parameters let both branches
// share the four bound values. It opens no transaction, so its callers wrap it.
bool PutLabel(DepotDb *db, const DepotLabel &label, std::string *error) {
  DepotStmt put(db,
                "INSERT INTO labels(name, owner, description, updated) VALUES(?1, ?2, ?3, ?4)"
                " ON CONFLICT(name) DO UPDATE SET owner = ?2, description = ?3, updated = ?4");
  return put.Bind(1, label.name)
      .Bind(2, label.owner)
      .Bind(3, label.description)
      .Bind(4, static_cast<int64_t>(label.updated))
      .Done(error);
}

// Who else has the file opened, for an exclusive open.
std::string Holder(DepotDb *db, const std::string &path, const std::string &client) {
  std::vector<std::string> others = OtherOpeners(db, path, client);
  return others.empty() ? std::string() : others.front();
}

}  // namespace

bool FindLabel(DepotDb *db, const std::string &name, DepotLabel *label) {
  DepotStmt q(db, "SELECT name, owner, description, updated FROM labels WHERE name = ?");
  if (!q.Bind(1, name).Step()) return false;
  *label = LabelRow(q);
  return true;
}

// An empty `path` makes the first condition true for each row and lists all labels; otherwise a
// label is listed when it holds some revision of that very path.
std::vector<DepotLabel> ListLabels(DepotDb *db, const std::string &path) {
  DepotStmt q(db,
              "SELECT name, owner, description, updated FROM labels l WHERE ?1 = '' OR EXISTS"
              " (SELECT 1 FROM labelrevs r WHERE r.label = l.name AND r.path = ?1) ORDER BY name");
  q.Bind(1, path);
  std::vector<DepotLabel> out;
  while (q.Step()) out.push_back(LabelRow(q));
  return out;
}

// Revisions count from 1, so 0 can stand for a file the label does not hold.
int LabelRev(DepotDb *db, const std::string &label, const std::string &path) {
  DepotStmt q(db, "SELECT rev FROM labelrevs WHERE label = ? AND path = ?");
  return q.Bind(1, label).Bind(2, path).Step() ? static_cast<int>(q.Int(0)) : 0;
}

// Compares leading characters instead of using LIKE, so `%` and `_` in a path have no special
// meaning. The match knows nothing of directories: "//depot/a" also takes in "//depot/ab", unless
// the prefix ends in a slash. An empty prefix matches all paths.
DepotPathRevs LabelRevs(DepotDb *db, const std::string &label, const std::string &prefix) {
  DepotStmt q(db,
              "SELECT path, rev FROM labelrevs WHERE label = ?1 AND substr(path, 1, length(?2)) = ?2"
              " ORDER BY path");
  q.Bind(1, label).Bind(2, prefix);
  DepotPathRevs out;
  while (q.Step()) out.emplace_back(q.Text(0), static_cast<int>(q.Int(1)));
  return out;
}

bool SaveLabel(DepotDb *db, const DepotLabel &label, std::string *error) {
  return Transaction(db, error, [&] { return PutLabel(db, label, error); });
}

bool DeleteLabel(DepotDb *db, const std::string &name, std::string *error) {
  return Transaction(db, error, [&] {
    // The schema ties `labelrevs` to `labels` by name alone, with no cascade, so the revisions
    // have to be deleted here or a later label of that name would inherit them.
    DepotStmt revs(db, "DELETE FROM labelrevs WHERE label = ?");
    DepotStmt del(db, "DELETE FROM labels WHERE name = ?");
    return revs.Bind(1, name).Done(error) && del.Bind(1, name).Done(error);
  });
}

// Saves the label's own row and applies `changes` to what it holds, leaving unmentioned files
// alone. A positive revision sets the file and zero or less removes it: {a, 3}, {b, 0} puts a at 3
// and drops b.
bool UpdateLabel(DepotDb *db, const DepotLabel &label, const DepotPathRevs &changes, std::string *error) {
  return Transaction(db, error, [&] {
    DepotStmt put(db, "INSERT OR REPLACE INTO labelrevs(label, path, rev) VALUES(?, ?, ?)");
    DepotStmt del(db, "DELETE FROM labelrevs WHERE label = ? AND path = ?");
    if (!PutLabel(db, label, error)) return false;
    for (const auto &c : changes) {
      DepotStmt &s = c.second > 0 ? put : del;
      // SQLite refuses new values on a statement that has been stepped until it is reset, and both
      // statements are reused across the loop.
      s.Reset();
      s.Bind(1, label.name).Bind(2, c.first);
      if (c.second > 0) s.Bind(3, c.second);
      if (!s.Done(error)) return false;
    }
    return true;
  });
}

bool StoredTypeMap(DepotDb *db, std::string *form) {
  DepotStmt q(db, "SELECT value FROM settings WHERE name = 'typemap'");
  if (!q.Step()) return false;
  *form = q.Text(0);
  return true;
}

bool StoreTypeMap(DepotDb *db, const std::string &form, std::string *error) {
  DepotStmt put(db, "INSERT OR REPLACE INTO settings(name, value) VALUES('typemap', ?)");
  put.Bind(1, form);
  return Transaction(db, error, [&] { return put.Done(error); });
}

// Gives "user@client" strings in client order. The comparison is by client, so the same user on
// another client counts as another opener.
std::vector<std::string> OtherOpeners(DepotDb *db, const std::string &path, const std::string &client) {
  DepotStmt q(db, "SELECT user, client FROM opened WHERE path = ? AND client != ? ORDER BY client");
  q.Bind(1, path).Bind(2, client);
  std::vector<std::string> out;
  while (q.Step()) out.push_back(q.Text(0) + "@" + q.Text(1));
  return out;
}

// The check for another opener and the insert share the transaction, and
// the database lets one writer in at a time: of two clients opening an
// exclusive file at once, one gets it.
bool OpenFiles(DepotDb *db, const std::vector<DepotOpen> &files, std::string *holder, std::string *error) {
  holder->clear();
  error->clear();
  bool ok = Transaction(db, error, [&] {
    // A file this client had opened (for edit) is opened anew.
    DepotStmt put(
        db, "INSERT OR REPLACE INTO opened(client, path, user, action, type, base) VALUES(?, ?, ?, ?, ?, ?)");
    DepotStmt move(db, "INSERT OR REPLACE INTO openmoves(client, path, frompath) VALUES(?, ?, ?)");
    for (const DepotOpen &f : files) {
      put.Reset();
      move.Reset();
      if (f.type.find("+l") != std::string::npos) *holder = Holder(db, f.path, f.client);
      // Returning false rolls back the files already opened by this call, so one held file stops
      // the whole list.
      if (!holder->empty()) return false;
      if (!put.Bind(1, f.client)
               .Bind(2, f.path)
               .Bind(3, f.user)
               .Bind(4, f.action)
               .Bind(5, f.type)
               .Bind(6, f.base)
               .Done(error))
        return false;
      if (!f.movedFrom.empty() && !move.Bind(1, f.client).Bind(2, f.path).Bind(3, f.movedFrom).Done(error))
        return false;
    }
    return true;
  });
  // `Transaction` fills an empty error with the database's last message even when the body merely
  // found a holder. Clearing it lets the caller tell a held file (`holder` set) from a database
  // failure (`error` set).
  if (!holder->empty()) error->clear();
  return ok;
}

// Makes the same check as `OpenFiles`, in the same transaction as the update, since gaining "+l"
// claims the file exclusively. A file the client has not opened matches no row, and the call still
// succeeds.
bool RetypeOpened(DepotDb *db, const std::string &client, const std::string &path, const std::string &type,
                  std::string *holder, std::string *error) {
  holder->clear();
  error->clear();
  bool ok = Transaction(db, error, [&] {
    if (type.find("+l") != std::string::npos) *holder = Holder(db, path, client);
    if (!holder->empty()) return false;
    DepotStmt set(db, "UPDATE opened SET type = ? WHERE client = ? AND path = ?");
    return set.Bind(1, type).Bind(2, client).Bind(3, path).Done(error);
  });
  if (!holder->empty()) error->clear();
  return ok;
}

// Reads what `OpenFiles` recorded for a move that is still open; empty when there is none.
std::string OpenedMoveFrom(DepotDb *db, const std::string &client, const std::string &path) {
  DepotStmt q(db, "SELECT frompath FROM openmoves WHERE client = ? AND path = ?");
  return q.Bind(1, client).Bind(2, path).Step() ? q.Text(0) : std::string();
}

bool MovedFrom(DepotDb *db, const std::string &path, int rev, std::string *from, int *fromRev) {
  DepotStmt q(db, "SELECT frompath, fromrev FROM moves WHERE path = ? AND rev = ?");
  if (!q.Bind(1, path).Bind(2, rev).Step()) return false;
  *from = q.Text(0);
  *fromRev = static_cast<int>(q.Int(1));
  return true;
}

bool FindRevision(DepotDb *db, const std::string &path, int rev, DepotRevision *r) {
  DepotStmt q(db, "SELECT change, action, type FROM revisions WHERE path = ? AND rev = ?");
  if (!q.Bind(1, path).Bind(2, rev).Step()) return false;
  r->path = path;
  r->rev = rev;
  r->change = static_cast<int>(q.Int(0));
  r->action = q.Text(1);
  r->type = q.Text(2);
  return true;
}

std::string RevisionDigest(DepotDb *db, const std::string &path, int rev) {
  DepotStmt q(db, "SELECT digest FROM revisions WHERE path = ? AND rev = ?");
  return q.Bind(1, path).Bind(2, rev).Step() ? q.Text(0) : std::string();
}

std::vector<DepotRevision> ChangeRevisions(DepotDb *db, int change) {
  DepotStmt q(db, "SELECT path, rev, action, type FROM revisions WHERE change = ? ORDER BY path");
  q.Bind(1, change);
  std::vector<DepotRevision> out;
  while (q.Step()) {
    DepotRevision r;
    r.path = q.Text(0);
    r.rev = static_cast<int>(q.Int(1));
    r.change = change;
    r.action = q.Text(2);
    r.type = q.Text(3);
    out.push_back(r);
  }
  return out;
}

// Joins each file to its head revision, so only the latest action decides: a file deleted at head
// 3 is left out despite revisions 1 and 2, and returns if revision 4 adds it again.
std::vector<std::string> LiveFiles(DepotDb *db, const std::string &prefix) {
  DepotStmt q(db,
              "SELECT f.path FROM files f JOIN revisions r ON r.path = f.path AND r.rev = f.head"
              " WHERE substr(f.path, 1, length(?1)) = ?1 AND r.action NOT IN ('delete', 'move/delete')"
              " ORDER BY f.path");
  q.Bind(1, prefix);
  std::vector<std::string> out;
  while (q.Step()) out.push_back(q.Text(0));
  return out;
}

// Counts rows of `opened` per client and user; the `pending` table plays no part.
std::vector<DepotPending> PendingWork(DepotDb *db) {
  DepotStmt q(db, "SELECT client, user, COUNT(*) FROM opened GROUP BY client, user ORDER BY client, user");
  std::vector<DepotPending> out;
  while (q.Step()) out.push_back({q.Text(0), q.Text(1), static_cast<int>(q.Int(2))});
  return out;
}

// The flag is true for a name with a row in `users`. Someone who also owns a client yields (ann,
// 1) and (ann, 0); the descending second key puts the 1 first, and `seen` drops the other.
std::vector<std::pair<std::string, bool>> KnownUsers(DepotDb *db) {
  DepotStmt q(db,
              "SELECT name, 1 FROM users UNION SELECT owner, 0 FROM clients UNION SELECT user, 0 FROM changes"
              " ORDER BY 1, 2 DESC");
  std::vector<std::pair<std::string, bool>> out;
  std::set<std::string> seen;
  while (q.Step())
    if (seen.insert(q.Text(0)).second) out.emplace_back(q.Text(0), q.Int(1) != 0);
  return out;
}

bool SetPasswordDigest(DepotDb *db, const std::string &user, const std::string &salt,
                       const std::string &digest, std::string *error) {
  return Transaction(db, error, [&] {
    DepotStmt set(db, "INSERT OR REPLACE INTO users(name, salt, digest) VALUES(?, ?, ?)");
    // Tickets issued under the old password end together with it, in the same transaction.
    DepotStmt end(db, "DELETE FROM tickets WHERE user = ?");
    return set.Bind(1, user).Bind(2, salt).Bind(3, digest).Done(error) && end.Bind(1, user).Done(error);
  });
}
