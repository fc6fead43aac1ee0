// A Client connected to a hand-driven server end, with the settings the
// tests rely on fixed in the environment, and helpers that read what the
// client sent.

#ifndef VX_TESTS_CLIENT_CLIENTFIXTURE_H
#define VX_TESTS_CLIENT_CLIENTFIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/client.h"
#include "md5text.h"
#include "recordinguser.h"
#include "scopedenv.h"
#include "serverend.h"

// The server's calls of one command, in order: variables and function.
using Calls = std::vector<std::pair<Vars, const char *>>;

// Connects `client` to `server` and reads the client's "protocol"
// message, for tests that need a connection of their own.
inline void ConnectPair(ServerEnd &server, Client &client) {
  client.SetPort(server.Port().c_str());
  Error e;
  client.Init(&e);
  EXPECT_FALSE(e.Test()) << Formatted(e);
  server.Accept();
  server.Next();
}

class ClientFixture : public testing::Test {
 protected:
  // Connects and accepts; returns the client's "protocol" message.
  Message Connect() {
    client->SetPort(server.Port().c_str());
    client->Init(&e);
    EXPECT_FALSE(e.Test()) << Formatted(e);
    server.Accept();
    return server.Next();
  }
  // Connects and runs one command to completion, so the client is settled.
  void ConnectSettled() {
    Connect();
    Release(server);
    RecordingUser first;
    client->RunTag("info", &first);
    server.Next();
  }
  // Queues the calls and, unless `release` is false, a release, then runs
  // one command to its end.
  void RunCommand(const Calls &calls, bool release = true) {
    for (const auto &c : calls) server.Send(c.first, c.second);
    if (release) Release(server);
    client->RunTag("cmd", &ui);
    client->WaitTag();
  }
  // Ends the client and returns what it sent after the last message read,
  // up to its final "release2".
  std::vector<Message> Replies() {
    End();
    std::vector<Message> replies;
    for (;;) {
      Message m = server.Next();
      if (m.Get("func") == "release2" || m.vars.empty()) break;
      replies.push_back(m);
    }
    return replies;
  }
  // Ends the client first (see serverend.h) and returns Final's result.
  int End() {
    ended = true;
    return client->Final(&finalError);
  }
  void TearDown() override {
    if (!ended) End();
  }

  // Declared before the client: its settings source reads them.
  ScopedEnv config{"VXCONFIG", nullptr};
  ScopedEnv vxclient{"VXCLIENT", "ws1"};
  ScopedEnv vxhost{"VXHOST", "box.example.com"};
  ScopedEnv vxuser{"VXUSER", "jo"};
  ScopedEnv vxpasswd{"VXPASSWD", nullptr};
  ScopedEnv vxlanguage{"VXLANGUAGE", nullptr};
  ScopedEnv vxcharset{"VXCHARSET", nullptr};
  ScopedEnv vxport{"VXPORT", nullptr};
  ScopedEnv pwd{"PWD", "/work/ws1"};

  ServerEnd server;
  std::unique_ptr<Client> client{new Client};
  RecordingUser ui;
  Error e;
  Error finalError;
  bool ended = false;
};

#endif
