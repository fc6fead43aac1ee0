// Sequencer and its readers: how the bytes of a file are cut into elements,
// how each element is hashed, and when two elements count as equal.
//
//   LineReader   lines; every byte hashed; equal when byte-identical
//   SharedLineReader  the same, for a second file: keeps only the bytes
//                of lines the first file lacks, the others are that
//                file's equal lines
//   WordReader   words (an element ends after each white-space byte)
//   DiffbReader  lines; a run of blanks counts as one space, and as
//                nothing right before the newline
//   DiffwReader  lines; blanks do not count
//
// A reader belongs to its `owner` Sequence, which its Load fills. Equal
// compares element i of the owner with element j of another sequence built
// with the same reader class (or, for lines, its shared form).

#ifndef VX_DIFF_SEQUENCER_H
#define VX_DIFF_SEQUENCER_H

#include <cstdint>

#include "diff/readfile.h"

class ElementClasses;
class Sequence;

class Sequencer : public ReadFile {
 public:
  virtual ~Sequencer() {}

  virtual bool Equal(int i, Sequence *other, int j) = 0;
  // Reads all of the file Begin opened and cuts it into elements, storing
  // each into the owner. Leaves `e` set when the read fails.
  virtual void Load(Error *e) = 0;

  Sequence *owner = nullptr;

 protected:
  bool ReadAll(Error *e) { return ReadAt(base, static_cast<size_t>(size), 0, e); }
};

class LineReader : public Sequencer {
 public:
  bool Equal(int i, Sequence *other, int j) override;
  void Load(Error *e) override;
};

// Reads in blocks and gives every line to the classes of the first file
// at once: a line found there is stored as that file's element, the bytes
// of the others are kept. The classes and the first Sequence are not owned
// and must outlive the reader.
class SharedLineReader : public LineReader {
 public:
  SharedLineReader(const ElementClasses *classes, const Sequence *first) : classes(classes), first(first) {}
  void Load(Error *e) override;

 private:
  const char *CutBlock(const char *p, const char *e, bool last, int offset);
  void Take(uint32_t h, const char *p, int len, int endOffset);

  const ElementClasses *classes;
  const Sequence *first;
  int guess = -1;  // the first file's element after the last one found
  int kept = 0;    // bytes kept so far, at the start of the view
};

class WordReader : public LineReader {
 public:
  void Load(Error *e) override;
};

class DiffbReader : public Sequencer {
 public:
  bool Equal(int i, Sequence *other, int j) override;
  void Load(Error *e) override;
};

class DiffwReader : public DiffbReader {
 public:
  bool Equal(int i, Sequence *other, int j) override;
  void Load(Error *e) override;
};

#endif
