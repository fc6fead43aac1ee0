// The history: filelog, changes and describe.

#include <cstdlib>
#include <ctime>

#include "vxtestd/depot/depotcommand.h"

namespace {

// Text with no newline makes find return npos, and substr then takes it whole; "fix pins\nmore"
// gives 'fix pins', quotes included.
std::string FirstLine(const std::string &text) { return "'" + text.substr(0, text.find('\n')) + "'"; }

// A moved file's history goes on with the file it came from, up to the
// revision it was moved from; a chain of moves is followed this far.
constexpr int kMaxMoves = 100;

// Lists one file's revisions up to `upTo`, then calls itself for each file this one was moved
// from, with the source revision as the new limit. If b#1 was moved from a#3, b's lines come first
// and then a's, from #3 down to the oldest. `moves` counts the depth and ends the recursion even
// if the recorded moves form a loop.
void Filelog(DepotContext &x, const std::string &depot, int upTo, int moves) {
  std::vector<DepotRevisionRow> revs;
  std::string error;
  if (!Wrote(x, x.state->FileLog(depot, &revs, &error), error)) return;
  x.s->Info(depot);
  // A move may land on a path whose earlier file was deleted, so any
  // move/add revision, not only the first, can name where it came from.
  std::vector<std::pair<std::string, int>> sources;
  for (const DepotRevisionRow &r : revs) {
    // Revisions of a source path newer than the move are not part of the moved file's past.
    if (r.rev > upTo) continue;
    x.s->Info("#" + std::to_string(r.rev) + " change " + std::to_string(r.change) + " " + r.action + " on " +
                  DepotDate(r.date) + " by " + r.user + "@" + r.client + " (" + r.type + ") " +
                  FirstLine(r.description),
              '1');
    std::string from;
    int fromRev = 0;
    if (r.action == "move/add" &&
        Found(x, x.state->MovedFrom(depot, r.rev, &from, &fromRev, &error), error)) {
      x.s->Info("moved from " + from + "#" + std::to_string(fromRev), '2');
      sources.emplace_back(from, fromRev);
    }
  }
  // Sources wait until this file's own revisions are all printed, so that their lines do not land
  // in the middle of its list.
  for (const auto &s : sources)
    if (moves < kMaxMoves && x.s->Live()) Filelog(x, s.first, s.second, moves + 1);
}

}  // namespace

// Formats seconds since the epoch in UTC, so output does not depend on the server's time zone: 0
// gives "1970/01/01 00:00:00".
std::string DepotDate(long long t) {
  time_t tt = static_cast<time_t>(t);
  tm u;
  gmtime_r(&tt, &u);
  char b[32];
  std::strftime(b, sizeof b, "%Y/%m/%d %H:%M:%S", &u);
  return b;
}

void CmdFilelog(DepotContext &x) {
  if (x.c->args.empty()) {
    x.s->Fail(x.usage);
    return;
  }
  std::vector<DepotTarget> targets;
  if (!AllTargets(x, x.c->args, &targets)) return;
  for (const DepotTarget &t : targets) {
    int head = HeadRev(x, t.depot);
    // A target without a head revision gets a warning and the remaining targets are still listed.
    if (head == 0)
      x.s->Warn(t.depot + " - no revisions in the depot.");
    else
      Filelog(x, t.depot, head, 0);
    if (!x.s->Live()) return;
  }
}

namespace {

// The files a changes command asks about, each with the newest revision
// that counts.
bool ChangesPaths(DepotContext &x, std::vector<std::pair<std::string, int>> *paths) {
  // The loop variable is a copy because CutRevSpec edits it; the command's own arguments stay
  // whole. An argument that is empty once its revision is cut stands for the entire depot.
  for (std::string a : x.c->args) {
    RevSpec spec = CutRevSpec(&a);
    std::vector<DepotTarget> targets;
    if (!CheckRevSpec(x, spec) || !Targets(x, a.empty() ? "//depot/..." : a, false, &targets)) return false;
    for (const DepotTarget &t : targets) paths->emplace_back(t.depot, SpecRev(x, t.depot, spec));
  }
  return true;
}

// A flag that was not given lets everything through; with both given, both must match.
bool Chosen(DepotContext &x, const std::string &user, const std::string &client) {
  return (!x.flags.Has('u') || user == x.flags.Value('u')) &&
         (!x.flags.Has('c') || client == x.flags.Value('c'));
}

// Changes are numbered when submitted: what is pending is each
// workspace's opened files.
void PendingChanges(DepotContext &x) {
  std::vector<DepotWorkRow> work;
  std::string error;
  if (!Wrote(x, x.state->Work(&work, &error), error)) return;
  for (const DepotWorkRow &w : work)
    if (Chosen(x, w.user, w.client))
      x.s->Info("Change default on " + w.client + " by " + w.user + "@" + w.client + " *pending* (" +
                std::to_string(w.files) + (w.files == 1 ? " file" : " files") + " opened)");
}

// A positive count of at most nine digits.
bool Count(const std::string &s) {
  // Nine digits reach at most 999999999, which fits a 32-bit int, so atoi cannot overflow. The
  // digit test also refuses signs, and the last test refuses "0" and "000".
  return !s.empty() && s.size() < 10 && s.find_first_not_of("0123456789") == std::string::npos &&
         std::atoi(s.c_str()) > 0;
}

}  // namespace

void CmdChanges(DepotContext &x) {
  std::string status = x.flags.Value('s'), max = x.flags.Value('m');
  // Has is asked as well as Value, so that a flag given with an empty value is refused instead of
  // passing for one not given.
  if ((x.flags.Has('s') && status != "pending" && status != "submitted") ||
      (x.flags.Has('m') && !Count(max))) {
    x.s->Fail(x.usage);
    return;
  }
  if (status == "pending") {
    PendingChanges(x);
    return;
  }
  std::vector<std::pair<std::string, int>> paths;
  // Arguments that name no file must end the command here, since an empty `paths` means "no path
  // filter" below and would list every change.
  if (!ChangesPaths(x, &paths) || (!x.c->args.empty() && paths.empty())) return;
  // -1 stands for no limit: it never equals 0 and is not counted down.
  int left = x.flags.Has('m') ? std::atoi(max.c_str()) : -1;
  std::vector<DepotChangeRow> changes;
  std::string error;
  if (!Wrote(x, x.state->Changes(&changes, &error), error)) return;
  for (const DepotChangeRow &c : changes) {
    if (left == 0) break;
    if (!Chosen(x, c.user, c.client)) continue;
    bool shown = paths.empty();
    // The first path that matches settles it, so a change touching several of the named files is
    // listed once.
    for (size_t i = 0; !shown && i < paths.size(); ++i)
      shown = Found(x, x.state->Touches(c.change, paths[i].first, paths[i].second, &error), error);
    if (!shown) continue;
    x.s->Info("Change " + std::to_string(c.change) + " on " + DepotDate(c.date) + " by " + c.user + "@" +
              c.client + " " + FirstLine(c.description));
    // Only printed changes use up the limit; filtered ones do not.
    if (left > 0) --left;
  }
}

namespace {

// The differences each text revision of the change made to the one
// before it (a moved file's to the revision it came from).
void ChangeDiffs(DepotContext &x, const std::vector<DepotRevisionRow> &revs) {
  CommandTemp tmp(x);
  if (!tmp.Ok()) return;
  bool any = false;
  for (const DepotRevisionRow &r : revs) {
    DepotRevisionRow before;
    // An edit is compared with the preceding revision of the same path, #5 with #4. For a
    // move/add, MovedFrom replaces both values, so b#1 moved from a#3 is compared with a#3.
    std::string from = r.path, error;
    int fromRev = r.rev - 1;
    bool moved =
        r.action == "move/add" && Found(x, x.state->MovedFrom(r.path, r.rev, &from, &fromRev, &error), error);
    if (r.action != "edit" && !moved) continue;
    if (!Found(x, x.state->Revision(from, fromRev, &before, &error), error)) continue;
    // The heading waits for the first revision that has something to compare with; a change made
    // only of plain adds prints none.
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
    DepotChangeRow c;
    std::string error;
    // The digit and length tests run before atoi, so only a number that fits an int reaches the
    // lookup. A bad argument is reported and the next one still handled.
    if (a.empty() || a.find_first_not_of("0123456789") != std::string::npos || a.size() > 9 ||
        !Found(x, x.state->Change(std::atoi(a.c_str()), &c, &error), error)) {
      x.s->Fail("Change " + a + " - no such change.");
      continue;
    }
    x.s->Info("Change " + a + " by " + c.user + "@" + c.client + " on " + DepotDate(c.date));
    const std::string &d = c.description;
    // Prints the description line by line and keeps blank lines inside it: "a\n\nb" gives three
    // lines. A final newline adds no empty line, and an empty description prints nothing.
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
    if (!x.flags.Has('s')) ChangeDiffs(x, files);
  }
}
