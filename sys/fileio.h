// The concrete files that FileSys::Create hands out, one per way a workspace
// file is stored on a POSIX system: plain bytes (`FileIOBinary`, also the
// resource forks of `FileIOResource`), text with line-ending translation
// (`FileIOBuffer`), text translated between the client character set and
// UTF-8 (`FileIOUnicode`), logs appended under a lock (`FileIOAppend`),
// gzip-compressed files (`FileIOGzip`) and symbolic links (`FileIOSymlink`).
//
// Each object is closed until Open and may be opened again after Close. The
// destructor closes an open file and removes one marked delete-on-close.
// Converters given to FileIOUnicode are not owned and must outlive the open.

#ifndef VX_SYS_FILEIO_H
#define VX_SYS_FILEIO_H

#include <memory>

#include "sys/filesys.h"

class GzipIO;
class PathAt;

// The operations on the path common to all local files.
class FileIO : public FileSys {
 public:
  FileIO();

  int Stat() override;
  int StatModTime() override;
  void Truncate(Error *e) override;
  void Unlink(Error *e = nullptr) override;
  // On failure records "rename" with the target's path and leaves both
  // files as they were; on success clears `e`. With TypeSync the content is
  // on disk first: the flush this object's Close made or started, else one
  // made now (a failure, "fsync", stops the rename); the target's directory
  // joins those FileSys::SyncFolders flushes.
  void Rename(FileSys *target, Error *e) override;
  // When the file cannot be changed (another user owns it), replaces it by
  // a byte-for-byte copy this process owns with the permission; if that
  // works the failure is cleared.
  void Chmod(FilePerm perm, Error *e) override;
  void ChmodTime(Error *e) override;
  // Sets access and modification time to `t` (server time base).
  virtual void ChmodTime(int t, Error *e);

  using FileSys::Chmod;

 protected:
  // The process umask, read once.
  static int CreationMask();
  // The permission bits `perm` gives a file of this type.
  int PermBits(FilePerm perm) const;

  // The content this object wrote and closed last has reached the disk.
  int contentSynced = 0;
  // The content this object wrote and closed last is being flushed on
  // another thread (FlushStart); 0 when not.
  long flushTicket = 0;

  // Whether FlushStart may be used: not in a child forked after it was.
  static bool FlushUsable();
  // Hands `fd`, which the flusher then owns, to one of a few threads that
  // flush it to disk, so that the flushes of many files written one after
  // the other overlap; the ticket for FlushWait.
  static long FlushStart(int fd);
  // Waits for the flush of `ticket`: 0, or the errno of its failure.
  static int FlushWait(long ticket);

 private:
  // Whether the content is on disk, waiting for or making its flush; false
  // with "fsync" in `e` when that failed.
  bool Flushed(Error *e);
  // Flushes the content at the path to disk; false with "fsync" in `e`
  // when that fails.
  bool SyncContent(Error *e);
  // Keeps the directory that holds `file` for the next
  // FileSys::SyncFolders, so a rename into it lasts.
  static void SyncDirectory(const PathAt &file);
};

// Plain bytes through a descriptor. The path "-" is standard input for
// reading and standard output for writing; those are never closed.
class FileIOBinary : public FileIO {
 public:
  ~FileIOBinary() override;

  void Open(FileOpenMode mode, Error *e) override;
  void Write(const char *buf, int len, Error *e) override;
  int Read(char *buf, int len, Error *e) override;
  void Close(Error *e) override;
  int GetFd() override { return fd; }
  long GetSize() override;
  void Seek(long offset) override;

  using FileSys::Write;

 protected:
  struct OpenMode {
    const char *opName;
    int plainFlags;
    int appendFlags;
    int stdFd;
  };
  static const OpenMode openModes[2];

  // Opens the path with `flags` (or takes the standard stream for "-",
  // flushing standard output first when `flushStdout`).
  void OpenWith(FileOpenMode mode, int flags, bool flushStdout, Error *e);
  // Applies `modTime` to the open file.
  void SetTimeOnFd(Error *e);

  // The permission bits this object created its file with; -1 when it
  // opened one that was there.
  int createdBits = -1;

  int fd = -1;
};

// Text in 4096-byte buffers, translating line endings between LF in memory
// and the convention of `lineType` on disk.
class FileIOBuffer : public FileIOBinary {
 public:
  explicit FileIOBuffer(LineType lt) : lineType(lt) {}
  ~FileIOBuffer() override;

  void Open(FileOpenMode mode, Error *e) override;
  void Write(const char *buf, int len, Error *e) override;
  int Read(char *buf, int len, Error *e) override;
  void Close(Error *e) override;

  // Writes out the buffered bytes.
  virtual void FlushBuffer(Error *e);
  // Reads the next block into the buffer; readCount is then its size.
  virtual void FillBuffer(Error *e);

  using FileSys::Write;

  enum { kBufSize = 4096 };

 protected:
  char *readPtr = buffer;
  int readCount = 0;
  int writeCount = 0;
  LineType lineType;
  // An LF still owed after a CR written for LineCrLf.
  bool lfPending = false;
  // The last byte delivered came from a CR whose successor decides it.
  bool crPending = false;
  char buffer[kBufSize];
};

// Text in the client character set on disk and UTF-8 in memory, with the
// line endings of FileIOBuffer translated in the UTF-8 text. Without a
// converter it is a FileIOBuffer. Close forgets the converter.
class FileIOUnicode : public FileIOBuffer {
 public:
  explicit FileIOUnicode(LineType lt) : FileIOBuffer(lt) {}
  ~FileIOUnicode() override;

  void Translator(CharSetCvt *cvt) override { converter = cvt; }
  void Close(Error *e) override;
  // A character without mapping sets MsgSupp::NoTrans and drops the buffer;
  // a buffer that holds only part of a character sets MsgSupp::PartialChar
  // (informational) and drops it.
  void FlushBuffer(Error *e) override;
  void FillBuffer(Error *e) override;

 private:
  CharSetCvt *converter = nullptr;
  char rawBuffer[kBufSize];
  int rawCount = 0;
};

// A file shared between processes: each Write is one append made while
// holding an exclusive lock on the whole file.
class FileIOAppend : public FileIOBinary {
 public:
  void Open(FileOpenMode mode, Error *e) override;
  void Write(const char *buf, int len, Error *e) override;

  using FileSys::Write;
};

// Stored in the gzip format, read and written uncompressed.
class FileIOGzip : public FileIOBinary {
 public:
  FileIOGzip();
  ~FileIOGzip() override;

  void Open(FileOpenMode mode, Error *e) override;
  void Write(const char *buf, int len, Error *e) override;
  int Read(char *buf, int len, Error *e) override;
  // Finishes the stream of a written file.
  void Close(Error *e) override;

  using FileSys::Write;

 private:
  std::unique_ptr<GzipIO> gzip;
};

// A resource fork stored as a plain file.
class FileIOResource : public FileIOBinary {};

// A symbolic link, whose content is its target followed by a newline.
// Writing collects the target; Close makes the link.
class FileIOSymlink : public FileIO {
 public:
  ~FileIOSymlink() override;

  void Open(FileOpenMode mode, Error *e) override;
  void Write(const char *buf, int len, Error *e) override;
  int Read(char *buf, int len, Error *e) override;
  void Close(Error *e) override;
  int Stat() override;
  int StatModTime() override;
  void Truncate(Error *) override {}
  void Chmod(FilePerm, Error *) override {}
  void ChmodTime(int, Error *) override {}

  using FileIO::ChmodTime;
  using FileSys::Chmod;
  using FileSys::Write;

 private:
  // Makes the link holding `value` at the path; 0 or -1 with errno.
  int MakeLink();

  StrBuf value;
  int readOffset = 0;
};

#endif
