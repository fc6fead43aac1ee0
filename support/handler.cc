#include "support/handler.h"

#include <cstdio>

#include "support/debug.h"
#include "support/msgos.h"

LastChance::~LastChance() {
  if (!entry) return;
  if (vxdebug[DT_HANDLE] > 0) std::printf("finish handle %s\n", entry->name.Text());
  entry->object = nullptr;
  entry->errorCount |= isError;
}

void LastChance::Install(Handler *h) {
  entry = h;
  h->object = this;
}

Handlers::~Handlers() { DeleteObjects(); }

void Handlers::DeleteObjects() {
  for (int i = 0; i < numHandlers; ++i) delete table[i].object;
}

void Handlers::Install(const StrPtr *name, LastChance *object, Error *e) {
  if (vxdebug[DT_HANDLE] > 0) std::printf("set handle %s\n", name->Text());
  // Reuse an entry whose object was deleted, preferring one whose failures
  // have already been collected: reusing the other kind forgets a failure
  // that a later acknowledgement of the old handle would still ask for.
  Handler *h = nullptr;
  for (int i = 0; i < numHandlers && !h; ++i)
    if (!table[i].object && (!table[i].errorCount || table[i].name == *name)) h = &table[i];
  for (int i = 0; i < numHandlers && !h; ++i)
    if (!table[i].object) h = &table[i];
  if (!h) {
    if (numHandlers == kMaxHandlers) {
      if (e) e->Set(MsgOs::TooMany) << name;
      return;
    }
    h = &table[numHandlers++];
    h->errorCount = 0;
  } else if (h->name != *name) {
    // A reused entry keeps the failures of its own handle only; another
    // handle must not inherit them and answer a decline it never earned.
    h->errorCount = 0;
  }
  h->name.Set(name);
  object->Install(h);
}

Handler *Handlers::Find(const StrPtr *name, Error *e) {
  for (int i = 0; i < numHandlers; ++i)
    if (table[i].name == *name) return &table[i];
  if (e) e->Set(MsgOs::NoSuch) << name;
  return nullptr;
}

LastChance *Handlers::Get(const StrPtr *name, Error *e) {
  if (vxdebug[DT_HANDLE] > 0) std::printf("get handle %s\n", name->Text());
  Handler *h = Find(name, e);
  if (!h) return nullptr;
  if (!h->object) {
    ++h->errorCount;
    if (e) e->Set(MsgOs::Deleted) << name;
  }
  return h->object;
}

int Handlers::AnyErrors(const StrPtr *name) {
  Handler *h = Find(name, nullptr);
  int count = h ? h->errorCount : 0;
  if (h) h->errorCount = 0;
  if (vxdebug[DT_HANDLE] > 0) std::printf("anyError handle %s = %d\n", name->Text(), count);
  return count;
}
