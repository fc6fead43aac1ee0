// The names directory and the service sockets in it.

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "mps/mps.h"
#include "mpstestenv.h"

namespace {

// The error hook takes a bare function pointer with no context, so reports gather in a global. It
// outlives the fixtures, so SetUp empties it, as do the tests that loop over cases.
std::string gReported;
void Collect(const char *text) { gReported += std::string(text) + "\n"; }

class MpsNames : public mpstest::NamesDirTest {
 protected:
  void SetUp() override {
    NamesDirTest::SetUp();
    gReported.clear();
  }
  // Exports the service "svc" version "1.0" with no procedures.
  mpsHandle *Export() {
    mpsRegErrorHook(Collect);
    return mpsExport("svc", "svc", "1.0", nullptr, 0, 0);
  }
  std::string SocketPath() const { return names_ + "/svc@1.0"; }
};

TEST_F(MpsNames, ExportMakesAPrivateDirectoryAndASocket) {
  ASSERT_NE(Export(), nullptr) << gReported;
  struct stat st;
  // lstat does not follow links, so a symbolic link to a directory would fail here. SetUp left the
  // directory unmade, so mode 0700 is the one the export gave it.
  ASSERT_EQ(lstat(names_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(lstat(SocketPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
}

TEST_F(MpsNames, DefaultDirectoryIsPerUserUnderTmpdir) {
  unsetenv("MPS_DIR");
  setenv("TMPDIR", tmp_.path().c_str(), 1);
  mpsHandle *h = Export();
  std::string expected = tmp_.Sub("mps-" + std::to_string(geteuid()));
  // Unset before the assertions, since a failing ASSERT_NE returns at once and would leave TMPDIR
  // set for later tests.
  unsetenv("TMPDIR");
  ASSERT_NE(h, nullptr) << gReported;
  EXPECT_TRUE(vxtest::FileExists(expected + "/svc@1.0"));
}

// A service that is not running is an ordinary answer, not an error: here not even the directory
// exists, yet the hook stays silent. In RefusesBadNames a null result must come with a report.
TEST_F(MpsNames, ImportGivesNullQuietlyWhenNothingServes) {
  mpsRegErrorHook(Collect);
  EXPECT_EQ(mpsImport("svc", nullptr, "1.0", nullptr, nullptr), nullptr);
  EXPECT_EQ(gReported, "");
}

TEST_F(MpsNames, CloseRemovesTheSocketAndImportsThenFail) {
  mpsHandle *h = Export();
  ASSERT_NE(h, nullptr) << gReported;
  mpsHandle *client = mpsImport("svc", nullptr, "1.0", nullptr, nullptr);
  EXPECT_NE(client, nullptr);
  mpsClose(client);
  mpsClose(h);
  EXPECT_FALSE(vxtest::FileExists(SocketPath()));
  EXPECT_EQ(mpsImport("svc", nullptr, "1.0", nullptr, nullptr), nullptr);
}

TEST_F(MpsNames, StaleSocketIsReplaced) {
  // bind does not create missing directories, so the test makes this one, with the mode an export
  // gives it.
  ASSERT_EQ(mkdir(names_.c_str(), 0700), 0);
  // A socket whose server died: bound, never listened on, closed.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  strcpy(addr.sun_path, SocketPath().c_str());
  // bind creates the socket's file and close does not remove it, so the path stays with nobody
  // listening. The export has to tell this from a live server.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  close(fd);
  ASSERT_NE(Export(), nullptr) << gReported;
  mpsHandle *client = mpsImport("svc", nullptr, "1.0", nullptr, nullptr);
  EXPECT_NE(client, nullptr);
}

TEST_F(MpsNames, LiveServiceMakesExportFail) {
  mpstest::ServerProcess server;
  ASSERT_TRUE(server.Start("svc", "1.0"));
  EXPECT_EQ(Export(), nullptr);
  EXPECT_NE(gReported.find("already serves"), std::string::npos) << gReported;
  // The running server keeps its socket.
  mpsHandle *client = mpsImport("svc", nullptr, "1.0", nullptr, nullptr);
  EXPECT_NE(client, nullptr);
}

TEST_F(MpsNames, SomethingElseInTheWayIsLeftAlone) {
  vxtest::WriteFile(SocketPath(), "keep me");
  // With mode 0700 the directory itself passes, so the refusal has to come from the plain file at
  // the socket's path.
  chmod(names_.c_str(), 0700);
  EXPECT_EQ(Export(), nullptr);
  EXPECT_NE(gReported.find("not a socket"), std::string::npos) << gReported;
  EXPECT_EQ(vxtest::ReadFile(SocketPath()), "keep me");
}

TEST_F(MpsNames, RefusesAnUnsafeDirectory) {
  struct Case {
    const char *name;
    void (*make)(const std::string &names, const std::string &tmp);
    const char *error;
  } cases[] = {
      {"link",
       [](const std::string &names, const std::string &tmp) {
         // The link's target is a proper private directory, so the link is the sole reason to
         // refuse. The target stays for the last check, that nothing was created through the link.
         mkdir((tmp + "/real").c_str(), 0700);
         ASSERT_EQ(symlink((tmp + "/real").c_str(), names.c_str()), 0);
       },
       "symbolic link"},
      {"file", [](const std::string &names, const std::string &) { vxtest::WriteFile(names, ""); },
       "not a directory"},
  };
  for (const Case &c : cases) {
    vxtest::RemoveTree(names_);
    c.make(names_, tmp_.path());
    gReported.clear();
    EXPECT_EQ(Export(), nullptr) << c.name;
    EXPECT_EQ(mpsImport("svc", nullptr, "1.0", nullptr, nullptr), nullptr) << c.name;
    EXPECT_NE(gReported.find(c.error), std::string::npos) << c.name << ": " << gReported;
  }
  EXPECT_FALSE(vxtest::FileExists(tmp_.Sub("real/svc@1.0")));
}

TEST_F(MpsNames, RefusesADirectoryOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
  struct passwd *nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  // Mode 0700 leaves the owner as the one thing wrong with the directory.
  ASSERT_EQ(mkdir(names_.c_str(), 0700), 0);
  ASSERT_EQ(chown(names_.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  EXPECT_EQ(Export(), nullptr);
  EXPECT_NE(gReported.find("owned by user"), std::string::npos) << gReported;
  EXPECT_FALSE(vxtest::FileExists(SocketPath()));
}

// Service and version form the socket's file name, so a slash in either would name a path in
// another directory. The table also has an instance that differs from the service, and a foreign
// host.
TEST_F(MpsNames, RefusesBadNames) {
  struct Case {
    const char *service, *instance, *version, *host;
  } cases[] = {
      {"a/b", nullptr, "1.0", nullptr},     {"", nullptr, "1.0", nullptr},
      {"..", nullptr, "1.0", nullptr},      {"svc", nullptr, "1/0", nullptr},
      {nullptr, nullptr, "1.0", nullptr},   {"svc", "other", "1.0", nullptr},
      {"svc", nullptr, "1.0", "elsewhere"},
  };
  mpsRegErrorHook(Collect);
  for (const Case &c : cases) {
    gReported.clear();
    EXPECT_EQ(mpsImport(c.service, c.instance, c.version, c.host, nullptr), nullptr);
    EXPECT_NE(gReported, "") << (c.service ? c.service : "(null)");
  }
  EXPECT_EQ(mpsExport("a/b", nullptr, "1.0", nullptr, 0, 0), nullptr);
}

}  // namespace
