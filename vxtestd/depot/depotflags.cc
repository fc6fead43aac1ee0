#include "vxtestd/depot/depotflags.h"

#include <cstring>

namespace {

// 0 for a letter the spec does not hold, 1 for a switch, 2 for a flag
// with a value.
int Kind(const char *spec, char letter) {
  if (letter == ':' || letter == '\0') return 0;
  const char *at = std::strchr(spec, letter);
  if (!at) return 0;
  return at[1] == ':' ? 2 : 1;
}

}  // namespace

bool DepotFlags::Parse(const char *spec, const std::vector<std::string> &args, std::string *bad) {
  given.clear();
  operands.clear();
  bool flagsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    if (flagsEnded || a.size() < 2 || a[0] != '-') {
      operands.push_back(a);
      continue;
    }
    if (a == "--") {
      flagsEnded = true;
      continue;
    }
    for (size_t at = 1; at < a.size(); ++at) {
      char letter = a[at];
      int kind = Kind(spec, letter);
      if (kind == 0) {
        *bad = std::string("-") + letter;
        return false;
      }
      if (kind == 1) {
        given.emplace_back(letter, std::string());
        continue;
      }
      if (at + 1 < a.size()) {
        given.emplace_back(letter, a.substr(at + 1));
      } else if (i + 1 < args.size()) {
        given.emplace_back(letter, args[++i]);
      } else {
        *bad = std::string("-") + letter;
        return false;
      }
      break;
    }
  }
  return true;
}

bool DepotFlags::Has(char letter) const {
  for (const auto &g : given)
    if (g.first == letter) return true;
  return false;
}

std::string DepotFlags::Value(char letter) const {
  std::string v;
  for (const auto &g : given)
    if (g.first == letter) v = g.second;
  return v;
}
