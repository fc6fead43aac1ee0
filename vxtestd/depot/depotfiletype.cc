/*
 * Reduces file type names to one spelling and chooses a type for a depot path from a typemap. Type
 * names pass through TypeParts: SplitType takes them apart and Join writes them back in a fixed
 * order, so equal types compare equal as strings. A typemap's text is checked by ParseTypeMapForm,
 * which stores canonical types, and MapFileType then tries each line with MatchDepotPattern.
 * Nothing is kept between calls except the constant default map.
 */
#include "vxtestd/depot/depotfiletype.h"

#include <cstring>

#include "vxtestd/depot/depotstore.h"

namespace {

// Patterns are short; a longer one is refused, which also bounds the
// work of matching it.
constexpr size_t kMaxPattern = 1024;

// `base` is "text", "binary", or empty when only modifiers were given.
struct TypeParts {
  std::string base;  // without the "x"
  bool exec = false, exclusive = false;
};

// Adds to `p` without clearing it, which lets CanonicalFileType lay modifiers over an earlier
// type. A base name sets `exec` afresh but leaves `exclusive` alone. "text+" is refused, and after
// a false result `p` may be half filled.
bool SplitType(const std::string &type, TypeParts *p) {
  size_t plus = type.find('+');
  std::string base = type.substr(0, plus), mods = plus == std::string::npos ? "" : type.substr(plus + 1);
  if (plus != std::string::npos && mods.empty()) return false;
  if (!base.empty()) {
    const DepotType *t = FindDepotType(base);
    if (!t) return false;
    p->exec = t->exec;
    p->base = t->binary ? "binary" : "text";
  }
  for (char m : mods) {
    if (m == 'x')
      p->exec = true;
    else if (m == 'l')
      p->exclusive = true;
    else
      return false;
  }
  return true;
}

// "text+xl", "text+lx" and "xtext+l" all come out as "xtext+l".
std::string Join(const TypeParts &p) { return (p.exec ? "x" : "") + p.base + (p.exclusive ? "+l" : ""); }

// The characters of a line between its start and the newline.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    // The last line needs no newline, and a final newline adds no empty line.
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(at, nl - at));
    if (!out.back().empty() && out.back().back() == '\r') out.back().pop_back();
    at = nl + 1;
  }
  return out;
}

}  // namespace

bool CanonicalFileType(const std::string &given, const std::string &current, std::string *canonical) {
  TypeParts p;
  if (!given.empty() && given[0] == '+' && !SplitType(current, &p)) return false;
  // The second split works on the same `p`, so "+l" inherits the base of `current`. With an empty
  // `current` the base stays empty and bare modifiers are refused. On failure `canonical` is left
  // as it was.
  if (given.empty() || !SplitType(given, &p) || p.base.empty()) return false;
  *canonical = Join(p);
  return true;
}

// Cuts the modifiers but keeps the "x": "xbinary+l" gives "xbinary".
std::string BaseFileType(const std::string &type) { return type.substr(0, type.find('+')); }

bool ExclusiveFileType(const std::string &type) {
  TypeParts p;
  return SplitType(type, &p) && p.exclusive;
}

// A table over pattern positions and path positions: can the pattern up
// to i match the path up to j? Its size is bounded by kMaxPattern times
// the path's length, which a depot path keeps small.
bool MatchDepotPattern(const std::string &pattern, const std::string &path) {
  if (pattern.size() > kMaxPattern) return false;
  size_t n = path.size();
  std::vector<char> row(n + 1, 0), next;
  // Before any of the pattern is used, only the empty path matches.
  row[0] = 1;
  for (size_t i = 0; i < pattern.size();) {
    next.assign(n + 1, 0);
    // "..." is tested first and takes three characters at once, so "//....oa" reads as "//", "..."
    // and ".oa".
    bool dots = pattern.compare(i, 3, "...") == 0, star = !dots && pattern[i] == '*';
    for (size_t j = 0; j <= n; ++j) {
      if (dots || star) {
        bool carry = row[j] || (j > 0 && next[j - 1] && (dots || path[j - 1] != '/'));
        next[j] = carry;
      } else if (j > 0) {
        next[j] = row[j - 1] && path[j - 1] == pattern[i];
      }
    }
    row.swap(next);
    i += dots ? 3 : 1;
  }
  return row[n] != 0;
}

std::string MapFileType(const TypeMap &map, const std::string &path) {
  // There is no early exit, so the last matching line wins: general patterns belong first and
  // exceptions after them. Empty means no match.
  std::string type;
  for (const TypeMapLine &l : map)
    if (MatchDepotPattern(l.pattern, path)) type = l.type;
  return type;
}

// ParseTypeMapForm reads this form back: it skips the heading and strips the tabs.
std::string TypeMapForm(const TypeMap &map) {
  std::string form = "TypeMap:\n";
  for (const TypeMapLine &l : map) form += "\t" + l.type + " " + l.pattern + "\n";
  return form;
}

bool ParseTypeMapForm(const std::string &text, TypeMap *map, std::string *error) {
  // On failure the map holds the lines before the bad one, so use it only after a true result.
  map->clear();
  int number = 0;
  for (std::string line : Lines(text)) {
    // Blank and comment lines count too, so the number in the error is the line the user sees.
    ++number;
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#' || line.compare(start, 8, "TypeMap:") == 0) continue;
    line.erase(0, start);
    size_t gap = line.find_first_of(" \t");
    size_t at = gap == std::string::npos ? gap : line.find_first_not_of(" \t", gap);
    TypeMapLine l;
    std::string pattern = at == std::string::npos ? std::string() : line.substr(at);
    while (!pattern.empty() && (pattern.back() == ' ' || pattern.back() == '\t')) pattern.pop_back();
    // Modifiers alone are refused, as there is no current type here. The length limit is the one
    // MatchDepotPattern uses, so a stored pattern is not silently skipped for its size.
    if (!CanonicalFileType(line.substr(0, gap), "", &l.type) || pattern.compare(0, 2, "//") != 0 ||
        pattern.size() > kMaxPattern || pattern.find_first_of(" \t") != std::string::npos) {
      *error = "line " + std::to_string(number) + ": '" + line + "' is not 'TYPE //depot/PATTERN'";
      return false;
    }
    l.pattern = pattern;
    map->push_back(l);
  }
  return true;
}

const TypeMap &DefaultTypeMap() {
  // Layout databases and mask streams: binary, and one designer at a time.
  static const TypeMap kDefault = {
      {"binary+l", "//....oa"},  {"binary+l", "//....gds"},   {"binary+l", "//....gds2"},
      {"binary+l", "//....oas"}, {"binary+l", "//....oasis"}, {"binary+l", "//....cdb"},
  };
  return kDefault;
}
