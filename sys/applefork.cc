// The header accessors, the data-fork receiver and the combine.

#include "sys/applefork.h"

#include <cassert>

#include "support/error.h"
#include "sys/filesys.h"

// Reads the high byte first on every host: 00 00 01 02 gives 258. The casts come before the shifts
// because a byte of 0x80 or more shifted by 24 would not fit an int. The caller must keep all four
// bytes inside the data.
unsigned AppleData::Get32(int offset) const {
  assert(offset >= 0 && offset + 4 <= Length());
  const unsigned char *p = UText() + offset;
  return static_cast<unsigned>(p[0]) << 24 | static_cast<unsigned>(p[1]) << 16 |
         static_cast<unsigned>(p[2]) << 8 | p[3];
}

unsigned AppleData::Get16(int offset) const {
  assert(offset >= 0 && offset + 2 <= Length());
  const unsigned char *p = UText() + offset;
  return static_cast<unsigned>(p[0]) << 8 | p[1];
}

void AppleData::Set32(int offset, unsigned value) {
  assert(offset >= 0 && offset + 4 <= Length());
  unsigned char *p = S(offset);
  p[0] = static_cast<unsigned char>(value >> 24);
  p[1] = static_cast<unsigned char>(value >> 16);
  p[2] = static_cast<unsigned char>(value >> 8);
  p[3] = static_cast<unsigned char>(value);
}

void AppleData::Set16(int offset, unsigned value) {
  assert(offset >= 0 && offset + 2 <= Length());
  unsigned char *p = S(offset);
  p[0] = static_cast<unsigned char>(value >> 8);
  p[1] = static_cast<unsigned char>(value);
}

AppleFork::~AppleFork() = default;

void DataFork::WriteOpen(unsigned, Error *e) {
  file->Open(OpenWrite, e);
  if (!e->Test()) wrote = 1;
}

void DataFork::Write(const char *buf, int len, Error *e) { file->Write(buf, len, e); }

void DataFork::WriteClose(Error *e) { file->Close(e); }

AppleForkCombine::AppleForkCombine() {
  memset(header.Alloc(AppleData::kHeaderSize), 0, AppleData::kHeaderSize);
  // The header starts out in the double format; Read changes the magic if a data fork entry was
  // opened.
  header.Set32(AppleData::kMagicOffset, AppleData::kMagicDouble);
  header.Set32(AppleData::kVersionOffset, AppleData::kVersion);
}

AppleForkCombine::~AppleForkCombine() = default;

// Adds a zeroed descriptor at index `entryCount`, which rises only in WriteClose. The entry's
// offset has to wait for Read, since each further entry lengthens the header.
void AppleForkCombine::WriteOpen(unsigned id, Error *) {
  if (id == AppleData::kDataForkId) hasDataFork = 1;
  memset(header.Alloc(AppleData::kEntrySize), 0, AppleData::kEntrySize);
  header.Set32(entryCount, AppleData::kEntryId, id);
  pos = 0;
}

void AppleForkCombine::Write(const char *buf, int len, Error *e) {
  // The test looks at what is held before the new bytes, so memory may pass the limit by one
  // write; the next write then moves everything to a temporary file.
  if (!spill && data.Length() > kMemoryLimit) {
    spill.reset(FileSys::CreateGlobalTemp(TypeBinary));
    spill->Open(OpenWrite, e);
    if (e->Test()) return;
    // The held bytes go first so that the file keeps the order in which the contents arrived.
    spill->Write(data, e);
    data.Reset();
  }
  if (spill)
    spill->Write(buf, len, e);
  else
    data.Append(buf, len);
  pos += static_cast<unsigned>(len);
}

void AppleForkCombine::WriteClose(Error *) {
  header.Set32(entryCount, AppleData::kEntryLength, pos);
  ++entryCount;
}

// Resumes across calls through `readState` and `pos`: state 0 completes the header, 1 delivers it,
// 2 delivers the contents and 3 is the end. One call may pass through several states, so `buf` can
// receive the end of the header and the first contents together.
int AppleForkCombine::Read(char *buf, int len, Error *e) {
  // An entry opened but never closed (a failed stream) is not part of the
  // output.
  const int headerSize = AppleData::EntryAt(entryCount, 0);
  int done = 0;
  while (done < len) {
    switch (readState) {
      case 0: {
        unsigned offset = static_cast<unsigned>(headerSize);
        // Entries lie back to back behind the header: with a header of 50 bytes and lengths of 10
        // and 20, the offsets are 50 and 60.
        for (int i = 0; i < entryCount; ++i) {
          header.Set32(i, AppleData::kEntryOffset, offset);
          offset += header.Get32(i, AppleData::kEntryLength);
        }
        header.Set16(AppleData::kCountOffset, static_cast<unsigned>(entryCount));
        if (hasDataFork) header.Set32(AppleData::kMagicOffset, AppleData::kMagicSingle);
        if (spill) {
          // The file is still open for writing and is reopened to be read from its start.
          spill->Close(e);
          if (!e->Test()) spill->Open(OpenRead, e);
          if (e->Test()) return -1;
        }
        // Until now `pos` counted the bytes of an entry; from here on it is the read position.
        pos = 0;
        readState = 1;
        break;
      }
      case 1: {
        int n = headerSize - static_cast<int>(pos);
        if (n > len - done) n = len - done;
        memcpy(buf + done, header.Text() + pos, n);
        done += n;
        pos += static_cast<unsigned>(n);
        if (pos == static_cast<unsigned>(headerSize)) {
          pos = 0;
          readState = 2;
        }
        break;
      }
      case 2: {
        int n;
        if (spill) {
          n = spill->Read(buf + done, len - done, e);
          if (n < 0) return -1;
        } else {
          n = data.Length() - static_cast<int>(pos);
          if (n > len - done) n = len - done;
          memcpy(buf + done, data.Text() + pos, n);
          pos += static_cast<unsigned>(n);
        }
        done += n;
        // No bytes means the contents are used up; the loop then comes round once more and returns
        // what this call has gathered.
        if (!n) readState = 3;
        break;
      }
      default:
        return done;
    }
  }
  return done;
}
