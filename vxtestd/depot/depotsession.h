// One connection of the depot server: it answers the client's "protocol"
// message, queues each "user-" command and runs it with the client
// services of the connection (files written, read, checked, listed,
// deleted; prompts; diffs and merges), then releases it.
//
// The session borrows the service (for the connection), the store (for
// the state) and the server's options; all must outlive it. One session
// runs per process: the server forks for each accepted connection.
// Commands run at the outer dispatch level; while one waits for a
// client's answer (as long as the client stays connected), the messages
// that arrive are noted by `Received`. Between commands the connection
// ends after the options' idle limit. Files sent to the client go out
// whole or are not kept; several may be in flight.

#ifndef VX_VXTESTD_DEPOT_DEPOTSESSION_H
#define VX_VXTESTD_DEPOT_DEPOTSESSION_H

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "rpc/rpc.h"
#include "rpc/rpcdispatch.h"
#include "vxtestd/depot/depotmerge.h"
#include "vxtestd/testdrpc.h"
#include "vxtestd/testdserver.h"

class DepotStore;
class RpcService;

class DepotSession;

class DepotRpc : public Rpc {
 public:
  DepotRpc(RpcService *service, DepotSession *session) : Rpc(service), session(session) {}
  DepotSession *session;
};

// What a command was sent with.
struct DepotCommand {
  std::string name;  // without "user-"
  std::string user, client, cwd, host;
  std::vector<std::string> args;
};

using DepotVars = std::vector<std::pair<std::string, std::string>>;

class DepotSession {
 public:
  // `options` are the server's, borrowed for the session's life.
  DepotSession(RpcService *service, DepotStore *store, const TestdOptions *options);

  // Accepts the next connection (in the listening process).
  bool Accept(std::string *error);
  // Serves the accepted connection until the client ends it or a stop is
  // requested.
  void Serve();
  // Closes this process's copy of the connection without a word to the
  // client (the listening process, after the fork).
  void Forget() { rpc.Disconnect(); }
  // Makes Serve answer every command with this refusal and end.
  void SetRefusal(const std::string &text) { refusal = text; }
  // Why Serve ended, for the server's log.
  std::string EndReason() const;

  void Received();
  static const RpcDispatch kTable[];

  // --- what commands use
  DepotStore *Store() { return store; }
  const TestdOptions &Options() const { return *options; }
  // The store of the serving process (opened after the fork).
  void SetStore(DepotStore *s) { store = s; }
  // Lines for the user: information, a warning (shown, the command still
  // succeeds as far as the server is concerned) and an error.
  void Info(const std::string &line, char level = '0');
  void Warn(const std::string &line);
  void Fail(const std::string &line);
  int Failures() const { return failures; }
  void Stat(const DepotVars &vars);
  // The bytes of the file `from` for the user, as they are. False when
  // they did not go out whole or do not have `digest` (when not empty):
  // SendFailure() says why.
  bool Output(const std::string &from, bool binary, const std::string &digest);
  // False when the connection failed (the command then just ends).
  bool Live();

  // A prompt; `digest` asks the client for the digest of the answer.
  bool Prompt(const std::string &text, bool noecho, bool digest, std::string *answer);
  bool InputData(std::string *data);
  // The answer to a "client-Crypto" challenge with `token`.
  bool Crypto(const std::string &token, std::string *response);
  void SetPassword(const std::string &value);

  // Writes the content of `from` as the workspace file `path`. False when
  // the client did not keep it (with `noclobber`: the file was writable),
  // or when `from` could not be read whole or its content does not have
  // `digest` (when not empty): SendFailure() then says why, and the client
  // keeps nothing of it.
  bool PutFile(const std::string &path, const std::string &typeCode, bool writable, long long time,
               const std::string &from, const std::string &digest, bool noclobber = false);
  // PutFile without waiting for the client: the handle to pass to
  // Acknowledged, or "" when the content did not go out whole (as for
  // PutFile). Several files may be in flight; their answers are kept.
  std::string PutFileAhead(const std::string &path, const std::string &typeCode, bool writable,
                           long long time, const std::string &from, const std::string &digest,
                           bool noclobber);
  // Waits for the client's answer for a file sent ahead: whether it kept it.
  bool Acknowledged(const std::string &handle);
  // Why the last file sent did not go out whole; empty when it did.
  const std::string &SendFailure() const { return sendFailure; }
  // Reads the workspace file into `to`; false when the client could not.
  bool GetFile(const std::string &path, const std::string &typeCode, const std::string &to);
  // "exists", "missing" or "same" (the content has that digest).
  bool CheckFile(const std::string &path, const std::string &typeCode, const std::string &digest,
                 std::string *status);
  // The type the client sees for a file to add; false when it refused it
  // (the client has told the user why).
  bool NewFileType(const std::string &path, std::string *type);
  bool DeleteFile(const std::string &path, bool noclobber = false);
  bool Chmod(const std::string &path, const std::string &typeCode, bool writable);
  bool ScanDir(const std::string &dir, std::vector<std::string> *dirs, std::vector<std::string> *files);
  // The client's diff of `from` (the depot's content, of `digest`)
  // against its file; false as for PutFile.
  bool Diff(const std::string &path, const std::string &typeCode, const std::string &from,
            const std::string &digest, const std::string &flags);
  // Sends the pieces of a merge and closes it; `how` is the client's
  // "mergeHow", empty when it declined (skipped or failed).
  // The pieces are byte ranges of `files` (base, theirs, yours).
  bool Merge(const std::string &path, const std::string &typeCode, bool threeWay,
             const std::vector<MergePiece> &pieces, const std::string files[3], const std::string &autoMode,
             const DepotVars &names, std::string *how);

 private:
  void Call(const char *func, const DepotVars &vars);
  // Dispatches until one of the named replies comes; its name, or "" when
  // the connection failed or the client took too long.
  std::string Await(const std::vector<std::string> &names, TestdVars *reply = nullptr);
  // Calls `func` and waits for its reply; `value` is the reply's `var`.
  bool Ask(const char *func, const DepotVars &vars, const char *replyFunc, const char *var,
           std::string *value);
  bool Acked(const std::string &handle);
  // Opens, streams and closes a file on the client; its handle ("" when
  // nothing went out). The client keeps it only when it went out whole.
  std::string SendFile(const std::string &path, const std::string &typeCode, bool writable, long long time,
                       const std::string &from, const std::string &digest, bool noclobber);
  // The descriptor of the content to send, or -1 with sendFailure set.
  int OpenContent(const std::string &from);
  // Sends the content of `fd` (closing it); false with sendFailure set.
  bool Stream(const char *func, const std::string &handle, int fd, const std::string &digest);
  void AnswerProtocol();
  void RunCommand(TestdVars vars, const std::string &name);

  DepotRpc rpc;
  DepotStore *store;
  const TestdOptions *options;
  int protocolPending = 0;
  std::deque<std::pair<std::string, TestdVars>> pending;
  std::vector<std::string> waitingFor;
  std::string got;
  TestdVars reply;
  // Received "write" pieces of a file being read go here.
  std::string collectFunc;
  int collectFd = -1;
  bool collectFailed = false;
  std::string sendFailure;
  std::map<std::string, bool> acks;  // answers for files sent ahead, by handle
  bool finished = false;
  bool idled = false;
  std::string refusal;
  int failures = 0;
  int handles = 0;
};

// Runs one command with the session's services (depotcommands.cc).
// The command is the callee's: its flags are taken out of its arguments.
void RunDepotCommand(DepotSession *s, DepotCommand c);

#endif
