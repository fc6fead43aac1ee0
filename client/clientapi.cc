/*
 * Forwards a program's calls to the one Client it owns, which keeps the settings, the connection
 * and the queue of commands. Arguments and variables set through the dictionary methods wait in
 * the client until Run or RunTag sends them with the next command. Besides the client, the only
 * state here is the borrowed default user interface, used by the one-argument Run.
 */
#include "client/clientapi.h"

#include "client/client.h"

ClientApi::ClientApi() : client(std::make_unique<Client>()), ui(nullptr) {}

ClientApi::ClientApi(ClientUser *u) : client(std::make_unique<Client>()), ui(u) {}

// Defined here because deleting the client needs its complete type, which the header only
// declares.
ClientApi::~ClientApi() = default;

void ClientApi::SetTrans(int dialog, int content, int fnames, int form) {
  client->SetTrans(dialog, content, fnames, form);
}

void ClientApi::Init(Error *e) { client->Init(e); }

void ClientApi::Reconnect(Error *e) { client->Reconnect(e); }

void ClientApi::Run(const char *func) { Run(func, ui); }

// WaitTag gets no user interface, so this waits for all outstanding commands: those started
// earlier with RunTag have finished on return too.
void ClientApi::Run(const char *func, ClientUser *u) {
  client->RunTag(func, u);
  client->WaitTag();
}

// A null `u` gets the client's own fallback interface; the default in `ui` is not consulted.
void ClientApi::RunTag(const char *func, ClientUser *u) { client->RunTag(func, u); }

// Commands finish in the order sent, so those ahead of the one for `u` are completed as well. With
// one interface on two commands, the wait ends after the first.
void ClientApi::WaitTag(ClientUser *u) { client->WaitTag(u); }

int ClientApi::Final(Error *e) { return client->Final(e); }

int ClientApi::Dropped() { return client->Dropped(); }

void ClientApi::SetCharset(const char *c) { client->SetCharset(c); }
void ClientApi::SetCharset(const StrPtr *c) { client->SetCharset(c); }
void ClientApi::SetClient(const char *c) { client->SetClient(c); }
void ClientApi::SetClient(const StrPtr *c) { client->SetClient(c); }
void ClientApi::SetCwd(const char *c) { client->SetCwd(c); }
void ClientApi::SetCwd(const StrPtr *c) { client->SetCwd(c); }
void ClientApi::SetHost(const char *c) { client->SetHost(c); }
void ClientApi::SetHost(const StrPtr *c) { client->SetHost(c); }
void ClientApi::SetLanguage(const char *c) { client->SetLanguage(c); }
void ClientApi::SetLanguage(const StrPtr *c) { client->SetLanguage(c); }
// A new password or user clears the client's settled flag, so the next RunTag waits for its
// command instead of returning at once.
void ClientApi::SetPassword(const char *c) { client->SetPassword(c); }
void ClientApi::SetPassword(const StrPtr *c) { client->SetPassword(c); }
void ClientApi::SetPort(const char *c) { client->SetPort(c); }
void ClientApi::SetPort(const StrPtr *c) { client->SetPort(c); }
void ClientApi::SetUser(const char *c) { client->SetUser(c); }
void ClientApi::SetUser(const StrPtr *c) { client->SetUser(c); }

void ClientApi::DefineCharset(const char *c, Error *e) { client->DefineCharset(c, e); }
void ClientApi::DefineClient(const char *c, Error *e) { client->DefineClient(c, e); }
void ClientApi::DefineHost(const char *c, Error *e) { client->DefineHost(c, e); }
void ClientApi::DefineLanguage(const char *c, Error *e) { client->DefineLanguage(c, e); }
void ClientApi::DefinePassword(const char *c, Error *e) { client->DefinePassword(c, e); }
void ClientApi::DefinePort(const char *c, Error *e) { client->DefinePort(c, e); }
void ClientApi::DefineUser(const char *c, Error *e) { client->DefineUser(c, e); }

const StrPtr &ClientApi::GetCharset() { return client->GetCharset(); }
const StrPtr &ClientApi::GetClient() { return client->GetClient(); }
const StrPtr &ClientApi::GetCwd() { return client->GetCwd(); }
const StrPtr &ClientApi::GetHost() { return client->GetHost(); }
const StrPtr &ClientApi::GetLanguage() { return client->GetLanguage(); }
const StrPtr &ClientApi::GetOs() { return client->GetOs(); }
const StrPtr &ClientApi::GetPassword() { return client->GetPassword(); }
const StrPtr &ClientApi::GetPort() { return client->GetPort(); }
// Blanks are replaced in the stored setting itself: "build user" becomes "build_user".
const StrPtr &ClientApi::GetUser() { return client->GetUser(); }

void ClientApi::SetProtocol(const char *name, const char *value) { client->SetProtocol(name, value); }
void ClientApi::SetProtocolV(const char *nameEqValue) { client->SetProtocolV(nameEqValue); }
// The answer sits in a single buffer of the client that a later answer overwrites, so copy it
// before asking for another name.
const StrPtr *ClientApi::GetProtocol(const char *name) { return client->GetProtocol(name); }

StrPtr *ClientApi::VGetVar(const StrPtr &name) { return client->GetTranslated()->VGetVar(name); }

void ClientApi::VSetVar(const StrPtr &name, const StrPtr &value) {
  client->GetTranslated()->VSetVar(name, value);
}
