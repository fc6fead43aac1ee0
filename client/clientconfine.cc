// Resolving a path the server named far enough to know where the system
// calls of the service will act.

#include "client/clientconfine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/enviro.h"
#include "support/error.h"
#include "support/msgclient.h"

namespace {

// `path` with every link and ".." resolved; empty when it does not exist.
std::string RealPath(const std::string &path) {
  std::unique_ptr<char, void (*)(void *)> real(realpath(path.c_str(), nullptr), std::free);
  return real ? std::string(real.get()) : std::string();
}

// The folders of the setting, resolved. One that does not exist holds
// nothing, so a setting naming none confines the server to nothing.
std::vector<std::string> Roots(const char *setting) {
  std::vector<std::string> roots;
  for (const char *p = setting;;) {
    const char *end = std::strchr(p, ':');
    if (!end) end = p + std::strlen(p);
    if (end > p) {
      std::string root = RealPath(std::string(p, end));
      if (!root.empty()) roots.push_back(root);
    }
    if (!*end) return roots;
    p = end + 1;
  }
}

// Makes `cur` the resolved `next`; the file-system root is held as "", so
// that joining a name never doubles the "/".
void SetResolved(std::string *cur, const std::string &next) { *cur = next == "/" ? std::string() : next; }

// `path` made absolute with its folders resolved as the system calls will
// see them: ".." steps back from what is resolved so far, a link is
// replaced by where it leads, and components that do not exist yet (the
// service may make them) are taken as they are. The last component is
// resolved only when `followLast`. Empty when a link cannot be resolved or
// a component cannot be looked at.
std::string Resolve(const std::string &path, bool followLast) {
  std::string cur;
  if (path.empty() || path[0] != '/') {
    std::string here = RealPath(".");
    if (here.empty()) return here;
    SetResolved(&cur, here);
  }
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(start, end - start);
    bool last = end == path.size();
    start = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      cur.erase(std::min(cur.size(), cur.rfind('/')));
      continue;
    }
    cur += "/" + name;
    if (last && !followLast) break;
    struct stat st;
    if (lstat(cur.c_str(), &st) < 0) {
      if (errno != ENOENT && errno != ENOTDIR) return std::string();
    } else if (S_ISLNK(st.st_mode)) {
      std::string target = RealPath(cur);
      if (target.empty()) return target;
      SetResolved(&cur, target);
    }
  }
  return cur.empty() ? std::string("/") : cur;
}

bool IsUnder(const std::string &path, const std::string &root) {
  if (root == "/") return true;
  return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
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
  if (path.Length() < PATH_MAX) resolved = Resolve(std::string(path.Text(), path.Length()), follow);
  if (!resolved.empty()) {
    for (const std::string &root : Roots(setting)) {
      if (!IsUnder(resolved, root)) continue;
      if (where) {
        where->resolved.Set(resolved.c_str());
        where->root.Set(root.c_str());
      }
      return;
    }
  }
  e->Set(MsgClient::PathOutside) << path;
}

bool clientCheckRegular(FileSys *f, Error *e) {
  if ((f->GetType() & TypeKindMask) == TypeSymlink) return true;
  int st = f->Stat();
  if (!(st & StatSpecial) || (st & StatDirectory)) return true;
  e->Set(MsgClient::NotRegular) << f->Path();
  return false;
}

bool clientCheckFollowed(Client *client, FileSys *f, Error *e) {
  clientCheckPath(client, f->Path(), f->GetType(), PathFollowed, nullptr, e);
  return !e->Test() && clientCheckRegular(f, e);
}
