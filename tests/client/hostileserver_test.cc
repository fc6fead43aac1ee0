// The command server against a server that does not play fair: calls made
// by hand on a loopback connection, with paths and arguments no real
// server sends. The command server must stay small and quick, touch nothing
// it was not meant to, and say why it refused.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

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

}  // namespace
