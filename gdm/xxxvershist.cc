#include "gdm/xxxvershist.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>

#include "cdscommon/cdscommon.h"
#include "gdm/xxxServerUtil.h"
#include "gdm/xxxalloc.h"
#include "gdm/xxxexec.h"
#include "gdm/xxxpath.h"

namespace {

// The revisions the archive's locks name, gathered once: searching every
// lock for each revision was quadratic in an archive that anyone who may
// write the archive folder can make.
std::unordered_set<std::string_view> LockedRevisions(const XxxRCSInfo *info) {
  std::unordered_set<std::string_view> locked;
  for (char **l = info->locks; l && l[0] && l[1]; l += 2) locked.insert(l[1]);
  return locked;
}

// A copy of an archive in a folder of our own, for the check-out program to
// read. The archive's folder may be writable by others, and a FIFO put in
// the archive's place after we read it would keep co, and us with it,
// waiting in its open for good.
class PrivateArchive {
 public:
  explicit PrivateArchive(const char *archive) {
    char *tmp = cdsGetTmpDir(NULL);
    char *pattern = tmp ? xxxCatPaths(2, tmp, "vxco.XXXXXX") : NULL;
    free(tmp);
    if (pattern && mkdtemp(pattern)) dir_ = pattern;
    free(pattern);
    if (dir_.empty()) return;
    char *leaf = xxxBasename(archive);
    std::string copy = dir_ + "/" + leaf;
    free(leaf);
    if (Copy(archive, copy)) path_ = copy;
  }
  ~PrivateArchive() {
    if (dir_.empty()) return;
    if (!path_.empty()) unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  PrivateArchive(const PrivateArchive &) = delete;
  PrivateArchive &operator=(const PrivateArchive &) = delete;

  // NULL when the copy could not be made.
  const char *path() const { return path_.empty() ? NULL : path_.c_str(); }

 private:
  static bool Copy(const char *from, const std::string &to) {
    int in = xxxOpenRegular(from);
    if (in < 0) return false;
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = out >= 0;
    char buf[65536];
    while (ok) {
      ssize_t n = read(in, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      for (ssize_t done = 0; ok && done < n;) {
        ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        ok = w > 0;
        done += w > 0 ? w : 0;
      }
    }
    close(in);
    if (out >= 0 && close(out) != 0) ok = false;
    if (!ok && out >= 0) unlink(to.c_str());
    return ok;
  }

  std::string dir_;
  std::string path_;
};

}  // namespace

char *formatDate(const char *rcsDate) {
  static const char kSeparators[] = "// ::";
  size_t len = strlen(rcsDate);
  char *out = static_cast<char *>(xxxMalloc(len + 3));
  if (!out) return NULL;
  char *o = out;
  if (len == 17) {
    const char *century = rcsDate[0] >= '0' && rcsDate[0] <= '5' ? "20" : "19";
    *o++ = century[0];
    *o++ = century[1];
  }
  int dots = 0;
  for (const char *p = rcsDate; *p; ++p) *o++ = *p == '.' && dots < 5 ? kSeparators[dots++] : *p;
  *o = '\0';
  return out;
}

long long getSizeOfRevision(const char *archive, const char *rev) {
  XxxCommand cmd;
  memset(&cmd, 0, sizeof cmd);
  cmd.out.flags = kKeepNone;
  std::string quiet = std::string("-q") + rev;
  // A path that starts with "-" would be read as an option.
  std::string file = archive[0] == '-' ? std::string("./") + archive : std::string(archive);
  long long size = -1;
  if (xxxRunCommand(&cmd, "co", NULL, "-p", quiet.c_str(), file.c_str(), static_cast<char *>(NULL)) == 0 &&
      cmd.status == 0) {
    size = cmd.out.len;
  }
  free(cmd.out.buf);
  free(cmd.err.buf);
  return size;
}

namespace {

GdmIfsVersHistInfoElem *OutOfMemory(GdmIfsVersHistInfoElem *list, const char *archive) {
  ErrorGDM("Unable to obtain version history from %s: out of memory", archive);
  return gdmIfsFreeVersHistInfoLists(list);
}

}  // namespace

GdmIfsVersHistInfoElem *buildGDMVersHistNodes(const XxxRCSInfo *info, const char *archive, int flags,
                                              const char *s3) {
  GdmIfsVersHistInfoElem *list = NULL;
  // The standard containers here report exhausted memory by throwing; in
  // the host's process that becomes the failure answer.
  try {
    const std::unordered_set<std::string_view> locked = LockedRevisions(info);
    std::unique_ptr<PrivateArchive> copy;
    if (flags & GDMIFS_SIZE) copy = std::make_unique<PrivateArchive>(archive);
    for (const XxxRCSRevision *r = info->revisions; r; r = r->next) {
      if (s3 && strcmp(s3, r->revision) != 0) continue;
      char size[24] = "";
      if (flags & GDMIFS_SIZE) {
        long long n = copy->path() ? getSizeOfRevision(copy->path(), r->revision) : -1;
        if (n < 0) return gdmIfsFreeVersHistInfoLists(list);
        snprintf(size, sizeof size, "%lld", n);
      }
      char *date = formatDate(r->date);
      GdmIfsVersHistInfoElem *e =
          date ? gdmIfsAllocVersHistInfoElem(r->revision, r->author, r->parent ? r->parent->revision : NULL,
                                             r->log, date, size, locked.count(r->revision) ? "CO" : "CI")
               : NULL;
      free(date);
      if (!e) return OutOfMemory(list, archive);
      e->next = list;
      list = e;
    }
  } catch (const std::bad_alloc &) {
    return OutOfMemory(list, archive);
  }
  return list;
}

GdmIfsVersHistInfoElem *xxxGetVersHistoryInfo(int flags, const char *s3, const char *root, const char *rel) {
  std::string work = std::string(root) + "/" + rel;
  if (cdsFileIsDirectory(work.c_str())) {
    ErrorGDM("version history request can't deal with directory '%s'", rel);
    return NULL;
  }
  std::string archive = std::string(rel) + ",v";
  XxxRCSInfo *info = xxxGetRCSFileInfo(archive.c_str());
  if (!info) {
    ErrorGDM("Unable to obtain version history from %s", archive.c_str());
    return NULL;
  }
  GdmIfsVersHistInfoElem *list = buildGDMVersHistNodes(info, archive.c_str(), flags, s3);
  xxxFreeRCSInfoElem(info);
  return list;
}
