// The client's dispatch table, and the services that concern the
// connection itself: protocol levels, acknowledgements, authentication and
// the fatal-error handler.

#include "client/clientservice.h"

#include "client/client.h"
#include "client/clientfile.h"
#include "client/clientmerge.h"
#include "client/clientuser.h"
#include "rpc/vxtag.h"
#include "support/md5.h"
#include "support/msgclient.h"

namespace {

// The dispatcher hands handlers the Rpc; in this table it is always the
// client. Only the writing of further files may find synced writes not yet
// in place; everything else could look at them.
template <void (*Service)(Client *, Error *)>
void Call(Rpc *rpc, Error *e) {
  Client *client = static_cast<Client *>(rpc);
  if (Service != clientOpenFile && Service != clientWriteFile && Service != clientCloseFile)
    client->FinishCommits();
  Service(client, e);
}

// The password as sent in digests: a 32-character password is a digest
// already; any other is hashed as UTF-8, as the server does.
void PasswordDigest(Client *client, const StrPtr &password, StrBuf &out) {
  if (password.Length() == 32) {
    out.Set(password);
    return;
  }
  StrBuf utf8;
  client->DialogToUtf8(password, utf8);
  MD5 md5;
  md5.Update(utf8);
  md5.Final(out);
}

}  // namespace

// Maps the names the server calls to their services; the null pair ends the list, so new entries
// go before it. Several names share one service where the work is nearly the same. For files,
// clientOpenFile tells a diff from a write by the "func" variable and records it in the object,
// which is how clientCloseFile later knows which of the two it is ending.
const RpcDispatch clientDispatch[] = {
    {VXTag::c_OpenFile, Call<clientOpenFile>},
    {VXTag::c_OpenDiff, Call<clientOpenFile>},
    {VXTag::c_WriteFile, Call<clientWriteFile>},
    {VXTag::c_WriteDiff, Call<clientWriteFile>},
    {VXTag::c_CloseFile, Call<clientCloseFile>},
    {VXTag::c_CloseDiff, Call<clientCloseFile>},
    {VXTag::c_DeleteFile, Call<clientDeleteFile>},
    {VXTag::c_ChmodFile, Call<clientChmodFile>},
    {VXTag::c_CheckFile, Call<clientCheckFile>},
    {VXTag::c_OpenMerge2, Call<clientOpenMerge>},
    {VXTag::c_OpenMerge3, Call<clientOpenMerge>},
    {VXTag::c_WriteMerge, Call<clientWriteMerge>},
    {VXTag::c_CloseMerge, Call<clientCloseMerge>},
    {VXTag::c_SendFile, Call<clientSendFile>},
    {VXTag::c_EditData, Call<clientEditData>},
    {VXTag::c_InputData, Call<clientInputData>},
    {VXTag::c_ScanDir, Call<clientScanDir>},
    {VXTag::c_Prompt, Call<clientPrompt>},
    {VXTag::c_ErrorPause, Call<clientErrorPause>},
    {VXTag::c_HandleError, Call<clientHandleError>},
    {VXTag::c_Message, Call<clientMessage>},
    {VXTag::c_OutputError, Call<clientOutputError>},
    {VXTag::c_OutputInfo, Call<clientOutputInfo>},
    {VXTag::c_OutputData, Call<clientOutputInfo>},
    {VXTag::c_OutputText, Call<clientOutputText>},
    {VXTag::c_OutputBinary, Call<clientOutputBinary>},
    {VXTag::c_FstatInfo, Call<clientFstatInfo>},
    {VXTag::c_Ack, Call<clientAck>},
    {VXTag::c_Crypto, Call<clientCrypto>},
    {VXTag::c_SetPassword, Call<clientSetPassword>},
    {VXTag::p_protocol, Call<clientProtocol>},
    {"errorHandler", Call<clientFatalError>},
    {nullptr, nullptr},
};

bool clientFailed(Client *client, Error *e) {
  if (!e->Test()) return false;
  if (!e->IsFatal()) client->OutputError(e);
  return true;
}

void clientProtocol(Client *client, Error *e) { client->GotProtocol(); }

// Answers with the confirm call unless the handle has recorded errors, as when a file service
// failed on it earlier; then the decline is used. Without a handle the answer is the confirm.
void clientAck(Client *client, Error *e) {
  StrPtr *confirm = client->GetVar(VXTag::v_confirm, e);
  StrPtr *decline = client->GetVar(VXTag::v_decline);
  StrPtr *handle = client->GetVar(VXTag::v_handle);
  if (e->Test()) return;
  StrPtr *reply = confirm;
  // Decline is optional: if the handle has errors and the server named no decline, reply becomes
  // null and nothing is sent.
  if (handle && client->GetHandles()->AnyErrors(handle)) reply = decline;
  if (reply) client->Confirm(reply);
}

// Proves knowledge of the password without sending it: the response is the MD5 of the server's
// token followed by the password digest. Both ends must hash the two in that order to get the same
// value.
void clientCrypto(Client *client, Error *e) {
  StrPtr *confirm = client->GetVar(VXTag::v_confirm, e);
  StrPtr *token = client->GetVar(VXTag::v_token, e);
  if (e->Test()) return;

  StrBuf response;
  const StrPtr &password = client->GetPassword();
  // With no password set the response stays empty, but it is still sent, so the server gets its
  // reply either way.
  if (password.Length()) {
    StrBuf digest;
    PasswordDigest(client, password, digest);
    MD5 md5;
    md5.Update(*token);
    md5.Update(digest);
    md5.Final(response);
  }
  client->SetVar(VXTag::v_token, response);
  client->Invoke(confirm->Text());
}

void clientSetPassword(Client *client, Error *e) {
  StrPtr *data = client->GetVar(VXTag::v_data, e);
  if (e->Test()) return;
  // Nothing is stored, and the user's own setting stays as it was: the
  // new password holds for this connection.
  client->SetServerPassword(*data);
}

// The error is marked on the client and shown through the user interface first; FatalError comes
// last, once the user has been told.
void clientFatalError(Client *client, Error *e) {
  e->Set(MsgClient::Fatal);
  client->SetError();
  client->GetUi()->HandleError(e);
  client->FatalError();
}
