#include "gdm/xxxrcsfile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cdscommon/cdscommon.h"
#include "gdm/xxxServerUtil.h"
#include "gdm/xxxexec.h"

extern "C" {
XXX_EXPORT const char *endOfText = NULL;
}

namespace {

constexpr int kMaxBranches = 256;
constexpr int kNoLimit = 1 << 30;

// The administrative header, a delta, the description and a delta text.
enum { kHead, kBranch, kAccess, kSymbols, kLocks, kStrict, kComment, kExpand, kHeaderSlots };
const XxxKeyEntry kHeaderKeys[] = {
    {"head", kHead, true},        {"branch", kBranch, false}, {"access", kAccess, true},
    {"symbols", kSymbols, true},  {"locks", kLocks, true},    {"strict", kStrict, false},
    {"comment", kComment, false}, {"expand", kExpand, false},
};
enum { kDeltaNum, kDate, kAuthor, kState, kBranches, kNext, kDeltaSlots };
const XxxKeyEntry kDeltaKeys[] = {
    {"*", kDeltaNum, true},   {"date", kDate, true},          {"author", kAuthor, true},
    {"state", kState, false}, {"branches", kBranches, false}, {"next", kNext, false},
};
const XxxKeyEntry kDescKey = {"desc", 0, true};
enum { kTextNum, kLog, kText, kTextSlots };
const XxxKeyEntry kTextKeys[] = {{"*", kTextNum, true}, {"log", kLog, true}, {"text", kText, true}};

// Running out of memory while parsing ends the process, as for tokens.
void *NewRecord(size_t size) {
  void *p = calloc(1, size);
  if (!p) {
    systemError("newToken");
    exit(255);
  }
  return p;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

int EndOfFile() {
  FatalGenMsg("RCS parser encountered unexpected end of file");
  return 1;
}

void SplitInto(const char *text, char ***list, int limit) {
  int count = 0, capacity = 0;
  const char *p = text;
  while (*p && count < limit) {
    while (*p && IsBlank(*p)) ++p;
    const char *start = p;
    while (*p && !IsBlank(*p)) ++p;
    if (p == start) break;
    // The list keeps a copy of its own.
    std::string piece(start, static_cast<size_t>(p - start));
    *list = cdsFastAddToStrlist(*list, piece.c_str(), &count, &capacity);
  }
}

void FreeValues(char **values, int n) {
  for (int i = 0; i < n; ++i) free(values[i]);
}

bool IsTrunk(const char *rev) {
  const char *dot = strchr(rev, '.');
  return dot && !strchr(dot + 1, '.');
}

XxxRCSInfo *xxxNewRCSInfo(char **v) {
  XxxRCSInfo *info = static_cast<XxxRCSInfo *>(NewRecord(sizeof(XxxRCSInfo)));
  info->head = v[kHead];
  info->branch = v[kBranch];
  info->symbols = v[kSymbols];
  info->comment = v[kComment];
  info->expand = v[kExpand];
  if (v[kStrict]) {
    info->strict = 1;
    free(v[kStrict]);
  }
  char **pieces = NULL;
  SplitInto(v[kLocks], &pieces, kNoLimit);
  int count = 0, capacity = 0;
  for (char **p = pieces; p && *p; ++p) {
    char *colon = strchr(*p, ':');
    if (!colon) continue;
    *colon = '\0';
    info->locks = cdsFastAddToStrlist(info->locks, *p, &count, &capacity);
    info->locks = cdsFastAddToStrlist(info->locks, colon + 1, &count, &capacity);
  }
  cdsFreeStrlist(pieces);
  free(v[kLocks]);
  SplitInto(v[kAccess], &info->access, kNoLimit);
  free(v[kAccess]);
  return info;
}

void addRCSRevision(XxxRCSInfo *info, char **v) {
  XxxRCSRevision *r = static_cast<XxxRCSRevision *>(NewRecord(sizeof(XxxRCSRevision)));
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
  if (v[kBranches]) SplitInto(v[kBranches], &r->branches, kMaxBranches);
  free(v[kNext]);
  free(v[kBranches]);
}

// A branch names the first revision of that name from its own place in the
// list on. Searching the rest of the list for each branch was quadratic in
// an archive that anyone who may write the archive folder can make, so the
// places of each name are gathered once, in list order.
using RevisionPlaces = std::unordered_map<std::string_view, std::vector<std::pair<int, XxxRCSRevision *>>>;

RevisionPlaces PlacesOf(XxxRCSRevision *revisions) {
  RevisionPlaces places;
  int at = 0;
  for (XxxRCSRevision *r = revisions; r; r = r->next, ++at) {
    if (r->revision) places[r->revision].emplace_back(at, r);
  }
  return places;
}

XxxRCSRevision *FindFrom(const RevisionPlaces &places, int at, const char *rev) {
  auto named = places.find(rev);
  if (named == places.end()) return NULL;
  auto first = std::lower_bound(named->second.begin(), named->second.end(), at,
                                [](const std::pair<int, XxxRCSRevision *> &p, int a) { return p.first < a; });
  return first == named->second.end() ? NULL : first->second;
}

void PostProcess(XxxRCSInfo *info) {
  const RevisionPlaces places = PlacesOf(info->revisions);
  int at = 0;
  for (XxxRCSRevision *r = info->revisions; r; r = r->next, ++at) {
    if (!info->current) {
      if (!info->branch) {
        info->current = r;
      } else if (r->rflags & kRevTip) {
        char *branch = xxxRCSRevToBranch(r->revision, NULL);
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

// Reads the entries of one keyword table; on a missing required keyword
// sets the corrupt-file error and frees what was read.
bool ReadSection(XxxRCSParser *parser, const char **cursor, const XxxKeyEntry *keys, int n, char **values,
                 const char *path) {
  for (int i = 0; i < n; ++i) {
    if (parser->getKeyWordValue(cursor, &keys[i], &values[keys[i].slot]) != 0) {
      FatalGenMsg("Corrupt RCS file %s: expected keyword <%s>, got <%s>", path, keys[i].keyword,
                  parser->lastToken());
      FreeValues(values, n);
      return false;
    }
  }
  return true;
}

}  // namespace

void XxxRCSParser::FreeDeleter::operator()(char *p) const { free(p); }

void XxxRCSParser::Reserve(size_t more) {
  if (token_ && len_ + more + 2 <= size_) return;
  size_t size = size_ ? size_ : 1024;
  while (len_ + more + 2 > size) size *= 2;
  char *grown = static_cast<char *>(realloc(token_.get(), size));
  if (!grown) {
    systemError("newToken");
    exit(255);
  }
  token_.release();
  token_.reset(grown);
  size_ = size;
}

void XxxRCSParser::Append(const char *p, size_t n) {
  Reserve(n);
  memcpy(token_.get() + len_, p, n);
  len_ += n;
  token_.get()[len_] = '\0';
}

void XxxRCSParser::Clear() {
  len_ = 0;
  Reserve(0);
  token_.get()[0] = '\0';
}

char *XxxRCSParser::NewToken() const {
  char *copy = static_cast<char *>(malloc(len_ + 1));
  if (!copy) {
    systemError("newToken");
    exit(255);
  }
  memcpy(copy, token_.get(), len_ + 1);
  return copy;
}

void XxxRCSParser::TraceToken(const char *kind) const {
  if (!(gDebug & kDebugRcsTokens)) return;
  fprintf(stderr, "%s: <%s> ", kind, token_.get());
  if (kind[0] == 'V') fputs("\n", stderr);
}

// Finishes the token after a mismatch so the error text shows all of it.
void XxxRCSParser::CompleteToken(const char *p) {
  const char *start = p;
  while (p <= endOfText && !IsBlank(*p) && *p != ';') ++p;
  Append(start, static_cast<size_t>(p - start));
}

// Reads an "@" string whose opening "@" is at p; "@@" stands for one "@".
int XxxRCSParser::ReadString(const char **cursor, const char *p, char **value) {
  ++p;
  for (;;) {
    if (p > endOfText) return EndOfFile();
    const char *at = static_cast<const char *>(memchr(p, '@', static_cast<size_t>(endOfText - p + 1)));
    if (!at) return EndOfFile();
    Append(p, static_cast<size_t>(at - p));
    if (at < endOfText && at[1] == '@') {
      Append("@", 1);
      p = at + 2;
      continue;
    }
    p = at + 1;
    if (p <= endOfText && *p == ';') ++p;
    *value = NewToken();
    TraceToken("Val");
    *cursor = p;
    return 0;
  }
}

int XxxRCSParser::getKeyWordValue(const char **cursor, const XxxKeyEntry *entry, char **value) {
  enum State { kSkip, kKeyword, kValue };
  const bool revision = entry->keyword[0] == '*' && entry->keyword[1] == '\0';
  const size_t kwLen = strlen(entry->keyword);
  const char *p = *cursor;
  State state = kSkip, following = kKeyword;
  Clear();
  for (;;) {
    if (p > endOfText) return EndOfFile();
    char c = *p;
    if (state == kSkip) {
      if (IsBlank(c)) {
        ++p;
        continue;
      }
      Clear();
      state = following;
      following = following == kKeyword ? kValue : kKeyword;
      if (state == kValue && c == '@') return ReadString(cursor, p, value);
      continue;
    }
    if (state == kKeyword) {
      if (IsBlank(c) || c == ';') {
        TraceToken("Key");
        if (revision) {
          *value = NewToken();
          *cursor = p + 1;
          return 0;
        }
        if (len_ != kwLen) return entry->required ? 1 : 0;
        state = kSkip;
        following = kValue;
        continue;
      }
      if (!revision && (len_ >= kwLen || c != entry->keyword[len_])) {
        CompleteToken(p);
        return entry->required ? 1 : 0;
      }
      Append(&c, 1);
      ++p;
      continue;
    }
    // A plain value runs to the next ";".
    const char *semi = static_cast<const char *>(memchr(p, ';', static_cast<size_t>(endOfText - p + 1)));
    if (!semi) return EndOfFile();
    Append(p, static_cast<size_t>(semi - p));
    *value = NewToken();
    TraceToken("Val");
    *cursor = semi + 1;
    return 0;
  }
}

char *xxxRCSRevToBranch(const char *rev, char *buf) {
  size_t n = 0;
  if (!IsTrunk(rev)) {
    const char *dot = strrchr(rev, '.');
    n = dot ? static_cast<size_t>(dot - rev) : strlen(rev);
  }
  if (!buf) return strndup(rev, n);
  memcpy(buf, rev, n);
  buf[n] = '\0';
  return buf;
}

XxxRCSRevision *xxxFindRCSRevision(XxxRCSRevision *start, const char *rev) {
  for (XxxRCSRevision *r = start; r; r = r->next) {
    if (strcmp(r->revision, rev) == 0) return r;
  }
  return NULL;
}

namespace {

// The archive's bytes for the length of one parse.
class ArchiveText {
 public:
  explicit ArchiveText(const char *path) : text_(static_cast<char *>(xxxMapFile(path, &len_))) {}
  ~ArchiveText() { xxxUnMapFile(text_, len_); }
  ArchiveText(const ArchiveText &) = delete;
  ArchiveText &operator=(const ArchiveText &) = delete;
  const char *data() const { return text_; }
  size_t size() const { return len_; }

 private:
  size_t len_ = 0;
  char *text_;
};

// Reads the deltas and the delta texts that follow the header into info.
// False, with the error set, for a corrupt archive.
bool ReadBody(XxxRCSParser *parser, const char **cur, XxxRCSInfo *info, const char *path) {
  // Delta texts name their revision; the first record of a number wins.
  std::unordered_map<std::string_view, XxxRCSRevision *> byNumber;
  for (;;) {
    char *desc = NULL;
    if (parser->getKeyWordValue(cur, &kDescKey, &desc) == 0) {
      free(desc);
      break;
    }
    char *delta[kDeltaSlots] = {};
    if (!ReadSection(parser, cur, kDeltaKeys, kDeltaSlots, delta, path)) return false;
    addRCSRevision(info, delta);
    XxxRCSRevision *added = info->revisions->prev;
    byNumber.emplace(added->revision, added);
  }
  while (*cur != endOfText) {
    char *dt[kTextSlots] = {};
    if (!ReadSection(parser, cur, kTextKeys, kTextSlots, dt, path)) return false;
    auto found = byNumber.find(dt[kTextNum]);
    if (found == byNumber.end()) {
      FatalGenMsg("addRCSLogToRevision: can't find deltatext for rev %s", dt[kTextNum]);
      free(dt[kLog]);
    } else {
      free(found->second->log);
      found->second->log = dt[kLog];
    }
    free(dt[kTextNum]);
    free(dt[kText]);
  }
  return true;
}

}  // namespace

XxxRCSInfo *xxxGetRCSFileInfo(const char *path) {
  ArchiveText text(path);
  if (!text.data()) return NULL;
  endOfText = text.data() + text.size() - 1;
  const char *cur = text.data();
  XxxRCSParser parser;
  char *header[kHeaderSlots] = {};
  if (!ReadSection(&parser, &cur, kHeaderKeys, kHeaderSlots, header, path)) return NULL;
  XxxRCSInfo *info = xxxNewRCSInfo(header);
  if (!ReadBody(&parser, &cur, info, path)) {
    xxxFreeRCSInfoElem(info);
    return NULL;
  }
  PostProcess(info);
  if (gDebug & kDebugRcsDump) Dump(info);
  return info;
}

void xxxFreeRCSInfoElem(XxxRCSInfo *info) {
  if (!info) return;
  XxxRCSRevision *r = info->revisions;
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
