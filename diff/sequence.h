// Sequence: one file as a list of elements (lines or words, as the flags
// choose). Each element is a range of the bytes its reader read once,
// recorded as its start offset and a 32-bit hash; elements are never copied.
// A second file's lines may instead be shared with a first file: each line
// the first file has is that file's element, and only the bytes of the
// others are kept, so the two files are not both held whole.
//
// The Sequence owns its reader. The FileSys it is built from stays owned by
// the caller, must stay alive as long as the Sequence does, and is kept open
// until the Sequence is destroyed. Only the reader's position changes after
// construction (Equal, CopyLines and Dump move it). A first Sequence and
// classes given to the sharing constructor must outlive this one.

#ifndef VX_DIFF_SEQUENCE_H
#define VX_DIFF_SEQUENCE_H

#include <cstdint>
#include <cstdio>
#include <memory>

#include "diff/diffflags.h"
#include "diff/diffmemory.h"
#include "diff/sequencer.h"

class ElementClasses;

class Sequence {
 public:
  // Reads and cuts `file`. When it cannot be opened or read, `e` is left
  // set and the sequence has no elements (and must not be used further).
  Sequence(FileSys *file, const DiffFlags &flags, Error *e);
  // The second file's lines, shared with `first` (cut into lines, with the
  // default flags) through its classes; the same errors.
  Sequence(FileSys *file, const Sequence *first, const ElementClasses *classes, Error *e);
  ~Sequence();
  // Whether the flags' elements may be shared: lines equal byte for byte.
  static bool CanShare(const DiffFlags &flags) { return flags.sequence == DiffFlags::SeqLines; }
  Sequence(const Sequence &) = delete;
  Sequence &operator=(const Sequence &) = delete;

  int Count() const { return count; }
  uint32_t Hash(int i) const { return lines[i].hash; }
  // Start offset of element i in its file; Off(Count()) is the file size.
  int Off(int i) const { return static_cast<int>(lines[i].offset); }
  int Length(int i) const { return Off(i + 1) - Off(i); }
  // Where the bytes of element i are held.
  const char *Bytes(int i) const {
    if (!shared) return reader->Data() + Off(i);
    return where[i] >= 0 ? first->Bytes(where[i]) : reader->Data() + (-where[i] - 1);
  }
  // For a shared sequence, the element of the first file that element i
  // is, or -1 when the first file lacks it; -1 for any other sequence.
  int Twin(int i) const { return shared && where[i] >= 0 ? where[i] : -1; }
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
  // The same for a shared sequence: the element is element `twin` of the
  // first file when not negative, else held at -twin - 1 in the reader.
  void StoreShared(uint32_t hash, int endOffset, int twin) {
    StoreLine(hash, endOffset);
    where[count - 1] = twin;
  }

  // Moves the reader to the start of element i.
  void SeekLine(int i) {
    if (shared)
      within = 0;
    else
      reader->Seek(Off(i));
  }
  // Copies from the reader's position up to the end of element endLine - 1
  // (endLine limited to Count()), at most `len` bytes translated by `lt`;
  // `line` becomes endLine once that end is reached (a shared sequence
  // moves it past each element it finishes). Returns the count stored, 0
  // when nothing was left.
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
  void Start(FileSys *file, Error *e);
  int CopySharedLines(int &line, int endLine, char *buf, int len, LineType lt);

  DiffTable<Entry> lines;
  int count = 0;
  int capacity = 0;
  int grown = 0;
  std::unique_ptr<Sequencer> reader;
  bool shared = false;
  const Sequence *first = nullptr;
  DiffTable<int> where;  // shared: see StoreShared
  int within = 0;        // shared: CopyLines' place in its element
};

#endif
