#include "gdm/xxxpath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "gdm/gdmifs.h"
#include "testenv.h"

namespace {

// Takes ownership of s and frees it. Null becomes a visible text so that it cannot pass for an
// empty result.
std::string Take(char *s) {
  std::string out = s ? s : "(null)";
  free(s);
  return out;
}

std::string Cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

// The temporary folder may itself be reached through a link, so expected paths have to be resolved
// in the same way as the results.
std::string Real(const std::string &p) {
  char buf[4096];
  return realpath(p.c_str(), buf) ? buf : "";
}

TEST(Basename, TakesTheLastComponent) {
  struct Case {
    const char *in, *out;
  } cases[] = {{nullptr, "."},       {"", "."},        {"/", "/"},
               {".", "."},           {"a/", "a"},      {"//", "/"},
               {"/usr/lib/", "lib"}, {"file", "file"}, {"dir/sub", "sub"}};
  for (const Case &c : cases) EXPECT_EQ(Take(xxxBasename(c.in)), c.out) << (c.in ? c.in : "NULL");
}

TEST(CatPaths, JoinsWithSingleSlashes) {
  // The number of parts is passed because a null part is skipped and so cannot mark the end of the
  // list. Empty parts and surplus slashes vanish as well, while a lone "/" is kept.
  EXPECT_EQ(Take(xxxCatPaths(2, nullptr, "co")), "co");
  EXPECT_EQ(Take(xxxCatPaths(2, "/opt/tools/", "co")), "/opt/tools/co");
  EXPECT_EQ(Take(xxxCatPaths(1, "/")), "/");
  EXPECT_EQ(Take(xxxCatPaths(2, nullptr, nullptr)), "");
  EXPECT_EQ(Take(xxxCatPaths(3, "a//", "", "/b/")), "a/b");
}

TEST(RealPath, ResolvesLinksAndRestoresTheFolder) {
  vxtest::TempDir dir;
  vxtest::WriteFile(dir.Sub("real/file"), "");
  ASSERT_EQ(symlink("real", dir.Sub("dirlink").c_str()), 0);
  ASSERT_EQ(symlink("real/file", dir.Sub("filelink").c_str()), 0);
  ASSERT_EQ(symlink("missing", dir.Sub("dangling").c_str()), 0);
  std::string before = Cwd();
  char out[kPathBuf];
  struct Case {
    std::string in, want;  // want "" = failure
  } cases[] = {
      {dir.Sub("dirlink"), Real(dir.Sub("real"))},
      {dir.Sub("dirlink/file"), Real(dir.Sub("real")) + "/file"},
      {dir.Sub("filelink"), Real(dir.Sub("real")) + "/file"},
      {dir.Sub("dangling"), ""},
      {dir.Sub("nothing"), ""},
  };
  for (const Case &c : cases) {
    char *got = xxxGetRealPath(c.in.c_str(), out);
    EXPECT_EQ(got ? std::string(got) : "", c.want) << c.in;
    // Checked after the failing cases too: a changed working folder would shift the meaning of
    // every relative path used afterwards.
    EXPECT_EQ(Cwd(), before);
  }
  // An empty path counts as success with an empty result, unlike a missing one, which gives null.
  EXPECT_STREQ(xxxGetRealPath("", out), "");
}

struct Marker {
  std::string markerDir, archiveRoot, relPath;
  int found;
};

Marker Find(const std::string &path) {
  char m[kPathBuf] = "untouched", a[kPathBuf] = "untouched", r[kPathBuf] = "untouched";
  Marker out;
  out.found = xxxGetCrcsroot(path.c_str(), m, a, r);
  out.markerDir = m;
  out.archiveRoot = a;
  out.relPath = r;
  return out;
}

TEST(Crcsroot, FindsTheMarkerAboveAWorkFile) {
  vxtest::TempDir dir;
  std::string proj = dir.Sub("proj");
  // The first line names the archive root, here relative to the folder that holds the marker. That
  // root must exist, hence the .keep file below.
  vxtest::WriteFile(proj + "/CRCSROOT", "archive\n");
  vxtest::WriteFile(proj + "/archive/.keep", "");
  vxtest::WriteFile(proj + "/lib/cell/layout", "");
  Marker m = Find(proj + "/lib/cell/layout");
  EXPECT_EQ(m.found, 1);
  EXPECT_EQ(m.markerDir, proj);
  EXPECT_EQ(m.archiveRoot, Real(proj + "/archive"));
  EXPECT_EQ(m.relPath, "lib/cell/layout");
  // The search starts at the given path itself, and the marker's own folder gets "." as its
  // relative path rather than an empty string.
  Marker self = Find(proj);
  EXPECT_EQ(self.found, 1);
  EXPECT_EQ(self.relPath, ".");
}

TEST(Crcsroot, MarkerVariants) {
  vxtest::TempDir dir;
  std::string abs = dir.Sub("elsewhere");
  vxtest::WriteFile(abs + "/.keep", "");
  vxtest::WriteFile(dir.Sub("absolute/CRCSROOT"), abs + "\nsecond line ignored\n");
  vxtest::WriteFile(dir.Sub("absolute/f"), "");
  EXPECT_EQ(Find(dir.Sub("absolute/f")).archiveRoot, Real(abs));

  // A folder named CRCSROOT is no marker: the search goes on upward.
  vxtest::WriteFile(dir.Sub("outer/CRCSROOT"), "../elsewhere");
  mkdir(dir.Sub("outer/inner").c_str(), 0755);
  mkdir(dir.Sub("outer/inner/CRCSROOT").c_str(), 0755);
  vxtest::WriteFile(dir.Sub("outer/inner/f"), "");
  Marker m = Find(dir.Sub("outer/inner/f"));
  EXPECT_EQ(m.found, 1);
  EXPECT_EQ(m.markerDir, dir.Sub("outer"));
  EXPECT_EQ(m.relPath, "inner/f");

  // A first line of exactly 1024 characters fits; one longer is refused,
  // since cut at the buffer it would name another folder (here abs).
  std::string fits = abs + std::string(1024 - abs.size(), '/');
  vxtest::WriteFile(dir.Sub("fits/CRCSROOT"), fits + "\n");
  vxtest::WriteFile(dir.Sub("fits/f"), "");
  EXPECT_EQ(Find(dir.Sub("fits/f")).archiveRoot, Real(abs));
  vxtest::WriteFile(dir.Sub("long/CRCSROOT"), fits + "missing\n");
  vxtest::WriteFile(dir.Sub("long/f"), "");

  // Nothing above, a root that does not exist or a line too long: 0 and
  // buffers untouched.
  vxtest::WriteFile(dir.Sub("broken/CRCSROOT"), "no-such-folder\n");
  vxtest::WriteFile(dir.Sub("broken/f"), "");
  vxtest::WriteFile(dir.Sub("none/f"), "");
  for (const std::string &p : {dir.Sub("none/f"), dir.Sub("broken/f"), dir.Sub("long/f")}) {
    Marker n = Find(p);
    EXPECT_EQ(n.found, 0) << p;
    EXPECT_EQ(n.markerDir, "untouched");
    EXPECT_EQ(n.relPath, "untouched");
  }
}

// The search has just failed on "<file>/CRCSROOT", so errno still says "Not a
// directory"; an empty marker must not be blamed on that.
TEST(Crcsroot, EmptyMarkerIsReportedWithoutAStaleReason) {
  vxtest::TempDir dir;
  vxtest::WriteFile(dir.Sub("CRCSROOT"), "");
  vxtest::WriteFile(dir.Sub("f"), "");
  testing::internal::CaptureStderr();
  Marker m = Find(dir.Sub("f"));
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(m.found, 0);
  EXPECT_EQ(said, "Can't read " + dir.Sub("CRCSROOT") + " - the file is empty\n");
}

// A marker that is there but cannot be used says which marker and why in the
// error slot, where the host shows it beside the missing history.
TEST(Crcsroot, UnusableMarkersSayWhyInTheErrorSlot) {
  vxtest::TempDir dir;
  std::string longLine(1100, 'x');
  struct Case {
    std::string first;  // the marker's content
    std::string reason;
  } cases[] = {
      {"no-such-folder\n", "names no-such-folder, which does not exist"},
      {std::string("archive\0/elsewhere\n", 19), "its first line holds a NUL byte"},
      {"", "the file is empty"},
      {longLine + "\n", "its first line is longer than 1024 characters"},
  };
  int i = 0;
  for (const Case &c : cases) {
    std::string top = dir.Sub("w" + std::to_string(i++));
    vxtest::WriteFile(top + "/archive/.keep", "");
    vxtest::WriteFile(top + "/CRCSROOT", c.first);
    vxtest::WriteFile(top + "/f", "");
    gdmIfsInitError();
    testing::internal::CaptureStderr();
    Marker m = Find(top + "/f");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(m.found, 0) << c.reason;
    EXPECT_EQ(gdmIfsGetErrLevel(), GDMIFS_ERROR) << c.reason;
    EXPECT_EQ(gdmIfsGetErrMsg(), "Archive root marker " + top + "/CRCSROOT: " + c.reason);
  }
  // No marker at all is no error: the file is simply not managed here.
  vxtest::WriteFile(dir.Sub("none/f"), "");
  gdmIfsInitError();
  EXPECT_EQ(Find(dir.Sub("none/f")).found, 0);
  EXPECT_EQ(gdmIfsGetErrLevel(), 0);
}

}  // namespace
