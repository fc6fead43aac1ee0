// The installed tree as a site gets it: installed into one prefix and moved
// to another, it runs the main job's demos and the file interface server
// from there alone, names neither the build nor the source tree, has a manual
// page for each program, and the packages hold exactly that tree.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fisrvfixture.h"
#include "testenv.h"

namespace {

// The files and links below root, as paths relative to it.
std::vector<std::string> *gWalked;
size_t gWalkRootLength;

int Collect(const char *path, const struct stat *, int type, struct FTW *) {
  if (type == FTW_F || type == FTW_SL || type == FTW_SLN) gWalked->push_back(path + gWalkRootLength + 1);
  return 0;
}

std::set<std::string> TreeFiles(const std::string &root) {
  std::vector<std::string> files;
  gWalked = &files;
  gWalkRootLength = root.size();
  EXPECT_EQ(nftw(root.c_str(), Collect, 16, FTW_PHYS), 0) << root;
  return std::set<std::string>(files.begin(), files.end());
}

bool IsElf(const std::string &path) {
  return vxtest::ReadFile(path).compare(0, 4,
                                        "\x7f"
                                        "ELF") == 0;
}

std::string RealPath(const std::string &path) {
  std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
  return real ? real.get() : path;
}

// The lines of a program's output.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One installation for the whole suite: installed into first/, then moved
// to moved/, so that anything that still points at first/ breaks.
class InstalledTree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new vxtest::TempDir;
    vxtest::RunResult r = vxtest::Run({"cmake", "--install", vxtest::BinaryDir(), "--prefix", First()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(rename(First().c_str(), Moved().c_str()), 0);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string First() { return dir_->Sub("first"); }
  static std::string Moved() { return dir_->Sub("moved"); }

  // Runs a program with a plain PATH (no build tree on it) from a fresh
  // working folder.
  static vxtest::RunResult RunThere(const std::vector<std::string> &argv) {
    vxtest::TempDir cwd;
    vxtest::RunOptions opts;
    opts.cwd = cwd.path();
    opts.env["PATH"] = "/usr/bin:/bin";
    opts.unsetEnv = {"LD_LIBRARY_PATH", "VX_SOURCE_DIR", "VX_BINARY_DIR", "VXCONFIG"};
    return vxtest::Run(argv, opts);
  }

  static vxtest::TempDir *dir_;
};

vxtest::TempDir *InstalledTree::dir_ = nullptr;

TEST_F(InstalledTree, HoldsTheDeliverablesToolsAndTheirPages) {
  std::set<std::string> files = TreeFiles(Moved());
  for (const char *program :
       {"vxskillserver", "vxfisrv", "vxgdmconfig", "vxcvt", "vxdiff", "mpscall", "vxtestd", "gdmhost"}) {
    EXPECT_EQ(files.count(std::string("bin/") + program), 1u) << program;
  }
  for (const char *lib :
       {"lib/libgdmvx_sh.so", "lib/libgdmifs.so", "lib/libcdscommon.so", "share/vx/examples/skilldriver.py",
        "share/vx/scenarios/demo.vxs", "share/doc/vx/README.md", "share/doc/vx/integrators.md"}) {
    EXPECT_EQ(files.count(lib), 1u) << lib;
  }
  // Every program has a page that names it and formats without a warning.
  for (const std::string &f : files) {
    if (f.compare(0, 4, "bin/") != 0) continue;
    std::string name = f.substr(4);
    std::string page = Moved() + "/share/man/man1/" + name + ".1";
    ASSERT_TRUE(vxtest::FileExists(page)) << page;
    EXPECT_NE(vxtest::ReadFile(page).find(".SH NAME\n" + name + " \\- "), std::string::npos) << page;
    vxtest::RunResult r = vxtest::Run({"groff", "-ww", "-z", "-man", page}, {});
    EXPECT_EQ(r.status, 0) << page;
    EXPECT_EQ(r.err, "") << page;
  }
}

TEST_F(InstalledTree, FindsItsLibrariesRelativeToItself) {
  for (const std::string &f : TreeFiles(Moved())) {
    std::string path = Moved() + "/" + f;
    if (!IsElf(path)) continue;
    vxtest::RunResult r = vxtest::Run({"readelf", "-d", path});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string &line : Lines(r.out)) {
      if (line.find("(RPATH)") != std::string::npos) ADD_FAILURE() << f << " has an RPATH: " << line;
      if (line.find("(RUNPATH)") == std::string::npos) continue;
      std::string paths = line.substr(line.find('[') + 1);
      paths.pop_back();
      std::istringstream each(paths);
      for (std::string p; std::getline(each, p, ':');)
        EXPECT_EQ(p.compare(0, 7, "$ORIGIN"), 0) << f << ": " << p;
    }
    r = vxtest::Run({"ldd", path});
    EXPECT_EQ(r.out.find("not found"), std::string::npos) << f << ":\n" << r.out;
  }
}

TEST_F(InstalledTree, NamesNeitherTheBuildNorTheSourceTree) {
  std::vector<std::string> trees = {RealPath(vxtest::SourceDir()), RealPath(vxtest::BinaryDir()), First()};
  for (const std::string &f : TreeFiles(Moved())) {
#ifdef VX_SANITIZE
    // AddressSanitizer records each module's source file name as given to
    // the compiler, past any prefix map; such a build is never installed at
    // a site. Its run paths are still checked above.
    if (IsElf(Moved() + "/" + f)) continue;
#endif
    std::string bytes = vxtest::ReadFile(Moved() + "/" + f);
    for (const std::string &tree : trees)
      EXPECT_EQ(bytes.find(tree), std::string::npos) << f << " names " << tree;
  }
}

TEST_F(InstalledTree, RunsTheDemosFromThere) {
  vxtest::RunResult depot = RunThere({"sh", Moved() + "/share/vx/demo/demo-depot.sh", Moved()});
  EXPECT_EQ(depot.status, 0) << depot.out << depot.err;
  EXPECT_NE(depot.out.find("vxskillservercmddone"), std::string::npos) << depot.out;
  EXPECT_NE(depot.out.find("dmState \"CI\""), std::string::npos) << depot.out;  // the plug-in's history

  vxtest::RunResult skill = RunThere({"sh", Moved() + "/share/vx/demo/demo-skill.sh", Moved()});
  EXPECT_EQ(skill.status, 0) << skill.out << skill.err;
  EXPECT_NE(skill.out.find("vxskillservercmddone"), std::string::npos) << skill.out;
  EXPECT_NE(skill.out.find("vxskillservercmddoneerr"), std::string::npos) << skill.out;

  vxtest::RunResult gdm = RunThere({"bash", Moved() + "/share/vx/demo/demo-gdm.sh", Moved()});
  EXPECT_EQ(gdm.status, 0) << gdm.out << gdm.err;
  EXPECT_NE(gdm.out.find("version \"1.2\""), std::string::npos) << gdm.out;
  EXPECT_NE(gdm.out.find("nam \"VODIV (vx)\""), std::string::npos) << gdm.out;
}

TEST_F(InstalledTree, ServesTheFileInterfaceThroughMpscall) {
  vxtest::TempDir dir;
  vxtest::WriteFile(dir.Sub("a.txt"), "a\n");
  fisrvtest::Server server(dir.path());
  server.UseProgramsIn(Moved() + "/bin");
  ASSERT_TRUE(server.Start(dir.path()));
  EXPECT_EQ(server.Request({"STATUS", "MOD", "CIV"}, {dir.Sub("a.txt")}),
            "((1 ((\"CIV\" \"1\") \"MOD\") nil))");
}

// The packages of the same build: a Debian package under /opt/vx and an
// archive with one top folder, both holding exactly the installed tree.
class Packages : public InstalledTree {
 protected:
  static void SetUpTestSuite() {
    InstalledTree::SetUpTestSuite();
    vxtest::RunOptions opts;
    opts.timeoutSeconds = 600;
    vxtest::RunResult r = vxtest::Run(
        {"cpack", "--config", vxtest::BinaryDir() + "/CPackConfig.cmake", "-B", dir_->Sub("packages")}, opts);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  // The one package file whose name ends with suffix.
  static std::string Package(const std::string &suffix) {
    std::string found;
    for (const std::string &f : TreeFiles(dir_->Sub("packages"))) {
      if (f.find('/') == std::string::npos && f.size() > suffix.size() &&
          f.compare(f.size() - suffix.size(), suffix.size(), suffix) == 0) {
        EXPECT_TRUE(found.empty()) << found << " and " << f;
        found = dir_->Sub("packages/" + f);
      }
    }
    return found;
  }

  // The non-directory entries of a "tar tv"-style listing, with the leading
  // prefix (which every entry must have) taken off.
  static std::set<std::string> Entries(const std::string &listing, const std::string &prefix) {
    std::set<std::string> entries;
    for (const std::string &line : Lines(listing)) {
      std::string name = line.substr(line.rfind(' ') + 1);
      if (line.find(" -> ") != std::string::npos) {
        name = line.substr(0, line.find(" -> "));
        name = name.substr(name.rfind(' ') + 1);
      }
      if (line[0] == 'd') {
        // Only the folders leading to the prefix, and those inside it.
        EXPECT_TRUE(prefix.compare(0, name.size(), name) == 0 || name.compare(0, prefix.size(), prefix) == 0)
            << "folder outside the prefix: " << name;
        continue;
      }
      EXPECT_EQ(name.compare(0, prefix.size(), prefix), 0) << "outside the prefix: " << name;
      entries.insert(name.substr(prefix.size()));
    }
    return entries;
  }
};

TEST_F(Packages, DebianPackageHoldsTheTreeAndRunsOnceUnpacked) {
  std::string deb = Package(".deb");
  ASSERT_FALSE(deb.empty());
  vxtest::RunResult r = vxtest::Run({"dpkg-deb", "-c", deb});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Entries(r.out, "./opt/vx/"), TreeFiles(Moved()));

  r = vxtest::Run({"dpkg-deb", "-f", deb, "Package", "Version", "Depends"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Version: " + std::string(VX_VERSION) + "\n"), std::string::npos) << r.out;
  std::string depends = r.out.substr(r.out.find("Depends:"));
  for (const char *dep : {"zlib1g", "rcs", "libc6"})
    EXPECT_NE(depends.find(dep), std::string::npos) << depends;

  vxtest::TempDir root;
  r = vxtest::Run({"dpkg-deb", "-x", deb, root.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunThere({root.Sub("opt/vx/bin/vxdiff"), "--version"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "vxdiff (vx) " VX_VERSION "\n");
  r = RunThere({root.Sub("opt/vx/bin/gdmhost"), root.Sub("opt/vx/lib/libgdmvx_sh.so"), "name"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("answer: \"vx\""), std::string::npos) << r.out;
}

TEST_F(Packages, ArchiveHoldsTheTreeUnderOneFolder) {
  std::string tgz = Package(".tar.gz");
  ASSERT_FALSE(tgz.empty());
  std::string top = tgz.substr(tgz.rfind('/') + 1);
  top = top.substr(0, top.size() - 7) + "/";
  vxtest::RunResult r = vxtest::Run({"tar", "tvzf", tgz});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Entries(r.out, top), TreeFiles(Moved()));
}

}  // namespace
