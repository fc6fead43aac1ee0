// submit: the client's opened files checked in as one new change. The
// content is read from the workspace first and checked against the
// client's digest of its file; the change itself is made by the store in
// one step that a kill cannot cut in half.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "support/md5.h"
#include "vxtestd/depotcommand.h"

namespace {

// Hashes the file in 64 KB pieces, so memory use does not grow with its size; `*size` counts the
// bytes that went into the digest.
bool Digest(const std::string &path, std::string *digest, long long *size) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  MD5 md5;
  unsigned char b[65536];
  *size = 0;
  for (;;) {
    ssize_t n = read(fd, b, sizeof b);
    // A signal can end a read before any byte arrives. The call is repeated then, since taking it
    // for the end of the file would give the digest of a part.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    md5.Update(b, static_cast<int>(n));
    *size += n;
  }
  close(fd);
  StrBuf out;
  md5.Final(out);
  digest->assign(out.Text(), out.Length());
  return true;
}

// What would refuse the file now; empty when it may go in.
std::string Refusal(DepotContext &x, const std::string &depot, const OpenInfo &o) {
  DepotStmt res(x.db, "SELECT theirs FROM resolves WHERE client = ? AND path = ?");
  if (res.Bind(1, x.c->client).Bind(2, depot).Step())
    return depot + " - must be resolved with #" + res.Text(0) + " first.";
  DepotStmt lock(x.db, "SELECT user, client FROM locks WHERE path = ? AND client != ?");
  if (lock.Bind(1, depot).Bind(2, x.c->client).Step())
    return depot + " - locked by " + lock.Text(0) + "@" + lock.Text(1) + ".";
  int head = HeadRev(x, depot);
  std::string action, type;
  bool live = head > 0 && RevInfo(x, depot, head, &action, &type) && !DeleteAction(action);
  if (AddAction(o.action) ? live : head != o.base)
    return depot + " - out of date (head #" + std::to_string(head) + ", yours from #" +
           std::to_string(o.base) + "): sync and resolve first.";
  return std::string();
}

// The two halves of a move go in together: each move/add finds the
// move/delete of the file it came from among the files, and the reverse.
bool MovesWhole(DepotContext &x, std::vector<SubmitFile> *files) {
  bool whole = true;
  for (SubmitFile &f : *files) {
    if (f.action != "move/add" && f.action != "move/delete") continue;
    const SubmitFile *partner = nullptr;
    for (const SubmitFile &g : *files) {
      bool pairs = f.action == "move/add" ? g.action == "move/delete" && g.path == f.movedFrom
                                          : g.action == "move/add" && g.movedFrom == f.path;
      if (pairs) partner = &g;
    }
    if (partner && f.action == "move/add") f.movedFromRev = partner->base;
    if (partner) continue;
    whole = false;
    x.s->Fail(f.path + " - " + (f.action == "move/add" ? "moved from " + f.movedFrom : std::string("moved")) +
              ": submit both halves of the move together.");
  }
  return whole;
}

}  // namespace

void CmdSubmit(DepotContext &x) {
  const std::vector<std::string> &args = x.c->args;
  std::string description = x.flags.Value('d');
  if (description.find_first_not_of(" \t\n") == std::string::npos) {
    x.s->Fail(x.usage);
    return;
  }
  std::vector<DepotTarget> targets;
  if (!AllTargets(x, args, &targets)) return;
  std::vector<SubmitFile> files;
  std::vector<std::string> locals;
  bool refused = false;
  for (const DepotTarget &t : targets) {
    OpenInfo o;
    if (!Opened(x, t.depot, &o)) continue;
    std::string why = Refusal(x, t.depot, o);
    if (!why.empty()) {
      x.s->Fail(why);
      refused = true;
    }
    SubmitFile f;
    f.path = t.depot;
    f.action = o.action;
    f.type = o.type;
    f.base = o.base;
    if (o.action == "move/add") f.movedFrom = OpenedMoveFrom(x.db, x.c->client, t.depot);
    files.push_back(f);
    locals.push_back(t.local);
  }
  refused = !MovesWhole(x, &files) || refused;
  if (files.empty()) {
    x.s->Fail("No files to submit.");
    return;
  }
  if (refused) {
    x.s->Fail("Submit refused; nothing was changed.");
    return;
  }
  CommandTemp tmp(x);
  if (!tmp.Ok()) return;
  for (size_t i = 0; i < files.size(); ++i) {
    SubmitFile &f = files[i];
    if (DeleteAction(f.action)) continue;
    f.content = tmp.File(std::to_string(i));
    std::string status;
    bool ok = x.s->GetFile(locals[i], TypeCode(f.type), f.content) && Digest(f.content, &f.digest, &f.size) &&
              x.s->CheckFile(locals[i], TypeCode(f.type), f.digest, &status);
    if (!x.s->Live()) return;
    if (!ok || status != "same") {
      x.s->Fail(locals[i] + (ok ? " - changed while it was read: submit again." : " - could not be read."));
      x.s->Fail("Submit refused; nothing was changed.");
      return;
    }
  }
  int change = 0;
  std::string error;
  if (!x.store->Submit(x.c->user, x.c->client, description, &files, &change, &error)) {
    x.s->Fail(error);
    x.s->Fail("Submit refused; nothing was changed.");
    return;
  }
  if (!error.empty()) x.s->Warn(error);
  x.s->Info("Change " + std::to_string(change) + " submitted by " + x.c->user + "@" + x.c->client + ":");
  for (size_t i = 0; i < files.size(); ++i) {
    const SubmitFile &f = files[i];
    if (!DeleteAction(f.action)) x.s->Chmod(locals[i], TypeCode(f.type), false);
    x.s->Info(f.path + "#" + std::to_string(f.rev) + " - " + f.action, '1');
  }
}
