// Tests mirror the tree: every folder under tests/ is named after the folder
// of the tree whose code it tests, down to subfolders (tests/i18n/jp/ for
// i18n/jp/). Only the inputs and the checks of the tree as a whole stand
// apart.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "testenv.h"

namespace {

namespace fs = std::filesystem;

// The folders of tests/ that belong to no one folder of the tree.
const std::set<std::string> kWholeTree{"data", "install", "tree"};

// One line for each folder of root/tests with no twin at root, in name order.
std::vector<std::string> Misplaced(const std::string &root) {
  std::set<std::string> found;
  fs::path tests = fs::path(root) / "tests";
  for (auto it = fs::recursive_directory_iterator(tests); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_directory()) continue;
    std::string rel = fs::relative(it->path(), tests).string();
    if (kWholeTree.count(rel)) {
      it.disable_recursion_pending();
      continue;
    }
    if (!fs::is_directory(fs::path(root) / rel))
      found.insert("tests/" + rel + " mirrors no folder of the tree");
  }
  return {found.begin(), found.end()};
}

TEST(Mirror, EveryTestFolderIsNamedAfterAFolderOfTheTree) {
  std::vector<std::string> misplaced = Misplaced(vxtest::SourceDir());
  EXPECT_TRUE(misplaced.empty()) << ::testing::PrintToString(misplaced);
}

TEST(Mirror, NamesFoldersBesideTheirSubsystemOrAtTheWrongDepth) {
  vxtest::TempDir tree;
  for (const char *dir : {"i18n/jp", "gdm", "tests/i18n/jp", "tests/i18n_jp", "tests/gdm/jp",
                          "tests/data/any", "tests/tree/fixtures"})
    fs::create_directories(tree.Sub(dir));
  EXPECT_EQ(Misplaced(tree.path()),
            (std::vector<std::string>{"tests/gdm/jp mirrors no folder of the tree",
                                      "tests/i18n_jp mirrors no folder of the tree"}));
}

}  // namespace
