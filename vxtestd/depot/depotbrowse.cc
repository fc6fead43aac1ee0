// Reading the depot at any revision: print, files, dirs and diff2, and
// the diff of two revisions that describe shows too.

#include <set>

#include "diff/difffiles.h"
#include "diff/diffflags.h"
#include "support/error.h"
#include "vxtestd/depot/depotcommand.h"
#include "vxtestd/testdrpc.h"

namespace {

std::string Rev(const std::string &depot, int rev) { return depot + "#" + std::to_string(rev); }

// Gives for example "//depot/a.c#3 - edit change 12 (text)", the line that files shows and that
// print puts before a content.
std::string Line(const DepotRevisionRow &r) {
  return Rev(r.path, r.rev) + " - " + r.action + " change " + std::to_string(r.change) + " (" + r.type + ")";
}

// A type that FindDepotType does not know counts as text.
bool Binary(const std::string &type) {
  const DepotType *t = FindDepotType(type);
  return t && t->binary;
}

// The revisions an argument names that exist (deleted ones too when
// `deletedToo`); false after telling the user the argument is bad.
bool NamedRevisions(DepotContext &x, const std::string &given, bool deletedToo,
                    std::vector<DepotRevisionRow> *out) {
  // `given` stays whole for the warning while CutRevSpec shortens `arg`. An argument that is just
  // a revision, such as "@12", leaves `arg` empty and stands for the whole depot.
  std::string arg = given;
  RevSpec spec = CutRevSpec(&arg);
  std::vector<DepotTarget> targets;
  if (!CheckRevSpec(x, spec) || !Targets(x, arg.empty() ? "//depot/..." : arg, false, &targets)) return false;
  // `out` may hold revisions of earlier arguments, so growth, not emptiness, tells whether this
  // one found something. When there are no targets, Targets has given its own warning and none is
  // added below.
  size_t before = out->size();
  for (const DepotTarget &t : targets) {
    DepotRevisionRow r;
    std::string error;
    int rev = SpecRev(x, t.depot, spec);
    if (rev > 0 && Found(x, x.state->Revision(t.depot, rev, &r, &error), error) &&
        (deletedToo || !DeleteAction(r.action)))
      out->push_back(r);
  }
  if (out->size() == before && !targets.empty()) x.s->Warn(given + " - no such file at that revision.");
  return true;
}

}  // namespace

// The project's own diff engine, as the client's built-in diff runs it:
// a unified diff gets the two revisions as its file names.
bool DiffRevisions(DepotContext &x, CommandTemp &tmp, const DepotRevisionRow &a, const DepotRevisionRow &b,
                   bool unified) {
  std::string error, digest, out = tmp.File("diff");
  if (!x.store->Checkout(a.path, a.rev, tmp.File("a"), &digest, &error) ||
      !x.store->Checkout(b.path, b.rev, tmp.File("b"), &digest, &error)) {
    x.s->Fail(error);
    return false;
  }
  DiffFlags flags;
  flags.Init(unified ? "u" : "");
  Error e;
  int differ = DiffFiles(tmp.File("a").c_str(), tmp.File("b").c_str(), flags, out.c_str(), &e);
  if (e.Test()) {
    x.s->Fail(Rev(a.path, a.rev) + " - " + Rev(b.path, b.rev) + ": " + TestdErrorText(e));
    return false;
  }
  // Equality is tested first, so two equal binary files show as identical. One binary side is
  // enough to keep the text diff from being sent.
  if (!differ || Binary(a.type) || Binary(b.type)) {
    x.s->Info(!differ ? "(identical)" : "(binary files differ)", '1');
    return true;
  }
  if (unified) {
    x.s->Info("--- " + Rev(a.path, a.rev));
    x.s->Info("+++ " + Rev(b.path, b.rev));
  }
  // A session that has gone counts as success here, so false means a failure while the client is
  // still there.
  return x.s->Output(out, false, "") || !x.s->Live();
}

void CmdPrint(DepotContext &x) {
  if (x.c->args.empty()) {
    x.s->Fail(x.usage);
    return;
  }
  CommandTemp tmp(x);
  if (!tmp.Ok()) return;
  for (const std::string &a : x.c->args) {
    std::vector<DepotRevisionRow> revs;
    if (!NamedRevisions(x, a, false, &revs)) continue;
    for (const DepotRevisionRow &r : revs) {
      std::string error, digest;
      if (!x.store->Checkout(r.path, r.rev, tmp.File("content"), &digest, &error)) {
        x.s->Fail(Rev(r.path, r.rev) + ": " + error);
        continue;
      }
      if (!x.flags.Has('q')) x.s->Info(Line(r));
      // A failed send on a live session is told to the user and the loop goes on to the next
      // revision; once the session is gone, the rest is given up.
      if (!x.s->Output(tmp.File("content"), Binary(r.type), digest) && x.s->Live())
        x.s->Fail(Rev(r.path, r.rev) + ": " + x.s->SendFailure());
      if (!x.s->Live()) return;
    }
  }
}

void CmdFiles(DepotContext &x) {
  std::vector<std::string> args = x.c->args;
  if (args.empty()) args.push_back("//depot/...");
  for (const std::string &a : args) {
    std::vector<DepotRevisionRow> revs;
    if (!NamedRevisions(x, a, true, &revs)) continue;
    for (const DepotRevisionRow &r : revs) x.s->Info(Line(r));
  }
}

// Folders are not kept: one is there while a file below it is.
void CmdDirs(DepotContext &x) {
  if (x.c->args.empty()) {
    x.s->Fail(x.usage);
    return;
  }
  for (const std::string &a : x.c->args) {
    std::string prefix;
    if (a == "//depot/*") {
      prefix = kDepotPrefix;
    } else if (a.size() < 3 || a.compare(a.size() - 2, 2, "/*") != 0) {
      x.s->Fail(x.usage);
      continue;
    } else {
      // A folder is not a file the depot knows, so Targets is asked with `unknownToo` set and
      // still maps the path.
      std::vector<DepotTarget> t;
      std::string folder = a.substr(0, a.size() - 2);
      if (!Targets(x, folder, true, &t) || t.empty()) continue;
      prefix = t[0].depot + "/";
    }
    std::set<std::string> dirs;
    std::vector<std::string> files;
    std::string error;
    if (!Wrote(x, x.state->LiveFiles(prefix, &files, &error), error)) return;
    // With the prefix "//depot/src/", the file "//depot/src/lib/x/a.c" gives "//depot/src/lib",
    // and "//depot/src/a.c" gives nothing, as no slash follows the prefix. The set drops repeats
    // and sorts the names.
    for (const std::string &f : files) {
      size_t slash = f.find('/', prefix.size());
      if (slash != std::string::npos) dirs.insert(f.substr(0, slash));
    }
    if (dirs.empty()) x.s->Warn(a + " - no such folders.");
    for (const std::string &d : dirs) x.s->Info(d);
  }
}

void CmdDiff2(DepotContext &x) {
  if (x.c->args.size() != 2) {
    x.s->Fail(x.usage);
    return;
  }
  std::vector<DepotRevisionRow> revs;
  for (const std::string &a : x.c->args) {
    std::vector<DepotRevisionRow> one;
    // Unlike print and files, which skip a bad argument, diff2 needs both sides and stops at the
    // first one it cannot use.
    if (!NamedRevisions(x, a, false, &one)) return;
    if (one.size() > 1) {
      x.s->Fail(a + " - names more than one file.");
      return;
    }
    if (one.empty()) return;
    revs.push_back(one[0]);
  }
  CommandTemp tmp(x);
  if (!tmp.Ok()) return;
  // There are exactly two rows here: each argument gave one, or the command has returned above.
  const DepotRevisionRow &a = revs[0], &b = revs[1];
  std::string head =
      "==== " + Rev(a.path, a.rev) + " (" + a.type + ") - " + Rev(b.path, b.rev) + " (" + b.type + ") ====";
  x.s->Info(head);
  DiffRevisions(x, tmp, a, b, x.flags.Has('u'));
}
