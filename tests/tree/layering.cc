/*
 * Parses a Markdown table of folders and the includes they are allowed, judges the table by
 * itself, then compares the #include lines of a source tree with it. ReadTable yields a map that
 * CheckStandIns and CheckCycles judge alone; TreeCheck adds to it the headers that the CMake files
 * offer and takes the source files one by one. Faults are appended as lines of text to one shared
 * vector, in the order they are found. TreeCheck also collects which table entries an include has
 * used, so Unused gives a true answer only after File has seen the whole list of files.
 */
#include "layering.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <utility>

namespace layering {
namespace {

namespace fs = std::filesystem;

struct Folder {
  std::string kind;                // "product", "stand-in", "tests" or "harness"
  std::vector<std::string> allow;  // folders, single headers, or "*"
};

using Table = std::map<std::string, Folder>;

// Files of these folders are not held to their own allow list, so an entry such as "*" needs no
// expansion. Nor are their offered headers read or their unused entries reported.
bool FreeToInclude(const Folder &f) { return f.kind == "tests" || f.kind == "harness"; }

// The words between backticks of one table cell.
std::vector<std::string> Names(const std::string &cell) {
  std::vector<std::string> names;
  for (size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open + 1)) {
    size_t close = cell.find('`', open + 1);
    if (close == std::string::npos) break;
    names.push_back(cell.substr(open + 1, close - open - 1));
    // Go on from the closing backtick, so that the text between two names is not taken for a name.
    open = close;
  }
  return names;
}

// Dropping the leading '|' puts the name cell at index 0, and a final '|' adds no empty cell: "| a
// | b | c |" gives three. The row must not be empty, or substr(1) throws.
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
    // The column titles and the dashes below them have no backtick after "| ", so they are passed
    // over without a fault.
    if (!inSection || line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells = Cells(line);
    std::vector<std::string> name = Names(cells.empty() ? "" : cells[0]);
    // A blank third cell is accepted and allows nothing beyond the folder itself; a missing one
    // makes the row unreadable.
    if (cells.size() < 3 || name.size() != 1) {
      problems->push_back("unreadable table row: " + line);
      continue;
    }
    std::string kind = cells[1];
    kind.erase(0, kind.find_first_not_of(' '));
    // For a blank cell the search gives npos, and npos + 1 wraps to 0, so the erase stays in
    // range.
    kind.erase(kind.find_last_not_of(' ') + 1);
    // A later row with the same name replaces the earlier one.
    table[name[0]] = Folder{kind, Names(cells[2])};
  }
  if (table.empty()) problems->push_back("no layering table in the document");
  return table;
}

// What files of `folder` may include: folders and single headers, following
// the table through the folders it names.
std::set<std::string> Allowed(const Table &table, const std::string &folder) {
  // The folder is in its own set, so includes within it pass the table check.
  std::set<std::string> allowed{folder};
  std::vector<std::string> todo{folder};
  while (!todo.empty()) {
    auto it = table.find(todo.back());
    todo.pop_back();
    if (it == table.end()) continue;
    for (const std::string &name : it->second.allow) {
      // Following a name only when it is new ends the walk even if the table holds a cycle.
      if (!allowed.insert(name).second) continue;
      // A single header is allowed by itself and does not bring in what its folder may include.
      if (name.find('/') == std::string::npos) todo.push_back(name);
    }
  }
  return allowed;
}

void CheckStandIns(const Table &table, std::vector<std::string> *problems) {
  for (const auto &[name, folder] : table) {
    if (folder.kind != "product") continue;
    for (const std::string &allowed : folder.allow) {
      auto other = table.find(allowed);
      if (other != table.end() && other->second.kind == "stand-in")
        problems->push_back("product folder " + name + " may include the whole stand-in " + allowed);
    }
  }
}

// A cycle makes two folders one layer in all but name; a single header
// counts as its folder here.
void CheckCycles(const Table &table, std::vector<std::string> *problems) {
  std::map<std::string, std::set<std::string>> reach;
  for (const auto &[name, folder] : table) {
    if (FreeToInclude(folder)) continue;
    // An entry host/api.h is cut to host, so net allowing that header while host allows net is
    // found as a pair.
    for (const std::string &allowed : Allowed(table, name))
      reach[name].insert(allowed.substr(0, allowed.find('/')));
  }
  // The test other > name reports a pair once and skips the folder itself; reach.count keeps
  // operator[] from adding folders to the map while it is being walked.
  for (const auto &[name, folders] : reach)
    for (const std::string &other : folders)
      if (other > name && reach.count(other) && reach[other].count(name))
        problems->push_back("folders " + name + " and " + other + " may include each other");
}

// The headers a folder offers to others, from its vx_public_headers calls:
// a call without HEADERS offers everything under its CMakeLists.txt.
class Faces {
 public:
  void Read(const std::string &root, const std::string &folder);
  bool Offers(const std::string &path) const {
    if (headers.count(path)) return true;
    for (const std::string &p : prefixes)
      if (path.rfind(p, 0) == 0) return true;
    return false;
  }

 private:
  void ReadCalls(const std::string &text, const std::string &dir);

  std::set<std::string> headers;      // "client/clientapi.h"
  std::vector<std::string> prefixes;  // "gdm/"
};

void Faces::Read(const std::string &root, const std::string &folder) {
  // A listed folder that does not exist offers nothing.
  if (!fs::is_directory(root + "/" + folder)) return;
  for (const auto &entry : fs::recursive_directory_iterator(root + "/" + folder)) {
    if (entry.path().filename() != "CMakeLists.txt") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    ReadCalls(text.str(), fs::relative(entry.path().parent_path(), root).string());
  }
}

void Faces::ReadCalls(const std::string &text, const std::string &dir) {
  std::string code;
  std::stringstream in(text);
  // Comments go first, so a ')' inside one cannot end a call early. The newline keeps the words of
  // neighbouring lines apart.
  for (std::string line; std::getline(in, line);) code += line.substr(0, line.find('#')) + "\n";
  const std::string kCall = "vx_public_headers(";
  for (size_t at = code.find(kCall); at != std::string::npos; at = code.find(kCall, at + 1)) {
    size_t end = code.find(')', at);
    std::stringstream args(code.substr(at + kCall.size(), end - at - kCall.size()));
    std::vector<std::string> words{std::istream_iterator<std::string>(args), {}};
    // In support/CMakeLists.txt the words "s HEADERS a.h" give support/a.h; what stands before
    // HEADERS is not taken for a header.
    auto listed = std::find(words.begin(), words.end(), "HEADERS");
    if (listed == words.end()) prefixes.push_back(dir + "/");
    for (auto it = listed == words.end() ? listed : listed + 1; it < words.end(); ++it)
      headers.insert(dir + "/" + *it);
  }
}

struct Include {
  std::string path;
  bool angle = false;
  std::string Shown() const { return angle ? "<" + path + ">" : "\"" + path + "\""; }
};

// The name of an #include line, or false for any other line.
bool ReadInclude(const std::string &line, Include *inc) {
  size_t hash = line.find_first_not_of(" \t");
  if (hash == std::string::npos || line[hash] != '#') return false;
  size_t word = line.find_first_not_of(" \t", hash + 1);
  if (word == std::string::npos || line.compare(word, 7, "include") != 0) return false;
  // Whichever opener comes first decides the closer, so a quote in a trailing comment does no
  // harm.
  size_t open = line.find_first_of("\"<", word + 7);
  if (open == std::string::npos) return false;
  size_t close = line.find(line[open] == '<' ? '>' : '"', open + 1);
  if (close == std::string::npos) return false;
  inc->path = line.substr(open + 1, close - open - 1);
  inc->angle = line[open] == '<';
  return true;
}

bool IsSource(const fs::path &p) {
  static const std::set<std::string> kExtensions{".c", ".cc", ".cpp", ".h", ".hpp", ".inc"};
  return kExtensions.count(p.extension().string()) != 0;
}

// The source files of the tree, relative and in name order, so the report
// reads the same on every file system.
std::vector<std::string> SourceFiles(const std::string &root) {
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string base = it->path().filename().string();
    // These folders are skipped at any depth, along with what lies below them.
    if (it->is_directory() && (base[0] == '.' || base.rfind("build", 0) == 0)) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && IsSource(it->path()))
      files.push_back(fs::relative(it->path(), root).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Without a '/' the whole path comes back, which callers use to recognise a name that has no
// folder.
std::string FirstPart(const std::string &path) { return path.substr(0, path.find('/')); }

// The includes of every file checked against the table and the faces.
class TreeCheck {
 public:
  // The table is kept by reference and must outlive this object. The offers are read once, before
  // the first file is checked.
  TreeCheck(const std::string &root, const Table &table, std::vector<std::string> *problems)
      : root(root), table(table), problems(problems) {
    for (const auto &[name, folder] : table)
      if (!FreeToInclude(folder)) faces[name].Read(root, name);
  }
  void File(const std::string &rel);
  void Unused();

 private:
  void One(const std::string &rel, int line, const Include &inc);
  // A folder with no entry in faces, such as a test folder or one missing from the table, has no
  // internal headers.
  bool Offers(const std::string &path) const {
    auto it = faces.find(FirstPart(path));
    return it == faces.end() || it->second.Offers(path);
  }

  const std::string root;
  const Table &table;
  std::vector<std::string> *problems;
  std::map<std::string, Faces> faces;
  // Folders already reported, so that only the first file of each is named.
  std::set<std::string> unknown;
  std::set<std::pair<std::string, std::string>> used;  // folder, table entry
};

void TreeCheck::File(const std::string &rel) {
  std::string folder = FirstPart(rel);
  if (folder == rel) return;  // a file at the top
  if (!table.count(folder)) {
    if (unknown.insert(folder).second)
      problems->push_back(rel + ": folder " + folder + " is not in the table");
    return;
  }
  std::ifstream in(root + "/" + rel);
  std::string line;
  Include inc;
  for (int number = 1; std::getline(in, line); ++number)
    if (ReadInclude(line, &inc)) One(rel, number, inc);
}

void TreeCheck::One(const std::string &rel, int line, const Include &inc) {
  std::string folder = FirstPart(rel), other = FirstPart(inc.path);
  if (other == inc.path) return;  // beside the including file
  // A system header may share its folder's name with one of ours.
  if (inc.angle && (!table.count(other) || !fs::exists(root + "/" + inc.path))) return;
  std::string where = rel + ":" + std::to_string(line) + ": ";
  const Folder &entry = table.at(folder);
  if (!FreeToInclude(entry)) {
    std::set<std::string> allowed = Allowed(table, folder);
    if (!allowed.count(other) && !allowed.count(inc.path)) {
      problems->push_back(where + folder + " may not include " + inc.Shown());
      return;
    }
    // Only the folder's own entries count as used. If host reaches support through net, its
    // include of support/a.h marks nothing for host.
    for (const std::string &name : entry.allow)
      if (name == other || name == inc.path) used.insert({folder, name});
  }
  if (Offers(inc.path)) return;
  if (other == folder) {
    // Other folders may include an offered header, so it must not pull in an internal one; the
    // folder's remaining files may.
    if (Offers(rel))
      problems->push_back(where + "the offered " + rel + " includes " + inc.Shown() + ", internal to " +
                          folder);
    return;
  }
  // tests/support/s_test.cc gives support and may name its internals; tests/t.cc gives t.cc and so
  // mirrors no folder.
  std::string mirrored = FirstPart(rel.substr(rel.find('/') + 1));
  if (entry.kind == "harness" || (entry.kind == "tests" && mirrored == other)) return;
  problems->push_back(where + folder + " may not include " + inc.Shown() + ", internal to " + other);
}

void TreeCheck::Unused() {
  for (const auto &[name, folder] : table) {
    if (FreeToInclude(folder)) continue;
    for (const std::string &allowed : folder.allow)
      if (!used.count({name, allowed}))
        problems->push_back("the table lets " + name + " include " + allowed + ", but no file of " + name +
                            " does");
  }
}

}  // namespace

std::vector<std::string> CheckTable(const std::string &doc) {
  std::vector<std::string> problems;
  Table table = ReadTable(doc, &problems);
  CheckStandIns(table, &problems);
  CheckCycles(table, &problems);
  return problems;
}

std::vector<std::string> Check(const std::string &root, const std::string &doc) {
  std::vector<std::string> problems = CheckTable(doc);
  std::vector<std::string> ignored;
  // CheckTable has already reported the reading faults, so those of this second read are dropped
  // rather than listed twice.
  Table table = ReadTable(doc, &ignored);
  TreeCheck tree(root, table, &problems);
  for (const std::string &rel : SourceFiles(root)) tree.File(rel);
  tree.Unused();
  return problems;
}

}  // namespace layering
