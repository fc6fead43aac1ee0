// Reader for RCS archive files: parses the administrative header, the deltas
// and their log messages into an XxxRCSInfo record; revision texts are
// skipped and the description is discarded. The record and everything in it
// is owned by the caller and freed with xxxFreeRCSInfoElem. Failures set the
// error slot at level 2 (the last message set is the one the caller sees).
#ifndef VX_GDM_XXXRCSFILE_H
#define VX_GDM_XXXRCSFILE_H

#include <cstddef>
#include <memory>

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
// cannot be read, the parser's message otherwise).
XxxRCSInfo *xxxGetRCSFileInfo(const char *path);
void xxxFreeRCSInfoElem(XxxRCSInfo *info);
// First record from start onward numbered rev, or NULL.
XxxRCSRevision *xxxFindRCSRevision(XxxRCSRevision *start, const char *rev);
// The branch of rev: "" on the trunk, else rev without its last "." part.
// Written to buf (at least strlen(rev) + 1 bytes) or to a new string.
char *xxxRCSRevToBranch(const char *rev, char *buf);
// The reader of keywords and values, with the token buffer it collects in
// (from 1024 bytes, doubled whenever fewer than two are left). One lives for
// one parse, so nothing of it outlives the parse. It reads up to endOfText.
class XxxRCSParser {
 public:
  XxxRCSParser() = default;
  XxxRCSParser(const XxxRCSParser &) = delete;
  XxxRCSParser &operator=(const XxxRCSParser &) = delete;

  // Reads one keyword and its value at *cursor. 0 when read (or an optional
  // keyword is absent, *value then untouched), 1 when a required keyword is
  // missing or the text ends early. The value is a new string (malloc).
  int getKeyWordValue(const char **cursor, const XxxKeyEntry *entry, char **value);
  // The last token collected (borrowed until the next read; for error texts).
  const char *lastToken() const { return token_ ? token_.get() : ""; }

 private:
  struct FreeDeleter {
    void operator()(char *p) const;
  };
  void Reserve(size_t more);
  void Append(const char *p, size_t n);
  void Clear();
  char *NewToken() const;
  void TraceToken(const char *kind) const;
  void CompleteToken(const char *p);
  int ReadString(const char **cursor, const char *p, char **value);

  std::unique_ptr<char, FreeDeleter> token_;
  size_t size_ = 0;
  size_t len_ = 0;
};

#endif
