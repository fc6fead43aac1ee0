// Local paths in one operating system's syntax. The server names files in a
// canonical syntax, components separated by "/"; a `PathSys` holds a local
// path (it is a `StrBuf`: its own text is the path) and converts between the
// two, joins a root with a relative path, steps to the parent directory and
// decides whether a path lies under a root.
//
// Everything in this system uses the syntax of the running system through
// `PathSys::Create()`; the other syntaxes are reachable by name. The
// factories hand the new object to the caller. Arguments are only read
// during a call, and the root passed to an operation may be the object
// itself.

#ifndef VX_SYS_PATHSYS_H
#define VX_SYS_PATHSYS_H

#include <memory>

#include "support/strbuf.h"

class Error;

class PathSys : public StrBuf {
 public:
  virtual ~PathSys();

  // The object becomes the local path of `canon` (a canonical path relative
  // to `root`) under the local directory `root`.
  virtual void SetCanon(const StrPtr &root, const StrPtr &canon) = 0;
  // The object becomes `local`, taken relative to `root` unless absolute.
  virtual void SetLocal(const StrPtr &root, const StrPtr &local) = 0;
  // If the object lies under `root`, appends its canonical form relative to
  // `root` to `target` and returns 1; else returns 0 and appends nothing.
  virtual int GetCanon(const StrPtr &root, StrBuf &target) = 0;
  // Steps to the parent directory; `file` (when given) receives the last
  // component. Returns non-zero if anything was removed.
  virtual int ToParent(StrBuf *file = nullptr) = 0;

  // The syntax of the running system.
  static std::unique_ptr<PathSys> Create();
  // 0 UNIX, 1 vms, 2 NT, 3 Mac. Any other number is a programming mistake
  // and ends the process through the error log.
  static std::unique_ptr<PathSys> Create(int os);
  // By name ("UNIX", "vms", "NT", "Mac", case-sensitive); an unknown name
  // sets MsgSupp::BadOS in `e` and gives null.
  static std::unique_ptr<PathSys> Create(const StrPtr &os, Error *e);
  // The name of the running system's syntax, reported to the server.
  static const char *GetOS();

  // Copies `text` into the object unless it is the object's own text.
  void SetFrom(const StrPtr &text);
};

// Components separated by "/", names compared case-sensitively.
class PathUNIX : public PathSys {
 public:
  void SetCanon(const StrPtr &root, const StrPtr &canon) override;
  void SetLocal(const StrPtr &root, const StrPtr &local) override;
  int GetCanon(const StrPtr &root, StrBuf &target) override;
  int ToParent(StrBuf *file = nullptr) override;

  // If `path` begins with `prefix` followed by a component boundary,
  // advances it past the prefix and the separator and returns 1; else leaves
  // it and returns 0.
  static int IsUnder(StrRef *path, const char *prefix);
};

// Drive letters, "\" written and "/" accepted, network paths beginning with
// two backslashes. Text is stepped by whole characters of the client
// character set (`FileSys::GetCharSet`), so a double-byte character whose
// second byte is 0x5C is never taken for a separator.
class PathNT : public PathSys {
 public:
  void SetCanon(const StrPtr &root, const StrPtr &canon) override;
  void SetLocal(const StrPtr &root, const StrPtr &local) override;
  int GetCanon(const StrPtr &root, StrBuf &target) override;
  int ToParent(StrBuf *file = nullptr) override;

  // As PathUNIX::IsUnder, ignoring ASCII case, "/" and "\" equal.
  static int IsUnder(StrRef *path, const char *prefix);
};

// Components separated by ":", names compared ignoring case; a path that
// contains ":" but does not begin with it is a full path from a volume.
class PathMAC : public PathSys {
 public:
  void SetCanon(const StrPtr &root, const StrPtr &canon) override;
  void SetLocal(const StrPtr &root, const StrPtr &local) override;
  int GetCanon(const StrPtr &root, StrBuf &target) override;
  int ToParent(StrBuf *file = nullptr) override;

  static int IsUnder(StrRef *path, const char *prefix);
};

// DEVICE:[DIR.SUB]NAME.EXT, names compared ignoring case. The directory
// fields are recomputed from the text whenever an operation needs them.
class PathVMS : public PathSys {
 public:
  void SetCanon(const StrPtr &root, const StrPtr &canon) override;
  void SetLocal(const StrPtr &root, const StrPtr &local) override;
  int GetCanon(const StrPtr &root, StrBuf &target) override;
  int ToParent(StrBuf *file = nullptr) override;

 private:
  void Locate();
  void GoToRoot();
  void AddDirectory(const char *name, int len);
  void AddFile(const char *name, int len);

  int dirStart = -1;  // index of "[", or -1
  int dirEnd = -1;    // index of the "]" after it, or -1
  int atRoot = 1;     // no directory part, or it is "[000000]"
};

#endif
