#include "mps/mpsnames.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "mps/mpserror.h"

namespace mps {

namespace {

// Neither '/' nor '@' is accepted, so a name cannot lead out of the directory, and the '@' that
// ServicePath puts between service and version is the only one in the file name.
bool ValidName(const char *name) {
  if (!name || !*name || !strcmp(name, ".") || !strcmp(name, "..")) return false;
  for (const char *p = name; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '_' || c == '+' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool SocketAddress(const std::string &path, sockaddr_un *addr) {
  memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  // Equality is refused too, because the terminator must also fit in sun_path.
  if (path.size() >= sizeof addr->sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

bool NamesDirectory(std::string *dir, std::string *err) {
  const char *env = getenv("MPS_DIR");
  if (env && *env) {
    *dir = env;
  } else {
    const char *tmp = getenv("TMPDIR");
    *dir = Format("%s/mps-%u", tmp && *tmp ? tmp : "/tmp", unsigned(geteuid()));
  }
  if (mkdir(dir->c_str(), 0700) != 0 && errno != EEXIST) {
    *err = Format("cannot make the names directory %s: %s", dir->c_str(), strerror(errno));
    return false;
  }
  struct stat st;
  if (lstat(dir->c_str(), &st) != 0) {
    *err = Format("names directory %s: %s", dir->c_str(), strerror(errno));
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    *err = Format("names directory %s is a symbolic link", dir->c_str());
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *err = Format("names directory %s is not a directory", dir->c_str());
    return false;
  }
  if (st.st_uid != geteuid()) {
    *err = Format("names directory %s is owned by user %u, not by us", dir->c_str(), unsigned(st.st_uid));
    return false;
  }
  return true;
}

bool ServicePath(const char *service, const char *instance, const char *version, const char *host,
                 std::string *path, std::string *err) {
  if (!ValidName(service) || !ValidName(version)) {
    *err =
        Format("bad service name \"%s\" or version \"%s\"", service ? service : "", version ? version : "");
    return false;
  }
  if (instance && *instance && strcmp(instance, service) != 0) {
    *err = Format("service %s has only the instance of its own name, not \"%s\"", service, instance);
    return false;
  }
  if (host && *host) {
    *err = Format("only the local host is served, not \"%s\"", host);
    return false;
  }
  std::string dir;
  if (!NamesDirectory(&dir, err)) return false;
  *path = dir + "/" + service + "@" + version;
  // The address is built only to test the length, so a path that is too long is reported here with
  // a clear text.
  sockaddr_un addr;
  if (!SocketAddress(*path, &addr)) {
    *err = Format("socket path %s is too long", path->c_str());
    return false;
  }
  return true;
}

int ConnectTo(const std::string &path) {
  sockaddr_un addr;
  if (!SocketAddress(path, &addr)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    // close may change errno, and both mpsImport and ListenAt decide by the errno of the failed
    // connect.
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

int ListenAt(const std::string &path, std::string *err) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      *err = Format("%s is in the way and is not a socket", path.c_str());
      return -1;
    }
    int probe = ConnectTo(path);
    if (probe >= 0) {
      close(probe);
      *err = Format("a server already serves %s", path.c_str());
      return -1;
    }
    if (errno != ECONNREFUSED) {
      *err = Format("cannot reach the server at %s: %s", path.c_str(), strerror(errno));
      return -1;
    }
    // Left behind by a server that died without closing it.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      *err = Format("cannot remove the stale name %s: %s", path.c_str(), strerror(errno));
      return -1;
    }
  }
  sockaddr_un addr;
  SocketAddress(path, &addr);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *err = Format("cannot make a socket: %s", strerror(errno));
    return -1;
  }
  if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
    *err = Format("cannot serve at %s: %s", path.c_str(), strerror(errno));
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace mps
