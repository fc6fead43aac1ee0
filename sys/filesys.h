// The abstract local file. Every part of the client library touches
// workspace files through `FileSys`: it asks `FileSys::Create` for an object
// of a `FileSysType`, sets its path, then opens, reads or writes and closes
// it through the virtual operations. The concrete classes live in fileio.h.
//
// Objects belong to whoever created them. An object made by `Create` is
// registered with the interrupt handler until it is destroyed, so a file
// marked delete-on-close is closed and removed if the process is
// interrupted. Operations that can fail take an `Error *` last and record
// operating-system failures as "operation: path: reason".

#ifndef VX_SYS_FILESYS_H
#define VX_SYS_FILESYS_H

#include <memory>

#include "support/strbuf.h"

class CharSetCvt;
class Error;
class StrArray;

// A file type: content kind, modifier bits and a line-ending field.
using FileSysType = int;

enum : FileSysType {
  // Content kinds (TypeKindMask).
  TypeText = 0x0001,
  TypeBinary = 0x0002,
  TypeGzip = 0x0003,        // stored gzip-compressed, read and written uncompressed
  TypeDirectory = 0x0005,   // detection only
  TypeSymlink = 0x0006,     // the content is the link target
  TypeResource = 0x0007,    // a resource fork, handled as binary
  TypeSpecial = 0x0008,     // detection only: exists, not a regular file
  TypeMissing = 0x0009,     // detection only
  TypeUnreadable = 0x000A,  // detection only
  TypeEmpty = 0x000B,       // detection only: empty, or nothing could be read
  TypeUnicode = 0x000C,     // text in the client character set
  TypeKindMask = 0x000F,

  // Modifiers.
  TypeAppend = 0x0010,     // written by locked appends
  TypeExclusive = 0x0020,  // opening for write must create the file
  TypeSync = 0x0040,       // flushed to disk before a rename puts it in place
  TypeExec = 0x0100,
  TypeApple = 0x0200,       // AppleSingle on the wire, data fork plus AppleDouble header on disk
  TypeCompressed = 0x0400,  // binary that is already compressed

  // Line endings on disk (TypeLineMask).
  TypeLineLocal = 0x0000,
  TypeLineLf = 0x1000,
  TypeLineCr = 0x2000,
  TypeLineCrLf = 0x3000,
  TypeLineLfCrLf = 0x4000,
  TypeLineMask = 0xF000,
};

// How the buffered text classes translate line endings.
enum LineType {
  LineRaw = 0,     // none
  LineCr = 1,      // CR on disk
  LineCrLf = 2,    // CRLF on disk
  LineLfCrLf = 3,  // LF written; CR, LF and CRLF all read as LF
};

enum FileOpenMode { OpenRead = 0, OpenWrite = 1 };

enum FilePerm { PermReadOnly = 0, PermReadWrite = 1 };

// The bits returned by Stat().
enum {
  StatExists = 0x01,    // for a link: its target exists
  StatWritable = 0x02,  // owner-write bit
  StatDirectory = 0x04,
  StatSymlink = 0x08,  // the path itself is a link
  StatSpecial = 0x10,  // not a regular file (directories included)
  StatExec = 0x20,     // owner-execute bit
  StatEmpty = 0x40,    // size zero
};

enum { LockRelease = 0, LockShared = 1, LockExclusive = 2 };

// What a file object may act on. With a `root`, every system call on its
// path, and on each name derived from it (temporary files, companion
// files, the folders made for it or removed above it), resolves the path
// beneath that folder in the call itself (see sys/beneath.h). A file whose
// last component is `settings` is never written, replaced, renamed onto or
// away, changed or removed (MsgSupp::SettingsFile). Both empty: no limit.
struct FileSysGuard {
  StrBuf root;      // absolute, links resolved
  StrBuf settings;  // a bare file name
};

class FileSys {
 public:
  // The object for a type, registered for interrupt clean-up; null for a
  // combination that no class stores (binary with TypeAppend, a
  // detection-only kind).
  static FileSys *Create(FileSysType type);
  // Create, marked delete-on-close.
  static FileSys *CreateTemp(FileSysType type);
  // CreateTemp with a fresh name in the temporary directory.
  static FileSys *CreateGlobalTemp(FileSysType type);

  FileSys();
  FileSys(const FileSys &) = delete;
  FileSys &operator=(const FileSys &) = delete;
  virtual ~FileSys();

  // Replaces the path.
  virtual void Set(const StrPtr &name);
  // Whether an existing file is rewritten through a temporary file beside
  // it that then replaces it by a rename.
  virtual int DoIndirectWrites();
  // Gives the object a converter (not owned); ignored by most classes.
  virtual void Translator(CharSetCvt *cvt);
  // Replaces the limits of what the object acts on; files it makes for
  // itself later get the same.
  virtual void Guard(const FileSysGuard &g);
  const FileSysGuard &GetGuard() const { return guard; }
  // False with MsgSupp::SettingsFile in `e` when `name` (this file's path,
  // or one derived from it) is the protected settings file.
  bool MayChange(const StrPtr &name, Error *e) const;
  bool MayChange(Error *e) const { return MayChange(path, e); }

  virtual void Open(FileOpenMode mode, Error *e) = 0;
  // Writes all `len` bytes (buffered classes may keep some until Close).
  virtual void Write(const char *buf, int len, Error *e) = 0;
  // The count delivered, 0 at end of file, -1 on failure.
  virtual int Read(char *buf, int len, Error *e) = 0;
  // Settles pending output, closes, and for a written file applies the
  // modification time and permission. Does nothing on a closed object.
  virtual void Close(Error *e) = 0;
  // The Stat bits of the path.
  virtual int Stat() = 0;
  // Modification time in the server's time base, 0 when unknown.
  virtual int StatModTime() = 0;
  virtual void Truncate(Error *e) = 0;
  // A null `e` ignores a failure.
  virtual void Unlink(Error *e = nullptr) = 0;
  // Moves this file to the target's path.
  virtual void Rename(FileSys *target, Error *e) = 0;
  virtual void Chmod(FilePerm perms, Error *e) = 0;
  // Applies `modTime` when it is not 0.
  virtual void ChmodTime(Error *e) = 0;
  virtual int GetFd();
  virtual long GetSize();
  virtual void Seek(long offset);

  const char *Name() const { return path.Text(); }
  const StrPtr &Path() const { return path; }
  void Set(const char *name);
  void Perms(FilePerm p) { perms = p; }
  void ModTime(const StrPtr *text);
  void ModTime(long t) { modTime = static_cast<int>(t); }
  FileSysType GetType() const { return type; }
  int IsExec() const { return (type & TypeExec) != 0; }
  int IsTextual() const;
  int IsUnicode() const { return (type & TypeKindMask) == TypeUnicode; }

  void Chmod(Error *e) { Chmod(perms, e); }
  // "rw" exactly makes the file writable; any other text read-only.
  void Chmod(const char *perms, Error *e);
  void Write(const StrPtr &s, Error *e) { Write(s.Text(), s.Length(), e); }
  void Write(const StrPtr *s, Error *e) { Write(s->Text(), s->Length(), e); }

  int IsDeleteOnClose() const { return deleteOnClose; }
  void SetDeleteOnClose() { deleteOnClose = 1; }
  void ClearDeleteOnClose() { deleteOnClose = 0; }

  // Make every missing directory above `path` (never `path` itself), in
  // one pass; a path of PATH_MAX bytes or more is refused with nothing made.
  // A confined object makes them one below the other from its root, and
  // never through a link.
  void MkDir(Error *e);
  // Remove the empty directories above `path`, nearest first; a confined
  // object never removes its root or climbs above it.
  void RmDir(Error *e);
  static void MkDir(const StrPtr &path, Error *e);
  // As RmDir above; with a `top`, a directory above `path` of which `top`
  // is a prefix, the walk stops before `top` and never climbs above it.
  static void RmDir(const StrPtr &path, const StrPtr *top, Error *e);

  // Flushes to disk the folders that synced renames (TypeSync) went into
  // since the last call, each once. A batch also goes when it grows large,
  // and whatever is left when the process ends. A failure is not reported:
  // each renamed file already holds its whole old or new content.
  static void SyncFolders();

  // Closes, then removes the file if it is marked delete-on-close (the
  // mark is then cleared, so the file is removed once).
  void Cleanup();

  // Writes "tmp.<pid>.<n>" with a process-wide counter into buf, which
  // must hold kTempNameSize bytes.
  enum { kTempNameSize = 32 };
  static void TempName(char *buf);
  // A fresh temporary name beside `file` (in its directory).
  void MakeLocalTemp(const char *file);
  // A fresh temporary name in $TEMP, else $TMP, else /tmp.
  void MakeGlobalTemp();
  // For a file that goes with one made by MakeGlobalTemp (the two files of
  // an Apple pair): it is created and kept readable by its owner only.
  void KeepPrivate() { globalTemp = 1; }

  // Detects the type of the file at the path; never fails.
  FileSysType CheckType();

  // The MD5 digest text of the content.
  void Digest(StrBuf *out, Error *e);
  // The next line of an open file, without its newline; a line longer than
  // 4096 bytes comes in pieces. Returns 0 at end of file.
  int ReadLine(StrBuf *line, Error *e);
  // The rest of an open file.
  void ReadWhole(StrBuf *out, Error *e);
  // 1 if the contents differ, 0 if equal or on failure (check `e`).
  int Compare(FileSys *other, Error *e);
  // Copies the content into `target`, which ends with permission `perm`.
  void Copy(FileSys *target, FilePerm perm, Error *e);
  // The entries of the directory at the path except "." and "..", in the
  // order the directory gives them. Null on failure.
  std::unique_ptr<StrArray> ScanDir(Error *e);

  // The client's file character set (CharSetCvt numbers; 0 none), which
  // content detection and the NT path syntax consult.
  static void SetCharSet(int cs) { charSet = cs; }
  static int GetCharSet() { return charSet; }

 protected:
  // For the opening classes: the path names a temporary file that this
  // object has not created yet. It must then be created exclusively, and
  // when the name is taken a fresh one is chosen instead.
  int TempPending() const { return tempPending; }
  void TempCreated() { tempPending = 0; }
  // The temporary file lies in the shared temporary directory and must stay
  // readable by its owner only.
  int IsGlobalTemp() const { return globalTemp; }
  // Replaces the temporary name by the next one in the same directory.
  void NextTempName();

  FileOpenMode mode = OpenRead;
  FilePerm perms = PermReadOnly;
  int modTime = 0;
  StrBuf path;
  FileSysType type = TypeText;
  int deleteOnClose = 0;
  // Set while Cleanup closes a file it then removes.
  int discarding = 0;
  FileSysGuard guard;

 private:
  int tempPending = 0;
  int globalTemp = 0;

  static int charSet;
};

// Takes (LockShared, LockExclusive) or releases (LockRelease) a blocking
// advisory lock on the whole open file; 0 or -1, and -1 for another mode.
int lockFile(int fd, int mode);

// The interrupt hook: cleans up an object marked delete-on-close.
void FileSysCleanup(FileSys *f);

// How the client reports a detected type when a file is added.
enum CheckAction {
  CheckUse,         // the row's name, or the type the server forced
  CheckAssume,      // the forced type, else the fallback, and tell the user
  CheckSubstitute,  // the fallback, and tell the user
  CheckRefuse,      // tell the user; the file is not added
};

struct CheckTableEntry {
  FileSysType type;
  const char *name;      // null ends the table
  const char *fallback;  // null for none
  int level;             // the server's file-type level the row needs
  CheckAction below;     // when the server's level is lower
  CheckAction atOrAbove;
};

extern const CheckTableEntry checkTable[];

// The row for a CheckType result; the first row when none matches.
const CheckTableEntry *CheckTableFind(FileSysType result);

// Decides the type name reported for `result` given the server's level (-1
// when it sent none) and the type it forced (null for none). `reported`
// receives the name (untouched for refuse) and `notice` the line for the
// user (empty for use).
CheckAction CheckTableResolve(FileSysType result, int level, const StrPtr *forced, const StrPtr &path,
                              StrBuf *reported, StrBuf *notice);

#endif
