// Reader for RCS archive files: parses the administrative header, the deltas
// and their log messages into an XxxRCSInfo record; revision texts and the
// description are read past without being kept. The file is read through a
// fixed buffer (gdm/xxxrcsinput.h), so a parse costs the record it builds
// and its longest kept value, whatever the archive's size. The record and everything in it
// is owned by the caller and freed with xxxFreeRCSInfoElem. Failures set the
// error slot at level 2 (the last message set is the one the caller sees).
#ifndef VX_GDM_XXXRCSFILE_H
#define VX_GDM_XXXRCSFILE_H

#include <cstddef>

#include "gdm/xxxstate.h"

// Revision flags.
constexpr int kRevTrunk = 0x1;
constexpr int kRevBranch = 0x2;
constexpr int kRevTip = 0x4;

// One delta. The list is linked in archive order; the first record's prev
// points to the last one.
struct XxxRCSRevision {
  XxxRCSRevision *next;
  XxxRCSRevision *prev;
  XxxRCSRevision *parent;  // the revision this one derives from, or NULL
  int rflags;
  char *revision;
  char *date;
  char *author;
  char *state;
  char **branches;  // NULL-terminated, or NULL
  char *log;
};

struct XxxRCSInfo {
  char *head;
  char *branch;   // default branch, or NULL
  char **access;  // NULL-terminated, or NULL
  char *symbols;
  char **locks;  // user, revision, user, revision, ..., NULL; or NULL
  char *comment;
  char *expand;
  XxxRCSRevision *revisions;
  XxxRCSRevision *current;
  int strict;
};

// One entry of a keyword table: "*" stands for a revision number.
struct XxxKeyEntry {
  const char *keyword;
  int slot;
  bool required;
};

// Parses the archive at path; NULL on failure (no message when the file
// cannot be opened, the parser's message otherwise). Running out of memory
// is such a failure too: nothing here ends the process.
XxxRCSInfo *xxxGetRCSFileInfo(const char *path);
void xxxFreeRCSInfoElem(XxxRCSInfo *info);
// First record from start onward numbered rev, or NULL.
XxxRCSRevision *xxxFindRCSRevision(XxxRCSRevision *start, const char *rev);
// The branch of rev: "" on the trunk, else rev without its last "." part.
// Written to buf (at least strlen(rev) + 1 bytes) or to a new string.
char *xxxRCSRevToBranch(const char *rev, char *buf);
// Longest value the reader keeps (a log, a revision number, a header
// value): one larger makes the archive unreadable instead of asking the host
// process for that much memory. Skipped values (revision texts and the
// description) may be of any size.
constexpr size_t kRcsMaxText = 64u << 20;

class XxxRCSInput;

// The reader of keywords and values, with the token buffer it collects in
// (from 1024 bytes, doubled whenever fewer than two are left). One lives for
// one parse, so nothing of it outlives the parse.
class XxxRCSParser {
 public:
  // Reads from in (borrowed), or only through the cursor form below.
  explicit XxxRCSParser(XxxRCSInput *in = nullptr) : in_(in) {}
  ~XxxRCSParser();
  XxxRCSParser(const XxxRCSParser &) = delete;
  XxxRCSParser &operator=(const XxxRCSParser &) = delete;

  // Reads one keyword and its value at *cursor, in the text that ends at
  // endOfText. 0 when read (or an optional keyword is absent, *value then
  // untouched), 1 when a required keyword is missing or the text ends early
  // (the cursor is then not moved). The value is a new string (malloc).
  int getKeyWordValue(const char **cursor, const XxxKeyEntry *entry, char **value);
  // The same at the input's position. With value NULL the value is read
  // past without being kept.
  int Read(const XxxKeyEntry *entry, char **value);
  // The last token collected (borrowed until the next read; for error texts,
  // so only its first kErrTextMax bytes are kept on a mismatch).
  const char *lastToken() const { return token_ ? token_ : ""; }
  // True once a value was refused, larger than kRcsMaxText or beyond the
  // memory there is; the error is then set and the parse must stop.
  bool refused() const { return refused_; }

 private:
  enum Outcome { kRead, kAbsent, kFailed };
  Outcome ReadAt(const XxxKeyEntry *entry, char **value);
  Outcome ReadString(char **value);
  Outcome Finish(char **value);
  Outcome Refuse(const char *why);
  bool Reserve(size_t more);
  bool Append(const char *p, size_t n);
  bool Clear();
  void TraceToken(const char *kind) const;
  void CompleteToken();

  XxxRCSInput *in_;
  char *token_ = nullptr;  // xxxMalloc
  size_t size_ = 0;
  size_t len_ = 0;
  bool keep_ = true;            // collect what is read (else only pass it)
  size_t limit_ = kRcsMaxText;  // longest token collected
  bool refused_ = false;
};

#endif
