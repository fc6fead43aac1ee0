// Each client service driven by a server call: what reaches the user
// interface, what is counted as an error and what goes back to the server.

#include <algorithm>

#include "client/clientservice.h"
#include "clientfixture.h"
#include "rpc/rpcbuffer.h"
#include "support/msgclient.h"
#include "support/msgsupp.h"
#include "testenv.h"

namespace {

// Plays the server's side of a connection and checks what a client does with the calls it is sent.
// A test queues calls with their variables, lets the client run one command over them, then
// compares the lines recorded in ui.log, the client's error count and the messages that came back.
// The connection made in SetUp must exist before a command is run. Run suits calls after which the
// command reaches its release, while RunFatal suits calls that make the client drop the
// connection. A few tests drive the steps themselves, because they need another user interface or
// a client with its own password.
class ClientServices : public ClientFixture {
 protected:
  void SetUp() override { ConnectSettled(); }
  // Queues the calls and a release, runs one command and returns the
  // client's replies, up to the "release2" of Final.
  std::vector<Message> Run(const Calls &calls, bool release = true) {
    RunCommand(calls, release);
    // The command's own message comes first on the wire. Taking it here keeps it out of the
    // replies, so a test can index its answers from 0.
    EXPECT_EQ(server.Next().Get("func"), "user-cmd");
    return Replies();
  }
  // Runs one command whose calls end in a fatal client error, with a
  // release queued behind them as a server sends it. True when the client
  // then closed the connection without a reply, so that the release cannot
  // reach a later command.
  bool RunFatal(const Calls &calls) {
    RunCommand(calls);
    // This message was sent before the failing call was handled, so it has to be read before
    // asking whether the connection closed without a reply.
    EXPECT_EQ(server.Next().Get("func"), "user-cmd");
    return server.ClientClosed();
  }
};

using Log = std::vector<std::string>;

TEST_F(ClientServices, OutputInfoAndDataShowTheLevel) {
  Run({{{{"data", "plain"}}, "client-OutputInfo"},
       {{{"data", "deep"}, {"level", "2"}}, "client-OutputInfo"},
       {{{"data", "also"}, {"level", "1"}}, "client-OutputData"}});
  // A call without a level is shown at level 0. OutputData has no log form of its own: it arrives
  // as OutputInfo, here with level 1.
  EXPECT_EQ(ui.log, (Log{"OutputInfo 0: plain", "OutputInfo 2: deep", "OutputInfo 1: also", "Finished"}));
  EXPECT_EQ(client->GetErrors(), 0);
}

TEST_F(ClientServices, OutputErrorCountsUnlessWarning) {
  Run({{{{"data", "careful\n"}, {"warning", ""}}, "client-OutputError"}});
  // The text is still shown as an error; the warning variable changes only the count.
  EXPECT_EQ(client->GetErrors(), 0);
  EXPECT_EQ(ui.log[0], "OutputError: careful\n");
}

TEST_F(ClientServices, OutputErrorWithoutWarningCounts) {
  Run({{{{"data", "broken\n"}}, "client-OutputError"}});
  EXPECT_EQ(client->GetErrors(), 1);
  EXPECT_EQ(ui.log[0], "OutputError: broken\n");
}

// The variables the server sends for a message rebuilt with UnMarshall1.
Vars MessageVars(const ErrorId &id, const char *arg) {
  Error msg;
  msg.Set(id) << arg;
  StrBufDict d;
  msg.Marshall1(d);
  Vars v;
  StrRef name, value;
  for (int i = 0; d.GetVar(i, name, value); ++i)
    v.emplace_back(name.Text(), std::string(value.Text(), value.Length()));
  return v;
}

TEST_F(ClientServices, MessageCountsOnlyErrors) {
  constexpr ErrorId kInfo{ErrorOf(6, 1, E_INFO, 0, 1), "%depotFile% - refreshed"};
  constexpr ErrorId kFailed{ErrorOf(6, 2, E_FAILED, 0, 1), "%depotFile% - no such file"};
  Run({{MessageVars(kInfo, "//a"), "client-Message"}, {MessageVars(kFailed, "//b"), "client-Message"}});
  // The number in each line is the severity: 1 for E_INFO and 3 for E_FAILED. Both messages are
  // shown, but the count below rises only for the second.
  EXPECT_EQ(ui.log, (Log{"Message 1: //a - refreshed", "Message 3: //b - no such file", "Finished"}));
  EXPECT_EQ(client->GetErrors(), 1);
}

TEST_F(ClientServices, HandleErrorRebuildsTheError) {
  Error sent;
  sent.Set(MsgClient::ClobberFile) << "/ws/a.c";
  StrBuf packed;
  sent.Marshall0(packed);
  // Here the whole error travels packed in the single variable data, unlike client-Message, which
  // takes it as separate variables. The explicit length keeps the packed bytes whole.
  Run({{{{"data", std::string(packed.Text(), packed.Length())}}, "client-HandleError"}});
  EXPECT_EQ(ui.log[0], "HandleError: Can't clobber writable file /ws/a.c");
  EXPECT_EQ(client->GetErrors(), 1);
}

TEST_F(ClientServices, OutputTextAndBinaryPassBytesExactly) {
  // The length 5 covers a, the null byte, b, 0xff and the newline. Without it the string would end
  // after the a and the test would prove nothing about binary data.
  std::string bytes("a\0b\xff\n", 5);
  Run({{{{"data", bytes}, {"trans", "no"}}, "client-OutputText"},
       {{{"data", "text"}}, "client-OutputText"},
       {{{"data", bytes}}, "client-OutputBinary"}});
  EXPECT_EQ(ui.log, (Log{"OutputText: " + bytes, "OutputText: text", "OutputBinary: " + bytes, "Finished"}));
}

TEST_F(ClientServices, FstatInfoHandsOverTheWholeMessage) {
  Run({{{{"depotFile", "//a"}, {"otherOpen", "1"}}, "client-FstatInfo"}});
  // The variables are listed in the order sent, with func last, so the user interface also sees
  // the name of the call.
  EXPECT_EQ(ui.log[0], "OutputStat: depotFile=//a otherOpen=1 func=client-FstatInfo");
}

TEST_F(ClientServices, PromptRepliesWithTheAnswer) {
  // Answers are used up in order, one for each prompt below.
  ui.answers = {"yes", "secret", ""};
  auto replies =
      Run({{{{"data", "Really (y/n)? "}, {"confirm", "dm-Yes"}, {"x", "1"}}, "client-Prompt"},
           {{{"data", "Password: "}, {"confirm", "dm-Pw"}, {"noecho", ""}, {"digest", ""}}, "client-Prompt"},
           {{{"data", "Empty: "}, {"confirm", "dm-E"}, {"digest", ""}}, "client-Prompt"}});
  EXPECT_EQ(ui.log[0], "Prompt: Really (y/n)? ");
  EXPECT_EQ(ui.log[1], "Prompt noecho: Password: ");
  ASSERT_EQ(replies.size(), 3u);
  // The value of confirm becomes the function of the reply, and a variable the prompt had no use
  // for, such as x, is carried back with it.
  EXPECT_EQ(replies[0].Get("func"), "dm-Yes");
  EXPECT_EQ(replies[0].Get("data"), "yes");
  EXPECT_EQ(replies[0].Get("x"), "1");
  // With digest set, the MD5 of the answer is sent instead of the answer itself.
  EXPECT_EQ(replies[1].Get("data"), Md5("secret"));
  // An empty answer is sent as it is, never as the digest of nothing.
  EXPECT_EQ(replies[2].Get("data"), "");
}

TEST_F(ClientServices, PromptAtEndOfInputEndsTheCommand) {
  EXPECT_TRUE(RunFatal({{{{"data", "Go? "}, {"confirm", "dm-Go"}}, "client-Prompt"}}));
  // No answers were prepared, so the prompt itself is logged first and the failure follows at
  // index 1.
  ASSERT_EQ(ui.log.size(), 3u);
  EXPECT_NE(ui.log[1].find("EOF reading terminal."), std::string::npos) << ui.log[1];
  EXPECT_NE(ui.log[1].find("Fatal client error; disconnecting."), std::string::npos) << ui.log[1];
  EXPECT_EQ(client->GetErrors(), 1);
}

TEST_F(ClientServices, MissingRequiredVariableEndsTheCommand) {
  EXPECT_TRUE(RunFatal({{{{"data", "Go? "}}, "client-Prompt"}}));
  // One line fewer than at end of input: the missing confirm is found before the user is prompted,
  // so the error is at index 0.
  ASSERT_EQ(ui.log.size(), 2u);
  EXPECT_NE(ui.log[0].find("Required parameter 'confirm' not set!"), std::string::npos) << ui.log[0];
  EXPECT_NE(ui.log[0].find("Fatal client error; disconnecting."), std::string::npos);
  EXPECT_EQ(client->GetErrors(), 1);
}

TEST_F(ClientServices, UnknownFunctionsEndTheCommand) {
  for (const char *func : {"client-Nonsense", "user-sync"}) {
    SCOPED_TRACE(func);
    // The log grows across commands, and the checks below index it from the start of this pass.
    ui.log.clear();
    EXPECT_TRUE(RunFatal({{{{"path", "/ws/a"}}, func}}));
    ASSERT_EQ(ui.log.size(), 2u);
    EXPECT_NE(ui.log[0].find(std::string("Internal function '") + func + "' unregistered!"),
              std::string::npos)
        << ui.log[0];
    EXPECT_NE(ui.log[0].find("Fatal client error; disconnecting."), std::string::npos);
    // The next command gets a connection of its own.
    Error again;
    client->Reconnect(&again);
    EXPECT_FALSE(again.Test()) << Formatted(again);
    server.Accept();
    EXPECT_EQ(server.Next().Get("func"), "protocol");
  }
  // The count carries over the reconnect: one error from each of the two passes.
  EXPECT_EQ(client->GetErrors(), 2);
}

TEST_F(ClientServices, InputDataRepliesWithTheInput) {
  // The 15 bytes are 7 for the first line, 4 for "line", the null byte, and 3 for the rest. Input
  // must come back whole past the null.
  ui.input = std::string("line 1\nline\0 2\n", 15);
  auto replies = Run({{{{"confirm", "dm-Input"}}, "client-InputData"}});
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].Get("data"), ui.input);
}

TEST_F(ClientServices, ErrorPauseShowsTheText) {
  Run({{{{"data", "Bad spec.\n"}}, "client-ErrorPause"}});
  EXPECT_EQ(ui.log[0], "ErrorPause: Bad spec.\n");
}

TEST_F(ClientServices, EditDataSendsTheEditedForm) {
  ui.editedForm = "Description: new\n";
  auto replies =
      Run({{{{"data", "Description: old\n"}, {"confirm", "dm-Spec"}, {"compare", ""}}, "client-EditData"}});
  EXPECT_EQ(ui.log[0], "Edit: Description: old\n");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].Get("func"), "dm-Spec");
  EXPECT_EQ(replies[0].Get("data"), "Description: new\n");
  // The client fills in compare by setting the edited form against the one it was sent.
  EXPECT_EQ(replies[0].Get("compare"), "diff");
}

TEST_F(ClientServices, EditDataUnchangedComparesSameAndLeavesNoFile) {
  ui.keepForm = true;
  ScopedEnv tmp("TEMP", nullptr);
  vxtest::TempDir dir;
  // The private directory receives the temporary form, so anything left behind shows up in the
  // listing at the end. Locals are destroyed in reverse order, so this setting goes before the
  // directory it names.
  ScopedEnv tmpdir("TMP", dir.path().c_str());
  auto replies = Run({{{{"data", "form\n"}, {"confirm", "dm-Spec"}, {"compare", ""}}, "client-EditData"}});
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].Get("compare"), "same");
  EXPECT_EQ(replies[0].Get("data"), "form\n");
  EXPECT_EQ(vxtest::Run({"ls", "-A", dir.path()}).out, "");
}

// An editor that fails, as the default one does on a file it cannot edit.
class FailingEditor : public RecordingUser {
 public:
  void Edit(FileSys *f1, Error *e) override { e->Set(MsgClient::CantEdit) << f1->Name(); }
};

TEST_F(ClientServices, EditDataFailureDeclinesReportsAndLeavesNoFile) {
  ScopedEnv tmp("TEMP", nullptr);
  vxtest::TempDir dir;
  ScopedEnv tmpdir("TMP", dir.path().c_str());
  FailingEditor editor;
  // Run has no parameter for another user interface, so its steps are written out here with the
  // failing editor.
  server.Send({{"data", "form\n"}, {"confirm", "dm-Spec"}, {"decline", "dm-NoSpec"}, {"compare", ""}},
              "client-EditData");
  Release(server);
  client->RunTag("cmd", &editor);
  client->WaitTag();
  server.Next();
  auto replies = Replies();
  ASSERT_EQ(replies.size(), 1u);
  // Both names were offered; the failed edit picks decline over confirm, and the form is not sent
  // back.
  EXPECT_EQ(replies[0].Get("func"), "dm-NoSpec");
  EXPECT_EQ(replies[0].Get("data"), "");
  // Not fatal: shown, counted, and the command goes on to its release.
  ASSERT_EQ(editor.log.size(), 2u);
  EXPECT_NE(editor.log[0].find("can't edit this type of file!"), std::string::npos) << editor.log[0];
  EXPECT_EQ(editor.log[0].find("Fatal client error"), std::string::npos) << editor.log[0];
  EXPECT_EQ(editor.log[1], "Finished");
  EXPECT_EQ(client->GetErrors(), 1);
  EXPECT_EQ(vxtest::Run({"ls", "-A", dir.path()}).out, "");
}

TEST_F(ClientServices, EditDataWithoutReplyNamesSendsNothing) {
  auto replies = Run({{{{"data", "form\n"}}, "client-EditData"}});
  EXPECT_TRUE(replies.empty());
  // The user still gets to edit the form; only the reply is dropped, since there is no function to
  // address it to.
  EXPECT_EQ(ui.log[0], "Edit: form\n");
}

// An object that failed under a handle.
class Failing : public LastChance {};

// Records a failure under the handle `name`, as a failed file step does.
void FailHandle(Client *client, const char *name) {
  Error e;
  StrRef handle(name);
  Failing *f = new Failing;
  client->GetHandles()->Install(&handle, f, &e);
  // The error must be set before the delete. The failure then stays with the handle after the
  // object is gone, where a later client-Ack naming that handle finds it.
  f->SetError();
  delete f;
}

TEST_F(ClientServices, AckConfirmsOrDeclines) {
  FailHandle(client.get(), "h-bad");
  auto replies = Run({{{{"confirm", "dm-Ok"}, {"handle", "h-good"}}, "client-Ack"},
                      {{{"confirm", "dm-Ok2"}, {"decline", "dm-No"}, {"handle", "h-bad"}}, "client-Ack"},
                      {{{"confirm", "dm-Ok3"}, {"handle", "h-bad"}}, "client-Ack"}});
  // The handle's errors were taken by the second Ack; the third confirms.
  ASSERT_EQ(replies.size(), 3u);
  // No failure was ever recorded under h-good, and such a handle counts as success.
  EXPECT_EQ(replies[0].Get("func"), "dm-Ok");
  EXPECT_EQ(replies[1].Get("func"), "dm-No");
  EXPECT_EQ(replies[2].Get("func"), "dm-Ok3");
}

TEST_F(ClientServices, AckWithFailedHandleAndNoDeclineSendsNothing) {
  FailHandle(client.get(), "h-bad");
  // The same call as the third one in the test before, but here the failure has not yet been taken
  // by an earlier Ack, so it is not confirmed.
  auto replies = Run({{{{"confirm", "dm-Ok"}, {"handle", "h-bad"}}, "client-Ack"}});
  EXPECT_TRUE(replies.empty());
}

TEST_F(ClientServices, CryptoAnswersTheChallenge) {
  // The cases keep a pointer into this string, so it must outlive them. A password that is already
  // a 32-digit digest is used as it stands, not hashed again, so the second and third cases expect
  // the same token.
  std::string digest32 = Md5("pw");
  struct Case {
    const char *password;  // null: none set
    std::string token;
  } cases[] = {
      {nullptr, ""},
      {"pw", Md5("tok" + Md5("pw"))},
      {digest32.c_str(), Md5("tok" + digest32)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.password ? c.password : "no password");
    ServerEnd s;
    Client cl;
    // Each case has its own client, and the password is in place before the connection is made.
    if (c.password) cl.SetPassword(c.password);
    ConnectPair(s, cl);
    Error ce;
    s.Send({{"confirm", "dm-Login"}, {"token", "tok"}}, "client-Crypto");
    Release(s);
    RecordingUser u;
    cl.RunTag("login", &u);
    // Skips the command's own message; the answer to the challenge is the next one.
    s.Next();
    Message reply = s.Next();
    // Sent directly: only the answer, nothing copied, no environment.
    EXPECT_EQ(reply.vars, (Vars{{"token", c.token}, {"func", "dm-Login"}}));
    cl.Final(&ce);
  }
}

TEST_F(ClientServices, SetPasswordReplacesThePassword) {
  Run({{{{"data", "newpw"}}, "client-SetPassword"}});
  EXPECT_STREQ(client->GetPassword().Text(), "newpw");
  EXPECT_EQ(client->GetErrors(), 0);
  // The change is silent: the new password does not appear in the log.
  EXPECT_EQ(ui.log, (Log{"Finished"}));
}

}  // namespace
