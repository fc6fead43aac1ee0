/*
 * Keeps the depot's state in a database, through SQL statements that are prepared on first use and
 * then kept. A method gets its statement from Stmt, binds the parameters and steps it; reads do so
 * under a Held, which resets the statement on return, and writes end in Done. Lookups of a single
 * row tell found, absent and failed apart, while lists and writes return false with the error
 * text. Writes of several statements go through a Tx, which joins a transaction the caller has
 * begun, so methods can be combined into one change that stands or falls as a whole.
 */
#include "vxtestd/depot/depotstate.h"

#include "vxtestd/depot/depotdb.h"

// The statements, by the order of the table below.
enum DepotState::Sql : int {
  // Each value is an index into kSql, so a new name and its statement must go in at the same place
  // in both lists.
  kUser,
  kAddUser,
  kAddTicket,
  kTickets,
  kDropTickets,
  kClient,
  // OR IGNORE keeps a client that exists already, while kSaveClient replaces the whole row.
  kCreateClient,
  kSaveClient,
  kClients,
  kOpenedCount,
  kDeleteClient,
  kDeleteClientHave,
  kHead,
  kRevision,
  // MAX over no rows would give one row holding NULL; the HAVING clause turns that into no row, so
  // that One reports None.
  kRevisionAt,
  // The prefix is compared with substr rather than LIKE, so "%" and "_" in a path are plain
  // characters and case counts. An empty prefix matches every path.
  kKnownFiles,
  kKnownHave,
  kKnownOpened,
  kHave,
  kSetHave,
  kDropHave,
  kOpened,
  kOpen,
  kForgetOpened,
  kForgetResolve,
  kForgetLock,
  kOpenedList,
  kLock,
  // OR IGNORE leaves a lock that another client holds as it is.
  kTakeLock,
  kDropLock,
  kUnresolved,
  // On a second schedule only `theirs` moves on; the base of the first stays, as the user's edits
  // still start from there.
  kSchedule,
  kResolveDone,
  // Resolving an added file means that the depot has one by now, so 'add' turns into 'edit'; other
  // actions stay.
  kResolveBase,
  kFileLog,
  kChanges,
  kTouches,
  kChange,
  kChangeFiles,
  kLastChange,
  kAddChange,
  kAddRevision,
  kSetHead,
  kPending,
  kAddPending,
  kDropPending,
  kSetUser,
  // The flag is 1 for names from the users table and 0 for names known only as a client's owner or
  // a change's user. Sorting it downwards puts the 1 first for each name, which Users relies on.
  kUsers,
  // Replaces the row of a file that the client has open, where kOpen is a plain INSERT.
  kOpenAgain,
  kRetype,
  kOtherOpeners,
  kOpenMove,
  kOpenedMoveFrom,
  kForgetMove,
  kWork,
  kMovedFrom,
  kMovedTo,
  kAddMove,
  // Looks at the head revision alone: a file deleted and later added again is live.
  kLiveFiles,
  kLabel,
  // An empty path lists every label, any other only the labels that hold that path.
  kLabels,
  kLabelRev,
  kLabelRevs,
  // Updates the row in place when the label exists; its revisions in labelrevs are not touched.
  kSaveLabel,
  kDeleteLabel,
  kDeleteLabelRevs,
  kSetLabelRev,
  kDropLabelRev,
  kSetting,
  kSetSetting,
  // Must stay last: it sizes the array of statements.
  kSqlCount
};

namespace {

// clang-format off
const char *const kSql[] = {
  "SELECT salt, digest FROM users WHERE name = ?",
  "INSERT INTO users(name, salt, digest) VALUES(?, ?, ?)",
  "INSERT INTO tickets(ticket, user, expires) VALUES(?, ?, ?)",
  "SELECT ticket FROM tickets WHERE user = ? AND expires > ?",
  "DELETE FROM tickets WHERE user = ?",
  "SELECT owner, root, description FROM clients WHERE name = ?",
  "INSERT OR IGNORE INTO clients(name, owner, root, description, updated) VALUES(?, ?, ?, ?, ?)",
  "INSERT OR REPLACE INTO clients(name, owner, root, description, updated) VALUES(?, ?, ?, ?, ?)",
  "SELECT name, owner, root, description FROM clients ORDER BY name",
  "SELECT COUNT(*) FROM opened WHERE client = ?",
  "DELETE FROM clients WHERE name = ?",
  "DELETE FROM have WHERE client = ?",
  "SELECT head FROM files WHERE path = ?",
  "SELECT r.change, r.action, r.type, r.digest, r.size, c.date FROM revisions r"
  " JOIN changes c ON c.change = r.change WHERE r.path = ? AND r.rev = ?",
  "SELECT MAX(rev) FROM revisions WHERE path = ? AND change <= ? HAVING MAX(rev) IS NOT NULL",
  "SELECT path FROM files WHERE substr(path, 1, length(?1)) = ?1",
  "SELECT path FROM have WHERE client = ?2 AND substr(path, 1, length(?1)) = ?1",
  "SELECT path FROM opened WHERE client = ?2 AND substr(path, 1, length(?1)) = ?1",
  "SELECT rev FROM have WHERE client = ? AND path = ?",
  "INSERT OR REPLACE INTO have(client, path, rev) VALUES(?, ?, ?)",
  "DELETE FROM have WHERE client = ? AND path = ?",
  "SELECT action, type, user, base FROM opened WHERE client = ? AND path = ?",
  "INSERT INTO opened(client, path, user, action, type, base) VALUES(?, ?, ?, ?, ?, ?)",
  "DELETE FROM opened WHERE client = ? AND path = ?",
  "DELETE FROM resolves WHERE client = ? AND path = ?",
  "DELETE FROM locks WHERE client = ? AND path = ?",
  "SELECT o.path, o.base, o.action, o.type, o.user, o.client, l.client IS NOT NULL,"
  " (SELECT COUNT(*) FROM resolves r WHERE r.client = o.client AND r.path = o.path)"
  " FROM opened o LEFT JOIN locks l ON l.path = o.path AND l.client = o.client"
  " WHERE (?1 OR o.client = ?2) AND substr(o.path, 1, length(?3)) = ?3 ORDER BY o.path, o.client",
  "SELECT user, client FROM locks WHERE path = ?",
  "INSERT OR IGNORE INTO locks(path, client, user) VALUES(?, ?, ?)",
  "DELETE FROM locks WHERE path = ? AND client = ?",
  "SELECT base, theirs FROM resolves WHERE client = ? AND path = ?",
  "INSERT INTO resolves(client, path, base, theirs) VALUES(?1, ?2, ?3, ?4)"
  " ON CONFLICT(client, path) DO UPDATE SET theirs = ?4",
  "DELETE FROM resolves WHERE client = ? AND path = ?",
  "UPDATE opened SET base = ?, action = CASE action WHEN 'add' THEN 'edit' ELSE action END"
  " WHERE client = ? AND path = ?",
  "SELECT r.rev, r.change, r.action, r.type, c.date, c.user, c.client, c.description"
  " FROM revisions r JOIN changes c ON c.change = r.change WHERE r.path = ? ORDER BY r.rev DESC",
  "SELECT change, date, user, client, description FROM changes ORDER BY change DESC",
  "SELECT 1 FROM revisions WHERE change = ? AND path = ? AND rev <= ?",
  "SELECT user, client, date, description FROM changes WHERE change = ?",
  "SELECT path, rev, action, type FROM revisions WHERE change = ? ORDER BY path",
  "SELECT COALESCE(MAX(change), 0), COALESCE(MAX(date), 0) FROM changes",
  "INSERT INTO changes(change, user, client, date, description) VALUES(?, ?, ?, ?, ?)",
  "INSERT INTO revisions(path, rev, change, action, type, digest, size) VALUES(?, ?, ?, ?, ?, ?, ?)",
  "INSERT OR REPLACE INTO files(path, head) VALUES(?, ?)",
  "SELECT change, dir FROM pending ORDER BY change",
  "INSERT INTO pending(change, dir) VALUES(?, ?)",
  "DELETE FROM pending WHERE change = ?",
  "INSERT OR REPLACE INTO users(name, salt, digest) VALUES(?, ?, ?)",
  "SELECT name, 1 FROM users UNION SELECT owner, 0 FROM clients UNION SELECT user, 0 FROM changes"
  " ORDER BY 1, 2 DESC",
  "INSERT OR REPLACE INTO opened(client, path, user, action, type, base) VALUES(?, ?, ?, ?, ?, ?)",
  "UPDATE opened SET type = ? WHERE client = ? AND path = ?",
  "SELECT user, client, type FROM opened WHERE path = ? AND client != ? ORDER BY client",
  "INSERT OR REPLACE INTO openmoves(client, path, frompath) VALUES(?, ?, ?)",
  "SELECT frompath FROM openmoves WHERE client = ? AND path = ?",
  "DELETE FROM openmoves WHERE client = ? AND path = ?",
  "SELECT client, user, COUNT(*) FROM opened GROUP BY client, user ORDER BY client, user",
  "SELECT frompath, fromrev FROM moves WHERE path = ? AND rev = ?",
  "SELECT m.path FROM moves m JOIN revisions a ON a.path = m.path AND a.rev = m.rev"
  " JOIN revisions d ON d.path = m.frompath AND d.change = a.change WHERE m.frompath = ?1 AND d.rev = ?2",
  "INSERT OR REPLACE INTO moves(path, rev, frompath, fromrev) VALUES(?, ?, ?, ?)",
  "SELECT f.path FROM files f JOIN revisions r ON r.path = f.path AND r.rev = f.head"
  " WHERE substr(f.path, 1, length(?1)) = ?1 AND r.action NOT IN ('delete', 'move/delete') ORDER BY f.path",
  "SELECT owner, description, updated FROM labels WHERE name = ?",
  "SELECT name, owner, description, updated FROM labels l WHERE ?1 = '' OR EXISTS"
  " (SELECT 1 FROM labelrevs r WHERE r.label = l.name AND r.path = ?1) ORDER BY name",
  "SELECT rev FROM labelrevs WHERE label = ? AND path = ?",
  "SELECT path, rev FROM labelrevs WHERE label = ?1 AND substr(path, 1, length(?2)) = ?2 ORDER BY path",
  "INSERT INTO labels(name, owner, description, updated) VALUES(?1, ?2, ?3, ?4)"
  " ON CONFLICT(name) DO UPDATE SET owner = ?2, description = ?3, updated = ?4",
  "DELETE FROM labels WHERE name = ?",
  "DELETE FROM labelrevs WHERE label = ?",
  "INSERT OR REPLACE INTO labelrevs(label, path, rev) VALUES(?, ?, ?)",
  "DELETE FROM labelrevs WHERE label = ? AND path = ?",
  "SELECT value FROM settings WHERE name = ?",
  "INSERT OR REPLACE INTO settings(name, value) VALUES(?, ?)",
};
// clang-format on
}  // namespace

namespace {

// A transaction of its own for a write of several statements, unless the
// caller has one open: then the write is part of that.
class Tx {
 public:
  // Autocommit means that no transaction is open, so only then does this object begin one and own
  // it. Callers must check Ok before writing.
  Tx(DepotState *state, DepotDb *db, std::string *error) : state(state), error(error) {
    own = db->InAutocommit();
    ok = !own || state->Begin(error);
  }
  // Covers a return without End. A transaction that was joined is left to whoever began it.
  ~Tx() {
    if (own && !done) state->Rollback();
  }
  bool Ok() const { return ok; }
  // In a joined transaction this only passes `good` on and undoes nothing: after a false result
  // the owner must roll back, or the earlier statements of the method would be committed.
  bool End(bool good) {
    done = true;
    if (!own) return good;
    if (good && state->Commit(error)) return true;
    // Reached after a failed statement and after a failed commit, so the connection is not left
    // inside a transaction.
    state->Rollback();
    return false;
  }

 private:
  DepotState *state;
  std::string *error;
  bool own = false, ok = false, done = false;
};

// Narrows a 64-bit column, for counts and for revision and change numbers; sizes and dates are
// read with q.Int directly.
int Int(DepotStmt &q, int col) { return static_cast<int>(q.Int(col)); }

// A read statement left standing holds its snapshot of the database, and a
// later write of the connection would fail on it: every read is reset as
// soon as its rows are copied.
struct Held {
  explicit Held(DepotStmt &q) : q(q) {}
  ~Held() { q.Reset(); }
  // A copy would reset the statement when it went away, while the first is still reading rows.
  Held(const Held &) = delete;
  Held &operator=(const Held &) = delete;
  DepotStmt &q;
};

}  // namespace

DepotState::DepotState(DepotDb *db) : db(db), stmts(kSqlCount) {
  // This also catches a lost comma in kSql, since the compiler joins neighbouring strings into
  // one. It checks the count, not the order.
  static_assert(sizeof kSql / sizeof kSql[0] == kSqlCount, "one statement for each name");
}

// Defined here because deleting the statements needs the complete DepotStmt from depotdb.h.
DepotState::~DepotState() = default;

// There is one statement for each id, and asking for it again resets it. A method must therefore
// not call another that uses the same id while it still reads rows.
DepotStmt &DepotState::Stmt(Sql id) {
  if (!stmts[id]) stmts[id] = std::make_unique<DepotStmt>(db, kSql[id]);
  stmts[id]->Reset();
  return *stmts[id];
}

// Step returns false both at the end and on an error, and Failed tells which. After Row the
// statement still stands on its row, so the columns must be read before the Held goes.
DepotRead DepotState::One(DepotStmt &q, std::string *error) {
  if (q.Step()) return DepotRead::Row;
  if (!q.Failed()) return DepotRead::None;
  *error = db->LastError();
  return DepotRead::Failed;
}

bool DepotState::Done(DepotStmt &q, std::string *error) { return q.Done(error); }

// For use after a loop over Step, which ends alike on the last row and on an error. When this
// returns false the list may already hold some of the rows.
bool DepotState::Finished(DepotStmt &q, std::string *error) {
  if (!q.Failed()) return true;
  *error = db->LastError();
  return false;
}

// With a transaction begun here, the Tx objects of the methods called next join it instead of
// starting their own.
bool DepotState::Begin(std::string *error) { return db->Begin(error); }
bool DepotState::Commit(std::string *error) { return db->Commit(error); }
void DepotState::Rollback() { db->Rollback(); }

// `salt` and `digest` are written only for Row; None is a user without an entry in the users
// table.
DepotRead DepotState::User(const std::string &name, std::string *salt, std::string *digest,
                           std::string *error) {
  Held held(Stmt(kUser));
  DepotStmt &q = held.q;
  DepotRead r = One(q.Bind(1, name), error);
  if (r == DepotRead::Row) {
    *salt = q.Text(0);
    *digest = q.Text(1);
  }
  return r;
}

bool DepotState::AddLogin(const std::string &user, const std::string &salt, const std::string &digest,
                          const std::string &ticket, long long expires, std::string *error) {
  Tx tx(this, db, error);
  if (!tx.Ok()) return false;
  // An empty salt means that just the ticket is added. Otherwise the user is inserted first, in
  // the same transaction, so a failure leaves neither.
  bool ok = salt.empty() || Done(Stmt(kAddUser).Bind(1, user).Bind(2, salt).Bind(3, digest), error);
  ok = ok &&
       Done(Stmt(kAddTicket).Bind(1, ticket).Bind(2, user).Bind(3, static_cast<int64_t>(expires)), error);
  return tx.End(ok);
}

bool DepotState::Tickets(const std::string &user, long long now, std::vector<std::string> *out,
                         std::string *error) {
  Held held(Stmt(kTickets));
  DepotStmt &q = held.q;
  // A ticket must expire after `now`: one with expires 1000 is no longer listed at 1000.
  q.Bind(1, user).Bind(2, static_cast<int64_t>(now));
  while (q.Step()) out->push_back(q.Text(0));
  return Finished(q, error);
}

bool DepotState::DropTickets(const std::string &user, std::string *error) {
  return Done(Stmt(kDropTickets).Bind(1, user), error);
}

DepotRead DepotState::Client(const std::string &name, DepotClientRow *row, std::string *error) {
  Held held(Stmt(kClient));
  DepotStmt &q = held.q;
  DepotRead r = One(q.Bind(1, name), error);
  if (r == DepotRead::Row) *row = {name, q.Text(0), q.Text(1), q.Text(2)};
  return r;
}

namespace {

// Both client statements name their columns in this order; a change to one of them must be made in
// the other and here.
DepotStmt &BindClient(DepotStmt &q, const DepotClientRow &row, long long now) {
  return q.Bind(1, row.name)
      .Bind(2, row.owner)
      .Bind(3, row.root)
      .Bind(4, row.description)
      .Bind(5, static_cast<int64_t>(now));
}

}  // namespace

// True also when the client existed and was left alone, so the result does not tell whether a row
// was added.
bool DepotState::CreateClient(const DepotClientRow &row, long long now, std::string *error) {
  return Done(BindClient(Stmt(kCreateClient), row, now), error);
}

bool DepotState::SaveClient(const DepotClientRow &row, long long now, std::string *error) {
  return Done(BindClient(Stmt(kSaveClient), row, now), error);
}

bool DepotState::Clients(std::vector<DepotClientRow> *out, std::string *error) {
  Held held(Stmt(kClients));
  DepotStmt &q = held.q;
  while (q.Step()) out->push_back({q.Text(0), q.Text(1), q.Text(2), q.Text(3)});
  return Finished(q, error);
}

bool DepotState::OpenedCount(const std::string &client, int *count, std::string *error) {
  Held held(Stmt(kOpenedCount));
  DepotStmt &q = held.q;
  // COUNT gives a row even for a client with nothing open, so anything but Row is a failure.
  if (One(q.Bind(1, client), error) != DepotRead::Row) return false;
  *count = Int(q, 0);
  return true;
}

// The have rows go too, so a client made later under this name does not seem to have files. Rows
// in opened, locks and resolves stay; OpenedCount tells beforehand whether files are open.
bool DepotState::DeleteClient(const std::string &name, std::string *error) {
  Tx tx(this, db, error);
  if (!tx.Ok()) return false;
  return tx.End(Done(Stmt(kDeleteClient).Bind(1, name), error) &&
                Done(Stmt(kDeleteClientHave).Bind(1, name), error));
}

// `head` becomes 0 for an unknown path and also on failure; only the result tells these apart.
DepotRead DepotState::Head(const std::string &path, int *head, std::string *error) {
  Held held(Stmt(kHead));
  DepotStmt &q = held.q;
  DepotRead r = One(q.Bind(1, path), error);
  *head = r == DepotRead::Row ? Int(q, 0) : 0;
  return r;
}

DepotRead DepotState::Revision(const std::string &path, int rev, DepotRevisionRow *row, std::string *error) {
  Held held(Stmt(kRevision));
  DepotStmt &q = held.q;
  DepotRead r = One(q.Bind(1, path).Bind(2, rev), error);
  // `row` is left untouched unless the revision exists.
  if (r != DepotRead::Row) return r;
  row->path = path;
  row->rev = rev;
  row->change = Int(q, 0);
  row->action = q.Text(1);
  row->type = q.Text(2);
  row->digest = q.Text(3);
  row->size = q.Int(4);
  // The date is that of the change, from the join; user, client and description are not filled in
  // here.
  row->date = q.Int(5);
  return r;
}

// The newest revision made by `change` or an earlier one. With revisions 1, 2 and 3 from changes
// 5, 9 and 12, change 10 gives 2, and change 4 gives None with `rev` 0.
DepotRead DepotState::RevisionAt(const std::string &path, int change, int *rev, std::string *error) {
  Held held(Stmt(kRevisionAt));
  DepotStmt &q = held.q;
  DepotRead r = One(q.Bind(1, path).Bind(2, change), error);
  *rev = r == DepotRead::Row ? Int(q, 0) : 0;
  return r;
}

bool DepotState::Known(const std::string &prefix, const std::string &client, std::set<std::string> *out,
                       std::string *error) {
  // The set joins three sources without duplicates: files of the depot, files the client has, and
  // files it has open, which takes in new ones not yet submitted.
  for (Sql id : {kKnownFiles, kKnownHave, kKnownOpened}) {
    Held held(Stmt(id));
    DepotStmt &q = held.q;
    q.Bind(1, prefix).Bind(2, client);
    while (q.Step()) out->insert(q.Text(0));
    if (q.Failed()) {
      *error = db->LastError();
      return false;
    }
  }
  return true;
}

DepotRead DepotState::Have(const std::string &client, const std::string &path, int *rev, std::string *error) {
  Held held(Stmt(kHave));
  DepotStmt &q = held.q;
  DepotRead r = One(q.Bind(1, client).Bind(2, path), error);
  *rev = r == DepotRead::Row ? Int(q, 0) : 0;
  return r;
}

bool DepotState::SetHave(const std::string &client, const std::string &path, int rev, std::string *error) {
  // Revision 0 stands for not having the file and removes the row, so Have then answers None
  // rather than a row with 0.
  if (rev == 0) return Done(Stmt(kDropHave).Bind(1, client).Bind(2, path), error);
  return Done(Stmt(kSetHave).Bind(1, client).Bind(2, path).Bind(3, rev), error);
}

DepotRead DepotState::Opened(const std::string &client, const std::string &path, DepotOpenRow *row,
                             std::string *error) {
  Held held(Stmt(kOpened));
  DepotStmt &q = held.q;
  DepotRead r = One(q.Bind(1, client).Bind(2, path), error);
  if (r == DepotRead::Row) *row = {q.Text(0), q.Text(1), q.Text(2), Int(q, 3)};
  return r;
}

// Does not look for other openers, unlike OpenFiles, which asks Holder first.
bool DepotState::Open(const std::string &client, const std::string &path, const DepotOpenRow &row,
                      std::string *error) {
  return Done(Stmt(kOpen)
                  .Bind(1, client)
                  .Bind(2, path)
                  .Bind(3, row.user)
                  .Bind(4, row.action)
                  .Bind(5, row.type)
                  .Bind(6, row.base),
              error);
}

bool DepotState::Forget(const std::string &client, const std::string &path, std::string *error) {
  Tx tx(this, db, error);
  if (!tx.Ok()) return false;
  bool ok = true;
  // The four statements take client and path in the same order, so one loop can bind them all.
  // After a failure `ok` skips the rest and End undoes what was done.
  for (Sql id : {kForgetOpened, kForgetMove, kForgetResolve, kForgetLock})
    ok = ok && Done(Stmt(id).Bind(1, client).Bind(2, path), error);
  return tx.End(ok);
}

bool DepotState::OpenedList(bool everyClient, const std::string &client, const std::string &prefix,
                            std::vector<DepotOpenedRow> *out, std::string *error) {
  Held held(Stmt(kOpenedList));
  DepotStmt &q = held.q;
  // With 1 as the first parameter the client's name no longer matters; the prefix still does.
  q.Bind(1, everyClient ? 1 : 0).Bind(2, client).Bind(3, prefix);
  while (q.Step()) {
    DepotOpenedRow o;
    o.path = q.Text(0);
    o.base = Int(q, 1);
    o.action = q.Text(2);
    o.type = q.Text(3);
    o.user = q.Text(4);
    o.client = q.Text(5);
    // The join matches the lock's client with the opener, so a lock held by someone else does not
    // mark this row.
    o.locked = q.Int(6) != 0;
    o.unresolved = q.Int(7) != 0;
    out->push_back(o);
  }
  return Finished(q, error);
}

DepotRead DepotState::Lock(const std::string &path, DepotLockRow *row, std::string *error) {
  Held held(Stmt(kLock));
  DepotStmt &q = held.q;
  DepotRead r = One(q.Bind(1, path), error);
  if (r == DepotRead::Row) *row = {q.Text(0), q.Text(1)};
  return r;
}

// True also when another client already holds the lock and nothing was written; Lock tells who has
// it.
bool DepotState::TakeLock(const std::string &path, const std::string &client, const std::string &user,
                          std::string *error) {
  return Done(Stmt(kTakeLock).Bind(1, path).Bind(2, client).Bind(3, user), error);
}

// Both path and client must match, so a client cannot drop another's lock this way; that case also
// returns true.
bool DepotState::DropLock(const std::string &path, const std::string &client, std::string *error) {
  return Done(Stmt(kDropLock).Bind(1, path).Bind(2, client), error);
}

DepotRead DepotState::Unresolved(const std::string &client, const std::string &path, DepotResolveRow *row,
                                 std::string *error) {
  Held held(Stmt(kUnresolved));
  DepotStmt &q = held.q;
  DepotRead r = One(q.Bind(1, client).Bind(2, path), error);
  if (r == DepotRead::Row) *row = {Int(q, 0), Int(q, 1)};
  return r;
}

bool DepotState::ScheduleResolve(const std::string &client, const std::string &path, int base, int theirs,
                                 std::string *error) {
  Tx tx(this, db, error);
  if (!tx.Ok()) return false;
  // Scheduled with base 3 and theirs 5, then again with theirs 7, the row reads 3 and 7. The have
  // revision follows `theirs` in the same transaction, so the two cannot drift apart.
  return tx.End(Done(Stmt(kSchedule).Bind(1, client).Bind(2, path).Bind(3, base).Bind(4, theirs), error) &&
                SetHave(client, path, theirs, error));
}

bool DepotState::Resolved(const std::string &client, const std::string &path, int theirs,
                          std::string *error) {
  Tx tx(this, db, error);
  if (!tx.Ok()) return false;
  // With the base moved up to `theirs`, say from 3 to 7, Refusal accepts the file as long as the
  // head is still 7.
  return tx.End(Done(Stmt(kResolveDone).Bind(1, client).Bind(2, path), error) &&
                Done(Stmt(kResolveBase).Bind(1, theirs).Bind(2, client).Bind(3, path), error));
}

// Newest revision first. Digest and size are not read here; Revision gives those.
bool DepotState::FileLog(const std::string &path, std::vector<DepotRevisionRow> *out, std::string *error) {
  Held held(Stmt(kFileLog));
  DepotStmt &q = held.q;
  q.Bind(1, path);
  while (q.Step()) {
    DepotRevisionRow r;
    r.path = path;
    r.rev = Int(q, 0);
    r.change = Int(q, 1);
    r.action = q.Text(2);
    r.type = q.Text(3);
    r.date = q.Int(4);
    r.user = q.Text(5);
    r.client = q.Text(6);
    r.description = q.Text(7);
    out->push_back(r);
  }
  return Finished(q, error);
}

bool DepotState::Changes(std::vector<DepotChangeRow> *out, std::string *error) {
  Held held(Stmt(kChanges));
  // The columns are selected in the order of the row's fields, so a change to either must keep
  // them in step.
  DepotStmt &q = held.q;
  while (q.Step()) out->push_back({Int(q, 0), q.Int(1), q.Text(2), q.Text(3), q.Text(4)});
  return Finished(q, error);
}

// Row means that the change made a revision of `path` no later than `upTo`; there is nothing to
// read from it.
DepotRead DepotState::Touches(int change, const std::string &path, int upTo, std::string *error) {
  Held held(Stmt(kTouches));
  return One(held.q.Bind(1, change).Bind(2, path).Bind(3, upTo), error);
}

DepotRead DepotState::Change(int change, DepotChangeRow *row, std::string *error) {
  Held held(Stmt(kChange));
  DepotStmt &q = held.q;
  DepotRead r = One(q.Bind(1, change), error);
  // Here the query's order differs from the row's: the date is column 2 but the second field.
  if (r == DepotRead::Row) *row = {change, q.Int(2), q.Text(0), q.Text(1), q.Text(3)};
  return r;
}

bool DepotState::ChangeFiles(int change, std::vector<DepotRevisionRow> *out, std::string *error) {
  Held held(Stmt(kChangeFiles));
  DepotStmt &q = held.q;
  q.Bind(1, change);
  while (q.Step()) {
    DepotRevisionRow r;
    r.path = q.Text(0);
    r.rev = Int(q, 1);
    r.change = change;
    r.action = q.Text(2);
    r.type = q.Text(3);
    out->push_back(r);
  }
  return Finished(q, error);
}

bool DepotState::LastChange(int *change, long long *date, std::string *error) {
  Held held(Stmt(kLastChange));
  DepotStmt &q = held.q;
  // COALESCE makes an empty depot answer 0 and 0 instead of NULL. The date is the latest of all
  // changes, which need not be that of the last one.
  if (One(q, error) != DepotRead::Row) return false;
  *change = Int(q, 0);
  *date = q.Int(1);
  return true;
}

bool DepotState::AddChange(const DepotChangeRow &row, std::string *error) {
  return Done(Stmt(kAddChange)
                  .Bind(1, row.change)
                  .Bind(2, row.user)
                  .Bind(3, row.client)
                  .Bind(4, static_cast<int64_t>(row.date))
                  .Bind(5, row.description),
              error);
}

// Records a submitted revision and clears what the client had open for it. `movedFrom` is empty
// unless the file was moved here; otherwise the source path and its revision are recorded too.
bool DepotState::AddRevision(const std::string &client, const DepotRevisionRow &r, std::string *error,
                             const std::string &movedFrom, int movedFromRev) {
  Tx tx(this, db, error);
  if (!tx.Ok()) return false;
  // The && chain stops at the first failure, so `error` keeps the text of that statement.
  bool ok =
      Done(Stmt(kAddRevision)
               .Bind(1, r.path)
               .Bind(2, r.rev)
               .Bind(3, r.change)
               .Bind(4, r.action)
               .Bind(5, r.type)
               .Bind(6, r.digest)
               .Bind(7, static_cast<int64_t>(r.size)),
           error) &&
      Done(Stmt(kSetHead).Bind(1, r.path).Bind(2, r.rev), error) &&
      Done(Stmt(kForgetOpened).Bind(1, client).Bind(2, r.path), error) &&
      Done(Stmt(kForgetLock).Bind(1, client).Bind(2, r.path), error) &&
      Done(Stmt(kForgetMove).Bind(1, client).Bind(2, r.path), error) &&
      (movedFrom.empty() ||
       Done(Stmt(kAddMove).Bind(1, r.path).Bind(2, r.rev).Bind(3, movedFrom).Bind(4, movedFromRev), error)) &&
      // The client removed a deleted file itself; it has what it sent.
      SetHave(client, r.path, DeleteAction(r.action) ? 0 : r.rev, error);
  return tx.End(ok);
}

// Lowest change number first, by the ORDER BY of the statement.
bool DepotState::Pending(std::vector<DepotPendingRow> *out, std::string *error) {
  Held held(Stmt(kPending));
  DepotStmt &q = held.q;
  while (q.Step()) out->push_back({Int(q, 0), q.Text(1)});
  return Finished(q, error);
}

bool DepotState::AddPending(const DepotPendingRow &row, std::string *error) {
  return Done(Stmt(kAddPending).Bind(1, row.change).Bind(2, row.dir), error);
}

bool DepotState::DropPending(int change, std::string *error) {
  return Done(Stmt(kDropPending).Bind(1, change), error);
}

// Heads and changes move only under the submit lock; locks and resolves
// can change at any time, so a submit asks this once more inside the
// transaction that records the change.
std::string DepotState::Refusal(const std::string &client, const std::string &path, const std::string &action,
                                int base) {
  // The checks share `r`: once a lookup has failed the later ones are skipped, and the test for
  // Failed further down reports it with the text in `error`. An empty result means that the submit
  // may go on.
  std::string error;
  DepotResolveRow res;
  DepotLockRow lock;
  DepotRevisionRow head;
  int h = 0;
  DepotRead r = Unresolved(client, path, &res, &error);
  if (r == DepotRead::Row)
    return path + " - must be resolved with #" + std::to_string(res.theirs) + " first.";
  if (r != DepotRead::Failed) r = Lock(path, &lock, &error);
  // A lock held by this same client is no obstacle.
  if (r == DepotRead::Row && lock.client != client)
    return path + " - locked by " + lock.user + "@" + lock.client + ".";
  if (r != DepotRead::Failed) r = Head(path, &h, &error);
  // For a path without a head this is skipped: `h` stays 0 and the file counts as not live.
  if (r == DepotRead::Row) r = Revision(path, h, &head, &error);
  if (r == DepotRead::Failed) return path + " - depot state: " + error;
  // An add needs a file that is absent or deleted at its head, so adding over a deleted #4 passes.
  // Every other action needs its base to be the head: an edit from #4 is refused once the head is
  // #5.
  bool live = h > 0 && !DeleteAction(head.action);
  if (AddAction(action) ? live : h != base)
    return path + " - out of date (head #" + std::to_string(h) + ", yours from #" + std::to_string(base) +
           "): sync and resolve first.";
  return std::string();
}

// A move is stored as "move/delete" on the old path and "move/add" on the new one; each half
// follows the rules of its plain action.
bool DeleteAction(const std::string &action) { return action == "delete" || action == "move/delete"; }
bool AddAction(const std::string &action) { return action == "add" || action == "move/add"; }

bool DepotState::SetPassword(const std::string &user, const std::string &salt, const std::string &digest,
                             std::string *error) {
  Tx tx(this, db, error);
  if (!tx.Ok()) return false;
  // Replaces the user's row, or adds it when there is none. The tickets go in the same
  // transaction, so no login made with the old password outlives it.
  return tx.End(Done(Stmt(kSetUser).Bind(1, user).Bind(2, salt).Bind(3, digest), error) &&
                Done(Stmt(kDropTickets).Bind(1, user), error));
}

bool DepotState::Users(std::vector<DepotUserRow> *out, std::string *error) {
  Held held(Stmt(kUsers));
  DepotStmt &q = held.q;
  // Equal names arrive next to each other with the password row first, so keeping the first is
  // enough: ("ann", 1) and ("ann", 0) give one entry with a password.
  while (q.Step())
    if (out->empty() || out->back().name != q.Text(0)) out->push_back({q.Text(0), q.Int(1) != 0});
  return Finished(q, error);
}

bool DepotState::OtherOpeners(const std::string &path, const std::string &client,
                              std::vector<std::string> *out, std::string *error) {
  Held held(Stmt(kOtherOpeners));
  DepotStmt &q = held.q;
  // The statement leaves out `client` itself, so its own open file is not reported.
  q.Bind(1, path).Bind(2, client);
  while (q.Step()) out->push_back(q.Text(0) + "@" + q.Text(1));
  return Finished(q, error);
}

namespace {

// "text+l" is exclusive, "text" is not.
bool Exclusive(const std::string &type) { return type.find("+l") != std::string::npos; }

}  // namespace

// True means that the look itself worked, not that the file is free: callers must also check that
// holder->who is empty.
bool DepotState::Holder(const std::string &path, const std::string &client, const std::string &type,
                        DepotHolder *holder, std::string *error) {
  *holder = DepotHolder();
  Held held(Stmt(kOtherOpeners));
  DepotStmt &q = held.q;
  q.Bind(1, path).Bind(2, client);
  while (holder->who.empty() && q.Step()) {
    std::string theirs = q.Text(2);
    // One exclusive side is enough. Asking with "text" while another has the file open as "text+l"
    // gives that client as holder, with "text+l" as the type.
    if (Exclusive(type) || Exclusive(theirs))
      *holder = {path, q.Text(0) + "@" + q.Text(1), Exclusive(type) ? type : theirs};
  }
  // When a holder was found the loop stopped early, with no failure to ask about.
  return !holder->who.empty() || Finished(q, error);
}

// The look for another opener and the write share a transaction, and the
// database lets one writer in at a time: of two clients opening an
// exclusive file at once, one gets it.
bool DepotState::OpenFiles(const std::vector<DepotOpenFile> &files, DepotHolder *holder, std::string *error) {
  *holder = DepotHolder();
  // One transaction covers all the files: if the third is held, the first two are not opened
  // either.
  Tx tx(this, db, error);
  if (!tx.Ok()) return false;
  bool ok = true;
  for (const DepotOpenFile &f : files) {
    // After a held file `ok` is false and Holder is not called again, so `holder` keeps naming it.
    // A false result thus has two causes: `holder` is filled when someone has the file, and
    // otherwise `error` tells.
    ok = ok && Holder(f.path, f.client, f.row.type, holder, error) && holder->who.empty() &&
         Done(Stmt(kOpenAgain)
                  .Bind(1, f.client)
                  .Bind(2, f.path)
                  .Bind(3, f.row.user)
                  .Bind(4, f.row.action)
                  .Bind(5, f.row.type)
                  .Bind(6, f.row.base),
              error) &&
         (f.movedFrom.empty() ||
          Done(Stmt(kOpenMove).Bind(1, f.client).Bind(2, f.path).Bind(3, f.movedFrom), error));
  }
  return tx.End(ok);
}

// Checks the new type against the other openers before writing it, so a file that others have open
// cannot become exclusive. As in OpenFiles, false comes with either `holder` or `error` filled.
bool DepotState::Retype(const std::string &client, const std::string &path, const std::string &type,
                        DepotHolder *holder, std::string *error) {
  Tx tx(this, db, error);
  if (!tx.Ok()) return false;
  return tx.End(Holder(path, client, type, holder, error) && holder->who.empty() &&
                Done(Stmt(kRetype).Bind(1, type).Bind(2, client).Bind(3, path), error));
}

// None means that the open file was not moved; `from` is then left as it was.
DepotRead DepotState::OpenedMoveFrom(const std::string &client, const std::string &path, std::string *from,
                                     std::string *error) {
  Held held(Stmt(kOpenedMoveFrom));
  DepotStmt &q = held.q;
  DepotRead r = One(q.Bind(1, client).Bind(2, path), error);
  if (r == DepotRead::Row) *from = q.Text(0);
  return r;
}

// One row for each pair of client and user, with the number of files they have open.
bool DepotState::Work(std::vector<DepotWorkRow> *out, std::string *error) {
  Held held(Stmt(kWork));
  DepotStmt &q = held.q;
  while (q.Step()) out->push_back({q.Text(0), q.Text(1), Int(q, 2)});
  return Finished(q, error);
}

// `path` and `rev` name the revision that ended the old path. The new path is found through the
// change both share: if change 12 made a#4 and b#1 in a move from a to b, then a with 4 gives b.
DepotRead DepotState::MovedTo(const std::string &path, int rev, std::string *to, std::string *error) {
  Held held(Stmt(kMovedTo));
  DepotStmt &q = held.q;
  DepotRead r = One(q.Bind(1, path).Bind(2, rev), error);
  if (r == DepotRead::Row) *to = q.Text(0);
  return r;
}

// The other direction: `path` and `rev` name the new file's revision, and the stored row gives its
// source directly.
DepotRead DepotState::MovedFrom(const std::string &path, int rev, std::string *from, int *fromRev,
                                std::string *error) {
  Held held(Stmt(kMovedFrom));
  DepotStmt &q = held.q;
  DepotRead r = One(q.Bind(1, path).Bind(2, rev), error);
  if (r == DepotRead::Row) {
    *from = q.Text(0);
    *fromRev = Int(q, 1);
  }
  return r;
}

bool DepotState::LiveFiles(const std::string &prefix, std::vector<std::string> *out, std::string *error) {
  Held held(Stmt(kLiveFiles));
  DepotStmt &q = held.q;
  q.Bind(1, prefix);
  while (q.Step()) out->push_back(q.Text(0));
  return Finished(q, error);
}

// The name in the row is the one asked for; `row` is written only when the label exists.
DepotRead DepotState::Label(const std::string &name, DepotLabelRow *row, std::string *error) {
  Held held(Stmt(kLabel));
  DepotStmt &q = held.q;
  DepotRead r = One(q.Bind(1, name), error);
  if (r == DepotRead::Row) *row = {name, q.Text(0), q.Text(1), q.Int(2)};
  return r;
}

bool DepotState::Labels(const std::string &path, std::vector<DepotLabelRow> *out, std::string *error) {
  Held held(Stmt(kLabels));
  DepotStmt &q = held.q;
  q.Bind(1, path);
  while (q.Step()) out->push_back({q.Text(0), q.Text(1), q.Text(2), q.Int(3)});
  return Finished(q, error);
}

// `rev` is 0 when the label does not hold the path, and on failure as well, so look at the result
// first.
DepotRead DepotState::LabelRev(const std::string &label, const std::string &path, int *rev,
                               std::string *error) {
  Held held(Stmt(kLabelRev));
  DepotStmt &q = held.q;
  DepotRead r = One(q.Bind(1, label).Bind(2, path), error);
  *rev = r == DepotRead::Row ? Int(q, 0) : 0;
  return r;
}

// Pairs of path and revision in the order of their paths, added to what `out` already holds.
bool DepotState::LabelRevs(const std::string &label, const std::string &prefix, DepotPathRevs *out,
                           std::string *error) {
  Held held(Stmt(kLabelRevs));
  DepotStmt &q = held.q;
  q.Bind(1, label).Bind(2, prefix);
  while (q.Step()) out->emplace_back(q.Text(0), Int(q, 1));
  return Finished(q, error);
}

bool DepotState::SaveLabel(const DepotLabelRow &row, std::string *error) {
  return Done(Stmt(kSaveLabel)
                  .Bind(1, row.name)
                  .Bind(2, row.owner)
                  .Bind(3, row.description)
                  .Bind(4, static_cast<int64_t>(row.updated)),
              error);
}

bool DepotState::DeleteLabel(const std::string &name, std::string *error) {
  Tx tx(this, db, error);
  if (!tx.Ok()) return false;
  // Revisions and label go together, so a label made later under the same name starts empty.
  return tx.End(Done(Stmt(kDeleteLabelRevs).Bind(1, name), error) &&
                Done(Stmt(kDeleteLabel).Bind(1, name), error));
}

bool DepotState::UpdateLabel(const DepotLabelRow &row, const DepotPathRevs &changes, std::string *error) {
  Tx tx(this, db, error);
  if (!tx.Ok()) return false;
  // The label's row is written first, and if that fails no revision is touched.
  bool ok = SaveLabel(row, error);
  for (const auto &c : changes) {
    // A positive number sets the revision, and zero or less takes the path out of the label: ("a",
    // 3) tags a#3 and ("b", 0) removes b. Paths not listed in `changes` keep what they have.
    if (c.second > 0)
      ok = ok && Done(Stmt(kSetLabelRev).Bind(1, row.name).Bind(2, c.first).Bind(3, c.second), error);
    else
      ok = ok && Done(Stmt(kDropLabelRev).Bind(1, row.name).Bind(2, c.first), error);
  }
  return tx.End(ok);
}

// None tells a setting that was never saved from one saved as empty, which gives Row.
DepotRead DepotState::Setting(const std::string &name, std::string *value, std::string *error) {
  Held held(Stmt(kSetting));
  DepotStmt &q = held.q;
  DepotRead r = One(q.Bind(1, name), error);
  if (r == DepotRead::Row) *value = q.Text(0);
  return r;
}

bool DepotState::SetSetting(const std::string &name, const std::string &value, std::string *error) {
  return Done(Stmt(kSetSetting).Bind(1, name).Bind(2, value), error);
}
