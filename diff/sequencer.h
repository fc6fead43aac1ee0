// Sequencer and its readers: how the bytes of a file are cut into elements,
// how each element is hashed, and when two elements count as equal.
//
//   LineReader   lines; every byte hashed; equal when byte-identical
//   WordReader   words (an element ends after each white-space byte)
//   DiffbReader  lines; a run of blanks counts as one space, and as
//                nothing right before the newline
//   DiffwReader  lines; blanks do not count
//
// A reader belongs to its `owner` Sequence, which its Load fills. Equal
// compares element i of the owner with element j of another sequence built
// with the same reader class.

#ifndef VX_DIFF_SEQUENCER_H
#define VX_DIFF_SEQUENCER_H

#include "diff/readfile.h"

class Sequence;

class Sequencer : public ReadFile {
 public:
  virtual ~Sequencer() {}

  virtual bool Equal(int i, Sequence *other, int j) = 0;
  // Cuts all the bytes read into elements, storing each into the owner.
  virtual void Load() = 0;

  Sequence *owner = nullptr;
};

class LineReader : public Sequencer {
 public:
  bool Equal(int i, Sequence *other, int j) override;
  void Load() override;
};

class WordReader : public LineReader {
 public:
  void Load() override;
};

class DiffbReader : public Sequencer {
 public:
  bool Equal(int i, Sequence *other, int j) override;
  void Load() override;
};

class DiffwReader : public DiffbReader {
 public:
  bool Equal(int i, Sequence *other, int j) override;
  void Load() override;
};

#endif
