// The history: filelog, changes and describe.

#include <cstdlib>
#include <ctime>

#include "vxtestd/depotcommand.h"

namespace {

std::string Date(long long t) {
  time_t tt = static_cast<time_t>(t);
  tm u;
  gmtime_r(&tt, &u);
  char b[32];
  std::strftime(b, sizeof b, "%Y/%m/%d %H:%M:%S", &u);
  return b;
}

// Text without a newline is quoted whole, because find then returns npos and substr takes
// everything. "Fix\nmore" becomes 'Fix'.
std::string FirstLine(const std::string &text) { return "'" + text.substr(0, text.find('\n')) + "'"; }

// A moved file's history goes on with the file it came from, up to the
// revision it was moved from; a chain of moves is followed this far.
constexpr int kMaxMoves = 100;

void Filelog(DepotContext &x, DepotStmt &q, const std::string &depot, int upTo, int moves) {
  q.Reset();
  q.Bind(1, depot).Bind(2, upTo);
  x.s->Info(depot);
  int first = 0;
  while (q.Step()) {
    first = static_cast<int>(q.Int(0));
    x.s->Info("#" + q.Text(0) + " change " + q.Text(1) + " " + q.Text(2) + " on " + Date(q.Int(4)) + " by " +
                  q.Text(5) + "@" + q.Text(6) + " (" + q.Text(3) + ") " + FirstLine(q.Text(7)),
              '1');
  }
  std::string from;
  int fromRev = 0;
  if (first && moves < kMaxMoves && MovedFrom(x.db, depot, first, &from, &fromRev)) {
    x.s->Info("moved from " + from + "#" + std::to_string(fromRev), '2');
    Filelog(x, q, from, fromRev, moves + 1);
  }
}

}  // namespace

void CmdFilelog(DepotContext &x) {
  if (x.c->args.empty()) {
    x.s->Fail(x.usage);
    return;
  }
  std::vector<DepotTarget> targets;
  if (!AllTargets(x, x.c->args, &targets)) return;
  DepotStmt q(x.db,
              "SELECT r.rev, r.change, r.action, r.type, c.date, c.user, c.client, c.description"
              " FROM revisions r JOIN changes c ON c.change = r.change WHERE r.path = ? AND r.rev <= ?"
              " ORDER BY r.rev DESC");
  for (const DepotTarget &t : targets) {
    if (HeadRev(x, t.depot) == 0)
      x.s->Warn(t.depot + " - no revisions in the depot.");
    else
      Filelog(x, q, t.depot, HeadRev(x, t.depot), 0);
  }
}

namespace {

// The files a changes command asks about, each with the newest revision
// that counts.
bool ChangesPaths(DepotContext &x, std::vector<std::pair<std::string, int>> *paths) {
  for (std::string a : x.c->args) {
    RevSpec spec = CutRevSpec(&a);
    std::vector<DepotTarget> targets;
    if (!CheckRevSpec(x, spec) || !Targets(x, a.empty() ? "//depot/..." : a, false, &targets)) return false;
    for (const DepotTarget &t : targets) paths->emplace_back(t.depot, SpecRev(x, t.depot, spec));
  }
  return true;
}

void PendingChanges(DepotContext &x) {
  for (const DepotPending &p : PendingWork(x.db)) {
    if ((x.flags.Has('u') && p.user != x.flags.Value('u')) ||
        (x.flags.Has('c') && p.client != x.flags.Value('c')))
      continue;
    x.s->Info("Change default on " + p.client + " by " + p.user + "@" + p.client + " *pending* (" +
              std::to_string(p.files) + (p.files == 1 ? " file" : " files") + " opened)");
  }
}

}  // namespace

void CmdChanges(DepotContext &x) {
  std::string status = x.flags.Value('s'), max = x.flags.Value('m');
  bool good = (!x.flags.Has('s') || status == "pending" || status == "submitted") &&
              (!x.flags.Has('m') ||
               (!max.empty() && max.size() < 10 && max.find_first_not_of("0123456789") == std::string::npos &&
                std::atoi(max.c_str()) > 0));
  if (!good) {
    x.s->Fail(x.usage);
    return;
  }
  if (status == "pending") {
    PendingChanges(x);
    return;
  }
  std::vector<std::pair<std::string, int>> paths;
  if (!ChangesPaths(x, &paths) || (!x.c->args.empty() && paths.empty())) return;
  int left = x.flags.Has('m') ? std::atoi(max.c_str()) : -1;
  DepotStmt q(x.db, "SELECT change, date, user, client, description FROM changes ORDER BY change DESC");
  DepotStmt touches(x.db, "SELECT 1 FROM revisions WHERE change = ? AND path = ? AND rev <= ?");
  while (left != 0 && q.Step()) {
    if ((x.flags.Has('u') && q.Text(2) != x.flags.Value('u')) ||
        (x.flags.Has('c') && q.Text(3) != x.flags.Value('c')))
      continue;
    bool shown = paths.empty();
    for (size_t i = 0; !shown && i < paths.size(); ++i) {
      touches.Reset();
      shown = touches.Bind(1, q.Int(0)).Bind(2, paths[i].first).Bind(3, paths[i].second).Step();
    }
    if (!shown) continue;
    x.s->Info("Change " + q.Text(0) + " on " + Date(q.Int(1)) + " by " + q.Text(2) + "@" + q.Text(3) + " " +
              FirstLine(q.Text(4)));
    if (left > 0) --left;
  }
}

namespace {

// The differences each text revision of the change made to the one
// before it (a move is shown against the revision it came from).
void ChangeDiffs(DepotContext &x, const std::vector<DepotRevision> &revs) {
  CommandTemp tmp(x);
  if (!tmp.Ok()) return;
  bool any = false;
  for (const DepotRevision &r : revs) {
    DepotRevision before;
    std::string from;
    int fromRev = 0;
    bool moved = r.action == "move/add" && MovedFrom(x.db, r.path, r.rev, &from, &fromRev);
    if (r.action != "edit" && !moved) continue;
    if (!FindRevision(x.db, moved ? from : r.path, moved ? fromRev : r.rev - 1, &before)) continue;
    if (!any) x.s->Info("Differences:");
    any = true;
    x.s->Info("==== " + r.path + "#" + std::to_string(r.rev) + " (" + r.type + ") ====");
    if (!DiffRevisions(x, tmp, before, r, false) || !x.s->Live()) return;
  }
}

}  // namespace

void CmdDescribe(DepotContext &x) {
  if (x.c->args.empty()) {
    x.s->Fail(x.usage);
    return;
  }
  for (const std::string &a : x.c->args) {
    DepotStmt q(x.db, "SELECT user, client, date, description FROM changes WHERE change = ?");
    if (a.empty() || a.find_first_not_of("0123456789") != std::string::npos || a.size() > 9 ||
        !q.Bind(1, std::atoll(a.c_str())).Step()) {
      x.s->Fail("Change " + a + " - no such change.");
      continue;
    }
    x.s->Info("Change " + a + " by " + q.Text(0) + "@" + q.Text(1) + " on " + Date(q.Int(2)));
    std::string d = q.Text(3);
    for (size_t at = 0; at <= d.size();) {
      size_t nl = d.find('\n', at);
      if (nl == std::string::npos) nl = d.size();
      if (nl > at || at < d.size()) x.s->Info(d.substr(at, nl - at), '1');
      at = nl + 1;
    }
    x.s->Info("Affected files:");
    std::vector<DepotRevision> revs = ChangeRevisions(x.db, std::atoi(a.c_str()));
    for (const DepotRevision &r : revs)
      x.s->Info(r.path + "#" + std::to_string(r.rev) + " - " + r.action, '1');
    if (!x.flags.Has('s')) ChangeDiffs(x, revs);
  }
}
