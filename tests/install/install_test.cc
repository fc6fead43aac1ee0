// The installed tree as a site gets it: installed into one prefix and moved
// to another, it runs the main job's demos and the file interface server
// from there alone, names neither the build nor the source tree, has a manual
// page for each program and the shell set-ups that put it on PATH, and the
// packages hold exactly that tree, as Debian's checker would take them.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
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

  // Runs a program with a plain PATH (no build tree on it, no MANPATH)
  // from a fresh working folder, with `env` added.
  static vxtest::RunResult RunThere(const std::vector<std::string> &argv,
                                    const std::map<std::string, std::string> &env = {}) {
    vxtest::TempDir cwd;
    vxtest::RunOptions opts;
    opts.cwd = cwd.path();
    opts.env = env;
    opts.env["PATH"] = "/usr/bin:/bin";
    opts.unsetEnv = {"LD_LIBRARY_PATH", "VX_SOURCE_DIR", "VX_BINARY_DIR",
                     "VXCONFIG",        "MANPATH",       "MODULEPATH"};
    return vxtest::Run(argv, opts);
  }

  // PATH and MANPATH, one line each, after a shell ran `setup`.
  static std::string PathsAfter(const std::string &setup,
                                const std::map<std::string, std::string> &env = {}) {
    vxtest::RunResult r =
        RunThere({"sh", "-c", setup + " && printf '%s\\n%s\\n' \"$PATH\" \"$MANPATH\""}, env);
    EXPECT_EQ(r.status, 0) << setup << ": " << r.err;
    return r.out;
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
    // A sourced shell file cannot learn where it is: the profile.d snippet
    // names the prefix it was installed to (checked below).
    if (f == "share/vx/profile.d/vx.sh") continue;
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

TEST_F(InstalledTree, ShellSetupsPutItOnPathAndManpath) {
  // The modules file finds the prefix from its own place, also once moved;
  // the snippet names the prefix it was installed to, once however often
  // it is read. The empty part of MANPATH keeps man's own search path.
  std::string moved = RealPath(Moved());
  EXPECT_EQ(
      PathsAfter("eval \"$(modulecmd sh load vx)\"", {{"MODULEPATH", Moved() + "/share/vx/modulefiles"}}),
      moved + "/bin:/usr/bin:/bin\n" + moved + "/share/man:\n");
  std::string snippet = Moved() + "/share/vx/profile.d/vx.sh";
  EXPECT_EQ(PathsAfter(". " + snippet + " && . " + snippet),
            First() + "/bin:/usr/bin:/bin\n" + First() + "/share/man:\n");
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
  // prefix taken off. Every entry must have it, unless `outside` collects
  // those that do not.
  static std::set<std::string> Entries(const std::string &listing, const std::string &prefix,
                                       std::set<std::string> *outside = nullptr) {
    std::set<std::string> entries;
    for (const std::string &line : Lines(listing)) {
      std::string name = line.substr(line.rfind(' ') + 1);
      if (line.find(" -> ") != std::string::npos) {
        name = line.substr(0, line.find(" -> "));
        name = name.substr(name.rfind(' ') + 1);
      }
      if (line[0] == 'd' && outside) continue;
      if (outside && name.compare(0, prefix.size(), prefix) != 0) {
        outside->insert(name);
        continue;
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

  // The package unpacked into a fresh folder.
  static std::unique_ptr<vxtest::TempDir> Unpacked(const std::string &package) {
    auto root = std::make_unique<vxtest::TempDir>();
    vxtest::RunResult r = vxtest::Run({"dpkg-deb", "-x", package, root->path()});
    EXPECT_EQ(r.status, 0) << r.err;
    return root;
  }
};

TEST_F(Packages, DebianPackageHoldsTheTreeAndRunsOnceUnpacked) {
  std::string deb = Package(".deb");
  ASSERT_FALSE(deb.empty());
  vxtest::RunResult r = vxtest::Run({"dpkg-deb", "-c", deb});
  ASSERT_EQ(r.status, 0) << r.err;
  // Beside the tree, what Debian looks for in its own places.
  std::set<std::string> outside;
  EXPECT_EQ(Entries(r.out, "./opt/vx/", &outside), TreeFiles(Moved()));
  EXPECT_EQ(outside, (std::set<std::string>{"./etc/profile.d/vx.sh", "./usr/share/doc/vx/changelog.gz",
                                            "./usr/share/doc/vx/copyright"}));

  r = vxtest::Run({"dpkg-deb", "-f", deb, "Package", "Version", "Depends"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Version: " + std::string(VX_VERSION) + "\n"), std::string::npos) << r.out;
  std::string depends = r.out.substr(r.out.find("Depends:"));
  for (const char *dep : {"zlib1g", "rcs", "libc6"})
    EXPECT_NE(depends.find(dep), std::string::npos) << depends;

  std::unique_ptr<vxtest::TempDir> unpacked = Unpacked(deb);
  vxtest::TempDir &root = *unpacked;
  EXPECT_EQ(PathsAfter(". " + root.Sub("etc/profile.d/vx.sh")),
            "/opt/vx/bin:/usr/bin:/bin\n/opt/vx/share/man:\n");
  r = RunThere({root.Sub("opt/vx/bin/vxdiff"), "--version"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "vxdiff (vx) " VX_VERSION "\n");
  r = RunThere({root.Sub("opt/vx/bin/gdmhost"), root.Sub("opt/vx/lib/libgdmvx_sh.so"), "name"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("answer: \"vx\""), std::string::npos) << r.out;
}

// Debian's checker finds no error in either package but the one a site
// package under /opt carries by design.
TEST_F(Packages, LintianFindsNoErrorButTheOptOne) {
  const std::set<std::string> kByDesign = {
      // The package installs under /opt/vx, as an add-on a site keeps apart:
      // its stand-in platform libraries must never be on the system's
      // library path, and a site mounts or moves the prefix as a whole.
      "dir-or-file-in-opt",
  };
  for (const char *suffix : {".deb", ".ddeb"}) {
    std::string package = Package(suffix);
    ASSERT_FALSE(package.empty()) << suffix;
    vxtest::RunOptions opts;
    opts.timeoutSeconds = 600;
    vxtest::RunResult r = vxtest::Run({"lintian", "--no-tag-display-limit", package}, opts);
    ASSERT_LE(r.status, 2) << "lintian did not run (scripts/deps.sh installs it): " << r.err;
    for (const std::string &line : Lines(r.out)) {
      if (line.compare(0, 3, "E: ") != 0) continue;
      std::istringstream words(line);
      std::string level, who, tag;
      words >> level >> who >> tag;
      EXPECT_EQ(kByDesign.count(tag), 1u) << line;
    }
  }
}

// What Debian asks of the binaries it ships: stripped, with the debug
// information in vx-dbgsym under their build ids; in an optimised build
// also bound at start and with fortified functions.
TEST_F(Packages, DebianBinariesAreStrippedWithTheirDebugInformationApart) {
  std::unique_ptr<vxtest::TempDir> deb = Unpacked(Package(".deb"));
  std::unique_ptr<vxtest::TempDir> ddeb = Unpacked(Package(".ddeb"));
  int elves = 0;
  for (const std::string &f : TreeFiles(deb->path())) {
    std::string path = deb->Sub(f);
    if (!IsElf(path)) continue;
    ++elves;
    vxtest::RunResult r = vxtest::Run({"readelf", "-S", "-n", "-d", "-W", path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find(".debug_info"), std::string::npos) << f;
    EXPECT_EQ(r.out.find(".symtab"), std::string::npos) << f;
    size_t at = r.out.find("Build ID: ");
    ASSERT_NE(at, std::string::npos) << f;
    std::string id = r.out.substr(at + 10, r.out.find('\n', at) - at - 10);
    EXPECT_TRUE(vxtest::FileExists(
        ddeb->Sub("usr/lib/debug/.build-id/" + id.substr(0, 2) + "/" + id.substr(2) + ".debug")))
        << f << " " << id;
#ifdef VX_HARDENED
    EXPECT_NE(r.out.find("BIND_NOW"), std::string::npos) << f;
#endif
  }
  EXPECT_GT(elves, 0);
#ifdef VX_HARDENED
  for (const char *program : {"vxskillserver", "vxfisrv", "vxtestd", "vxdiff"}) {
    vxtest::RunResult r =
        vxtest::Run({"readelf", "--dyn-syms", "-W", deb->Sub(std::string("opt/vx/bin/") + program)});
    EXPECT_NE(r.out.find("_chk@"), std::string::npos) << program << " calls no fortified function";
  }
#endif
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
