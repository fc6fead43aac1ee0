// The classic Mac path syntax: ":" separates components and names compare
// ignoring case. A path that holds ":" but does not begin with it is a full
// path from a volume; one that begins with ":" is relative.

#include <cstring>

#include "sys/pathsys.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EndsIn(const StrPtr &s, char c) { return s.Length() && s[s.Length() - 1] == c; }

void AppendReplacing(StrBuf &out, const StrPtr &s, char from, char to) {
  int at = out.Length();
  out.Append(&s);
  for (char *p = out.Text() + at; p < out.End(); ++p)
    if (*p == from) *p = to;
}

}  // namespace

int PathMAC::IsUnder(StrRef *path, const char *prefix) {
  const char *p = path->Text();
  const char *end = p + path->Length();
  const char *q = prefix;
  while (p < end && *q && Lower(*p) == Lower(*q)) ++p, ++q;
  if (*q) return 0;
  if (q > prefix && q[-1] == ':') {
  } else if (p == end) {
  } else if (*p == ':') {
    ++p;
  } else {
    return 0;
  }
  path->Set(p, static_cast<int>(end - p));
  return 1;
}

void PathMAC::SetCanon(const StrPtr &root, const StrPtr &canon) {
  StrBuf copy(canon);
  SetFrom(root);
  if (!EndsIn(*this, ':')) Append(":", 1);
  AppendReplacing(*this, copy, '/', ':');
}

void PathMAC::SetLocal(const StrPtr &root, const StrPtr &local) {
  StrBuf copy(local);
  StrRef rest(copy);
  if (rest.Length() && rest[0] != ':' && memchr(rest.Text(), ':', rest.Length())) {
    Set(&copy);
    return;
  }
  SetFrom(root);
  if (rest.Length() && rest[0] == ':') rest.Set(rest.Text() + 1, rest.Length() - 1);
  while (rest.Length() && rest[0] == ':') {
    ToParent();
    rest.Set(rest.Text() + 1, rest.Length() - 1);
  }
  if (!Length() || (!EndsIn(*this, ':') && rest.Length())) Append(":", 1);
  Append(&rest);
}

int PathMAC::GetCanon(const StrPtr &root, StrBuf &target) {
  StrBuf prefix(root);
  StrRef rest(*this);
  if (!IsUnder(&rest, prefix.Text())) return 0;
  if (!rest.Length()) return 1;
  if (rest[0] != '/') target.Append("/", 1);
  AppendReplacing(target, rest, ':', '/');
  return 1;
}

int PathMAC::ToParent(StrBuf *file) {
  const char *t = Text();
  int n = Length();
  int end = n;
  if (end > 0 && t[end - 1] == ':') --end;
  int start = end;
  while (start > 0 && t[start - 1] != ':') --start;
  if (file) file->Set(t + start, n - start);
  // Without a separator before the last component there is no parent to go
  // to; a volume name is as far up as a path goes.
  int cut = start > 0 ? start - 1 : 0;
  if (end <= 0 || cut == 0) return 0;
  SetLength(cut);
  Terminate();
  return 1;
}
