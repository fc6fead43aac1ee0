/*
 * Reduces the convenience setters and getters to calls on the virtual operations, so a subclass
 * redirects them by overriding those. The default operations ignore settings and removals and
 * enumerate nothing, which makes a subclass that overrides only the lookup read-only. Save and
 * Load pass variables through a text stream by way of the enumeration and the setter, and indexed
 * names are assembled inside the name object itself.
 */
#include "support/strdict.h"

#include <cstring>

#include "support/error.h"
#include "support/msgsupp.h"

StrDict::~StrDict() = default;

void StrDict::VSetVar(const StrPtr &name, const StrPtr &value) {}

void StrDict::VRemoveVar(const StrPtr &name) {}

int StrDict::VGetVarX(int i, StrRef &name, StrRef &value) { return 0; }

void StrDict::VSetError(const StrPtr &name, Error *e) { e->Set(MsgSupp::NoParm) << name; }

void StrDict::SetVar(const StrPtr &name, int x, const StrPtr &value) { VSetVar(StrVarName(name, x), value); }

void StrDict::SetVar(const char *name, int x, const StrPtr &value) { VSetVar(StrVarName(name, x), value); }

void StrDict::SetVar(const char *name, int x, int y, const StrPtr &value) {
  VSetVar(StrVarName(name, x, y), value);
}

void StrDict::SetVarV(const char *text) {
  // Only the first "=" splits, so "a=b=c" gives the name "a" and the value "b=c".
  const char *eq = std::strchr(text, '=');
  if (eq)
    VSetVar(StrRef(text, static_cast<int>(eq - text)), StrRef(eq + 1));
  else
    VSetVar(StrRef(text), StrRef::null);
}

void StrDict::SetArgv(int argc, char *const *argv) {
  for (int i = 0; i < argc; ++i) VSetVar(StrRef::null, StrRef(argv[i]));
}

void StrDict::ReplaceVar(const char *name, const char *value) {
  if (!value) return;
  StrRef n(name);
  // In the storing dictionaries a setting adds an entry and lookup returns the first match, so
  // without the removal the old value would still be found.
  if (VGetVar(n)) VRemoveVar(n);
  VSetVar(n, StrRef(value));
}

StrPtr *StrDict::GetVar(const StrPtr &name, int x) { return VGetVar(StrVarName(name, x)); }

StrPtr *StrDict::GetVar(const StrPtr &name, int x, int y) { return VGetVar(StrVarName(name, x, y)); }

StrPtr *StrDict::GetVar(const char *name, Error *e) {
  StrRef n(name);
  StrPtr *v = VGetVar(n);
  if (!v && e) VSetError(n, e);
  return v;
}

void StrDict::Save(FILE *out) {
  StrRef name, value;
  for (int i = 0; VGetVarX(i, name, value); ++i) {
    std::fwrite(name.Text(), 1, name.Length(), out);
    std::fputc('=', out);
    std::fwrite(value.Text(), 1, value.Length(), out);
    std::fputc('\n', out);
  }
}

void StrDict::Load(FILE *in) {
  char line[4097];
  while (std::fgets(line, sizeof line, in)) {
    int n = static_cast<int>(std::strlen(line));
    // The last line of a stream may lack the newline. `n` shrinks with the cut, so "ab=cd" has `n`
    // at 5 and a value of 5 - 3 = 2 bytes.
    if (n && line[n - 1] == '\n') line[--n] = 0;
    if (line[0] == '#') continue;
    const char *eq = std::strchr(line, '=');
    if (!eq) continue;
    VSetVar(StrRef(line, static_cast<int>(eq - line)), StrRef(eq + 1, n - static_cast<int>(eq + 1 - line)));
  }
}

StrVarName::StrVarName(const StrPtr &name, int x) : StrPtr(varName, 0) {
  Add(name.Text(), name.Length());
  StrNum n(x);
  Add(n.Text(), n.Length());
}

StrVarName::StrVarName(const StrPtr &name, int x, int y) : StrPtr(varName, 0) {
  Add(name.Text(), name.Length());
  StrNum nx(x), ny(y);
  Add(nx.Text(), nx.Length());
  Add(",", 1);
  Add(ny.Text(), ny.Length());
}

// Appends at `len` and terminates even after an empty piece. With 60 characters present the room
// is 64 - 1 - 60 = 3, so "12345" adds "123".
void StrVarName::Add(const char *p, int n) {
  int room = static_cast<int>(sizeof varName) - 1 - len;
  if (n > room) n = room;
  if (n > 0) std::memcpy(varName + len, p, n);
  len += n > 0 ? n : 0;
  varName[len] = 0;
}
