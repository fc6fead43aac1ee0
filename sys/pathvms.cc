// The VMS path syntax, DEVICE:[DIR.SUB]NAME.EXT. "[000000]" is the top
// directory of a device; a file name always carries its "." even when the
// type is empty ("README.").

#include <cstring>

#include "sys/pathsys.h"

namespace {

// Edits VMS paths by finding the bracketed directory part and changing the text around it. Locate
// derives dirStart, dirEnd and atRoot from the text; the editing methods call it before using
// these fields and again after a change, since an edit makes the offsets stale. SetCanon and
// SetLocal start from the root, add directories one at a time and then the file name. GetCanon
// goes the other way and works on the text alone.
const char kRoot[] = "[000000]";

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

void PathVMS::Locate() {
  const char *t = Text();
  const char *open = static_cast<const char *>(memchr(t, '[', Length()));
  dirStart = open ? static_cast<int>(open - t) : -1;
  dirEnd = -1;
  if (open) {
    const char *close = static_cast<const char *>(memchr(open, ']', End() - open));
    if (close) dirEnd = static_cast<int>(close - t);
  }
  // A missing or unclosed bracket also counts as being at the root. In "D:[000000]" dirStart is 2
  // and dirEnd 9, which gives the length 8.
  atRoot = dirStart < 0 || dirEnd < 0 || (dirEnd - dirStart + 1 == 8 && !memcmp(t + dirStart, kRoot, 8));
}

void PathVMS::GoToRoot() {
  Locate();
  int at = dirStart;
  if (at < 0) {
    // No directory part: the root goes after the device.
    const char *t = Text();
    at = Length();
    while (at > 0 && t[at - 1] != ':') --at;
  }
  // Everything from the bracket on is cut, a file name included: "D:[A.B]X.C" becomes
  // "D:[000000]".
  SetLength(at);
  Append(kRoot);
  Locate();
}

void PathVMS::AddDirectory(const char *name, int len) {
  Locate();
  if (dirStart < 0 || dirEnd < 0) {
    Append("[", 1);
    Append(name, len);
    Append("]", 1);
  } else if (atRoot) {
    // The tail, from "]" on, is saved before the cut. The new name replaces the root marker, so
    // "D:[000000]" plus "A" gives "D:[A]"; otherwise it follows a dot, as in "D:[A.B]".
    StrBuf tail(StrRef(Text() + dirEnd, Length() - dirEnd));
    SetLength(dirStart + 1);
    Append(name, len);
    Append(&tail);
  } else {
    StrBuf tail(StrRef(Text() + dirEnd, Length() - dirEnd));
    SetLength(dirEnd);
    Append(".", 1);
    Append(name, len);
    Append(&tail);
  }
  Locate();
}

void PathVMS::AddFile(const char *name, int len) {
  // An empty name leaves a directory path as it is.
  if (!len) return;
  Append(name, len);
  if (!memchr(name, '.', len)) Append(".", 1);
}

void PathVMS::SetCanon(const StrPtr &root, const StrPtr &canon) {
  StrBuf copy(canon);
  SetFrom(root);
  const char *p = copy.Text();
  const char *end = copy.End();
  // Each piece before a slash is a directory and the rest is the file: "a/b/README" under "D:[W]"
  // gives "D:[W.a.b]README.".
  for (const char *slash; (slash = static_cast<const char *>(memchr(p, '/', end - p))); p = slash + 1)
    AddDirectory(p, static_cast<int>(slash - p));
  AddFile(p, static_cast<int>(end - p));
}

void PathVMS::SetLocal(const StrPtr &root, const StrPtr &local) {
  StrBuf copy(local);
  if (memchr(copy.Text(), ':', copy.Length())) {
    Set(&copy);
    return;
  }
  SetFrom(root);
  const char *p = copy.Text();
  const char *end = copy.End();
  if (p < end && *p == '[') {
    ++p;
    // A leading "-" or "." keeps the root's directory as the base; any other bracket starts at the
    // top of the device. Under "D:[A.B]", "[-.LIB]X.C" steps up to "D:[A]" and ends as
    // "D:[A.LIB]X.C".
    if (p == end || (*p != '-' && *p != '.')) GoToRoot();
    while (p < end && *p == '-') {
      ToParent();
      ++p;
    }
    if (p < end && *p == '.') ++p;
    const char *close = static_cast<const char *>(memchr(p, ']', end - p));
    const char *dirs = close ? close : end;
    while (p < dirs) {
      const char *dot = static_cast<const char *>(memchr(p, '.', dirs - p));
      const char *stop = dot ? dot : dirs;
      if (stop > p) AddDirectory(p, static_cast<int>(stop - p));
      p = dot ? dot + 1 : dirs;
    }
    p = close ? close + 1 : end;
  }
  AddFile(p, static_cast<int>(end - p));
}

int PathVMS::ToParent(StrBuf *file) {
  Locate();
  if (dirStart < 0 || dirEnd < 0) {
    if (file) file->Set(this);
    return 0;
  }
  if (file) file->Set(Text() + dirEnd + 1, Length() - dirEnd - 1);
  if (atRoot) return 0;
  // The file name goes first, then one directory per call: "D:[A.B]X.C", "D:[A.B]", "D:[A]",
  // "D:[000000]". From there on the result is 0.
  if (dirEnd + 1 < Length()) {
    SetLength(dirEnd + 1);
  } else {
    const char *t = Text();
    int dot = dirEnd;
    while (dot > dirStart && t[dot] != '.') --dot;
    if (dot > dirStart) {
      SetLength(dot);
      Append("]", 1);
    } else {
      SetLength(dirStart);
      Append(kRoot);
    }
  }
  Terminate();
  Locate();
  return 1;
}

int PathVMS::GetCanon(const StrPtr &root, StrBuf &target) {
  const char *o = Text(), *oEnd = End();
  const char *r = root.Text(), *rEnd = root.End();
  while (o < oEnd && r < rEnd && Lower(*o) == Lower(*r)) ++o, ++r;
  // The root may end before the bracket, as "D:" does, or close where the path goes deeper. With
  // root "D:[A]" and path "D:[A.B]X.C" the scan stops at "]" against "."; skipping the dot leaves
  // "B]X.C", which becomes "/B/X.C".
  if (r == rEnd) {
    if (o < oEnd && *o == '[') ++o;
  } else if (*r == ']' && o < oEnd && *o == '.') {
    ++o;
  } else {
    return 0;
  }
  if (o == oEnd) return 1;
  target.Append("/", 1);
  const char *close = static_cast<const char *>(memchr(o, ']', oEnd - o));
  if (close) {
    while (o < close) {
      const char *dot = static_cast<const char *>(memchr(o, '.', close - o));
      const char *stop = dot ? dot : close;
      target.Append(o, static_cast<int>(stop - o));
      target.Append("/", 1);
      o = dot ? dot + 1 : close;
    }
    o = close + 1;
  }
  int n = static_cast<int>(oEnd - o);
  // Drops the dot that AddFile puts after a name without a type, so "README." returns to "README".
  if (n && o[n - 1] == '.') --n;
  target.Append(o, n);
  return 1;
}
