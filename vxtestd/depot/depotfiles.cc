// Opening files and asking about them: add, edit, delete, revert, lock,
// unlock, opened, have, where and fstat.

#include <ctime>

#include "vxtestd/depot/depotcommand.h"
#include "vxtestd/depot/depotfiletype.h"

namespace {

// Gives the "path#rev" form of the messages: "//depot/a.txt" at 3 reads "//depot/a.txt#3". A file
// that was never submitted shows as "#0".
std::string Rev(const std::string &depot, int rev) { return depot + "#" + std::to_string(rev); }

// Head 0, a file never submitted, counts as deleted, so add accepts both cases and edit refuses
// both. When the revision can't be read the answer is false: the file is taken to exist.
bool HeadDeleted(DepotContext &x, const std::string &depot, int head) {
  std::string action, type;
  return head == 0 || (RevInfo(x, depot, head, &action, &type) && DeleteAction(action));
}

// The false result lets Open return this call directly as its own failure.
bool RefuseExclusive(DepotContext &x, const std::string &depot, const DepotHolder &holder) {
  x.s->Fail(depot + " - exclusive (" + holder.type + ") and opened by " + holder.who + ": not opened.");
  return false;
}

// For commands that would otherwise have nothing to act on: without a file argument the user gets
// the usage text and the command ends.
bool NeedFiles(DepotContext &x) {
  if (!x.c->args.empty()) return true;
  x.s->Fail(x.usage);
  return false;
}

// The client follows links when it lists a folder, so a link loop makes
// a tree without end (two links back to their folder double it at each
// level): a scan stops at this depth or this many folders.
constexpr int kMaxDepth = 64;
constexpr int kMaxFolders = 10000;

// Adds every file below a workspace folder, as the client lists them;
// false when the scan had to stop, with `out` incomplete.
bool ScanTargets(DepotContext &x, const std::string &local, std::vector<DepotTarget> *out, int *folders,
                 int depth = 0) {
  std::vector<std::string> dirs, files;
  // `folders` is one counter shared by the whole recursion, so siblings add to it as well as
  // nested levels. The starting folder counts as the first: the 10000th is still listed and the
  // 10001st stops the scan.
  if (depth > kMaxDepth || ++*folders > kMaxFolders) return false;
  // A folder that can't be listed is passed over as if empty while the session is live; once it is
  // not, the whole scan fails.
  if (!x.s->ScanDir(local, &dirs, &files)) return x.s->Live();
  // A name the depot can't hold is reported and left out, but the other files of the folder are
  // still collected.
  for (const std::string &f : files) {
    std::string depot, why;
    if (DepotOf(x, local + "/" + f, &depot, &why))
      out->push_back({depot, local + "/" + f});
    else
      x.s->Fail(local + "/" + f + " - not a file name the depot can hold" + why + ".");
  }
  // The first stop below ends every level above it, so the caller learns that `out` is only a
  // part.
  for (const std::string &d : dirs)
    if (!ScanTargets(x, local + "/" + d, out, folders, depth + 1)) return false;
  return true;
}

// Records one file as opened by this client at revision `base`, and reports any failure itself, so
// callers just skip the file. `holder` must be looked at before `error`: a refusal for an
// exclusive type fills in the holder, and only without one is it a database failure.
bool Open(DepotContext &x, const std::string &depot, const std::string &action, const std::string &type,
          int base) {
  DepotHolder holder;
  std::string error;
  DepotOpenFile f{x.c->client, depot, {action, type, x.c->user, base}, std::string()};
  if (x.state->OpenFiles({f}, &holder, &error)) return true;
  if (!holder.who.empty()) return RefuseExclusive(x, depot, holder);
  return DbFailed(x, error);
}

// Returns false so that it can end an `||` chain: the message appears only when the type check
// before it has failed.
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
  // Modifiers build on `current`, while a full type replaces it: "+l" on "xbinary" gives
  // "xbinary+l", but "text" on "binary+l" gives plain "text". `current` and `type` may be the same
  // string, as in CmdEdit, because the result is written only after the old value was read.
  return CanonicalFileType(x.flags.Value('t'), current.empty() ? "text" : current, type) || BadType(x);
}

// A -t that names no type ends the command before it opens anything.
bool TypeFlagGood(DepotContext &x) {
  // No file is known yet, so modifiers are tried on "text" and the result is thrown away.
  // AskedType works out the real type later, for each file.
  std::string type;
  return !x.flags.Has('t') || CanonicalFileType(x.flags.Value('t'), "text", &type) || BadType(x);
}

// The type the typemap gives a new file, or the client's.
std::string MappedType(DepotContext &x, const std::string &depot, const std::string &clientType) {
  // An empty answer means that no line of the typemap matches the path.
  std::string mapped = MapFileType(DepotTypeMap(x), depot);
  return mapped.empty() ? clientType : mapped;
}

// `checked` is true for files from a folder scan: the client has just listed them, so asking it
// again whether each exists is skipped.
void AddOne(DepotContext &x, const DepotTarget &t, bool checked) {
  OpenInfo o;
  if (Opened(x, t.depot, &o)) {
    x.s->Warn(t.depot + " - already opened for " + o.action + ".");
    return;
  }
  // The head revision becomes the base of the add. A new file is opened at 0, while one deleted at
  // #4 is opened at 4 and continues its history.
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
  // A type the depot does not know is stored as binary instead of refusing the file.
  if (!FindDepotType(type)) type = "binary";
  // The order of precedence is -t, then the typemap, then the client's own finding. Modifiers in
  // -t apply to the mapped type: "+x" on a file mapped to "binary+l" gives "xbinary+l".
  if (!AskedType(x, MappedType(x, t.depot, type), &type)) return;
  if (Open(x, t.depot, "add", type, head)) x.s->Info(Rev(t.depot, head) + " - open for add (" + type + ")");
}

// The files of the arguments that this client has opened. A file named
// alone that is not opened gets a warning; a folder ("dir/...") only
// when none of its files is: reverting a cell's folder is a success.
std::vector<DepotTarget> OpenedTargets(DepotContext &x) {
  std::vector<DepotTarget> mine;
  std::vector<std::string> all = x.c->args;
  // Without arguments the whole depot is searched. The tests of `x.c->args` below then keep quiet
  // about files that aren't opened, as the user named none.
  if (all.empty()) all.push_back("//depot/...");
  OpenInfo o;
  for (const std::string &arg : all) {
    std::vector<DepotTarget> files;
    // An argument that fails ends the search, but files found for earlier arguments are returned
    // and the caller still handles them.
    if (!Targets(x, arg, false, &files, !x.c->args.empty())) return mine;
    // If the size is the same after the loop, this argument added nothing, which is what the
    // folder warning tests.
    size_t before = mine.size();
    for (const DepotTarget &t : files) {
      if (Opened(x, t.depot, &o))
        mine.push_back(t);
      else if (!x.c->args.empty() && !TreeArgument(arg))
        x.s->Warn(t.depot + " - not opened in this client.");
    }
    if (mine.size() == before && !x.c->args.empty() && TreeArgument(arg) && !files.empty())
      x.s->Warn(arg + " - no file below it is opened in this client.");
  }
  return mine;
}

// Drops this client's record of the opened file. The workspace file is not touched, so CmdRevert
// restores it first.
bool Forget(DepotContext &x, const std::string &depot) {
  std::string error;
  return Wrote(x, x.state->Forget(x.c->client, depot, &error), error);
}

// The workspace file brought back to the revision the client has.
bool Restore(DepotContext &x, const DepotTarget &t, int have) {
  std::string action, type;
  long long date = 0;
  CommandTemp tmp(x);
  std::string error, digest;
  if (!tmp.Ok() || !RevInfo(x, t.depot, have, &action, &type, &date)) return false;
  // The content goes to a temporary file first, and the digest found on the way is handed to
  // PutRevision with it.
  if (!x.store->Checkout(t.depot, have, tmp.File("content"), &digest, &error)) {
    x.s->Fail(t.depot + ": " + error);
    return false;
  }
  if (PutRevision(x, t, have, tmp.File("content"), digest, TypeCode(type), false, date, false)) return true;
  // When SendFailure already holds a reason, no second message is added.
  if (x.s->SendFailure().empty()) x.s->Fail(t.local + " - could not be restored.");
  return false;
}

// Who holds the lock of a file, if anyone; false after telling the user
// that the state could not say.
bool LockHolder(DepotContext &x, const std::string &depot, DepotLockRow *who, bool *held) {
  std::string error;
  // The read has three outcomes: a row, no row or a failure. `held` is false for the last two, so
  // callers must test the return value before they trust it.
  DepotRead r = x.state->Lock(depot, who, &error);
  *held = r == DepotRead::Row;
  return r != DepotRead::Failed || DbFailed(x, error);
}

}  // namespace

// Each argument is carried through on its own: one that fails is skipped and the others are still
// added.
void CmdAdd(DepotContext &x) {
  if (!NeedFiles(x) || !TypeFlagGood(x)) return;
  for (const std::string &a : x.c->args) {
    std::vector<DepotTarget> targets;
    bool scan = TreeArgument(a);
    if (scan) {
      // Files to add are not known to the depot yet: the client lists them.
      std::string local;
      // "..." alone means the current folder; otherwise the four characters "/..." are cut off, so
      // "cells/inv/..." lists "cells/inv".
      if (!LocalPath(x, a.size() == 3 ? "." : a.substr(0, a.size() - 4), &local)) continue;
      int folders = 0;
      // A stopped scan leaves a partial list, so none of its files is opened. The message is kept
      // for a live session.
      if (!ScanTargets(x, local, &targets, &folders)) {
        if (x.s->Live())
          x.s->Fail(a + " - folders too deep or too many below it (a link loop?): nothing added.");
        continue;
      }
      if (targets.empty()) x.s->Warn(a + " - no files to add.");
    } else if (!Targets(x, a, true, &targets)) {
      continue;
    }
    for (const DepotTarget &t : targets) AddOne(x, t, scan);
  }
}

// Opens the revision the workspace has, not the head. The tests run in order, and the first that
// fits gives the file its one warning; a warned file does not stop the others.
void CmdEdit(DepotContext &x) {
  if (!NeedFiles(x) || !TypeFlagGood(x)) return;
  std::vector<DepotTarget> targets;
  if (!AllTargets(x, x.c->args, &targets)) return;
  for (const DepotTarget &t : targets) {
    OpenInfo o;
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
      // The mode changes only after the open was recorded, so a file refused as exclusive keeps
      // its mode.
      x.s->Chmod(t.local, TypeCode(type), true);
      x.s->Info(Rev(t.depot, have) + " - open for edit (" + type + ")");
      // With #3 in the workspace and #5 at the head the file is opened at base 3, and the user
      // hears now that a sync and resolve must come before submit.
      if (have != head)
        x.s->Info("not the head revision #" + std::to_string(head) + ": sync and resolve before submit", '1');
      std::vector<std::string> others;
      std::string error;
      // A failure here ends the command, but the files opened so far, this one included, stay
      // opened.
      if (!Wrote(x, x.state->OtherOpeners(t.depot, x.c->client, &others, &error), error)) return;
      for (const std::string &who : others) x.s->Info(t.depot + " - also opened by " + who);
    }
    if (!x.s->Live()) return;
  }
}

// Changes only the recorded type; the base revision stays. Without -t there is nothing to change,
// hence the usage text.
void CmdReopen(DepotContext &x) {
  if (!x.flags.Has('t')) {
    x.s->Fail(x.usage);
    return;
  }
  if (!NeedFiles(x) || !TypeFlagGood(x)) return;
  for (const DepotTarget &t : OpenedTargets(x)) {
    OpenInfo o;
    std::string type, error;
    DepotHolder holder;
    // Modifiers build on the type the file is opened with, not on that of its depot revision, so
    // repeated reopens add up: "+x" and then "+l" turn "text" into "xtext+l".
    if (!Opened(x, t.depot, &o) || !AskedType(x, o.type, &type)) return;
    if (x.state->Retype(x.c->client, t.depot, type, &holder, &error)) {
      x.s->Info(Rev(t.depot, o.base) + " - reopened (" + type + ")");
    } else if (!holder.who.empty()) {
      RefuseExclusive(x, t.depot, holder);
    } else {
      DbFailed(x, error);
    }
  }
}

// Like edit, this opens the revision in the workspace, so a file that was not synced is refused.
// The recorded type is that revision's own.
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
      // The file is removed only once the open is recorded; a refused open leaves it in place.
      x.s->DeleteFile(t.local);
      x.s->Info(Rev(t.depot, have) + " - open for delete");
    }
  }
}

// An edit whose file is still its base revision, for revert -a.
bool Unchanged(DepotContext &x, const DepotTarget &t, const OpenInfo &o) {
  DepotRevisionRow base;
  std::string status, error;
  // Only an edit can qualify; adds and deletes are kept. If the base can't be read or the client
  // can't check the file, it counts as changed, so revert -a does not overwrite work on a doubt.
  return o.action == "edit" && Found(x, x.state->Revision(t.depot, o.base, &base, &error), error) &&
         x.s->CheckFile(t.local, TypeCode(o.type), base.digest, &status) && status == "same";
}

// Only -a may run without files, and then looks at all that this client has opened.
void CmdRevert(DepotContext &x) {
  bool unchangedOnly = x.flags.Has('a');
  if (!unchangedOnly && !NeedFiles(x)) return;
  int reverted = 0;
  for (const DepotTarget &t : OpenedTargets(x)) {
    OpenInfo o;
    // OpenedTargets has just found the file opened; this call fetches the action, type and base
    // that Unchanged needs.
    Opened(x, t.depot, &o);
    if (unchangedOnly && !Unchanged(x, t, o)) continue;
    // Counted before the restore, so the closing message means that no file qualified, not that
    // restoring failed.
    ++reverted;
    int have = HaveRev(x, t.depot);
    // An added file stays in the workspace, no longer opened, unless a
    // sync gave it the depot's revision to resolve with.
    if (have > 0 && !Restore(x, t, have)) continue;
    // The record goes last: when the restore fails the file stays opened and the revert can be run
    // again.
    if (Forget(x, t.depot))
      x.s->Info(Rev(t.depot, have) + " - reverted" + (have == 0 ? " (file left as it is)" : ""));
    if (!x.s->Live()) return;
  }
  if (unchangedOnly && !reverted) x.s->Info("No unchanged files to revert.");
}

void CmdLock(DepotContext &x) {
  if (!NeedFiles(x)) return;
  for (const DepotTarget &t : OpenedTargets(x)) {
    DepotLockRow who;
    std::string error;
    bool held = false;
    if (!LockHolder(x, t.depot, &who, &held)) continue;
    // Ownership goes by client, not by user: a lock the same user took from another workspace
    // counts as someone else's.
    if (held && who.client == x.c->client) {
      x.s->Warn(t.depot + " - already locked.");
      continue;
    }
    if (!held) {
      // Another client may take the lock between the look and the
      // insert: whoever holds it afterwards is the answer.
      if (!Wrote(x, x.state->TakeLock(t.depot, x.c->client, x.c->user, &error), error)) continue;
      // From here `held` means held by another client, so finding our own client in the row clears
      // it.
      held = Found(x, x.state->Lock(t.depot, &who, &error), error) && who.client != x.c->client;
    }
    if (held)
      x.s->Fail(t.depot + " - locked by " + who.user + "@" + who.client + ".");
    else
      x.s->Info(Rev(t.depot, HaveRev(x, t.depot)) + " - locked");
  }
}

// Only the client that holds a lock can drop it here. A file nobody has locked and one locked
// elsewhere get the same warning.
void CmdUnlock(DepotContext &x) {
  if (!NeedFiles(x)) return;
  for (const DepotTarget &t : OpenedTargets(x)) {
    DepotLockRow who;
    std::string error;
    bool held = false;
    if (!LockHolder(x, t.depot, &who, &held)) continue;
    if (!held || who.client != x.c->client) {
      x.s->Warn(t.depot + " - not locked by this client.");
      continue;
    }
    if (Wrote(x, x.state->DropLock(t.depot, x.c->client, &error), error))
      x.s->Info(Rev(t.depot, HaveRev(x, t.depot)) + " - unlocked");
  }
}

void CmdOpened(DepotContext &x) {
  const std::vector<std::string> &args = x.c->args;
  // With -a the list covers every client, not just this one.
  bool every = x.flags.Has('a');
  std::vector<DepotTarget> targets;
  std::vector<std::string> prefixes;
  if (args.empty()) {
    prefixes.push_back(kDepotPrefix);
  } else {
    if (!AllTargets(x, args, &targets)) return;
    for (const DepotTarget &t : targets) prefixes.push_back(t.depot);
  }
  // Counts over all prefixes, so "No files opened." appears once, and only if none of them gave a
  // row.
  int shown = 0;
  for (const std::string &p : prefixes) {
    std::vector<DepotOpenedRow> rows;
    std::string error;
    // A failed read ends the command here, before it could claim that no files are opened.
    if (!Wrote(x, x.state->OpenedList(every, x.c->client, p, &rows, &error), error)) return;
    for (const DepotOpenedRow &o : rows) {
      ++shown;
      std::string line =
          Rev(o.path, o.base) + " - " + o.action + " (" + o.type + ") by " + o.user + "@" + o.client;
      if (o.locked) line += " locked";
      if (o.unresolved) line += " needs resolve";
      x.s->Info(line);
    }
  }
  if (!shown) x.s->Info("No files opened.");
}

void CmdHave(DepotContext &x) {
  std::vector<DepotTarget> targets;
  if (!AllTargets(x, x.c->args, &targets)) return;
  for (const DepotTarget &t : targets) {
    int have = HaveRev(x, t.depot);
    // Revision 0 means the workspace does not have the file, which is passed over without a
    // message.
    if (have) x.s->Info(Rev(t.depot, have) + " - " + t.local);
  }
}

void CmdWhere(DepotContext &x) {
  std::vector<DepotTarget> targets;
  // Without arguments the answer is the mapping of the whole depot to the client's root. Otherwise
  // all arguments are resolved before anything is printed, so one that fails leaves no partial
  // output.
  if (x.c->args.empty()) {
    x.s->Info(std::string(kDepotPrefix) + "... " + x.root + "/...");
    return;
  }
  for (const std::string &a : x.c->args)
    if (!Targets(x, a, true, &targets)) return;
  for (const DepotTarget &t : targets) x.s->Info(t.depot + " " + t.local);
}

void CmdFstat(DepotContext &x) {
  if (!NeedFiles(x)) return;
  std::vector<DepotTarget> targets;
  if (!AllTargets(x, x.c->args, &targets)) return;
  for (const DepotTarget &t : targets) {
    // These two fields are there for every file. The others are added only when they apply, so a
    // reader must take a missing field as "none", not as an error.
    DepotVars v = {{"depotFile", t.depot}, {"clientFile", t.local}};
    int head = HeadRev(x, t.depot);
    std::string action, type;
    long long date = 0;
    // A deleted head is still reported, and headAction tells it apart from a living one.
    if (head && RevInfo(x, t.depot, head, &action, &type, &date)) {
      v.insert(v.end(), {{"headRev", std::to_string(head)},
                         {"headAction", action},
                         {"headType", type},
                         {"headTime", std::to_string(date)}});
    }
    if (int have = HaveRev(x, t.depot)) v.emplace_back("haveRev", std::to_string(have));
    OpenInfo o;
    // "type" is the type the file is opened with, which can differ from headType after a -t or a
    // reopen.
    if (Opened(x, t.depot, &o))
      v.insert(v.end(), {{"action", o.action}, {"type", o.type}, {"actionOwner", o.user}});
    DepotLockRow lock;
    DepotResolveRow res;
    std::string error;
    // The name of the field says whose lock it is, judged by client; the value has the form
    // "user@client" in both cases.
    if (Found(x, x.state->Lock(t.depot, &lock, &error), error))
      v.emplace_back(lock.client == x.c->client ? "ourLock" : "otherLock", lock.user + "@" + lock.client);
    if (Found(x, x.state->Unresolved(x.c->client, t.depot, &res, &error), error))
      v.emplace_back("unresolved", "#" + std::to_string(res.theirs));
    x.s->Stat(v);
  }
}
