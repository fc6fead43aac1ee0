// `ClientApi` is what a program holds to run vx commands: it owns one
// `Client` (the connection) and keeps the program's default user
// interface. It is a dictionary itself: arguments and variables set on it
// (SetArgv, SetVar) go into the next command sent.
//
// The user interface is not owned and must outlive the commands run with
// it. Typical use: settings, Init once, Run per command, Final once.

#ifndef VX_CLIENT_CLIENTAPI_H
#define VX_CLIENT_CLIENTAPI_H

#include <memory>

#include "support/strdict.h"

class Client;
class ClientUser;
class Error;

class ClientApi : public StrDict {
 public:
  ClientApi();
  explicit ClientApi(ClientUser *ui);
  ~ClientApi() override;
  ClientApi(const ClientApi &) = delete;
  ClientApi &operator=(const ClientApi &) = delete;

  void SetUi(ClientUser *u) { ui = u; }

  // Character-set translation for a server in Unicode mode: the sets of
  // the dialog, file contents, file names and forms (CharSetCvt numbers,
  // -2 for the default). Call before Init.
  void SetTrans(int dialog, int content = -2, int fnames = -2, int form = -2);

  // Connects to the port setting; on failure `e` holds the cause and
  // "Connect to server failed; check $VXPORT.".
  void Init(Error *e);
  // Before a command: connects again, with the current settings, when the
  // connection is dead (it never opened, broke, was closed after a fatal
  // client error or by the server). On failure `e` holds what Init leaves,
  // and the next command reports the same.
  void Reconnect(Error *e);
  // Runs the command with the default (or the given) user interface and
  // waits until the server has released it. `func` null runs "help".
  void Run(const char *func);
  void Run(const char *func, ClientUser *u);
  // Starts a command without waiting (waiting first when four are
  // outstanding, or for the first command after connecting).
  void RunTag(const char *func, ClientUser *u);
  // Waits for the command of `u`, or for all when null.
  void WaitTag(ClientUser *u = nullptr);
  // Ends the connection; 1 when an error is set in `e` or any command
  // reported an error.
  int Final(Error *e);
  // 1 when the connection can no longer be used.
  int Dropped();

  void SetCharset(const char *c);
  void SetCharset(const StrPtr *c);
  void SetClient(const char *c);
  void SetClient(const StrPtr *c);
  // Stores the directory only.
  void SetCwd(const char *c);
  // Stores the directory and reads the settings file ("VXCONFIG") found from
  // it upwards, whose settings then override the environment.
  void SetCwd(const StrPtr *c);
  void SetHost(const char *c);
  void SetHost(const StrPtr *c);
  void SetLanguage(const char *c);
  void SetLanguage(const StrPtr *c);
  void SetPassword(const char *c);
  void SetPassword(const StrPtr *c);
  void SetPort(const char *c);
  void SetPort(const StrPtr *c);
  void SetUser(const char *c);
  void SetUser(const StrPtr *c);

  void DefineCharset(const char *c, Error *e);
  void DefineClient(const char *c, Error *e);
  void DefineHost(const char *c, Error *e);
  void DefineLanguage(const char *c, Error *e);
  void DefinePassword(const char *c, Error *e);
  void DefinePort(const char *c, Error *e);
  void DefineUser(const char *c, Error *e);

  const StrPtr &GetCharset();
  const StrPtr &GetClient();
  const StrPtr &GetCwd();
  const StrPtr &GetHost();
  const StrPtr &GetLanguage();
  const StrPtr &GetOs();
  const StrPtr &GetPassword();
  const StrPtr &GetPort();
  const StrPtr &GetUser();

  void SetProtocol(const char *name, const char *value);
  void SetProtocolV(const char *nameEqValue);
  const StrPtr *GetProtocol(const char *name);

  // The next outgoing message and the message being handled.
  StrPtr *VGetVar(const StrPtr &name) override;
  void VSetVar(const StrPtr &name, const StrPtr &value) override;

 private:
  std::unique_ptr<Client> client;
  ClientUser *ui;  // borrowed from the program
};

#endif
