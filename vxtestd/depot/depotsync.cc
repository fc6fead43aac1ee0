// sync: the workspace brought to the newest revisions, or to those an
// argument names. The have list takes a file only after the client
// confirmed it, so a connection lost in the middle leaves it true to what
// the workspace holds.

#include <deque>

#include "vxtestd/depot/depotcommand.h"

namespace {

// What a sync does to one file: the revision the argument names (0 for
// none; it may be the one that deleted the file) and the one the
// workspace is to have (0: none, the file goes).
struct SyncStep {
  int named = 0, wanted = 0;
  bool preview = false, force = false;
};

SyncStep Step(DepotContext &x, const std::string &depot, const RevSpec &spec, SyncStep step) {
  step.named = step.wanted = SpecRev(x, depot, spec);
  std::string action, type;
  if (step.named > 0 && RevInfo(x, depot, step.named, &action, &type) && DeleteAction(action))
    step.wanted = 0;
  return step;
}

// How a written file is told: refreshed (with -f), updated or added.
const char *Written(int have, int wanted) {
  return have == wanted ? " - refreshed as " : have ? " - updated as " : " - added as ";
}

bool SetHave(DepotContext &x, const std::string &depot, int rev) {
  std::string error;
  return Wrote(x, x.state->SetHave(x.c->client, depot, rev, &error), error);
}

// An opened file is not touched: the new revision is scheduled to be
// merged into it. That includes a file opened for add that another
// client added meanwhile; resolved, it is opened for edit.
// An opened file that the revision asked for deletes. An edit keeps the
// user's work, which a revert would overwrite with the old revision, so
// the warning says where the file went instead; nothing else opened has
// work of its own to lose.
void Gone(DepotContext &x, const DepotTarget &t, const OpenInfo &o, int named) {
  std::string to, error, why = "gone at that revision";
  bool moved = named > 0 && Found(x, x.state->MovedTo(t.depot, named, &to, &error), error);
  if (named > 0) why = (moved ? "moved to " + to : std::string("deleted")) + " at #" + std::to_string(named);
  std::string advice = "revert it.";
  if (o.action == "edit" && moved)
    advice = "carry your change over to " + to + ", then revert this file.";
  else if (o.action == "edit")
    advice = "your file is kept as it is (revert writes #" + std::to_string(o.base) + " over it).";
  x.s->Warn(t.depot + " - opened for " + o.action + " but " + why + ": " + advice);
}

void Schedule(DepotContext &x, const DepotTarget &t, const OpenInfo &o, int have, const SyncStep &step) {
  int wanted = step.wanted;
  if (wanted == 0) {
    if (!AddAction(o.action)) Gone(x, t, o, step.named);
    return;
  }
  std::string error;
  if (!Wrote(x, x.state->ScheduleResolve(x.c->client, t.depot, o.base, wanted, &error), error)) return;
  x.s->Info(t.depot + "#" + std::to_string(wanted) + " - opened for " + o.action + " from #" +
            std::to_string(o.base) + ": resolve needed (had #" + std::to_string(have) + ")");
}

// Files in flight: sent with the client's answer asked for but not yet
// awaited, so that sending the next files overlaps the client writing
// these. A file enters the have list only once its answer confirmed it,
// and the confirmed ones go in together, in one transaction.
class SyncPipe {
 public:
  explicit SyncPipe(DepotContext &x) : x(x) {}
  // Sends the checked-out revision `wanted` of a file the client has at
  // `have`; false when the connection is gone.
  bool Send(const DepotTarget &t, int have, int wanted, const std::string &file, const std::string &digest,
            const std::string &code, long long date) {
    std::string h = x.s->PutFileAhead(t.local, code, false, date, file, digest, true);
    if (h.empty()) {
      if (!x.s->SendFailure().empty()) ReportUnsent(x, t, wanted, digest);
      return x.s->Live();
    }
    flying.push_back({t, have, wanted, h});
    while (flying.size() > kInFlight) Complete();
    return x.s->Live();
  }
  // Waits for every file in flight and records what the client kept.
  void Drain() {
    while (!flying.empty()) Complete();
    Flush();
  }

 private:
  // So many files are sent ahead of the answers; so many confirmed ones
  // go into the have list at a time.
  static constexpr size_t kInFlight = 16;
  static constexpr size_t kBatch = 256;

  struct Flight {
    DepotTarget t;
    int have, wanted;
    std::string handle;
  };

  void Complete() {
    Flight f = flying.front();
    flying.pop_front();
    std::string rev = f.t.depot + "#" + std::to_string(f.wanted);
    if (!x.s->Acknowledged(f.handle)) {
      if (x.s->Live())
        x.s->Fail(rev + " - not written (" + f.t.local +
                  " is writable: edit it to keep your change, or remove it to take this revision).");
      return;
    }
    confirmed.push_back({f.t.depot, f.wanted});
    x.s->Info(rev + Written(f.have, f.wanted) + f.t.local);
    if (confirmed.size() >= kBatch) Flush();
  }

  void Flush() {
    if (confirmed.empty()) return;
    std::string error;
    bool ok = x.state->Begin(&error);
    for (size_t i = 0; ok && i < confirmed.size(); ++i)
      ok = x.state->SetHave(x.c->client, confirmed[i].first, confirmed[i].second, &error);
    ok = ok && x.state->Commit(&error);
    if (!ok) x.state->Rollback();
    confirmed.clear();
    Wrote(x, ok, error);
  }

  DepotContext &x;
  std::deque<Flight> flying;
  std::vector<std::pair<std::string, int>> confirmed;
};

// False when the connection is gone and the sync must stop. What is not a
// plain write of a file waits for the files in flight, so that the
// messages stay in order.
// What is not written to the workspace without a word (a delete, an
// opened file, a preview) is told in order, after the files in flight.
void SyncInPlace(DepotContext &x, const DepotTarget &t, const SyncStep &step, int have, const OpenInfo *o) {
  std::string gone = t.depot + (step.named ? "#" + std::to_string(step.named) : std::string("#none"));
  if (o && step.preview && step.wanted) {
    x.s->Info(t.depot + "#" + std::to_string(step.wanted) + " - opened for " + o->action +
              ": would need resolve");
  } else if (o) {
    Schedule(x, t, *o, have, step);
  } else if (step.wanted && step.preview) {
    x.s->Info(t.depot + "#" + std::to_string(step.wanted) + Written(have, step.wanted) + t.local);
  } else if (step.preview) {
    x.s->Info(gone + " - deleted as " + t.local);
  } else if (!x.s->DeleteFile(t.local, true)) {
    x.s->Fail(gone + " - not deleted (" + t.local +
              " is writable: edit it to keep your change, or remove it yourself).");
  } else if (SetHave(x, t.depot, 0)) {
    x.s->Info(gone + " - deleted as " + t.local);
  }
}

// False when the connection is gone and the sync must stop. With -f a
// file the workspace has is written again (an opened one never).
bool SyncOne(DepotContext &x, CommandTemp &tmp, SyncPipe *pipe, const DepotTarget &t, const SyncStep &step,
             int *changed) {
  int have = HaveRev(x, t.depot), wanted = step.wanted;
  OpenInfo o;
  bool opened = Opened(x, t.depot, &o);
  if (wanted == have && (!step.force || opened || wanted == 0)) return true;
  ++*changed;
  if (wanted == 0 || opened || step.preview) {
    pipe->Drain();
    SyncInPlace(x, t, step, have, opened ? &o : nullptr);
    return x.s->Live();
  }
  std::string action, type, error, digest;
  long long date = 0;
  RevInfo(x, t.depot, wanted, &action, &type, &date);
  if (!x.store->Checkout(t.depot, wanted, tmp.File("content"), &digest, &error)) {
    x.s->Fail(t.depot + "#" + std::to_string(wanted) + ": " + error);
    return x.s->Live();
  }
  return pipe->Send(t, have, wanted, tmp.File("content"), digest, TypeCode(type), date);
}

}  // namespace

void CmdSync(DepotContext &x) {
  std::vector<std::string> args = x.c->args;
  if (args.empty()) args.push_back("//depot/...");
  CommandTemp tmp(x);
  if (!tmp.Ok()) return;
  int changed = 0;
  SyncPipe pipe(x);
  SyncStep flags;
  flags.preview = x.flags.Has('n');
  flags.force = x.flags.Has('f');
  for (std::string a : args) {
    RevSpec spec = CutRevSpec(&a);
    std::vector<DepotTarget> targets;
    if (!CheckRevSpec(x, spec)) continue;
    if (!Targets(x, a.empty() ? "//depot/..." : a, false, &targets, !x.c->args.empty())) continue;
    for (const DepotTarget &t : targets) {
      if (!SyncOne(x, tmp, &pipe, t, Step(x, t.depot, spec, flags), &changed)) {
        pipe.Drain();
        return;
      }
    }
  }
  pipe.Drain();
  if (!changed && !x.s->Failures()) x.s->Info("Files are up to date.");
}
