// rename: files (or a folder with "...") moved with their history. The
// old file is opened for move/delete and the new one for move/add, and
// the two go in together; the new file's first revision then names the
// revision it came from, which filelog follows.

#include "vxtestd/depot/depotcommand.h"

namespace {

// The depot path an argument names as one file or folder (known or not).
// A name ending in a part "..." stands for every file below, not one.
bool OnePath(DepotContext &x, const std::string &arg, DepotTarget *out) {
  std::vector<DepotTarget> t;
  std::string depot, why;
  if (TreeArgument(arg)) {
    DepotPathOf("...", &depot, &why);  // refused: it says why
    x.s->Fail(arg + " - not a file name the depot can hold" + why + ".");
    return false;
  }
  if (!Targets(x, arg, true, &t) || t.empty()) return false;
  *out = t[0];
  return true;
}

// The files to move: each file of FROM with its new place.
bool Pairs(DepotContext &x, const std::string &from, const std::string &to,
           std::vector<std::pair<DepotTarget, DepotTarget>> *out) {
  if (!TreeArgument(from)) {
    DepotTarget a, b;
    std::vector<DepotTarget> known;
    if (!Targets(x, from, false, &known) || known.empty() || !OnePath(x, to, &b)) return false;
    a = known[0];
    out->emplace_back(a, b);
    return true;
  }
  DepotTarget fromDir, toDir;
  std::string f = from.size() == 3 ? "." : from.substr(0, from.size() - 4);
  std::string t = to.size() == 3 ? "." : to.substr(0, to.size() - 4);
  std::vector<DepotTarget> files;
  if (!OnePath(x, f, &fromDir) || !OnePath(x, t, &toDir) || !Targets(x, from, false, &files)) return false;
  OpenInfo o;
  for (const DepotTarget &file : files) {
    // A folder's files are those the workspace has.
    if (HaveRev(x, file.depot) == 0 && !Opened(x, file.depot, &o)) continue;
    std::string depot = toDir.depot + file.depot.substr(fromDir.depot.size());
    out->emplace_back(file, DepotTarget{depot, LocalOf(x, depot)});
  }
  return true;
}

bool Live(DepotContext &x, const std::string &depot) {
  int head = HeadRev(x, depot);
  std::string action, type;
  return head > 0 && RevInfo(x, depot, head, &action, &type) && !DeleteAction(action);
}

void MoveOne(DepotContext &x, CommandTemp &tmp, const DepotTarget &from, const DepotTarget &to) {
  OpenInfo o, other;
  int have = HaveRev(x, from.depot);
  bool edited = Opened(x, from.depot, &o);
  std::string action, type = o.type, error;
  DepotHolder holder;
  if (edited && o.action != "edit") {
    x.s->Warn(from.depot + " - already opened for " + o.action + ".");
    return;
  }
  if (have == 0) {
    x.s->Warn(from.depot + " - not in the workspace: sync it first.");
    return;
  }
  if (Live(x, to.depot) || Opened(x, to.depot, &other)) {
    x.s->Warn(to.depot + " - already in the depot or opened: not moved there.");
    return;
  }
  if (!edited && !RevInfo(x, from.depot, have, &action, &type)) return;
  int base = edited ? o.base : have, head = HeadRev(x, to.depot);
  std::string code = TypeCode(type);
  if (!x.s->GetFile(from.local, code, tmp.File("moved")) ||
      !x.s->PutFile(to.local, code, true, 0, tmp.File("moved"), "", true)) {
    if (x.s->Live()) x.s->Fail(from.local + " - could not be moved to " + to.local + ".");
    return;
  }
  std::vector<DepotOpenFile> opens = {
      {x.c->client, from.depot, {"move/delete", type, x.c->user, base}, ""},
      {x.c->client, to.depot, {"move/add", type, x.c->user, head}, from.depot}};
  if (!x.state->OpenFiles(opens, &holder, &error)) {
    x.s->DeleteFile(to.local);
    x.s->Fail(holder.who.empty() ? "Depot state: " + error
                                 : holder.path + " - exclusive (" + holder.type + ") and opened by " +
                                       holder.who + ": not moved.");
    return;
  }
  x.s->DeleteFile(from.local);
  x.s->Info(to.depot + "#" + std::to_string(head) + " - open for move/add (" + type + "), moved from " +
            from.depot + "#" + std::to_string(base));
}

}  // namespace

void CmdRename(DepotContext &x) {
  const auto &a = x.c->args;
  if (a.size() != 2 || TreeArgument(a[0]) != TreeArgument(a[1])) {
    x.s->Fail(x.usage);
    return;
  }
  std::vector<std::pair<DepotTarget, DepotTarget>> pairs;
  if (!Pairs(x, a[0], a[1], &pairs)) return;
  CommandTemp tmp(x);
  if (!tmp.Ok()) return;
  for (const auto &p : pairs) {
    if (p.first.depot == p.second.depot) {
      x.s->Warn(p.first.depot + " - moved onto itself: nothing done.");
      continue;
    }
    MoveOne(x, tmp, p.first, p.second);
    if (!x.s->Live()) return;
  }
}
