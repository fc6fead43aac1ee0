// Merges on the client. While a file is resolved the server streams the
// pieces of a merge, each tagged with bits that say which versions it
// belongs to; a merge object writes them into temporary files beside the
// user's file, counts the kinds of change, builds a result with conflict
// markers, and then picks (automatically or by asking the user) the version
// that replaces the user's file. Non-text files get a two-way merge with no
// result of its own.
//
// A merge is made by the open service, installed in the client's handle
// table (which owns it) and destroyed by the close service. It owns every
// file object it holds; its temporary files are marked delete-on-close, so
// they go with the object, or on an interrupt, unless `Select` renamed one
// of them over the user's file (or kept an edited result it could not). The user's file is only ever replaced
// by such a rename of a complete file, flushed to disk before it takes the name. The user interface passed to
// `Create` is not owned and must outlive the merge.

#ifndef VX_CLIENT_CLIENTMERGE_H
#define VX_CLIENT_CLIENTMERGE_H

#include <memory>

#include "support/handler.h"
#include "support/md5.h"
#include "support/strbuf.h"
#include "sys/filesys.h"

class CharSetCvt;
class Client;
class ClientUser;
class Error;

enum MergeType : int { MergeTwoWay = 0, MergeThreeWay = 1, MergeThreeWayNoBase = 2 };

enum MergeForce : int { MergeForceAuto = 0, MergeForceSafe = 1, MergeForceForce = 2 };

// What a resolve decided. Edit is a merged result the user changed.
enum MergeStatus : int {
  MergeQuit = 0,
  MergeSkip = 1,
  MergeMerged = 2,
  MergeEdit = 3,
  MergeTheirs = 4,
  MergeYours = 5
};

class ClientMerge : public LastChance {
 public:
  explicit ClientMerge(ClientUser *u) : ui(u) {}
  ~ClientMerge() override;

  // Decides without asking; shows what it counted through the user
  // interface's Message.
  virtual MergeStatus AutoResolve(MergeForce force) = 0;
  // Asks the user until an answer decides. A failed prompt returns quit
  // and leaves its error in `e`; other errors are shown and cleared.
  virtual MergeStatus Resolve(Error *e) = 0;
  // 0 while the result still holds conflict markers it was given.
  virtual int IsAcceptable() const = 0;

  // Null where the variant has no such file.
  virtual FileSys *GetBaseFile() const = 0;
  virtual FileSys *GetYourFile() const = 0;
  virtual FileSys *GetTheirFile() const = 0;
  virtual FileSys *GetResultFile() const = 0;

  virtual int GetYourChunks() const = 0;
  virtual int GetTheirChunks() const = 0;
  virtual int GetBothChunks() const = 0;
  virtual int GetConflictChunks() const = 0;

  // Names for the markers (null counts as empty), all-chunk marking and
  // the flags for diffs; ignored unless the variant uses them.
  virtual void SetNames(StrPtr *base, StrPtr *theirs, StrPtr *yours) {}
  virtual void SetShowAll() {}
  virtual void SetDiffFlags(const StrPtr *flags) {}
  // The limits every file of the merge gets when it is opened: the user's
  // file and the temporary files beside it (see FileSysGuard).
  void Guard(const FileSysGuard &g) {
    guard.root.Set(g.root);
    guard.settings.Set(g.settings);
  }

  // Makes the temporary files beside `path` (the user's file) and opens
  // them for writing through `cvt` (may be null). The reason of a failure
  // stays in `e`.
  virtual void Open(StrPtr *path, Error *e, CharSetCvt *cvt) = 0;
  // One piece with its decimal bits (null means 0).
  virtual void Write(StrPtr *data, StrPtr *bits, Error *e) = 0;
  virtual void Close(Error *e) = 0;
  // Replaces the user's file by the chosen version, when that is not the
  // user's own. A failed rename or permission change stays in `e`, and
  // the user's file then keeps its content; an edited result is then kept
  // under its temporary name, which `e` gives.
  virtual void Select(MergeStatus status, Error *e) = 0;
  // Applies "rw" or another permission text to the user's file.
  virtual void Chmod(const char *perms, Error *e) = 0;

  // A ClientMerge2 for a two-way merge, a ClientMerge32 without a base,
  // else a ClientMerge3; its files are made by `ui` for `type`.
  static std::unique_ptr<ClientMerge> Create(ClientUser *ui, FileSysType type, MergeType mt);

  // Asks the yes/no question `question` until the answer begins with y or
  // n (either case); 1 for yes. A failed prompt is a no, its error in `e`.
  int Verify(const Error *question, Error *e);

 protected:
  // Shows what went wrong with an answer, if anything, and clears it, so the
  // prompt loop asks again.
  void ReportAnswer(Error *e);

  ClientUser *ui;
  FileSysGuard guard;
};

class ClientMerge2 : public ClientMerge {
 public:
  ClientMerge2(ClientUser *ui, FileSysType type);
  ~ClientMerge2() override;

  MergeStatus AutoResolve(MergeForce force) override;
  MergeStatus Resolve(Error *e) override;
  int IsAcceptable() const override { return 1; }

  FileSys *GetBaseFile() const override { return nullptr; }
  FileSys *GetYourFile() const override { return yours.get(); }
  FileSys *GetTheirFile() const override { return theirs.get(); }
  FileSys *GetResultFile() const override { return nullptr; }

  int GetYourChunks() const override { return 0; }
  int GetTheirChunks() const override { return 0; }
  int GetBothChunks() const override { return 0; }
  int GetConflictChunks() const override { return 0; }

  void Open(StrPtr *path, Error *e, CharSetCvt *cvt) override;
  void Write(StrPtr *data, StrPtr *bits, Error *e) override;
  void Close(Error *e) override;
  void Select(MergeStatus status, Error *e) override;
  void Chmod(const char *perms, Error *e) override;

 private:
  std::unique_ptr<FileSys> yours;
  std::unique_ptr<FileSys> theirs;  // temporary, delete-on-close
};

class ClientMerge3 : public ClientMerge {
 public:
  ClientMerge3(ClientUser *ui, FileSysType type);
  ~ClientMerge3() override;

  MergeStatus AutoResolve(MergeForce force) override;
  MergeStatus Resolve(Error *e) override;
  int IsAcceptable() const override;

  FileSys *GetBaseFile() const override { return base.get(); }
  FileSys *GetYourFile() const override { return yours.get(); }
  FileSys *GetTheirFile() const override { return theirs.get(); }
  FileSys *GetResultFile() const override { return result.get(); }

  int GetYourChunks() const override { return yourChunks; }
  int GetTheirChunks() const override { return theirChunks; }
  int GetBothChunks() const override { return bothChunks; }
  int GetConflictChunks() const override { return conflictChunks; }

  void SetNames(StrPtr *baseName, StrPtr *theirName, StrPtr *yourName) override;
  void SetShowAll() override { showAll = 1; }
  void SetDiffFlags(const StrPtr *flags) override { diffFlags.Set(flags); }

  void Open(StrPtr *path, Error *e, CharSetCvt *cvt) override;
  void Write(StrPtr *data, StrPtr *bits, Error *e) override;
  void Close(Error *e) override;
  void Select(MergeStatus status, Error *e) override;
  void Chmod(const char *perms, Error *e) override;

  // Whether `f` holds a line that is exactly one of the markers.
  int CheckForMarkers(FileSys *f) const;

 protected:
  enum { kOriginal, kTheirs, kYours, kBoth, kEnd, kMarkers };

  // After the user edited or merged the result: what it now equals, and
  // whether markers remain.
  MergeStatus Reevaluate(MergeStatus suggestion, Error *e);
  // Writes a piece to `f` when `e` is still clear.
  static void Put(FileSys *f, const StrPtr &data, Error *e);

  StrBuf markers[kMarkers];
  std::unique_ptr<FileSys> yours;
  std::unique_ptr<FileSys> base, theirs, result;  // temporary, delete-on-close
  std::unique_ptr<MD5> yourDigester, theirDigester, mergedDigester;
  StrBuf yourDigest, theirDigest, mergedDigest;
  int yourChunks = 0;
  int theirChunks = 0;
  int conflictChunks = 0;
  int bothChunks = 0;
  int lastBits = 15;  // common text, before the first piece
  int markersWritten = 0;
  int showAll = 0;
  // The result's last byte so far is not a newline, so a marker written
  // next needs one first.
  int needsNewline = 0;
  StrBuf diffFlags;
  // The opposite of the converter the pieces were written through; null
  // when they were written untranslated.
  std::unique_ptr<CharSetCvt> toPieces;
};

// A three-way merge whose base is empty: only the difference between your
// and their version counts.
class ClientMerge32 : public ClientMerge3 {
 public:
  ClientMerge32(ClientUser *ui, FileSysType type) : ClientMerge3(ui, type) {}
  ~ClientMerge32() override;

  MergeStatus AutoResolve(MergeForce force) override;
};

// The merge services, registered under "client-" plus the name after
// "client"; clientOpenMerge serves both "client-OpenMerge2" and
// "client-OpenMerge3".
void clientOpenMerge(Client *client, Error *e);
void clientWriteMerge(Client *client, Error *e);
void clientCloseMerge(Client *client, Error *e);

#endif
