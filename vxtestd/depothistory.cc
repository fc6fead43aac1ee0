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

}  // namespace

void CmdFilelog(DepotContext &x) {
  if (x.c->args.empty()) {
    x.s->Fail("Usage: filelog file...");
    return;
  }
  std::vector<DepotTarget> targets;
  if (!AllTargets(x, x.c->args, &targets)) return;
  // Prepared once for all the targets. Reset at the top of each round makes the statement ready
  // for the next path.
  DepotStmt q(x.db,
              "SELECT r.rev, r.change, r.action, r.type, c.date, c.user, c.client, c.description"
              " FROM revisions r JOIN changes c ON c.change = r.change WHERE r.path = ? ORDER BY r.rev DESC");
  for (const DepotTarget &t : targets) {
    q.Reset();
    q.Bind(1, t.depot);
    bool any = false;
    while (q.Step()) {
      // The path is printed as a heading only once a first row exists, so a file without revisions
      // gets the warning alone.
      if (!any) x.s->Info(t.depot);
      any = true;
      x.s->Info("#" + q.Text(0) + " change " + q.Text(1) + " " + q.Text(2) + " on " + Date(q.Int(4)) +
                    " by " + q.Text(5) + "@" + q.Text(6) + " (" + q.Text(3) + ") " + FirstLine(q.Text(7)),
                '1');
    }
    if (!any) x.s->Warn(t.depot + " - no revisions in the depot.");
  }
}

void CmdChanges(DepotContext &x) {
  std::vector<DepotTarget> targets;
  std::vector<std::string> paths;
  if (!x.c->args.empty()) {
    if (!AllTargets(x, x.c->args, &targets)) return;
    for (const DepotTarget &t : targets) paths.push_back(t.depot);
    // An empty path list means "no filter" in the loop below, so arguments that matched nothing
    // must stop here or every change would be listed.
    if (paths.empty()) return;
  }
  DepotStmt q(x.db, "SELECT change, date, user, client, description FROM changes ORDER BY change DESC");
  DepotStmt touches(x.db, "SELECT 1 FROM revisions WHERE change = ? AND path = ?");
  while (q.Step()) {
    bool shown = paths.empty();
    for (size_t i = 0; !shown && i < paths.size(); ++i) {
      touches.Reset();
      shown = touches.Bind(1, q.Int(0)).Bind(2, paths[i]).Step();
    }
    if (shown)
      x.s->Info("Change " + q.Text(0) + " on " + Date(q.Int(1)) + " by " + q.Text(2) + "@" + q.Text(3) + " " +
                FirstLine(q.Text(4)));
  }
}

void CmdDescribe(DepotContext &x) {
  if (x.c->args.empty()) {
    x.s->Fail("Usage: describe change...");
    return;
  }
  for (const std::string &a : x.c->args) {
    DepotStmt q(x.db, "SELECT user, client, date, description FROM changes WHERE change = ?");
    // The tests run left to right, so the query only sees plain digits, nine at most. "-1", "12a"
    // and an empty argument fail before it. A successful Step leaves the statement on the row that
    // the lines below read.
    if (a.empty() || a.find_first_not_of("0123456789") != std::string::npos || a.size() > 9 ||
        !q.Bind(1, std::atoll(a.c_str())).Step()) {
      x.s->Fail("Change " + a + " - no such change.");
      continue;
    }
    x.s->Info("Change " + a + " by " + q.Text(0) + "@" + q.Text(1) + " on " + Date(q.Int(2)));
    std::string d = q.Text(3);
    // Inner blank lines are kept, but a final newline adds none. "a\n\nb" gives "a", "" and "b".
    // For "a\n" the second round has at == nl == size, so nothing is printed and the loop ends.
    for (size_t at = 0; at <= d.size();) {
      size_t nl = d.find('\n', at);
      if (nl == std::string::npos) nl = d.size();
      if (nl > at || at < d.size()) x.s->Info(d.substr(at, nl - at), '1');
      at = nl + 1;
    }
    x.s->Info("Affected files:");
    DepotStmt f(x.db, "SELECT path, rev, action FROM revisions WHERE change = ? ORDER BY path");
    f.Bind(1, std::atoll(a.c_str()));
    while (f.Step()) x.s->Info(f.Text(0) + "#" + f.Text(1) + " - " + f.Text(2), '1');
  }
}
