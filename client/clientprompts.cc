// The services that ask the user for something and send the answer back:
// a prompt, input data, a pause after an error and an edited form.

#include <memory>

#include "client/client.h"
#include "client/clientservice.h"
#include "client/clientuser.h"
#include "rpc/vxtag.h"
#include "support/md5.h"
#include "sys/filesys.h"

// Each service reads the variables of the current message, calls the user interface and, except
// for the error pause, answers with the call the server named. What goes back is set as a variable
// before Confirm. Plain answers pass through the translated dictionary, while the hashed prompt
// answer and the edited form are set on the client directly. A missing required variable stops a
// service before the user is asked anything.
void clientPrompt(Client *client, Error *e) {
  client->NewHandler();
  StrDict *translated = client->GetTranslated();
  StrPtr *data = translated->GetVar(VXTag::v_data, e);
  StrPtr *confirm = client->GetVar(VXTag::v_confirm, e);
  StrPtr *noecho = client->GetVar(VXTag::v_noecho);
  StrPtr *digest = client->GetVar(VXTag::v_digest);
  if (clientFailed(client, e)) return;

  StrBuf rsp;
  client->GetUi()->Prompt(*data, rsp, noecho ? 1 : 0, e);
  if (e->Test()) return;

  // An empty answer is never hashed: it goes back as empty data even when a digest was asked for.
  if (digest && rsp.Length()) {
    // The server hashes the answer as UTF-8.
    StrBuf utf8, hex;
    client->DialogToUtf8(rsp, utf8);
    MD5 md5;
    md5.Update(utf8);
    md5.Final(hex);
    client->SetVar(VXTag::v_data, hex);
  } else {
    translated->SetVar(VXTag::v_data, rsp);
  }
  client->Confirm(confirm);
}

void clientInputData(Client *client, Error *e) {
  client->NewHandler();
  StrPtr *confirm = client->GetVar(VXTag::v_confirm, e);
  if (e->Test()) return;
  StrBuf buf;
  client->GetUi()->InputData(&buf, e);
  client->GetTranslated()->SetVar(VXTag::v_data, buf);
  client->Confirm(confirm);
}

void clientErrorPause(Client *client, Error *e) {
  client->NewHandler();
  StrPtr *data = client->GetTranslated()->GetVar(VXTag::v_data, e);
  if (e->Test()) return;
  client->GetUi()->ErrorPause(data->Text(), e);
}

void clientEditData(Client *client, Error *e) {
  StrPtr *data = client->GetVar(VXTag::v_data, e);
  StrPtr *confirm = client->GetVar(VXTag::v_confirm);
  StrPtr *decline = client->GetVar(VXTag::v_decline);
  StrPtr *compare = client->GetVar(VXTag::v_compare);
  if (e->Test()) return;

  // The form goes through a private temporary file that is removed
  // whatever happens.
  std::unique_ptr<FileSys> f(FileSys::Create(TypeUnicode));
  f->SetDeleteOnClose();
  f->MakeGlobalTemp();
  if (confirm) f->Perms(PermReadWrite);

  // Kept apart from e, so a failed temporary file or editor doesn't end the command: it selects
  // the decline below and is reported last.
  Error err;
  StrBuf edited;
  f->Open(OpenWrite, &err);
  if (!err.Test()) {
    f->Translator(client->GetFormToLocal());
    f->Write(data, &err);
  }
  if (!err.Test()) f->Close(&err);
  // The written form is closed before the editor gets the file, and opened again afterwards to
  // read what the user left.
  if (!err.Test()) client->GetUi()->Edit(f.get(), &err);
  if (!err.Test()) f->Open(OpenRead, &err);
  f->Translator(client->GetFormToServer());
  if (!err.Test()) {
    f->ReadWhole(&edited, &err);
    f->Close(&err);
  }
  f->Cleanup();
  f.reset();

  // Either reply may be absent, and then nothing is sent. After a failure the decline still
  // carries edited, which is empty if the reading never began.
  StrPtr *reply = err.Test() ? decline : confirm;
  if (reply) {
    if (compare) client->SetVar(VXTag::v_compare, edited == *data ? "same" : "diff");
    client->SetVar(VXTag::v_data, edited);
    client->Confirm(reply);
  }
  client->OutputError(&err);
}
