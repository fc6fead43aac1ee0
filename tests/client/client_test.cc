// The client's connection and command lifecycle against a hand-driven
// server: what goes out at connect time and with each command, the
// settings' fallbacks, the ring of outstanding commands, protocol levels,
// Final's result, and connections that fail before or during a command.

#include <unistd.h>

#include <algorithm>

#include "client/enviro.h"
#include "clientfixture.h"
#include "i18n/charcvt.h"
#include "net/nettcp.h"
#include "rpc/rpcbuffer.h"
#include "support/msgclient.h"
#include "support/msgrpc.h"
#include "support/msgsupp.h"
#include "testenv.h"

namespace {

using ClientConnect = ClientFixture;
using ClientCommand = ClientFixture;
using ClientRing = ClientFixture;
using ClientProtocolLevels = ClientFixture;
using ClientBrokenConnection = ClientFixture;
using ClientReconnect = ClientFixture;

// Exercises the client by playing the server by hand. A test queues the server's messages before
// it calls RunTag or WaitTag, because those calls may wait for an answer and the same thread has
// to supply it; afterwards server.Next() reads what the client sent. RecordingUser logs callbacks
// in order, so comparing a log checks content and sequence together. The settings tests need no
// server and fix the environment before they construct a Client. Has relies on Get returning
// "<unset>" for an absent variable.
bool Has(const Message &m, const std::string &name) { return m.Get(name) != "<unset>"; }

TEST_F(ClientConnect, SendsProtocolVariablesFirst) {
  client->SetProtocol("tag", "x");
  client->SetProtocolV("api=99");
  Message m = Connect();
  // The whole set is compared, so an extra variable would fail the test as well as a missing one.
  // "api=99" has to arrive split into name and value.
  Vars expected = {{"cmpfile", ""}, {"client", "55"}, {"tag", "x"}, {"api", "99"}, {"func", "protocol"}};
  EXPECT_EQ(m.vars, expected);
}

TEST_F(ClientCommand, CarriesTheClientsEnvironmentAndArguments) {
  Connect();
  Release(server);
  char a1[] = "//depot/a b.c", a2[] = "-n";
  char *argv[] = {a1, a2};
  client->SetArgv(2, argv);
  client->SetUser("jo smith");
  client->RunTag("files", &ui);
  Message m = server.Next();
  // The blank in the user name is sent as an underscore, while the blank inside the first argument
  // must arrive unchanged.
  Vars expected = {{"client", "ws1"}, {"cwd", "/work/ws1"}, {"host", "box.example.com"},
                   {"os", "UNIX"},    {"user", "jo_smith"}, {"func", "user-files"}};
  EXPECT_EQ(m.vars, expected);
  EXPECT_EQ(m.args, (std::vector<std::string>{a1, a2}));
  EXPECT_EQ(ui.log, (std::vector<std::string>{"Finished"}));
}

TEST_F(ClientCommand, LanguageTravelsOnlyWhenSet) {
  client->SetLanguage("de");
  Connect();
  Release(server);
  client->RunTag("info", &ui);
  EXPECT_EQ(server.Next().Get("language"), "de");
}

TEST_F(ClientCommand, NullCommandIsHelp) {
  Connect();
  Release(server);
  client->RunTag(nullptr, &ui);
  EXPECT_EQ(server.Next().Get("func"), "user-help");
}

TEST_F(ClientCommand, ConfirmAddsEnvironmentOnlyForOldServers) {
  struct Case {
    const char *level;
    bool env;
  } cases[] = {{"5", true}, {"6", false}, {nullptr, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.level ? c.level : "no level");
    ServerEnd s;
    Client cl;
    ConnectPair(s, cl);
    Error ce;
    // The level goes out ahead of client-Ack, so the client knows it by the time it builds the
    // confirmation.
    if (c.level) s.Send({{"server2", c.level}}, "protocol");
    s.Send({{"confirm", "server-acked"}, {"x", "1"}}, "client-Ack");
    Release(s);
    RecordingUser u;
    cl.RunTag("sync", &u);
    // This is the sync command itself; the confirmation is the message after it.
    s.Next();
    Message reply = s.Next();
    EXPECT_EQ(reply.Get("func"), "server-acked");
    EXPECT_EQ(reply.Get("x"), "1");
    EXPECT_EQ(Has(reply, "client"), c.env);
    EXPECT_EQ(Has(reply, "user"), c.env);
    cl.Final(&ce);
  }
}

TEST(ClientSettings, FallbacksWithoutAnySetting) {
  // The null entries keep settings of the machine running the test from hiding the fallbacks. USER
  // has a blank to show that the fallback name is converted too, to "ann_lee".
  ScopedEnv config("VXCONFIG", nullptr), vxclient("VXCLIENT", nullptr), vxhost("VXHOST", nullptr),
      vxport("VXPORT", nullptr), vxuser("VXUSER", nullptr), user("USER", "ann lee"), pwd("PWD", "/home/ann");
  Client c;
  char name[256];
  ASSERT_EQ(gethostname(name, sizeof name), 0);
  std::string host = name;
  EXPECT_EQ(std::string(c.GetHost().Text()), host);
  // For a host without a dot, find gives npos and substr keeps the whole name.
  EXPECT_EQ(std::string(c.GetClient().Text()), host.substr(0, host.find('.')));
  EXPECT_STREQ(c.GetPort().Text(), "localhost:1666");
  EXPECT_STREQ(c.GetUser().Text(), "ann_lee");
  EXPECT_STREQ(c.GetCwd().Text(), "/home/ann");
  EXPECT_STREQ(c.GetOs().Text(), "UNIX");
  EXPECT_EQ(c.GetPassword().Length(), 0);
  EXPECT_EQ(c.GetCharset().Length(), 0);
}

TEST(ClientSettings, ClientNameIsHostUpToFirstDot) {
  ScopedEnv config("VXCONFIG", nullptr), vxclient("VXCLIENT", nullptr),
      vxhost("VXHOST", "build7.lab.example");
  Client c;
  EXPECT_STREQ(c.GetClient().Text(), "build7");
}

TEST(ClientSettings, SettingsFileOfTheWorkingDirectoryIsRead) {
  vxtest::TempDir dir;
  vxtest::WriteFile(dir.Sub(".vxrc"), "VXPORT=cfg:1234\nVXCLIENT=fromfile\n");
  vxtest::WriteFile(dir.Sub("sub/.keep"), "");
  // PWD is the subdirectory while the settings file lies one level above, so finding it shows that
  // parent directories are searched. VXCLIENT is set in both places, and the file's value must win
  // over the environment's.
  ScopedEnv config("VXCONFIG", ".vxrc"), vxclient("VXCLIENT", "fromenv"), vxport("VXPORT", nullptr),
      pwd("PWD", dir.Sub("sub").c_str());
  Client c;
  EXPECT_STREQ(c.GetPort().Text(), "cfg:1234");
  EXPECT_STREQ(c.GetClient().Text(), "fromfile");
}

TEST(ClientSettings, SetCwdWithAPathReadsThatDirectorysSettingsFile) {
  vxtest::TempDir dir;
  vxtest::WriteFile(dir.Sub("ws/.vxrc"), "VXPORT=cfg:1234\n");
  std::string ws = dir.Sub("ws");
  ScopedEnv config("VXCONFIG", ".vxrc"), vxport("VXPORT", nullptr), pwd("PWD", dir.path().c_str());
  Client c;
  // The text form only stores the directory.
  c.SetCwd(ws.c_str());
  EXPECT_STREQ(c.GetCwd().Text(), ws.c_str());
  // Still null, which shows that the text overload read no settings file. The StrPtr overload
  // below takes the same directory and does pick up the port.
  EXPECT_EQ(c.GetEnviro()->Get("VXPORT"), nullptr);
  StrRef path(ws.c_str());
  c.SetCwd(&path);
  EXPECT_STREQ(c.GetCwd().Text(), ws.c_str());
  EXPECT_STREQ(c.GetPort().Text(), "cfg:1234");
}

TEST(ClientSettings, DefineStoresTheValueAndWarns) {
  ScopedEnv config("VXCONFIG", nullptr);
  Client c;
  Error e;
  c.DefineUser("max", &e);
  // The warning does not stop the change: the value still applies to this client.
  EXPECT_TRUE(e.CheckId(MsgSupp::NoUnixReg));
  EXPECT_STREQ(c.GetUser().Text(), "max");
}

TEST_F(ClientRing, FirstCommandAfterConnectWaitsForItself) {
  Connect();
  Release(server);
  client->RunTag("info", &ui);
  // Nothing here calls WaitTag, so a count of 1 means that RunTag itself waited for the release.
  EXPECT_EQ(ui.finished, 1);
}

TEST_F(ClientRing, FourthOutstandingCommandWaitsForTheFirst) {
  // The connection has to be settled first, as otherwise the first command would wait for itself
  // and never stay outstanding.
  ConnectSettled();
  // Only one answer is queued, the one for "a". The fourth RunTag can therefore return only if it
  // waits for the first command and no further.
  server.Send({{"data", "a"}}, "client-OutputInfo");
  Release(server);
  RecordingUser u[4];
  const char *names[] = {"a", "b", "c", "d"};
  for (int i = 0; i < 3; ++i) client->RunTag(names[i], &u[i]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(u[i].finished, 0);
  client->RunTag(names[3], &u[3]);
  EXPECT_EQ(u[0].log, (std::vector<std::string>{"OutputInfo 0: a", "Finished"}));
  for (int i = 1; i < 4; ++i) EXPECT_EQ(u[i].finished, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(server.Next().Get("func"), std::string("user-") + names[i]);

  for (int i = 1; i < 4; ++i) {
    server.Send({{"data", names[i]}}, "client-OutputInfo");
    Release(server);
  }
  // Waiting for the second finishes only it; waiting for all the rest.
  client->WaitTag(&u[1]);
  // The answers to all three commands are already sent, so the zero for u[2] shows that the wait
  // stops at the requested command rather than at the end of the input.
  EXPECT_EQ(u[1].finished, 1);
  EXPECT_EQ(u[2].finished, 0);
  client->WaitTag();
  for (int i = 1; i < 4; ++i)
    EXPECT_EQ(u[i].log, (std::vector<std::string>{std::string("OutputInfo 0: ") + names[i], "Finished"}));
}

TEST_F(ClientRing, ChangingUserOrPasswordMakesTheNextCommandWait) {
  struct Case {
    const char *what;
    void (*change)(Client *);
  } cases[] = {
      {"SetUser", [](Client *c) { c->SetUser("other"); }},
      {"SetPassword", [](Client *c) { c->SetPassword("pw"); }},
      {"DefineUser",
       [](Client *c) {
         Error e;
         c->DefineUser("other", &e);
       }},
      {"DefinePassword",
       [](Client *c) {
         Error e;
         c->DefinePassword("pw", &e);
       }},
  };
  ConnectSettled();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.change(client.get());
    // Queued before RunTag, which is expected to wait for it once the user or password has
    // changed.
    Release(server);
    RecordingUser u;
    client->RunTag("info", &u);
    // Unwaited, the command is not even flushed yet: nothing to read.
    ASSERT_EQ(u.finished, 1);
    // Takes the command off the connection so that the next case starts with nothing unread.
    server.Next();
  }
}

TEST_F(ClientProtocolLevels, ServerAnswerSetsTheLevels) {
  struct Case {
    Vars answer;
    const char *server;
    const char *nocase;  // null: GetProtocol gives null
    int xfiles;
  } cases[] = {
      {{}, "0", nullptr, -1},
      {{{"server2", "7"}, {"server", "3"}}, "7", nullptr, -1},
      {{{"server", "3"}, {"xfiles", "2"}}, "3", nullptr, 2},
      {{{"server2", "9"}, {"nocase", ""}}, "9", "1", -1},
  };
  for (const Case &c : cases) {
    ServerEnd s;
    Client cl;
    ConnectPair(s, cl);
    Error ce;
    s.Send(c.answer, "protocol");
    Release(s);
    RecordingUser u;
    // The queued protocol message is handled while this command waits, so the levels can be
    // checked only afterwards.
    cl.RunTag("info", &u);
    EXPECT_STREQ(cl.GetProtocol("server2")->Text(), c.server);
    EXPECT_STREQ(cl.GetProtocol("server")->Text(), c.server);
    const StrPtr *nc = cl.GetProtocol("nocase");
    EXPECT_EQ(nc ? std::string(nc->Text()) : "<null>", c.nocase ? c.nocase : "<null>");
    // The xfiles level is available through GetXfilesLevel alone, even in the case where the
    // server sent it.
    EXPECT_EQ(cl.GetProtocol("xfiles"), nullptr);
    EXPECT_EQ(cl.GetXfilesLevel(), c.xfiles);
    cl.Final(&ce);
  }
}

TEST_F(ClientCommand, FinalIsCleanAfterCleanCommands) {
  ConnectSettled();
  EXPECT_FALSE(client->Dropped());
  EXPECT_EQ(End(), 0);
  EXPECT_FALSE(finalError.Test());
  EXPECT_EQ(server.Next().Get("func"), "release2");
}

TEST_F(ClientCommand, FinalReportsAnEarlierError) {
  Connect();
  server.Send({{"data", "no such file\n"}}, "client-OutputError");
  Release(server);
  client->RunTag("files", &ui);
  // The result counts the error the server reported during the command, while the final Error
  // stays empty because ending the connection itself went well.
  EXPECT_EQ(End(), 1);
  EXPECT_FALSE(finalError.Test());
}

// A port nobody listens on.
std::string DeadPort() {
  // Port 0 lets the system choose a free port. The address is read while the endpoint still
  // listens, and closing it leaves a port that should refuse connections.
  NetTcpEndPoint ep(StrRef("127.0.0.1:0"));
  Error e;
  ep.Listen(&e);
  std::string port = ep.GetListenAddress(NetAddrPort)->Text();
  ep.Unlisten();
  return port;
}

TEST_F(ClientBrokenConnection, FailedConnectIsReportedByEveryCommand) {
  client->SetPort(DeadPort().c_str());
  client->Init(&e);
  ASSERT_TRUE(e.Test());
  // The last entry is the general connect failure, added on top of its cause, hence a count above
  // 1.
  EXPECT_EQ(e.GetId(e.GetErrorCount() - 1)->UniqueCode(), MsgClient::Connect.UniqueCode());
  EXPECT_GT(e.GetErrorCount(), 1);
  std::string text = Formatted(e);
  EXPECT_NE(text.find("Connect to server failed; check $VXPORT."), std::string::npos);

  Error cause;
  cause = e;
  RecordingUser second;
  client->RunTag("info", &ui);
  client->RunTag("files", &second);
  client->WaitTag();
  for (RecordingUser *u : {&ui, &second}) {
    ASSERT_EQ(u->log.size(), 2u);
    EXPECT_EQ(u->log[0].rfind("HandleError: ", 0), 0u);
    // The hint stays with the cause on every command that reports it.
    EXPECT_NE(u->log[0].find("Connect to server failed; check $VXPORT."), std::string::npos) << u->log[0];
    EXPECT_EQ(u->log[1], "Finished");
  }
  // One error for each of the two commands, although only a single connection attempt failed.
  EXPECT_EQ(client->GetErrors(), 2);
  EXPECT_EQ(End(), 1);
  EXPECT_TRUE(finalError.Test());
}

TEST_F(ClientBrokenConnection, PeerClosingMidCommandReachesHandleError) {
  Connect();
  server.Send({{"data", "partial"}}, "client-OutputInfo");
  server.Close();
  client->RunTag("sync", &ui);
  ASSERT_EQ(ui.log.size(), 3u);
  // Output that arrived before the close is still delivered, ahead of the error, and Finished
  // comes last even for a broken command.
  EXPECT_EQ(ui.log[0], "OutputInfo 0: partial");
  EXPECT_EQ(ui.log[1], "HandleError: Partner exited unexpectedly.");
  EXPECT_EQ(ui.log[2], "Finished");
  EXPECT_TRUE(client->Dropped());

  RecordingUser later;
  // A command started after the drop must report the same error and finish, although no server is
  // left to answer it.
  client->RunTag("info", &later);
  client->WaitTag();
  EXPECT_EQ(later.log, (std::vector<std::string>{"HandleError: Partner exited unexpectedly.", "Finished"}));
  EXPECT_EQ(End(), 1);
}

TEST_F(ClientReconnect, UsableConnectionIsKept) {
  ConnectSettled();
  std::string before = client->GetAddress(NetAddrPort)->Text();
  Error again;
  client->Reconnect(&again);
  EXPECT_FALSE(again.Test());
  // An unchanged local address and port means the socket was kept; a new connection would normally
  // get another port.
  EXPECT_EQ(client->GetAddress(NetAddrPort)->Text(), before);
}

// A connection the server closed is made again with what the program set;
// what the old server told of its protocol is forgotten.
TEST_F(ClientReconnect, ClosedConnectionIsMadeAgainWithWhatTheProgramSet) {
  client->SetProtocol("tag", "x");
  // Set before connecting so that the last check can show it survives: the command sent after the
  // reconnect must still carry "unicode".
  client->SetTrans(CharSetCvt::CsNone, -2, -2, -2);
  Connect();
  server.Send({{"server2", "9"}}, "protocol");
  Release(server);
  client->RunTag("info", &ui);
  EXPECT_EQ(server.Next().Get("func"), "user-info");
  EXPECT_STREQ(client->GetProtocol("server2")->Text(), "9");
  server.Close();
  // The end of stream is on the client's socket before Reconnect looks.
  usleep(100 * 1000);

  Error again;
  client->Reconnect(&again);
  EXPECT_FALSE(again.Test()) << Formatted(again);
  // Reconnect can return before this call because the system completes a TCP connection from the
  // listen queue.
  server.Accept();
  Message protocol = server.Next();
  EXPECT_EQ(protocol.Get("func"), "protocol");
  EXPECT_EQ(protocol.Get("tag"), "x");
  // The level "9" came from the old connection, and the new one has announced nothing yet, so the
  // level is back at "0".
  EXPECT_STREQ(client->GetProtocol("server2")->Text(), "0");
  Release(server);
  RecordingUser second;
  client->RunTag("info", &second);
  Message command = server.Next();
  EXPECT_EQ(command.Get("func"), "user-info");
  EXPECT_TRUE(Has(command, "unicode"));
}

TEST_F(ClientBrokenConnection, BadFramesEndTheCommandWithTheirError) {
  struct Case {
    const char *what;
    std::string bytes;  // empty: a message without "func"
    const ErrorId *id;
  } cases[] = {
      {"bad check byte", std::string("\x01\x05\x00\x00\x00hello", 10), &MsgRpc::NotVX},
      {"no func", "", &MsgSupp::NoParm},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ServerEnd s;
    Client cl;
    ConnectPair(s, cl);
    Error ce;
    // An empty string selects a well-formed message with no function name; other bytes go out raw.
    // The explicit length 10 in the table keeps the zero bytes, where a plain literal would end
    // after two.
    if (c.bytes.empty())
      s.Send({{"data", "x"}}, nullptr);
    else
      s.SendRaw(c.bytes);
    s.Close();
    RecordingUser u;
    cl.RunTag("sync", &u);
    ASSERT_EQ(u.log.size(), 2u);
    Error expected;
    // The expected text goes through the same formatting as the client's error, so the test
    // depends on the message id and not on its wording.
    expected.Set(*c.id) << "func";
    EXPECT_EQ(u.log[0], "HandleError: " + Formatted(expected));
    EXPECT_EQ(u.log[1], "Finished");
    EXPECT_EQ(cl.Final(&ce), 1);
  }
}

}  // namespace
