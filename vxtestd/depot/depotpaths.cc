// Arguments to files: workspace and depot paths, the "..." wildcard and
// revision specifiers, and the facts about one file that most commands
// read.

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>

#include "vxtestd/depot/depotcommand.h"

namespace {

bool AllDigits(const std::string &s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

// Works on the text alone, never the disk: empty parts and "." are dropped, and ".." takes back
// the part before it, or nothing at the top. "/w/a/../b//c/" gives "/w/b/c".
std::string CleanPath(const std::string &path) {
  std::vector<std::string> parts;
  for (size_t at = 0; at <= path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    std::string p = path.substr(at, end - at);
    if (p == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!p.empty() && p != ".") {
      parts.push_back(p);
    }
    at = end + 1;
  }
  std::string out;
  for (const std::string &p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// Label names are shown in one-line answers and never read as a change.
bool GoodLabelName(const std::string &n) { return !AllDigits(n) && GoodName(n); }

// Has to pass before SpecRev is asked, since SpecRev would treat a Bad specifier like the head.
// Only a label needs the database here.
bool CheckRevSpec(DepotContext &x, const RevSpec &spec) {
  if (spec.kind == RevSpec::Bad) {
    x.s->Fail(spec.label + " - not a revision (#N, #head, #none, @CHANGE or @LABEL).");
    return false;
  }
  DepotLabelRow label;
  std::string error;
  DepotRead r = spec.kind == RevSpec::Label ? x.state->Label(spec.label, &label, &error) : DepotRead::Row;
  if (r == DepotRead::None) x.s->Fail("Label " + spec.label + " - no such label.");
  return Found(x, r, error);
}

// A number past the head means the head: with head 3, #7 gives 3. rev starts at 0, no revision,
// and keeps that when the change or label look-up sets nothing.
int SpecRev(DepotContext &x, const std::string &depot, const RevSpec &spec) {
  int head = HeadRev(x, depot), rev = 0;
  std::string error;
  switch (spec.kind) {
    case RevSpec::Remove:
      return 0;
    case RevSpec::Rev:
      return spec.number < head ? spec.number : head;
    case RevSpec::Change:
      Found(x, x.state->RevisionAt(depot, spec.number, &rev, &error), error);
      return rev;
    case RevSpec::Label:
      Found(x, x.state->LabelRev(spec.label, depot, &rev, &error), error);
      return rev;
    default:
      return head;
  }
}

// Cuts at the last "#" or "@", so "a@b#3" leaves the path "a@b" and revision 3. A Bad specifier
// leaves the argument whole and copies it to label, which CheckRevSpec shows.
RevSpec CutRevSpec(std::string *arg) {
  RevSpec r;
  size_t at = arg->find_last_of("#@");
  if (at == std::string::npos) return r;
  std::string tail = arg->substr(at + 1);
  if ((*arg)[at] == '@' && AllDigits(tail)) {
    r.kind = RevSpec::Change;
  } else if ((*arg)[at] == '#' && AllDigits(tail)) {
    // #0 and #00 mean the same as #none.
    r.kind = tail.find_first_not_of('0') == std::string::npos ? RevSpec::Remove : RevSpec::Rev;
  } else if ((*arg)[at] == '#' && tail == "head") {
    r.kind = RevSpec::Head;
  } else if ((*arg)[at] == '#' && tail == "none") {
    r.kind = RevSpec::Remove;
  } else if ((*arg)[at] == '@' && GoodLabelName(tail)) {
    r.kind = RevSpec::Label;
    r.label = tail;
  } else {
    r.kind = RevSpec::Bad;
    r.label = *arg;
    return r;
  }
  // A number past any revision or change means the newest; it must not
  // wrap round to an old one.
  if (r.kind == RevSpec::Rev || r.kind == RevSpec::Change)
    r.number =
        static_cast<int>(std::min<unsigned long long>(std::strtoull(tail.c_str(), nullptr, 10), INT_MAX));
  arg->erase(at);
  return r;
}

// The depot path must begin with kDepotPrefix, whose length is cut off unchecked. With root "/w",
// a rest of "a/b.c" becomes "/w/a/b.c". Root "/" counts as empty, or the name would begin with two
// slashes.
std::string LocalOf(const DepotContext &x, const std::string &depot) {
  return (x.root == "/" ? std::string() : x.root) + "/" + depot.substr(sizeof kDepotPrefix - 1);
}

bool LocalPath(DepotContext &x, const std::string &arg, std::string *local) {
  *local = CleanPath(arg[0] == '/' ? arg : x.c->cwd + "/" + arg);
  // The slash at the end keeps "/work2" from passing as a place under "/work"; the root itself is
  // let in by the first test below.
  std::string prefix = x.root == "/" ? "/" : x.root + "/";
  if (*local + "/" == prefix || local->compare(0, prefix.size(), prefix) == 0) return true;
  x.s->Fail(arg + " - not under the client's root " + x.root + ".");
  return false;
}

// False with why untouched when local does not start with the root and a slash; otherwise
// DepotPathOf decides.
bool DepotOf(const DepotContext &x, const std::string &local, std::string *depot, std::string *why) {
  std::string prefix = x.root == "/" ? "/" : x.root + "/";
  if (local.compare(0, prefix.size(), prefix) != 0) return false;
  return DepotPathOf(local.substr(prefix.size()), depot, why);
}

// The size is tested first because size() - 4 on a shorter argument would wrap round and make
// compare throw. "a..." is no tree.
bool TreeArgument(const std::string &arg) {
  return arg == "..." || (arg.size() > 3 && arg.compare(arg.size() - 4, 4, "/...") == 0);
}

// False means a refused argument or a failed read. A single unknown file only brings a warning and
// still gives true with nothing added, so a caller that needs a target must look at out too.
// unknownToo matters for a single name only; a tree lists known files alone.
bool Targets(DepotContext &x, const std::string &given, bool unknownToo, std::vector<DepotTarget> *out,
             bool warnEmpty) {
  std::string arg = given;
  bool all = false;
  if (TreeArgument(arg)) {
    all = true;
    // Takes the dots and leaves the slash: "src/..." becomes "src/", while "..." alone becomes the
    // current folder.
    arg.erase(arg.size() - 3);
    if (arg.empty()) arg = ".";
  }
  std::string depot, why;
  if (arg.compare(0, 2, "//") == 0) {
    bool inDepot = arg.compare(0, sizeof kDepotPrefix - 1, kDepotPrefix) == 0 || (all && arg == "//depot/");
    std::string rel = inDepot ? arg.substr(sizeof kDepotPrefix - 1) : std::string();
    if (all && !rel.empty() && rel.back() == '/') rel.pop_back();
    if (!inDepot || (!(all && rel.empty()) && !DepotPathOf(rel, &depot, &why))) {
      x.s->Fail(given + (why.empty()
                             ? std::string(" - not a depot path (they start with ") + kDepotPrefix + ")."
                             : " - not a file name the depot can hold" + why + "."));
      return false;
    }
  } else {
    std::string local;
    if (!LocalPath(x, arg, &local)) return false;
    if (all && local + "/" == (x.root == "/" ? "/" : x.root + "/")) {
      depot.clear();
    } else if (!DepotOf(x, local, &depot, &why)) {
      x.s->Fail(given + " - not a file name the depot can hold" + why + ".");
      return false;
    }
  }
  if (!all) {
    std::set<std::string> known;
    std::string error;
    if (!Wrote(x, x.state->Known(depot, x.c->client, &known, &error), error)) return false;
    if (!unknownToo && !known.count(depot)) {
      x.s->Warn(given + " - no such file in the depot or the workspace.");
      return true;
    }
    out->push_back({depot, LocalOf(x, depot)});
    return true;
  }
  std::set<std::string> known;
  // The slash after a folder's name keeps the files of "ab" out of the tree "a".
  std::string prefix = depot.empty() ? std::string(kDepotPrefix) : depot + "/", error;
  if (!Wrote(x, x.state->Known(prefix, x.c->client, &known, &error), error)) return false;
  if (known.empty() && warnEmpty) x.s->Warn(given + " - no such file in the depot or the workspace.");
  for (const std::string &d : known) out->push_back({d, LocalOf(x, d)});
  return true;
}

// Stops at the first argument that fails, leaving the targets of earlier ones in out. A file named
// by two arguments is listed twice.
bool AllTargets(DepotContext &x, const std::vector<std::string> &args, std::vector<DepotTarget> *out) {
  if (args.empty()) return Targets(x, "//depot/...", false, out, false);
  for (const std::string &a : args)
    if (!Targets(x, a, false, out)) return false;
  return true;
}

int HeadRev(DepotContext &x, const std::string &depot) {
  int head = 0;
  std::string error;
  Found(x, x.state->Head(depot, &head, &error), error);
  return head;
}

int HaveRev(DepotContext &x, const std::string &depot) {
  int have = 0;
  std::string error;
  Found(x, x.state->Have(x.c->client, depot, &have, &error), error);
  return have;
}

// action and type are written only when the revision is found. date may be null, the other two
// not.
bool RevInfo(DepotContext &x, const std::string &depot, int rev, std::string *action, std::string *type,
             long long *date) {
  DepotRevisionRow r;
  std::string error;
  if (!Found(x, x.state->Revision(depot, rev, &r, &error), error)) return false;
  *action = r.action;
  *type = r.type;
  if (date) *date = r.date;
  return true;
}

bool Opened(DepotContext &x, const std::string &depot, OpenInfo *o) {
  std::string error;
  return Found(x, x.state->Opened(x.c->client, depot, o, &error), error);
}

std::string TypeCode(const std::string &type) {
  const DepotType *t = FindDepotType(type);
  return t ? t->code : "0";
}

// False does not always come with a message: only a failure that SendFailure describes is reported
// here.
bool PutRevision(DepotContext &x, const DepotTarget &t, int rev, const std::string &file,
                 const std::string &digest, const std::string &code, bool writable, long long date,
                 bool noclobber) {
  if (x.s->PutFile(t.local, code, writable, date, file, digest, noclobber)) return true;
  if (!x.s->SendFailure().empty()) ReportUnsent(x, t, rev, digest);
  return false;
}

void ReportUnsent(DepotContext &x, const DepotTarget &t, int rev, const std::string &digest) {
  x.s->Fail(t.depot + "#" + std::to_string(rev) + " - not written to " + t.local + ": " + x.s->SendFailure() +
            ".");
  x.store->Cache()->Drop(digest);
}

CommandTemp::CommandTemp(DepotContext &x) {
  std::string error;
  if (!x.store->MakeTemp(&dir, &error)) {
    // An empty dir is the sign of failure the destructor goes by, so whatever MakeTemp left in it
    // is cleared.
    dir.clear();
    x.s->Fail(error);
  }
}

// Takes the folder and its files away, so paths into it must not be used once the object is gone.
CommandTemp::~CommandTemp() {
  if (!dir.empty()) DepotRemoveTree(dir);
}
