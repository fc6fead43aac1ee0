// A Macintosh file stored as a data file and an AppleDouble header file.

#include "sys/fileioapple.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>

#include "sys/beneath.h"
#include "sys/msgapple.h"
#include "sys/pathsys.h"

namespace {

// Files are copied in pieces of this size.
const int kPiece = 4096;

// One of the two files: plain bytes, with the modifiers of the whole file.
std::unique_ptr<FileIOBinary> MakeFork(FileSysType type) {
  // Create hands out a FileIOBinary for every binary type.
  return std::unique_ptr<FileIOBinary>(static_cast<FileIOBinary *>(
      FileSys::Create(TypeBinary | (type & (TypeExclusive | TypeSync | TypeExec)))));
}

}  // namespace

FileIOApple::FileIOApple(FileSysType t) : headerFile(MakeFork(t)), dataFile(MakeFork(t)) { type = t; }

FileIOApple::~FileIOApple() { Cleanup(); }

void FileIOApple::HeaderName(const StrPtr &name, StrBuf *out) {
  std::unique_ptr<PathSys> p = PathSys::Create();
  p->Set(name);
  StrBuf leaf;
  p->ToParent(&leaf);
  StrBuf file;
  file << "%" << leaf;
  if (p->Length())
    p->SetLocal(*p, file);
  else
    p->Set(file);
  out->Set(*p);
}

void FileIOApple::Set(const StrPtr &name) {
  StrBuf copy(name);
  FileIO::Set(copy);
  dataFile->Set(copy);
  StrBuf header;
  HeaderName(copy, &header);
  headerFile->Set(header);
}

void FileIOApple::Guard(const FileSysGuard &g) {
  FileIO::Guard(g);
  // The header file is a name derived from the server's: it lies beneath
  // the same folder, and is never the settings file either.
  for (FileIOBinary *f : {dataFile.get(), headerFile.get()}) f->Guard(g);
}

void FileIOApple::Open(FileOpenMode m, Error *e) {
  mode = m;
  isOpen = 1;
  split = std::make_unique<AppleForkSplit>();
  combine = std::make_unique<AppleForkCombine>();
  dataHandler.reset();
  writeError.Clear();

  if (m == OpenWrite) {
    // A temporary name is predictable: the two files must then be created,
    // never opened through a link planted there or over someone else's file.
    if (TempPending()) {
      // In the shared temporary directory (a diff's copy) the pair is its
      // owner's alone, as every temporary file there.
      int shared = IsGlobalTemp();
      headerFile = MakeFork(type | TypeExclusive);
      dataFile = MakeFork(type | TypeExclusive);
      for (FileIOBinary *f : {dataFile.get(), headerFile.get()}) f->Guard(guard);
      Set(path);
      if (shared)
        for (FileIOBinary *f : {dataFile.get(), headerFile.get()}) f->KeepPrivate();
    }
    // The data fork goes straight to its file; everything else waits in the
    // combine until Close writes the header file.
    for (FileIOBinary *f : {dataFile.get(), headerFile.get()}) {
      f->Perms(perms);
      f->ModTime(modTime);
    }
    dataHandler = std::make_unique<DataFork>(dataFile.get());
    split->AddHandler(dataHandler.get());
    split->AddHandler(combine.get());
    return;
  }

  split->AddHandler(combine.get());
  headerFile->Open(OpenRead, e);
  if (e->Test()) {
    e->Set(MsgApple::AppleReadHeader);
    return;
  }
  char buf[kPiece];
  int n;
  while (!e->Test() && (n = headerFile->Read(buf, kPiece, e)) > 0) split->Write(buf, n, e);
  split->Done(e);
  headerFile->Close(e);
  // A header file that is itself AppleSingle already holds the data fork.
  if (e->Test() || combine->IsAppleSingle()) return;

  dataFile->Open(OpenRead, e);
  if (e->Test()) {
    e->Set(MsgApple::AppleReadData);
    return;
  }
  combine->WriteOpen(AppleData::kDataForkId, e);
  while (!e->Test() && (n = dataFile->Read(buf, kPiece, e)) > 0) combine->Write(buf, n, e);
  combine->WriteClose(e);
  dataFile->Close(e);
}

void FileIOApple::Write(const char *buf, int len, Error *e) {
  if (!isOpen || mode != OpenWrite) return;
  split->Write(buf, len, e);
  if (e->Test() && !writeError.Test()) writeError = *e;
}

int FileIOApple::Read(char *buf, int len, Error *e) {
  if (!isOpen || mode != OpenRead) return 0;
  return combine->Read(buf, len, e);
}

void FileIOApple::Close(Error *e) {
  if (!isOpen) return;
  isOpen = 0;
  if (mode == OpenWrite) {
    split->Done(e);
    // The caller may close with a fresh Error after a failed Write: the
    // transfer still failed and must not look complete.
    if (!e->Test() && writeError.Test()) *e = writeError;
    // A stream without a data fork still leaves the pair of files: a file
    // without its data file could be neither renamed into place nor read.
    if (!e->Test() && !dataHandler->Wrote()) {
      dataHandler->WriteOpen(AppleData::kDataForkId, e);
      dataHandler->WriteClose(e);
    }
    int headerWritten = 0;
    if (!e->Test()) headerWritten = WriteHeader(e);
    if (e->Test()) Abandon(headerWritten);
  }
  dataHandler.reset();
  split.reset();
  // Removes the spill file.
  combine.reset();
}

int FileIOApple::WriteHeader(Error *e) {
  headerFile->Open(OpenWrite, e);
  if (e->Test()) {
    e->Set(MsgApple::AppleWriteHeader);
    return 0;
  }
  char buf[kPiece];
  int n;
  while (!e->Test() && (n = combine->Read(buf, kPiece, e)) > 0) headerFile->Write(buf, n, e);
  headerFile->Close(e);
  return 1;
}

void FileIOApple::Abandon(int headerWritten) {
  Error ignored;
  dataFile->Close(&ignored);
  if (dataHandler && dataHandler->Wrote()) dataFile->Unlink();
  if (headerWritten) {
    headerFile->Close(&ignored);
    headerFile->Unlink();
  }
}

int FileIOApple::Stat() { return headerFile->Stat() | dataFile->Stat(); }

int FileIOApple::StatModTime() {
  int h = headerFile->StatModTime();
  int d = dataFile->StatModTime();
  return h > d ? h : d;
}

void FileIOApple::Truncate(Error *e) {
  headerFile->Truncate(e);
  dataFile->Truncate(e);
}

void FileIOApple::Unlink(Error *e) {
  headerFile->Unlink(e);
  dataFile->Unlink(e);
}

void FileIOApple::Rename(FileSys *target, Error *e) {
  StrBuf name;
  HeaderName(target->Path(), &name);
  const FileSysGuard &at = target->GetGuard();
  std::unique_ptr<FileSys> targetHeader(FileSys::Create(TypeBinary));
  targetHeader->Guard(at);
  targetHeader->Set(name);
  // The pair moves in two renames. Until both have worked the target's own
  // header stays reachable under a second name (removed with the object),
  // so that when the second fails both pairs go back as they were.
  std::unique_ptr<FileSys> saved(FileSys::CreateTemp(TypeBinary));
  saved->Guard(at);
  saved->MakeLocalTemp(name.Text());
  int kept = 0;
  {
    PathAt from(at.root, name);
    PathAt to(at.root, saved->Path());
    kept = from.Ok() && to.Ok() && linkat(from.Dir(), from.Name(), to.Dir(), to.Name(), 0) == 0;
  }

  headerFile->Rename(targetHeader.get(), e);
  if (e->Test()) return;
  dataFile->Rename(target, e);
  if (!e->Test()) return;
  Error ignored;
  targetHeader->Rename(headerFile.get(), &ignored);
  if (kept) saved->Rename(targetHeader.get(), &ignored);
}

void FileIOApple::Chmod(FilePerm perm, Error *e) {
  headerFile->Chmod(perm, e);
  dataFile->Chmod(perm, e);
}

void FileIOApple::ChmodTime(int t, Error *e) {
  headerFile->ChmodTime(t, e);
  dataFile->ChmodTime(t, e);
}
