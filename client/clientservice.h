// The client services: the functions the server calls on the client while
// a command runs, and the table that names them. Each service reads the
// variables of the message being handled from the client, talks to the
// user interface of the command being answered and usually replies with
// the call the server named in "confirm".
//
// A service leaves a fatal error (a missing required variable, a failed
// prompt) in its Error for the dispatcher, which then ends the command
// through "errorHandler"; lesser errors it reports itself.

#ifndef VX_CLIENT_CLIENTSERVICE_H
#define VX_CLIENT_CLIENTSERVICE_H

#include "rpc/rpcdispatch.h"

class Client;
class Error;

// The dispatch table of the client, in the order the services are listed.
extern const RpcDispatch clientDispatch[];

// The common ending of a failed step: true when `e` is set, after
// reporting it unless it is fatal (a fatal error stays for the dispatcher).
bool clientFailed(Client *client, Error *e);

void clientMessage(Client *client, Error *e);
void clientHandleError(Client *client, Error *e);
void clientOutputError(Client *client, Error *e);
void clientOutputInfo(Client *client, Error *e);
void clientOutputText(Client *client, Error *e);
void clientOutputBinary(Client *client, Error *e);
void clientFstatInfo(Client *client, Error *e);
void clientPrompt(Client *client, Error *e);
void clientInputData(Client *client, Error *e);
void clientErrorPause(Client *client, Error *e);
void clientEditData(Client *client, Error *e);
void clientAck(Client *client, Error *e);
void clientCrypto(Client *client, Error *e);
void clientSetPassword(Client *client, Error *e);
void clientProtocol(Client *client, Error *e);
void clientFatalError(Client *client, Error *e);

#endif
