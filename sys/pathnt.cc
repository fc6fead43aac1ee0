// The NT path syntax. Both "/" and "\" separate components on input and "\"
// is written; "D:" names a drive and two leading backslashes a network
// share. All scanning steps over whole characters of the client character
// set, since a double-byte character may end in the byte of "\".

#include <cstring>
#include <memory>
#include <vector>

#include "i18n/charstep.h"
#include "sys/filesys.h"
#include "sys/pathsys.h"

namespace {

// The character boundaries of a text: starts[i] is where character i
// begins; the last entry is the end of the text.
class NtChars {
 public:
  NtChars(const char *text, int len) {
    const char *end = text + len;
    std::unique_ptr<CharStep> step(CharStep::Create(const_cast<char *>(text), FileSys::GetCharSet()));
    const char *p = text;
    while (p < end) {
      starts.push_back(static_cast<int>(p - text));
      const char *next = step->Next();
      // A stepper that stalls on a zero byte still moves one byte on.
      if (next <= p) next = p + 1;
      p = next < end ? next : end;
    }
    starts.push_back(len);
    base = text;
  }

  int Count() const { return static_cast<int>(starts.size()) - 1; }
  int Start(int i) const { return starts[i]; }
  int Size(int i) const { return starts[i + 1] - starts[i]; }
  // A one-byte character equal to c.
  bool Is(int i, char c) const { return Size(i) == 1 && base[starts[i]] == c; }
  bool IsSep(int i) const { return Is(i, '/') || Is(i, '\\'); }

 private:
  std::vector<int> starts;
  const char *base;
};

bool StartsWithDrive(const NtChars &c) { return c.Count() >= 2 && c.Is(1, ':'); }
bool StartsWithUnc(const NtChars &c) { return c.Count() >= 2 && c.Is(0, '\\') && c.Is(1, '\\'); }

char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EndsInSep(const StrPtr &s) {
  NtChars c(s.Text(), s.Length());
  return c.Count() && c.IsSep(c.Count() - 1);
}

}  // namespace

int PathNT::IsUnder(StrRef *path, const char *prefix) {
  NtChars pc(path->Text(), path->Length());
  StrRef pre(prefix);
  NtChars qc(pre.Text(), pre.Length());
  int i = 0;
  for (; i < qc.Count(); ++i) {
    if (i >= pc.Count()) return 0;
    if (pc.IsSep(i) && qc.IsSep(i)) continue;
    if (pc.Size(i) != qc.Size(i)) return 0;
    const char *a = path->Text() + pc.Start(i);
    const char *b = prefix + qc.Start(i);
    // Only ASCII letters have a case: the bytes of a double-byte character
    // (Shift-JIS 83 41 and 83 61 are two characters) compare exactly.
    if (pc.Size(i) == 1 ? Fold(*a) != Fold(*b) : memcmp(a, b, pc.Size(i)) != 0) return 0;
  }
  int at = i;
  if (at == pc.Count() || (qc.Count() && qc.IsSep(qc.Count() - 1))) {
  } else if (pc.IsSep(at)) {
    ++at;
  } else {
    return 0;
  }
  int off = pc.Start(at);
  path->Set(path->Text() + off, path->Length() - off);
  return 1;
}

void PathNT::SetCanon(const StrPtr &root, const StrPtr &canon) {
  StrBuf copy(canon);
  if (root == "null")
    Clear();
  else
    SetFrom(root);
  if (Length() && !EndsInSep(*this)) Append("\\", 1);
  int from = Length();
  Append(&copy);
  for (char *p = Text() + from; p < End(); ++p)
    if (*p == '/') *p = '\\';
}

void PathNT::SetLocal(const StrPtr &root, const StrPtr &local) {
  StrBuf rootCopy(root);
  StrBuf localCopy(local);
  StrRef rest(localCopy);
  Clear();

  NtChars lc(rest.Text(), rest.Length());
  NtChars rc(rootCopy.Text(), rootCopy.Length());
  if (StartsWithDrive(lc)) {
    int n = lc.Start(2);
    Append(rest.Text(), n);
    rest.Set(rest.Text() + n, rest.Length() - n);
    // A root on some drive says nothing about the current directory of
    // another; and the drive must not be written twice.
    if (StartsWithDrive(rc)) rootCopy.Clear();
  } else if (!StartsWithUnc(lc) && StartsWithDrive(rc)) {
    int n = rc.Start(2);
    Append(rootCopy.Text(), n);
    StrBuf tail(StrRef(rootCopy.Text() + n, rootCopy.Length() - n));
    rootCopy.Set(&tail);
  }

  NtChars rl(rest.Text(), rest.Length());
  if (!rl.Count() || !rl.IsSep(0)) {
    Append(&rootCopy);
    for (;;) {
      if (IsUnder(&rest, ".."))
        ToParent();
      else if (!IsUnder(&rest, "."))
        break;
    }
    if (!rootCopy.Length() || (!EndsInSep(*this) && rest.Length())) Append("\\", 1);
  }
  Append(&rest);
}

int PathNT::GetCanon(const StrPtr &root, StrBuf &target) {
  StrRef rest(*this);
  if (!(root == "null")) {
    StrBuf prefix(root);
    if (!IsUnder(&rest, prefix.Text())) return 0;
  }
  if (rest.Length() && rest[0] != '/') target.Append("/", 1);
  NtChars c(rest.Text(), rest.Length());
  for (int i = 0; i < c.Count(); ++i) {
    if (c.Is(i, '\\'))
      target.Append("/", 1);
    else
      target.Append(rest.Text() + c.Start(i), c.Size(i));
  }
  return 1;
}

int PathNT::ToParent(StrBuf *file) {
  NtChars c(Text(), Length());
  int first = 0;
  if (StartsWithDrive(c) || StartsWithUnc(c)) first = 2;
  if (first < c.Count() && c.IsSep(first)) ++first;

  int last = -1, lastButOne = -1;
  for (int i = first; i < c.Count(); ++i)
    if (c.IsSep(i)) lastButOne = last, last = i;
  int sep = last;
  if (last >= 0 && last == c.Count() - 1) sep = lastButOne;

  int cut = sep >= 0 ? c.Start(sep) : c.Start(first);
  int from = sep >= 0 ? c.Start(sep + 1) : c.Start(first);
  if (file) file->Set(Text() + from, Length() - from);
  int moved = cut != Length();
  SetLength(cut);
  Terminate();
  return moved;
}
