// Opening files and asking about them: add, edit, delete, revert, lock,
// unlock, opened, have, where and fstat.

#include <ctime>

#include "vxtestd/depot/depotfiletype.h"
#include "vxtestd/depotcommand.h"

namespace {

std::string Rev(const std::string &depot, int rev) { return depot + "#" + std::to_string(rev); }

// Revision 0 means the depot never had the file, and it counts as deleted so that both cases can
// be added. If the revision's record cannot be read, the answer is false and the file is taken as
// present.
bool HeadDeleted(DepotContext &x, const std::string &depot, int head) {
  std::string action, type;
  return head == 0 || (RevInfo(x, depot, head, &action, &type) && DeleteAction(action));
}

// The result is false on each call, so that a caller can tell the user and give up in one return
// statement.
bool RefuseExclusive(DepotContext &x, const std::string &depot, const std::string &type,
                     const std::string &holder) {
  x.s->Fail(depot + " - exclusive (" + type + ") and opened by " + holder + ": not opened.");
  return false;
}

bool NeedFiles(DepotContext &x) {
  if (!x.c->args.empty()) return true;
  x.s->Fail(x.usage);
  return false;
}

// The client follows links when it lists a folder, so a link loop makes
// a tree without end (two links back to their folder double it at each
// level): a scan stops at this depth or this many folders.
constexpr int kMaxDepth = 64;
// The depth bounds one branch and this number bounds the whole scan. Links that double the tree
// reach a thousand folders after about ten levels, long before the depth limit would stop them.
constexpr int kMaxFolders = 10000;

// Adds every file below a workspace folder, as the client lists them;
// false when the scan had to stop, with `out` incomplete.
bool ScanTargets(DepotContext &x, const std::string &local, std::vector<DepotTarget> *out, int *folders,
                 int depth = 0) {
  std::vector<std::string> dirs, files;
  // The counter is shared by the whole recursion through the pointer, while the depth is each
  // call's own. The starting folder is depth 0, so folders down to depth 64 are read and the
  // 10000th folder is still listed.
  if (depth > kMaxDepth || ++*folders > kMaxFolders) return false;
  // A folder the client cannot list is passed over while the connection lives, and the scan goes
  // on with its siblings. Only a lost connection makes this failure end the scan.
  if (!x.s->ScanDir(local, &dirs, &files)) return x.s->Live();
  for (const std::string &f : files) {
    std::string depot;
    if (DepotOf(x, local + "/" + f, &depot))
      out->push_back({depot, local + "/" + f});
    else
      x.s->Fail(local + "/" + f + " - not a file name the depot can hold.");
  }
  // The first false ends the recursion at every level above it. What was gathered up to then stays
  // in the list, so the caller must not use the list after a false.
  for (const std::string &d : dirs)
    if (!ScanTargets(x, local + "/" + d, out, folders, depth + 1)) return false;
  return true;
}

bool Open(DepotContext &x, const std::string &depot, const std::string &action, const std::string &type,
          int base) {
  std::string holder, error;
  DepotOpen o{x.c->client, depot, x.c->user, action, type, base, std::string()};
  // A failure has two forms: with a holder named, somebody else's open conflicts with an exclusive
  // type; with no holder, the database failed and the error text says why.
  if (OpenFiles(x.db, {o}, &holder, &error)) return true;
  if (!holder.empty()) return RefuseExclusive(x, depot, type, holder);
  return DbFailed(x, error);
}

bool BadType(DepotContext &x) {
  x.s->Fail(x.flags.Value('t') + " - not a file type (text, binary, xtext or xbinary, +x, +l).");
  return false;
}

// The type -t asks for, made from `current` when it gives only
// modifiers; false after telling the user it is no type. Without -t the
// type is `current`.
bool AskedType(DepotContext &x, const std::string &current, std::string *type) {
  if (!x.flags.Has('t')) {
    *type = current;
    return true;
  }
  // The conditional makes a temporary string of either choice, so the current type is copied
  // before the result is written. CmdEdit relies on this, as it passes one string both as the
  // current type and as the place for the new one.
  return CanonicalFileType(x.flags.Value('t'), current.empty() ? "text" : current, type) || BadType(x);
}

// A -t that names no type ends the command before it opens anything.
bool TypeFlagGood(DepotContext &x) {
  // The type worked out here is thrown away, since only its validity counts. "text" serves as the
  // base because no file is known yet; AskedType later works out the real type for each file.
  std::string type;
  return !x.flags.Has('t') || CanonicalFileType(x.flags.Value('t'), "text", &type) || BadType(x);
}

// The type the typemap gives a new file, or the client's.
std::string MappedType(DepotContext &x, const std::string &depot, const std::string &clientType) {
  std::string form, error;
  TypeMap map;
  // With no typemap stored, or one that does not parse, the default map is used, and the parse
  // error is not told to the user. An add thus never fails because of the typemap.
  if (!StoredTypeMap(x.db, &form) || !ParseTypeMapForm(form, &map, &error)) map = DefaultTypeMap();
  std::string mapped = MapFileType(map, depot);
  return mapped.empty() ? clientType : mapped;
}

// `checked` says that the client has just listed the file in a folder scan, which saves asking it
// again whether the file exists.
void AddOne(DepotContext &x, const DepotTarget &t, bool checked) {
  OpenInfo o;
  if (Opened(x, t.depot, &o)) {
    x.s->Warn(t.depot + " - already opened for " + o.action + ".");
    return;
  }
  // A deleted file may be added again, and its deleted head becomes the base: one deleted at #3
  // opens as #3, a file new to the depot as #0.
  int head = HeadRev(x, t.depot);
  if (!HeadDeleted(x, t.depot, head)) {
    x.s->Warn(Rev(t.depot, head) + " - already in the depot: use edit.");
    return;
  }
  std::string status, type;
  if (!checked && (!x.s->CheckFile(t.local, "0", "", &status) || status == "missing")) {
    x.s->Fail(t.local + " - no such file in the workspace.");
    return;
  }
  if (!x.s->NewFileType(t.local, &type)) return;
  // The type is settled in three steps, each overruling the one before: what the client finds,
  // with a type unknown to the depot taken as binary; then the typemap, if it has an entry; then
  // -t, whose modifiers apply to the result so far.
  if (!FindDepotType(type)) type = "binary";
  if (!AskedType(x, MappedType(x, t.depot, type), &type)) return;
  if (Open(x, t.depot, "add", type, head)) x.s->Info(Rev(t.depot, head) + " - open for add (" + type + ")");
}

// The files of the arguments that this client has opened.
std::vector<DepotTarget> OpenedTargets(DepotContext &x) {
  // If the arguments cannot be resolved, the list comes back empty and the callers' loops do
  // nothing. Files that are not opened get a warning only when the user gave arguments.
  std::vector<DepotTarget> all, mine;
  if (!AllTargets(x, x.c->args, &all)) return mine;
  OpenInfo o;
  for (const DepotTarget &t : all) {
    if (Opened(x, t.depot, &o))
      mine.push_back(t);
    else if (!x.c->args.empty())
      x.s->Warn(t.depot + " - not opened in this client.");
  }
  return mine;
}

// Drops the records that make the file opened: the open itself, its move, its pending resolves and
// its lock. One transaction covers the four tables, so a failure leaves the file opened as before
// and no lock or resolve without its open. The have list is not touched, and the rows of other
// clients stay.
bool Forget(DepotContext &x, const std::string &depot) {
  std::string error;
  if (!x.db->Begin(&error)) return DbFailed(x, error);
  for (const char *sql : {"DELETE FROM opened WHERE client = ?1 AND path = ?2",
                          "DELETE FROM openmoves WHERE client = ?1 AND path = ?2",
                          "DELETE FROM resolves WHERE client = ?1 AND path = ?2",
                          "DELETE FROM locks WHERE client = ?1 AND path = ?2"}) {
    DepotStmt del(x.db, sql);
    if (!del.Bind(1, x.c->client).Bind(2, depot).Done(&error)) {
      x.db->Rollback();
      return DbFailed(x, error);
    }
  }
  if (x.db->Commit(&error)) return true;
  x.db->Rollback();
  return DbFailed(x, error);
}

// The workspace file brought back to the revision the client has.
bool Restore(DepotContext &x, const DepotTarget &t, int have) {
  // The type is read from the revision and not from the open record, so a type changed with -t is
  // undone as well.
  std::string action, type;
  long long date = 0;
  CommandTemp tmp(x);
  std::string error;
  if (!tmp.Ok() || !RevInfo(x, t.depot, have, &action, &type, &date)) return false;
  if (!x.store->Checkout(t.depot, have, tmp.File("content"), &error)) {
    x.s->Fail(t.depot + ": " + error);
    return false;
  }
  if (x.s->PutFile(t.local, TypeCode(type), false, date, tmp.File("content"))) return true;
  x.s->Fail(t.local + " - could not be restored.");
  return false;
}

}  // namespace

void CmdAdd(DepotContext &x) {
  if (!NeedFiles(x) || !TypeFlagGood(x)) return;
  for (const std::string &a : x.c->args) {
    std::vector<DepotTarget> targets;
    // The size test comes first because size() - 4 would wrap around for a shorter argument.
    // "src/..." has 7 characters: the 4 from position 3 match, and the folder is "src". A bare
    // "..." stands for the current folder.
    bool scan = a == "..." || (a.size() > 3 && a.compare(a.size() - 4, 4, "/...") == 0);
    if (scan) {
      // Files to add are not known to the depot yet: the client lists them.
      std::string local;
      if (!LocalPath(x, a.size() == 3 ? "." : a.substr(0, a.size() - 4), &local)) continue;
      int folders = 0;
      // The targets are gathered in full before the first file is opened, so a scan that stops
      // opens nothing for this argument. The arguments after it are still tried.
      if (!ScanTargets(x, local, &targets, &folders)) {
        if (x.s->Live())
          x.s->Fail(a + " - folders too deep or too many below it (a link loop?): nothing added.");
        continue;
      }
      if (targets.empty()) x.s->Warn(a + " - no files to add.");
    } else if (!Targets(x, a, true, &targets)) {
      continue;
    }
    // Files from a scan go in as already checked; files named one by one are looked up at the
    // client first.
    for (const DepotTarget &t : targets) AddOne(x, t, scan);
  }
}

void CmdEdit(DepotContext &x) {
  if (!NeedFiles(x) || !TypeFlagGood(x)) return;
  std::vector<DepotTarget> targets;
  if (!AllTargets(x, x.c->args, &targets)) return;
  for (const DepotTarget &t : targets) {
    OpenInfo o;
    // The open is based on the revision the workspace has, not on the head, because that is the
    // content the user will change. With #3 in the workspace and #5 at the head, the file opens
    // from #3 and the user is told to sync and resolve.
    int head = HeadRev(x, t.depot), have = HaveRev(x, t.depot);
    std::string action, type;
    if (Opened(x, t.depot, &o)) {
      x.s->Warn(t.depot + " - already opened for " + o.action + ".");
    } else if (HeadDeleted(x, t.depot, head)) {
      x.s->Warn(t.depot + " - not in the depot (deleted or never added): use add.");
    } else if (have == 0) {
      x.s->Warn(t.depot + " - not in the workspace: sync it first.");
    } else if (RevInfo(x, t.depot, have, &action, &type) && AskedType(x, type, &type) &&
               Open(x, t.depot, "edit", type, have)) {
      // The file is made writable only after the open is recorded, so a refused open leaves it as
      // it was.
      x.s->Chmod(t.local, TypeCode(type), true);
      x.s->Info(Rev(t.depot, have) + " - open for edit (" + type + ")");
      if (have != head)
        x.s->Info("not the head revision #" + std::to_string(head) + ": sync and resolve before submit", '1');
      // Other openers are only mentioned. What keeps a second client out is an exclusive type, and
      // Open has dealt with that by now.
      for (const std::string &who : OtherOpeners(x.db, t.depot, x.c->client))
        x.s->Info(t.depot + " - also opened by " + who);
    }
    if (!x.s->Live()) return;
  }
}

void CmdReopen(DepotContext &x) {
  if (!x.flags.Has('t')) {
    x.s->Fail(x.usage);
    return;
  }
  if (!NeedFiles(x) || !TypeFlagGood(x)) return;
  for (const DepotTarget &t : OpenedTargets(x)) {
    OpenInfo o;
    std::string type, holder, error;
    // The list holds only paths, so the open record is read again here. Modifiers in -t build on
    // the type the file is opened with, which may already differ from the depot's type.
    if (!Opened(x, t.depot, &o) || !AskedType(x, o.type, &type)) return;
    if (RetypeOpened(x.db, x.c->client, t.depot, type, &holder, &error)) {
      x.s->Info(Rev(t.depot, o.base) + " - reopened (" + type + ")");
    } else if (!holder.empty()) {
      RefuseExclusive(x, t.depot, type, holder);
    } else {
      DbFailed(x, error);
    }
  }
}

// The workspace copy goes only after the open is recorded. The have list keeps its revision until
// later, and so CmdRevert can find that revision and write the file back.
void CmdDelete(DepotContext &x) {
  if (!NeedFiles(x)) return;
  std::vector<DepotTarget> targets;
  if (!AllTargets(x, x.c->args, &targets)) return;
  for (const DepotTarget &t : targets) {
    OpenInfo o;
    int have = HaveRev(x, t.depot);
    std::string action, type;
    if (Opened(x, t.depot, &o)) {
      x.s->Warn(t.depot + " - already opened for " + o.action + ".");
    } else if (have == 0) {
      x.s->Warn(t.depot + " - not in the workspace: sync it first.");
    } else if (RevInfo(x, t.depot, have, &action, &type) && Open(x, t.depot, "delete", type, have)) {
      x.s->DeleteFile(t.local);
      x.s->Info(Rev(t.depot, have) + " - open for delete");
    }
  }
}

// An edit whose file is still its base revision, for revert -a.
bool Unchanged(DepotContext &x, const DepotTarget &t, const OpenInfo &o) {
  // Without a stored digest, or when the client cannot compare the file, the answer is false: in
  // doubt the file counts as changed and the user's work is kept.
  std::string status, digest = RevisionDigest(x.db, t.depot, o.base);
  return o.action == "edit" && !digest.empty() &&
         x.s->CheckFile(t.local, TypeCode(o.type), digest, &status) && status == "same";
}

void CmdRevert(DepotContext &x) {
  bool unchangedOnly = x.flags.Has('a');
  if (!unchangedOnly && !NeedFiles(x)) return;
  int reverted = 0;
  for (const DepotTarget &t : OpenedTargets(x)) {
    OpenInfo o;
    Opened(x, t.depot, &o);
    if (unchangedOnly && !Unchanged(x, t, o)) continue;
    ++reverted;
    // Restore comes before Forget, so a file that could not be written back stays opened and the
    // revert can be tried again. In the other order its open record would be gone while the
    // workspace still held the edited file.
    int have = HaveRev(x, t.depot);
    // An added file stays in the workspace, no longer opened, unless a
    // sync gave it the depot's revision to resolve with.
    if (have > 0 && !Restore(x, t, have)) continue;
    if (Forget(x, t.depot))
      x.s->Info(Rev(t.depot, have) + " - reverted" + (have == 0 ? " (file left as it is)" : ""));
    if (!x.s->Live()) return;
  }
  if (unchangedOnly && !reverted) x.s->Info("No unchanged files to revert.");
}

void CmdLock(DepotContext &x) {
  if (!NeedFiles(x)) return;
  for (const DepotTarget &t : OpenedTargets(x)) {
    DepotStmt who(x.db, "SELECT user, client FROM locks WHERE path = ?");
    // At first `held` means that any client has the lock. After the insert below it means that
    // another client has it, and in both cases `who` still stands on the row that the refusal
    // reads its names from.
    bool held = who.Bind(1, t.depot).Step();
    if (held && who.Text(1) == x.c->client) {
      x.s->Warn(t.depot + " - already locked.");
      continue;
    }
    if (!held) {
      // Another client may take the lock between the look and the
      // insert: whoever holds it afterwards is the answer.
      DepotStmt put(x.db, "INSERT OR IGNORE INTO locks(path, client, user) VALUES(?, ?, ?)");
      put.Bind(1, t.depot).Bind(2, x.c->client).Bind(3, x.c->user);
      if (!Write(x, &put)) continue;
      // The statement has already run once, so it must be reset before it can be bound and stepped
      // again.
      who.Reset();
      held = who.Bind(1, t.depot).Step() && who.Text(1) != x.c->client;
    }
    if (held)
      x.s->Fail(t.depot + " - locked by " + who.Text(0) + "@" + who.Text(1) + ".");
    else
      x.s->Info(Rev(t.depot, HaveRev(x, t.depot)) + " - locked");
  }
}

void CmdUnlock(DepotContext &x) {
  if (!NeedFiles(x)) return;
  for (const DepotTarget &t : OpenedTargets(x)) {
    // The client is part of both the look and the delete, so a lock held by another client stays,
    // even if it belongs to the same user. The file itself remains opened.
    DepotStmt who(x.db, "SELECT 1 FROM locks WHERE path = ? AND client = ?");
    if (!who.Bind(1, t.depot).Bind(2, x.c->client).Step()) {
      x.s->Warn(t.depot + " - not locked by this client.");
      continue;
    }
    DepotStmt del(x.db, "DELETE FROM locks WHERE path = ? AND client = ?");
    del.Bind(1, t.depot).Bind(2, x.c->client);
    if (Write(x, &del)) x.s->Info(Rev(t.depot, HaveRev(x, t.depot)) + " - unlocked");
  }
}

void CmdOpened(DepotContext &x) {
  const std::vector<std::string> &args = x.c->args;
  bool every = x.flags.Has('a');
  std::vector<DepotTarget> targets;
  std::vector<std::string> prefixes;
  if (args.empty()) {
    prefixes.push_back(kDepotPrefix);
  } else {
    if (!AllTargets(x, args, &targets)) return;
    for (const DepotTarget &t : targets) prefixes.push_back(t.depot);
  }
  // With -a, ?1 is 1 and the test on the client falls away. Paths are compared with substr and not
  // LIKE, so that "_" or "%" in a file name is not taken as a wildcard. The join takes only a lock
  // held by the client that opened the file, so "locked" is not shown for somebody else's lock.
  DepotStmt q(
      x.db,
      "SELECT o.path, o.base, o.action, o.type, o.user, o.client, l.client IS NOT NULL,"
      " (SELECT COUNT(*) FROM resolves r WHERE r.client = o.client AND r.path = o.path)"
      " FROM opened o LEFT JOIN locks l ON l.path = o.path AND l.client = o.client"
      " WHERE (?1 OR o.client = ?2) AND substr(o.path, 1, length(?3)) = ?3 ORDER BY o.path, o.client");
  int shown = 0;
  for (const std::string &p : prefixes) {
    q.Reset();
    q.Bind(1, every ? 1 : 0).Bind(2, x.c->client).Bind(3, p);
    while (q.Step()) {
      ++shown;
      std::string line = Rev(q.Text(0), static_cast<int>(q.Int(1))) + " - " + q.Text(2) + " (" + q.Text(3) +
                         ") by " + q.Text(4) + "@" + q.Text(5);
      if (q.Int(6)) line += " locked";
      if (q.Int(7)) line += " needs resolve";
      x.s->Info(line);
    }
  }
  if (!shown && args.empty()) x.s->Info("No files opened.");
}

void CmdHave(DepotContext &x) {
  std::vector<DepotTarget> targets;
  if (!AllTargets(x, x.c->args, &targets)) return;
  for (const DepotTarget &t : targets) {
    int have = HaveRev(x, t.depot);
    // Files at revision 0 are not in the workspace and are left out without a message.
    if (have) x.s->Info(Rev(t.depot, have) + " - " + t.local);
  }
}

void CmdWhere(DepotContext &x) {
  std::vector<DepotTarget> targets;
  if (x.c->args.empty()) {
    x.s->Info(std::string(kDepotPrefix) + "... " + x.root + "/...");
    return;
  }
  // The arguments are all resolved before anything is printed, so one that fails leaves no partial
  // answer.
  for (const std::string &a : x.c->args)
    if (!Targets(x, a, true, &targets)) return;
  for (const DepotTarget &t : targets) x.s->Info(t.depot + " " + t.local);
}

void CmdFstat(DepotContext &x) {
  if (!NeedFiles(x)) return;
  std::vector<DepotTarget> targets;
  if (!AllTargets(x, x.c->args, &targets)) return;
  for (const DepotTarget &t : targets) {
    // Only these two fields are sure to be there. The rest are left out when they do not apply, so
    // a file not yet in the depot has no head fields, while a deleted one still shows its head
    // with the delete action.
    DepotVars v = {{"depotFile", t.depot}, {"clientFile", t.local}};
    int head = HeadRev(x, t.depot);
    std::string action, type;
    long long date = 0;
    if (head && RevInfo(x, t.depot, head, &action, &type, &date)) {
      v.insert(v.end(), {{"headRev", std::to_string(head)},
                         {"headAction", action},
                         {"headType", type},
                         {"headTime", std::to_string(date)}});
    }
    if (int have = HaveRev(x, t.depot)) v.emplace_back("haveRev", std::to_string(have));
    OpenInfo o;
    if (Opened(x, t.depot, &o))
      v.insert(v.end(), {{"action", o.action}, {"type", o.type}, {"actionOwner", o.user}});
    // The lock is looked up by path alone, to show a holder in any client. Ours or other is
    // decided by client, not user: a user's own lock from a second client is an otherLock.
    DepotStmt lock(x.db, "SELECT user, client FROM locks WHERE path = ?");
    if (lock.Bind(1, t.depot).Step())
      v.emplace_back(lock.Text(1) == x.c->client ? "ourLock" : "otherLock",
                     lock.Text(0) + "@" + lock.Text(1));
    DepotStmt res(x.db, "SELECT theirs FROM resolves WHERE client = ? AND path = ?");
    if (res.Bind(1, x.c->client).Bind(2, t.depot).Step()) v.emplace_back("unresolved", "#" + res.Text(0));
    x.s->Stat(v);
  }
}
