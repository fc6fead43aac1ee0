#include "gdm/xxxvershist.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gdm/xxxServerUtil.h"
#include "gdm/xxxexec.h"
#include "gdmhost/cdscommon.h"

namespace {

bool IsLocked(const XxxRCSInfo *info, const char *rev) {
  for (char **l = info->locks; l && l[0] && l[1]; l += 2) {
    if (strcmp(l[1], rev) == 0) return true;
  }
  return false;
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
                                    date, size, IsLocked(info, r->revision) ? "CO" : "CI");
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
