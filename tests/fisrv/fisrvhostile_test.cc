// vxfisrv against workspaces that other users can write to: whatever one
// user puts in a shared tree, the server answers and goes on serving.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fisrvfixture.h"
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
  std::string got = server_.Request({"MOD", "RECURSE"}, {W("deep")});
  std::string want = "((1 (\"DIR\") ";
  for (int i = 0; i < depth; ++i) want += "((\"d\" (\"DIR\") ";
  want += "((\"leaf\" (\"MOD\") nil))";
  for (int i = 0; i < depth; ++i) want += "))";
  want += "))";
  EXPECT_EQ(got, want);
  StillServes();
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
  std::string whole = vxtest::ReadFile(archive);
  std::atomic<bool> stop{false};
  std::thread cutter([&] {
    while (!stop) {
      int fd = open(archive.c_str(), O_WRONLY);
      if (fd < 0) break;
      if (write(fd, whole.data(), whole.size()) != static_cast<ssize_t>(whole.size())) stop = true;
      if (ftruncate(fd, 100) != 0) stop = true;
      close(fd);
    }
  });
  const std::string good = R"(((1 nil ((("VERS" "1.1"))))))";
  const std::string refused = R"(((1 (("ERR" "ERROR" "Unable to obtain version history from big,v")) nil)))";
  for (int i = 0; i < 40; ++i) {
    std::string got = server_.Request({"HISTORY"}, {W("big")});
    EXPECT_TRUE(got == good || got == refused) << got;
    if (got != good && got != refused) break;
  }
  stop = true;
  cutter.join();
  EXPECT_TRUE(server_.Running());
  StillServes();
}

}  // namespace
