// The AppleSingle and AppleDouble formats: a 26-byte header (magic,
// version, filler, entry count), one 12-byte descriptor per entry (id,
// offset, length) and the entries' bytes in descriptor order, all numbers
// big-endian. `AppleForkSplit` parses such a stream fed in pieces of any
// size and hands each entry to the first `AppleFork` receiver that takes its
// id; `DataFork` sends the data fork (id 1) to a file, and
// `AppleForkCombine` collects entries and produces one stream again.
//
// The split does not own its receivers, and a `DataFork` does not own its
// file: both must outlive them. The combine owns its spill file, a
// temporary file that takes the entries' bytes once they outgrow memory and
// is removed when the combine is destroyed.

#ifndef VX_SYS_APPLEFORK_H
#define VX_SYS_APPLEFORK_H

#include <memory>

#include "support/strbuf.h"

class Error;
class FileSys;

// A header with its descriptors. The accessors read and write bytes that the
// buffer already holds.
class AppleData : public StrBuf {
 public:
  enum {
    kMagicOffset = 0,
    kVersionOffset = 4,
    kCountOffset = 24,
    kHeaderSize = 26,
    kEntrySize = 12,
    // Fields of a descriptor.
    kEntryId = 0,
    kEntryOffset = 4,
    kEntryLength = 8,
  };
  static constexpr unsigned kMagicSingle = 0x00051600;
  static constexpr unsigned kMagicDouble = 0x00051607;
  static constexpr unsigned kVersion = 0x00020000;
  static constexpr unsigned kDataForkId = 1;

  unsigned Get32(int offset) const;
  unsigned Get16(int offset) const;
  void Set32(int offset, unsigned value);
  void Set16(int offset, unsigned value);
  unsigned Get32(int entry, int field) const { return Get32(EntryAt(entry, field)); }
  void Set32(int entry, int field, unsigned value) { Set32(EntryAt(entry, field), value); }
  unsigned C(int offset) const { return UText()[offset]; }
  unsigned char *S(int offset) { return UText() + offset; }

  // The offset of a descriptor field.
  static int EntryAt(int entry, int field) { return kHeaderSize + kEntrySize * entry + field; }
};

// A receiver of entries.
class AppleFork {
 public:
  virtual ~AppleFork();
  // Whether this receiver takes entries with the id.
  virtual int WillHandle(unsigned id) = 0;
  // Starts an entry; a failure is left in `e`.
  virtual void WriteOpen(unsigned id, Error *e) = 0;
  virtual void Write(const char *buf, int len, Error *e) = 0;
  // Ends the current entry.
  virtual void WriteClose(Error *e) = 0;
};

// The data fork, written straight to a file (not owned) that is opened for
// write when the entry starts and closed when it ends.
class DataFork : public AppleFork {
 public:
  explicit DataFork(FileSys *f) : file(f) {}

  int WillHandle(unsigned id) override { return id == AppleData::kDataForkId; }
  void WriteOpen(unsigned id, Error *e) override;
  void Write(const char *buf, int len, Error *e) override;
  void WriteClose(Error *e) override;

  // Whether the file was opened for write, so it now holds our bytes.
  int Wrote() const { return wrote; }

 private:
  FileSys *file;
  int wrote = 0;
};

// Collects every entry and produces the combined stream: AppleDouble, or
// AppleSingle once it holds a data fork. The entries' bytes stay in memory
// up to kMemoryLimit and then move to a spill file in the temporary
// directory, created exclusively and readable by its owner only.
class AppleForkCombine : public AppleFork {
 public:
  enum { kMemoryLimit = 102400 };

  AppleForkCombine();
  ~AppleForkCombine() override;
  AppleForkCombine(const AppleForkCombine &) = delete;
  AppleForkCombine &operator=(const AppleForkCombine &) = delete;

  int WillHandle(unsigned) override { return 1; }
  void WriteOpen(unsigned id, Error *e) override;
  void Write(const char *buf, int len, Error *e) override;
  void WriteClose(Error *e) override;

  // The next piece of the combined stream: the count delivered, 0 at its
  // end, -1 when reading the spill file fails. No entry may be written
  // once reading has begun.
  int Read(char *buf, int len, Error *e);
  int IsAppleSingle() const { return hasDataFork; }

 private:
  AppleData header;
  StrBuf data;
  int entryCount = 0;
  unsigned pos = 0;
  int hasDataFork = 0;
  std::unique_ptr<FileSys> spill;
  int readState = 0;
};

// Parses a stream and hands its entries to the receivers. A failure, its own
// or a receiver's, is final: later input is ignored.
class AppleForkSplit {
 public:
  enum { kMaxHandlers = 5, kMaxEntries = 1000 };

  // Appends a receiver (not owned).
  void AddHandler(AppleFork *h);
  // Feeds the next piece of the stream. Sets MsgApple::AppleBadHeader,
  // AppleCorrupt (bytes after the last entry) or AppleNoHandler, or leaves
  // a receiver's failure.
  void Write(const char *buf, int len, Error *e);
  // The end of the stream: inside an entry it closes the entry and sets
  // MsgApple::ApplePremature; anywhere else it is accepted.
  void Done(Error *e);
  int Failed() const { return failed; }

 private:
  enum { StateHeader = 0, StateDescriptors = 1, StateNextEntry = 2, StateEntry = 3 };

  AppleFork *handlers[kMaxHandlers] = {};
  int handlerCount = 0;
  AppleData header;
  // Bytes still expected for the current piece; an entry's length is a
  // 32-bit count.
  unsigned need = AppleData::kHeaderSize;
  int numEntries = 0;
  int entryIndex = 0;
  AppleFork *current = nullptr;
  int state = StateHeader;
  int failed = 0;
};

#endif
