// Resolving a path the server named far enough to know where the system
// calls of the service will act.

#include "client/clientconfine.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/enviro.h"
#include "support/error.h"
#include "support/msgclient.h"
#include "sys/beneath.h"

namespace {

// The folders of the setting, resolved. One that does not exist holds
// nothing, so a setting naming none confines the server to nothing.
std::vector<std::string> Roots(const char *setting) {
  std::vector<std::string> roots;
  for (const char *p = setting;;) {
    const char *end = std::strchr(p, ':');
    if (!end) end = p + std::strlen(p);
    if (end > p) {
      std::string root = beneathRealPath(std::string(p, end));
      if (!root.empty()) roots.push_back(root);
    }
    if (!*end) return roots;
    p = end + 1;
  }
}

}  // namespace

void clientCheckPath(Client *client, const StrPtr &path, FileSysType type, ServerPathUse use,
                     ServerPath *where, Error *e) {
  if (std::memchr(path.Text(), 0, path.Length())) {
    // Shown up to the zero byte: the rest would reach the user's terminal.
    e->Set(MsgClient::PathZero) << StrRef(path.Text());
    return;
  }
  const char *setting = client->GetEnviro()->Get("VXCONFINE");
  if (!setting) return;

  bool follow = use == PathFollowed && (type & TypeKindMask) != TypeSymlink;
  // The system resolves no longer path; the bound also keeps the walk,
  // which looks at every prefix, small.
  std::string resolved;
  if (path.Length() < PATH_MAX) resolved = beneathResolve(std::string(path.Text(), path.Length()), follow);
  if (!resolved.empty()) {
    for (const std::string &root : Roots(setting)) {
      if (!beneathIsUnder(resolved, root)) continue;
      if (where) where->root.Set(root.c_str());
      return;
    }
  }
  e->Set(MsgClient::PathOutside) << path;
}

void clientConfine(Client *client, FileSys *f, ServerPathUse use, Error *e) {
  ServerPath where;
  clientCheckPath(client, f->Path(), f->GetType(), use, &where, e);
  if (e->Test()) return;
  FileSysGuard guard;
  guard.root.Set(where.root);
  if (const char *config = client->GetEnviro()->Get("VXCONFIG")) {
    const char *slash = std::strrchr(config, '/');
    guard.settings.Set(slash ? slash + 1 : config);
  }
  f->Guard(guard);
}

bool clientCheckRegular(FileSys *f, Error *e) {
  if ((f->GetType() & TypeKindMask) == TypeSymlink) return true;
  int st = f->Stat();
  if (!(st & StatSpecial) || (st & StatDirectory)) return true;
  e->Set(MsgClient::NotRegular) << f->Path();
  return false;
}

bool clientCheckFollowed(Client *client, FileSys *f, Error *e) {
  clientConfine(client, f, PathFollowed, e);
  return !e->Test() && clientCheckRegular(f, e);
}
