// The "Life of a command" walk in docs/architecture.md names functions by
// file; each must still be defined there, or the page leads a newcomer to
// code that moved. A small fixture tree shows what counts as a definition.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testenv.h"

namespace {

const char kSection[] = "## Life of a command";

// The text of the section up to the next heading of its level.
std::string Section(const std::string &doc) {
  size_t start = doc.find(std::string(kSection) + "\n");
  if (start == std::string::npos) return "";
  size_t end = doc.find("\n## ", start + 1);
  return doc.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool IdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':'; }

// A definition starts at the left margin (code at namespace scope is not
// indented here), names the function or table whole and is no forward
// declaration.
bool Defines(const std::string &line, const std::string &name) {
  if (line.empty() || std::isspace(static_cast<unsigned char>(line[0])) || line[0] == '/' || line[0] == '#')
    return false;
  if (line.back() == ';') return false;
  for (size_t at = line.find(name); at != std::string::npos; at = line.find(name, at + 1)) {
    size_t after = at + name.size();
    if (at > 0 && IdentChar(line[at - 1])) continue;
    if (after < line.size() &&
        (line[after] == '(' || line[after] == '[' || line.compare(after, 2, " =") == 0))
      return true;
  }
  return false;
}

// One line for each `file:function` of the section that does not hold.
std::vector<std::string> Check(const std::string &root, const std::string &doc) {
  std::string text = Section(doc);
  if (text.empty()) return {"no \"" + std::string(kSection) + "\" section"};
  static const std::regex kQuoted("`([^`]*)`");
  static const std::regex kLooksLike("\\.(cc|c|h):");
  static const std::regex kPointer("([A-Za-z0-9_/]+\\.(?:cc|c|h)):([A-Za-z_][A-Za-z0-9_:]*)");
  std::vector<std::string> problems;
  int pointers = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), kQuoted), end; it != end; ++it) {
    std::string quoted = (*it)[1];
    std::smatch m;
    if (!std::regex_match(quoted, m, kPointer)) {
      if (std::regex_search(quoted, kLooksLike)) problems.push_back(quoted + ": not a file:function");
      continue;
    }
    ++pointers;
    std::string file = m[1], name = m[2];
    std::ifstream in(root + "/" + file);
    if (!in) {
      problems.push_back(quoted + ": there is no " + file);
      continue;
    }
    bool found = false;
    for (std::string line; !found && std::getline(in, line);) found = Defines(line, name);
    if (!found) problems.push_back(quoted + ": " + file + " does not define " + name);
  }
  if (!pointers) problems.push_back("the section names no file:function");
  return problems;
}

TEST(LifeOfACommand, EveryFunctionItNamesIsDefinedWhereItSays) {
  std::string root = vxtest::SourceDir();
  std::vector<std::string> problems = Check(root, vxtest::ReadFile(root + "/docs/architecture.md"));
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
}

TEST(LifeOfACommand, CountsOnlyDefinitionsAtTheMargin) {
  vxtest::TempDir tree;
  vxtest::WriteFile(tree.Sub("a/a.cc"),
                    "void Helper(int);\n"
                    "void Api::Run(int n) {\n"
                    "  Helper(n);\n"
                    "}\n"
                    "const Entry kTable[] = {\n"
                    "int RunTagged(int x) { return x; }\n"
                    "// Old(int) was here\n");
  struct Case {
    const char *pointer;
    const char *problem;  // "" when it holds
  } cases[] = {
      {"a/a.cc:Api::Run", ""},
      {"a/a.cc:kTable", ""},
      {"a/a.cc:RunTagged", ""},
      {"a/a.cc:Helper", "a/a.cc:Helper: a/a.cc does not define Helper"},
      {"a/a.cc:Run", "a/a.cc:Run: a/a.cc does not define Run"},
      {"a/a.cc:Other::Run", "a/a.cc:Other::Run: a/a.cc does not define Other::Run"},
      {"a/a.cc:Old", "a/a.cc:Old: a/a.cc does not define Old"},
      {"a/b.cc:Api::Run", "a/b.cc:Api::Run: there is no a/b.cc"},
      {"a/A.cc:Api::Run", "a/A.cc:Api::Run: there is no a/A.cc"},
      {"a/a.cc:Api::Run()", "a/a.cc:Api::Run(): not a file:function"},
  };
  for (const Case &c : cases) {
    std::string doc = "# A\n\n" + std::string(kSection) + "\n\n1. `" + c.pointer +
                      "` then `a/a.cc:kTable`\n\n## Next\n`a/b.cc:X`\n";
    std::vector<std::string> want;
    if (*c.problem) want.push_back(c.problem);
    EXPECT_EQ(Check(tree.path(), doc), want) << c.pointer;
  }
  EXPECT_EQ(Check(tree.path(), "# A\n"), (std::vector<std::string>{"no \"## Life of a command\" section"}));
  EXPECT_EQ(Check(tree.path(), std::string(kSection) + "\n`a/a.cc` only\n"),
            (std::vector<std::string>{"the section names no file:function"}));
}

}  // namespace
