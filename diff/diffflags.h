// DiffFlags: the diff options, parsed from the letters a user or a server
// gives ("u3", "b", "h"...). A plain value; nothing is owned.

#ifndef VX_DIFF_DIFFFLAGS_H
#define VX_DIFF_DIFFFLAGS_H

class StrPtr;

class DiffFlags {
 public:
  enum Type {
    DiffTypeNormal = 0,
    DiffTypeContext = 1,
    DiffTypeUnified = 2,
    DiffTypeRcs = 3,
    DiffTypeHtml = 4,
    DiffTypeSummary = 5
  };
  enum Seq { SeqLines = 0, SeqWords = 1, SeqSpaceChange = 2, SeqNoSpace = 3 };

  DiffFlags() { Init(static_cast<const char *>(nullptr)); }

  // Resets all fields, then reads the letters left to right; a later letter
  // overrides an earlier one of the same field, unknown ones are ignored.
  void Init(const char *letters);
  // The same with a string's text; a null pointer gives the defaults.
  void Init(const StrPtr *letters);

  int diffType;
  int sequence;
  int contextLines;  // 0 asks for the writer's default

 private:
  void Parse(const char *p, const char *end);
};

#endif
