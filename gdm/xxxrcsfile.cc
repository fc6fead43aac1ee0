#include "gdm/xxxrcsfile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "cdscommon/cdscommon.h"
#include "gdm/xxxServerUtil.h"
#include "gdm/xxxalloc.h"
#include "gdm/xxxrcsinput.h"

extern "C" {
// Points at the last byte, not one past it: p > endOfText means the end, and endOfText - p + 1
// bytes remain. It is meaningful only while the archive text of the parse exists.
XXX_EXPORT const char *endOfText = NULL;
}

namespace {

// Branches of one revision beyond this number are dropped.
constexpr int kMaxBranches = 256;
constexpr int kNoLimit = 1 << 30;

// The administrative header, a delta, the description and a delta text.
enum { kHead, kBranch, kAccess, kSymbols, kLocks, kStrict, kComment, kExpand, kHeaderSlots };
// Entries stand in file order, and the slot says where the value goes. An optional keyword that is
// absent leaves its slot NULL; a missing required one makes the archive corrupt.
const XxxKeyEntry kHeaderKeys[] = {
    {"head", kHead, true},        {"branch", kBranch, false}, {"access", kAccess, true},
    {"symbols", kSymbols, true},  {"locks", kLocks, true},    {"strict", kStrict, false},
    {"comment", kComment, false}, {"expand", kExpand, false},
};
enum { kDeltaNum, kDate, kAuthor, kState, kBranches, kNext, kDeltaSlots };
// The keyword "*" takes whatever token comes next, here the revision number.
const XxxKeyEntry kDeltaKeys[] = {
    {"*", kDeltaNum, true},   {"date", kDate, true},          {"author", kAuthor, true},
    {"state", kState, false}, {"branches", kBranches, false}, {"next", kNext, false},
};
const XxxKeyEntry kDescKey = {"desc", 0, true};
enum { kTextNum, kLog, kText, kTextSlots };
const XxxKeyEntry kTextKeys[] = {{"*", kTextNum, true}, {"log", kLog, true}, {"text", kText, true}};

const char kOutOfMemory[] = "RCS parser ran out of memory";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The 1 is a failure even for an optional keyword, as nothing can follow.
int EndOfFile() {
  FatalGenMsg("RCS parser encountered unexpected end of file");
  return 1;
}

// Appends a copy of s; false when memory ran out (the list stays whole).
bool AddTo(char ***list, const char *s, int *count, int *capacity) {
  char **grown = cdsFastAddToStrlist(*list, s, count, capacity);
  if (!grown) return false;
  *list = grown;
  return true;
}

// False when memory ran out; what was split so far stays in the list.
bool SplitInto(const char *text, char ***list, int limit) {
  int count = 0, capacity = 0;
  const char *p = text;
  while (*p && count < limit) {
    while (*p && IsBlank(*p)) ++p;
    const char *start = p;
    while (*p && !IsBlank(*p)) ++p;
    if (p == start) break;
    char *piece = xxxStrndup(start, static_cast<size_t>(p - start));
    bool added = piece && AddTo(list, piece, &count, &capacity);
    free(piece);
    if (!added) return false;
  }
  return true;
}

void FreeValues(char **values, int n) {
  for (int i = 0; i < n; ++i) free(values[i]);
}

bool IsTrunk(const char *rev) {
  const char *dot = strchr(rev, '.');
  return dot && !strchr(dot + 1, '.');
}

// Splits "user:revision" pieces into the pair list.
bool SplitLocks(const char *text, char ***locks) {
  char **pieces = NULL;
  bool ok = SplitInto(text, &pieces, kNoLimit);
  int count = 0, capacity = 0;
  for (char **p = pieces; ok && p && *p; ++p) {
    char *colon = strchr(*p, ':');
    if (!colon) continue;
    *colon = '\0';
    ok = AddTo(locks, *p, &count, &capacity) && AddTo(locks, colon + 1, &count, &capacity);
  }
  cdsFreeStrlist(pieces);
  return ok;
}

// Takes the header values; NULL when memory ran out (all of them freed).
XxxRCSInfo *xxxNewRCSInfo(char **v) {
  XxxRCSInfo *info = static_cast<XxxRCSInfo *>(xxxCalloc(1, sizeof(XxxRCSInfo)));
  if (!info) {
    FreeValues(v, kHeaderSlots);
    return NULL;
  }
  info->head = v[kHead];
  info->branch = v[kBranch];
  info->symbols = v[kSymbols];
  info->comment = v[kComment];
  info->expand = v[kExpand];
  if (v[kStrict]) {
    info->strict = 1;
    free(v[kStrict]);
  }
  bool ok = SplitLocks(v[kLocks], &info->locks) && SplitInto(v[kAccess], &info->access, kNoLimit);
  free(v[kLocks]);
  free(v[kAccess]);
  if (ok) return info;
  xxxFreeRCSInfoElem(info);
  return NULL;
}

// Takes the delta values; false when memory ran out (all of them freed).
bool addRCSRevision(XxxRCSInfo *info, char **v) {
  XxxRCSRevision *r = static_cast<XxxRCSRevision *>(xxxCalloc(1, sizeof(XxxRCSRevision)));
  if (!r) {
    FreeValues(v, kDeltaSlots);
    return false;
  }
  r->revision = v[kDeltaNum];
  r->date = v[kDate];
  r->author = v[kAuthor];
  r->state = v[kState];
  r->rflags = IsTrunk(r->revision) ? kRevTrunk : kRevBranch;
  if (!info->revisions) {
    info->revisions = r;
    r->prev = r;
    r->rflags |= kRevTip;
  } else {
    XxxRCSRevision *last = info->revisions->prev;
    last->next = r;
    r->prev = last;
    info->revisions->prev = r;
    if ((r->rflags & kRevBranch) && (!v[kNext] || !*v[kNext])) r->rflags |= kRevTip;
  }
  bool ok = !v[kBranches] || SplitInto(v[kBranches], &r->branches, kMaxBranches);
  free(v[kNext]);
  free(v[kBranches]);
  return ok;
}

// Delta texts name their revision, and a branch names the first revision
// of that name from its own place in the list on. Searching the list for
// each was quadratic in an archive that anyone who may write the archive
// folder can make, so the places of the names are gathered once and sorted
// by name and then by place.
struct Place {
  std::string_view name;
  int at;
  XxxRCSRevision *rev;
  bool operator<(const Place &o) const { return name != o.name ? name < o.name : at < o.at; }
};
using RevisionPlaces = std::vector<Place>;

RevisionPlaces PlacesOf(XxxRCSRevision *revisions) {
  RevisionPlaces places;
  int at = 0;
  for (XxxRCSRevision *r = revisions; r; r = r->next) ++at;
  places.reserve(static_cast<size_t>(at));
  at = 0;
  for (XxxRCSRevision *r = revisions; r; r = r->next, ++at) places.push_back({r->revision, at, r});
  std::sort(places.begin(), places.end());
  return places;
}

// The first revision named rev at place at or later, or NULL.
XxxRCSRevision *FindFrom(const RevisionPlaces &places, int at, const char *rev) {
  auto first = std::lower_bound(places.begin(), places.end(), Place{rev, at, NULL});
  return first != places.end() && first->name == rev ? first->rev : NULL;
}

// False when memory ran out.
bool PostProcess(XxxRCSInfo *info, const RevisionPlaces &places) {
  int at = 0;
  for (XxxRCSRevision *r = info->revisions; r; r = r->next, ++at) {
    if (!info->current) {
      if (!info->branch) {
        info->current = r;
      } else if (r->rflags & kRevTip) {
        char *branch = xxxRCSRevToBranch(r->revision, NULL);
        if (!branch) return false;
        if (strcmp(branch, info->branch) == 0) info->current = r;
        free(branch);
      }
    }
    if (r->rflags & kRevTrunk) {
      r->parent = r->next && (r->next->rflags & kRevTrunk) ? r->next : NULL;
    } else if (!r->parent) {
      r->parent = r->prev;
    }
    for (char **b = r->branches; b && *b; ++b) {
      if (XxxRCSRevision *start = FindFrom(places, at, *b)) start->parent = r;
    }
  }
  return true;
}

void Dump(const XxxRCSInfo *info) {
  fputs("-------------------\n", stderr);
  fprintf(stderr, "Head: %s\n", info->head);
  fprintf(stderr, "Branch: %s\n", info->branch ? info->branch : "-- NO DEF BRANCH --");
  fprintf(stderr, "Current Version: %s\n", info->current ? info->current->revision : "");
  if (info->access && *info->access) {
    for (char **a = info->access; *a; ++a) fprintf(stderr, "Access: %s\n", *a);
  } else {
    fputs("Access: NO LIST\n", stderr);
  }
  fprintf(stderr, "Symbols: %s\n", info->symbols);
  if (info->locks && *info->locks) {
    for (char **l = info->locks; l[0] && l[1]; l += 2) fprintf(stderr, "Locks: %s : %s\n", l[0], l[1]);
  } else {
    fputs("locks: NONE\t", stderr);
  }
  fprintf(stderr, "Strict = %s\n", info->strict ? "TRUE" : "FALSE");
  if (info->comment)
    fprintf(stderr, "comment: %s\n", info->comment);
  else
    fputs("-- NO COMMENT --", stderr);
  if (info->expand)
    fprintf(stderr, "expand: %s\n", info->expand);
  else
    fputs("-- NO EXPAND --", stderr);
  for (const XxxRCSRevision *r = info->revisions; r; r = r->next) {
    fprintf(stderr, "-->Revision %s Parent %s [%s %s]", r->revision, r->parent ? r->parent->revision : "",
            (r->rflags & kRevTrunk) ? "TRUNK" : "BRANCH", (r->rflags & kRevTip) ? "TIP" : "non-TIP");
    fprintf(stderr, " Auth %s St %s\n", r->author, r->state ? r->state : "");
    if (r->branches && *r->branches) {
      fputs("Branches", stderr);
      for (char **b = r->branches; *b; ++b) fprintf(stderr, "\t%s", *b);
      fputs("\n", stderr);
    }
    fprintf(stderr, "Log: <%s>\n", r->log ? r->log : "");
  }
}

// Reads the entries of one keyword table (the value for skipSlot is passed
// over); on a missing required keyword sets the corrupt-file error and frees
// what was read.
bool ReadSection(XxxRCSParser *parser, const XxxKeyEntry *keys, int n, char **values, const char *path,
                 int skipSlot = -1) {
  for (int i = 0; i < n; ++i) {
    char **value = keys[i].slot == skipSlot ? NULL : &values[keys[i].slot];
    if (parser->Read(&keys[i], value) != 0) {
      // A refused value has said why already.
      if (!parser->refused()) {
        FatalGenMsg("Corrupt RCS file %s: expected keyword <%s>, got <%s>", path, keys[i].keyword,
                    parser->lastToken());
      }
      FreeValues(values, n);
      return false;
    }
  }
  return true;
}

}  // namespace

XxxRCSParser::~XxxRCSParser() { free(token_); }

XxxRCSParser::Outcome XxxRCSParser::Refuse(const char *why) {
  refused_ = true;
  FatalGenMsg("%s", why);
  return kFailed;
}

bool XxxRCSParser::Reserve(size_t more) {
  size_t need = len_ + more + 2;
  if (token_ && need <= size_) return true;
  size_t size = size_ ? size_ : 1024;
  while (size < need) size *= 2;
  // Never more than the longest token plus its NUL and spare byte.
  if (limit_ != SIZE_MAX) size = std::max(need, std::min(size, limit_ + 2));
  char *grown = static_cast<char *>(xxxRealloc(token_, size));
  if (!grown) {
    Refuse(kOutOfMemory);
    return false;
  }
  token_ = grown;
  size_ = size;
  return true;
}

bool XxxRCSParser::Append(const char *p, size_t n) {
  if (!keep_ || n == 0) return true;
  if (n > limit_ - len_) {
    Refuse("RCS parser refused a text larger than 64 MB");
    return false;
  }
  if (!Reserve(n)) return false;
  memcpy(token_ + len_, p, n);
  len_ += n;
  token_[len_] = '\0';
  return true;
}

bool XxxRCSParser::Clear() {
  len_ = 0;
  if (!Reserve(0)) return false;
  token_[0] = '\0';
  return true;
}

void XxxRCSParser::TraceToken(const char *kind) const {
  if (!(gDebug & kDebugRcsTokens)) return;
  fprintf(stderr, "%s: <%s> ", kind, lastToken());
  if (kind[0] == 'V') fputs("\n", stderr);
}

// Finishes the token after a mismatch so the error text shows it; the text
// holds kErrTextMax characters, so more of the token would never be seen.
void XxxRCSParser::CompleteToken() {
  const long long from = in_->Tell();
  size_t n;
  while (len_ < static_cast<size_t>(kErrTextMax)) {
    const char *p = in_->Window(&n);
    if (!p) break;
    size_t i = 0;
    while (i < n && !IsBlank(p[i]) && p[i] != ';') ++i;
    if (!Append(p, std::min(i, static_cast<size_t>(kErrTextMax) - len_))) break;
    in_->Advance(i);
    if (i < n) break;
  }
  in_->Seek(from);
}

// Hands the value over (or only traces it when it is not kept).
XxxRCSParser::Outcome XxxRCSParser::Finish(char **value) {
  TraceToken("Val");
  if (!value) return kRead;
  if (len_ < kRcsInputBuf) {
    // Most values are short: a copy, and the buffer serves the next token.
    *value = static_cast<char *>(xxxMalloc(len_ + 1));
    if (!*value) return Refuse(kOutOfMemory);
    memcpy(*value, token_, len_ + 1);
    return kRead;
  }
  // A large one is handed over itself, so that it is never held twice.
  char *fit = static_cast<char *>(xxxRealloc(token_, len_ + 1));
  *value = fit ? fit : token_;
  token_ = nullptr;
  size_ = len_ = 0;
  return kRead;
}

// Reads an "@" string whose opening "@" is at the position; "@@" stands for
// one "@". At the end of the text the token holds what came before the
// last "@@", as a reader of the whole text would have collected.
XxxRCSParser::Outcome XxxRCSParser::ReadString(char **value) {
  in_->Advance(1);
  size_t beforeEnd = len_;
  for (;;) {
    size_t n;
    const char *p = in_->Window(&n);
    if (!p) {
      len_ = std::min(len_, beforeEnd);
      if (token_) token_[len_] = '\0';
      EndOfFile();
      return kFailed;
    }
    const char *at = static_cast<const char *>(memchr(p, '@', n));
    size_t take = at ? static_cast<size_t>(at - p) : n;
    if (!Append(p, take)) return kFailed;
    in_->Advance(take);
    if (!at) continue;
    in_->Advance(1);
    p = in_->Window(&n);
    if (p && *p == '@') {
      if (!Append("@", 1)) return kFailed;
      in_->Advance(1);
      beforeEnd = len_;
      continue;
    }
    if (p && *p == ';') in_->Advance(1);
    return Finish(value);
  }
}

// The three-state reader (blank-skipping, keyword, value) over the input.
XxxRCSParser::Outcome XxxRCSParser::ReadAt(const XxxKeyEntry *entry, char **value) {
  enum State { kSkip, kKeyword, kValue };
  const bool revision = entry->keyword[0] == '*' && entry->keyword[1] == '\0';
  const size_t kwLen = strlen(entry->keyword);
  State state = kSkip, following = kKeyword;
  keep_ = true;
  limit_ = kRcsMaxText;
  if (!Clear()) return kFailed;
  for (;;) {
    size_t n;
    const char *p = in_->Window(&n);
    if (!p) {
      // A plain value is collected only once its ";" is found.
      if (state == kValue) len_ = 0;
      if (token_) token_[len_] = '\0';
      EndOfFile();
      return kFailed;
    }
    if (state == kSkip) {
      size_t i = 0;
      while (i < n && IsBlank(p[i])) ++i;
      in_->Advance(i);
      if (i == n) continue;
      if (!Clear()) return kFailed;
      state = following;
      following = following == kKeyword ? kValue : kKeyword;
      if (state == kValue && !value) {
        // Passed over, not kept; kept only to be traced.
        keep_ = (gDebug & kDebugRcsTokens) != 0;
        limit_ = SIZE_MAX;
      }
      if (state == kValue && p[i] == '@') return ReadString(value);
      continue;
    }
    if (state == kKeyword) {
      char c = *p;
      if (IsBlank(c) || c == ';') {
        TraceToken("Key");
        if (revision) {
          in_->Advance(1);
          return Finish(value);
        }
        if (len_ != kwLen) return kAbsent;
        state = kSkip;
        following = kValue;
        continue;
      }
      if (!revision && (len_ >= kwLen || c != entry->keyword[len_])) {
        CompleteToken();
        return kAbsent;
      }
      if (!Append(&c, 1)) return kFailed;
      in_->Advance(1);
      continue;
    }
    // A plain value runs to the next ";".
    const char *semi = static_cast<const char *>(memchr(p, ';', n));
    size_t take = semi ? static_cast<size_t>(semi - p) : n;
    if (!Append(p, take)) return kFailed;
    in_->Advance(take);
    if (!semi) continue;
    in_->Advance(1);
    return Finish(value);
  }
}

int XxxRCSParser::Read(const XxxKeyEntry *entry, char **value) {
  if (refused_) return 1;
  const long long start = in_->Tell();
  Outcome got = ReadAt(entry, value);
  if (refused_) return 1;
  if (got == kRead) return 0;
  // The same text is read again for what comes next.
  in_->Seek(start);
  return got == kAbsent && !entry->required ? 0 : 1;
}

int XxxRCSParser::getKeyWordValue(const char **cursor, const XxxKeyEntry *entry, char **value) {
  XxxRCSInput text(*cursor, endOfText);
  XxxRCSInput *saved = in_;
  in_ = &text;
  int got = Read(entry, value);
  in_ = saved;
  *cursor += text.Tell();
  return got;
}

char *xxxRCSRevToBranch(const char *rev, char *buf) {
  size_t n = 0;
  if (!IsTrunk(rev)) {
    const char *dot = strrchr(rev, '.');
    n = dot ? static_cast<size_t>(dot - rev) : strlen(rev);
  }
  if (!buf) return xxxStrndup(rev, n);
  memcpy(buf, rev, n);
  buf[n] = '\0';
  return buf;
}

// Searches from start onwards, so passing a later record limits the search to the rest of the
// list.
XxxRCSRevision *xxxFindRCSRevision(XxxRCSRevision *start, const char *rev) {
  for (XxxRCSRevision *r = start; r; r = r->next) {
    if (strcmp(r->revision, rev) == 0) return r;
  }
  return NULL;
}

namespace {

struct InfoFree {
  void operator()(XxxRCSInfo *info) const { xxxFreeRCSInfoElem(info); }
};
using InfoPtr = std::unique_ptr<XxxRCSInfo, InfoFree>;

bool OutOfMemory() {
  FatalGenMsg("%s", kOutOfMemory);
  return false;
}

// Reads the deltas that follow the header into info. False, with the error
// set, for a corrupt archive.
bool ReadDeltas(XxxRCSParser *parser, XxxRCSInfo *info, const char *path) {
  for (;;) {
    // The description is read past, not kept.
    if (parser->Read(&kDescKey, NULL) == 0) return true;
    if (parser->refused()) return false;
    char *delta[kDeltaSlots] = {};
    if (!ReadSection(parser, kDeltaKeys, kDeltaSlots, delta, path)) return false;
    if (!addRCSRevision(info, delta)) return OutOfMemory();
  }
}

// Reads the delta texts, storing each log with its revision. False, with
// the error set, for a corrupt archive.
bool ReadDeltaTexts(XxxRCSParser *parser, XxxRCSInput *in, const RevisionPlaces &places, const char *path) {
  while (in->Tell() != in->last()) {
    char *dt[kTextSlots] = {};
    // The edit script, the bulk of an archive, is read past, not kept.
    if (!ReadSection(parser, kTextKeys, kTextSlots, dt, path, kText)) return false;
    // The first record of a number wins.
    if (XxxRCSRevision *found = FindFrom(places, 0, dt[kTextNum])) {
      free(found->log);
      found->log = dt[kLog];
    } else {
      FatalGenMsg("addRCSLogToRevision: can't find deltatext for rev %s", dt[kTextNum]);
      free(dt[kLog]);
    }
    free(dt[kTextNum]);
  }
  return true;
}

XxxRCSInfo *Parse(const char *path) {
  XxxRCSInput in(path);
  if (!in.ok()) {
    if (in.noMemory()) OutOfMemory();
    return NULL;
  }
  XxxRCSParser parser(&in);
  char *header[kHeaderSlots] = {};
  if (!ReadSection(&parser, kHeaderKeys, kHeaderSlots, header, path)) return NULL;
  InfoPtr info(xxxNewRCSInfo(header));
  if (!info) {
    OutOfMemory();
    return NULL;
  }
  if (!ReadDeltas(&parser, info.get(), path)) return NULL;
  const RevisionPlaces places = PlacesOf(info->revisions);
  if (!ReadDeltaTexts(&parser, &in, places, path)) return NULL;
  // Bytes that went missing while we read make the archive unreadable,
  // however the parse came out.
  if (in.broken()) return NULL;
  if (!PostProcess(info.get(), places)) {
    OutOfMemory();
    return NULL;
  }
  if (gDebug & kDebugRcsDump) Dump(info.get());
  return info.release();
}

}  // namespace

XxxRCSInfo *xxxGetRCSFileInfo(const char *path) {
  // The containers of the parse report exhausted memory by throwing; in the
  // host's process that must become a failure, never an escape.
  try {
    return Parse(path);
  } catch (const std::bad_alloc &) {
    OutOfMemory();
    return NULL;
  }
}

void xxxFreeRCSInfoElem(XxxRCSInfo *info) {
  if (!info) return;
  XxxRCSRevision *r = info->revisions;
  // Follows next only, as the prev links form a ring at the first record. current and parent point
  // into this same list and are not freed separately.
  while (r) {
    XxxRCSRevision *next = r->next;
    free(r->revision);
    free(r->date);
    free(r->author);
    free(r->state);
    cdsFreeStrlist(r->branches);
    free(r->log);
    free(r);
    r = next;
  }
  free(info->head);
  free(info->branch);
  cdsFreeStrlist(info->access);
  free(info->symbols);
  cdsFreeStrlist(info->locks);
  free(info->comment);
  free(info->expand);
  free(info);
}
