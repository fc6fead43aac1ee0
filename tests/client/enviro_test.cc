// Settings lookup: the environment read once, the settings file found
// upwards and overriding the environment, which files are trusted, printing
// and writing settings, and the host facts.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "client/enviro.h"
#include "rawpeer.h"
#include "scopedenv.h"
#include "support/error.h"
#include "support/msgsupp.h"
#include "testenv.h"

namespace {

// Captures standard output just around Print, so callers compare the exact text, final newline and
// any "(config)" suffix included. A setting for which Print writes nothing gives an empty string.
std::string Printed(Enviro &env, const char *name) {
  testing::internal::CaptureStdout();
  env.Print(name);
  return testing::internal::GetCapturedStdout();
}

// Gives each test a folder chain ws/a/b and starts the search at the deepest one, so a test picks
// how far up a settings file lies by writing it into ws or ws/a. The config member names the file
// to look for through VXCONFIG; a test that needs another name must override it.
class EnviroFile : public testing::Test {
 protected:
  void SetUp() override {
    // The .keep file is never read; it is there so that the folders exist before a search starts
    // in them or SaveConfig writes to them.
    vxtest::WriteFile(dir.Sub("ws/a/b/.keep"), "");
    start = dir.Sub("ws/a/b");
  }
  vxtest::TempDir dir;
  std::string start;
  ScopedEnv config{"VXCONFIG", ".vxconfig"};
};

TEST_F(EnviroFile, FileInParentOverridesEnvironment) {
  ScopedEnv port("VXPORT", "a:1");
  ScopedEnv user("VXUSER", "alice");
  // The middle line has no "=" and is passed over without ending the read, since the line after it
  // still takes effect.
  vxtest::WriteFile(dir.Sub("ws/.vxconfig"), "VXPORT=b:2\nno equals sign here\nVXUSER = bob\n");
  Enviro env;
  // Looking the name up before Config matters: the file must replace even a value already fetched
  // from the environment.
  EXPECT_STREQ(env.Get("VXPORT"), "a:1");
  env.Config(StrRef(start.c_str()));
  EXPECT_STREQ(env.Get("VXPORT"), "b:2");
  EXPECT_EQ(env.GetType("VXPORT"), Enviro::CONFIG);
  EXPECT_EQ(Printed(env, "VXPORT"), "VXPORT=b:2 (config)\n");
  // The name is everything before "=", blanks included; nothing is trimmed.
  EXPECT_STREQ(env.Get("VXUSER "), " bob");
  EXPECT_EQ(env.GetType("VXUSER "), Enviro::CONFIG);
  // "VXUSER " with the blank and "VXUSER" are separate names, so the file's line leaves the
  // environment's value in force.
  EXPECT_STREQ(env.Get("VXUSER"), "alice");
  EXPECT_EQ(env.GetType("VXUSER"), Enviro::ENV);
}

TEST_F(EnviroFile, LongFileReadsInLinearTime) {
  // Each line used to search every name defined before it: 40,000 lines
  // took seconds, this many would take minutes.
  const int kLines = 200000;
  std::string text;
  for (int i = 0; i < kLines; ++i) text += "NAME" + std::to_string(i) + "=value" + std::to_string(i) + "\n";
  vxtest::WriteFile(dir.Sub("ws/.vxconfig"), text);
  Enviro env;
  // This local hides the fixture's start, hence this->start in the call below. The clock starts
  // after the file is written, so only Config is timed.
  auto start = std::chrono::steady_clock::now();
  env.Config(StrRef(this->start.c_str()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // The first, last and a middle name are looked up to show that speed was not gained by dropping
  // lines.
  EXPECT_STREQ(env.Get("NAME0"), "value0");
  EXPECT_STREQ(env.Get("NAME199999"), "value199999");
  EXPECT_EQ(env.GetType("NAME123456"), Enviro::CONFIG);
}

TEST_F(EnviroFile, NearestFileWinsAndOnlyItIsRead) {
  vxtest::WriteFile(dir.Sub("ws/.vxconfig"), "VXPORT=far:1\nVXHOST=farhost\n");
  vxtest::WriteFile(dir.Sub("ws/a/.vxconfig"), "VXPORT=near:2\n");
  // With VXHOST cleared from the environment, a value could only come from the farther file, so
  // null proves that file was not read.
  ScopedEnv host("VXHOST", nullptr);
  Enviro env;
  env.Config(StrRef(start.c_str()));
  EXPECT_STREQ(env.Get("VXPORT"), "near:2");
  EXPECT_EQ(env.Get("VXHOST"), nullptr);
}

TEST_F(EnviroFile, NoFileAnywhereChangesNothing) {
  ScopedEnv port("VXPORT", "a:1");
  Enviro env;
  env.Config(StrRef(start.c_str()));
  EXPECT_STREQ(env.Get("VXPORT"), "a:1");
  EXPECT_EQ(env.GetType("VXPORT"), Enviro::ENV);
}

TEST_F(EnviroFile, FileWritableByOthersIsSkippedWithWarning) {
  vxtest::WriteFile(dir.Sub("ws/.vxconfig"), "VXPORT=trusted:1\n");
  std::string planted = dir.Sub("ws/a/.vxconfig");
  vxtest::WriteFile(planted, "VXPORT=planted:1\n");
  // The mode is set with chmod because the umask does not apply to it, as it would to a mode given
  // at creation. The search then goes on upwards and takes ws/.vxconfig.
  ASSERT_EQ(chmod(planted.c_str(), 0666), 0);
  Enviro env;
  testing::internal::CaptureStderr();
  env.Config(StrRef(start.c_str()));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(env.Get("VXPORT"), "trusted:1");
  EXPECT_NE(err.find(planted), std::string::npos) << err;
}

// Anyone who may write a folder above the workspace can put there a file
// that never ends: opening a pipe waited for a writer for ever, and a device
// of root's (root's files are trusted) was read for ever.
TEST_F(EnviroFile, PipeOrDeviceInPlaceOfTheFileIsSkippedAtOnce) {
  vxtest::WriteFile(dir.Sub("ws/.vxconfig"), "VXPORT=trusted:1\n");
  std::string planted = dir.Sub("ws/a/.vxconfig");
  struct Case {
    const char *what;
    // Creation is held back in a function because both cases use the same path and must run one
    // after the other, each after the unlink in the loop.
    std::function<int()> make;
  } cases[] = {
      {"pipe", [&] { return mkfifo(planted.c_str(), 0600); }},
      {"device", [&] { return mknod(planted.c_str(), S_IFCHR | 0600, makedev(1, 5)); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the pipe of the first case would make mknod fail, and the device case would be
    // silently passed over. In the first round there is nothing to remove, and the result is
    // ignored.
    unlink(planted.c_str());
    if (c.make() != 0) continue;  // no device nodes here
    // Pending output is flushed before the fork so that the child does not inherit a copy and
    // write it a second time.
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A read that hangs cannot be stopped from inside, so the child lets SIGALRM end it after
      // ten seconds and the parent sees a death by signal.
      alarm(10);
      Enviro env;
      env.Config(StrRef(start.c_str()));
      const char *v = env.Get("VXPORT");
      // The child reports through its exit code alone. Leaving with _exit keeps it from running
      // the remaining tests and from destroying its copy of the fixture, whose folder the parent
      // still uses.
      _exit(v && std::string(v) == "trusted:1" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    // This check is not enough alone: a child killed by SIGALRM has status 14, whose exit code
    // part is 0, so the WIFEXITED check above must catch that case.
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

TEST_F(EnviroFile, FileOfAnotherUserIsSkipped) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  struct passwd *nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  std::string planted = dir.Sub("ws/a/.vxconfig");
  vxtest::WriteFile(planted, "VXPORT=planted:1\n");
  ASSERT_EQ(chown(planted.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ScopedEnv port("VXPORT", "env:1");
  Enviro env;
  testing::internal::CaptureStderr();
  env.Config(StrRef(start.c_str()));
  EXPECT_NE(testing::internal::GetCapturedStderr().find(planted), std::string::npos);
  EXPECT_STREQ(env.Get("VXPORT"), "env:1");
}

TEST_F(EnviroFile, SaveConfigWritesLookedUpNamesForOwnerOnly) {
  ScopedEnv user("VXUSER", "carol");
  ScopedEnv passwd("VXPASSWD", "secret");
  Enviro env;
  // These lookups are what the save relies on: VXPORT is in the list below but is never looked up,
  // and the expected file has no line for it.
  env.Get("VXUSER");
  env.Get("VXPASSWD");
  const char *names[] = {"VXUSER", "VXPORT", "VXPASSWD", nullptr};
  Error e;
  env.SaveConfig(names, &e, StrRef(start.c_str()));
  ASSERT_FALSE(e.Test()) << Formatted(e);
  std::string file = start + "/.vxconfig";
  EXPECT_EQ(vxtest::ReadFile(file), "VXUSER=carol\nVXPASSWD=secret\n");
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask drops the file type bits; 0600 matters because the file holds the password in plain
  // text.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Enviro, SaveConfigNeedsConfigName) {
  ScopedEnv config("VXCONFIG", nullptr);
  Enviro env;
  const char *names[] = {"VXUSER", nullptr};
  Error e;
  env.SaveConfig(names, &e, StrRef("/tmp"));
  EXPECT_TRUE(e.CheckId(MsgSupp::NoVXConfig));
}

TEST(Enviro, EnvironmentIsReadOncePerName) {
  ScopedEnv client("VXCLIENT", "first");
  Enviro env;
  EXPECT_STREQ(env.Get("VXCLIENT"), "first");
  // Changes the environment behind the object's back: env keeps the value it fetched first, while
  // a new Enviro sees the change.
  setenv("VXCLIENT", "second", 1);
  EXPECT_STREQ(env.Get("VXCLIENT"), "first");
  Enviro fresh;
  EXPECT_STREQ(fresh.Get("VXCLIENT"), "second");
}

// Get returns null both for an empty variable and for a missing one; only GetType tells them
// apart, ENV for the first and UNSET for the second.
TEST(Enviro, EmptyValueCountsAsUnsetButComesFromEnvironment) {
  ScopedEnv lang("VXLANGUAGE", "");
  ScopedEnv none("VXROOT", nullptr);
  Enviro env;
  EXPECT_EQ(env.Get("VXLANGUAGE"), nullptr);
  EXPECT_EQ(env.GetType("VXLANGUAGE"), Enviro::ENV);
  EXPECT_EQ(env.Get("VXROOT"), nullptr);
  EXPECT_EQ(env.GetType("VXROOT"), Enviro::UNSET);
  EXPECT_EQ(Printed(env, "VXROOT"), "");
}

TEST(Enviro, UpdateSetsForThisProcessAndPrintsNothing) {
  Enviro env;
  env.Update("VXEDITOR", "ed");
  EXPECT_STREQ(env.Get("VXEDITOR"), "ed");
  EXPECT_EQ(env.GetType("VXEDITOR"), Enviro::UPDATE);
  EXPECT_EQ(Printed(env, "VXEDITOR"), "");
}

TEST(Enviro, ListShowsOnlyWhatIsSet) {
  // Every known name unset except one.
  std::vector<std::unique_ptr<ScopedEnv>> cleared;
  for (const char *const *n = Enviro::envVars; *n; ++n) cleared.emplace_back(new ScopedEnv(*n, nullptr));
  // Declared after cleared, so it is destroyed first and the two changes to VXCLIENT are undone in
  // reverse order.
  ScopedEnv client("VXCLIENT", "ws1");
  Enviro env;
  testing::internal::CaptureStdout();
  env.List();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "VXCLIENT=ws1\n");
}

TEST(Enviro, PasswordIsNeverPrinted) {
  ScopedEnv passwd("VXPASSWD", "hunter2");
  Enviro env;
  std::string out = Printed(env, "VXPASSWD");
  EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;
  // Searching backwards from position 0 can only match at the very start, so this tests for a
  // prefix: the name is shown, the value is not.
  EXPECT_EQ(out.rfind("VXPASSWD=", 0), 0u) << out;
  EXPECT_STREQ(env.Get("VXPASSWD"), "hunter2");
}

TEST(Enviro, PermanentSettingsAreRefused) {
  Enviro env;
  Error e;
  env.Set("VXUSER", "x", &e);
  EXPECT_TRUE(e.CheckId(MsgSupp::NoUnixReg));
  EXPECT_EQ(e.GetSeverity(), E_WARN);
  EXPECT_EQ(env.GetType("VXUSER") == Enviro::UPDATE, false);
  Error e2;
  const char *names[] = {"VXUSER", "VXPORT", nullptr};
  env.Save(names, &e2);
  EXPECT_TRUE(e2.CheckId(MsgSupp::NoUnixReg));
  // Two names are passed but the refusal is reported once, not once per name.
  EXPECT_EQ(e2.GetErrorCount(), 1);
}

TEST(HostEnv, CwdComesFromPwdUnchanged) {
  // The value is handed back as it stands, so the test does not need a folder /x.
  ScopedEnv pwd("PWD", "/x");
  StrBuf cwd;
  EXPECT_EQ(HostEnv().GetCwd(cwd), 1);
  EXPECT_STREQ(cwd.Text(), "/x");
}

TEST(HostEnv, CwdWithoutPwdIsTheProcessDirectory) {
  ScopedEnv pwd("PWD", nullptr);
  StrBuf cwd;
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  EXPECT_EQ(HostEnv().GetCwd(cwd), 1);
  EXPECT_STREQ(cwd.Text(), here);
}

TEST(HostEnv, UserFromEnvironmentElsePasswordDatabase) {
  StrBuf user;
  {
    ScopedEnv u("USER", "dora");
    EXPECT_EQ(HostEnv().GetUser(user), 1);
    EXPECT_STREQ(user.Text(), "dora");
  }
  ScopedEnv u("USER", nullptr);
  struct passwd *pw = getpwuid(getuid());
  if (!pw) GTEST_SKIP() << "no password entry";
  EXPECT_EQ(HostEnv().GetUser(user), 1);
  EXPECT_STREQ(user.Text(), pw->pw_name);
  // Starts at a value no real user has, so a GetUid that reported success without storing anything
  // would fail the comparison.
  int uid = -1;
  EXPECT_EQ(HostEnv().GetUid(uid), 1);
  EXPECT_EQ(uid, static_cast<int>(getuid()));
}

TEST(HostEnv, HostIsTheSystemsName) {
  char name[256];
  ASSERT_EQ(gethostname(name, sizeof name), 0);
  StrBuf host;
  EXPECT_EQ(HostEnv().GetHost(host), 1);
  EXPECT_STREQ(host.Text(), name);
}

}  // namespace
