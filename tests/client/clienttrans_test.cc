// Character-set translation of the client: which converters and
// dictionaries SetTrans installs for each combination of sets, and what a
// Shift-JIS dialog sends and shows against a hand-driven server end.

#include <algorithm>
#include <string>

#include "client/clientapi.h"
#include "clientfixture.h"
#include "i18n/charcvt.h"
#include "i18n/transdict.h"
#include "support/msgclient.h"
#include "sys/filesys.h"
#include "testenv.h"

namespace {

// The same text in three encodings: nine bytes here and six in each of the next two. No two of the
// values are equal, so comparing bytes is enough to tell which set a text is in.
const std::string kUtf8 = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // three kanji
const std::string kSjis = "\x93\xFA\x96\x7B\x8C\xEA";
const std::string kEuc = "\xC6\xFC\xCB\xDC\xB8\xEC";
const std::string kEmoji = "\xF0\x9F\x98\x80";  // nothing in Shift-JIS holds it

// Looks for the exact pair among all variables of the message, so a name that occurs twice or
// holds another value elsewhere does not hide a match.
bool Has(const Message &m, const std::string &name, const std::string &value) {
  return std::find(m.vars.begin(), m.vars.end(), std::make_pair(name, value)) != m.vars.end();
}

// `text` through a converter, or "<fails>".
std::string Convert(CharSetCvt *cvt, const std::string &text) {
  int len = 0;
  // The tests put several texts through one converter, so an error left by an earlier text is
  // cleared before the next one.
  cvt->ResetErr();
  // The result is not freed here. It is copied by length into a string, so what the caller holds
  // does not depend on the converter's next use.
  const char *out = cvt->FastCvt(text.data(), static_cast<int>(text.size()), &len);
  return out ? std::string(out, len) : "<fails>";
}

class ClientTrans : public ClientFixture {
 protected:
  // Runs after a failed test as well, so a set chosen by SetTrans cannot change how the next
  // test's file names are read.
  void TearDown() override {
    ClientFixture::TearDown();
    // The file-name set is process-wide.
    FileSys::SetCharSet(0);
  }
};

// What each role ends up with: "client" (untranslated), "dialog" (the
// dialog dictionary), "own" (a dictionary or pair of its own), "content"
// (the content pair), "none" (no converter), or a set's converter ("sjis",
// "euc") for the content pair.
struct Roles {
  // The arguments of SetTrans in its order. A -2 borrows a set: contents and forms take the
  // dialog's, file names take that of the contents. So 4, 5, -2, -2 means file names in 5 and
  // forms in 4.
  int dialog, content, fnames, form;
  const char *translated;
  const char *fnameDict;
  const char *contentPair;
  const char *formPair;
  // The process-wide set after the call. It is the number itself and does not depend on a
  // converter being found: 40 is stored as 40 although nothing is installed for it.
  int fileCharSet;
};

// File names use the dialog's dictionary when both sets are equal and get their own when they
// differ. Forms use the content pair when the sets match, have none when their set is the dialog's
// or has no converter, and otherwise get a pair of their own. So 1, 1, 5, 5 gives forms their own
// pair, because UTF-8 contents have none to share.
const Roles kRoles[] = {
    {4, -2, -2, -2, "own", "dialog", "sjis", "content", 4},
    {1, 1, 1, 1, "client", "client", "none", "none", 1},
    {0, -2, -2, -2, "client", "client", "none", "none", 0},
    // Contents without a converter stay untranslated, the rest is.
    {4, 0, -2, -2, "own", "client", "none", "none", 0},
    {4, 0, 4, 4, "own", "dialog", "none", "none", 4},
    // Forms in the dialog's set but contents in another: no form pair.
    {4, 5, -2, -2, "own", "own", "euc", "none", 5},
    {4, 5, 5, 5, "own", "own", "euc", "content", 5},
    {0, 5, -2, 0, "client", "own", "euc", "none", 5},
    {1, 1, 5, 5, "client", "own", "none", "own", 5},
    {1, 1, 4, 1, "client", "own", "none", "none", 4},
    // No converter for a set number out of range.
    {40, 40, 40, 40, "client", "client", "none", "none", 40},
};

TEST_F(ClientTrans, SetTransSharesConvertersBetweenRoles) {
  for (const Roles &r : kRoles) {
    SCOPED_TRACE(testing::Message() << r.dialog << "," << r.content << "," << r.fnames << "," << r.form);
    // A new client for each row, so that nothing installed for one row can satisfy the checks of
    // the next.
    std::unique_ptr<Client> c(new Client);
    c->SetTrans(r.dialog, r.content, r.fnames, r.form);
    // Holds in each row, also where no converter is installed, as with set 0 or 40.
    EXPECT_EQ(c->IsUnicode(), 1);
    EXPECT_EQ(FileSys::GetCharSet(), r.fileCharSet);

    // The client is itself a dictionary and hands itself out where nothing is translated. Taking
    // its address as a StrDict lets the pointers below be compared directly.
    StrDict *self = c.get();
    // One side has to be a std::string, as two plain character pointers would be compared by
    // address and not by text.
    EXPECT_EQ(c->GetTranslated() == self ? "client" : "own", std::string(r.translated));
    // The client is tested first: with an untranslated dialog GetTranslated() is the client too,
    // and the row would wrongly come out as "dialog".
    std::string fn = c->GetFnameDict() == self                 ? "client"
                     : c->GetFnameDict() == c->GetTranslated() ? "dialog"
                                                               : "own";
    EXPECT_EQ(fn, r.fnameDict);

    std::string content = "none";
    // Converters come in pairs or not at all. A mismatch ends the test here, because the code
    // below checks one direction for null and then uses both.
    ASSERT_EQ(c->GetContentToLocal() == nullptr, c->GetContentToServer() == nullptr);
    if (CharSetCvt *toLocal = c->GetContentToLocal()) {
      std::string local = Convert(toLocal, kUtf8);
      // The bytes tell which converter was installed. Any other result is kept as it is, so a
      // failure shows the text or "<fails>".
      content = local == kSjis ? "sjis" : local == kEuc ? "euc" : local;
      EXPECT_EQ(Convert(c->GetContentToServer(), local), kUtf8);
    }
    EXPECT_EQ(content, r.contentPair);

    std::string form = "none";
    ASSERT_EQ(c->GetFormToLocal() == nullptr, c->GetFormToServer() == nullptr);
    if (c->GetFormToLocal()) {
      // Sharing means the same object, not just the same set, and it must hold for both directions
      // or for neither.
      bool shared = c->GetFormToLocal() == c->GetContentToLocal();
      EXPECT_EQ(shared, c->GetFormToServer() == c->GetContentToServer());
      form = shared ? "content" : "own";
    }
    EXPECT_EQ(form, r.formPair);

    // Every dictionary translates to UTF-8 on the way out.
    if (c->GetTranslated() != self) {
      // The cast holds because a dictionary other than the client is a TransDict. Shift-JIS is the
      // right input since 4 is the one dialog set in the table that translates; a row with another
      // one needs its own text here.
      EXPECT_EQ(Convert(static_cast<TransDict *>(c->GetTranslated())->ToCvt(), kSjis), kUtf8);
    }
    if (c->GetFnameDict() != self) {
      // The rows whose file names are translated use set 4 or 5, so two texts are enough.
      std::string local = r.fileCharSet == 4 ? kSjis : kEuc;
      EXPECT_EQ(Convert(static_cast<TransDict *>(c->GetFnameDict())->ToCvt(), local), kUtf8);
    }
  }
}

TEST_F(ClientTrans, SecondSetTransReplacesTheFirst) {
  // Four different sets, so that the dialog, contents, file names and forms all have something the
  // second call must drop.
  client->SetTrans(4, 5, 8, 2);
  client->SetTrans(1, 1, 1, 1);
  EXPECT_EQ(client->GetTranslated(), client.get());
  EXPECT_EQ(client->GetFnameDict(), client.get());
  EXPECT_EQ(client->GetContentToLocal(), nullptr);
  EXPECT_EQ(client->GetFormToLocal(), nullptr);
}

TEST_F(ClientTrans, SetTransLooksUpTheDirectoryAgainAndRereadsItsSettings) {
  vxtest::TempDir dir;
  vxtest::WriteFile(dir.Sub("ws/.vxrc"), "VXCLIENT=fromfile\n");
  std::string ws = dir.Sub("ws");
  // VXCLIENT is unset so that "fromfile" can come from nowhere but the settings file, which exists
  // in the subfolder alone.
  ScopedEnv config("VXCONFIG", ".vxrc"), vxclient("VXCLIENT", nullptr), pwd("PWD", dir.path().c_str());
  Client c;
  // This read matters: it makes the client look up its directory before SetTrans, so there is an
  // old value to forget.
  EXPECT_STREQ(c.GetCwd().Text(), dir.path().c_str());
  // The directory the client knew is forgotten, not kept.
  ScopedEnv moved("PWD", ws.c_str());
  c.SetTrans(1, 1, 1, 1);
  EXPECT_STREQ(c.GetCwd().Text(), ws.c_str());
  EXPECT_STREQ(c.GetClient().Text(), "fromfile");
}

TEST_F(ClientTrans, ApiForwardsWithDefaults) {
  ClientApi api;
  // Just the dialog's set is given. File names in set 4 show that the defaults follow it, as -2
  // does in the table.
  api.SetTrans(4);
  EXPECT_EQ(FileSys::GetCharSet(), 4);
  char arg[] = "\x93\xFA";
  char *argv[] = {arg};
  api.SetArgv(1, argv);
  // Read back through the same dictionary, in the dialog's set.
  EXPECT_EQ(std::string(api.GetVar(StrRef::null)->Text()), "\x93\xFA");
}

TEST_F(ClientTrans, Utf8ThroughoutSendsUnicodeAndPassesBytes) {
  client->SetTrans(1, 1, 1, 1);
  Connect();
  server.Send({{"data", kUtf8}}, "client-OutputInfo");
  Release(server);
  char arg[] = "\xE6\x97\xA5";
  char *argv[] = {arg};
  client->SetArgv(1, argv);
  client->RunTag("cmd", &ui);
  client->WaitTag();
  Message m = server.Next();
  EXPECT_EQ(m.Get("func"), "user-cmd");
  // An empty value still means the variable was sent. One that is absent reads as "<unset>", which
  // the next test expects.
  EXPECT_EQ(m.Get("unicode"), "");
  EXPECT_EQ(m.args, std::vector<std::string>{"\xE6\x97\xA5"});
  EXPECT_EQ(ui.log[0], "OutputInfo 0: " + kUtf8);
}

TEST_F(ClientTrans, WithoutSetTransNoUnicodeIsSent) {
  Connect();
  Release(server);
  client->RunTag("cmd", &ui);
  client->WaitTag();
  EXPECT_EQ(server.Next().Get("unicode"), "<unset>");
}

class ShiftJisDialog : public ClientTrans {
 protected:
  // The client exists before SetUp, and the tests call Connect themselves, so translation is set
  // before anything is sent.
  void SetUp() override { client->SetTrans(4, -2, -2, -2); }
  // Runs one command answered by the given calls; the client's messages
  // from the command on.
  std::vector<Message> Run(const Calls &calls) {
    RunCommand(calls);
    // The command itself is element 0, so answers to the calls start at index 1.
    return Replies();
  }
};

TEST_F(ShiftJisDialog, ArgumentsAndEnvironmentGoOutAsUtf8) {
  client->SetClient(("ws-" + kSjis).c_str());
  Connect();
  std::string a = kSjis + ".c";
  char *argv[] = {&a[0]};
  client->SetArgv(1, argv);
  std::vector<Message> sent = Run({});
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].Get("client"), "ws-" + kUtf8);
  EXPECT_EQ(sent[0].Get("unicode"), "");
  EXPECT_EQ(sent[0].args, std::vector<std::string>{kUtf8 + ".c"});
}

TEST_F(ShiftJisDialog, MessagesArriveInShiftJisOnePerMessage) {
  Connect();
  // The same variable in two messages: the second must not be served
  // from the first one's converted copy.
  Run({{{{"data", kUtf8}}, "client-OutputInfo"},
       {{{"data", "plain"}, {"level", "1"}}, "client-OutputInfo"},
       {{{"data", kUtf8 + "\n"}}, "client-OutputError"},
       {{{"data", kUtf8}, {"trans", "no"}}, "client-OutputText"},
       {{{"code0", std::to_string(ErrorOf(6, 1, 3, 0, 1))}, {"fmt0", "%f%!"}, {"f", kUtf8}},
        "client-Message"},
       {{{"depotFile", kUtf8}}, "client-FstatInfo"}});
  // One entry for each of the six calls and a closing one for the end of the command.
  ASSERT_EQ(ui.log.size(), 7u);
  EXPECT_EQ(ui.log[0], "OutputInfo 0: " + kSjis);
  EXPECT_EQ(ui.log[1], "OutputInfo 1: plain");
  EXPECT_EQ(ui.log[2], "OutputError: " + kSjis + "\n");
  // The message carried "trans" set to "no", so its UTF-8 bytes reach the user unconverted.
  EXPECT_EQ(ui.log[3], "OutputText: " + kUtf8);
  // The parameter is converted as well as the text around it: "%f%!" with f in UTF-8 becomes the
  // Shift-JIS text and "!".
  EXPECT_EQ(ui.log[4], "Message 3: " + kSjis + "!");
  EXPECT_EQ(ui.log[5], "OutputStat: depotFile=" + kSjis + " func=client-FstatInfo");
}

TEST_F(ShiftJisDialog, UntranslatableTextIsReportedInHex) {
  Connect();
  Run({{{{"data", kEmoji}}, "client-OutputInfo"}});
  // The error takes the place of the text, so the log holds it and the closing entry. The hex is
  // the four UTF-8 bytes F0 9F 98 80 as the server sent them.
  ASSERT_EQ(ui.log.size(), 2u);
  EXPECT_EQ(ui.log[0], "HandleError: No Translation for parameter 'data' value 'F09F9880'!");
  EXPECT_EQ(client->GetErrors(), 1);
}

TEST_F(ShiftJisDialog, ErrorsPausesAndInputAreTranslated) {
  Connect();
  Error err;
  // The file name goes into the packed error as UTF-8, so the client has to convert a parameter
  // inside it and not just a plain variable.
  err.Set(MsgClient::ClobberFile) << kUtf8.c_str();
  StrBuf packed;
  err.Marshall0(packed);
  ui.input = kSjis + "\n";
  std::vector<Message> sent =
      Run({{{{"data", std::string(packed.Text(), packed.Length())}}, "client-HandleError"},
           {{{"data", kUtf8 + "\n"}}, "client-ErrorPause"},
           {{{"confirm", "dm-Input"}}, "client-InputData"}});
  ASSERT_GE(ui.log.size(), 2u);
  EXPECT_EQ(ui.log[0], "HandleError: Can't clobber writable file " + kSjis);
  EXPECT_EQ(ui.log[1], "ErrorPause: " + kSjis + "\n");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].Get("func"), "dm-Input");
  EXPECT_EQ(sent[1].Get("data"), kUtf8 + "\n");
}

TEST_F(ShiftJisDialog, PromptAndAnswerAreTranslated) {
  Connect();
  // Used in order, one for each prompt. The second prompt carries a "digest" variable, and though
  // it is empty the answer goes back hashed.
  ui.answers = {kSjis, kSjis};
  std::vector<Message> sent =
      Run({{{{"data", kUtf8 + "? "}, {"confirm", "dm-Answer"}}, "client-Prompt"},
           {{{"data", "pw: "}, {"confirm", "dm-Pw"}, {"digest", ""}}, "client-Prompt"}});
  EXPECT_EQ(ui.log[0], "Prompt: " + kSjis + "? ");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].Get("func"), "dm-Answer");
  EXPECT_EQ(sent[1].Get("data"), kUtf8);
  // The digest is of the answer's UTF-8 form, as the server hashes it.
  EXPECT_EQ(sent[2].Get("func"), "dm-Pw");
  EXPECT_EQ(sent[2].Get("data"), Md5(kUtf8));
}

TEST_F(ShiftJisDialog, PasswordIsHashedAsUtf8) {
  client->SetPassword(kSjis.c_str());
  Connect();
  std::vector<Message> sent = Run({{{{"confirm", "dm-Crypto"}, {"token", "T0K"}}, "client-Crypto"}});
  ASSERT_EQ(sent.size(), 2u);
  // Two hashes: the password's UTF-8 form first, then the token followed by that result.
  EXPECT_EQ(sent[1].Get("token"), Md5("T0K" + Md5(kUtf8)));
}

TEST_F(ShiftJisDialog, FormIsEditedInShiftJis) {
  Connect();
  ui.editedForm = kSjis + " 2\n";
  std::vector<Message> sent =
      Run({{{{"data", kUtf8 + "\n"}, {"confirm", "dm-Edit"}, {"compare", ""}}, "client-EditData"}});
  EXPECT_EQ(ui.log[0], "Edit: " + kSjis + "\n");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].Get("func"), "dm-Edit");
  // The edited text has " 2" added, so the comparison the server asked for comes out as different.
  EXPECT_EQ(sent[1].Get("compare"), "diff");
  EXPECT_TRUE(Has(sent[1], "data", kUtf8 + " 2\n"));
}

TEST_F(ShiftJisDialog, DigestIsOfTheUtf8Content) {
  vxtest::TempDir ws;
  vxtest::WriteFile(ws.Sub(kSjis), kSjis);
  Connect();
  // The file on disk has a Shift-JIS name while the server names it in UTF-8, so it is found only
  // if the path is converted.
  std::string path = ws.path() + "/" + kUtf8;
  std::vector<Message> sent = Run(
      {{{{"path", path}, {"type", "8"}, {"digest", Md5(kUtf8)}, {"confirm", "dm-C"}}, "client-CheckFile"},
       {{{"path", path}, {"type", "8"}, {"digest", Md5(kSjis)}, {"confirm", "dm-C"}}, "client-CheckFile"}});
  ASSERT_EQ(sent.size(), 3u);
  // The first digest matches after the content is converted to UTF-8. The second is of the raw
  // bytes on disk, so the file is found but counts as different.
  EXPECT_EQ(sent[1].Get("status"), "same");
  EXPECT_EQ(sent[2].Get("status"), "exists");
}

TEST_F(ShiftJisDialog, ListedNamesGoBackAsUtf8) {
  vxtest::TempDir ws;
  vxtest::WriteFile(ws.Sub("a-dir/x"), "");
  // After the directory entry, so its name must not replace the folder
  // being listed.
  vxtest::WriteFile(ws.Sub(kSjis + ".txt"), "");
  Connect();
  std::vector<Message> sent = Run({{{{"dir", ws.path()}, {"confirm", "dm-Scan"}}, "client-ScanDir"}});
  // Both names come back in a single reply, as repeated variables, which is why they are looked up
  // with Has.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(Has(sent[1], "dir", "a-dir"));
  EXPECT_TRUE(Has(sent[1], "file", kUtf8 + ".txt"));
}

}  // namespace
