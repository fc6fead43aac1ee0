// A Client connected to a hand-driven server end, with the settings the
// tests rely on fixed in the environment, and helpers that read what the
// client sent.

#ifndef VX_TESTS_CLIENT_CLIENTFIXTURE_H
#define VX_TESTS_CLIENT_CLIENTFIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/client.h"
#include "recordinguser.h"
#include "scopedenv.h"
#include "serverend.h"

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
