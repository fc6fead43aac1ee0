// A bare client end for the server tests, made of a raw `Rpc`: it sends the
// connect-time "protocol" message and "user-" calls with the variables a
// client sends, records every call the server makes, answers prompts and
// leaves everything else to the tests.

#ifndef VX_TESTS_VXTESTD_RAWCLIENT_H
#define VX_TESTS_VXTESTD_RAWCLIENT_H

#include <string>
#include <utility>
#include <vector>

#include "rpc/rpc.h"
#include "rpc/rpcservice.h"

struct ClientCall {
  std::string func;
  std::vector<std::pair<std::string, std::string>> vars;
  std::vector<std::string> args;
  // The first value of `name`, or null.
  const std::string *Get(const std::string &name) const;
};

class RawClient : public Rpc {
 public:
  explicit RawClient(const std::string &address);

  // Connects and sends "protocol" with "cmpfile" and "client" = "55".
  bool Open();
  // Sends "user-<cmd>" with client, cwd, host, os and user, and `args`.
  void Command(const std::string &cmd, const std::vector<std::string> &args = {});
  // Handles the server's calls until it releases the command.
  void Wait() { Dispatch(); }
  // Command, then Wait.
  void Run(const std::string &cmd, const std::vector<std::string> &args = {}) {
    Command(cmd, args);
    Wait();
  }
  // "release2", then closes.
  void Finish();

  // The calls received, in order, and the names alone.
  std::vector<ClientCall> calls;
  std::vector<std::string> Names() const;
  // The first call named `func`, or null.
  const ClientCall *Find(const std::string &func) const;
  std::string promptAnswer = "secret";

 private:
  RpcService service;
};

#endif
