// Sequence: one file as a list of elements (lines or words, as the flags
// choose). Each element is a range of the bytes its reader read once,
// recorded as its start offset and a 32-bit hash; elements are never copied.
//
// The Sequence owns its reader. The FileSys it is built from stays owned by
// the caller, must stay alive as long as the Sequence does, and is kept open
// until the Sequence is destroyed. Only the reader's position changes after
// construction (Equal, CopyLines and Dump move it).

#ifndef VX_DIFF_SEQUENCE_H
#define VX_DIFF_SEQUENCE_H

#include <cstdint>
#include <cstdio>
#include <memory>

#include "diff/diffflags.h"
#include "diff/diffmemory.h"
#include "diff/sequencer.h"

class Sequence {
 public:
  // Reads and cuts `file`. When it cannot be opened or read, `e` is left
  // set and the sequence has no elements (and must not be used further).
  Sequence(FileSys *file, const DiffFlags &flags, Error *e);
  ~Sequence();
  Sequence(const Sequence &) = delete;
  Sequence &operator=(const Sequence &) = delete;

  int Count() const { return count; }
  uint32_t Hash(int i) const { return lines[i].hash; }
  // Start offset of element i; Off(Count()) is the file size.
  int Off(int i) const { return static_cast<int>(lines[i].offset); }
  bool ProbablyEqual(int i, const Sequence *other, int j) const {
    return lines[i].hash == other->lines[j].hash;
  }
  // The reader's full comparison, run to confirm hash matches.
  bool Equal(int i, Sequence *other, int j) { return reader->Equal(i, other, j); }

  // Appends an element that ends at `endOffset`.
  void StoreLine(uint32_t hash, int endOffset) {
    if (count + 1 >= capacity) Grow();
    lines[count].hash = hash;
    lines[count + 1].offset = static_cast<uint32_t>(endOffset);
    ++count;
  }

  // Moves the reader to the start of element i.
  void SeekLine(int i) { reader->Seek(Off(i)); }
  // Copies from the reader's position up to the end of element endLine - 1
  // (endLine limited to Count()), at most `len` bytes translated by `lt`;
  // `line` becomes endLine once that end is reached. Returns the count
  // stored, 0 when nothing was left.
  int CopyLines(int &line, int endLine, char *buf, int len, LineType lt);
  // Writes elements first..end-1 to `out`; the reader must stand at
  // Off(first).
  void Dump(FILE *out, int first, int end, LineType lt);

  const Sequencer *Reader() const { return reader.get(); }
  int Capacity() const { return capacity; }
  int Grown() const { return grown; }

 private:
  struct Entry {
    uint32_t hash;
    uint32_t offset;
  };

  void Grow();

  DiffTable<Entry> lines;
  int count = 0;
  int capacity = 0;
  int grown = 0;
  std::unique_ptr<Sequencer> reader;
};

#endif
