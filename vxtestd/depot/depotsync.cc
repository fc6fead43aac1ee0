// sync: the workspace brought to the newest revisions, or to those an
// argument names. The have list takes a file only after the client
// confirmed it, so a connection lost in the middle leaves it true to what
// the workspace holds.

#include <deque>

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
    x.s->Info(rev + (f.have ? " - updated as " : " - added as ") + f.t.local);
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
bool SyncOne(DepotContext &x, CommandTemp &tmp, SyncPipe *pipe, const DepotTarget &t, int wanted,
             int *changed) {
  int have = HaveRev(x, t.depot);
  OpenInfo o;
  if (wanted == have) return true;
  ++*changed;
  bool opened = Opened(x, t.depot, &o);
  if (wanted == 0 || opened) {
    pipe->Drain();
    if (opened) {
      Schedule(x, t, o, have, wanted);
    } else if (!x.s->DeleteFile(t.local, true)) {
      x.s->Fail(t.depot + "#" + std::to_string(have) + " - not deleted (" + t.local +
                " is writable: edit it to keep your change, or remove it yourself).");
    } else if (SetHave(x, t.depot, 0)) {
      x.s->Info(t.depot + "#" + std::to_string(have) + " - deleted as " + t.local);
    }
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
  for (std::string a : args) {
    RevSpec spec = CutRevSpec(&a);
    std::vector<DepotTarget> targets;
    if (!Targets(x, a.empty() ? "//depot/..." : a, false, &targets, !x.c->args.empty())) continue;
    for (const DepotTarget &t : targets) {
      if (!SyncOne(x, tmp, &pipe, t, Wanted(x, t.depot, spec), &changed)) {
        pipe.Drain();
        return;
      }
    }
  }
  pipe.Drain();
  if (!changed && !x.s->Failures()) x.s->Info("Files are up to date.");
}
