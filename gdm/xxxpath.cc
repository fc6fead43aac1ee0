#include "gdm/xxxpath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cdscommon/cdscommon.h"
#include "gdm/xxxServerUtil.h"

namespace {

// 1024 characters, which leaves one byte of an output buffer for the NUL.
constexpr size_t kMaxText = kPathBuf - 1;

bool CopyOut(char *out, const std::string &s) {
  if (s.size() > kMaxText) return false;
  memcpy(out, s.c_str(), s.size() + 1);
  return true;
}

bool GetCwd(std::string *out) {
  char buf[kPathBuf];
  if (!getcwd(buf, sizeof buf)) return false;
  *out = buf;
  return true;
}

// Resolves path into *out, entering folders on the way; the caller restores
// the current folder.
bool Resolve(const std::string &path, std::string *out) {
  struct stat st;
  // stat follows links, so a dangling link or a link loop fails here and the recursion below ends.
  if (stat(path.c_str(), &st) != 0) return false;
  std::string dir, name;
  bool isLink = false;
  if (S_ISDIR(st.st_mode)) {
    dir = path;
  } else {
    struct stat lst;
    // Only a link to a non-folder needs following by hand; for a folder, chdir and getcwd already
    // give the real place.
    isLink = lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
      dir = ".";
      name = path;
    } else {
      // "/a/b.txt" splits into "/a" and "b.txt"; "/x" into "/" and "x".
      dir = slash == 0 ? "/" : path.substr(0, slash);
      name = path.substr(slash + 1);
    }
  }
  if (chdir(dir.c_str()) != 0) return false;
  if (isLink) {
    char target[kPathBuf];
    ssize_t n = readlink(name.c_str(), target, sizeof target - 1);
    if (n < 0) return false;
    target[n] = '\0';
    // The current folder is now the one that holds the link, so a relative target resolves from
    // there.
    return Resolve(target, out);
  }
  if (!GetCwd(out)) return false;
  if (!name.empty()) {
    // In the root folder out is already "/", and another slash would give "//x".
    if (out->size() > 1) *out += "/";
    *out += name;
  }
  return true;
}

// The host shows the error slot beside the missing history; without a
// reason there the user sees nothing at all.
void MarkerError(const std::string &marker, const char *format, const char *arg = "") {
  char reason[kPathBuf + 64];
  snprintf(reason, sizeof reason, format, arg);
  ErrorGDM("Archive root marker %s: %s", marker.c_str(), reason);
}

// The marker's first line into line (without its newline). False, with the
// reason on standard error and in the error slot, when it cannot be used.
bool ReadMarker(const std::string &marker, char *line) {
  int fd = xxxOpenRegular(marker.c_str());
  FILE *f = fd >= 0 ? fdopen(fd, "r") : NULL;
  if (!f) {
    int err = errno;
    if (fd >= 0) close(fd);
    errno = err;
    systemError("Can't open %s for read", marker.c_str());
    MarkerError(marker, "cannot be opened (%s)", strerror(err));
    return false;
  }
  size_t n = 0;
  bool nul = false;
  int c = 0;
  while (n <= kMaxText && (c = getc(f)) != EOF && c != '\n') {
    nul = nul || c == '\0';
    if (n < kMaxText) line[n] = static_cast<char>(c);
    ++n;
  }
  bool failed = ferror(f) != 0, empty = n == 0 && c == EOF;
  int err = errno;
  fclose(f);
  line[n < kMaxText ? n : kMaxText] = '\0';
  if (failed) {
    errno = err;
    systemError("Can't read %s", marker.c_str());
    MarkerError(marker, "cannot be read (%s)", strerror(err));
  } else if (empty) {
    // An empty marker has no system reason; errno would show a stale one.
    fprintf(stderr, "Can't read %s - the file is empty\n", marker.c_str());
    MarkerError(marker, "the file is empty");
  } else if (n > kMaxText) {
    // Cut short at the buffer, the line could name another folder: refuse
    // it rather than guess.
    errno = ENAMETOOLONG;
    systemError("Can't read %s", marker.c_str());
    MarkerError(marker, "its first line is longer than %s characters", "1024");
  } else if (nul) {
    // The folder's name would end at the NUL: another folder than written.
    fprintf(stderr, "Can't read %s - its first line holds a NUL byte\n", marker.c_str());
    MarkerError(marker, "its first line holds a NUL byte");
  }
  return !failed && !empty && n <= kMaxText && !nul;
}

}  // namespace

char *xxxBasename(const char *path) {
  if (!path || !*path) return strdup(".");
  size_t end = strlen(path);
  while (end > 1 && path[end - 1] == '/') --end;
  // Either a one-letter name or a path of slashes only: "///" gives "/". A path such as "/a/b//"
  // goes on and gives "b".
  if (end == 1) return strndup(path, 1);
  size_t start = end;
  while (start > 0 && path[start - 1] != '/') --start;
  return strndup(path + start, end - start);
}

// "/usr/bin/" and "ls" are first joined as "/usr/bin//ls/", then reduced to "/usr/bin/ls". With no
// usable part the result is an empty string.
char *xxxCatPaths(int count, ...) {
  std::string joined;
  va_list ap;
  va_start(ap, count);
  for (int i = 0; i < count; ++i) {
    const char *part = va_arg(ap, const char *);
    if (!part || !*part) continue;
    joined += part;
    joined += '/';
  }
  va_end(ap);
  std::string out;
  out.reserve(joined.size());
  for (char c : joined) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return strdup(out.c_str());
}

int xxxOpenRegular(const char *path) {
  // Opening acts on some files whatever is read after: a FIFO's waiting
  // writer goes on, a terminal may become the process's own. So the name is
  // looked at first, and what was opened once more, since another user may
  // swap the name in between.
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

int xxxSetCwd(const char *dir) { return dir && chdir(dir) == 0 ? 1 : 0; }

char *xxxGetRealPath(const char *path, char *out) {
  if (!*path) {
    out[0] = '\0';
    return out;
  }
  std::string saved;
  // Without a known folder to return to, nothing is attempted.
  if (!GetCwd(&saved)) return NULL;
  std::string resolved;
  bool ok = Resolve(path, &resolved);
  // The caller's folder is put back whatever happened on the way.
  if (chdir(saved.c_str()) != 0) ok = false;
  if (!ok || !CopyOut(out, resolved)) return NULL;
  return out;
}

int xxxGetCrcsroot(const char *path, char *markerDir, char *archiveRoot, char *relPath) {
  std::string candidate = path ? path : "";
  if (candidate.size() > kMaxText) return 0;
  std::string marker;
  for (;;) {
    if (candidate.empty()) return 0;
    marker = candidate + "/CRCSROOT";
    struct stat st;
    if (stat(marker.c_str(), &st) == 0 && S_ISREG(st.st_mode)) break;
    size_t slash = candidate.rfind('/');
    if (slash == std::string::npos) return 0;
    candidate.erase(slash);
  }
  char line[kPathBuf];
  if (!ReadMarker(marker, line)) return 0;
  cdsCanonicalizeDirSep(line);
  std::string root = line;
  if (!cdsIsRooted(line)) root = candidate + "/" + root;
  char resolved[kPathBuf];
  if (root.size() > kMaxText) {
    MarkerError(marker, "names %s, a path longer than 1024 characters from here", line);
    return 0;
  }
  if (!xxxGetRealPath(root.c_str(), resolved)) {
    MarkerError(marker, "names %s, which does not exist", line);
    return 0;
  }
  std::string rel = candidate.size() == strlen(path) ? "." : std::string(path + candidate.size() + 1);
  // Everything is known to fit before any output buffer is touched.
  if (rel.size() > kMaxText) return 0;
  memcpy(archiveRoot, resolved, strlen(resolved) + 1);
  CopyOut(relPath, rel);
  CopyOut(markerDir, candidate);
  return 1;
}
