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

bool DepotFlags::Parse(const char *spec, std::vector<std::string> *args, std::string *bad) {
  given.clear();
  bool flagsEnded = false;
  size_t kept = 0;
  for (size_t i = 0; i < args->size(); ++i) {
    std::string &a = (*args)[i];
    if (flagsEnded || a.size() < 2 || a[0] != '-') {
      if (kept != i) (*args)[kept] = std::move(a);
      ++kept;
    } else if (a == "--") {
      flagsEnded = true;
    } else if (!Group(spec, args, &i, bad)) {
      return false;
    }
  }
  args->resize(kept);
  return true;
}

// The letters of (*args)[*i]; a letter with a value takes the rest of the
// argument, or the next argument (and *i moves past it).
bool DepotFlags::Group(const char *spec, std::vector<std::string> *args, size_t *i, std::string *bad) {
  const std::string &a = (*args)[*i];
  for (size_t at = 1; at < a.size(); ++at) {
    char letter = a[at];
    int kind = Kind(spec, letter);
    if (kind == 1) {
      given.emplace_back(letter, std::string());
      continue;
    }
    bool attached = at + 1 < a.size();
    if (kind == 0 || (!attached && *i + 1 >= args->size())) {
      *bad = std::string("-") + letter;
      return false;
    }
    given.emplace_back(letter, attached ? a.substr(at + 1) : std::move((*args)[++*i]));
    break;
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
