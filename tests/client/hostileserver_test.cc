// The command server against a server that does not play fair: calls made
// by hand on a loopback connection, with paths and arguments no real
// server sends. The command server must stay small and quick, touch nothing
// it was not meant to, and say why it refused.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "applestream.h"
#include "direntries.h"
#include "serverend.h"
#include "testenv.h"

namespace {

const Vars kProbe = {{"confirm", "probe"}};

class HostileServer : public testing::Test {
 protected:
  void SetUp() override {
    skill = vxtest::BuiltProgram("vxskillserver");
    if (skill.empty()) GTEST_SKIP() << "vxskillserver not built";
  }
  void TearDown() override {
    if (pid > 0) Finish();
  }

  // Starts the command server with `settings` added to its environment and
  // has it run one command, whose server calls the test then makes.
  void Start(const std::map<std::string, std::string> &settings = {}) {
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    std::string out = temp.Sub("stdout");
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      close(in[0]);
      close(in[1]);
      int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      if (chdir(ws.path().c_str()) < 0) _exit(126);
      for (const char *name :
           {"VXCONFIG", "VXPASSWD", "VXCHARSET", "VXLANGUAGE", "VXDIFF", "DIFF", "VXCONFINE"})
        unsetenv(name);
      std::map<std::string, std::string> env = {{"VXPORT", server.Port()},
                                                {"VXCLIENT", "ws"},
                                                {"VXUSER", "jo"},
                                                {"PWD", ws.path()},
                                                {"TEMP", temp.path()}};
      for (const auto &s : settings) env[s.first] = s.second;
      for (const auto &v : env) setenv(v.first.c_str(), v.second.c_str(), 1);
      if (runAs && (setgid(runAs) != 0 || setuid(runAs) != 0)) _exit(125);
      execl(skill.c_str(), skill.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    close(in[0]);
    input = in[1];
    server.Accept();
    server.Next();
    const std::string line = "info\n";
    ASSERT_EQ(write(input, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    server.Next();
  }

  // Makes one call, then an acknowledgement whose reply shows the call was
  // handled; returns what the client sent in between.
  std::vector<Message> Call(const Vars &vars, const char *func) {
    server.Send(vars, func);
    server.Send(kProbe, "client-Ack");
    std::vector<Message> sent;
    for (;;) {
      Message m = server.Next();
      if (m.vars.empty() || m.Get("func") == "probe") return sent;
      sent.push_back(m);
    }
  }

  // What a "client-SendFile" of `path` as `type` hands over.
  std::string Sent(const std::string &path, const char *type) {
    std::string pieces;
    for (const Message &m : Call({{"path", path},
                                  {"type", type},
                                  {"handle", "s"},
                                  {"open", "opened"},
                                  {"write", "piece"},
                                  {"confirm", "sent"},
                                  {"decline", "declined"}},
                                 "client-SendFile"))
      if (m.Get("func") == "piece") pieces += m.Get("data");
    return pieces;
  }

  // The largest resident size the command server has had, in KB.
  long PeakKb() {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string word;
    while (status >> word)
      if (word == "VmHWM:") {
        long kb = 0;
        status >> kb;
        return kb;
      }
    return -1;
  }

  // Ends the command and the command server; returns its standard output.
  std::string Finish() {
    // The server end goes right after it last sent (see serverend.h).
    if (server.far) Release(server);
    server.Close();
    close(input);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    EXPECT_TRUE(WIFEXITED(status)) << status;
    return vxtest::ReadFile(temp.Sub("stdout"));
  }

  std::string skill;
  // The user the command server runs as; 0 leaves the test's own.
  uid_t runAs = 0;
  vxtest::TempDir ws;
  vxtest::TempDir temp;
  ServerEnd server;
  pid_t pid = -1;
  int input = -1;
};

// Counts the lines of `out` that hold `text`.
int Lines(const std::string &out, const std::string &text) {
  int n = 0;
  for (size_t p = out.find(text); p != std::string::npos; p = out.find(text, p + 1)) ++n;
  return n;
}

std::string Mode(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? std::to_string(st.st_mode & 07777) : "missing";
}

// A whole transfer of one file: open, one piece, close with commit.
std::vector<std::pair<Vars, const char *>> Transfer(const std::string &path, const char *type = "0") {
  return {{{{"path", path}, {"handle", "h"}, {"type", type}}, "client-OpenFile"},
          {{{"handle", "h"}, {"data", "new content\n"}}, "client-WriteFile"},
          {{{"handle", "h"}, {"commit", ""}}, "client-CloseFile"}};
}

TEST_F(HostileServer, DeepPathIsRefusedInSmallMemory) {
  Start();
  // 64K one-character folders: making them one by one with a copy of the
  // path each time cost a gigabyte.
  std::string deep = ws.path();
  for (int i = 0; i < 65536; ++i) deep += "/a";
  for (const auto &call : Transfer(deep + "/f")) EXPECT_TRUE(Call(call.first, call.second).empty());
  long peak = PeakKb();
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, 64 * 1024) << "peak resident size in KB";
  std::string out = Finish();
  EXPECT_EQ(Lines(out, "can't create directory for"), 1);
  EXPECT_TRUE(Entries(ws.path()).empty());
}

TEST_F(HostileServer, ManyPositionalArgumentsAreAnsweredQuickly) {
  Start();
  Vars vars = {{"path", ws.Sub("missing")}, {"type", "0"}, {"confirm", "checked"}};
  vars.insert(vars.end(), 200000, {"", "arg"});
  auto start = std::chrono::steady_clock::now();
  std::vector<Message> sent = Call(vars, "client-CheckFile");
  // Well under a second when linear; the bound only catches the quadratic.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Get("status"), "missing");
}

TEST_F(HostileServer, MessageOfManyPartsIsShownQuickly) {
  Start();
  // Each part was looked up by searching the message from its start.
  Vars vars;
  for (int i = 0; i < 100000; ++i) {
    vars.push_back({"code" + std::to_string(i), "268435456"});
    vars.push_back({"fmt" + std::to_string(i), "part " + std::to_string(i)});
  }
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(Call(vars, "client-Message").empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  std::string out = Finish();
  // Eight parts are kept, the last in place of the eighth; the last is shown first.
  EXPECT_NE(out.find("part 99999\npart 6\n"), std::string::npos) << out.substr(0, 200);
}

struct RefusedCall {
  const char *what;
  std::vector<std::pair<Vars, const char *>> calls;
};

// Every file service on `path` (a file) and `dir` (a folder): none may
// answer or act.
std::vector<RefusedCall> EveryService(const std::string &path, const std::string &dir) {
  return {
      {"write", Transfer(path)},
      {"delete", {{{{"path", path}, {"type", "0"}, {"rmdir", ""}}, "client-DeleteFile"}}},
      {"chmod", {{{{"path", path}, {"perms", "rw"}}, "client-ChmodFile"}}},
      {"digest",
       {{{{"path", path}, {"type", "0"}, {"digest", "00"}, {"confirm", "checked"}}, "client-CheckFile"}}},
      {"detect", {{{{"path", path}, {"confirm", "checked"}}, "client-CheckFile"}}},
      {"send",
       {{{{"path", path},
          {"handle", "h"},
          {"open", "opened"},
          {"write", "piece"},
          {"confirm", "sent"},
          {"decline", "declined"}},
         "client-SendFile"}}},
      {"list", {{{{"dir", dir}, {"confirm", "listed"}}, "client-ScanDir"}}},
      {"diff",
       {{{{"path", path}, {"handle", "h"}, {"type", "0"}}, "client-OpenDiff"},
        {{{"handle", "h"}, {"data", "other\n"}}, "client-WriteDiff"},
        {{{"handle", "h"}}, "client-CloseDiff"}}},
      {"merge",
       {{{{"path", path}, {"handle", "h"}, {"type", "0"}}, "client-OpenMerge2"},
        {{{"handle", "h"}, {"data", "theirs\n"}}, "client-WriteMerge"},
        {{{"handle", "h"}}, "client-CloseMerge"}}},
  };
}

TEST_F(HostileServer, PathWithAZeroByteIsRefusedByEveryService) {
  vxtest::WriteFile(ws.Sub("keep"), "kept\n");
  chmod(ws.Sub("keep").c_str(), 0444);
  Start();
  // The system calls stop at the zero byte, our folder handling did not.
  const std::string zero("/keep\0/../x", 11);
  std::vector<RefusedCall> services = EveryService(ws.path() + zero, ws.path() + std::string("\0", 1));
  for (const RefusedCall &service : services) {
    SCOPED_TRACE(service.what);
    for (const auto &call : service.calls) EXPECT_TRUE(Call(call.first, call.second).empty());
  }
  std::string out = Finish();
  EXPECT_EQ(Lines(out, "the server named a path holding a zero byte"), static_cast<int>(services.size()))
      << out;
  EXPECT_EQ(Entries(ws.path()), std::vector<std::string>{"keep"});
  EXPECT_EQ(vxtest::ReadFile(ws.Sub("keep")), "kept\n");
  EXPECT_EQ(Mode(ws.Sub("keep")), std::to_string(0444));
}

TEST_F(HostileServer, DevicesAreNeitherDigestedNorSentNorDiffed) {
  Start();
  std::vector<Message> checked = Call(
      {{"path", "/dev/zero"}, {"type", "1"}, {"digest", "00"}, {"confirm", "checked"}}, "client-CheckFile");
  ASSERT_EQ(checked.size(), 1u);
  EXPECT_EQ(checked[0].Get("status"), "exists");

  std::vector<Message> sent = Call({{"path", "/dev/zero"},
                                    {"type", "1"},
                                    {"handle", "h"},
                                    {"open", "opened"},
                                    {"write", "piece"},
                                    {"confirm", "sent"},
                                    {"decline", "declined"}},
                                   "client-SendFile");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Get("func"), "opened");
  EXPECT_EQ(sent[1].Get("func"), "declined");

  EXPECT_TRUE(Call({{"path", "/dev/zero"}, {"handle", "d"}, {"type", "0"}}, "client-OpenDiff").empty());
  EXPECT_TRUE(Call({{"handle", "d"}, {"data", "x\n"}}, "client-WriteDiff").empty());
  EXPECT_TRUE(Call({{"handle", "d"}}, "client-CloseDiff").empty());
  std::string out = Finish();
  EXPECT_EQ(Lines(out, "/dev/zero: it is not a regular file"), 2) << out;
}

TEST_F(HostileServer, PipesTakeNoPermissionAndNoMerge) {
  std::string fifo = ws.Sub("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  Start();
  // A permission the file will not take is applied by copying it, which
  // reads it.
  EXPECT_TRUE(Call({{"path", fifo}, {"perms", "r"}}, "client-ChmodFile").empty());
  EXPECT_TRUE(Call({{"path", fifo}, {"handle", "m"}, {"type", "0"}}, "client-OpenMerge2").empty());
  EXPECT_TRUE(Call({{"handle", "m"}, {"data", "theirs\n"}}, "client-WriteMerge").empty());
  EXPECT_TRUE(Call({{"handle", "m"}}, "client-CloseMerge").empty());
  std::string out = Finish();
  EXPECT_EQ(Lines(out, "fifo: it is not a regular file"), 2) << out;
  EXPECT_EQ(Mode(fifo), std::to_string(0644));
  EXPECT_EQ(Entries(ws.path()), std::vector<std::string>{"fifo"});
}

class ConfinedServer : public HostileServer {
 protected:
  void SetUp() override {
    HostileServer::SetUp();
    vxtest::WriteFile(outside.Sub("secret"), "secret\n");
    chmod(outside.Sub("secret").c_str(), 0444);
    ASSERT_EQ(symlink(outside.path().c_str(), ws.Sub("link").c_str()), 0);
  }
  // Nothing outside changed, and nothing new came into the workspace.
  void ExpectUntouched() {
    EXPECT_EQ(Entries(outside.path()), std::vector<std::string>{"secret"});
    EXPECT_EQ(vxtest::ReadFile(outside.Sub("secret")), "secret\n");
    EXPECT_EQ(Mode(outside.Sub("secret")), std::to_string(0444));
  }
  vxtest::TempDir outside;
};

TEST_F(ConfinedServer, EveryServiceRefusesPathsOutsideTheWorkspace) {
  Start({{"VXCONFINE", ws.path()}});
  const std::string ways[] = {
      outside.Sub("secret"), ws.Sub("link/secret"),
      ws.path() + "/../" + outside.path().substr(outside.path().rfind('/') + 1) + "/secret",
      ws.Sub("new/../../") + outside.path().substr(outside.path().rfind('/') + 1) + "/secret"};
  int refused = 0;
  for (const std::string &path : ways) {
    SCOPED_TRACE(path);
    std::string dir = path.substr(0, path.rfind('/'));
    for (const RefusedCall &service : EveryService(path, dir)) {
      SCOPED_TRACE(service.what);
      for (const auto &call : service.calls) EXPECT_TRUE(Call(call.first, call.second).empty());
      ++refused;
    }
  }
  // Inside, a well-behaved transfer still lands.
  for (const auto &call : Transfer(ws.Sub("in/new.c"))) EXPECT_TRUE(Call(call.first, call.second).empty());
  std::string out = Finish();
  EXPECT_EQ(Lines(out, "lies outside the folders VXCONFINE lets the server touch"), refused) << out;
  ExpectUntouched();
  EXPECT_EQ(Entries(ws.path()), (std::vector<std::string>{"in", "link"}));
  EXPECT_EQ(vxtest::ReadFile(ws.Sub("in/new.c")), "new content\n");
}

TEST_F(ConfinedServer, LinkPlantedByTheServerLeadsNowhere) {
  Start({{"VXCONFINE", ws.path()}});
  // The link itself lies in the workspace; writes through it do not.
  for (const auto &call : Transfer(ws.Sub("planted"), "4"))
    EXPECT_TRUE(Call(call.first, call.second).empty());
  char target[256] = {};
  ASSERT_GT(readlink(ws.Sub("planted").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "new content");
  ASSERT_EQ(unlink(ws.Sub("planted").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), ws.Sub("planted").c_str()), 0);
  for (const auto &call : Transfer(ws.Sub("planted/x"))) EXPECT_TRUE(Call(call.first, call.second).empty());
  std::string out = Finish();
  EXPECT_EQ(Lines(out, "lies outside the folders VXCONFINE lets the server touch"), 1) << out;
  ExpectUntouched();
}

// A merge or a diff checked its file when it was opened; a link the server
// put in its place before the close led the close outside: the permission
// change of a merge followed it, and the merge and the diff read through it.
TEST_F(ConfinedServer, LinkPlantedDuringAMergeOrDiffIsRefusedAtTheClose) {
  Start({{"VXCONFINE", ws.path()}});
  const std::string mine = ws.Sub("mine");
  const std::vector<std::pair<Vars, const char *>> plant = {
      {{{"path", mine}, {"handle", "h"}, {"type", "4"}}, "client-OpenFile"},
      {{{"handle", "h"}, {"data", outside.Sub("secret") + "\n"}}, "client-WriteFile"},
      {{{"handle", "h"}, {"commit", ""}}, "client-CloseFile"}};
  const struct {
    const char *what;
    std::pair<Vars, const char *> open, write, close;
  } cases[] = {
      {"merge",
       {{{"path", mine}, {"handle", "m"}, {"type", "0"}}, "client-OpenMerge2"},
       {{{"handle", "m"}, {"data", "theirs\n"}}, "client-WriteMerge"},
       {{{"handle", "m"},
         {"mergePerms", "rw"},
         {"mergeConfirm", "merged"},
         {"mergeDecline", "declined"},
         {"mergeAuto", "force"}},
        "client-CloseMerge"}},
      {"diff",
       {{{"path", mine}, {"handle", "m"}, {"type", "0"}}, "client-OpenDiff"},
       {{{"handle", "m"}, {"data", "other\n"}}, "client-WriteDiff"},
       {{{"handle", "m"}}, "client-CloseDiff"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(unlink(mine.c_str()) == 0 || errno == ENOENT, true);
    vxtest::WriteFile(mine, "mine\n");
    EXPECT_TRUE(Call(c.open.first, c.open.second).empty());
    EXPECT_TRUE(Call(c.write.first, c.write.second).empty());
    for (const auto &call : plant) EXPECT_TRUE(Call(call.first, call.second).empty());
    std::vector<Message> sent = Call(c.close.first, c.close.second);
    for (const Message &m : sent) EXPECT_NE(m.Get("func"), "merged");
  }
  std::string out = Finish();
  EXPECT_EQ(Lines(out, "lies outside the folders VXCONFINE lets the server touch"), 2) << out;
  EXPECT_EQ(out.find("secret\n"), std::string::npos) << out;
  ExpectUntouched();
}

// A server that claims bytes the client has not had acknowledged makes each
// reply of a send wait for it, and the client serves its calls meanwhile:
// the file was opened only after the first reply, so a link put in its
// place then was read and sent back, and its target took the permission.
TEST_F(ConfinedServer, LinkPlantedWhileAFileIsSentIsNeitherReadNorChanged) {
  Start({{"VXCONFINE", ws.path()}});
  const std::string file = ws.Sub("sent");
  vxtest::WriteFile(file, "mine\n");
  server.Send({{"fseq", "-100000"}, {"rseq", "-1"}}, "flush2");
  server.Send({{"path", file},
               {"type", "0"},
               {"handle", "s"},
               {"open", "opened"},
               {"write", "piece"},
               {"confirm", "sent"},
               {"decline", "declined"},
               {"perms", "rw"}},
              "client-SendFile");
  server.Send({{"path", file}, {"handle", "h"}, {"type", "4"}}, "client-OpenFile");
  server.Send({{"handle", "h"}, {"data", outside.Sub("secret") + "\n"}}, "client-WriteFile");
  server.Send({{"handle", "h"}, {"commit", ""}}, "client-CloseFile");
  std::string pieces;
  for (const Message &m : Call({{"fseq", "100000000"}}, "flush2"))
    if (m.Get("func") == "piece") pieces += m.Get("data");
  EXPECT_EQ(pieces, "mine\n");
  std::string out = Finish();
  EXPECT_EQ(Lines(out, "lies outside the folders VXCONFINE lets the server touch"), 1) << out;
  ExpectUntouched();
}

TEST_F(ConfinedServer, RmdirStopsAtTheConfinementFolder) {
  ASSERT_EQ(unlink(ws.Sub("link").c_str()), 0);
  // The confinement folder holds only the file's folder, and is the only
  // thing in the workspace: climbing on would remove both.
  std::string root = ws.Sub("root");
  vxtest::WriteFile(root + "/only/f", "x\n");
  Start({{"VXCONFINE", root}});
  EXPECT_TRUE(Call({{"path", root + "/only/f"}, {"rmdir", ""}}, "client-DeleteFile").empty());
  Finish();
  EXPECT_TRUE(vxtest::FileExists(root));
  EXPECT_FALSE(vxtest::FileExists(root + "/only"));
}

TEST_F(ConfinedServer, SettingsFileConfinesToo) {
  vxtest::WriteFile(ws.Sub(".vxconfig"), "VXCONFINE=" + ws.path() + "\n");
  Start({{"VXCONFIG", ".vxconfig"}});
  EXPECT_TRUE(Call({{"path", ws.Sub("link/secret")}, {"perms", "rw"}}, "client-ChmodFile").empty());
  std::string out = Finish();
  EXPECT_EQ(Lines(out, "lies outside the folders VXCONFINE lets the server touch"), 1) << out;
  ExpectUntouched();
}

// The server (or anyone else) swaps the folder a file is being written into
// for a link to a folder outside, after the open made the folder and the
// check passed. The types that make their file only when data or the close
// comes (the Apple pair, the link) made it through the link, outside.
TEST_F(ConfinedServer, FolderSwappedForALinkDuringAWriteLeadsNowhere) {
  Start({{"VXCONFINE", ws.path()}});
  const std::string apple = Stream(kSingle, {{2, "resource"}, {1, "data\n"}});
  const struct {
    const char *type;
    std::string data;
  } types[] = {{"0", "text\n"},    {"1", "binary"}, {"4", "target"}, {"5", "fork"},
               {"8", "unicode\n"}, {"C", apple},    {"D", apple}};
  const char *const when[] = {"after the open", "after the write"};
  int cases = 0;
  for (const auto &t : types) {
    for (const char *swap : when) {
      SCOPED_TRACE(std::string(t.type) + " " + swap);
      const std::string dir = ws.Sub("d" + std::to_string(cases++));
      const auto Swap = [&] {
        ASSERT_EQ(rename(dir.c_str(), (dir + ".was").c_str()), 0);
        ASSERT_EQ(symlink(outside.path().c_str(), dir.c_str()), 0);
      };
      EXPECT_TRUE(Call({{"path", dir + "/f"}, {"handle", "h"}, {"type", t.type}}, "client-OpenFile").empty());
      if (swap == when[0]) Swap();
      EXPECT_TRUE(Call({{"handle", "h"}, {"data", t.data}}, "client-WriteFile").empty());
      if (swap == when[1]) Swap();
      EXPECT_TRUE(Call({{"handle", "h"}, {"commit", ""}}, "client-CloseFile").empty());
    }
  }
  std::string out = Finish();
  EXPECT_GE(Lines(out, "leads outside its confinement folder"), cases) << out;
  ExpectUntouched();
}

// The Apple header is a name the client derives from the server's path: a
// link planted there took the permission and the time, and was read.
TEST_F(ConfinedServer, PlantedHeaderLinkIsNeitherChangedNorRead) {
  const std::string header = outside.Sub("header");
  vxtest::WriteFile(header, Stream(kDouble, {{2, "outside resource"}}));
  ASSERT_EQ(chmod(header.c_str(), 0600), 0);
  struct utimbuf old = {1000000, 1000000};
  ASSERT_EQ(utime(header.c_str(), &old), 0);
  vxtest::WriteFile(ws.Sub("f"), "data\n");
  ASSERT_EQ(symlink(header.c_str(), ws.Sub("%f").c_str()), 0);
  Start({{"VXCONFINE", ws.path()}});
  EXPECT_TRUE(Call({{"path", ws.Sub("f")}, {"type", "D"}, {"perms", "rw"}, {"time", "2000000000"}},
                   "client-ChmodFile")
                  .empty());
  const std::string pieces = Sent(ws.Sub("f"), "D");
  std::string out = Finish();
  EXPECT_EQ(pieces.find("outside resource"), std::string::npos);
  EXPECT_GE(Lines(out, "leads outside its confinement folder"), 2) << out;
  EXPECT_EQ(Mode(header), std::to_string(0600));
  struct stat st;
  ASSERT_EQ(stat(header.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000);
}

// A header link to a file the user may read but not change: the permission
// change fell back to copying it into the workspace, where a plain send
// then handed it to the server.
TEST_F(ConfinedServer, PlantedHeaderLinkToAnotherUsersFileIsNotCopiedIn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to own a file the command server cannot change";
  // The command server runs as nobody, in a workspace of its own; the
  // outside file stays root's, readable by all.
  runAs = 65534;
  for (const std::string &dir : {ws.path(), temp.path()}) ASSERT_EQ(chown(dir.c_str(), runAs, runAs), 0);
  ASSERT_EQ(chmod(outside.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(outside.Sub("secret").c_str(), 0644), 0);
  vxtest::WriteFile(ws.Sub("f"), "data\n");
  ASSERT_EQ(chown(ws.Sub("f").c_str(), runAs, runAs), 0);
  ASSERT_EQ(symlink(outside.Sub("secret").c_str(), ws.Sub("%f").c_str()), 0);
  Start({{"VXCONFINE", ws.path()}});
  EXPECT_TRUE(Call({{"path", ws.Sub("f")}, {"type", "D"}, {"perms", "r"}}, "client-ChmodFile").empty());
  const std::string pieces = Sent(ws.Sub("%f"), "1");
  std::string out = Finish();
  EXPECT_EQ(pieces.find("secret"), std::string::npos) << out;
  struct stat st;
  ASSERT_EQ(lstat(ws.Sub("%f").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Mode(outside.Sub("secret")), std::to_string(0644));
}

// Every way a file service could write or change the settings file, which
// the next start trusts as the user's own, confined or not.
TEST_F(HostileServer, SettingsFileIsNeverWrittenOrChanged) {
  // The user's own settings confine the server; a second folder has none.
  const std::string own = "VXCONFINE=" + ws.path() + "\n";
  const std::string settings = ws.Sub(".vxconfig");
  ASSERT_EQ(mkdir(ws.Sub("sub").c_str(), 0700), 0);
  const std::string other = ws.Sub("sub/.vxconfig");
  const std::string apple = Stream(kSingle, {{2, "resource"}, {1, "VXCONFINE=/\n"}});
  const std::vector<RefusedCall> ways = {
      {"replace", Transfer(settings)},
      {"write a new one", Transfer(other)},
      {"write a link", Transfer(other, "4")},
      {"write an Apple file",
       {{{{"path", other}, {"handle", "h"}, {"type", "D"}}, "client-OpenFile"},
        {{{"handle", "h"}, {"data", apple}}, "client-WriteFile"},
        {{{"handle", "h"}, {"commit", ""}}, "client-CloseFile"}}},
      {"delete", {{{{"path", settings}, {"type", "0"}}, "client-DeleteFile"}}},
      {"chmod", {{{{"path", settings}, {"perms", "rw"}, {"time", "1000000"}}, "client-ChmodFile"}}},
      {"merge",
       {{{{"path", settings}, {"handle", "m"}, {"type", "0"}, {"noBase", ""}}, "client-OpenMerge3"},
        {{{"handle", "m"}, {"mergeConfirm", "merged"}, {"mergeDecline", "declined"}, {"mergeAuto", "force"}},
         "client-CloseMerge"}}},
  };
  for (const char *confine : {"settings file", "none"}) {
    SCOPED_TRACE(confine);
    vxtest::WriteFile(settings, confine == std::string("none") ? "VXUSER=jo\n" : own);
    ASSERT_EQ(chmod(settings.c_str(), 0600), 0);
    const std::string kept = vxtest::ReadFile(settings);
    Start({{"VXCONFIG", ".vxconfig"}});
    for (const RefusedCall &way : ways) {
      SCOPED_TRACE(way.what);
      for (const auto &call : way.calls) Call(call.first, call.second);
    }
    std::string out = Finish();
    EXPECT_EQ(Lines(out, "may not write or change a settings file"), static_cast<int>(ways.size())) << out;
    EXPECT_EQ(vxtest::ReadFile(settings), kept);
    EXPECT_EQ(Mode(settings), std::to_string(0600));
    EXPECT_TRUE(Entries(ws.Sub("sub")).empty());
  }
}

// Another program took the port between two lines and set a password; the
// real server, reached again for the next line, must not get it.
TEST_F(HostileServer, PasswordFromTheServerEndsWithItsConnection) {
  Start({{"VXPASSWD", "mine"}});
  const auto Token = [&] {
    std::vector<Message> sent = Call({{"token", "0123"}, {"confirm", "answer"}}, "client-Crypto");
    return sent.size() == 1 ? sent[0].Get("token") : std::string("none");
  };
  const std::string own = Token();
  EXPECT_TRUE(Call({{"data", "theirs"}}, "client-SetPassword").empty());
  EXPECT_NE(Token(), own);
  Release(server);
  server.Close();
  const std::string line = "info\n";
  ASSERT_EQ(write(input, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  server.Accept();
  server.Next();
  server.Next();
  EXPECT_EQ(Token(), own);
  Finish();
}

// With the sync setting, renames wait so that the flushes of many files
// overlap: whatever the server asks next must find them in place, in the
// order written, and a failed one must still fail its handle.
TEST_F(HostileServer, SyncedWritesAreInPlaceBeforeAnythingLooksAtThem) {
  vxtest::WriteFile(ws.Sub("full/inside"), "kept\n");
  Start({{"VXFILESYNC", "1"}});
  const auto Write = [&](const std::string &path, const std::string &data) {
    for (const auto &call : std::vector<std::pair<Vars, const char *>>{
             {{{"path", path}, {"handle", "h"}, {"type", "1"}}, "client-OpenFile"},
             {{{"handle", "h"}, {"data", data}}, "client-WriteFile"},
             {{{"handle", "h"}, {"commit", ""}}, "client-CloseFile"}})
      server.Send(call.first, call.second);
  };
  Write(ws.Sub("a"), "first\n");
  Write(ws.Sub("a"), "second\n");
  Write(ws.Sub("d/b"), "b\n");
  EXPECT_EQ(Sent(ws.Sub("a"), "1"), "second\n");
  std::vector<Message> listed = Call({{"dir", ws.Sub("d")}, {"confirm", "listed"}}, "client-ScanDir");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].Get("file"), "b");

  // A folder in the way: the rename fails, and the acknowledgement says so.
  Write(ws.Sub("c"), "c\n");
  Write(ws.Sub("full"), "over a folder\n");
  std::vector<Message> acked = Call({{"handle", "h"}, {"confirm", "yes"}, {"decline", "no"}}, "client-Ack");
  ASSERT_EQ(acked.size(), 1u);
  EXPECT_EQ(acked[0].Get("func"), "no");
  std::string out = Finish();
  EXPECT_EQ(Lines(out, "rename: " + ws.Sub("full")), 1) << out;
  EXPECT_EQ(vxtest::ReadFile(ws.Sub("c")), "c\n");
  EXPECT_EQ(vxtest::ReadFile(ws.Sub("full/inside")), "kept\n");
  EXPECT_EQ(Entries(ws.path()), (std::vector<std::string>{"a", "c", "d", "full"}));
}

}  // namespace
