// sync: the workspace brought to the newest revisions, or to those an
// argument names. The have list changes file by file, each time only
// after the client confirmed the file, so a connection lost in the middle
// leaves it true to what the workspace holds.

#include "vxtestd/depot/depotcommand.h"

namespace {

// The revision an argument asks for; 0 for none (the file goes).
int Wanted(DepotContext &x, const std::string &depot, const RevSpec &spec) {
  int head = HeadRev(x, depot), rev = head;
  if (spec.kind == RevSpec::Remove) return 0;
  if (spec.kind == RevSpec::Rev) rev = spec.number < head ? spec.number : head;
  if (spec.kind == RevSpec::Change) {
    std::string error;
    Found(x, x.state->RevisionAt(depot, spec.number, &rev, &error), error);
  }
  std::string action, type;
  if (rev > 0 && RevInfo(x, depot, rev, &action, &type) && action == "delete") return 0;
  return rev;
}

bool SetHave(DepotContext &x, const std::string &depot, int rev) {
  std::string error;
  return Wrote(x, x.state->SetHave(x.c->client, depot, rev, &error), error);
}

// An opened file is not touched: the new revision is scheduled to be
// merged into it. That includes a file opened for add that another
// client added meanwhile; resolved, it is opened for edit.
void Schedule(DepotContext &x, const DepotTarget &t, const OpenInfo &o, int have, int wanted) {
  if (wanted == 0) {
    if (o.action == "add") return;
    x.s->Warn(t.depot + " - opened for " + o.action + " but gone at that revision: revert it.");
    return;
  }
  std::string error;
  if (!Wrote(x, x.state->ScheduleResolve(x.c->client, t.depot, o.base, wanted, &error), error)) return;
  x.s->Info(t.depot + "#" + std::to_string(wanted) + " - opened for " + o.action + " from #" +
            std::to_string(o.base) + ": resolve needed (had #" + std::to_string(have) + ")");
}

// False when the connection is gone and the sync must stop.
bool SyncOne(DepotContext &x, CommandTemp &tmp, const DepotTarget &t, int wanted, int *changed) {
  int have = HaveRev(x, t.depot);
  OpenInfo o;
  if (wanted == have) return true;
  if (Opened(x, t.depot, &o)) {
    Schedule(x, t, o, have, wanted);
    ++*changed;
    return x.s->Live();
  }
  ++*changed;
  std::string rev = t.depot + "#" + std::to_string(wanted);
  if (wanted == 0) {
    if (!x.s->DeleteFile(t.local, true)) {
      x.s->Fail(t.local + " - not deleted (it is writable: edit or revert it first).");
      return x.s->Live();
    }
    if (SetHave(x, t.depot, 0)) x.s->Info(t.depot + "#" + std::to_string(have) + " - deleted as " + t.local);
    return x.s->Live();
  }
  std::string action, type, error, digest;
  long long date = 0;
  RevInfo(x, t.depot, wanted, &action, &type, &date);
  if (!x.store->Checkout(t.depot, wanted, tmp.File("content"), &digest, &error)) {
    x.s->Fail(rev + ": " + error);
    return x.s->Live();
  }
  if (!PutRevision(x, t, wanted, tmp.File("content"), digest, TypeCode(type), false, date, true)) {
    if (x.s->Live() && x.s->SendFailure().empty())
      x.s->Fail(rev + " - not written (" + t.local + " is writable: edit or revert it first).");
    return x.s->Live();
  }
  if (SetHave(x, t.depot, wanted)) x.s->Info(rev + (have ? " - updated as " : " - added as ") + t.local);
  return x.s->Live();
}

}  // namespace

void CmdSync(DepotContext &x) {
  std::vector<std::string> args = x.c->args;
  if (args.empty()) args.push_back("//depot/...");
  CommandTemp tmp(x);
  if (!tmp.Ok()) return;
  int changed = 0;
  for (std::string a : args) {
    RevSpec spec = CutRevSpec(&a);
    std::vector<DepotTarget> targets;
    if (!Targets(x, a.empty() ? "//depot/..." : a, false, &targets, !x.c->args.empty())) continue;
    for (const DepotTarget &t : targets)
      if (!SyncOne(x, tmp, t, Wanted(x, t.depot, spec), &changed)) return;
  }
  if (!changed && !x.s->Failures()) x.s->Info("Files are up to date.");
}
