// The generic helpers of FileSys, built on its virtual operations, and the
// directory helpers.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "support/error.h"
#include "support/md5.h"
#include "support/vararray.h"
#include "sys/beneath.h"
#include "sys/filesys.h"
#include "sys/pathsys.h"

namespace {

// The helpers move data in blocks of this size.
const int kBlock = 4096;

}  // namespace

// Runs the whole open, read and close cycle on this object and hashes what Read delivers, so a
// gzip file is digested by its uncompressed content. When Open fails, `out` is left untouched.
void FileSys::Digest(StrBuf *out, Error *e) {
  MD5 md5;
  Open(OpenRead, e);
  if (e->Test()) return;
  char buf[kBlock];
  int n;
  while ((n = Read(buf, kBlock, e)) > 0) md5.Update(StrRef(buf, n));
  Close(e);
  md5.Final(*out);
}

int FileSys::ReadLine(StrBuf *line, Error *e) {
  line->Clear();
  char c;
  bool any = false;
  // The length is tested before Read, so a piece that has reached 4096 bytes consumes nothing more
  // and the next call goes on at the following byte.
  while (line->Length() < kBlock && Read(&c, 1, e) == 1) {
    // Set before the newline test, so an empty line returns 1 with empty text.
    any = true;
    if (c == '\n') break;
    line->Append(&c, 1);
  }
  if (!any) return 0;
  line->Terminate();
  return 1;
}

void FileSys::ReadWhole(StrBuf *out, Error *e) {
  out->Clear();
  for (;;) {
    int had = out->Length();
    char *p = out->Alloc(kBlock);
    int n = Read(p, kBlock, e);
    // Alloc made room for a full block, so the length is cut back to what arrived: 4096 bytes held
    // plus 904 read gives 5000. A failed Read adds nothing.
    out->SetLength(had + (n > 0 ? n : 0));
    if (e->Test()) return;
    if (n <= 0) break;
  }
  out->Terminate();
}

int FileSys::Compare(FileSys *other, Error *e) {
  Open(OpenRead, e);
  if (e->Test()) return 0;
  other->Open(OpenRead, e);
  if (e->Test()) {
    Close(e);
    return 0;
  }
  char a[kBlock], b[kBlock];
  int differ = 0;
  for (;;) {
    int na = Read(a, kBlock, e);
    if (e->Test()) break;
    int nb = other->Read(b, kBlock, e);
    if (e->Test()) break;
    // Unequal counts settle it without memcmp: with 5000 and 4096 bytes that start alike, full
    // reads give 904 against 0 in the second round.
    if (na != nb || (na > 0 && memcmp(a, b, na))) {
      differ = 1;
      break;
    }
    if (na <= 0) break;
  }
  Close(e);
  other->Close(e);
  return differ;
}

void FileSys::Copy(FileSys *target, FilePerm perm, Error *e) {
  Open(OpenRead, e);
  if (e->Test()) return;
  // Set before the target is opened, because its Close applies the permission to the written file.
  target->Perms(perm);
  target->Open(OpenWrite, e);
  if (e->Test()) {
    Close(e);
    return;
  }
  char buf[kBlock];
  for (;;) {
    int n = Read(buf, kBlock, e);
    if (e->Test() || n <= 0) break;
    target->Write(buf, n, e);
    if (e->Test()) break;
  }
  Close(e);
  target->Close(e);
}

std::unique_ptr<StrArray> FileSys::ScanDir(Error *e) {
  DIR *dir = nullptr;
  if (!guard.root.Length()) {
    dir = opendir(Name());
  } else {
    int fd = beneathOpen(guard.root, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    // On success the directory stream owns the descriptor and closedir releases it; only when
    // fdopendir fails must it be closed here.
    if (fd >= 0 && !(dir = fdopendir(fd))) close(fd);
  }
  if (!dir) {
    beneathFailed(e, "opendir", Name());
    return nullptr;
  }
  auto names = std::make_unique<StrArray>();
  while (struct dirent *d = readdir(dir)) {
    StrRef name(d->d_name);
    if (name == "." || name == "..") continue;
    names->Put()->Set(&name);
  }
  closedir(dir);
  return names;
}

void FileSys::MkDir(const StrPtr &path, Error *e) {
  // The path comes from the server: one the system could not name is
  // refused before anything is made, and the walk keeps one copy of it.
  if (path.Length() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    e->Sys("mkdir", path.Text());
    return;
  }
  std::unique_ptr<PathSys> p = PathSys::Create();
  p->Set(&path);
  // The missing directories as lengths of prefixes of the path, nearest
  // first; each parent of a local path is a prefix of it.
  std::vector<int> missing;
  struct stat st;
  while (p->ToParent() && p->Length() && stat(p->Text(), &st) < 0) missing.push_back(p->Length());
  StrBuf dir(path);
  char *text = dir.Text();
  // Walks from the outermost directory inwards by cutting the text short in place. For "a/b/c/f"
  // with only "a" present, `missing` holds 5 and 3, so "a/b" is made first, then "a/b/c".
  for (auto len = missing.rbegin(); len != missing.rend(); ++len) {
    char kept = text[*len];
    text[*len] = 0;
    // EEXIST is no failure: another process may have made the directory since the stat.
    bool failed = mkdir(text, 0777) < 0 && errno != EEXIST;
    if (failed) e->Sys("mkdir", text);
    text[*len] = kept;
    if (failed) return;
  }
}

void FileSys::MkDir(Error *e) {
  if (!guard.root.Length()) {
    MkDir(path, e);
    return;
  }
  if (beneathMkDirs(guard.root, path) < 0) beneathFailed(e, "mkdir", Name());
}

void FileSys::RmDir(Error *e) {
  if (guard.root.Length())
    beneathRmDirs(guard.root, path);
  else
    RmDir(path, nullptr, e);
}

// The first rmdir that fails, as it does on a directory with entries, ends the climb and is not
// reported. For "ws/a/b/f" with `top` "ws", lengths 6 and 4 are removed and length 2 stops the
// walk.
void FileSys::RmDir(const StrPtr &path, const StrPtr *top, Error *) {
  std::unique_ptr<PathSys> p = PathSys::Create();
  p->Set(&path);
  while (p->ToParent() && p->Length() && (!top || p->Length() > top->Length()) && rmdir(p->Text()) == 0) {
  }
}
