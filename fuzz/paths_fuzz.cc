// The four path syntaxes on names a server or a user gives. The first byte
// picks the syntax and which of the root or the path is taken as canonical;
// the rest is cut at its first zero byte into a root and a path. Every
// operation must end, and stepping to the parent must stop within one step
// per byte.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "support/strbuf.h"
#include "sys/pathsys.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

void ClimbToTop(PathSys *p) {
  int limit = p->Length() + 1;
  StrBuf file;
  while (p->ToParent(&file)) Check(--limit >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  int os = data[0] % 4;
  bool canon = data[0] & 4;
  std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
  size_t cut = rest.find('\0');
  std::string root = rest.substr(0, cut);
  std::string name = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
  StrRef rootRef(root.data(), static_cast<int>(root.size()));
  StrRef nameRef(name.data(), static_cast<int>(name.size()));

  std::unique_ptr<PathSys> path(PathSys::Create(os));
  if (canon)
    path->SetCanon(rootRef, nameRef);
  else
    path->SetLocal(rootRef, nameRef);

  // Back from the canonical form to a local path and again.
  StrBuf canonical;
  if (path->GetCanon(rootRef, canonical)) {
    std::unique_ptr<PathSys> again(PathSys::Create(os));
    again->SetCanon(rootRef, canonical);
    StrBuf twice;
    again->GetCanon(rootRef, twice);
  }
  ClimbToTop(path.get());

  // The root may be the object itself.
  std::unique_ptr<PathSys> self(PathSys::Create(os));
  self->Set(rootRef);
  self->SetLocal(*self, nameRef);
  ClimbToTop(self.get());
  return 0;
}
