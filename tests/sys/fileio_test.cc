// The operations common to local files, plain binary files, links, locked
// appends and the safe creation of temporary files.

#include "sys/fileio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

#include "i18n/charcvt.h"
#include "support/vararray.h"
#include "sysfixture.h"
#include "testenv.h"

namespace {

using systest::Make;
using systest::ModeOf;
using systest::Text;

// umask(2) reports the old mask only by setting a new one, so the mask goes to 0 for a moment and
// is put straight back. With 022 in force the call returns 022 and leaves 022 in force.
int Umask() {
  int m = umask(0);
  umask(m);
  return m;
}

// Stat() is compared as a whole, so a flag too many fails just as a missing one does. The modes
// are set with chmod, which the umask does not touch. "ro" must lack StatWritable even when the
// tests run as root, for whom access(2) would grant writing, so the flag has to follow the mode
// bits.
TEST(FileIOStat, FlagsOfEachKindOfPath) {
  vxtest::TempDir dir;
  vxtest::WriteFile(dir.Sub("empty"), "");
  vxtest::WriteFile(dir.Sub("full"), "x");
  chmod(dir.Sub("full").c_str(), 0744);
  vxtest::WriteFile(dir.Sub("ro"), "x");
  chmod(dir.Sub("ro").c_str(), 0444);
  mkdir(dir.Sub("dir").c_str(), 0755);
  ASSERT_EQ(symlink("full", dir.Sub("link").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", dir.Sub("dangling").c_str()), 0);
  // A link seen through TypeBinary carries the flags of its target plus StatSymlink: "link" has
  // those of "full", while "dangling" has no target to add StatExists. The folder gets StatExec
  // from the x bits of 0755.
  std::map<std::string, int> cases = {
      {"empty", StatExists | StatWritable | StatEmpty},
      {"full", StatExists | StatWritable | StatExec},
      {"ro", StatExists},
      {"dir", StatExists | StatWritable | StatExec | StatDirectory | StatSpecial},
      {"link", StatSymlink | StatExists | StatWritable | StatExec},
      {"dangling", StatSymlink},
      {"missing", 0},
  };
  for (auto &c : cases) EXPECT_EQ(Make(TypeBinary, dir.Sub(c.first))->Stat(), c.second) << c.first;
  // A link object sees the link itself.
  EXPECT_EQ(Make(TypeSymlink, dir.Sub("dangling"))->Stat(), StatExists);
  EXPECT_EQ(Make(TypeSymlink, dir.Sub("missing"))->Stat(), 0);
}

// Permission and time are set on the object before Open and checked on disk after Close. The time
// must outlast the write, which by itself would stamp the file with the current time.
TEST(FileIOBinary, WrittenFileGetsPermissionAndTime) {
  vxtest::TempDir dir;
  int mask = Umask();
  struct {
    FileSysType type;
    FilePerm perm;
    int mode;
  } cases[] = {
      {TypeBinary, PermReadOnly, 0444},
      {TypeBinary, PermReadWrite, 0666},
      {TypeBinary | TypeExec, PermReadOnly, 0555},
      {TypeText | TypeExec, PermReadWrite, 0777},
  };
  for (auto &c : cases) {
    // The first two cases share a type, so the permission goes into the name as well and each of
    // them starts without a file.
    std::string p = dir.Sub("f" + std::to_string(c.type) + std::to_string(c.perm));
    auto f = Make(c.type, p);
    f->Perms(c.perm);
    f->ModTime(1000000000L);
    Error e;
    f->Open(OpenWrite, &e);
    f->Write(StrRef("data"), &e);
    f->Close(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    // The wanted mode is what open(2) would leave under the current mask: with 022, 0666 becomes
    // 0644 and 0777 becomes 0755, while 0444 and 0555 stay as they are.
    EXPECT_EQ(ModeOf(p), c.mode & ~mask) << std::hex << c.type;
    EXPECT_EQ(f->StatModTime(), 1000000000);
    EXPECT_EQ(vxtest::ReadFile(p), "data");
  }
}

// The time can also be given as decimal text, here seconds since the epoch, and it applies even
// though nothing is written between Open and Close. A missing file reports the time 0 instead of
// an error.
TEST(FileIOBinary, ModTimeFromText) {
  vxtest::TempDir dir;
  std::string p = dir.Sub("f");
  auto f = Make(TypeBinary, p);
  StrRef when("123456789");
  f->ModTime(&when);
  Error e;
  f->Open(OpenWrite, &e);
  f->Close(&e);
  EXPECT_EQ(f->StatModTime(), 123456789);
  EXPECT_EQ(Make(TypeBinary, dir.Sub("missing"))->StatModTime(), 0);
}

TEST(FileIOBinary, ExclusiveTypeRefusesAnExistingFile) {
  vxtest::TempDir dir;
  std::string p = dir.Sub("f");
  Error e;
  systest::WriteVia(TypeBinary | TypeExclusive, p, "first", &e);
  EXPECT_FALSE(e.Test()) << Text(e);
  systest::WriteVia(TypeBinary | TypeExclusive, p, "second", &e);
  // "open for write: " is 16 characters, so the comparison covers the operation and the path and
  // leaves the rest of the message open. The content check that follows shows the refused write
  // did not truncate the file.
  EXPECT_EQ(Text(e).substr(0, 16 + p.size()), "open for write: " + p) << Text(e);
  EXPECT_EQ(vxtest::ReadFile(p), "first");
}

TEST(FileIOBinary, OpenFailuresNameTheMode) {
  vxtest::TempDir dir;
  Error e;
  Make(TypeBinary, dir.Sub("missing"))->Open(OpenRead, &e);
  EXPECT_EQ(Text(e).substr(0, 15), "open for read: ");
  Error w;
  Make(TypeBinary, dir.Sub("no/such/dir"))->Open(OpenWrite, &w);
  EXPECT_EQ(Text(w).substr(0, 16), "open for write: ");
}

// The work is done in a forked child because it redirects descriptor 1, which the test program
// needs for its own output. The parent collects the pipe, so the order of the two texts is checked
// too.
TEST(FileIOBinary, DashIsStandardOutputAndStaysOpen) {
  // The child writes through "-" into a pipe and then proves fd 1 open.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    auto f = Make(TypeBinary, "-");
    Error e;
    f->Open(OpenWrite, &e);
    f->Write(StrRef("through dash;"), &e);
    f->Close(&e);
    // This bypasses the file object: write(2) returns 10 only if Close left descriptor 1 open.
    bool ok = !e.Test() && write(1, "still open", 10) == 10;
    // _exit ends the child at once, so it neither runs the exit handlers nor goes on with the
    // remaining tests.
    _exit(ok ? 0 : 1);
  }
  // The parent has to drop its own write end before reading. While any copy of it is open, read()
  // would block instead of returning 0 once the child is gone.
  close(fds[1]);
  std::string got;
  char buf[64];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, n);
  close(fds[0]);
  int status;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(got, "through dash;still open");
}

TEST(FileIOBinary, DashIsStandardInputAndStaysOpen) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[0], 0);
    close(fds[0]);
    // ReadWhole reads until end of input, which a pipe reports only when no write end is left. The
    // copy inherited from the parent must therefore go before the read starts.
    close(fds[1]);
    Error e;
    StrBuf got;
    auto f = Make(TypeBinary, "-");
    f->Open(OpenRead, &e);
    f->ReadWhole(&got, &e);
    f->Close(&e);
    if (e.Test() || !(StrRef(got.Text()) == "from the pipe")) _exit(1);
    // F_GETFD fails on a closed descriptor, so status 2 means that Close shut standard input,
    // while status 1 means the read failed or gave other bytes.
    _exit(fcntl(0, F_GETFD) >= 0 ? 0 : 2);
  }
  close(fds[0]);
  ASSERT_EQ(write(fds[1], "from the pipe", 13), 13);
  close(fds[1]);
  int status;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// After two bytes are read the position is 2. GetSize must return 10 without moving it, so the
// next byte is '2'. Seek counts from the start of the file: from 7, three bytes give "789".
TEST(FileIOBinary, SizeAndSeek) {
  vxtest::TempDir dir;
  std::string p = dir.Sub("f");
  vxtest::WriteFile(p, "0123456789");
  auto f = Make(TypeBinary, p);
  Error e;
  f->Open(OpenRead, &e);
  char c[3];
  f->Read(c, 2, &e);
  EXPECT_EQ(f->GetSize(), 10);
  EXPECT_EQ(f->Read(c, 1, &e), 1);
  EXPECT_EQ(c[0], '2') << "GetSize keeps the position";
  f->Seek(7);
  EXPECT_EQ(f->Read(c, 3, &e), 3);
  EXPECT_EQ(std::string(c, 3), "789");
  f->Close(&e);
}

// Truncate and Unlink work by name, on an object that was not opened. The second Unlink finds
// nothing to remove and is silent without an Error; the third reports the same failure in e. The
// truncate check then needs a fresh Error, since e is already set.
TEST(FileIOOps, TruncateAndUnlink) {
  vxtest::TempDir dir;
  std::string p = dir.Sub("f");
  vxtest::WriteFile(p, "content");
  Error e;
  auto f = Make(TypeBinary, p);
  f->Truncate(&e);
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(vxtest::ReadFile(p), "");
  f->Unlink(&e);
  EXPECT_FALSE(vxtest::FileExists(p));
  f->Unlink();  // a failure without an Error is ignored
  f->Unlink(&e);
  EXPECT_EQ(Text(e).substr(0, 8), "unlink: ");
  Error t;
  Make(TypeBinary, dir.Sub("no/such"))->Truncate(&t);
  EXPECT_EQ(Text(t).substr(0, 10), "truncate: ");
}

TEST(FileIOOps, RenameMovesAndClears) {
  // A synced rename moves the same way: a file, and a link that has no
  // content to flush.
  for (FileSysType type : {FileSysType{TypeBinary}, TypeBinary | TypeSync, TypeSymlink | TypeSync}) {
    SCOPED_TRACE(type);
    vxtest::TempDir dir;
    // The link's target "new" does not exist in the folder, so a synced rename that tried to flush
    // through the link would find nothing to open.
    if (type & TypeSymlink)
      ASSERT_EQ(symlink("new", dir.Sub("from").c_str()), 0);
    else
      vxtest::WriteFile(dir.Sub("from"), "new");
    vxtest::WriteFile(dir.Sub("to"), "old");
    Error e;
    // The Error is filled beforehand: a successful Rename has to clear it, or the check after the
    // call fails.
    e.Sys("earlier", "failure");
    Make(type, dir.Sub("from"))->Rename(Make(TypeBinary, dir.Sub("to")).get(), &e);
    EXPECT_FALSE(e.Test()) << Text(e);
    if (type & TypeSymlink) {
      char target[8] = {};
      // readlink(2) adds no terminating NUL. The zeroed buffer and the size reduced by one make
      // sure there is one for the string comparison.
      EXPECT_EQ(readlink(dir.Sub("to").c_str(), target, sizeof target - 1), 3);
      EXPECT_STREQ(target, "new");
    } else {
      EXPECT_EQ(vxtest::ReadFile(dir.Sub("to")), "new");
    }
    EXPECT_FALSE(vxtest::FileExists(dir.Sub("from")));
  }
}

// A synced file is flushed on the flusher's threads, which a child forked
// afterwards does not have: its own synced writes must not wait for them.
TEST(FileIOOps, SyncedWriteInAForkedChildIsFlushedAllTheSame) {
  vxtest::TempDir dir;
  // The usual sequence for replacing a file: write a temporary, close it, then rename it over the
  // final name. Both the parent and the child run it, under different names.
  const auto WriteSynced = [&](const std::string &name) {
    Error e;
    std::unique_ptr<FileSys> temp = Make(TypeBinary | TypeSync, dir.Sub(name + ".tmp"));
    temp->Open(OpenWrite, &e);
    temp->Write("data", 4, &e);
    temp->Close(&e);
    temp->Rename(Make(TypeBinary, dir.Sub(name)).get(), &e);
    return !e.Test() && vxtest::ReadFile(dir.Sub(name)) == "data";
  };
  // The parent must write first, so that the flusher has already been used when fork copies the
  // process; otherwise the child would start with it untouched.
  ASSERT_TRUE(WriteSynced("parent"));
  pid_t pid = fork();
  if (pid == 0) {
    // A child stuck waiting is killed by SIGALRM after 10 seconds. WIFEXITED is then false and the
    // test fails instead of hanging.
    alarm(10);
    _exit(WriteSynced("child") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Each case has an existing "to" and a non-empty folder "full", and whatever the failure, both
// must come through unchanged with the source still under its own name. rename(2) refuses to put a
// file over a folder, which gives the second case its error.
TEST(FileIOOps, RenameFailureLeavesBothFiles) {
  struct Case {
    const char *name;
    FileSysType type;
    const char *target;
    const char *error;  // the operation reported
  } cases[] = {
      {"missing folder", TypeBinary, "no/such/to", "rename"},
      {"folder in the way", TypeBinary, "full", "rename"},
      {"synced, missing folder", TypeBinary | TypeSync, "no/such/to", "rename"},
      // A FIFO cannot be flushed: it is never renamed over a file unflushed.
      {"synced, content cannot be flushed", TypeBinary | TypeSync, "to", "fsync"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vxtest::TempDir dir;
    std::string from = dir.Sub("from");
    if (std::string(c.error) == "fsync")
      ASSERT_EQ(mkfifo(from.c_str(), 0600), 0);
    else
      vxtest::WriteFile(from, "temp");
    vxtest::WriteFile(dir.Sub("to"), "old");
    vxtest::WriteFile(dir.Sub("full/inside"), "kept");
    std::string target = dir.Sub(c.target);
    Error e;
    Make(c.type, from)->Rename(Make(TypeBinary, target).get(), &e);
    std::string op = std::string(c.error) + ": ";
    EXPECT_EQ(Text(e).substr(0, op.size()), op) << Text(e);
    EXPECT_TRUE(vxtest::FileExists(from));
    // For the FIFO case both the path in the message and the source's content are left out, as
    // reading a FIFO with no writer would block.
    if (std::string(c.error) == "rename") {
      EXPECT_EQ(Text(e).substr(op.size(), target.size()), target) << Text(e);
      EXPECT_EQ(vxtest::ReadFile(from), "temp");
    }
    // A FIFO renamed into place would block the read.
    struct stat st;
    ASSERT_EQ(lstat(dir.Sub("to").c_str(), &st), 0);
    ASSERT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(vxtest::ReadFile(dir.Sub("to")), "old");
    EXPECT_EQ(vxtest::ReadFile(dir.Sub("full/inside")), "kept");
  }
}

TEST(FileIOOps, ChmodOfAnotherUsersFileReplacesItByACopy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to own a file that the child cannot change";
  vxtest::TempDir dir;
  // The child needs write permission on the folder to create the copy and rename it over the
  // original; owning the file is not required for that.
  chmod(dir.path().c_str(), 0777);
  std::string p = dir.Sub("theirs");
  vxtest::WriteFile(p, "their content\n");
  chmod(p.c_str(), 0444);
  int got = systest::RunUnprivileged([&] {
    Error e;
    Make(TypeText, p)->Chmod(PermReadWrite, &e);
    if (e.Test()) return 1;
    struct stat st;
    // chmod cannot change an owner, so a file now owned by the child proves that it was replaced.
    // The return values 1, 2 and 3 tell an error, a file not replaced and a missing write bit
    // apart.
    if (stat(p.c_str(), &st) != 0 || st.st_uid != geteuid()) return 2;
    return (st.st_mode & S_IWUSR) ? 0 : 3;
  });
  if (got < 0) GTEST_SKIP() << "cannot run as an unprivileged user";
  EXPECT_EQ(got, 0);
  EXPECT_EQ(vxtest::ReadFile(p), "their content\n");
  Error se;
  std::unique_ptr<StrArray> left(Make(TypeText, dir.path())->ScanDir(&se));
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->Count(), 1) << "no temporary file is left behind";
}

// A file we may write but not chmod: Close falls back to the copy, which
// must keep the bytes exactly as they were written, whatever the type does
// to them on the way.
TEST(FileIOOps, ChmodFallbackAtCloseKeepsTheBytesOnDisk) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to own a file that the child cannot change";
  vxtest::TempDir dir;
  chmod(dir.path().c_str(), 0777);
  // In each case the bytes on disk differ from the bytes passed to Write or would change if read
  // and written again through the type, so a copy made through the converting layers could show up
  // as a difference.
  struct {
    const char *what;
    FileSysType type;
    int charSet;  // 0: no converter
  } cases[] = {
      {"utf16", TypeUnicode, CharSetCvt::CsUtf16},
      {"lone CR kept by lfcrlf", TypeText | TypeLineLfCrLf, 0},
      {"gzip", TypeGzip, 0},
  };
  // The text has a two-byte character, a four-byte one that takes a surrogate pair in UTF-16, and
  // a CR with no LF after it.
  const std::string text = "caf\xC3\xA9 \xF0\x9F\x98\x80\rend\n";
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto write = [&](const std::string &p) {
      // The converter is declared before the file object, which gets a bare pointer to it. Locals
      // are destroyed in reverse order, so the converter outlives the file.
      std::unique_ptr<CharSetCvt> cvt(c.charSet ? CharSetCvt::FindCvt(CharSetCvt::CsUtf8, c.charSet)
                                                : nullptr);
      auto f = Make(c.type, p);
      f->Perms(PermReadWrite);
      Error e;
      f->Open(OpenWrite, &e);
      f->Translator(cvt.get());
      f->Write(StrRef(text.c_str()), &e);
      f->Close(&e);
      return e.Test() ? 1 : 0;
    };
    std::string want = dir.Sub(std::string("want.") + c.what);
    // The same lambda first writes a file of our own, where chmod works directly. Its bytes are
    // the reference for the file written by way of the copy.
    ASSERT_EQ(write(want), 0);
    std::string p = dir.Sub(std::string("theirs.") + c.what);
    vxtest::WriteFile(p, "");
    // Mode 0666 lets the child open and write the file, but chmod is still reserved to the owner,
    // and this is what forces the fallback.
    chmod(p.c_str(), 0666);
    int got = systest::RunUnprivileged([&] {
      if (write(p)) return 1;
      struct stat st;
      return stat(p.c_str(), &st) == 0 && st.st_uid == geteuid() ? 0 : 2;
    });
    if (got < 0) GTEST_SKIP() << "cannot run as an unprivileged user";
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(vxtest::ReadFile(p) == vxtest::ReadFile(want));
  }
}

// The permission of a written file goes on its descriptor, which another
// user's file refuses: it then takes it by path, as a copy of our own.
TEST(FileIOOps, WrittenFileOfAnotherUserTakesItsPermissionByACopy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to own a file that the child cannot change";
  vxtest::TempDir dir;
  chmod(dir.path().c_str(), 0777);
  std::string p = dir.Sub("theirs");
  vxtest::WriteFile(p, "old");
  chmod(p.c_str(), 0666);
  int got = systest::RunUnprivileged([&] {
    Error e;
    std::unique_ptr<FileSys> f = Make(TypeBinary, p);
    f->Perms(PermReadOnly);
    f->Open(OpenWrite, &e);
    f->Write("new", 3, &e);
    f->Close(&e);
    if (e.Test()) return 1;
    struct stat st;
    if (stat(p.c_str(), &st) != 0 || st.st_uid != geteuid()) return 2;
    // The file started as 0666, so any write bit left means that PermReadOnly did not reach the
    // copy.
    return (st.st_mode & 0222) ? 3 : 0;
  });
  if (got < 0) GTEST_SKIP() << "cannot run as an unprivileged user";
  EXPECT_EQ(got, 0);
  EXPECT_EQ(vxtest::ReadFile(p), "new");
}

TEST(FileIOOps, ChmodFailsWhenNoCopyCanBeMade) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to own a file that the child cannot change";
  vxtest::TempDir dir;
  chmod(dir.path().c_str(), 0755);  // the child may not create files here
  std::string p = dir.Sub("theirs");
  vxtest::WriteFile(p, "x");
  chmod(p.c_str(), 0444);
  int got = systest::RunUnprivileged([&] {
    Error e;
    Make(TypeText, p)->Chmod(PermReadWrite, &e);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    return Text(e).rfind("chmod: " + p, 0) == 0 ? 0 : 1;
  });
  if (got < 0) GTEST_SKIP() << "cannot run as an unprivileged user";
  EXPECT_EQ(got, 0);
  EXPECT_EQ(ModeOf(p), 0444);
}

// Through TypeSymlink a link reads as its target plus a newline. Writing takes the text up to the
// first newline, so all three spellings in the loop make a link to "target".
TEST(FileIOSymlink, ReadsAndMakesLinks) {
  vxtest::TempDir dir;
  ASSERT_EQ(symlink("target", dir.Sub("l1").c_str()), 0);
  Error e;
  EXPECT_EQ(systest::ReadVia(TypeSymlink, dir.Sub("l1"), 3, &e), "target\n");
  for (const char *written : {"target\n", "target", "target\nignored"}) {
    std::string p = dir.Sub("made");
    // symlink(2) fails on an existing name, so the link of the previous round is removed. In the
    // first round there is none and the failure does not matter.
    unlink(p.c_str());
    systest::WriteVia(TypeSymlink, p, written, &e);
    EXPECT_FALSE(e.Test()) << Text(e);
    char buf[64];
    ssize_t n = readlink(p.c_str(), buf, sizeof buf);
    // readlink gives a length and no terminator. On failure n is -1, which is turned into 0 so
    // that the comparison sees an empty string rather than a huge length.
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "target") << written;
  }
  // "made" still exists from the last round, so this attempt must fail instead of replacing the
  // link.
  systest::WriteVia(TypeSymlink, dir.Sub("made"), "other", &e);
  EXPECT_EQ(Text(e).substr(0, 9), "symlink: ");
  Error r;
  systest::ReadVia(TypeSymlink, dir.Sub("missing"), 10, &r);
  EXPECT_EQ(Text(r).substr(0, 10), "readlink: ");
}

TEST(FileIOSymlink, LongTargetIsReadWhole) {
  vxtest::TempDir dir;
  std::string target(3000, 'd');
  ASSERT_EQ(symlink(target.c_str(), dir.Sub("l").c_str()), 0);
  Error e;
  EXPECT_EQ(systest::ReadVia(TypeSymlink, dir.Sub("l"), 100, &e), target + "\n");
}

TEST(FileIOSymlink, ModTimeIsTheLinksOwn) {
  vxtest::TempDir dir;
  ASSERT_EQ(symlink("nowhere", dir.Sub("l").c_str()), 0);
  // The link dangles, so a time other than 0 can come only from the link itself. The binary type
  // follows it, finds nothing and reports 0.
  EXPECT_NE(Make(TypeSymlink, dir.Sub("l"))->StatModTime(), 0);
  EXPECT_EQ(Make(TypeBinary, dir.Sub("l"))->StatModTime(), 0) << "others follow the link";
}

TEST(FileIOAppend, TwoProcessesAppendWholeWrites) {
  vxtest::TempDir dir;
  std::string p = dir.Sub("log");
  const int kLines = 2000;
  pid_t kids[2];
  for (int k = 0; k < 2; ++k) {
    kids[k] = fork();
    if (kids[k] == 0) {
      auto f = Make(TypeText | TypeAppend, p);
      f->Perms(PermReadWrite);
      Error e;
      f->Open(OpenWrite, &e);
      // Each child writes lines of its own letter, 200 characters and a newline, so a line is 201
      // bytes and shows who wrote it.
      std::string line = std::string(200, static_cast<char>('a' + k)) + "\n";
      for (int i = 0; i < kLines && !e.Test(); ++i) f->Write(StrRef(line.c_str()), &e);
      f->Close(&e);
      _exit(e.Test() ? 1 : 0);
    }
  }
  for (pid_t kid : kids) {
    int status;
    waitpid(kid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string all = vxtest::ReadFile(p);
  // Two children with 2000 lines of 201 bytes make 804000 bytes; a smaller size means that one
  // append overwrote another.
  ASSERT_EQ(all.size(), 2u * kLines * 201);
  int counts[2] = {0, 0};
  // Stepping by 201 lands on the start of a line as long as every write went in whole. A split
  // write would mix letters within a block or move its newline.
  for (size_t at = 0; at < all.size(); at += 201) {
    char c = all[at];
    ASSERT_TRUE(c == 'a' || c == 'b');
    ASSERT_EQ(all.substr(at, 201), std::string(200, c) + "\n") << "line at " << at;
    ++counts[c - 'a'];
  }
  EXPECT_EQ(counts[0], kLines);
  EXPECT_EQ(counts[1], kLines);
}

// Whole appends alone do not show the lock; a writer must wait while
// another process holds it.
TEST(FileIOAppend, WriteWaitsForTheLock) {
  vxtest::TempDir dir;
  std::string p = dir.Sub("log");
  vxtest::WriteFile(p, "");
  // An flock lock belongs to the open file description. The child's Open makes a new one, so its
  // lock request conflicts with this one although the child also inherits the descriptor.
  int held = open(p.c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  fflush(nullptr);
  pid_t kid = fork();
  if (kid == 0) {
    auto f = Make(TypeText | TypeAppend, p);
    Error e;
    f->Open(OpenWrite, &e);
    f->Write(StrRef("line\n"), &e);
    f->Close(&e);
    _exit(e.Test() ? 1 : 0);
  }
  // The pause gives the child time to reach the lock. With WNOHANG, waitpid then returns 0 while
  // the child is still running, which is the expected state.
  usleep(200 * 1000);
  int status = 0;
  EXPECT_EQ(waitpid(kid, &status, WNOHANG), 0) << "the writer went ahead of the lock";
  EXPECT_EQ(vxtest::ReadFile(p), "");
  // The explicit unlock is needed: the child holds an inherited copy of this descriptor, so
  // closing ours alone would leave the lock in place and the child waiting for it.
  flock(held, LOCK_UN);
  close(held);
  ASSERT_EQ(waitpid(kid, &status, 0), kid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(vxtest::ReadFile(p), "line\n");

  // Without an open descriptor there is nothing to lock.
  Error e;
  Make(TypeText | TypeAppend, p)->Write(StrRef("x"), &e);
  EXPECT_EQ(Text(e).substr(0, 6 + p.size()), "lock: " + p) << Text(e);
}

// Points TEMP at a folder of the test's own for its duration, so that the names proposed for
// temporary files can be occupied beforehand. The folder is a member and so outlives TearDown,
// which restores the environment.
class TempFileSafety : public testing::Test {
 protected:
  void SetUp() override {
    const char *t = getenv("TEMP");
    // The value is copied before setenv, which may invalidate the pointer from getenv. hadTemp
    // keeps an unset variable apart from an empty one, so that TearDown can unset it again.
    if (t) oldTemp = t, hadTemp = true;
    setenv("TEMP", dir.path().c_str(), 1);
  }
  void TearDown() override {
    if (hadTemp)
      setenv("TEMP", oldTemp.c_str(), 1);
    else
      unsetenv("TEMP");
  }
  vxtest::TempDir dir;
  std::string oldTemp;
  bool hadTemp = false;
};

TEST_F(TempFileSafety, PlantedLinkIsNeverFollowed) {
  std::string victim = dir.Sub("victim");
  vxtest::WriteFile(victim, "precious");
  std::unique_ptr<FileSys> f(FileSys::CreateGlobalTemp(TypeText));
  // The name is known before the file exists, which lets the test plant a link there. It is copied
  // because Open may move the object on to another name.
  std::string planted = f->Name();
  ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
  Error e;
  f->Open(OpenWrite, &e);
  f->Write(StrRef("temporary"), &e);
  f->Close(&e);
  ASSERT_FALSE(e.Test()) << Text(e);
  EXPECT_EQ(vxtest::ReadFile(victim), "precious");
  EXPECT_NE(std::string(f->Name()), planted) << "the next name was taken";
  EXPECT_EQ(vxtest::ReadFile(f->Name()), "temporary");
  // The mask 077 keeps the group and other bits: 0600 gives 0, while 0644 would give 044.
  EXPECT_EQ(ModeOf(f->Name()) & 077, 0) << "readable by its owner only";
}

// A name can be taken between its choice and Open. Open must then pass on to a free name, yet a
// second Open on the same object has to recognise the file it made and keep its name.
TEST_F(TempFileSafety, ExistingFileIsNotReused) {
  std::string beside = dir.Sub("work.c");
  auto f = Make(TypeBinary, "");
  f->MakeLocalTemp(beside.c_str());
  std::string taken = f->Name();
  vxtest::WriteFile(taken, "someone else's");
  Error e;
  f->Perms(PermReadWrite);
  f->Open(OpenWrite, &e);
  f->Write(StrRef("mine"), &e);
  f->Close(&e);
  ASSERT_FALSE(e.Test()) << Text(e);
  EXPECT_EQ(vxtest::ReadFile(taken), "someone else's");
  EXPECT_EQ(vxtest::ReadFile(f->Name()), "mine");
  // Once made, the object's own file is rewritten in place.
  std::string made = f->Name();
  f->Open(OpenWrite, &e);
  f->Write(StrRef("again"), &e);
  f->Close(&e);
  EXPECT_EQ(std::string(f->Name()), made);
  EXPECT_EQ(vxtest::ReadFile(made), "again");
}

TEST_F(TempFileSafety, GlobalTempStaysPrivateWhenMadeWritable) {
  std::unique_ptr<FileSys> f(FileSys::CreateGlobalTemp(TypeUnicode));
  f->Perms(PermReadWrite);
  Error e;
  f->Open(OpenWrite, &e);
  f->Close(&e);
  ASSERT_FALSE(e.Test()) << Text(e);
  // PermReadWrite gives an ordinary file 0666 less the umask; a global temporary starts from 0600
  // instead, so the group and others gain nothing.
  EXPECT_EQ(ModeOf(f->Name()), 0600 & ~Umask());
  // The name is copied because reset() destroys the object that holds it.
  std::string name = f->Name();
  f.reset();
  EXPECT_FALSE(vxtest::FileExists(name)) << "removed with its object";
}

// A link is made by symlink(2), which cannot replace an existing name, so the object has to move
// on to another one. Name() is therefore asked again after Close, and the file in the way keeps
// its content.
TEST_F(TempFileSafety, TemporaryLinkTakesTheNextFreeName) {
  std::unique_ptr<FileSys> f(FileSys::CreateGlobalTemp(TypeSymlink));
  std::string taken = f->Name();
  vxtest::WriteFile(taken, "occupied");
  Error e;
  f->Open(OpenWrite, &e);
  f->Write(StrRef("target"), &e);
  f->Close(&e);
  ASSERT_FALSE(e.Test()) << Text(e);
  char buf[16];
  ssize_t n = readlink(f->Name(), buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "target");
  EXPECT_EQ(vxtest::ReadFile(taken), "occupied");
}

}  // namespace
