// The two-way merge of files that are not text: their version lands in a
// temporary file beside yours, and the choice is one file or the other.

#include <cerrno>
#include <initializer_list>

#include "client/clientmerge.h"
#include "client/clientuser.h"
#include "support/error.h"
#include "support/msgclient.h"

namespace {

const char *const kMergeHelp[] = {
    "Two-way merge options:",
    "",
    "    Accept:",
    "            at              Keep only changes to their file.",
    "            ay              Keep only changes to your file.",
    "",
    "    Diff:",
    "            d               Diff their file against yours->",
    "",
    "    Edit:",
    "            et              Edit their file (read/write).",
    "            ey              Edit your file (read/write).",
    "",
    "    Misc:",
    "            s               Skip this file.",
    "            h               Print this help message.",
    "            ^C              Quit the resolve operation.",
    "",
    nullptr,
};

const char kPrompt2[] = "Accept (at/ay) Edit (et/ey) Skip (s) Help (?): ";

}  // namespace

ClientMerge2::ClientMerge2(ClientUser *u, FileSysType type)
    // Their file may replace yours, which holds work the server does not
    // have: it reaches the disk before it takes the name.
    : ClientMerge(u), yours(u->File(type)), theirs(u->File(type | TypeSync)) {
  if (theirs) theirs->SetDeleteOnClose();
}

ClientMerge2::~ClientMerge2() = default;

void ClientMerge2::Open(StrPtr *path, Error *e, CharSetCvt *cvt) {
  if (!yours || !theirs) {
    // The user interface has no class for this type.
    errno = ENOTSUP;
    e->Sys("open", path->Text());
    return;
  }
  for (FileSys *f : {yours.get(), theirs.get()}) f->Guard(guard);
  yours->Set(*path);
  theirs->MakeLocalTemp(path->Text());
  theirs->Perms(PermReadWrite);
  theirs->Open(OpenWrite, e);
  theirs->Translator(cvt);
}

void ClientMerge2::Write(StrPtr *data, StrPtr *bits, Error *e) { theirs->Write(data, e); }

void ClientMerge2::Close(Error *e) {
  if (theirs) theirs->Close(e);
}

void ClientMerge2::Chmod(const char *perms, Error *e) { yours->Chmod(perms, e); }

MergeStatus ClientMerge2::AutoResolve(MergeForce force) {
  // A file that cannot be read counts as different: only contents known to
  // be equal may replace yours unasked.
  Error compared;
  int differ = yours->Compare(theirs.get(), &compared);
  Error msg;
  if (!compared.Test() && !differ) {
    ui->Message(&msg.Set(MsgClient::MergeIdentical));
    return MergeTheirs;
  }
  ui->Message(&msg.Set(MsgClient::ResolveManually));
  return MergeSkip;
}

MergeStatus ClientMerge2::Resolve(Error *e) {
  Error note;
  ui->Message(&note.Set(MsgClient::NonTextFileMerge));

  for (;;) {
    StrBuf answer;
    ui->Prompt(StrRef(kPrompt2), answer, 0, e);
    if (e->Test()) return MergeQuit;

    char c0 = answer.Length() ? answer[0] : 0;
    char c1 = answer.Length() > 1 ? answer[1] : 0;
    Error question;
    switch (c0) {
      case '?':
      case 'h':
        ui->Help(const_cast<char *const *>(kMergeHelp));
        break;
      case 'a':
        if (c1 == 't') {
          if (Verify(&question.Set(MsgClient::Confirm), e)) return MergeTheirs;
        } else if (c1 == 'y') {
          return MergeYours;
        } else {
          e->Set(MsgClient::BadFlag);
        }
        break;
      case 'd':
        ui->Diff(theirs.get(), yours.get(), 1, const_cast<char *>(""), e);
        break;
      case 'e':
        if (c1 == 't')
          ui->Edit(theirs.get(), e);
        else if (c1 == 'y')
          ui->Edit(yours.get(), e);
        else
          e->Set(MsgClient::BadFlag);
        break;
      case 's':
        return MergeSkip;
      default:
        e->Set(MsgClient::BadFlag);
        break;
    }
    ReportAnswer(e);
  }
}

void ClientMerge2::Select(MergeStatus status, Error *e) {
  if (status != MergeTheirs) return;
  theirs->Chmod(PermReadWrite, e);
  if (e->Test()) return;
  theirs->Rename(yours.get(), e);
  if (!e->Test()) theirs->ClearDeleteOnClose();
}
