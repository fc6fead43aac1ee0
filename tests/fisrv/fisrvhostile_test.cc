// vxfisrv against workspaces that other users can write to: whatever one
// user puts in a shared tree, the server answers and goes on serving.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fisrvfixture.h"
#include "mps/mps.h"
#include "mps/mpswire.h"
#include "rcsfixture.h"

namespace {

using fisrvtest::Server;

class FisrvHostileTree : public ::testing::Test {
 protected:
  void SetUp() override {
    ws_.CheckIn("a.txt", "one\n", "first", "2004-05-06 07:08:09");
    ws_.Touch("a.txt");
    ASSERT_TRUE(server_.Start(ws_.work()));
  }
  std::string W(const std::string &rel) const { return ws_.work() + "/" + rel; }
  // The answer every request below must still get afterwards.
  void StillServes() {
    EXPECT_EQ(server_.Request({"HISTORY"}, {W("a.txt")}), R"(((1 nil ((("VERS" "1.1"))))))");
  }

  gdmtest::Workspace ws_;
  vxtest::TempDir dir_;
  Server server_{dir_.path()};
};

// Opening a FIFO waited for a writer, and every client waited with it.
TEST_F(FisrvHostileTree, FifoInPlaceOfAnArchiveIsRefused) {
  ASSERT_EQ(mkfifo((ws_.archive() + "/p.txt,v").c_str(), 0600), 0);
  ws_.Touch("p.txt");
  EXPECT_EQ(server_.Request({"HISTORY"}, {W("p.txt")}),
            R"(((1 (("ERR" "ERROR" "Unable to obtain version history from p.txt,v")) nil)))");
  StillServes();
}

// Two folders a level used to reach the transport's nesting limit at 125
// folders; the deepest tree a path can name must get through.
TEST_F(FisrvHostileTree, RecurseAnswersTheDeepestTreeAPathCanName) {
  std::string path = W("deep");
  int depth = 0;
  while (path.size() + 2 + sizeof "/leaf" < PATH_MAX) {
    path += "/d";
    ++depth;
  }
  ASSERT_GT(depth, 130);
  vxtest::WriteFile(path + "/leaf", "");
  std::string want = "((1 (\"DIR\") ";
  for (int i = 0; i < depth; ++i) want += "((\"d\" (\"DIR\") ";
  want += "((\"leaf\" (\"MOD\") nil))";
  for (int i = 0; i < depth; ++i) want += "))";
  want += "))";
  EXPECT_EQ(server_.Request({"MOD", "RECURSE"}, {W("deep")}), want);
  StillServes();
  // A folder held open for each level would need a descriptor per level.
  vxtest::TempDir limitedDir;
  Server limited(limitedDir.path());
  limited.beforeExec() = [](pid_t) {
    struct rlimit r = {64, 64};
    setrlimit(RLIMIT_NOFILE, &r);
  };
  ASSERT_TRUE(limited.Start(ws_.work()));
  EXPECT_EQ(limited.Request({"MOD", "RECURSE"}, {W("deep")}), want) << "under 64 descriptors";
}

// Links back up a tree used to make RECURSE run for hours.
TEST_F(FisrvHostileTree, RecurseOverLinksToTheirOwnFolderEnds) {
  vxtest::WriteFile(W("loop/f"), "");
  ASSERT_EQ(symlink(".", W("loop/l1").c_str()), 0);
  ASSERT_EQ(symlink(".", W("loop/l2").c_str()), 0);
  std::string got = server_.Request({"MOD", "RECURSE"}, {W("loop")});
  for (const char *entry : {R"(("l1" ("DIR") nil))", R"(("l2" ("DIR") nil))", R"(("f" ("MOD") nil))"}) {
    EXPECT_NE(got.find(entry), std::string::npos) << entry << " in " << got;
  }
  StillServes();
}

// One user truncating an archive while the server reads it must not end the
// server for everyone (a mapping of the file raised SIGBUS).
TEST_F(FisrvHostileTree, ArchiveCutWhileReadIsNoCrash) {
  std::string archive = ws_.ArchiveOf("big");
  ws_.CheckIn("big", std::string(2 << 20, 'x') + "\n", "big", "2004-05-06 07:08:09");
  ws_.Touch("big");
  const std::string good = R"(((1 nil ((("VERS" "1.1"))))))";
  const std::string refused = R"(((1 (("ERR" "ERROR" "Unable to obtain version history from big,v")) nil)))";
  {
    gdmtest::FileCutter cutter(archive);
    for (int i = 0; i < 40; ++i) {
      std::string got = server_.Request({"HISTORY"}, {W("big")});
      EXPECT_TRUE(got == good || got == refused) << got;
      if (got != good && got != refused) break;
    }
  }
  EXPECT_TRUE(server_.Running());
  StillServes();
}

// The server may run under a limit of its address space. An archive twice
// that size is answered, a log too large to keep is refused, and the server
// goes on serving; collecting that log used to end it, and every client
// with it.
TEST_F(FisrvHostileTree, HugeArchivesUnderAnAddressSpaceLimit) {
  if (gdmtest::kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
  ASSERT_TRUE(gdmtest::WriteHoleArchive(ws_.ArchiveOf("text"), 0, gdmtest::kHugeText));
  ASSERT_TRUE(gdmtest::WriteHoleArchive(ws_.ArchiveOf("log"), gdmtest::kHugeLog, 0));
  vxtest::TempDir limitedDir;
  Server limited(limitedDir.path());
  limited.beforeExec() = [](pid_t) {
    struct rlimit r = {static_cast<rlim_t>(gdmtest::kAddressLimit),
                       static_cast<rlim_t>(gdmtest::kAddressLimit)};
    setrlimit(RLIMIT_AS, &r);
  };
  ASSERT_TRUE(limited.Start(ws_.work()));
  EXPECT_EQ(limited.Request({"HISTORY", "AUTH", "DESC"}, {W("text")}),
            "((1 nil (((\"VERS\" \"1.1\") (\"AUTH\" \"joe\") (\"DESC\" \"a log\n\")))))");
  EXPECT_EQ(limited.Request({"HISTORY"}, {W("log")}),
            R"(((1 (("ERR" "ERROR" "Unable to obtain version history from log,v")) nil)))");
  EXPECT_TRUE(limited.Running());
  EXPECT_EQ(limited.Request({"HISTORY"}, {W("a.txt")}), R"(((1 nil ((("VERS" "1.1"))))))");
}

// ---- Hostile local clients ----

// A connection to the server's socket that speaks no protocol at all.
int RawClient(const Server &s) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = s.namesDir() + "/vxfisrv@2.0";
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Seconds of CPU the process has used.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string f;
  long ticks = 0;
  // Fields 14 and 15 (user and system time); the first after ")" is field 3.
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i >= 14) ticks += std::stol(f);
  }
  return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

// The peak resident memory of the process in KiB.
long PeakKib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

class FisrvHostileClients : public ::testing::Test {
 protected:
  void SetUp() override {
    ws_.CheckIn("a.txt", "one\n", "first", "2004-05-06 07:08:09");
    ws_.Touch("a.txt");
  }
  std::string CaptureText() const {
    return vxtest::ReadFile(server_.tmpDir() + "/fisrv_stdouterr." + std::to_string(server_.pid()));
  }
  void StillServes() {
    EXPECT_EQ(server_.Request({"HISTORY"}, {ws_.work() + "/a.txt"}), R"(((1 nil ((("VERS" "1.1"))))))");
  }
  gdmtest::Workspace ws_;
  vxtest::TempDir dir_;
  Server server_{dir_.path()};
};

// Out of descriptors the listening socket stays readable: the server used to
// spin on accept and log every failed one (about 2 MB/s).
TEST_F(FisrvHostileClients, OutOfDescriptorsRestsAndServesAgainAfterwards) {
  server_.beforeExec() = [](pid_t) {
    rlimit low = {24, 24};
    if (setrlimit(RLIMIT_NOFILE, &low) != 0) _exit(125);
  };
  ASSERT_TRUE(server_.Start(ws_.work()));
  std::vector<int> clients;
  for (int i = 0; i < 40; ++i) {
    int fd = RawClient(server_);
    if (fd >= 0) clients.push_back(fd);
  }
  ASSERT_GT(clients.size(), 30u);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  double before = CpuSeconds(server_.pid());
  std::this_thread::sleep_for(std::chrono::seconds(2));
  double used = CpuSeconds(server_.pid()) - before;
  EXPECT_LT(used, 0.5) << "CPU seconds in 2 s out of descriptors";
  std::string log = CaptureText();
  EXPECT_LT(log.size(), 1024u) << log.substr(0, 1024);
  EXPECT_NE(log.find("new clients wait until descriptors are free"), std::string::npos) << log;
  for (int fd : clients) close(fd);
  StillServes();
}

// Each client holding most of a frame used to cost its bytes for as long as
// it liked: 40 of them held 634 MB.
TEST_F(FisrvHostileClients, HalfSentMessagesAreBoundedAcrossClients) {
  ASSERT_TRUE(server_.Start(ws_.work()));
  const size_t frame = 16u << 20, sent = 15u << 20;
  const std::string chunk(1 << 20, '\0');
  std::vector<int> clients;
  int closed = 0;
  for (int i = 0; i < 40; ++i) {
    int fd = RawClient(server_);
    ASSERT_GE(fd, 0);
    clients.push_back(fd);
    unsigned char length[4] = {static_cast<unsigned char>(frame >> 24),
                               static_cast<unsigned char>(frame >> 16),
                               static_cast<unsigned char>(frame >> 8), static_cast<unsigned char>(frame)};
    bool open = send(fd, length, 4, MSG_NOSIGNAL) == 4;
    for (size_t done = 0; open && done < sent; done += chunk.size()) {
      open = send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(chunk.size());
    }
    if (!open) ++closed;
  }
  StillServes();
  EXPECT_LT(PeakKib(server_.pid()), 400 * 1024L) << "KiB at the peak";
  EXPECT_GT(closed, 30) << "clients closed for holding too much";
  for (int fd : clients) close(fd);
  EXPECT_NE(CaptureText().find("unfinished messages of all clients would hold over"), std::string::npos);
}

// Appending each entry at the end of the reply walked the whole reply: 40,000
// paths took 1.8 s and 200,000 more than a minute.
TEST_F(FisrvHostileClients, ReplyForManyPathsIsBuiltInLinearTime) {
  ASSERT_TRUE(server_.Start(ws_.work()));
  const int kPaths = 200000;
  std::string names = server_.namesDir();
  EXPECT_EQ(
      gdmtest::InChildWithin(30,
                             [&] {
                               setenv("MPS_DIR", names.c_str(), 1);
                               mpscInit(nullptr, nullptr);
                               mpsHandle *h = mpsImport("vxfisrv", nullptr, "2.0", nullptr, nullptr);
                               if (!h) return 2;
                               mpsObj *files = nullptr;
                               for (int i = 0; i < kPaths; ++i) files = mpsCons(mpsMakeString("p"), files);
                               mpsObj *args = mpsListN("%s %s %l %s %s %l", "", "", mpsListN("%s", "ISMAN?"),
                                                       "", "", files);
                               mpsObj *reply = nullptr;
                               if (mpsCall(h, "gdmIfsMsgHandler", args, &reply, nullptr) != MPS_CALL_ANSWER)
                                 return 3;
                               int n = 0;
                               const mpsObj *last = nullptr;
                               for (const mpsObj *c = reply; mpsNonnull(c); c = mpsCdr(c), ++n)
                                 last = mpsCar(c);
                               bool right = n == kPaths && last && mpsCar(last)->u.i == kPaths;
                               mpsFree(reply);
                               mpsFree(args);
                               mpscExit();
                               return right ? 0 : 4;
                             }),
      0);
}

// One read of a few kilobytes may hold hundreds of calls; answering all of
// them before the client read any answer held every answer at once.
TEST_F(FisrvHostileClients, AnswersWaitingForAClientAreBounded) {
  const int kFiles = 4000, kCalls = 200;
  for (int i = 0; i < kFiles; ++i) vxtest::WriteFile(ws_.work() + "/many/f" + std::to_string(i), "");
  ASSERT_TRUE(server_.Start(ws_.work()));
  mpsObj *args = mpsListN("%s %s %l %s %s %l", "", "", mpsListN("%s %s", "MOD", "RECURSE"), "", "",
                          mpsListN("%s", (ws_.work() + "/many").c_str()));
  std::string frame, err;
  ASSERT_TRUE(mps::EncodeCall("gdmIfsMsgHandler", args, &frame, &err)) << err;
  mpsFree(args);
  std::string calls;
  for (int i = 0; i < kCalls; ++i) calls += frame;
  StillServes();
  long before = PeakKib(server_.pid());
  int fd = RawClient(server_);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(send(fd, calls.data(), calls.size(), MSG_NOSIGNAL), static_cast<ssize_t>(calls.size()));
  // The client reads nothing; the others are still served.
  StillServes();
  EXPECT_LT(PeakKib(server_.pid()) - before, 16 * 1024L) << "KiB held for " << kCalls << " calls";
  // Read in the end, every call has its answer, in order.
  std::string in;
  char buf[65536];
  int answers = 0;
  for (size_t length = 0; answers < kCalls;) {
    int ready = mps::FrameReady(in, &length, &err);
    ASSERT_GE(ready, 0) << err;
    if (ready) {
      ++answers;
      in.erase(0, 4 + length);
      continue;
    }
    ssize_t n = read(fd, buf, sizeof buf);
    ASSERT_GT(n, 0) << "after " << answers << " answers";
    in.append(buf, size_t(n));
  }
  close(fd);
  StillServes();
}

}  // namespace
