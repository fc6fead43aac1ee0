// The factory of path syntaxes.

#include "sys/pathsys.h"

#include "support/error.h"
#include "support/errorlog.h"
#include "support/msgsupp.h"

// Turns a syntax number or name into a new path object that the caller owns; lookup by name goes
// through the numbered factory.
PathSys::~PathSys() = default;

void PathSys::SetFrom(const StrPtr &text) {
  // Equal pointers mean the root is this object itself, so there is nothing to copy.
  if (text.Text() != Text()) Set(&text);
}

std::unique_ptr<PathSys> PathSys::Create() { return std::make_unique<PathUNIX>(); }

std::unique_ptr<PathSys> PathSys::Create(int os) {
  switch (os) {
    case 0:
      return std::make_unique<PathUNIX>();
    case 1:
      return std::make_unique<PathVMS>();
    case 2:
      return std::make_unique<PathNT>();
    case 3:
      return std::make_unique<PathMAC>();
  }
  AssertError.Set(MsgSupp::BadOS) << "current";
  ErrorLog::Abort(&AssertError);
  return nullptr;
}

std::unique_ptr<PathSys> PathSys::Create(const StrPtr &os, Error *e) {
  static const char *const names[] = {"UNIX", "vms", "NT", "Mac"};
  // The index is the number Create(int) expects, so both orders must agree: "NT" is 2.
  for (int i = 0; i < 4; ++i)
    if (os == names[i]) return Create(i);
  e->Set(MsgSupp::BadOS) << os;
  return nullptr;
}

const char *PathSys::GetOS() { return "UNIX"; }
