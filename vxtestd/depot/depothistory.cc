// The history: filelog, changes and describe.

#include <cstdlib>
#include <ctime>

#include "vxtestd/depot/depotcommand.h"

namespace {

std::string Date(long long t) {
  time_t tt = static_cast<time_t>(t);
  tm u;
  gmtime_r(&tt, &u);
  char b[32];
  std::strftime(b, sizeof b, "%Y/%m/%d %H:%M:%S", &u);
  return b;
}

std::string FirstLine(const std::string &text) { return "'" + text.substr(0, text.find('\n')) + "'"; }

}  // namespace

void CmdFilelog(DepotContext &x) {
  if (x.c->args.empty()) {
    x.s->Fail("Usage: filelog file...");
    return;
  }
  std::vector<DepotTarget> targets;
  if (!AllTargets(x, x.c->args, &targets)) return;
  for (const DepotTarget &t : targets) {
    std::vector<DepotRevisionRow> revs;
    std::string error;
    if (!Wrote(x, x.state->FileLog(t.depot, &revs, &error), error)) return;
    if (!revs.empty()) x.s->Info(t.depot);
    for (const DepotRevisionRow &r : revs)
      x.s->Info("#" + std::to_string(r.rev) + " change " + std::to_string(r.change) + " " + r.action +
                    " on " + Date(r.date) + " by " + r.user + "@" + r.client + " (" + r.type + ") " +
                    FirstLine(r.description),
                '1');
    if (revs.empty()) x.s->Warn(t.depot + " - no revisions in the depot.");
  }
}

void CmdChanges(DepotContext &x) {
  std::vector<DepotTarget> targets;
  std::vector<std::string> paths;
  if (!x.c->args.empty()) {
    if (!AllTargets(x, x.c->args, &targets)) return;
    for (const DepotTarget &t : targets) paths.push_back(t.depot);
    if (paths.empty()) return;
  }
  std::vector<DepotChangeRow> changes;
  std::string error;
  if (!Wrote(x, x.state->Changes(&changes, &error), error)) return;
  for (const DepotChangeRow &c : changes) {
    bool shown = paths.empty();
    for (size_t i = 0; !shown && i < paths.size(); ++i)
      shown = Found(x, x.state->Touches(c.change, paths[i], &error), error);
    if (shown)
      x.s->Info("Change " + std::to_string(c.change) + " on " + Date(c.date) + " by " + c.user + "@" +
                c.client + " " + FirstLine(c.description));
  }
}

void CmdDescribe(DepotContext &x) {
  if (x.c->args.empty()) {
    x.s->Fail("Usage: describe change...");
    return;
  }
  for (const std::string &a : x.c->args) {
    DepotChangeRow c;
    std::string error;
    if (a.empty() || a.find_first_not_of("0123456789") != std::string::npos || a.size() > 9 ||
        !Found(x, x.state->Change(std::atoi(a.c_str()), &c, &error), error)) {
      x.s->Fail("Change " + a + " - no such change.");
      continue;
    }
    x.s->Info("Change " + a + " by " + c.user + "@" + c.client + " on " + Date(c.date));
    const std::string &d = c.description;
    for (size_t at = 0; at <= d.size();) {
      size_t nl = d.find('\n', at);
      if (nl == std::string::npos) nl = d.size();
      if (nl > at || at < d.size()) x.s->Info(d.substr(at, nl - at), '1');
      at = nl + 1;
    }
    x.s->Info("Affected files:");
    std::vector<DepotRevisionRow> files;
    if (!Wrote(x, x.state->ChangeFiles(c.change, &files, &error), error)) continue;
    for (const DepotRevisionRow &f : files)
      x.s->Info(f.path + "#" + std::to_string(f.rev) + " - " + f.action, '1');
  }
}
