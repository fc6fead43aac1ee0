// The file factory, temporary names and the small operations of FileSys.

#include "sys/filesys.h"

#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "support/error.h"
#include "support/msgsupp.h"
#include "support/signaler.h"
#include "sys/fileio.h"
#include "sys/fileioapple.h"
#include "sys/pathsys.h"

// Chooses the concrete class for a type and keeps the state the classes share: path, guard,
// temporary-name flags and the delete-on-close mark. Create registers each object with the signal
// handler, and the base destructor takes it off again. Temporary names combine the process id with
// a shared counter; setting a path clears the flags, so the functions that make such names raise
// them afterwards. Cleanup closes and then removes a marked file, both from an interrupt and from
// the destructors of concrete classes.
int FileSys::charSet = 0;

namespace {

void CleanupHook(void *f) { FileSysCleanup(static_cast<FileSys *>(f)); }

LineType LineTypeOf(FileSysType type) {
  switch (type & TypeLineMask) {
    case TypeLineCr:
      return LineCr;
    case TypeLineCrLf:
      return LineCrLf;
    case TypeLineLfCrLf:
      return LineLfCrLf;
  }
  // Both TypeLineLocal and TypeLineLf end here, since neither needs translation.
  return LineRaw;
}

// The process-wide counter of temporary names.
int tempCounter = 0;

}  // namespace

FileSys *FileSys::Create(FileSysType type) {
  LineType lt = LineTypeOf(type);
  FileSys *f = nullptr;
  // Only the kind, append and Apple bits pick the class: TypeBinary with TypeExec (0x0102) is
  // masked to 0x0002 and gives a FileIOBinary. The other bits still reach the object through
  // `type`.
  switch (type & (TypeKindMask | TypeAppend | TypeApple)) {
    case TypeText:
      f = new FileIOBuffer(lt);
      break;
    case TypeBinary:
      f = new FileIOBinary;
      break;
    case TypeGzip:
      f = new FileIOGzip;
      break;
    case TypeSymlink:
      f = new FileIOSymlink;
      break;
    case TypeResource:
      f = new FileIOResource;
      break;
    case TypeUnicode:
      f = new FileIOUnicode(lt);
      break;
    case TypeText | TypeAppend:
      f = new FileIOAppend;
      break;
    case TypeApple | TypeText:
    case TypeApple | TypeBinary:
      f = new FileIOApple(type);
      break;
    default:
      return nullptr;
  }
  f->type = type;
  signaler.OnIntr(CleanupHook, f);
  return f;
}

FileSys *FileSys::CreateTemp(FileSysType type) {
  std::unique_ptr<FileSys> f(Create(type));
  if (f) f->SetDeleteOnClose();
  return f.release();
}

FileSys *FileSys::CreateGlobalTemp(FileSysType type) {
  std::unique_ptr<FileSys> f(CreateTemp(type));
  if (f) f->MakeGlobalTemp();
  return f.release();
}

FileSys::FileSys() = default;

// Concrete classes call Cleanup in their own destructors, because Close is pure virtual here and
// their part of the object is already gone.
FileSys::~FileSys() { signaler.DeleteOnIntr(this); }

void FileSys::Set(const StrPtr &name) {
  path.Set(&name);
  tempPending = 0;
  globalTemp = 0;
}

void FileSys::Set(const char *name) { Set(StrRef(name)); }

int FileSys::DoIndirectWrites() { return 1; }

void FileSys::Translator(CharSetCvt *) {}

void FileSys::Guard(const FileSysGuard &g) {
  guard.root.Set(g.root);
  guard.settings.Set(g.settings);
}

bool FileSys::MayChange(const StrPtr &name, Error *e) const {
  if (!guard.settings.Length()) return true;
  const char *slash = std::strrchr(name.Text(), '/');
  // Only the last component counts: with `settings` "cfg", "ws/cfg" is refused but "ws/cfg/a"
  // passes.
  if (!(StrRef(slash ? slash + 1 : name.Text()) == guard.settings)) return true;
  if (e) e->Set(MsgSupp::SettingsFile) << name;
  return false;
}

int FileSys::GetFd() { return -1; }

long FileSys::GetSize() { return 0; }

void FileSys::Seek(long) {}

void FileSys::ModTime(const StrPtr *text) { modTime = static_cast<int>(strtol(text->Text(), nullptr, 10)); }

int FileSys::IsTextual() const {
  int kind = type & TypeKindMask;
  return kind == TypeText || kind == TypeUnicode;
}

void FileSys::Chmod(const char *text, Error *e) {
  Chmod(StrRef(text) == "rw" ? PermReadWrite : PermReadOnly, e);
}

void FileSys::Cleanup() {
  // Failures of Close end in this local Error and are dropped, as a destructor or interrupt has no
  // caller to tell.
  Error e;
  // A file about to be removed is not worth flushing.
  discarding = deleteOnClose;
  Close(&e);
  discarding = 0;
  if (deleteOnClose) {
    Unlink();
    deleteOnClose = 0;
  }
}

void FileSys::TempName(char *buf) {
  // The longest result fits the buffer: 4 characters, two numbers of at most 11, a dot and the
  // final null make 28 of 32 bytes.
  snprintf(buf, kTempNameSize, "tmp.%d.%d", static_cast<int>(getpid()), tempCounter++);
}

void FileSys::MakeLocalTemp(const char *file) {
  char name[kTempNameSize];
  TempName(name);
  std::unique_ptr<PathSys> p = PathSys::Create();
  p->Set(file);
  p->ToParent();
  // A file without a directory part has its temporary file beside it in
  // the current directory, not in the file-system root.
  if (p->Length())
    p->SetLocal(*p, StrRef(name));
  else
    p->Set(name);
  // Must come before the flag is raised, since Set clears it.
  Set(*p);
  tempPending = 1;
}

void FileSys::MakeGlobalTemp() {
  const char *dir = getenv("TEMP");
  if (!dir) dir = getenv("TMP");
  if (!dir) dir = "/tmp";
  char name[kTempNameSize];
  TempName(name);
  std::unique_ptr<PathSys> p = PathSys::Create();
  p->SetLocal(StrRef(dir), StrRef(name));
  Set(*p);
  tempPending = 1;
  globalTemp = 1;
}

void FileSys::NextTempName() {
  if (globalTemp) {
    MakeGlobalTemp();
  } else {
    StrBuf old(path);
    // The old temporary name serves only to find the directory: "src/tmp.70.3" may become
    // "src/tmp.70.4".
    MakeLocalTemp(old.Text());
  }
}

int lockFile(int fd, int mode) {
  switch (mode) {
    case LockRelease:
      return flock(fd, LOCK_UN);
    case LockShared:
      return flock(fd, LOCK_SH);
    case LockExclusive:
      return flock(fd, LOCK_EX);
  }
  return -1;
}

void FileSysCleanup(FileSys *f) {
  // An unmarked object is left alone, not even closed.
  if (f->IsDeleteOnClose()) f->Cleanup();
}
