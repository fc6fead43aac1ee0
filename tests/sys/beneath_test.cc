// Acting on a path beneath a folder: what lies outside is never reached,
// neither through links that are there nor through a folder swapped for a
// link while the calls run, with the kernel's resolution and with the walk
// that stands in for it.

#include "sys/beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "support/error.h"
#include "testenv.h"

namespace {

class Beneath : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    beneathForceWalk(GetParam());
    top = beneathRealPath(root.path());
    vxtest::WriteFile(root.Sub("in/f"), "inside\n");
    vxtest::WriteFile(outside.Sub("secret"), "secret\n");
    ASSERT_EQ(symlink(outside.path().c_str(), root.Sub("out").c_str()), 0);
    ASSERT_EQ(symlink("in", root.Sub("near").c_str()), 0);
  }
  void TearDown() override { beneathForceWalk(false); }

  vxtest::TempDir root;
  vxtest::TempDir outside;
  std::string top;
};

TEST_P(Beneath, ReachesWhatLiesInsideOnly) {
  const std::string name = outside.path().substr(outside.path().rfind('/') + 1);
  const struct {
    std::string path;
    bool reached;
  } cases[] = {
      {root.Sub("in/f"), true},
      {root.Sub("near/f"), true},
      {root.Sub("in/../in/f"), true},
      {root.Sub("out/secret"), false},
      {root.Sub("../") + name + "/secret", false},
      {outside.Sub("secret"), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    const StrBuf path(StrRef(c.path.c_str()));
    int fd = beneathOpen(StrRef(top.c_str()), path, O_RDONLY, 0);
    EXPECT_EQ(fd >= 0 ? 0 : errno, c.reached ? 0 : EXDEV);
    if (fd >= 0) close(fd);
    struct stat st;
    EXPECT_EQ(beneathStat(StrRef(top.c_str()), path, true, &st) == 0, c.reached);
    PathAt at(StrRef(top.c_str()), path);
    EXPECT_EQ(at.Ok() && faccessat(at.Dir(), at.Name(), F_OK, AT_SYMLINK_NOFOLLOW) == 0, c.reached);
    const std::string made = c.path.substr(0, c.path.rfind('/')) + "/new/x";
    EXPECT_EQ(beneathMkDirs(StrRef(top.c_str()), StrBuf(StrRef(made.c_str()))) == 0, c.reached);
  }
  EXPECT_FALSE(vxtest::FileExists(outside.Sub("new")));
  EXPECT_FALSE(vxtest::FileExists(outside.Sub("secret/new")));
  // The root itself has no folder beneath it to act in.
  EXPECT_FALSE(PathAt(StrRef(top.c_str()), StrRef(top.c_str())).Ok());
}

TEST_P(Beneath, RefusalIsReportedAsOutside) {
  Error e;
  errno = EXDEV;
  beneathFailed(&e, "open", "p");
  StrBuf text;
  e.Fmt(text);
  EXPECT_NE(std::string(text.Text()).find("outside its confinement folder"), std::string::npos)
      << text.Text();
}

// A folder that another process keeps swapping for a link to outside, while
// files, links and folders are made in it.
TEST_P(Beneath, FolderSwappedForALinkLeadsNowhere) {
  ASSERT_EQ(mkdir(root.Sub("d").c_str(), 0700), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), root.Sub("e").c_str()), 0);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop)
      renameat2(AT_FDCWD, root.Sub("d").c_str(), AT_FDCWD, root.Sub("e").c_str(), RENAME_EXCHANGE);
  });
  const StrRef rootText(top.c_str());
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i);
    int fd = beneathOpen(rootText, StrBuf(StrRef((root.Sub("d/f") + n).c_str())),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd >= 0) close(fd);
    PathAt at(rootText, StrBuf(StrRef((root.Sub("d/l") + n).c_str())));
    // The swapper may win the race and make this fail; only where the link lands is checked.
    const bool linked = at.Ok() && symlinkat("x", at.Dir(), at.Name()) == 0;
    (void)linked;
    beneathMkDirs(rootText, StrBuf(StrRef((root.Sub("d/m") + n + "/f").c_str())));
  }
  stop = true;
  swapper.join();
  // Nothing but the secret came to be outside: without it the folder is empty.
  ASSERT_EQ(unlink(outside.Sub("secret").c_str()), 0);
  EXPECT_EQ(rmdir(outside.path().c_str()), 0) << std::strerror(errno);
}

INSTANTIATE_TEST_SUITE_P(KernelAndWalk, Beneath, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &p) { return p.param ? "Walk" : "Openat2"; });

}  // namespace
