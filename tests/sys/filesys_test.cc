// The file factory, temporary names and the generic helpers of FileSys.

#include "sys/filesys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <set>
#include <string>
#include <typeinfo>

#include "support/vararray.h"
#include "sys/fileio.h"
#include "sysfixture.h"
#include "testenv.h"

namespace {

using systest::Make;
using systest::Text;

// The low hex digit picks the class here, while higher bits such as 0x3000, 0x0100, 0x0400 or
// 0x0060 leave it alone. The bit 0x0010 is different: 0x0001 makes a FileIOBuffer, but 0x0011
// makes a FileIOAppend. The object must still report the full type it was asked for, not just the
// digit that chose its class.
TEST(FileSysCreate, ClassFollowsKindAppendAndApple) {
  struct {
    FileSysType type;
    const std::type_info *cls;
  } cases[] = {
      {0x0001, &typeid(FileIOBuffer)},  {0x3001, &typeid(FileIOBuffer)},  {0x0101, &typeid(FileIOBuffer)},
      {0x0002, &typeid(FileIOBinary)},  {0x0402, &typeid(FileIOBinary)},  {0x0062, &typeid(FileIOBinary)},
      {0x0003, &typeid(FileIOGzip)},    {0x0006, &typeid(FileIOSymlink)}, {0x0007, &typeid(FileIOResource)},
      {0x000C, &typeid(FileIOUnicode)}, {0x400C, &typeid(FileIOUnicode)}, {0x0011, &typeid(FileIOAppend)},
  };
  for (auto &c : cases) {
    std::unique_ptr<FileSys> f(FileSys::Create(c.type));
    // This has to stop the test, because typeid(*f) below dereferences the pointer to find the
    // dynamic class.
    ASSERT_NE(f, nullptr) << std::hex << c.type;
    EXPECT_EQ(typeid(*f), *c.cls) << std::hex << c.type;
    EXPECT_EQ(f->GetType(), c.type);
  }
  // A type without a class yields a null pointer, so callers of Create must check for it. 0x0012
  // is among these: the append bit that worked with 0x0001 has no class to go with 0x0002.
  for (FileSysType none : {0x0012, 0x0005, 0x0009, 0x0000})
    EXPECT_EQ(FileSys::Create(none), nullptr) << std::hex << none;
}

TEST(FileSysCreate, TypeQueries) {
  // 0x10C is the Unicode type 0x000C from the table above with 0x100 added, and it must answer yes
  // to all three queries. A Unicode file thus counts as textual too.
  std::unique_ptr<FileSys> x(FileSys::Create(0x10C));
  EXPECT_TRUE(x->IsExec());
  EXPECT_TRUE(x->IsTextual());
  EXPECT_TRUE(x->IsUnicode());
  std::unique_ptr<FileSys> b(FileSys::Create(TypeBinary));
  EXPECT_FALSE(b->IsExec() || b->IsTextual() || b->IsUnicode());
  // Before Open there is no descriptor, and -1 says so.
  EXPECT_EQ(b->GetFd(), -1);
  std::unique_ptr<FileSys> t(FileSys::CreateTemp(TypeText));
  EXPECT_TRUE(t->IsDeleteOnClose());
  // The mark that CreateTemp sets can be taken back, for a temporary file that is to stay.
  t->ClearDeleteOnClose();
  EXPECT_FALSE(t->IsDeleteOnClose());
}

// A name is "tmp.", the process id, a dot and a counter. If the first is tmp.4242.7, the second
// must be tmp.4242.8. The two prefix checks are ASSERTs because the last line skips pid.size()
// characters in both buffers before reading the numbers.
TEST(FileSysTemp, NamesCountUpAfterTheProcessId) {
  char a[FileSys::kTempNameSize], b[FileSys::kTempNameSize];
  FileSys::TempName(a);
  FileSys::TempName(b);
  std::string pid = "tmp." + std::to_string(getpid()) + ".";
  ASSERT_EQ(std::string(a).substr(0, pid.size()), pid);
  ASSERT_EQ(std::string(b).substr(0, pid.size()), pid);
  EXPECT_EQ(std::atoi(b + pid.size()), std::atoi(a + pid.size()) + 1);
}

TEST(FileSysTemp, LocalTempLiesBesideTheFile) {
  auto f = Make(TypeText, "");
  // Only the name is built and nothing is opened, so /w/dir need not exist. The file's own name is
  // dropped and its folder kept; the 11 characters compared below are exactly "/w/dir/tmp.".
  f->MakeLocalTemp("/w/dir/file.c");
  std::string name = f->Name();
  EXPECT_EQ(name.substr(0, 11), "/w/dir/tmp.") << name;
  // Without a folder in the argument the temporary name is relative too, with no "./" or "/" in
  // front.
  f->MakeLocalTemp("file.c");
  EXPECT_EQ(std::string(f->Name()).substr(0, 4), "tmp.") << f->Name();
}

// TEMP wins over TMP, and /tmp is used when neither is set; a null in the table means unset. The
// expected folder changes from row to row within one process, so the environment has to be read
// anew for each name.
TEST(FileSysTemp, GlobalTempFollowsTheEnvironment) {
  const char *oldTemp = getenv("TEMP");
  const char *oldTmp = getenv("TMP");
  // The values are copied because setenv and unsetenv may invalidate what getenv returned.
  // Afterwards the old pointers serve only as a test for null, which tells an unset variable from
  // an empty one.
  std::string keepTemp = oldTemp ? oldTemp : "", keepTmp = oldTmp ? oldTmp : "";
  struct {
    const char *temp, *tmp, *dir;
  } cases[] = {{"/t1", "/t2", "/t1/tmp."}, {nullptr, "/t2", "/t2/tmp."}, {nullptr, nullptr, "/tmp/tmp."}};
  for (auto &c : cases) {
    if (c.temp)
      setenv("TEMP", c.temp, 1);
    else
      unsetenv("TEMP");
    if (c.tmp)
      setenv("TMP", c.tmp, 1);
    else
      unsetenv("TMP");
    std::unique_ptr<FileSys> f(FileSys::CreateGlobalTemp(TypeBinary));
    EXPECT_EQ(std::string(f->Name()).substr(0, strlen(c.dir)), c.dir);
    EXPECT_TRUE(f->IsDeleteOnClose());
  }
  // The environment belongs to the whole process, so later tests would see the changed folders if
  // it were not put back.
  if (oldTemp)
    setenv("TEMP", keepTemp.c_str(), 1);
  else
    unsetenv("TEMP");
  if (oldTmp)
    setenv("TMP", keepTmp.c_str(), 1);
  else
    unsetenv("TMP");
}

// Close is not called: leaving the inner block destroys the object, and that alone has to remove
// the file.
TEST(FileSysTemp, DeleteOnCloseRemovesTheFile) {
  vxtest::TempDir dir;
  std::string p = dir.Sub("doomed");
  {
    std::unique_ptr<FileSys> f(FileSys::CreateTemp(TypeText));
    f->Set(p.c_str());
    Error e;
    f->Open(OpenWrite, &e);
    f->Write(StrRef("x"), &e);
    ASSERT_FALSE(e.Test());
    EXPECT_TRUE(vxtest::FileExists(p));
  }
  EXPECT_FALSE(vxtest::FileExists(p));
}

// The child opens one temporary and one ordinary file and sends itself SIGINT, so both objects are
// still alive when the signal comes. Only the file marked delete-on-close may vanish.
TEST(FileSysTemp, InterruptRemovesTemporaryFiles) {
  vxtest::TempDir dir;
  std::string doomed = dir.Sub("doomed"), kept = dir.Sub("kept");
  pid_t pid = fork();
  if (pid == 0) {
    std::unique_ptr<FileSys> t(FileSys::CreateTemp(TypeText));
    std::unique_ptr<FileSys> k(FileSys::Create(TypeText));
    Error e;
    t->Set(doomed.c_str());
    k->Set(kept.c_str());
    for (FileSys *f : {t.get(), k.get()}) {
      f->Open(OpenWrite, &e);
      f->Write(StrRef("x"), &e);
    }
    kill(getpid(), SIGINT);
    // Reached only if the signal did not end the child. Status 0 then fails the check for 255, and
    // _exit keeps the child from running on into the parent's remaining tests.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by the signal's default action would make WIFEXITED false, so this also proves that a
  // handler ran.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << "the interrupt handler ends the process";
  EXPECT_FALSE(vxtest::FileExists(doomed));
  EXPECT_TRUE(vxtest::FileExists(kept));
}

// The last component is taken for a file name, so a, a/b and a/b/c are made but not f. The second
// round finds all of them in place, which must not count as an error.
TEST(FileSysDirs, MkDirMakesParentsOnly) {
  vxtest::TempDir dir;
  std::string f = dir.Sub("a/b/c/f");
  for (int round = 0; round < 2; ++round) {
    Error e;
    FileSys::MkDir(StrRef(f.c_str()), &e);
    EXPECT_FALSE(e.Test()) << Text(e);
    struct stat st;
    EXPECT_EQ(stat(dir.Sub("a/b/c").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_FALSE(vxtest::FileExists(f));
  }
}

TEST(FileSysDirs, MkDirReportsAFileInTheWay) {
  vxtest::TempDir dir;
  vxtest::WriteFile(dir.Sub("a"), "plain file");
  Error e;
  FileSys::MkDir(StrRef(dir.Sub("a/b/f").c_str()), &e);
  EXPECT_TRUE(e.Test());
  EXPECT_EQ(Text(e).substr(0, 7), "mkdir: ") << Text(e);
}

// RmDir also ignores the last component, so f need not exist. It removes c, then b, and stops at a
// because of "keep"; meeting a folder that is not empty is the normal end, not an error.
TEST(FileSysDirs, RmDirRemovesEmptyParentsUpToTheFirstFull) {
  vxtest::TempDir dir;
  vxtest::WriteFile(dir.Sub("a/keep"), "x");
  Error e;
  FileSys::MkDir(StrRef(dir.Sub("a/b/c/f").c_str()), &e);
  FileSys::RmDir(StrRef(dir.Sub("a/b/c/f").c_str()), nullptr, &e);
  EXPECT_FALSE(e.Test());
  EXPECT_FALSE(vxtest::FileExists(dir.Sub("a/b")));
  EXPECT_TRUE(vxtest::FileExists(dir.Sub("a/keep")));
}

TEST(FileSysDirs, MkDirRefusesAPathTooLongForTheSystemAndMakesNothing) {
  vxtest::TempDir dir;
  // PATH_MAX counts the terminating zero, so a folder path of that many characters is already too
  // long. Not even the first "a" may be left behind, although it could have been made by itself.
  std::string deep = dir.path();
  while (deep.size() < PATH_MAX) deep += "/a";
  Error e;
  FileSys::MkDir(StrRef((deep + "/f").c_str()), &e);
  EXPECT_TRUE(e.Test());
  EXPECT_NE(Text(e).find("mkdir: "), std::string::npos) << Text(e).substr(0, 80);
  EXPECT_FALSE(vxtest::FileExists(dir.Sub("a")));
}

// With a top folder given, the climb ends there even though "top" is empty by then and could be
// removed.
TEST(FileSysDirs, RmDirStopsBelowTheTopFolder) {
  vxtest::TempDir dir;
  Error e;
  FileSys::MkDir(StrRef(dir.Sub("top/a/b/f").c_str()), &e);
  StrBuf top(dir.Sub("top").c_str());
  FileSys::RmDir(StrRef(dir.Sub("top/a/b/f").c_str()), &top, &e);
  EXPECT_FALSE(e.Test());
  EXPECT_FALSE(vxtest::FileExists(dir.Sub("top/a")));
  EXPECT_TRUE(vxtest::FileExists(dir.Sub("top")));
}

TEST(FileSysDirs, ScanDirListsEntries) {
  vxtest::TempDir dir;
  vxtest::WriteFile(dir.Sub("one"), "");
  vxtest::WriteFile(dir.Sub("two/x"), "");
  Error e;
  std::unique_ptr<StrArray> names(Make(TypeText, dir.path())->ScanDir(&e));
  ASSERT_NE(names, nullptr);
  // Directory order is not fixed, hence the set. The expected names are bare, without "." and
  // "..", and x inside "two" does not appear.
  std::set<std::string> got;
  for (int i = 0; i < names->Count(); ++i) got.insert(names->Get(i)->Text());
  EXPECT_EQ(got, (std::set<std::string>{"one", "two"}));

  std::unique_ptr<StrArray> none(Make(TypeText, dir.Sub("missing"))->ScanDir(&e));
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(Text(e).substr(0, 9), "opendir: ");
}

// Newlines are stripped, and one at the end of the file does not yield an extra empty line. A line
// longer than 4096 bytes comes in pieces: 5000 characters give 4096 and then 904, so a caller
// cannot take each result for a whole line.
TEST(FileSysHelpers, ReadLine) {
  vxtest::TempDir dir;
  std::string longLine(5000, 'x');
  struct {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\n\nb", {"a", "", "b"}},
      {"last without newline", {"last without newline"}},
      {"one\n", {"one"}},
      {"", {}},
      {longLine + "\n", {longLine.substr(0, 4096), longLine.substr(4096)}},
  };
  for (auto &c : cases) {
    std::string p = dir.Sub("lines");
    vxtest::WriteFile(p, c.bytes);
    auto f = Make(TypeText, p);
    Error e;
    f->Open(OpenRead, &e);
    std::vector<std::string> got;
    StrBuf line;
    while (f->ReadLine(&line, &e)) got.push_back(std::string(line.Text(), line.Length()));
    EXPECT_EQ(got, c.lines) << c.bytes.substr(0, 20);
    EXPECT_FALSE(e.Test());
  }
}

TEST(FileSysHelpers, ReadWholeDigestCompareCopy) {
  vxtest::TempDir dir;
  std::string big;
  for (int i = 0; i < 3000; ++i) big += "line " + std::to_string(i) + "\n";
  vxtest::WriteFile(dir.Sub("a"), big);
  vxtest::WriteFile(dir.Sub("same"), big);
  vxtest::WriteFile(dir.Sub("longer"), big + "x");
  vxtest::WriteFile(dir.Sub("e1"), "");
  vxtest::WriteFile(dir.Sub("e2"), "");
  vxtest::WriteFile(dir.Sub("abc"), "abc");

  Error e;
  // ReadWhole needs the file opened by the caller. Digest, Compare and Copy below are called on
  // objects that are not open.
  auto a = Make(TypeBinary, dir.Sub("a"));
  a->Open(OpenRead, &e);
  StrBuf whole;
  a->ReadWhole(&whole, &e);
  a->Close(&e);
  EXPECT_EQ(std::string(whole.Text(), whole.Length()), big);

  StrBuf digest;
  // The digests are MD5 in upper-case hex, of "abc" and of empty input. Both calls use the same
  // buffer, so the second result must replace the first.
  Make(TypeBinary, dir.Sub("abc"))->Digest(&digest, &e);
  EXPECT_STREQ(digest.Text(), "900150983CD24FB0D6963F7D28E17F72");
  Make(TypeBinary, dir.Sub("e1"))->Digest(&digest, &e);
  EXPECT_STREQ(digest.Text(), "D41D8CD98F00B204E9800998ECF8427E");

  EXPECT_EQ(a->Compare(Make(TypeBinary, dir.Sub("same")).get(), &e), 0);
  EXPECT_EQ(a->Compare(Make(TypeBinary, dir.Sub("longer")).get(), &e), 1);
  EXPECT_EQ(Make(TypeBinary, dir.Sub("e1"))->Compare(Make(TypeBinary, dir.Sub("e2")).get(), &e), 0);
  EXPECT_FALSE(e.Test()) << Text(e);
  // A file that cannot be opened also gives 0, the answer for equal files. Callers must therefore
  // look at the Error before they trust the result.
  EXPECT_EQ(a->Compare(Make(TypeBinary, dir.Sub("missing")).get(), &e), 0);
  EXPECT_TRUE(e.Test());

  // A new Error is needed, since e still holds the failure just provoked.
  Error ce;
  auto copy = Make(TypeBinary, dir.Sub("copy"));
  a->Copy(copy.get(), PermReadWrite, &ce);
  EXPECT_FALSE(ce.Test()) << Text(ce);
  EXPECT_EQ(vxtest::ReadFile(dir.Sub("copy")), big);
  EXPECT_TRUE(systest::ModeOf(dir.Sub("copy")) & S_IWUSR);
}

// Of these texts only exactly "rw" makes the file writable. "rwx" is not read as "rw" with
// something extra; like "r" and the empty text it leaves the file read-only.
TEST(FileSysHelpers, ChmodByText) {
  vxtest::TempDir dir;
  std::string p = dir.Sub("f");
  struct {
    const char *text;
    bool writable;
  } cases[] = {{"rw", true}, {"r", false}, {"", false}, {"rwx", false}, {"rw", true}};
  for (auto &c : cases) {
    vxtest::WriteFile(p, "x");
    Error e;
    Make(TypeText, p)->Chmod(c.text, &e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ((systest::ModeOf(p) & S_IWUSR) != 0, c.writable) << c.text;
  }
}

TEST(FileSysHelpers, LockFileModes) {
  vxtest::TempDir dir;
  std::string p = dir.Sub("lock");
  vxtest::WriteFile(p, "");
  int fd = open(p.c_str(), O_RDWR);
  // flock ties a lock to the open file description, so a second open conflicts with the first even
  // within one process. LOCK_NB turns what would be an endless wait into -1.
  int other = open(p.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(lockFile(fd, LockExclusive), 0);
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), -1) << "the lock is held";
  EXPECT_EQ(lockFile(fd, LockRelease), 0);
  EXPECT_EQ(lockFile(fd, LockShared), 0);
  EXPECT_EQ(flock(other, LOCK_SH | LOCK_NB), 0) << "shared locks coexist";
  // Values outside the known modes are refused with -1 instead of being taken for one of them.
  EXPECT_EQ(lockFile(fd, 3), -1);
  EXPECT_EQ(lockFile(fd, -1), -1);
  close(fd);
  close(other);
}

}  // namespace
