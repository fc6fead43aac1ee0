// The user interface of the client engine. Every client service that shows
// the user something or asks for something calls one of these virtual
// operations; programs specialise the class and override what they need.
// The defaults work on a terminal: output on standard output, errors on
// standard error, answers from standard input, and the editor, diff, pager
// and merge programs started through the shell.
//
// `Client::RunTag` links the user interface to the running client and its
// settings before a command runs; both stay the client's. The texts passed
// to the operations are only valid during the call.

#ifndef VX_CLIENT_CLIENTUSER_H
#define VX_CLIENT_CLIENTUSER_H

#include "support/strbuf.h"
#include "sys/filesys.h"

class Client;
class ClientMerge;
class Enviro;
class Error;
class StrDict;
enum MergeStatus : int;

class ClientUser {
 public:
  ClientUser() = default;
  ClientUser(const ClientUser &) = delete;
  ClientUser &operator=(const ClientUser &) = delete;
  virtual ~ClientUser();

  // Fills `buf` with all of standard input; reports no error.
  virtual void InputData(StrBuf *buf, Error *e);
  // Formats `e` and hands the text to OutputError.
  virtual void HandleError(Error *e);
  // Information goes to OutputInfo at level "0" plus its generic code;
  // anything more severe to HandleError.
  virtual void Message(Error *e);
  virtual void OutputError(char *errBuf);
  // `level` '1' and '2' indent the line by one or two "... ".
  virtual void OutputInfo(char level, char *data);
  virtual void OutputBinary(char *data, int length);
  virtual void OutputText(char *data, int length);
  // One line per variable except "func", then an empty line.
  virtual void OutputStat(StrDict *dict);
  // Shows `msg` as it is and reads one line (at most 1023 bytes, the
  // newline removed) into `rsp`; `noEcho` hides what is typed. The rest of
  // a longer line, or of one with a NUL byte, is read and dropped, and
  // HandleError says so. End of input leaves MsgClient::Eof in `e`.
  virtual void Prompt(const StrPtr &msg, StrBuf &rsp, int noEcho, Error *e);
  // Shows the text, then waits for the user to hit return.
  virtual void ErrorPause(char *errBuf, Error *e);
  // Runs the editor on a text file; MsgClient::CantEdit for other kinds.
  virtual void Edit(FileSys *f1, Error *e);
  // Shows the differences of two files: the diff program with "-" and
  // `diffFlags` (when not empty), or the built-in diff; through the pager
  // when `doPage` is set and a pager is configured.
  virtual void Diff(FileSys *f1, FileSys *f2, int doPage, char *diffFlags, Error *e);
  // Runs the merge program on base, theirs, yours and result;
  // MsgClient::NoMerger when none is configured.
  virtual void Merge(FileSys *base, FileSys *leg1, FileSys *leg2, FileSys *result, Error *e);
  // Decides a merge the server asked about; by default the merge's own
  // Resolve asks the user. Defined with the merges in clientmerge.cc.
  virtual MergeStatus Resolve(ClientMerge *m, Error *e);
  // Prints each line up to the null entry.
  virtual void Help(char *const *help);
  // A new file object of the type, owned by the caller (null when no class
  // stores that type).
  virtual FileSys *File(FileSysType type);
  // Called when the server has released the command.
  virtual void Finished();
  // Called before the client waits for the server: output held back must
  // be shown now. Nothing by default, as nothing is held back.
  virtual void Waiting();

  // The editor step with an explicit settings source.
  void Edit(FileSys *f1, Enviro *env, Error *e);
  // Runs `command` through the shell with each non-null argument quoted so
  // that it arrives as one literal argument, piped into `pager` when that
  // is not null. Interrupts are ignored while it runs, and the interrupt
  // handler in place before is put back after it; its exit status is not
  // examined.
  void RunCmd(const char *command, const char *arg1, const char *arg2, const char *arg3, const char *arg4,
              const char *pager, Error *e);

  // Set by the client before each command.
  void Attach(Client *c, Enviro *env) {
    client = c;
    clientEnviro = env;
  }
  Client *GetClient() const { return client; }

 protected:
  // The settings the tools are looked up in: the client's, or the
  // process-wide ones before any command ran.
  Enviro *ToolEnviro() const;

 private:
  // The tool setting `name` in `env`, else the environment variable
  // `fallback`; null when neither is set.
  static const char *Tool(Enviro *env, const char *name, const char *fallback);
  void BuiltinDiff(FileSys *f1, FileSys *f2, const char *pager, char *diffFlags, Error *e);

  Client *client = nullptr;
  Enviro *clientEnviro = nullptr;
};

#endif
