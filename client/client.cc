#include "client/client.h"

#include "client/clientservice.h"
#include "client/clientuser.h"
#include "client/enviro.h"
#include "i18n/charcvt.h"
#include "i18n/transdict.h"
#include "net/nettransport.h"
#include "rpc/vxtag.h"
#include "support/msgclient.h"
#include "sys/filesys.h"
#include "sys/pathsys.h"

namespace {

// The server a client talks to when nothing else is set: one on this
// machine, so a local test server answers out of the box.
const char kDefaultPort[] = "localhost:1666";

// The client's protocol level.
const char kClientLevel[] = "55";

}  // namespace

Client::Client()
    : Rpc(&service),
      translated(this),
      fnameDict(this),
      enviro(std::make_unique<Enviro>()),
      fallbackUi(std::make_unique<ClientUser>()) {
  enviro->Config(GetCwd());
  service.Dispatcher(clientDispatch);
  service.SetProtocol(VXTag::v_cmpfile, StrRef::null);
  service.SetProtocol(VXTag::v_client, StrRef(kClientLevel));
}

Client::~Client() {
  // The Rpc part is destroyed after the service it was built on.
  Disconnect();
  ClearTrans();
}

void Client::VSetVar(const StrPtr &name, const StrPtr &value) {
  if (translated != this) translated->VRemoveVar(name);
  Rpc::VSetVar(name, value);
}

// --- settings

void Client::SetCwd(const StrPtr *c) {
  cwd.Set(c);
  enviro->Config(cwd);
}

void Client::SetPassword(const char *c) {
  password.Set(c);
  ForgetServerPassword();
  settled = 0;
}

void Client::SetPassword(const StrPtr *c) {
  password.Set(c);
  ForgetServerPassword();
  settled = 0;
}

void Client::ForgetServerPassword() {
  serverPassword.Clear();
  hasServerPassword = 0;
}

void Client::SetUser(const char *c) {
  user.Set(c);
  settled = 0;
}

void Client::SetUser(const StrPtr *c) {
  user.Set(c);
  settled = 0;
}

void Client::Define(Enviro *env, const char *name, const char *value, StrBuf *setting, Error *e) {
  env->Set(name, value, e);
  setting->Set(value);
}

void Client::DefineCharset(const char *c, Error *e) { Define(enviro.get(), "VXCHARSET", c, &charset, e); }
void Client::DefineClient(const char *c, Error *e) { Define(enviro.get(), "VXCLIENT", c, &clientName, e); }
void Client::DefineHost(const char *c, Error *e) { Define(enviro.get(), "VXHOST", c, &host, e); }
void Client::DefineLanguage(const char *c, Error *e) { Define(enviro.get(), "VXLANGUAGE", c, &language, e); }
void Client::DefinePort(const char *c, Error *e) { Define(enviro.get(), "VXPORT", c, &port, e); }

void Client::DefinePassword(const char *c, Error *e) {
  Define(enviro.get(), "VXPASSWD", c, &password, e);
  ForgetServerPassword();
  settled = 0;
}

void Client::SetServerPassword(const StrPtr &c) {
  serverPassword.Set(c);
  hasServerPassword = 1;
  settled = 0;
}

void Client::DefineUser(const char *c, Error *e) {
  Define(enviro.get(), "VXUSER", c, &user, e);
  settled = 0;
}

const StrPtr &Client::GetCharset() {
  if (!charset.Length())
    if (const char *v = enviro->Get("VXCHARSET")) charset.Set(v);
  return charset;
}

const StrPtr &Client::GetClient() {
  if (!clientName.Length()) {
    if (const char *v = enviro->Get("VXCLIENT")) {
      clientName.Set(v);
    } else {
      const StrPtr &h = GetHost();
      const char *dot = static_cast<const char *>(std::memchr(h.Text(), '.', h.Length()));
      clientName.Set(h.Text(), dot ? static_cast<int>(dot - h.Text()) : h.Length());
    }
  }
  return clientName;
}

const StrPtr &Client::GetCwd() {
  if (!cwd.Length()) HostEnv().GetCwd(cwd);
  return cwd;
}

const StrPtr &Client::GetHost() {
  if (!host.Length()) {
    if (const char *v = enviro->Get("VXHOST")) {
      host.Set(v);
    } else if (!HostEnv().GetHost(host) || !host.Length()) {
      const StrPtr *mine = GetAddress(0);
      host.Set(mine && mine->Length() ? mine->Text() : "nohost");
    }
  }
  return host;
}

const StrPtr &Client::GetLanguage() {
  if (!language.Length())
    if (const char *v = enviro->Get("VXLANGUAGE")) language.Set(v);
  return language;
}

const StrPtr &Client::GetOs() {
  if (!os.Length()) os.Set(PathSys::GetOS());
  return os;
}

const StrPtr &Client::GetPassword() {
  if (hasServerPassword) return serverPassword;
  if (!password.Length())
    if (const char *v = enviro->Get("VXPASSWD")) password.Set(v);
  return password;
}

const StrPtr &Client::GetPort() {
  if (!port.Length()) {
    const char *v = enviro->Get("VXPORT");
    port.Set(v ? v : kDefaultPort);
  }
  return port;
}

const StrPtr &Client::GetUser() {
  if (!user.Length()) {
    if (const char *v = enviro->Get("VXUSER"))
      user.Set(v);
    else if (!HostEnv().GetUser(user) || !user.Length())
      user.Set("nouser");
  }
  for (char *p = user.Text(); p < user.End(); ++p)
    if (*p == ' ') *p = '_';
  return user;
}

// --- protocol

void Client::SetProtocol(const char *name, const char *value) { service.SetProtocol(name, StrRef(value)); }

void Client::SetProtocolV(const char *nameEqValue) { service.SetProtocolV(nameEqValue); }

const StrPtr *Client::GetProtocol(const char *name) {
  StrRef n(name);
  if (n == VXTag::v_server2 || n == VXTag::v_server) {
    protocolAnswer.Set(serverLevel);
    return &protocolAnswer;
  }
  if (n == VXTag::v_nocase && nocase) {
    protocolAnswer.Set(1);
    return &protocolAnswer;
  }
  return nullptr;
}

void Client::GotProtocol() {
  if (StrPtr *x = GetVar(VXTag::v_xfiles)) xfilesLevel = x->Atoi();
  if (StrPtr *s = GetVar(VXTag::v_server2))
    serverLevel = s->Atoi();
  else if (StrPtr *s1 = GetVar(VXTag::v_server))
    serverLevel = s1->Atoi();
  nocase = GetVar(VXTag::v_nocase) ? 1 : 0;
}

// --- connection and commands

void Client::Init(Error *e) {
  closedHere = 0;
  ForgetServerPassword();
  if (!e->Test()) service.SetEndpoint(GetPort().Text(), e);
  if (!e->Test()) Connect(e);
  if (!e->Test()) return;
  e->Set(MsgClient::Connect);
  // Every command on the dead connection reports the cause with the hint.
  *IoError() = *e;
}

bool Client::ConnectionDead() {
  KeepAlive *alive = GetKeepAlive();
  return !alive || IoError()->Test() || !alive->IsAlive();
}

void Client::Reconnect(Error *e) {
  // A command still outstanding would lose its answers.
  if (lowerTag != upperTag || !ConnectionDead()) return;
  Disconnect();
  xfilesLevel = -1;
  serverLevel = 0;
  nocase = 0;
  settled = 0;
  Init(e);
}

void Client::DeferCommit(std::unique_ptr<FileSys> file, std::unique_ptr<FileSys> target,
                         const StrPtr &handle) {
  commits.push_back({std::move(file), std::move(target), StrBuf(handle)});
  // A bound on the files and descriptors held; beyond a few dozen the
  // flushes overlap no better.
  if (commits.size() >= kCommitBatch) FinishCommits();
}

void Client::FinishCommits() {
  for (Commit &c : commits) {
    Error e;
    c.file->Rename(c.target.get(), &e);
    if (!e.Test()) {
      c.file->ClearDeleteOnClose();
      continue;
    }
    if (Handler *h = handles.Find(&c.handle, nullptr)) ++h->errorCount;
    OutputError(&e);
  }
  // The temporary files of failed renames go with their objects.
  commits.clear();
}

void Client::FatalError() {
  fatal = 1;
  GotReleased();
}

void Client::RunTag(const char *func, ClientUser *ui) {
  if (closedHere) {
    // Nobody is there to run it: this side ended the connection after a
    // fatal error, which that command reported, and nothing has connected
    // since. Nothing went wrong with this one.
    if (ui) ui->Finished();
    return;
  }
  uis[upperTag] = ui;
  if (ui) ui->Attach(this, enviro.get());

  StrBuf call;
  call << "user-" << (func ? func : VXTag::u_help);
  GetEnv();
  Invoke(call.Text());

  int next = Next(upperTag);
  if (next == lowerTag) WaitTag(uis[lowerTag]);
  upperTag = next;
  if (!settled) WaitTag();
}

void Client::WaitTag(ClientUser *ui) {
  while (lowerTag != upperTag) {
    Dispatch();
    settled = 1;
    ClientUser *done = GetUi();
    if (fatal) {
      // What the server still sends for the command must not reach the
      // next one; the next command connects afresh.
      fatal = 0;
      handles.DeleteObjects();
      Disconnect();
      closedHere = 1;
    }
    // A command cut off by a failed connection must not look as if it had
    // run: this one, and every one after it on the dead connection,
    // reports the connection's error.
    if (IoError()->Test()) {
      // Nothing can close the open files and merges of a dead connection:
      // their temporary files go now, not when the program ends.
      handles.DeleteObjects();
      // Nor can it carry anything again; the program behind an rsh:
      // address is collected with it instead of staying a zombie until a
      // later connect.
      Disconnect();
      Error cause = *IoError();
      SetError();
      done->HandleError(&cause);
    }
    // Whatever the command wrote with the sync setting lasts once it ends.
    FinishCommits();
    FileSys::SyncFolders();
    done->Finished();
    lowerTag = Next(lowerTag);
    if (done == ui) break;
  }
}

int Client::Final(Error *e) {
  FinishCommits();
  ReleaseFinal();
  Disconnect();
  if (!e->Test()) *e = *IoError();
  return e->Test() || errors ? 1 : 0;
}

// --- used by the client services

ClientUser *Client::GetUi() { return uis[lowerTag] ? uis[lowerTag] : fallbackUi.get(); }

void Client::Waiting() { GetUi()->Waiting(); }

void Client::SetArgv(int argc, char *const *argv) { translated->SetArgv(argc, argv); }

void Client::Confirm(const StrPtr *func) {
  if (serverLevel <= 5) GetEnv();
  CopyVars();
  Invoke(func->Text());
}

void Client::OutputError(Error *e) {
  if (!e->Test()) return;
  SetError();
  GetUi()->HandleError(e);
  e->Clear();
}

void Client::GetEnv() {
  translated->SetVar(VXTag::v_client, GetClient());
  translated->SetVar(VXTag::v_cwd, GetCwd());
  SetVar(VXTag::v_host, GetHost());
  if (GetLanguage().Length()) translated->SetVar(VXTag::v_language, GetLanguage());
  SetVar(VXTag::v_os, GetOs());
  translated->SetVar(VXTag::v_user, GetUser());
  if (unicode) SetVar(VXTag::v_unicode);
}
