// Steppers that walk text one whole character at a time in a client
// character set, so that scanners (path syntaxes above all) never take a
// trailing byte of a double-byte character for an ASCII separator.
//
// A stepper points into text owned by the caller, which must stay alive and
// be terminated by a zero byte: the multi-byte steppers stop on a zero byte
// inside a character rather than run past it. Create gives a stepper that
// belongs to the caller.

#ifndef VX_I18N_CHARSTEP_H
#define VX_I18N_CHARSTEP_H

// The byte stepper, for the single-byte sets and any unknown one.
class CharStep {
 public:
  explicit CharStep(char *text) : cur(text) {}
  virtual ~CharStep() = default;

  // Advances past the current character; returns the new position.
  virtual char *Next() { return ++cur; }

  char *Ptr() const { return cur; }

  // Steps until the position reaches or passes end; returns the number of
  // steps taken (0 when it is already there).
  int CountChars(const char *end);

  // A new stepper at text for a set number (CharSetCvt::CharSet), owned by
  // the caller.
  static CharStep *Create(char *text, int charSet);

 protected:
  char *cur;
};

class CharStepUTF8 : public CharStep {
 public:
  explicit CharStepUTF8(char *text) : CharStep(text) {}
  char *Next() override;
};

class CharStepShiftJis : public CharStep {
 public:
  explicit CharStepShiftJis(char *text) : CharStep(text) {}
  char *Next() override;
};

class CharStepEUCJP : public CharStep {
 public:
  explicit CharStepEUCJP(char *text) : CharStep(text) {}
  char *Next() override;
};

#endif
