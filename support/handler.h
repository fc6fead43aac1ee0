// Named handles for objects that live across several server calls (an open
// file written in pieces, a merge in progress). At most three handles exist
// at once. An object derives from LastChance; once installed, the table owns
// it (the Handlers destructor deletes what is still installed) and deleting
// it leaves the entry and its name behind, so later calls learn that it has
// gone and whether it failed.

#ifndef VX_SUPPORT_HANDLER_H
#define VX_SUPPORT_HANDLER_H

#include "support/error.h"
#include "support/strbuf.h"

struct Handler;

class LastChance {
 public:
  LastChance() = default;
  LastChance(const LastChance &) = delete;
  LastChance &operator=(const LastChance &) = delete;
  // Detaches from its entry, passing on whether an error was recorded.
  virtual ~LastChance();

  // Links object and entry both ways.
  void Install(Handler *h);
  void SetError() { isError = 1; }
  // Records an error when `e` is set.
  void SetError(Error *e) {
    if (e && e->Test()) isError = 1;
  }
  int IsError() const { return isError; }

 private:
  Handler *entry = nullptr;
  int isError = 0;
};

struct Handler {
  StrBuf name;
  int errorCount = 0;
  // Owned, but raw: an object unlinks itself from here when deleted.
  LastChance *object = nullptr;  // null once the object was deleted
};

class Handlers {
 public:
  static constexpr int kMaxHandlers = 3;

  Handlers() = default;
  Handlers(const Handlers &) = delete;
  Handlers &operator=(const Handlers &) = delete;
  ~Handlers();

  // Stores `object` under `name`, reusing an entry whose object was deleted.
  // With three live handles: MsgOs::TooMany, and nothing is stored.
  void Install(const StrPtr *name, LastChance *object, Error *e);
  // The object, or null with MsgOs::NoSuch (unknown name) or MsgOs::Deleted
  // (its object is gone; that also counts as an error of the handle).
  LastChance *Get(const StrPtr *name, Error *e);
  // The handle's error count, then reset to 0; 0 for an unknown name.
  int AnyErrors(const StrPtr *name);
  // The entry, or null with MsgOs::NoSuch unless `e` is null.
  Handler *Find(const StrPtr *name, Error *e);
  // Deletes every object still installed, for when no closing call can come
  // any more (the connection is gone). The entries stay and record the
  // objects' failures, as when a closing call deletes them.
  void DeleteObjects();

 private:
  int numHandlers = 0;
  Handler table[kMaxHandlers];
};

#endif
