// The layering of the tree: every #include between folders of product code
// must be allowed by the table in docs/architecture.md, and a product folder
// may name a stand-in only by a single interface header. The checker runs on
// the real tree and on small fixture trees that hold the faults it must find.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testenv.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
  std::string kind;                // "product", "stand-in" or "tests"
  std::vector<std::string> allow;  // folders, single headers, or "*"
};

using Table = std::map<std::string, Folder>;

// The words between backticks of one table cell.
std::vector<std::string> Names(const std::string &cell) {
  std::vector<std::string> names;
  for (size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open + 1)) {
    size_t close = cell.find('`', open + 1);
    if (close == std::string::npos) break;
    names.push_back(cell.substr(open + 1, close - open - 1));
    open = close;
  }
  return names;
}

std::vector<std::string> Cells(const std::string &row) {
  std::vector<std::string> cells;
  std::stringstream in(row.substr(1));
  std::string cell;
  while (std::getline(in, cell, '|')) cells.push_back(cell);
  return cells;
}

// The rows of the table under "## Allowed includes between folders".
Table ReadTable(const std::string &doc, std::vector<std::string> *problems) {
  Table table;
  std::stringstream in(doc);
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) inSection = line == "## Allowed includes between folders";
    if (!inSection || line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells = Cells(line);
    std::vector<std::string> name = Names(cells.empty() ? "" : cells[0]);
    if (cells.size() < 3 || name.size() != 1) {
      problems->push_back("unreadable table row: " + line);
      continue;
    }
    std::string kind = cells[1];
    kind.erase(0, kind.find_first_not_of(' '));
    kind.erase(kind.find_last_not_of(' ') + 1);
    table[name[0]] = Folder{kind, Names(cells[2])};
  }
  if (table.empty()) problems->push_back("no layering table in the document");
  return table;
}

// What files of `folder` may include: folders and single headers, following
// the table through the folders it names.
std::set<std::string> Allowed(const Table &table, const std::string &folder) {
  std::set<std::string> allowed{folder};
  std::vector<std::string> todo{folder};
  while (!todo.empty()) {
    auto it = table.find(todo.back());
    todo.pop_back();
    if (it == table.end()) continue;
    for (const std::string &name : it->second.allow) {
      if (!allowed.insert(name).second) continue;
      if (name.find('/') == std::string::npos) todo.push_back(name);
    }
  }
  return allowed;
}

// "folder/..." of a quoted include, or "" for a name without a folder.
std::string Included(const std::string &line) {
  size_t hash = line.find_first_not_of(" \t");
  if (hash == std::string::npos || line[hash] != '#') return "";
  size_t word = line.find_first_not_of(" \t", hash + 1);
  if (word == std::string::npos || line.compare(word, 7, "include") != 0) return "";
  size_t open = line.find('"', word + 7);
  size_t close = open == std::string::npos ? open : line.find('"', open + 1);
  if (close == std::string::npos) return "";
  return line.substr(open + 1, close - open - 1);
}

bool IsSource(const fs::path &p) {
  static const std::set<std::string> kExtensions{".c", ".cc", ".cpp", ".h", ".hpp", ".inc"};
  return kExtensions.count(p.extension().string()) != 0;
}

// Every violation in the tree at `root`, one line each: "file:line: text".
std::vector<std::string> Check(const std::string &root, const std::string &doc) {
  std::vector<std::string> problems;
  Table table = ReadTable(doc, &problems);
  for (const auto &[name, folder] : table) {
    if (folder.kind != "product") continue;
    for (const std::string &allowed : folder.allow) {
      auto other = table.find(allowed);
      if (other != table.end() && other->second.kind == "stand-in")
        problems.push_back("product folder " + name + " may include the whole stand-in " + allowed);
    }
  }
  // A cycle makes two folders one layer in all but name; a single header
  // counts as its folder here.
  std::map<std::string, std::set<std::string>> reach;
  for (const auto &entry : table)
    for (const std::string &allowed : Allowed(table, entry.first))
      reach[entry.first].insert(allowed.substr(0, allowed.find('/')));
  for (const auto &[name, folders] : reach) {
    if (table[name].kind == "tests") continue;
    for (const std::string &other : folders)
      if (other > name && reach.count(other) && reach[other].count(name))
        problems.push_back("folders " + name + " and " + other + " may include each other");
  }

  // In name order, so the report reads the same on every file system.
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string base = it->path().filename().string();
    if (it->is_directory() && (base[0] == '.' || base.rfind("build", 0) == 0)) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && IsSource(it->path()))
      files.push_back(fs::relative(it->path(), root).string());
  }
  std::sort(files.begin(), files.end());

  std::set<std::string> unknown;
  for (const std::string &rel : files) {
    std::string folder = rel.substr(0, rel.find('/'));
    if (folder == rel) continue;  // a file at the top
    auto entry = table.find(folder);
    if (entry == table.end()) {
      if (unknown.insert(folder).second)
        problems.push_back(rel + ": folder " + folder + " is not in the table");
      continue;
    }
    if (entry->second.kind == "tests") continue;
    std::set<std::string> allowed = Allowed(table, folder);
    std::ifstream in(root + "/" + rel);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::string path = Included(line);
      size_t slash = path.find('/');
      if (slash == std::string::npos) continue;  // beside the including file
      if (allowed.count(path.substr(0, slash)) || allowed.count(path)) continue;
      problems.push_back(rel + ":" + std::to_string(number) + ": " + folder + " may not include \"" + path +
                         "\"");
    }
  }
  return problems;
}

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

// A small tree with the table of the real one cut down to three folders.
class LayeringFixture : public ::testing::Test {
 protected:
  const std::string kDoc =
      "# Architecture\n\n## Allowed includes between folders\n\n"
      "| folder | kind | may include |\n| --- | --- | --- |\n"
      "| `support` | product | |\n"
      "| `net` | product | `support` |\n"
      "| `host` | stand-in | `net` |\n"
      "| `tests` | tests | `*` |\n";

  void Write(const std::string &rel, const std::string &text) { vxtest::WriteFile(tree.Sub(rel), text); }
  std::vector<std::string> Problems() { return Check(tree.path(), kDoc); }

  vxtest::TempDir tree;
};

TEST_F(LayeringFixture, AllowsDownwardAndTransitiveIncludes) {
  Write("support/a.h", "#include <cstdio>\n#include \"b.h\"\n");
  Write("net/n.cc", "#include \"net/n.h\"\n#include \"support/a.h\"\n");
  Write("host/h.cc", "#include \"support/a.h\"\n#include \"net/n.h\"\n");
  Write("tests/t.cc", "#include \"host/h.h\"\n");
  EXPECT_TRUE(Problems().empty()) << Join(Problems());
}

TEST_F(LayeringFixture, NamesFileAndLineOfAnUpwardInclude) {
  Write("support/a.cc", "#include \"support/a.h\"\n\n  #  include \"net/n.h\"  // upward\n");
  Write("net/n.cc", "#include \"host/h.h\"\n");
  EXPECT_EQ(Problems(), (std::vector<std::string>{"net/n.cc:1: net may not include \"host/h.h\"",
                                                  "support/a.cc:3: support may not include \"net/n.h\""}));
}

TEST_F(LayeringFixture, RefusesAFolderMissingFromTheTable) {
  Write("extra/x.cc", "#include \"support/a.h\"\n");
  Write("extra/y.cc", "\n");
  EXPECT_EQ(Problems(), (std::vector<std::string>{"extra/x.cc: folder extra is not in the table"}));
}

// Three folders in a ring, a product folder and the stand-in whose header it
// names including each other, and a stand-in above its header's user.
TEST(Layering, RefusesFoldersThatMayIncludeEachOther) {
  vxtest::TempDir tree;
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
  EXPECT_EQ(Check(tree.path(), doc),
            (std::vector<std::string>{
                "folders a and b may include each other", "folders a and c may include each other",
                "folders b and c may include each other", "folders host and net may include each other"}));
}

TEST(Layering, ProductMayNameOnlyAStandInHeader) {
  vxtest::TempDir tree;
  std::string doc =
      "## Allowed includes between folders\n"
      "| `host` | stand-in | |\n"
      "| `good` | product | `host/api.h` |\n"
      "| `bad` | product | `host` |\n";
  EXPECT_EQ(Check(tree.path(), doc),
            (std::vector<std::string>{"product folder bad may include the whole stand-in host"}));
}

}  // namespace
