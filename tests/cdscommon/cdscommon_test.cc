// The utility-library stand-in: the path questions and the temporary folder.
// Its string-list builder is checked beside the host helpers' own, in
// tests/gdm/gdmifs_test.cc, since both follow one growth rule.
#include "cdscommon/cdscommon.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "testenv.h"

namespace {

TEST(CdsCommon, PathsAndTheTemporaryFolder) {
  vxtest::TempDir dir;
  vxtest::WriteFile(dir.Sub("f"), "");
  EXPECT_EQ(cdsFileIsDirectory(dir.path().c_str()), 1);
  EXPECT_EQ(cdsFileIsDirectory(dir.Sub("f").c_str()), 0);
  EXPECT_EQ(cdsFileIsDirectory(dir.Sub("none").c_str()), 0);
  EXPECT_TRUE(cdsIsRooted("/a"));
  EXPECT_FALSE(cdsIsRooted("a/b"));
  char p[] = "a/b";
  cdsCanonicalizeDirSep(p);
  EXPECT_STREQ(p, "a/b");

  const char *old = getenv("TMPDIR");
  std::string saved = old ? old : "";
  unsetenv("TMPDIR");
  char buf[CDS_TMPDIR_MAX];
  EXPECT_STREQ(cdsGetTmpDir(buf), "/var/tmp/");
  setenv("TMPDIR", "/scratch", 1);
  char *fresh = cdsGetTmpDir(nullptr);
  EXPECT_STREQ(fresh, "/scratch");
  free(fresh);
  std::string longer(5000, 'd');
  setenv("TMPDIR", longer.c_str(), 1);
  EXPECT_EQ(std::string(cdsGetTmpDir(buf)), longer.substr(0, CDS_TMPDIR_MAX - 1));
  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

}  // namespace
