// Opening a file of our own under a predictable name in a shared folder: the
// host's capture files and the DM logic's trace file. Header-only with
// internal linkage, so the plug-in carries its own copy instead of needing
// the host to export one.
#ifndef VX_GDM_PRIVATEFILE_H
#define VX_GDM_PRIVATEFILE_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace gdm {

// Opens name for writing (made 0600 when new), appending with O_APPEND in
// how, emptied with O_TRUNC. NULL when name is a link, not a regular file,
// owned by someone else or has a second hard link (the name may have been
// planted onto one of our other files).
static inline FILE *OpenPrivate(const char *name, int how) {
  // Truncate only after the checks, or a foreign file would be emptied. A
  // FIFO planted under the name must not stop us until someone reads it.
  int fd = open(name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (how & ~O_TRUNC), 0600);
  if (fd < 0) return NULL;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
    close(fd);
    return NULL;
  }
  if ((how & O_TRUNC) && ftruncate(fd, 0) != 0) {
    close(fd);
    return NULL;
  }
  FILE *f = fdopen(fd, (how & O_APPEND) ? "a" : "w");
  if (!f) close(fd);
  return f;
}

}  // namespace gdm

#endif
