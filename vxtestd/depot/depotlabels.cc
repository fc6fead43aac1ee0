// Labels: a named set of file revisions (a tape-out), shown and defined
// with label, listed with labels and filled with labelsync; "@NAME"
// names a label's revision wherever a revision is taken. Only a label's
// owner may change or delete it.

#include <ctime>
#include <map>
#include <set>

#include "vxtestd/depot/depotcommand.h"

namespace {

// False after telling the user who owns the label.
bool MayChange(DepotContext &x, const DepotLabelRow &label) {
  if (label.owner == x.c->user) return true;
  x.s->Fail("Label " + label.name + " is owned by " + label.owner + ".");
  return false;
}

DepotLabelRow NewLabel(DepotContext &x, const std::string &name) {
  DepotLabelRow l;
  l.name = name;
  l.owner = x.c->user;
  l.description = "Created by " + x.c->user + ".";
  l.updated = time(nullptr);
  return l;
}

void ShowForm(DepotContext &x, const std::string &name) {
  DepotLabelRow l;
  std::string error;
  DepotRead r = x.state->Label(name, &l, &error);
  if (r == DepotRead::Failed) {
    DbFailed(x, error);
    return;
  }
  if (r == DepotRead::None) l = NewLabel(x, name);
  x.s->Info("Label: " + l.name);
  x.s->Info("Owner: " + l.owner);
  x.s->Info("Description: " + l.description);
}

// "Label:", "Owner:" and "Description:" lines.
bool ParseLabelForm(DepotContext &x, const std::string &text, DepotLabelRow *l) {
  *l = NewLabel(x, "");
  for (const auto &f : FormFields(text)) {
    if (f.first == "Label") l->name = f.second;
    if (f.first == "Owner") l->owner = f.second;
    if (f.first == "Description") l->description = f.second;
  }
  return GoodLabelName(l->name) && GoodName(l->owner);
}

void SaveForm(DepotContext &x) {
  std::string text, error;
  DepotLabelRow form, old;
  if (!x.s->InputData(&text)) return;
  if (!ParseLabelForm(x, text, &form)) {
    x.s->Fail("Bad label form: it needs 'Label: NAME' (letters, digits, '.', '_', '-'; not only digits).");
    return;
  }
  // A label made in someone else's name would pass for theirs, and they
  // could not take it back from its maker.
  if (form.owner != x.c->user) {
    x.s->Fail("Bad label form: its owner is the user who saves it (" + x.c->user + ").");
    return;
  }
  DepotRead r = x.state->Label(form.name, &old, &error);
  if ((r == DepotRead::Row && !MayChange(x, old)) || (r == DepotRead::Failed && !DbFailed(x, error))) return;
  if (Wrote(x, x.state->SaveLabel(form, &error), error)) x.s->Info("Label " + form.name + " saved.");
}

}  // namespace

void CmdLabel(DepotContext &x) {
  const auto &a = x.c->args;
  int chosen = x.flags.Has('o') + x.flags.Has('i') + x.flags.Has('d');
  bool named = x.flags.Has('d') ? a.empty() : a.size() == (x.flags.Has('i') ? 0u : 1u);
  if (chosen > 1 || !named) {
    x.s->Fail(x.usage);
    return;
  }
  if (x.flags.Has('i')) {
    SaveForm(x);
    return;
  }
  std::string name = x.flags.Has('d') ? x.flags.Value('d') : a[0];
  if (!GoodLabelName(name)) {
    x.s->Fail("Label " + name + " - not a label name (letters, digits, '.', '_', '-'; not only digits).");
    return;
  }
  if (!x.flags.Has('d')) {
    ShowForm(x, name);
    return;
  }
  DepotLabelRow l;
  std::string error;
  RevSpec spec;
  spec.kind = RevSpec::Label;
  spec.label = name;
  if (CheckRevSpec(x, spec) && Found(x, x.state->Label(name, &l, &error), error) && MayChange(x, l) &&
      Wrote(x, x.state->DeleteLabel(name, &error), error))
    x.s->Info("Label " + name + " deleted.");
}

namespace {

// Whether the label holds the file at the revision `spec` names (at any,
// without one).
bool Holds(DepotContext &x, const DepotLabelRow &l, const std::string &path, const RevSpec &spec) {
  int rev = 0;
  std::string error;
  return spec.kind == RevSpec::None ||
         (Found(x, x.state->LabelRev(l.name, path, &rev, &error), error) && rev == SpecRev(x, path, spec));
}

// The labels that hold what the arguments name, by name.
bool HoldingLabels(DepotContext &x, std::map<std::string, DepotLabelRow> *out) {
  std::vector<std::string> args = x.c->args;
  if (args.empty()) args.push_back(std::string());
  for (std::string a : args) {
    RevSpec spec = CutRevSpec(&a);
    std::vector<DepotTarget> targets;
    if (!CheckRevSpec(x, spec)) return false;
    if (x.c->args.empty())
      targets.push_back({std::string(), std::string()});
    else if (!Targets(x, a.empty() ? "//depot/..." : a, false, &targets))
      return false;
    for (const DepotTarget &t : targets) {
      std::vector<DepotLabelRow> rows;
      std::string error;
      if (!Wrote(x, x.state->Labels(t.depot, &rows, &error), error)) return false;
      for (const DepotLabelRow &l : rows)
        if (Holds(x, l, t.depot, spec)) (*out)[l.name] = l;
    }
  }
  return true;
}

}  // namespace

void CmdLabels(DepotContext &x) {
  std::map<std::string, DepotLabelRow> shown;
  if (!HoldingLabels(x, &shown)) return;
  for (const auto &l : shown)
    x.s->Info("Label " + l.first + " on " + DepotDate(l.second.updated) + " by " + l.second.owner + " '" +
              l.second.description.substr(0, l.second.description.find('\n')) + "'");
}

namespace {

// The revision each named file is to have in the label (0: none): the
// one the argument names, else the one the workspace has.
bool Wanted(DepotContext &x, DepotPathRevs *want) {
  if (x.c->args.empty()) {
    std::vector<DepotTarget> all;
    if (!AllTargets(x, {}, &all)) return false;
    for (const DepotTarget &t : all) want->emplace_back(t.depot, HaveRev(x, t.depot));
    return true;
  }
  for (std::string a : x.c->args) {
    RevSpec spec = CutRevSpec(&a);
    std::vector<DepotTarget> targets;
    if (!CheckRevSpec(x, spec) || !Targets(x, a.empty() ? "//depot/..." : a, false, &targets)) return false;
    for (const DepotTarget &t : targets) {
      int rev = spec.kind == RevSpec::None ? HaveRev(x, t.depot) : SpecRev(x, t.depot, spec);
      std::string action, type;
      if (rev > 0 && RevInfo(x, t.depot, rev, &action, &type) && DeleteAction(action)) rev = 0;
      want->emplace_back(t.depot, x.flags.Has('d') ? 0 : rev);
    }
  }
  return true;
}

// The label to change: the one of that name, which the caller must own,
// or a new one of the caller's (`known` false).
bool LabelToChange(DepotContext &x, const std::string &name, DepotLabelRow *label, bool *known) {
  std::string error;
  DepotRead r = x.state->Label(name, label, &error);
  if (r == DepotRead::Failed) return DbFailed(x, error);
  *known = r == DepotRead::Row;
  if (*known) return MayChange(x, *label);
  if (!GoodLabelName(name)) {
    x.s->Fail("Label " + name + " - not a label name (letters, digits, '.', '_', '-'; not only digits).");
    return false;
  }
  *label = NewLabel(x, name);
  return true;
}

// What changes in a label that holds `had` and is to hold `want` (the
// first word about a file counts), with a line for each.
DepotPathRevs LabelChanges(const std::map<std::string, int> &had, const DepotPathRevs &want,
                           std::vector<std::string> *lines) {
  DepotPathRevs changes;
  std::set<std::string> seen;
  for (const auto &w : want) {
    if (!seen.insert(w.first).second) continue;
    auto h = had.find(w.first);
    int before = h == had.end() ? 0 : h->second;
    if (w.second == before) continue;
    changes.push_back(w);
    const char *how = w.second == 0 ? " - deleted" : before ? " - updated" : " - added";
    lines->push_back(w.first + "#" + std::to_string(w.second ? w.second : before) + how);
  }
  return changes;
}

}  // namespace

void CmdLabelsync(DepotContext &x) {
  std::string name = x.flags.Value('l'), error;
  if (!x.flags.Has('l') || (x.flags.Has('d') && x.c->args.empty())) {
    x.s->Fail(x.usage);
    return;
  }
  DepotLabelRow label;
  bool known = false;
  DepotPathRevs want, held;
  if (!LabelToChange(x, name, &label, &known) || !Wanted(x, &want)) return;
  if (!Wrote(x, x.state->LabelRevs(name, kDepotPrefix, &held, &error), error)) return;
  std::map<std::string, int> had(held.begin(), held.end());
  // Without files the label becomes what the workspace has: the rest
  // goes.
  if (x.c->args.empty())
    for (const auto &h : had) want.emplace_back(h.first, 0);
  std::vector<std::string> lines;
  DepotPathRevs changes = LabelChanges(had, want, &lines);
  // A new label is made even when it holds nothing yet (its files had
  // no revision): the caller owns the name from now on.
  bool create = !known && !x.flags.Has('n');
  if (!x.flags.Has('n') && (create || !changes.empty())) {
    label.updated = time(nullptr);
    if (!Wrote(x, x.state->UpdateLabel(label, changes, &error), error)) return;
    if (create) x.s->Info("Label " + name + " created.");
  }
  for (const std::string &l : lines) x.s->Info(l);
  if (lines.empty() && !create) x.s->Info("Label " + name + " is up to date.");
}
