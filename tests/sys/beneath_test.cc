// Acting on a path beneath a folder: what lies outside is never reached,
// neither through links that are there nor through a folder swapped for a
// link while the calls run, with the kernel's resolution and with the walk
// that stands in for it.

#include "sys/beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "support/error.h"
#include "sys/filesys.h"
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

// The folder itself, resolved when a path was checked against it, keeps
// being swapped for a link to outside while calls on paths beneath it run.
TEST_P(Beneath, FolderItselfSwappedForALinkLeadsNowhere) {
  const std::string box = top + "/in";
  ASSERT_EQ(symlink(outside.path().c_str(), (box + ".link").c_str()), 0);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) renameat2(AT_FDCWD, box.c_str(), AT_FDCWD, (box + ".link").c_str(), RENAME_EXCHANGE);
  });
  const StrRef boxText(box.c_str());
  for (int i = 0; i < 3000; ++i) {
    const StrBuf made(StrRef((box + "/f" + std::to_string(i)).c_str()));
    int fd = beneathOpen(boxText, made, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd >= 0) close(fd);
    beneathMkDirs(boxText, StrBuf(StrRef((box + "/m" + std::to_string(i) + "/f").c_str())));
  }
  stop = true;
  swapper.join();
  ASSERT_EQ(unlink(outside.Sub("secret").c_str()), 0);
  EXPECT_EQ(rmdir(outside.path().c_str()), 0) << std::strerror(errno);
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

// A permission or a time is changed through the descriptor, never through
// the path looked up again. An older kernel needs /proc for that; without
// it the change is refused as such, and the fallback of a permission change
// (a copy put in the file's place) is not tried.
TEST_P(Beneath, ChangeWithoutProcIsMadeOnTheDescriptorOrRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to unmount /proc in a namespace of its own";
  const std::string file = root.Sub("in/f");
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  struct stat before;
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  pid_t pid = fork();
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        umount2("/proc", MNT_DETACH) != 0)
      _exit(100);
    // Each step's outcome as one bit: descriptor calls, then the file's own.
    int fd = beneathOpen(StrRef(top.c_str()), StrBuf(StrRef(file.c_str())), O_PATH, 0);
    int failures = (beneathChmod(fd, 0600) < 0 && errno == ENOSYS) |
                   (beneathUtime(fd, 1000000) < 0 && errno == ENOSYS) << 1;
    close(fd);
    std::unique_ptr<FileSys> f(FileSys::Create(TypeBinary));
    FileSysGuard guard;
    guard.root.Set(StrRef(top.c_str()));
    f->Guard(guard);
    f->Set(StrRef(file.c_str()));
    Error e;
    f->Chmod(PermReadOnly, &e);
    StrBuf text;
    e.Fmt(text);
    if (std::string(text.Text()).find("needs /proc mounted") != std::string::npos) failures |= 4;
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "cannot unmount /proc here";
  struct stat after;
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  // Not replaced by a copy.
  EXPECT_EQ(after.st_ino, before.st_ino);
  if (GetParam()) {
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_EQ(after.st_mode & 07777, 0644u);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
  } else {
    EXPECT_EQ(WEXITSTATUS(status), 0);
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(after.st_mode & 07777, 0444u & ~mask);
    EXPECT_EQ(after.st_mtime, 1000000);
  }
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
    // Made or refused by the swap: only where a link lands matters.
    bool made = at.Ok() && symlinkat("x", at.Dir(), at.Name()) == 0;
    static_cast<void>(made);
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
