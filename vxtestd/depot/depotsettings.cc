// The depot's settings and who uses it: typemap and users.

#include "vxtestd/depot/depotextra.h"
#include "vxtestd/depot/depotfiletype.h"
#include "vxtestd/depotcommand.h"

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
    if (StoreTypeMap(x.db, TypeMapForm(map), &error))
      x.s->Info("Typemap saved.");
    else
      DbFailed(x, error);
    return;
  }
  if (!StoredTypeMap(x.db, &form) || !ParseTypeMapForm(form, &map, &error)) map = DefaultTypeMap();
  form = TypeMapForm(map);
  for (size_t at = 0; at < form.size();) {
    size_t nl = form.find('\n', at);
    x.s->Info(form.substr(at, nl - at));
    at = nl + 1;
  }
}

void CmdUsers(DepotContext &x) {
  if (!x.c->args.empty()) {
    x.s->Fail(x.usage);
    return;
  }
  for (const auto &u : KnownUsers(x.db))
    x.s->Info("User " + u.first + (u.second ? " (password set)" : " (no password)"));
}
