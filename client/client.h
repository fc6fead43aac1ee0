// `Client` is the client's end of the connection to a vx server. It holds
// the connection settings with their lookup rules, connects, sends each
// command as the call "user-" plus the command name together with the
// client's environment, and dispatches the server's callbacks (the client
// services) to the user interface of the command being answered until the
// server releases it. Up to four commands may be outstanding; their
// callbacks are always handled in the order the commands were sent.
//
// The client owns its settings source, its handle table, its fallback user
// interface and the converters and translating dictionaries of its
// translation; where two roles share one converter or dictionary, one
// member owns it and the other only points at it. It does not own the user
// interfaces passed to RunTag, which must live until their command has
// finished.

#ifndef VX_CLIENT_CLIENT_H
#define VX_CLIENT_CLIENT_H

#include <memory>
#include <vector>

#include "rpc/rpc.h"
#include "rpc/rpcservice.h"
#include "support/error.h"
#include "support/handler.h"
#include "support/strbuf.h"
#include "sys/filesys.h"

class CharSetCvt;
class ClientUser;
class Enviro;
class TransDict;

class Client : public Rpc {
 public:
  Client();
  ~Client() override;

  // Outgoing variables go through here; a translating dictionary in front
  // of the client forgets its converted copy of the name first.
  void VSetVar(const StrPtr &name, const StrPtr &value) override;

 protected:
  // Before the client waits for the server, the user interface of the
  // command being answered may show what it holds back.
  void Waiting() override;

 public:
  // --- settings: Set replaces, Define also stores permanently (which this
  // system cannot: Enviro::Set's warning stays in `e`), Get looks the
  // setting up while it is empty.
  void SetCharset(const char *c) { charset.Set(c); }
  void SetCharset(const StrPtr *c) { charset.Set(c); }
  void SetClient(const char *c) { clientName.Set(c); }
  void SetClient(const StrPtr *c) { clientName.Set(c); }
  // Stores the directory only.
  void SetCwd(const char *c) { cwd.Set(c); }
  // Stores the directory and reads the settings file for it.
  void SetCwd(const StrPtr *c);
  void SetHost(const char *c) { host.Set(c); }
  void SetHost(const StrPtr *c) { host.Set(c); }
  void SetLanguage(const char *c) { language.Set(c); }
  void SetLanguage(const StrPtr *c) { language.Set(c); }
  void SetPassword(const char *c);
  void SetPassword(const StrPtr *c);
  void SetPort(const char *c) { port.Set(c); }
  void SetPort(const StrPtr *c) { port.Set(c); }
  void SetUser(const char *c);
  void SetUser(const StrPtr *c);

  void DefineCharset(const char *c, Error *e);
  void DefineClient(const char *c, Error *e);
  void DefineHost(const char *c, Error *e);
  void DefineLanguage(const char *c, Error *e);
  void DefinePassword(const char *c, Error *e);
  void DefinePort(const char *c, Error *e);
  void DefineUser(const char *c, Error *e);
  // A password the server gave: in force, ahead of the user's own, until
  // the connection is made again or the user sets one. A reconnection may reach another
  // program on the port, which must not inherit it.
  void SetServerPassword(const StrPtr &c);

  const StrPtr &GetCharset();
  const StrPtr &GetClient();
  const StrPtr &GetCwd();
  const StrPtr &GetHost();
  const StrPtr &GetLanguage();
  const StrPtr &GetOs();
  const StrPtr &GetPassword();
  const StrPtr &GetPort();
  // Blanks are sent as "_".
  const StrPtr &GetUser();

  // --- protocol
  // A variable of the "protocol" message sent at connect time; only
  // effective before Init.
  void SetProtocol(const char *name, const char *value);
  void SetProtocolV(const char *nameEqValue);
  // "server2"/"server": the server's level; "nocase": "1" when the server
  // said so. Null for anything the server did not tell.
  const StrPtr *GetProtocol(const char *name);

  // --- character-set translation, for servers in Unicode mode
  // Installs converters for the dialog (arguments, messages, prompts), file
  // contents, file names and edited forms, given as CharSetCvt numbers; -2
  // takes the default (form and content from dialog, fnames from content).
  // A set without a converter stays untranslated. From then on every
  // command tells the server "unicode". Meant to be called before Init;
  // a later call replaces the earlier translation.
  void SetTrans(int dialog, int content, int fnames, int form);
  // `text` in UTF-8 as a digest must hash it: converted from the dialog set
  // when that is translated, else (or when it does not convert) unchanged.
  void DialogToUtf8(const StrPtr &text, StrBuf &out);

  // --- connection and commands
  // Connects to the port setting. On failure `e` holds the cause followed
  // by MsgClient::Connect, and every later command reports both.
  void Init(Error *e);
  // Connects again, as Init does with the current settings, when no
  // command is outstanding and the connection is dead: it never opened,
  // broke during a command, was closed after a fatal client error, or the
  // server has closed it. Protocol variables and translation stay as they
  // are; what the old server told of its protocol, and a password it gave,
  // are forgotten. Does nothing while the connection is usable.
  void Reconnect(Error *e);
  // Sends the command ("help" when `func` is null) with the client's
  // environment and the arguments set so far. `ui` may be null.
  void RunTag(const char *func, ClientUser *ui);
  // Handles callbacks until the command of `ui` (all, when null) has
  // finished.
  void WaitTag(ClientUser *ui = nullptr);
  // Ends the connection. 1 when `e` holds an error afterwards (the
  // connection's own error is copied into an empty `e`) or any error was
  // counted, else 0.
  int Final(Error *e);

  // --- used by the client services
  // The user interface of the command being answered; a default one when
  // the command was started without.
  ClientUser *GetUi();
  void SetError() { ++errors; }
  int GetErrors() const { return errors; }
  void SetClosure(void *c) { closure = c; }
  void *GetClosure() const { return closure; }
  void SetArgv(int argc, char *const *argv);
  // The reply at the end of a callback: the environment for old servers,
  // the received variables, then the call named `func`.
  void Confirm(const StrPtr *func);
  // Forgets the converted copies of the previous message's variables.
  void NewHandler();
  // Counts and shows `e` when it holds a warning or worse, then clears it.
  void OutputError(Error *e);
  // Sets client, cwd, host, language, os, user (and unicode) on the next
  // outgoing message.
  void GetEnv();
  // The settled flag: clear until a dispatch pass has completed since the
  // last change of user or password.
  void ClearSettled() { settled = 0; }

  // Makes the rename of a synced write (`file` over `target`) later, with
  // others, so that their flushes overlap. A failure then counts against
  // `handle`, as a failed close would, and is shown.
  void DeferCommit(std::unique_ptr<FileSys> file, std::unique_ptr<FileSys> target, const StrPtr &handle);
  // Makes the deferred renames, in the order they came. Every call of the
  // server but the writes of further files, and the end of each command,
  // comes after them.
  void FinishCommits();

  // A fatal client error: the command ends now and the connection is
  // closed once its dispatch pass is over, so that nothing the server still
  // sends for it is taken for the next command's answer.
  void FatalError();

  Handlers *GetHandles() { return &handles; }
  Enviro *GetEnviro() { return enviro.get(); }
  // Where user-facing texts and file names are read and set.
  StrDict *GetTranslated() { return translated; }
  StrDict *GetFnameDict() { return fnameDict; }
  // Converters for edited forms and file contents; null without
  // translation.
  CharSetCvt *GetFormToLocal() { return formToLocal; }
  CharSetCvt *GetFormToServer() { return formToServer; }
  CharSetCvt *GetContentToLocal() { return contentToLocal.get(); }
  CharSetCvt *GetContentToServer() { return contentToServer.get(); }
  int GetXfilesLevel() const { return xfilesLevel; }
  int GetServerLevel() const { return serverLevel; }
  int IsNocase() const { return nocase; }
  int IsUnicode() const { return unicode; }

  // Takes the server's protocol variables of the current message.
  void GotProtocol();

 private:
  // Deletes the converters and translating dictionaries, leaving the
  // client untranslated.
  void ClearTrans();
  // Gives file names a dictionary of their own over `toLocal`.
  void UseFnameDict(std::unique_ptr<CharSetCvt> toLocal);
  static void Define(Enviro *env, const char *name, const char *value, StrBuf *setting, Error *e);
  // True when the connection cannot carry another command.
  bool ConnectionDead();
  // The ring index after `i`.
  static int Next(int i) { return (i + 1) % kRing; }

  static constexpr int kRing = 4;
  static constexpr size_t kCommitBatch = 32;

  Handlers handles;
  std::unique_ptr<CharSetCvt> contentToLocal;
  std::unique_ptr<CharSetCvt> contentToServer;
  // Forms in a set of their own have their own pair; forms in the content
  // set borrow the content pair.
  std::unique_ptr<CharSetCvt> ownFormToLocal;
  std::unique_ptr<CharSetCvt> ownFormToServer;
  CharSetCvt *formToLocal = nullptr;
  CharSetCvt *formToServer = nullptr;
  // The dialog's dictionary, and the file names' when they need one of
  // their own. `translated` is dialogDict or the client itself;
  // `fnameDict` is ownFnameDict, `translated` or the client itself.
  std::unique_ptr<TransDict> dialogDict;
  std::unique_ptr<TransDict> ownFnameDict;
  StrDict *translated;
  StrDict *fnameDict;
  int xfilesLevel = -1;
  int serverLevel = 0;
  int nocase = 0;
  void *closure = nullptr;
  ClientUser *uis[kRing] = {};
  int lowerTag = 0;
  int upperTag = 0;
  int settled = 0;
  RpcService service;
  int errors = 0;
  StrBuf charset, clientName, cwd, host, os, port, user, password, language;
  std::unique_ptr<Enviro> enviro;
  int unicode = 0;
  StrNum protocolAnswer;
  std::unique_ptr<ClientUser> fallbackUi;
  // Set by FatalError until the dispatch pass is over.
  int fatal = 0;
  // The user's own password is in force again.
  void ForgetServerPassword();

  // This side closed the connection after a fatal error, and it has not
  // been made again since.
  int closedHere = 0;
  StrBuf serverPassword;
  int hasServerPassword = 0;
  struct Commit {
    std::unique_ptr<FileSys> file, target;
    StrBuf handle;
  };
  std::vector<Commit> commits;
};

#endif
