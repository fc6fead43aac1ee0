// Parsing an AppleSingle or AppleDouble stream that arrives in pieces.

#include <cassert>

#include "support/error.h"
#include "sys/applefork.h"
#include "sys/msgapple.h"

// Turns a byte stream cut at arbitrary points into calls on receivers, working through the header,
// the descriptor table and then the entries one after another. Between calls, Write keeps its
// place in the state, the count of bytes still needed and the entry index. Receivers are asked in
// the order they were added, so a selective one must come before one that takes every id. Done
// must follow the last piece, because it reports an entry that was cut short.
void AppleForkSplit::AddHandler(AppleFork *h) {
  assert(handlerCount < kMaxHandlers);
  handlers[handlerCount++] = h;
}

void AppleForkSplit::Write(const char *buf, int len, Error *e) {
  if (failed || e->Test()) return;
  for (;;) {
    switch (state) {
      case StateHeader:
      case StateDescriptors: {
        unsigned n = need < static_cast<unsigned>(len) ? need : static_cast<unsigned>(len);
        header.Append(buf, static_cast<int>(n));
        buf += n;
        len -= static_cast<int>(n);
        need -= n;
        if (need) return;
        if (state == StateDescriptors) {
          entryIndex = 0;
          state = StateNextEntry;
          break;
        }
        unsigned magic = header.Get32(AppleData::kMagicOffset);
        numEntries = static_cast<int>(header.Get16(AppleData::kCountOffset));
        if (header.Get32(AppleData::kVersionOffset) != AppleData::kVersion ||
            (magic != AppleData::kMagicSingle && magic != AppleData::kMagicDouble) ||
            numEntries > kMaxEntries) {
          e->Set(MsgApple::AppleBadHeader);
          failed = 1;
          return;
        }
        // The descriptors are appended behind the 26 header bytes, where EntryAt looks for them.
        // Two entries need 24 more bytes; with none, need is 0 and the next pass moves on without
        // input.
        need = static_cast<unsigned>(AppleData::kEntrySize * numEntries);
        state = StateDescriptors;
        break;
      }
      case StateNextEntry: {
        if (entryIndex == numEntries) {
          if (len) {
            e->Set(MsgApple::AppleCorrupt);
            failed = 1;
          }
          return;
        }
        unsigned id = header.Get32(entryIndex, AppleData::kEntryId);
        current = nullptr;
        for (int i = 0; i < handlerCount && !current; ++i)
          if (handlers[i]->WillHandle(id)) current = handlers[i];
        if (!current) {
          e->Set(MsgApple::AppleNoHandler);
          failed = 1;
          return;
        }
        current->WriteOpen(id, e);
        if (e->Test()) {
          failed = 1;
          return;
        }
        // A length of 0 makes the next pass close the entry at once, even with no input left.
        need = header.Get32(entryIndex, AppleData::kEntryLength);
        state = StateEntry;
        break;
      }
      case StateEntry: {
        unsigned n = need < static_cast<unsigned>(len) ? need : static_cast<unsigned>(len);
        if (n) current->Write(buf, static_cast<int>(n), e);
        buf += n;
        len -= static_cast<int>(n);
        need -= n;
        if (!e->Test() && !need) current->WriteClose(e);
        // After a failed write the entry stays open; FileIOApple::Abandon then closes the data
        // file.
        if (e->Test()) {
          failed = 1;
          return;
        }
        if (need) return;
        ++entryIndex;
        state = StateNextEntry;
        break;
      }
    }
  }
}

void AppleForkSplit::Done(Error *e) {
  // The next entry opens as soon as the previous one closes, so a stream ending after the first of
  // two entries is already in StateEntry.
  if (failed || e->Test() || state != StateEntry) return;
  current->WriteClose(e);
  e->Set(MsgApple::ApplePremature);
  failed = 1;
}
