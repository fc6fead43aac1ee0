// The merge services: the server opens a merge under a handle, writes its
// pieces and closes it, and the close resolves it and tells the server
// what was kept.

#include <memory>

#include "client/client.h"
#include "client/clientconfine.h"
#include "client/clientfile.h"
#include "client/clientmerge.h"
#include "client/clientservice.h"
#include "client/clientuser.h"
#include "rpc/vxtag.h"
#include "support/msgos.h"

namespace {

// The merge under "handle". A handle that names something else (an open
// file) is as unknown to these services as a missing one.
ClientMerge *FindMerge(Client *client, const StrPtr *handle, Error *e) {
  LastChance *object = client->GetHandles()->Get(handle, e);
  if (e->Test()) return nullptr;
  ClientMerge *m = dynamic_cast<ClientMerge *>(object);
  if (!m) e->Set(MsgOs::NoSuch) << handle;
  return m;
}

// How the server asked for an automatic resolve; -1 for asking the user.
int ForceOf(const StrPtr *mergeAuto) {
  if (!mergeAuto) return -1;
  if (*mergeAuto == "safe") return MergeForceSafe;
  if (*mergeAuto == "force") return MergeForceForce;
  if (*mergeAuto == "auto") return MergeForceAuto;
  return -1;
}

// The "mergeHow" word of a status that keeps a file.
const char *HowOf(MergeStatus status) {
  switch (status) {
    case MergeMerged:
      return "merged";
    case MergeEdit:
      return "edit";
    case MergeTheirs:
      return "theirs";
    case MergeYours:
      return "yours";
    default:
      return nullptr;
  }
}

}  // namespace

void clientOpenMerge(Client *client, Error *e) {
  client->NewHandler();
  StrPtr *path = client->GetFnameDict()->GetVar(VXTag::v_path, e);
  StrPtr *handle = client->GetVar(VXTag::v_handle, e);
  StrPtr *func = client->GetVar(VXTag::v_func, e);
  StrPtr *type = client->GetVar(VXTag::v_type);
  StrPtr *showAll = client->GetVar(VXTag::v_showAll);
  StrPtr *diffFlags = client->GetVar(VXTag::v_diffFlags);
  StrPtr *noBase = client->GetVar(VXTag::v_noBase);
  if (clientFailed(client, e)) return;

  MergeType mt = *func == VXTag::c_OpenMerge2 ? MergeTwoWay : noBase ? MergeThreeWayNoBase : MergeThreeWay;
  FileSysType fileType = LookupType(type);
  std::unique_ptr<ClientMerge> made = ClientMerge::Create(client->GetUi(), fileType, mt);
  if (showAll) made->SetShowAll();
  if (diffFlags) made->SetDiffFlags(diffFlags);

  client->GetHandles()->Install(handle, made.get(), e);
  if (e->Test()) return;
  // The handle table owns it until the close.
  ClientMerge *merge = made.release();

  // Names of a unicode file are in the client's character set already.
  StrDict *names =
      (fileType & TypeKindMask) == TypeUnicode ? static_cast<StrDict *>(client) : client->GetFnameDict();
  merge->SetNames(names->GetVar(VXTag::v_baseName), names->GetVar(VXTag::v_theirName),
                  names->GetVar(VXTag::v_yourName));

  // Yours is read when the merge is resolved.
  std::unique_ptr<FileSys> yours = NewFile(client, fileType, *path, e);
  if (yours && clientCheckFollowed(client, yours.get(), e)) {
    merge->Guard(yours->GetGuard());
    merge->Open(path, e, client->GetContentToLocal());
  }
  merge->SetError(e);
  client->OutputError(e);
}

void clientWriteMerge(Client *client, Error *e) {
  StrPtr *handle = client->GetVar(VXTag::v_handle, e);
  StrPtr *data = client->GetVar(VXTag::v_data, e);
  StrPtr *bits = client->GetVar(VXTag::v_bits);
  if (e->Test()) return;
  ClientMerge *merge = FindMerge(client, handle, e);
  if (e->Test()) return;
  // The failure was reported when it happened; the rest is dropped.
  if (merge->IsError()) return;
  merge->Write(data, bits, e);
  merge->SetError(e);
  client->OutputError(e);
}

void clientCloseMerge(Client *client, Error *e) {
  StrPtr *handle = client->GetVar(VXTag::v_handle, e);
  StrPtr *confirm = client->GetVar(VXTag::v_mergeConfirm);
  StrPtr *decline = client->GetVar(VXTag::v_mergeDecline);
  StrPtr *perms = client->GetVar(VXTag::v_mergePerms);
  StrPtr *mergeAuto = client->GetVar(VXTag::v_mergeAuto);
  if (e->Test()) return;
  // The close ends the merge: the object leaves the handle table and is
  // destroyed, with its temporary files, however the close goes.
  std::unique_ptr<ClientMerge> merge(FindMerge(client, handle, e));
  if (e->Test()) return;

  merge->Close(e);
  merge->SetError(e);
  // Resolving reads your file and changes its permissions: it must still
  // be the one the open accepted, not a link put in its place since.
  if (!merge->IsError() && merge->GetYourFile()) {
    clientCheckFollowed(client, merge->GetYourFile(), e);
    merge->SetError(e);
  }

  StrPtr *reply = decline;
  if (!merge->IsError() && !confirm) reply = nullptr;
  if (!merge->IsError() && confirm) {
    // Your file must take edits while it is resolved.
    if (perms) merge->Chmod("rw", e);
    if (!e->Test()) {
      int force = ForceOf(mergeAuto);
      MergeStatus status = force < 0 ? client->GetUi()->Resolve(merge.get(), e)
                                     : merge->AutoResolve(static_cast<MergeForce>(force));
      // Servers before level 11 know no edited merge.
      if (status == MergeEdit && client->GetServerLevel() < 11) status = MergeMerged;

      reply = confirm;
      if (const char *how = HowOf(status))
        client->SetVar(VXTag::v_mergeHow, StrRef(how));
      else
        reply = decline;

      if (!e->Test()) {
        merge->Select(status, e);
        if (!e->Test() && perms) merge->Chmod(perms->Text(), e);
      }
      if (e->Test()) reply = decline;
    }
  }

  if (reply) client->Confirm(reply);
  merge->SetError(e);
  client->OutputError(e);
}
