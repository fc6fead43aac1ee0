// The depot's settings and who uses it: typemap and users.

#include "vxtestd/depot/depotcommand.h"

// A kept form that no longer reads (it was checked when saved) gives way
// to the default map rather than to none.
TypeMap DepotTypeMap(DepotContext &x) {
  std::string form, error;
  TypeMap map;
  DepotRead r = x.state->Setting("typemap", &form, &error);
  if (r == DepotRead::Failed) DbFailed(x, error);
  if (r != DepotRead::Row || !ParseTypeMapForm(form, &map, &error)) map = DefaultTypeMap();
  return map;
}

void CmdTypemap(DepotContext &x) {
  if (!x.c->args.empty() || (x.flags.Has('o') && x.flags.Has('i'))) {
    x.s->Fail(x.usage);
    return;
  }
  std::string form, error;
  TypeMap map;
  if (x.flags.Has('i')) {
    if (!x.s->InputData(&form)) return;
    if (!ParseTypeMapForm(form, &map, &error)) {
      x.s->Fail("Bad typemap form: " + error + ".");
      return;
    }
    if (Wrote(x, x.state->SetSetting("typemap", TypeMapForm(map), &error), error))
      x.s->Info("Typemap saved.");
    return;
  }
  InfoLines(x, TypeMapForm(DepotTypeMap(x)));
}

void CmdUsers(DepotContext &x) {
  if (!x.c->args.empty()) {
    x.s->Fail(x.usage);
    return;
  }
  std::vector<DepotUserRow> users;
  std::string error;
  if (!Wrote(x, x.state->Users(&users, &error), error)) return;
  for (const DepotUserRow &u : users)
    x.s->Info("User " + u.name + (u.password ? " (password set)" : " (no password)"));
}
