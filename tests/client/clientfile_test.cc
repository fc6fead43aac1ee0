// The file services driven by hand-made server calls: what lands in the
// workspace (byte for byte, with permissions and times), what the server
// gets back, and how failed handles answer a later "client-Ack".

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <memory>

#include "client/clientfile.h"
#include "client/enviro.h"
#include "clientfixture.h"
#include "direntries.h"
#include "sys/filesys.h"
#include "testenv.h"

namespace {

using Log = std::vector<std::string>;

// lstat looks at a symbolic link itself, not at its target. The -1 for a missing file can't equal
// any real mode, so a comparison then fails.
int Mode(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Tests compare inode numbers to tell a replaced file from one rewritten in place. A failed stat
// gives 0.
ino_t Inode(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The time is read through the same FileSys layer as the client uses, so both sides of a
// comparison have the same form and precision.
int ModTimeOf(const std::string &path) {
  std::unique_ptr<FileSys> f(FileSys::Create(TypeBinary));
  f->Set(path.c_str());
  return f->StatModTime();
}

// The calls that write `content` to `path` under handle "h".
Calls Transfer(const std::string &path, const std::string &content, Vars openExtra = {}, bool commit = true) {
  // Extra variables such as "type", "perms" or "noclobber" are added to the open call only. The
  // write and close calls find the file through the handle.
  Vars open{{"path", path}, {"handle", "h"}};
  open.insert(open.end(), openExtra.begin(), openExtra.end());
  Vars close{{"handle", "h"}};
  // The presence of "commit" is what counts, so its value is empty. Without it the close drops the
  // transfer.
  if (commit) close.push_back({"commit", ""});
  return {{open, "client-OpenFile"},
          {{{"handle", "h"}, {"data", content}}, "client-WriteFile"},
          {close, "client-CloseFile"}};
}

// Upper-case hexadecimal of the bytes, as untranslatable values are shown.
std::string Hex(const std::string &bytes) {
  std::string hex;
  // The unsigned type matters: where char is signed, a byte such as 0xF0 would be negative and its
  // shift would give a negative index. Here it gives "F0".
  for (unsigned char c : bytes) {
    hex += "0123456789ABCDEF"[c >> 4];
    hex += "0123456789ABCDEF"[c & 15];
  }
  return hex;
}

// Asks how the handle fared. The client answers with "dm-Yes" if everything on it succeeded and
// with "dm-No" if any step failed, so tests read the outcome from the reply's name.
std::pair<Vars, const char *> Ack(const char *handle) {
  return {{{"handle", handle}, {"confirm", "dm-Yes"}, {"decline", "dm-No"}}, "client-Ack"};
}

Calls Join(Calls a, const Calls &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each test has a connected client and an empty workspace. Play() runs a command from a list of
// calls, after which the tests look at the files, the user's log in `ui` and the replies to the
// server.
class ClientFiles : public ClientFixture {
 protected:
  void SetUp() override { ConnectSettled(); }

  // Runs one command made of the calls (and a release).
  void Play(const Calls &calls) {
    // The first message to reach the server is the command itself. Taking it off here leaves only
    // the client's answers for Replies().
    RunCommand(calls);
    EXPECT_EQ(server.Next().Get("func"), "user-cmd");
  }
  std::vector<std::string> ReplyFuncs() {
    std::vector<std::string> funcs;
    for (const Message &m : Replies()) funcs.push_back(m.Get("func"));
    return funcs;
  }
  std::string Path(const std::string &rel) { return ws.Sub(rel); }
  // Expected modes follow the umask of whoever runs the tests. With 022 these two give 0444 and
  // 0644.
  int ReadOnly() { return 0444 & ~CurrentUmask(); }
  int ReadWrite() { return 0666 & ~CurrentUmask(); }
  static int CurrentUmask() {
    // The umask can be read only by setting it, so it is zero for a moment and then put back. It
    // belongs to the whole process, so no other thread should create files meanwhile.
    mode_t m = umask(0);
    umask(m);
    return static_cast<int>(m);
  }

  vxtest::TempDir ws;
};

// The expected type is written as a number, so a changed constant in the client shows up as a
// failed row.
struct TypeCase {
  const char *code;  // null: no "type" variable
  FileSysType type;
};

// Counting on from A as 10 gives G 16, I 18, a 42 and c 44. Bit 1 is set in 18 and 42, and these
// are the two rows that expect the executable flag 0x0100. In the two-digit rows, "03" adds 0x3000
// to type 0, while "93" changes nothing because 9 already carries a line ending.
TEST(LookupType, MapsEveryCodeAndTheLineDigit) {
  // clang-format off
  const TypeCase cases[] = {
      {nullptr, 0x0001}, {"", 0x0001},   {"0", 0x0001},  {"1", 0x0002},  {"2", 0x0101},  {"3", 0x0102},
      {"4", 0x0006},     {"5", 0x0007},  {"6", 0x0106},  {"7", 0x0107},  {"8", 0x000C},  {"9", 0x1001},
      {"A", 0x010C},     {"B", 0x1101},  {"C", 0x0201},  {"D", 0x0202},  {"E", 0x0301},  {"F", 0x0302},
      // Not a code: binary, executable when bit 1 of the value is set.
      {"G", 0x0002},     {"I", 0x0102},  {"a", 0x0102},  {"c", 0x0002},
      // The second digit sets a line ending the code left open.
      {"01", 0x1001},    {"02", 0x2001}, {"03", 0x3001}, {"04", 0x4001}, {"05", 0x0001}, {"13", 0x3002},
      {"91", 0x1001},    {"93", 0x1001}, {"B2", 0x1101}, {"0x", 0x0001},
  };
  // clang-format on
  for (const TypeCase &c : cases) {
    StrRef text(c.code ? c.code : "");
    // The first row passes a null pointer and the second a pointer to empty text. Both must give
    // plain text, 0x0001.
    EXPECT_EQ(LookupType(c.code ? &text : nullptr), c.type) << (c.code ? c.code : "(none)");
  }
}

TEST_F(ClientFiles, NewFileInMissingFoldersAppearsOnlyWithCommit) {
  // The two transfers use the same handle one after the other, so this also relies on the close
  // freeing it, with or without a commit.
  Play(Join(Transfer(Path("a/b/kept.c"), "kept\n"), Transfer(Path("a/b/dropped.c"), "gone\n", {}, false)));
  EXPECT_EQ(vxtest::ReadFile(Path("a/b/kept.c")), "kept\n");
  // No "perms" was sent, and the file then ends up read-only.
  EXPECT_EQ(Mode(Path("a/b/kept.c")), ReadOnly());
  // No file without the commit, and no temporary file either.
  EXPECT_EQ(Entries(Path("a/b")), (std::vector<std::string>{"kept.c"}));
  EXPECT_EQ(client->GetErrors(), 0);
}

TEST_F(ClientFiles, UnfinishedTransferLeavesTheTargetAlone) {
  vxtest::WriteFile(Path("old.c"), "old\n");
  // Neither handle is closed, so both transfers outlive the command that opened them. The next
  // command goes on with "h" by name.
  Play({{{{"path", Path("old.c")}, {"handle", "h"}}, "client-OpenFile"},
        {{{"handle", "h"}, {"data", "half of the new"}}, "client-WriteFile"},
        {{{"path", Path("new.c")}, {"handle", "n"}}, "client-OpenFile"},
        {{{"handle", "n"}, {"data", "half"}}, "client-WriteFile"}});
  // Between the commands both transfers are open.
  EXPECT_EQ(vxtest::ReadFile(Path("old.c")), "old\n");
  EXPECT_FALSE(vxtest::FileExists(Path("new.c")));
  Play({{{{"handle", "h"}, {"data", " content\n"}}, "client-WriteFile"},
        {{{"handle", "h"}, {"commit", ""}}, "client-CloseFile"}});
  // The pieces from the two commands are joined in order, and the target changes only at the close
  // with commit.
  EXPECT_EQ(vxtest::ReadFile(Path("old.c")), "half of the new content\n");
  // The one still open goes with the client.
  End();
  // Destroying the client is what must remove the temporary file of handle "n". The checks before
  // this point don't list the folder, because that file is still there.
  client.reset();
  EXPECT_EQ(Entries(ws.path()), (std::vector<std::string>{"old.c"}));
}

TEST_F(ClientFiles, DroppedConnectionRemovesTheTemporaryFilesAtOnce) {
  vxtest::WriteFile(Path("old.c"), "old\n");
  const Calls calls{{{{"path", Path("old.c")}, {"handle", "h"}}, "client-OpenFile"},
                    {{{"handle", "h"}, {"data", "half of the new"}}, "client-WriteFile"},
                    {{{"path", Path("new.c")}, {"handle", "n"}}, "client-OpenFile"},
                    {{{"handle", "n"}, {"data", "half"}}, "client-WriteFile"}};
  // The calls are queued without a release and the connection is closed before the client runs.
  // The client thus handles all four calls and then meets the end of the connection with both
  // files open.
  for (const auto &c : calls) server.Send(c.first, c.second);
  server.Close();
  client->RunTag("cmd", &ui);
  client->WaitTag();
  // The client lives on, yet nothing of the cut transfers is left.
  EXPECT_EQ(vxtest::ReadFile(Path("old.c")), "old\n");
  EXPECT_EQ(Entries(ws.path()), (std::vector<std::string>{"old.c"}));
  EXPECT_GT(client->GetErrors(), 0);
}

TEST_F(ClientFiles, ReadOnlyFileIsReplacedThroughATemporaryFile) {
  // Without "perms" the new file is read-only, and "rw" makes it writable. The mode of the old
  // file, 0444, has no say in either.
  struct Case {
    Vars open;
    int mode;
  } cases[] = {{{}, ReadOnly()}, {{{"perms", "rw"}}, ReadWrite()}};
  for (const Case &c : cases) {
    vxtest::WriteFile(Path("f.c"), "old\n");
    chmod(Path("f.c").c_str(), 0444);
    ino_t before = Inode(Path("f.c"));
    Play(Transfer(Path("f.c"), "new\n", c.open));
    EXPECT_EQ(vxtest::ReadFile(Path("f.c")), "new\n");
    EXPECT_EQ(Mode(Path("f.c")), c.mode);
    // The old file still exists while the temporary one is written, so they can't share an inode
    // number. A different number proves a rename and not a write in place.
    EXPECT_NE(Inode(Path("f.c")), before);
    EXPECT_EQ(Entries(ws.path()), (std::vector<std::string>{"f.c"}));
  }
  EXPECT_EQ(client->GetErrors(), 0);
}

// Records the type of every file object the services ask for.
class TypeRecordingUser : public RecordingUser {
 public:
  // Only the type is noted. The file object still comes from the base class, so the transfer works
  // on real files.
  FileSys *File(FileSysType type) override {
    asked.push_back(type);
    return ClientUser::File(type);
  }
  std::vector<FileSysType> asked;
};

TEST_F(ClientFiles, SyncSettingFlushesWhatReplacesAFile) {
  // The row with null must stay first: Update changes the one client that all rows share, so from
  // the second row on the setting has a value.
  struct Case {
    const char *value;  // null: never set
    bool synced;
  } cases[] = {{nullptr, false}, {"1", true}, {"yes", true}, {"0", false}, {"Off", false}, {"", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value) client->GetEnviro()->Update("VXFILESYNC", c.value);
    vxtest::WriteFile(Path("f.c"), "old\n");
    TypeRecordingUser typed;
    // Play() isn't used because it runs the command with the fixture's own user object, and here
    // the recording one has to be passed to RunTag.
    for (const auto &call : Transfer(Path("f.c"), "new\n")) server.Send(call.first, call.second);
    Release(server);
    client->RunTag("cmd", &typed);
    client->WaitTag();
    EXPECT_EQ(server.Next().Get("func"), "user-cmd");
    // The target as named, then the temporary file that replaces it.
    ASSERT_EQ(typed.asked.size(), 2u);
    // Only the object that is actually written needs the flush. The target object never asks for
    // it, whatever the setting is.
    EXPECT_FALSE(typed.asked[0] & TypeSync);
    EXPECT_EQ((typed.asked[1] & TypeSync) != 0, c.synced);
    EXPECT_EQ(vxtest::ReadFile(Path("f.c")), "new\n");
    EXPECT_EQ(Entries(ws.path()), (std::vector<std::string>{"f.c"}));
  }
}

TEST_F(ClientFiles, TimeIsSetOnTheWrittenFile) {
  Play(Transfer(Path("t.c"), "x\n", {{"time", "1234567890"}}));
  EXPECT_EQ(ModTimeOf(Path("t.c")), 1234567890);
}

TEST_F(ClientFiles, NoclobberRefusesWritableFileAndAckDeclines) {
  vxtest::WriteFile(Path("mine.c"), "my edits\n");
  chmod(Path("mine.c").c_str(), 0644);
  vxtest::WriteFile(Path("ro.c"), "old\n");
  chmod(Path("ro.c").c_str(), 0444);
  // The open of "h" is refused, yet the server has already sent the write and the close. These
  // must pass quietly, so just one error is counted and the Ack reports it.
  Play({{{{"path", Path("mine.c")}, {"handle", "h"}, {"noclobber", ""}}, "client-OpenFile"},
        {{{"handle", "h"}, {"data", "theirs\n"}}, "client-WriteFile"},
        {{{"handle", "h"}, {"commit", ""}}, "client-CloseFile"},
        Ack("h"),
        {{{"path", Path("ro.c")}, {"handle", "r"}, {"noclobber", ""}}, "client-OpenFile"},
        {{{"handle", "r"}, {"data", "new\n"}}, "client-WriteFile"},
        {{{"handle", "r"}, {"commit", ""}}, "client-CloseFile"},
        Ack("r")});
  EXPECT_EQ(vxtest::ReadFile(Path("mine.c")), "my edits\n");
  // Noclobber protects only files that are writable. A read-only one counts as unedited and is
  // replaced as usual.
  EXPECT_EQ(vxtest::ReadFile(Path("ro.c")), "new\n");
  EXPECT_EQ(ui.log[0], "HandleError: Can't clobber writable file " + Path("mine.c"));
  EXPECT_EQ(client->GetErrors(), 1);
  EXPECT_EQ(ReplyFuncs(), (std::vector<std::string>{"dm-No", "dm-Yes"}));
}

TEST_F(ClientFiles, FailuresNameTheReasonAndThePathAndAckDeclines) {
  vxtest::WriteFile(Path("plain"), "a file, not a folder\n");
  vxtest::WriteFile(Path("folder/inside"), "x");
  // The two transfers fail at different stages. The first can't create its folder, because "plain"
  // is a file. The second writes its temporary file and fails only when renaming it over a folder.
  Play(Join(Join(Transfer(Path("plain/sub/f.c"), "x\n"), {Ack("h")}),
            Join(Transfer(Path("folder"), "x\n"), {Ack("h")})));
  ASSERT_GE(ui.log.size(), 2u);
  EXPECT_EQ(ui.log[0], "HandleError: can't create directory for " + Path("plain/sub/f.c") +
                           "\nmkdir: " + Path("plain/sub") + ": Not a directory");
  EXPECT_EQ(ui.log[1], "HandleError: rename: " + Path("folder") + ": Is a directory");
  EXPECT_EQ(client->GetErrors(), 2);
  EXPECT_EQ(ReplyFuncs(), (std::vector<std::string>{"dm-No", "dm-No"}));
  // The temporary file of the failed rename must be gone too, and the folder that was in the way
  // keeps its content.
  EXPECT_EQ(Entries(ws.path()), (std::vector<std::string>{"folder", "plain"}));
  EXPECT_EQ(Entries(Path("folder")), (std::vector<std::string>{"inside"}));
}

TEST_F(ClientFiles, WriteFailureKeepsTheOldContentAndAckDeclines) {
  vxtest::WriteFile(Path("old.c"), "old\n");
  // A file size limit stands in for a full disk; ignoring its signal makes
  // the write fail instead of ending the test.
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // The first piece of 12000 bytes already goes past the limit of 8192. Only the soft limit is
  // lowered, so the old value can be restored without privileges.
  small.rlim_cur = 8192;
  void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string piece(12000, 'x');
  Play({{{{"path", Path("old.c")}, {"handle", "h"}}, "client-OpenFile"},
        {{{"handle", "h"}, {"data", piece}}, "client-WriteFile"},
        {{{"handle", "h"}, {"data", piece}}, "client-WriteFile"},
        {{{"handle", "h"}, {"commit", ""}}, "client-CloseFile"},
        Ack("h")});
  // Limit and signal handler apply to the whole process, so they are put back before any check
  // runs and may write output.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(vxtest::ReadFile(Path("old.c")), "old\n");
  EXPECT_EQ(Entries(ws.path()), (std::vector<std::string>{"old.c"}));
  // Reported once, naming the file written and the system's reason; the
  // second piece is dropped, not written and reported again.
  ASSERT_EQ(ui.log.size(), 2u);
  // The name of the temporary file isn't known in advance, so only the start of the message, up to
  // the workspace folder, is compared.
  EXPECT_EQ(ui.log[0].rfind("HandleError: write: " + ws.path() + "/", 0), 0u) << ui.log[0];
  EXPECT_NE(ui.log[0].find(": File too large"), std::string::npos) << ui.log[0];
  EXPECT_EQ(client->GetErrors(), 1);
  EXPECT_EQ(ReplyFuncs(), (std::vector<std::string>{"dm-No"}));
}

TEST_F(ClientFiles, FileTypesWriteTheirLineEndingsAndModes) {
  // Content always arrives with "\n" line ends. Of these types only "02" and "03" change it on
  // disk, to "\r" and "\r\n"; "2" and "B" add the execute permission instead.
  struct Case {
    const char *type;
    const char *disk;
    bool exec;
  } cases[] = {
      {"0", "one\ntwo\n", false},  {"9", "one\ntwo\n", false},  {"2", "one\ntwo\n", true},
      {"B", "one\ntwo\n", true},   {"02", "one\rtwo\r", false}, {"03", "one\r\ntwo\r\n", false},
      {"04", "one\ntwo\n", false}, {"8", "one\ntwo\n", false},  {"1", "one\ntwo\n", false},
  };
  int n = 0;
  for (const Case &c : cases) {
    std::string path = Path("f" + std::to_string(n++));
    Play(Transfer(path, "one\ntwo\n", {{"type", c.type}, {"perms", "rw"}}));
    EXPECT_EQ(vxtest::ReadFile(path), c.disk) << c.type;
    EXPECT_EQ((Mode(path) & 0100) != 0, c.exec) << c.type;
  }
  // For a symbolic link the transferred content is the path it points to. The target doesn't
  // exist, which is no obstacle to creating the link.
  Play(Transfer(Path("link"), "target/of/link", {{"type", "4"}}));
  char target[64] = {};
  // readlink adds no terminating zero. The zero-filled buffer and the one byte held back make the
  // string comparison below valid.
  EXPECT_EQ(readlink(Path("link").c_str(), target, sizeof target - 1), 14);
  EXPECT_STREQ(target, "target/of/link");
  EXPECT_EQ(client->GetErrors(), 0);
}

TEST_F(ClientFiles, FourthOpenHandleIsFatalAndLeavesNoFile) {
  // A fourth open handle is fatal and ends the command at once.
  Calls calls;
  for (const char *h : {"1", "2", "3", "4"})
    calls.push_back({{{"path", Path(std::string("f") + h)}, {"handle", h}}, "client-OpenFile"});
  // This output must not show up in the log. That proves the calls after the fatal error are not
  // carried out.
  calls.push_back({{{"data", "never shown"}}, "client-OutputInfo"});
  Play(calls);
  EXPECT_EQ(ui.log, (Log{"HandleError: Fatal client error; disconnecting.\nOperation 'client-OpenFile' "
                         "failed.\n4: too many handles!",
                         "Finished"}));
  End();
  // Three transfers are still open when the command dies. Their temporary files go when the client
  // is destroyed.
  client.reset();
  EXPECT_TRUE(Entries(ws.path()).empty());
}

// A client whose file names are in Shift-JIS, so that a name the server
// sends can fail to convert.
class ShiftJisFiles : public ClientFiles {
 protected:
  void SetUp() override {
    // The character sets are chosen before the base class connects, so the connection is already
    // made with them.
    client->SetTrans(4, -2, -2, -2);
    ClientFiles::SetUp();
  }
  void TearDown() override {
    ClientFiles::TearDown();
    // The file-name set is process-wide.
    FileSys::SetCharSet(0);
  }
};

TEST_F(ShiftJisFiles, OpenThatCannotReadItsPathFailsTheHandle) {
  // No Shift-JIS character holds the emoji.
  std::string name = Path("\xF0\x9F\x98\x80.c");
  // The path can't be converted, so no file is opened, but the handle must still be recorded as
  // failed. Otherwise the write would end in a fatal "no such handle" and the Ack could not
  // decline.
  Play(Join(Transfer(name, "x\n"), {Ack("h")}));
  // The write and the close find the failed handle: one error, no fatal one.
  EXPECT_EQ(ui.log,
            (Log{"HandleError: No Translation for parameter 'path' value '" + Hex(name) + "'!", "Finished"}));
  EXPECT_EQ(client->GetErrors(), 1);
  EXPECT_EQ(ReplyFuncs(), (std::vector<std::string>{"dm-No"}));
  EXPECT_TRUE(Entries(ws.path()).empty());
}

TEST_F(ClientFiles, WriteToUnknownHandleIsFatal) {
  // Unlike a handle whose open failed, one that was never opened is fatal at once, and the output
  // call after it is not carried out.
  Play({{{{"handle", "nope"}, {"data", "x"}}, "client-WriteFile"},
        {{{"data", "never"}}, "client-OutputInfo"}});
  EXPECT_EQ(ui.log, (Log{"HandleError: Fatal client error; disconnecting.\nOperation 'client-WriteFile' "
                         "failed.\nnope: no such handle!",
                         "Finished"}));
}

TEST_F(ClientFiles, DeleteFileRemovesAndRmdirTidiesUp) {
  vxtest::WriteFile(Path("keep/x/gone.c"), "x");
  vxtest::WriteFile(Path("keep/other.c"), "x");
  vxtest::WriteFile(Path("d/e/f.c"), "x");
  // With "rmdir" the emptied folder "x" goes, but "keep" stays because it still holds other.c.
  // Without it the empty "d/e" remains. Deleting a file that isn't there is no error.
  Play({{{{"path", Path("keep/x/gone.c")}, {"rmdir", ""}}, "client-DeleteFile"},
        {{{"path", Path("d/e/f.c")}}, "client-DeleteFile"},
        {{{"path", Path("never/was.c")}}, "client-DeleteFile"}});
  EXPECT_EQ(Entries(Path("keep")), (std::vector<std::string>{"other.c"}));
  EXPECT_EQ(Entries(Path("d")), (std::vector<std::string>{"e"}));
  EXPECT_EQ(client->GetErrors(), 0);
}

TEST_F(ClientFiles, DeleteFileNoclobberRefusalDeclinesAndFreesTheSlot) {
  vxtest::WriteFile(Path("mine.c"), "my edits\n");
  chmod(Path("mine.c").c_str(), 0644);
  vxtest::WriteFile(Path("ro.c"), "x");
  chmod(Path("ro.c").c_str(), 0444);
  Calls calls;
  // More refusals than the table has slots: each one gives its slot back.
  for (const char *h : {"d1", "d2", "d3", "d4"}) {
    // A refused delete keeps its handle as failed until the Ack has answered. With three slots,
    // the fourth refusal would find the table full if the Acks didn't free them.
    calls.push_back({{{"path", Path("mine.c")}, {"noclobber", ""}, {"handle", h}}, "client-DeleteFile"});
    calls.push_back(Ack(h));
  }
  // The read-only file may be deleted under noclobber, so its Ack is the one that confirms.
  calls.push_back({{{"path", Path("ro.c")}, {"noclobber", ""}, {"handle", "d5"}}, "client-DeleteFile"});
  calls.push_back(Ack("d5"));
  // All three slots are free for files.
  for (const char *h : {"1", "2", "3"})
    calls.push_back({{{"path", Path(std::string("after") + h)}, {"handle", h}}, "client-OpenFile"});
  // Nothing was written to these handles, and the commit still creates the files, empty.
  for (const char *h : {"1", "2", "3"})
    calls.push_back({{{"handle", h}, {"commit", ""}}, "client-CloseFile"});
  Play(calls);
  EXPECT_EQ(vxtest::ReadFile(Path("mine.c")), "my edits\n");
  EXPECT_FALSE(vxtest::FileExists(Path("ro.c")));
  EXPECT_EQ(Entries(ws.path()), (std::vector<std::string>{"after1", "after2", "after3", "mine.c"}));
  EXPECT_EQ(ui.log[0], "HandleError: Can't clobber writable file " + Path("mine.c"));
  EXPECT_EQ(client->GetErrors(), 4);
  EXPECT_EQ(ReplyFuncs(), (std::vector<std::string>{"dm-No", "dm-No", "dm-No", "dm-No", "dm-Yes"}));
}

TEST_F(ClientFiles, DeleteFileNoclobberWithoutHandleKeepsTheFile) {
  vxtest::WriteFile(Path("mine.c"), "my edits\n");
  chmod(Path("mine.c").c_str(), 0644);
  // With no handle there is nothing for a later Ack to ask about. The file must be kept all the
  // same and the error counted.
  Play({{{{"path", Path("mine.c")}, {"noclobber", ""}}, "client-DeleteFile"}});
  EXPECT_EQ(vxtest::ReadFile(Path("mine.c")), "my edits\n");
  EXPECT_EQ(client->GetErrors(), 1);
}

TEST_F(ClientFiles, ChmodFileSetsTimeThenPermission) {
  vxtest::WriteFile(Path("c.c"), "x");
  chmod(Path("c.c").c_str(), 0644);
  // Setting the time and removing write permission in one call must both take effect.
  Play({{{{"path", Path("c.c")}, {"perms", "ro"}, {"time", "1000000000"}}, "client-ChmodFile"}});
  EXPECT_EQ(Mode(Path("c.c")), ReadOnly());
  EXPECT_EQ(ModTimeOf(Path("c.c")), 1000000000);
  Play({{{{"path", Path("c.c")}, {"perms", "rw"}, {"type", "2"}}, "client-ChmodFile"}});
  // Type "2" is executable, so "rw" here means 0777 less the umask, for example 0755 with 022.
  EXPECT_EQ(Mode(Path("c.c")), 0777 & ~CurrentUmask());
  Play({{{{"path", Path("missing.c")}, {"perms", "rw"}}, "client-ChmodFile"}});
  ASSERT_FALSE(ui.log.empty());
  // The last log entry is "Finished", so the error is the one before it.
  EXPECT_EQ(ui.log[ui.log.size() - 2],
            "HandleError: chmod: " + Path("missing.c") + ": No such file or directory");
}

TEST_F(ClientFiles, CheckFileWithTypeReportsSameMissingOrExists) {
  vxtest::WriteFile(Path("k.c"), "known\n");
  // The digest decides between "same" and "exists", and an existing file without a digest counts
  // as "exists". A missing file is "missing" even when a digest was given.
  struct Case {
    std::string path;
    std::string digest;  // "" for none
    const char *status;
  } cases[] = {
      {Path("k.c"), Md5("known\n"), "same"},
      {Path("k.c"), Md5("changed\n"), "exists"},
      {Path("k.c"), "", "exists"},
      {Path("nothing.c"), Md5("known\n"), "missing"},
  };
  Calls calls;
  for (const Case &c : cases) {
    Vars v{{"path", c.path}, {"type", "0"}, {"confirm", "dm-Check"}};
    // The variable is left out when there is no digest, since an empty one would be a different
    // request.
    if (!c.digest.empty()) v.push_back({"digest", c.digest});
    calls.push_back({v, "client-CheckFile"});
  }
  Play(calls);
  std::vector<Message> replies = Replies();
  ASSERT_EQ(replies.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(replies[i].Get("func"), "dm-Check");
    EXPECT_EQ(replies[i].Get("status"), cases[i].status) << i;
    EXPECT_EQ(replies[i].Get("type"), "0");
  }
}

TEST_F(ClientFiles, CheckFileWithoutTypeDetectsAndRefusesFolders) {
  vxtest::WriteFile(Path("t.txt"), "plain text\n");
  // The length is given because the data holds a zero byte, at which a plain string literal would
  // end.
  vxtest::WriteFile(Path("b.bin"), std::string("\x01\x02\x00\x03", 4));
  vxtest::WriteFile(Path("x.sh"), "#!/bin/sh\n");
  chmod(Path("x.sh").c_str(), 0755);
  mkdir(Path("dir").c_str(), 0755);
  // These calls carry no "type", which is what makes the client look at the content and
  // permissions itself.
  auto check = [&](const char *name, Vars extra = {}) {
    Vars v{{"path", Path(name)}, {"confirm", "dm-Type"}};
    v.insert(v.end(), extra.begin(), extra.end());
    return std::make_pair(v, "client-CheckFile");
  };
  // Below the xfiles level an executable is added as plain text, with a
  // word to the user; at the level it is "xtext".
  Play({check("t.txt"),
        check("b.bin"),
        check("x.sh"),
        check("dir"),
        {{{"xfiles", "0"}}, "protocol"},
        check("x.sh"),
        check("t.txt", {{"forceType", "ktext"}})});
  EXPECT_EQ(ui.log, (Log{"OutputInfo 0: " + Path("x.sh") + " - using text instead of xtext",
                         "OutputInfo 0: " + Path("dir") + " - directory file can't be added.", "Finished"}));
  // Only the folder counts as an error. The note about x.sh is information and leaves the count
  // alone.
  EXPECT_EQ(client->GetErrors(), 1);
  std::vector<std::string> types;
  for (const Message &m : Replies()) types.push_back(m.Get("type") + "/" + m.Get("status"));
  // The six checks bring five answers, as the folder gets none. The same script is "text" before
  // the protocol call and "xtext" after it, and a forced type overrides what was detected.
  EXPECT_EQ(types, (std::vector<std::string>{"text/exists", "binary/exists", "text/exists", "xtext/exists",
                                             "ktext/exists"}));
}

TEST_F(ClientFiles, SendFileStreamsPiecesAndEndsWithConfirm) {
  std::string big;
  for (int i = 0; big.size() < 10000; ++i) big += "line " + std::to_string(i) + "\n";
  // Cut to exactly 10000 bytes, the file needs pieces of 4096, 4096 and 1808, which are the three
  // dm-Write messages expected below.
  big.resize(10000);
  vxtest::WriteFile(Path("big.c"), big);
  vxtest::WriteFile(Path("empty.c"), "");
  auto send = [&](const char *name) {
    return std::make_pair(Vars{{"path", Path(name)},
                               {"handle", "s"},
                               {"open", "dm-Open"},
                               {"write", "dm-Write"},
                               {"confirm", "dm-Done"},
                               {"decline", "dm-Fail"}},
                          "client-SendFile");
  };
  Play({send("big.c"), send("empty.c"), send("missing.c")});
  std::vector<Message> r = Replies();
  std::vector<std::string> funcs;
  std::string received;
  for (const Message &m : r) {
    funcs.push_back(m.Get("func"));
    if (m.Get("func") == "dm-Write") {
      EXPECT_LE(m.Get("data").size(), 4096u);
      EXPECT_EQ(m.Get("handle"), "s");
      received += m.Get("data");
    }
  }
  // An empty file is opened and confirmed without any write. For a missing file dm-Open is sent as
  // well, and only then the decline.
  EXPECT_EQ(funcs, (std::vector<std::string>{"dm-Open", "dm-Write", "dm-Write", "dm-Write", "dm-Done",
                                             "dm-Open", "dm-Done", "dm-Open", "dm-Fail"}));
  EXPECT_EQ(received, big);
  ASSERT_EQ(r.size(), 9u);
  EXPECT_EQ(r[0].Get("time"), std::to_string(ModTimeOf(Path("big.c"))));
  // An absent variable reads as "<unset>" in these tests, so the empty text means that the
  // confirmation does carry "data", without content.
  EXPECT_EQ(r[4].Get("data"), "");
  EXPECT_EQ(client->GetErrors(), 1);
}

TEST_F(ClientFiles, ScanDirListsInByteOrder) {
  vxtest::WriteFile(Path("s/b"), "x");
  vxtest::WriteFile(Path("s/A"), "x");
  mkdir(Path("s/a-dir").c_str(), 0755);
  Play({{{{"dir", Path("s")}, {"confirm", "dm-List"}}, "client-ScanDir"},
        {{{"dir", Path("none")}, {"confirm", "dm-List"}}, "client-ScanDir"}});
  std::vector<Message> r = Replies();
  ASSERT_EQ(r.size(), 2u);
  Vars listed;
  // The reply also holds the "dir" of the request, whose value is the scanned folder itself. It is
  // filtered out so that only the listed entries are compared.
  for (const auto &v : r[0].vars)
    if (v.first == "file" || (v.first == "dir" && v.second != Path("s"))) listed.push_back(v);
  // Upper case sorts before lower case by byte value, and files and folders are mixed in one
  // order: A is 0x41, a is 0x61 and b is 0x62.
  EXPECT_EQ(listed, (Vars{{"file", "A"}, {"dir", "a-dir"}, {"file", "b"}}));
  EXPECT_EQ(r[1].Get("func"), "dm-List");
  // A folder that can't be read is still confirmed, with no entries in the reply, and the failure
  // shows in the error count.
  EXPECT_EQ(r[1].Get("file"), "<unset>");
  EXPECT_EQ(client->GetErrors(), 1);
}

TEST_F(ClientFiles, OpenDiffShowsTheBuiltInDiff) {
  // The server's version is kept in a temporary file while the diff is open. Pointing TEMP into
  // the workspace lets the test check that it is gone afterwards.
  ScopedEnv temp("TEMP", ws.Sub("tmp").c_str());
  // With both variables unset no outside program is started, and the built-in diff prints to
  // standard output, where the test captures it.
  ScopedEnv diff("VXDIFF", nullptr);
  ScopedEnv diff2("DIFF", nullptr);
  mkdir(ws.Sub("tmp").c_str(), 0700);
  vxtest::WriteFile(Path("local.c"), "same\nmine\n");
  testing::internal::CaptureStdout();
  Play({{{{"path", Path("local.c")}, {"handle", "d"}, {"diffFlags", "u"}}, "client-OpenDiff"},
        {{{"handle", "d"}, {"data", "same\ntheirs\n"}}, "client-WriteDiff"},
        {{{"handle", "d"}}, "client-CloseDiff"}});
  std::string out = testing::internal::GetCapturedStdout();
  // The server's version is the old side and the local file the new one, so the user's own line is
  // the one marked with a plus.
  EXPECT_NE(out.find("-theirs\n+mine\n"), std::string::npos) << out;
  EXPECT_TRUE(Entries(ws.Sub("tmp")).empty());
  EXPECT_EQ(client->GetErrors(), 0);
}

}  // namespace
