// Resolving a path the server named far enough to know where the system
// calls of the service will act.

#include "client/clientconfine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// The system's bound on the links a resolution follows.
const int kMaxLinks = 40;

// A folder of the setting resolved as the system resolves a path, one
// component at a time, with every place the resolution passed: each
// component as reached, before a link there is followed.
struct Root {
  std::string resolved;  // empty when it cannot be resolved
  std::vector<std::string> passed;
};

Root Resolve(const std::string &path) {
  Root root;
  std::string cur;  // resolved so far; "" for the file-system root
  std::string rest = path;
  if (path.empty() || path[0] != '/') {
    cur = beneathRealPath(".");
    if (cur.empty()) return root;
    if (cur == "/") cur.clear();
  }
  for (int links = 0; !rest.empty();) {
    size_t slash = rest.find('/');
    std::string name = rest.substr(0, slash);
    rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      cur.erase(std::min(cur.size(), cur.rfind('/')));
      continue;
    }
    std::string next = cur + "/" + name;
    root.passed.push_back(next);
    struct stat st;
    if (lstat(next.c_str(), &st) < 0) return root;
    if (!S_ISLNK(st.st_mode)) {
      cur = next;
      continue;
    }
    char target[PATH_MAX];
    ssize_t n = readlink(next.c_str(), target, sizeof target);
    if (++links > kMaxLinks || n <= 0 || n >= static_cast<ssize_t>(sizeof target)) return root;
    if (target[0] == '/') cur.clear();
    rest = std::string(target, n) + "/" + rest;
  }
  root.resolved = cur.empty() ? "/" : cur;
  return root;
}

// The folders of the setting, resolved. One that does not exist holds
// nothing, so a setting naming none confines the server to nothing. Nor
// does one whose resolution passes through a name inside another: the
// server may remove that name and make it a link to anywhere.
std::vector<std::string> Roots(const char *setting) {
  std::vector<Root> all;
  for (const char *p = setting;;) {
    const char *end = std::strchr(p, ':');
    if (!end) end = p + std::strlen(p);
    if (end > p) all.push_back(Resolve(std::string(p, end)));
    if (!*end) break;
    p = end + 1;
  }
  std::vector<std::string> roots;
  for (const Root &root : all) {
    bool through = false;
    for (const Root &other : all)
      for (const std::string &place : root.passed)
        through |=
            !other.resolved.empty() && place != other.resolved && beneathIsUnder(place, other.resolved);
    if (!root.resolved.empty() && !through) roots.push_back(root.resolved);
  }
  return roots;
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
