// The three-way merge: the pieces of base, their and the merged version
// go into temporary files beside yours, with conflict markers in the
// result, while digests of each version and counts of each kind of change
// are kept for deciding which file to take.

#include <cerrno>
#include <initializer_list>
#include <memory>

#include "client/clientmerge.h"
#include "client/clientuser.h"
#include "i18n/charcvt.h"
#include "support/error.h"
#include "support/msgclient.h"

namespace {

// The bits of a piece.
enum {
  kBitBase = 0x01,
  kBitTheirs = 0x02,
  kBitYours = 0x04,
  kBitMerged = 0x08,
  kBitConflict = 0x10,
};

// The bits that start a chunk of each kind.
enum {
  kTheirChange = 10,
  kTheirConflict = 26,
  kYourChange = 12,
  kYourConflict = 28,
  kBothChange = 14,
  kCommon = 15,
  kBaseConflict = 17,
};

StrRef NameOf(const StrPtr *name) { return name ? StrRef(*name) : StrRef(""); }

}  // namespace

ClientMerge3::ClientMerge3(ClientUser *u, FileSysType type)
    : ClientMerge(u),
      yours(u->File(type)),
      base(u->File(type)),
      // Either may replace the user's file, which holds work the server
      // does not have: it reaches the disk before it takes the name.
      theirs(u->File(type | TypeSync)),
      result(u->File(type | TypeSync)),
      yourDigester(std::make_unique<MD5>()),
      theirDigester(std::make_unique<MD5>()),
      mergedDigester(std::make_unique<MD5>()) {
  for (FileSys *f : {base.get(), theirs.get(), result.get()})
    if (f) f->SetDeleteOnClose();
}

ClientMerge3::~ClientMerge3() = default;

ClientMerge32::~ClientMerge32() = default;

void ClientMerge3::SetNames(StrPtr *baseName, StrPtr *theirName, StrPtr *yourName) {
  markers[kOriginal].Set(">>>> ORIGINAL ");
  markers[kOriginal] << NameOf(baseName);
  markers[kTheirs].Set("==== THEIRS ");
  markers[kTheirs] << NameOf(theirName);
  markers[kYours].Set("==== YOURS ");
  markers[kYours] << NameOf(yourName);
  markers[kBoth].Set("==== BOTH ");
  markers[kBoth] << NameOf(theirName) << " " << NameOf(yourName);
  markers[kEnd].Set("<<<<");
}

void ClientMerge3::Open(StrPtr *path, Error *e, CharSetCvt *cvt) {
  if (!markers[kEnd].Length()) SetNames(nullptr, nullptr, nullptr);
  if (!yours || !base || !theirs || !result) {
    // The user interface has no class for this type.
    errno = ENOTSUP;
    e->Sys("open", path->Text());
    return;
  }
  for (FileSys *f : {yours.get(), base.get(), theirs.get(), result.get()}) f->Guard(guard);
  yours->Set(*path);
  base->MakeLocalTemp(path->Text());
  theirs->MakeLocalTemp(path->Text());
  result->MakeLocalTemp(path->Text());

  base->Open(OpenWrite, e);
  if (e->Test()) return;
  // Their version stays read-only: it is there to look at.
  result->Perms(PermReadWrite);
  theirs->Open(OpenWrite, e);
  if (!e->Test()) result->Open(OpenWrite, e);
  for (FileSys *f : {base.get(), theirs.get(), result.get()}) f->Translator(cvt);
  // The pieces and their digests are UTF-8; the result on disk is in the
  // client's set and is read back through the opposite converter.
  toPieces.reset(cvt ? cvt->ReverseCvt() : nullptr);

  yourChunks = theirChunks = conflictChunks = bothChunks = 0;
  markersWritten = needsNewline = 0;
  lastBits = kCommon;
}

void ClientMerge3::Put(FileSys *f, const StrPtr &data, Error *e) {
  if (!e->Test()) f->Write(data, e);
}

void ClientMerge3::Write(StrPtr *data, StrPtr *bitsText, Error *e) {
  int bits = bitsText ? bitsText->Atoi() : 0;

  // The start of the file counts as common text, so a first piece of any
  // other kind starts a chunk like every later one.
  if (lastBits != bits) {
    int marker = kOriginal;
    switch (bits) {
      case kTheirChange:
        ++theirChunks;
        marker = kTheirs;
        break;
      case kTheirConflict:
        marker = kTheirs;
        break;
      case kYourChange:
        ++yourChunks;
        marker = kYours;
        break;
      case kYourConflict:
        marker = kYours;
        break;
      case kBothChange:
        ++bothChunks;
        marker = kBoth;
        break;
      case kCommon:
        marker = kEnd;
        break;
    }
    // A conflict is counted where it begins: at its base text, or at its
    // first side when both sides added text where the base had none.
    if (bits == kBaseConflict || ((bits & kBitConflict) && !(lastBits & kBitConflict))) ++conflictChunks;
    if (showAll || (bits & kBitConflict) || (bits == kCommon && (lastBits & kBitConflict))) {
      if (needsNewline) Put(result.get(), StrRef("\n"), e);
      Put(result.get(), markers[marker], e);
      Put(result.get(), StrRef("\n"), e);
      needsNewline = 0;
      ++markersWritten;
    }
  }

  lastBits = bits;
  if (!data->Length()) return;

  if (bits & kBitBase) Put(base.get(), *data, e);
  if (bits & kBitTheirs) {
    Put(theirs.get(), *data, e);
    theirDigester->Update(*data);
  }
  if (bits & kBitYours) yourDigester->Update(*data);
  bool toResult = (bits & kBitMerged) || showAll || bits == kBaseConflict;
  if (bits & kBitMerged) mergedDigester->Update(*data);
  if (toResult) {
    Put(result.get(), *data, e);
    // Only what went into the result decides whether a marker after it
    // needs a newline first; a piece kept out of it must not add a line.
    needsNewline = (*data)[data->Length() - 1] != '\n';
  }
}

void ClientMerge3::Close(Error *e) {
  for (FileSys *f : {base.get(), theirs.get(), result.get()})
    if (f) f->Close(e);
  yourDigester->Final(yourDigest);
  theirDigester->Final(theirDigest);
  mergedDigester->Final(mergedDigest);
}

void ClientMerge3::Chmod(const char *perms, Error *e) { yours->Chmod(perms, e); }

MergeStatus ClientMerge3::AutoResolve(MergeForce force) {
  Error msg;
  msg.Set(MsgClient::MergeMsg3) << yourChunks << theirChunks << bothChunks << conflictChunks;
  ui->Message(&msg);

  if (showAll && force == MergeForceForce) return MergeEdit;
  if (conflictChunks) return force == MergeForceForce ? MergeEdit : MergeSkip;
  if (!yourChunks) return MergeTheirs;
  if (!theirChunks) return MergeYours;
  if (markersWritten) return force == MergeForceForce ? MergeEdit : MergeSkip;
  return force == MergeForceSafe ? MergeSkip : MergeMerged;
}

MergeStatus ClientMerge32::AutoResolve(MergeForce force) {
  Error msg;
  msg.Set(MsgClient::MergeMsg32) << theirChunks;
  ui->Message(&msg);

  if (showAll && force == MergeForceForce) return MergeEdit;
  if (!theirChunks) return MergeTheirs;
  if (force == MergeForceForce) return MergeTheirs;
  return MergeSkip;
}

void ClientMerge3::Select(MergeStatus status, Error *e) {
  FileSys *chosen = nullptr;
  if (status == MergeMerged || status == MergeEdit) {
    chosen = result.get();
  } else if (status == MergeTheirs) {
    chosen = theirs.get();
    chosen->Chmod(PermReadWrite, e);
    if (e->Test()) return;
  }
  if (!chosen) return;
  chosen->Rename(yours.get(), e);
  if (!e->Test()) {
    chosen->ClearDeleteOnClose();
  } else if (status == MergeEdit) {
    // The user's edit exists nowhere else; the merge as sent could be made
    // again, this cannot.
    chosen->ClearDeleteOnClose();
    e->Set(MsgClient::EditKept) << chosen->Path();
  }
}

int ClientMerge3::CheckForMarkers(FileSys *f) const {
  Error e;
  // The markers went into the result through the converter.
  if (f == result.get()) f->Translator(toPieces.get());
  f->Open(OpenRead, &e);
  if (e.Test()) return 0;
  StrBuf line;
  int found = 0;
  while (!found && f->ReadLine(&line, &e)) {
    char c = line.Length() ? line[0] : 0;
    if (c != '<' && c != '>' && c != '=') continue;
    for (const StrBuf &m : markers)
      if (line == m) found = 1;
  }
  Error closing;
  f->Close(&closing);
  return found;
}

int ClientMerge3::IsAcceptable() const { return !(markersWritten && CheckForMarkers(result.get())); }
