#include "gdm/xxxvershist.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

#include "gdm/xxxServerUtil.h"
#include "gdm/xxxexec.h"
#include "gdmhost/cdscommon.h"

namespace {

// The revisions the archive's locks name, gathered once: searching every
// lock for each revision was quadratic in an archive that anyone who may
// write the archive folder can make.
std::unordered_set<std::string_view> LockedRevisions(const XxxRCSInfo *info) {
  std::unordered_set<std::string_view> locked;
  for (char **l = info->locks; l && l[0] && l[1]; l += 2) locked.insert(l[1]);
  return locked;
}

}  // namespace

char *formatDate(const char *rcsDate) {
  static const char kSeparators[] = "// ::";
  std::string out;
  if (strlen(rcsDate) == 17) out = rcsDate[0] >= '0' && rcsDate[0] <= '5' ? "20" : "19";
  int dots = 0;
  for (const char *p = rcsDate; *p; ++p) out += *p == '.' && dots < 5 ? kSeparators[dots++] : *p;
  return strdup(out.c_str());
}

int getSizeOfRevision(const char *archive, const char *rev) {
  XxxCommand cmd;
  memset(&cmd, 0, sizeof cmd);
  cmd.out.flags = kKeepNone;
  std::string quiet = std::string("-q") + rev;
  // A path that starts with "-" would be read as an option.
  std::string file = archive[0] == '-' ? std::string("./") + archive : std::string(archive);
  int size = -1;
  if (xxxRunCommand(&cmd, "co", NULL, "-p", quiet.c_str(), file.c_str(), static_cast<char *>(NULL)) == 0 &&
      cmd.status == 0) {
    size = cmd.out.len;
  }
  free(cmd.out.buf);
  free(cmd.err.buf);
  return size;
}

GdmIfsVersHistInfoElem *buildGDMVersHistNodes(const XxxRCSInfo *info, const char *archive, int flags,
                                              const char *s3) {
  GdmIfsVersHistInfoElem *list = NULL;
  const std::unordered_set<std::string_view> locked = LockedRevisions(info);
  for (const XxxRCSRevision *r = info->revisions; r; r = r->next) {
    if (s3 && strcmp(s3, r->revision) != 0) continue;
    char size[16] = "";
    if (flags & GDMIFS_SIZE) {
      int n = getSizeOfRevision(archive, r->revision);
      if (n < 0) return gdmIfsFreeVersHistInfoLists(list);
      snprintf(size, sizeof size, "%d", n);
    }
    char *date = formatDate(r->date);
    GdmIfsVersHistInfoElem *e =
        gdmIfsAllocVersHistInfoElem(r->revision, r->author, r->parent ? r->parent->revision : NULL, r->log,
                                    date, size, r->revision && locked.count(r->revision) ? "CO" : "CI");
    free(date);
    if (!e) return gdmIfsFreeVersHistInfoLists(list);
    e->next = list;
    list = e;
  }
  return list;
}

GdmIfsVersHistInfoElem *xxxGetVersHistoryInfo(int flags, const char *s3, const char *root,
                                              const char *rel) {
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
