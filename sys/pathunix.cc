// The UNIX path syntax: "/" separates components, a leading "/" is the
// file-system root and is never stepped over.

#include <cstring>

#include "sys/pathsys.h"

int PathUNIX::IsUnder(StrRef *path, const char *prefix) {
  const char *p = path->Text();
  const char *end = p + path->Length();
  const char *q = prefix;
  while (p < end && *q && *p == *q) ++p, ++q;
  if (*q) return 0;
  if (q > prefix && q[-1] == '/') {
    // The prefix ended in a separator: the boundary is already behind us.
  } else if (p == end) {
  } else if (*p == '/') {
    ++p;
  } else {
    return 0;
  }
  path->Set(p, static_cast<int>(end - p));
  return 1;
}

void PathUNIX::SetCanon(const StrPtr &root, const StrPtr &canon) {
  SetFrom(root);
  if (!Length() || Text()[Length() - 1] != '/') Append("/", 1);
  Append(&canon);
}

void PathUNIX::SetLocal(const StrPtr &root, const StrPtr &local) {
  if (local.Length() && local[0] == '/') {
    Set(&local);
    return;
  }
  // The local path may point into our own text; work from a copy.
  StrBuf copy(local);
  StrRef rest(copy);
  SetFrom(root);
  for (;;) {
    if (IsUnder(&rest, ".."))
      ToParent();
    else if (!IsUnder(&rest, "."))
      break;
  }
  if (!Length() || (Text()[Length() - 1] != '/' && rest.Length())) Append("/", 1);
  Append(&rest);
}

int PathUNIX::GetCanon(const StrPtr &root, StrBuf &target) {
  StrBuf prefix(root);
  StrRef rest(*this);
  if (!IsUnder(&rest, prefix.Text())) return 0;
  if (rest.Length() && rest[0] != '/') target.Append("/", 1);
  target.Append(&rest);
  return 1;
}

int PathUNIX::ToParent(StrBuf *file) {
  const char *t = Text();
  int n = Length();
  int begin = n && t[0] == '/' ? 1 : 0;
  int end = n;
  if (end > begin && t[end - 1] == '/') --end;
  if (end <= begin) {
    if (file) file->Clear();
    return 0;
  }
  int start = end;
  while (start > 0 && t[start - 1] != '/') --start;
  if (file) file->Set(t + start, n - start);
  int cut = start;
  if (cut > 0 && !(cut == 1 && begin)) --cut;
  SetLength(cut);
  Terminate();
  return cut != n;
}
