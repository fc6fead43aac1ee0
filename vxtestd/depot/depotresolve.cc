// resolve and diff: the client's opened files against depot revisions,
// through the client's merge and diff services.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vxtestd/depot/depotcommand.h"
#include "vxtestd/depot/depotmerge.h"

namespace {

bool Resolved(DepotContext &x, const std::string &depot, int theirs) {
  std::string error;
  return Wrote(x, x.state->Resolved(x.c->client, depot, theirs, &error), error);
}

// The merge of one file; `how` is what the client chose, empty when the
// file stays unresolved.
void ResolveOne(DepotContext &x, CommandTemp &tmp, const DepotTarget &t, int base, int theirs,
                const std::string &mode) {
  OpenInfo o;
  Opened(x, t.depot, &o);
  std::string code = TypeCode(o.type), error, how;
  const DepotType *type = FindDepotType(o.type);
  std::string theirName = t.depot + "#" + std::to_string(theirs), theirDigest, baseDigest;
  if (!x.store->Checkout(t.depot, theirs, tmp.File("theirs"), &theirDigest, &error) ||
      (base > 0 && !x.store->Checkout(t.depot, base, tmp.File("base"), &baseDigest, &error))) {
    x.s->Fail(t.depot + ": " + error);
    return;
  }
  if (DeleteAction(o.action)) {
    // Nothing to merge: the file stays opened for delete, now of the newer
    // revision.
    how = "yours";
  } else if (mode == "theirs") {
    // Overwrites the client's file, as noclobber is false. When the write fails, how stays empty
    // and the file is reported below as still to merge.
    if (PutRevision(x, t, theirs, tmp.File("theirs"), theirDigest, code, true, 0, false)) how = "theirs";
  } else if (mode == "yours") {
    how = "yours";
  } else {
    // An add merged with the depot's file has nothing for a base.
    const std::string files[3] = {tmp.File("base"), tmp.File("theirs"), tmp.File("yours")};
    // The temp folder is shared by all targets of the command, so O_TRUNC also clears a base that
    // an earlier file left there.
    if (base == 0) close(open(files[kMergeBase].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!x.s->GetFile(t.local, code, files[kMergeYours])) {
      if (x.s->Live()) x.s->Fail(t.local + " - could not be read for the merge.");
      return;
    }
    // "theirs" and "yours" were dealt with above, so only a missing mode becomes empty here.
    std::string autoMode = mode == "safe" || mode == "auto" || mode == "force" ? mode : std::string();
    DepotVars names = {
        {"baseName", t.depot + "#" + std::to_string(base)}, {"theirName", theirName}, {"yourName", t.local}};
    // A type that FindDepotType does not know is merged as text.
    bool threeWay = !(type && type->binary);
    std::vector<MergePiece> pieces;
    if (!threeWay) {
      struct stat st {};
      stat(files[kMergeTheirs].c_str(), &st);
      // Binary content is not merged by lines: a single piece covers the whole of theirs, from 0
      // to its size.
      pieces.push_back({0x02, kMergeTheirs, 0, static_cast<long long>(st.st_size)});
    } else if (!MergeThree(files, &pieces, &error)) {
      x.s->Fail(t.local + " - could not be merged: " + error);
      return;
    }
    // Leaving here records nothing, so the file stays unresolved and a later resolve meets it
    // again.
    if (!x.s->Merge(t.local, code, threeWay, pieces, files, autoMode, names, &how)) return;
  }
  if (how.empty()) {
    // A warning, so that a script sees the file is still to merge.
    x.s->Warn(t.local + " - resolve skipped, still to merge with " + theirName);
    return;
  }
  // Recorded last, once the client's side is done, and announced only if the record was written.
  if (Resolved(x, t.depot, theirs)) x.s->Info(t.local + " - resolved (" + how + ") with " + theirName);
}

}  // namespace

void CmdResolve(DepotContext &x) {
  const std::vector<std::string> &args = x.c->args;
  std::string mode = x.flags.Value('a');
  static const char *const kModes[] = {"safe", "auto", "force", "theirs", "yours"};
  // No -a at all is fine, but -a with an empty or unknown value is refused, since neither matches
  // a mode.
  bool good = !x.flags.Has('a');
  for (const char *m : kModes) good = good || mode == m;
  if (!good) {
    x.s->Fail(x.usage);
    return;
  }
  std::vector<DepotTarget> targets;
  if (!AllTargets(x, args, &targets)) return;
  CommandTemp tmp(x);
  if (!tmp.Ok()) return;
  int found = 0;
  for (const DepotTarget &t : targets) {
    DepotResolveRow r;
    std::string error;
    if (!Found(x, x.state->Unresolved(x.c->client, t.depot, &r, &error), error)) continue;
    // Counts files that had something to resolve, even if ResolveOne then skips or fails them, so
    // the closing line appears only when there were none.
    ++found;
    ResolveOne(x, tmp, t, r.base, r.theirs, mode);
    if (!x.s->Live()) return;
  }
  if (!found) x.s->Info("No files to resolve.");
}

// Compares each file opened for edit with the revision its edit is based on, not with the head.
// Files opened for any other action, such as move/add, are passed over.
void CmdDiff(DepotContext &x) {
  const std::vector<std::string> &args = x.c->args;
  std::string flags = x.flags.Value('d');
  std::vector<DepotTarget> targets;
  if (!AllTargets(x, args, &targets)) return;
  CommandTemp tmp(x);
  if (!tmp.Ok()) return;
  int shown = 0;
  for (const DepotTarget &t : targets) {
    OpenInfo o;
    std::string error;
    if (!Opened(x, t.depot, &o) || o.action != "edit") continue;
    // Counted before the checkout, so a failed one does not end in the claim that no files are
    // opened.
    ++shown;
    std::string digest;
    if (!x.store->Checkout(t.depot, o.base, tmp.File("depot"), &digest, &error)) {
      x.s->Fail(t.depot + ": " + error);
      // One revision that cannot be checked out does not keep the other files from being shown.
      continue;
    }
    x.s->Info("==== " + t.depot + "#" + std::to_string(o.base) + " - " + t.local + " ====");
    if (!x.s->Diff(t.local, TypeCode(o.type), tmp.File("depot"), digest, flags) && x.s->Live()) {
      std::string why = x.s->SendFailure();
      x.s->Fail(t.local + " - could not be compared" + (why.empty() ? "." : ": " + why + "."));
      // As in ReportUnsent, the cached content is dropped only when sending it was what failed;
      // other failures leave the cache alone.
      if (!why.empty()) x.store->Cache()->Drop(digest);
    }
    if (!x.s->Live()) return;
  }
  if (!shown) x.s->Info("No files opened for edit.");
}
