// The services that carry the server's output, messages and errors to the
// user interface.

#include "client/client.h"
#include "client/clientservice.h"
#include "client/clientuser.h"
#include "rpc/vxtag.h"

// The whole translated dictionary is unmarshalled as the message, whereas clientHandleError
// unpacks one from a single variable.
void clientMessage(Client *client, Error *e) {
  client->NewHandler();
  Error msg;
  msg.UnMarshall1(*client->GetTranslated());
  // Only a message that counts as an error marks the command failed; others are just shown.
  if (msg.IsError()) client->SetError();
  client->GetUi()->Message(&msg);
}

void clientHandleError(Client *client, Error *e) {
  client->NewHandler();
  StrPtr *data = client->GetTranslated()->GetVar(VXTag::v_data, e);
  // A missing variable is caught here, before `data` is dereferenced.
  if (clientFailed(client, e)) return;
  Error msg;
  msg.UnMarshall0(*data);
  if (msg.IsError()) client->SetError();
  client->GetUi()->HandleError(&msg);
}

void clientOutputError(Client *client, Error *e) {
  client->NewHandler();
  StrPtr *data = client->GetTranslated()->GetVar(VXTag::v_data, e);
  if (clientFailed(client, e)) return;
  // A warning is shown like an error but does not make the command fail.
  if (!client->GetVar(VXTag::v_warning)) client->SetError();
  client->GetUi()->OutputError(data->Text());
}

void clientOutputInfo(Client *client, Error *e) {
  client->NewHandler();
  StrPtr *data = client->GetTranslated()->GetVar(VXTag::v_data, e);
  // Looked up without `e`, so leaving the level out is no error.
  StrPtr *level = client->GetVar(VXTag::v_level);
  if (clientFailed(client, e)) return;
  // Only the first character counts: "12" gives '1', and a missing or empty level gives '0'.
  char lv = level && level->Length() ? level->Text()[0] : '0';
  client->GetUi()->OutputInfo(lv, data->Text());
}

void clientOutputText(Client *client, Error *e) {
  client->NewHandler();
  StrPtr *trans = client->GetVar(VXTag::v_trans);
  // Exactly "no" takes the text untranslated; a missing or different value takes the translated
  // one.
  StrDict *from = trans && *trans == "no" ? static_cast<StrDict *>(client) : client->GetTranslated();
  StrPtr *data = from->GetVar(VXTag::v_data, e);
  if (clientFailed(client, e)) return;
  client->GetUi()->OutputText(data->Text(), data->Length());
}

// Reads from the client itself, not the translated dictionary, so the bytes bypass translation.
void clientOutputBinary(Client *client, Error *e) {
  StrPtr *data = client->GetVar(VXTag::v_data, e);
  if (e->Test()) return;
  client->GetUi()->OutputBinary(data->Text(), data->Length());
}

// Hands over the whole dictionary and requires no variable, so `e` stays untouched.
void clientFstatInfo(Client *client, Error *e) {
  client->NewHandler();
  client->GetUi()->OutputStat(client->GetTranslated());
}
