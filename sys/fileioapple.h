// A Macintosh file on a file system without forks. Its content, as the
// server sends and expects it, is one AppleSingle stream; on disk it is the
// data fork under the file's own name and an AppleDouble header file, "%"
// followed by the name in the same directory, holding every other entry.
// Writing splits the stream into the two files, reading combines them.
//
// The object owns its two files and the parser and collector it uses. Each
// Open starts a fresh transfer. A written object creates the data file when
// the data fork arrives and the header file at Close; a transfer that fails
// leaves neither behind.

#ifndef VX_SYS_FILEIOAPPLE_H
#define VX_SYS_FILEIOAPPLE_H

#include <memory>

#include "support/error.h"
#include "sys/applefork.h"
#include "sys/fileio.h"

class FileIOApple : public FileIO {
 public:
  // `type` is the object's full type; its modifier bits (executable, sync,
  // exclusive) pass on to the two files.
  explicit FileIOApple(FileSysType type);
  ~FileIOApple() override;

  // Also names the header file: /w/d/f has /w/d/%f.
  void Set(const StrPtr &name) override;
  // Both files get the limits.
  void Guard(const FileSysGuard &g) override;
  // For read, combines the two files at once: a missing header file sets
  // MsgApple::AppleReadHeader, a missing data file AppleReadData (with the
  // open failure before them), and a bad header file the split's messages.
  void Open(FileOpenMode mode, Error *e) override;
  // Feeds the stream to the split (see AppleForkSplit::Write).
  void Write(const char *buf, int len, Error *e) override;
  // The combined stream of a file opened for read.
  int Read(char *buf, int len, Error *e) override;
  // For write: ends the stream and writes the header file (failing to open
  // it sets MsgApple::AppleWriteHeader). When the stream or the writing
  // failed, the earlier failure is reported again if `e` holds none, and
  // the files written so far are removed.
  void Close(Error *e) override;

  // Both files, the header file first.
  int Stat() override;
  int StatModTime() override;
  void Truncate(Error *e) override;
  void Unlink(Error *e = nullptr) override;
  // Moves each file to the target's file of the same kind; when either
  // rename fails, both pairs are left as they were.
  void Rename(FileSys *target, Error *e) override;
  void Chmod(FilePerm perm, Error *e) override;
  void ChmodTime(int t, Error *e) override;

  using FileIO::ChmodTime;
  using FileSys::Chmod;
  using FileSys::Write;

  // The header file's path for a file's path.
  static void HeaderName(const StrPtr &name, StrBuf *out);

 private:
  // Writes the combine's stream to the header file; returns whether the
  // header file was opened (and so holds our bytes).
  int WriteHeader(Error *e);
  // Removes what a failed write left.
  void Abandon(int headerWritten);

  std::unique_ptr<AppleForkSplit> split;
  std::unique_ptr<AppleForkCombine> combine;
  std::unique_ptr<DataFork> dataHandler;
  std::unique_ptr<FileIOBinary> headerFile;
  std::unique_ptr<FileIOBinary> dataFile;
  // Between Open and Close.
  int isOpen = 0;
  // The first failure of the stream being written, kept for Close.
  Error writeError;
};

#endif
