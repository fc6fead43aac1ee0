// sync: the workspace brought to the newest revisions, or to those an
// argument names. The have list changes file by file, each time only
// after the client confirmed the file, so a connection lost in the middle
// leaves it true to what the workspace holds.

#include "vxtestd/depot/depotcommand.h"

namespace {

// The revision an argument asks for; 0 for none (the file goes).
int Wanted(DepotContext &x, const std::string &depot, const RevSpec &spec) {
  int rev = SpecRev(x, depot, spec);
  std::string action, type;
  if (rev > 0 && RevInfo(x, depot, rev, &action, &type) && DeleteAction(action)) return 0;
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
    if (AddAction(o.action)) return;
    x.s->Warn(t.depot + " - opened for " + o.action + " but gone at that revision: revert it.");
    return;
  }
  std::string error;
  if (!Wrote(x, x.state->ScheduleResolve(x.c->client, t.depot, o.base, wanted, &error), error)) return;
  x.s->Info(t.depot + "#" + std::to_string(wanted) + " - opened for " + o.action + " from #" +
            std::to_string(o.base) + ": resolve needed (had #" + std::to_string(have) + ")");
}

// What a sync does to one file: the revision the argument names (0 for
// none; it may be the one that deleted the file) and the one the
// workspace is to have (0: none).
struct SyncStep {
  int named = 0, wanted = 0;
  bool preview = false, force = false;
};

// False when the connection is gone and the sync must stop.
bool SyncOne(DepotContext &x, CommandTemp &tmp, const DepotTarget &t, const SyncStep &step, int *changed) {
  int have = HaveRev(x, t.depot), wanted = step.wanted;
  OpenInfo o;
  bool opened = Opened(x, t.depot, &o);
  if (wanted == have && (!step.force || opened || wanted == 0)) return true;
  ++*changed;
  if (opened) {
    if (step.preview)
      x.s->Info(t.depot + "#" + std::to_string(wanted) + " - opened for " + o.action +
                ": would need resolve");
    else
      Schedule(x, t, o, have, wanted);
    return x.s->Live();
  }
  std::string rev = t.depot + "#" + std::to_string(wanted);
  if (wanted == 0) {
    std::string gone = t.depot + (step.named ? "#" + std::to_string(step.named) : std::string("#none"));
    if (step.preview) {
      x.s->Info(gone + " - deleted as " + t.local);
    } else if (!x.s->DeleteFile(t.local, true)) {
      x.s->Fail(t.local + " - not deleted (it is writable: edit or revert it first).");
    } else if (SetHave(x, t.depot, 0)) {
      x.s->Info(gone + " - deleted as " + t.local);
    }
    return x.s->Live();
  }
  const char *how = have == wanted ? " - refreshed as " : have ? " - updated as " : " - added as ";
  if (step.preview) {
    x.s->Info(rev + how + t.local);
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
  if (SetHave(x, t.depot, wanted)) x.s->Info(rev + how + t.local);
  return x.s->Live();
}

}  // namespace

void CmdSync(DepotContext &x) {
  std::vector<std::string> args = x.c->args;
  if (args.empty()) args.push_back("//depot/...");
  CommandTemp tmp(x);
  if (!tmp.Ok()) return;
  int changed = 0;
  SyncStep step;
  step.preview = x.flags.Has('n');
  step.force = x.flags.Has('f');
  for (std::string a : args) {
    RevSpec spec = CutRevSpec(&a);
    std::vector<DepotTarget> targets;
    if (!CheckRevSpec(x, spec)) continue;
    if (!Targets(x, a.empty() ? "//depot/..." : a, false, &targets, !x.c->args.empty())) continue;
    for (const DepotTarget &t : targets) {
      step.named = SpecRev(x, t.depot, spec);
      step.wanted = Wanted(x, t.depot, spec);
      if (!SyncOne(x, tmp, t, step, &changed)) return;
    }
  }
  if (!changed && !x.s->Failures()) x.s->Info("Files are up to date.");
}
