// The file services: what the server calls to write, remove, change, check,
// read and list files in the workspace.

#include <algorithm>
#include <cstring>
#include <memory>

#include "client/client.h"
#include "client/clientconfine.h"
#include "client/clientfile.h"
#include "client/clientservice.h"
#include "client/clientuser.h"
#include "rpc/vxtag.h"
#include "support/msgclient.h"
#include "support/msgos.h"
#include "support/vararray.h"
#include "sys/pathsys.h"

namespace {

// The most a single "client-SendFile" piece carries.
const int kSendPiece = 4096;
// The file is read this much at a time and its pieces are cut from memory:
// a read per piece cost more than the pieces' copy.
const int kSendRead = 64 * 1024;

// Puts `object` under `handle`; a full table leaves its fatal error in `e`
// (replacing a lesser one) and the caller still owns the object.
bool InstallHandle(Client *client, const StrPtr *handle, LastChance *object, Error *e) {
  Error full;
  client->GetHandles()->Install(handle, object, &full);
  if (!full.Test()) return true;
  *e = full;
  return false;
}

// The open file under "handle". A handle that names something other than
// a file (a merge) is as unknown to these services as a missing one.
ClientFile *FindFile(Client *client, const StrPtr *handle, Error *e) {
  LastChance *object = client->GetHandles()->Get(handle, e);
  if (e->Test()) return nullptr;
  ClientFile *f = dynamic_cast<ClientFile *>(object);
  if (!f) e->Set(MsgOs::NoSuch) << handle;
  return f;
}

// Where the open of a real file sends the content. The target never sees
// a partial write: a temporary file beside it takes the content and
// replaces it on commit, for new files as for existing ones.
void PrepareWrite(Client *client, ClientFile *cf, const StrPtr *noclobber, const StrPtr *perms,
                  const StrPtr *time, Error *e) {
  FileSys *target = cf->file.get();
  // Refused before anything is made, rather than at the commit.
  if (!target->MayChange(e)) return;
  if (noclobber && (target->Stat() & StatWritable)) {
    e->Set(MsgClient::ClobberFile) << target->Path();
    return;
  }
  // Without asking whether the file is there: for a new one (most of a
  // fresh workspace) that question always fails, and the folder of an
  // existing one is found at once.
  target->MkDir(e);
  if (e->Test()) {
    e->Set(MsgClient::MkDir) << target->Path();
    return;
  }
  if (target->DoIndirectWrites()) {
    FileSysType type = target->GetType();
    if (SyncFiles(client)) type |= TypeSync;
    std::unique_ptr<FileSys> temp = NewFile(client, type, target->Path(), e);
    if (!temp) return;
    temp->Guard(target->GetGuard());
    temp->MakeLocalTemp(target->Name());
    temp->SetDeleteOnClose();
    cf->indirectFile = std::move(cf->file);
    cf->file = std::move(temp);
  } else if (target->Stat() & StatExists) {
    // Best effort: opening for write reports a file that stays read-only.
    Error ignored;
    target->Chmod(PermReadWrite, &ignored);
  } else {
    target->SetDeleteOnClose();
  }
  if (perms && *perms == "rw") cf->file->Perms(PermReadWrite);
  if (time) cf->file->ModTime(time);
}

}  // namespace

void clientOpenFile(Client *client, Error *e) {
  client->NewHandler();
  StrPtr *path = client->GetFnameDict()->GetVar(VXTag::v_path, e);
  StrPtr *handle = client->GetVar(VXTag::v_handle, e);
  StrPtr *func = client->GetVar(VXTag::v_func, e);
  StrPtr *time = client->GetVar(VXTag::v_time);
  StrPtr *noclobber = client->GetVar(VXTag::v_noclobber);
  StrPtr *perms = client->GetVar(VXTag::v_perms);
  StrPtr *diffFlags = client->GetVar(VXTag::v_diffFlags);

  if (e->Test()) {
    if (e->IsFatal()) return;
    // Later writes and the close on this handle must find it failed.
    auto failed = std::make_unique<ClientFile>();
    if (!InstallHandle(client, handle, failed.get(), e)) return;
    failed.release()->SetError();
    client->OutputError(e);
    return;
  }

  auto opened = std::make_unique<ClientFile>();
  opened->file = File(client, e);
  if (!InstallHandle(client, handle, opened.get(), e)) return;
  // The table owns it now, until the close.
  ClientFile *cf = opened.release();

  bool isDiff = *func == VXTag::c_OpenDiff;
  // A diff compares, and a write that must not clobber looks: both with
  // what is in place.
  if (isDiff || noclobber) client->FinishCommits();
  // A diff reads the local file, checked again at the close, into a file
  // of its own elsewhere; a write replaces the last component.
  if (cf->file && isDiff)
    clientCheckPath(client, cf->file->Path(), cf->file->GetType(), PathFollowed, nullptr, e);
  else if (cf->file)
    clientConfine(client, cf->file.get(), PathReplaced, e);
  if (cf->file && !e->Test()) {
    if (isDiff) {
      cf->isDiff = 1;
      cf->file->SetDeleteOnClose();
      cf->diffName.Set(path);
      if (diffFlags) cf->diffFlags.Set(diffFlags);
      cf->file->MakeGlobalTemp();
    } else {
      PrepareWrite(client, cf, noclobber, perms, time, e);
    }
  }

  if (!e->Test()) {
    cf->file->Open(OpenWrite, e);
    cf->file->Translator(client->GetContentToLocal());
  }
  if (e->Test()) {
    cf->SetError();
    client->OutputError(e);
  }
}

void clientWriteFile(Client *client, Error *e) {
  StrPtr *handle = client->GetVar(VXTag::v_handle, e);
  StrPtr *data = client->GetVar(VXTag::v_data, e);
  if (e->Test()) return;
  ClientFile *cf = FindFile(client, handle, e);
  if (e->Test()) return;
  // The failure was reported when it happened; the rest is dropped.
  if (cf->IsError()) return;
  cf->file->Write(data, e);
  if (e->Test()) cf->SetError();
  client->OutputError(e);
}

void clientCloseFile(Client *client, Error *e) {
  StrPtr *handle = client->GetVar(VXTag::v_handle, e);
  StrPtr *commit = client->GetVar(VXTag::v_commit);
  if (e->Test()) return;
  // The close takes the object back from the table; it goes at the end.
  std::unique_ptr<ClientFile> cf(FindFile(client, handle, e));
  if (e->Test()) return;

  if (cf->isDiff) client->FinishCommits();
  if (cf->file) cf->file->Close(e);
  if (!e->Test() && !cf->IsError()) {
    if (cf->isDiff) {
      ClientUser *ui = client->GetUi();
      std::unique_ptr<FileSys> local(NewFile(client, cf->file->GetType(), cf->diffName, e));
      if (local && clientCheckFollowed(client, local.get(), e))
        ui->Diff(cf->file.get(), local.get(), 0, cf->diffFlags.Text(), e);
    } else if (commit && cf->indirectFile && (cf->file->GetType() & TypeSync)) {
      // Its flush has started; the next files' flushes run meanwhile.
      client->DeferCommit(std::move(cf->file), std::move(cf->indirectFile), *handle);
    } else if (commit) {
      if (cf->indirectFile) cf->file->Rename(cf->indirectFile.get(), e);
      if (!e->Test()) cf->file->ClearDeleteOnClose();
    }
    // Without a commit the temporary or new file goes with the object.
  }
  cf->SetError(e);
  client->OutputError(e);
}

void clientDeleteFile(Client *client, Error *e) {
  client->NewHandler();
  client->GetFnameDict()->GetVar(VXTag::v_path, e);
  StrPtr *noclobber = client->GetVar(VXTag::v_noclobber);
  StrPtr *handle = client->GetVar(VXTag::v_handle);
  StrPtr *rmdir = client->GetVar(VXTag::v_rmdir);
  if (clientFailed(client, e)) return;

  std::unique_ptr<FileSys> f(File(client, e));
  if (clientFailed(client, e)) return;
  clientConfine(client, f.get(), PathReplaced, e);
  if (clientFailed(client, e)) return;
  if (!f->MayChange(e)) {
    client->OutputError(e);
    return;
  }

  if (noclobber && (f->Stat() & StatWritable)) {
    if (handle) {
      // Destroyed at once, the failed object records its decline for the
      // next "client-Ack" of the handle and gives the slot back.
      auto refusal = std::make_unique<LastChance>();
      if (!InstallHandle(client, handle, refusal.get(), e)) return;
      refusal->SetError();
    }
    e->Set(MsgClient::ClobberFile) << f->Path();
    client->OutputError(e);
    return;
  }

  f->Unlink();
  // A confined file never removes its confinement folder or climbs above.
  if (rmdir) f->RmDir(e);
  client->OutputError(e);
}

void clientChmodFile(Client *client, Error *e) {
  client->NewHandler();
  client->GetFnameDict()->GetVar(VXTag::v_path, e);
  StrPtr *perms = client->GetVar(VXTag::v_perms, e);
  StrPtr *time = client->GetVar(VXTag::v_time);
  if (clientFailed(client, e)) return;

  std::unique_ptr<FileSys> f(File(client, e));
  if (clientFailed(client, e)) return;
  clientConfine(client, f.get(), PathFollowed, e);
  if (clientFailed(client, e)) return;

  // A file that will not take the permission is replaced by a copy, which
  // reads it.
  clientCheckRegular(f.get(), e);
  if (clientFailed(client, e)) return;
  // The time first: a file made read-only may no longer take it.
  if (time && (f->Stat() & StatWritable)) {
    f->ModTime(time);
    f->ChmodTime(e);
  }
  if (!e->Test()) f->Chmod(perms->Text(), e);
  client->OutputError(e);
}

void clientCheckFile(Client *client, Error *e) {
  client->NewHandler();
  StrPtr *path = client->GetFnameDict()->GetVar(VXTag::v_path, e);
  StrPtr *confirm = client->GetVar(VXTag::v_confirm, e);
  StrPtr *type = client->GetVar(VXTag::v_type);
  StrPtr *forceType = client->GetVar(VXTag::v_forceType);
  StrPtr *digest = client->GetVar(VXTag::v_digest);
  if (clientFailed(client, e)) return;

  const char *status = "exists";
  StrBuf reported("text");

  if (type) {
    // Is the known file there, and unchanged?
    std::unique_ptr<FileSys> f(File(client, e));
    if (clientFailed(client, e)) return;
    clientConfine(client, f.get(), PathFollowed, e);
    if (clientFailed(client, e)) return;
    if (!(f->Stat() & StatExists)) {
      status = "missing";
    } else if (digest) {
      Error ignored;
      StrBuf mine;
      f->Translator(client->GetContentToServer());
      if (clientCheckRegular(f.get(), &ignored)) f->Digest(&mine, &ignored);
      if (!ignored.Test() && mine == *digest) status = "same";
    }
    reported.Set(type);
  } else {
    // What type is this new file?
    std::unique_ptr<FileSys> f(NewFile(client, TypeBinary, *path, e));
    if (clientFailed(client, e)) return;
    clientConfine(client, f.get(), PathFollowed, e);
    if (clientFailed(client, e)) return;
    StrBuf notice;
    CheckAction action =
        CheckTableResolve(f->CheckType(), client->GetXfilesLevel(), forceType, *path, &reported, &notice);
    if (notice.Length()) client->GetUi()->OutputInfo('0', notice.Text());
    if (action == CheckRefuse) {
      client->SetError();
      return;
    }
  }

  client->SetVar(VXTag::v_type, reported);
  client->SetVar(VXTag::v_status, StrRef(status));
  client->Confirm(confirm);
  client->OutputError(e);
}

// Up to `len` bytes of the open file, fewer only at its end or where a read
// failed (`e` then set).
static int ReadBlock(FileSys *f, char *buf, int len, Error *e) {
  int got = 0;
  while (got < len) {
    int n = f->Read(buf + got, len - got, e);
    if (n <= 0) break;
    got += n;
  }
  return got;
}

// Sends the open file as "data" pieces, each invoking `write` with the
// handle; the last, empty piece stays for the final reply. The pieces are
// the ones reads of a piece at a time would give.
static void SendPieces(Client *client, FileSys *f, const StrPtr &handle, const char *write, Error *e) {
  std::unique_ptr<char[]> block(new char[kSendRead]);
  int held = 0, at = 0;
  while (!client->Dropped()) {
    if (at == held && !e->Test()) {
      held = ReadBlock(f, block.get(), kSendRead, e);
      at = 0;
    }
    const int n = std::min(kSendPiece, held - at);
    StrBuf *msg = client->MakeVar(VXTag::v_data);
    if (n <= 0) break;
    std::memcpy(msg->Alloc(n), block.get() + at, static_cast<size_t>(n));
    at += n;
    client->SetVar(VXTag::v_handle, handle);
    client->Invoke(write);
  }
}

void clientSendFile(Client *client, Error *e) {
  client->NewHandler();
  client->GetFnameDict()->GetVar(VXTag::v_path, e);
  StrPtr *handle = client->GetVar(VXTag::v_handle, e);
  StrPtr *open = client->GetVar(VXTag::v_open, e);
  StrPtr *write = client->GetVar(VXTag::v_write, e);
  StrPtr *confirm = client->GetVar(VXTag::v_confirm, e);
  StrPtr *decline = client->GetVar(VXTag::v_decline, e);
  StrPtr *perms = client->GetVar(VXTag::v_perms);
  if (clientFailed(client, e)) return;

  std::unique_ptr<FileSys> f(File(client, e));
  if (clientFailed(client, e)) return;
  clientConfine(client, f.get(), PathFollowed, e);
  if (clientFailed(client, e)) return;
  // Opened before anything is sent: while a reply waits for the server, the
  // client serves its calls, and one may put a link where the file was.
  if (clientCheckRegular(f.get(), e)) f->Open(OpenRead, e);
  if (int modTime = f->StatModTime()) client->SetVar(VXTag::v_time, StrNum(modTime));
  client->Confirm(open);

  if (!e->Test()) {
    f->Translator(client->GetContentToServer());
    SendPieces(client, f.get(), *handle, write->Text(), e);
  }

  Error closing;
  f->Close(&closing);
  // The permission change follows the path, which a call served meanwhile
  // may have made a link.
  if (!closing.Test() && perms && clientCheckFollowed(client, f.get(), &closing))
    f->Chmod(perms->Text(), &closing);
  if (!e->Test()) *e = closing;

  client->Confirm(e->Test() ? decline : confirm);
  client->OutputError(e);
}

void clientScanDir(Client *client, Error *e) {
  client->NewHandler();
  StrPtr *dir = client->GetFnameDict()->GetVar(VXTag::v_dir, e);
  StrPtr *confirm = client->GetVar(VXTag::v_confirm, e);
  if (clientFailed(client, e)) return;

  std::unique_ptr<FileSys> f(NewFile(client, TypeBinary, *dir, e));
  if (clientFailed(client, e)) return;
  clientConfine(client, f.get(), PathFollowed, e);
  if (clientFailed(client, e)) return;
  std::unique_ptr<StrArray> names(f->ScanDir(e));
  if (!names) {
    client->OutputError(e);
    client->Confirm(confirm);
    return;
  }

  names->Sort(0);
  // Setting names through a translating dictionary reuses its cached
  // entries, among them the one "dir" was read into.
  const StrBuf dirName(*dir);
  std::unique_ptr<PathSys> entry(PathSys::Create());
  for (int i = 0; i < names->Count(); ++i) {
    const StrBuf *name = names->Get(i);
    entry->SetLocal(dirName, *name);
    f->Set(*entry);
    int st = f->Stat();
    // Names go back in the server's character set, as they were read.
    if (st & StatDirectory)
      client->GetFnameDict()->SetVar(VXTag::v_dir, *name);
    else if (st & StatExists)
      client->GetFnameDict()->SetVar(VXTag::v_file, *name);
  }
  client->Confirm(confirm);
}
