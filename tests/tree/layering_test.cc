// The layering of the tree: every #include between folders must be allowed
// by the table in docs/architecture.md and name a header its folder offers.
// The checker runs on the real tree and on small fixture trees that hold the
// faults it must find.

#include "layering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testenv.h"

namespace {

using layering::Check;
using layering::CheckTable;

std::string Join(const std::vector<std::string> &lines) {
  std::string all;
  for (const std::string &l : lines) all += l + "\n";
  return all;
}

TEST(Layering, EveryIncludeOfTheTreeIsInTheTable) {
  std::string root = vxtest::SourceDir();
  std::vector<std::string> problems = Check(root, vxtest::ReadFile(root + "/docs/architecture.md"));
  EXPECT_TRUE(problems.empty()) << Join(problems);
}

// A small tree with the table of the real one cut down to a few folders;
// every entry of the table is used, support offers a.h but not secret.h.
class LayeringFixture : public ::testing::Test {
 protected:
  const std::string kDoc =
      "# Architecture\n\n## Allowed includes between folders\n\n"
      "| folder | kind | may include |\n| --- | --- | --- |\n"
      "| `support` | product | |\n"
      "| `net` | product | `support` |\n"
      "| `host` | stand-in | `net` |\n"
      "| `tests` | tests | `*` |\n"
      "| `fuzz` | harness | `*` |\n";

  void SetUp() override {
    Write("support/CMakeLists.txt",
          "add_library(s a.cc)\nvx_public_headers(s HEADERS\n  a.h) # not secret.h\n");
    Write("support/a.h", "#include <cstdio>\n#include \"b.h\"\n");
    Write("support/secret.h", "\n");
    Write("net/CMakeLists.txt", "vx_public_headers(n)\n");
    Write("net/n.h", "#include \"support/a.h\"\n");
    Write("host/CMakeLists.txt", "vx_public_headers(h)\n");
    Write("host/h.cc", "#include \"net/n.h\"\n");
  }
  void Write(const std::string &rel, const std::string &text) { vxtest::WriteFile(tree.Sub(rel), text); }
  std::vector<std::string> Problems() { return Check(tree.path(), kDoc); }

  vxtest::TempDir tree;
};

TEST_F(LayeringFixture, AllowsDownwardAndTransitiveIncludes) {
  Write("net/n.cc", "#include \"net/n.h\"\n#include \"support/a.h\"\n");
  Write("host/h2.cc", "#include \"support/a.h\"\n#include <net/n.h>\n");
  Write("tests/t.cc", "#include \"host/h.h\"\n");
  EXPECT_TRUE(Problems().empty()) << Join(Problems());
}

TEST_F(LayeringFixture, NamesFileAndLineOfAnUpwardInclude) {
  Write("support/a.cc", "#include \"support/a.h\"\n\n  #  include \"net/n.h\"  // upward\n");
  Write("net/n.cc", "#include \"host/h.h\"\n");
  EXPECT_EQ(Problems(), (std::vector<std::string>{"net/n.cc:1: net may not include \"host/h.h\"",
                                                  "support/a.cc:3: support may not include \"net/n.h\""}));
}

// An angle-bracket name is ours when the tree holds the file; otherwise it
// is the system's, even in a folder named like one of ours.
TEST_F(LayeringFixture, ReadsAngleBracketIncludesOfTheTree) {
  Write("support/c.cc", "#include <net/n.h>\n#include <net/absent.h>\n#include <sys/stat.h>\n");
  EXPECT_EQ(Problems(), (std::vector<std::string>{"support/c.cc:1: support may not include <net/n.h>"}));
}

TEST_F(LayeringFixture, RefusesAFolderMissingFromTheTable) {
  Write("extra/x.cc", "#include \"support/a.h\"\n");
  Write("extra/y.cc", "\n");
  EXPECT_EQ(Problems(), (std::vector<std::string>{"extra/x.cc: folder extra is not in the table"}));
}

// Internal headers: the own folder and the tests that mirror it may name
// them, a harness too; another folder, another folder's tests and a header
// the folder offers may not.
TEST_F(LayeringFixture, RefusesAnInternalHeaderFromAnotherFolder) {
  struct Case {
    const char *file;
    bool refused;
  } cases[] = {
      {"support/b.cc", false}, {"tests/support/s_test.cc", false}, {"fuzz/f_fuzz.cc", false},
      {"net/x.cc", true},      {"tests/net/n_test.cc", true},      {"support/a.h", true},
  };
  for (const Case &c : cases) Write(c.file, "\n#include \"support/secret.h\"\n");
  EXPECT_EQ(Problems(),
            (std::vector<std::string>{
                "net/x.cc:2: net may not include \"support/secret.h\", internal to support",
                "support/a.h:2: the offered support/a.h includes \"support/secret.h\", internal to support",
                "tests/net/n_test.cc:2: tests may not include \"support/secret.h\", internal to support",
            }));
  for (const Case &c : cases)
    EXPECT_EQ(Join(Problems()).find(c.file) != std::string::npos, c.refused) << c.file;
}

TEST_F(LayeringFixture, ReportsATableEntryNoIncludeUses) {
  std::string doc = kDoc + "| `tool` | stand-in | `net` `support/a.h` |\n";
  Write("tool/t.cc", "#include \"support/a.h\"\n");
  EXPECT_EQ(Check(tree.path(), doc),
            (std::vector<std::string>{"the table lets tool include net, but no file of tool does"}));
}

// Three folders in a ring, a product folder and the stand-in whose header it
// names including each other, and a stand-in above its header's user.
TEST(Layering, RefusesFoldersThatMayIncludeEachOther) {
  std::string doc =
      "## Allowed includes between folders\n"
      "| `a` | product | `b` |\n"
      "| `b` | product | `c` |\n"
      "| `c` | product | `a` |\n"
      "| `net` | product | `host/api.h` |\n"
      "| `host` | stand-in | `net` |\n"
      "| `e` | product | `lib/api.h` |\n"
      "| `lib` | stand-in | |\n"
      "| `tool` | stand-in | `e` |\n";
  EXPECT_EQ(CheckTable(doc),
            (std::vector<std::string>{
                "folders a and b may include each other", "folders a and c may include each other",
                "folders b and c may include each other", "folders host and net may include each other"}));
}

TEST(Layering, ProductMayNameOnlyAStandInHeader) {
  std::string doc =
      "## Allowed includes between folders\n"
      "| `host` | stand-in | |\n"
      "| `good` | product | `host/api.h` |\n"
      "| `bad` | product | `host` |\n";
  EXPECT_EQ(CheckTable(doc),
            (std::vector<std::string>{"product folder bad may include the whole stand-in host"}));
}

}  // namespace
