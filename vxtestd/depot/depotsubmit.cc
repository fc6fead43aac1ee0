// submit: the client's opened files checked in as one new change. The
// content is read from the workspace first and checked against the
// client's digest of its file; the change itself is made by the store in
// one step that a kill cannot cut in half.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "support/md5.h"
#include "vxtestd/depot/depotcommand.h"

namespace {

bool Digest(const std::string &path, std::string *digest, long long *size) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  MD5 md5;
  unsigned char b[65536];
  *size = 0;
  for (;;) {
    ssize_t n = read(fd, b, sizeof b);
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
    // A file someone else opened in this client is theirs to submit.
    if (o.user != x.c->user) {
      x.s->Warn(t.depot + " - opened by " + o.user + ", not by " + x.c->user + ": not submitted.");
      continue;
    }
    std::string why = x.state->Refusal(x.c->client, t.depot, o.action, o.base);
    if (!why.empty()) {
      x.s->Fail(why);
      refused = true;
    }
    SubmitFile f;
    f.path = t.depot;
    f.action = o.action;
    f.type = o.type;
    f.base = o.base;
    std::string error;
    if (o.action == "move/add" &&
        !Found(x, x.state->OpenedMoveFrom(x.c->client, t.depot, &f.movedFrom, &error), error))
      return;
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
