// File types with their modifiers, and the typemap that gives a new file
// its type from its depot path.
//
// A type is a base the client's file services know ("text", "binary",
// "xtext", "xbinary") and modifiers after a '+': "x" keeps the file
// executable (text+x is xtext) and "l" opens it exclusively (one client
// at a time may have it open). The depot stores the canonical spelling:
// the executable base and then "+l" when exclusive ("xbinary+l").
//
// A typemap is a list of "TYPE PATTERN" lines; a pattern is a depot path
// where "*" stands for any characters but '/' and "..." for any at all.
// The last line that matches a path decides. A depot that has no typemap
// of its own uses the default one, which makes the binary design formats
// (layouts, streams) binary and exclusive.

#ifndef VX_VXTESTD_DEPOT_DEPOTFILETYPE_H
#define VX_VXTESTD_DEPOT_DEPOTFILETYPE_H

#include <string>
#include <vector>

// The canonical spelling of `given`; a given that starts with '+' adds
// its modifiers to `current` (itself canonical). False for an unknown
// base or modifier.
bool CanonicalFileType(const std::string &given, const std::string &current, std::string *canonical);
// The base without modifiers ("xbinary" of "xbinary+l").
std::string BaseFileType(const std::string &type);
bool ExclusiveFileType(const std::string &type);

struct TypeMapLine {
  std::string type;  // canonical
  std::string pattern;
};
using TypeMap = std::vector<TypeMapLine>;

// Does `path` match `pattern` as a whole?
bool MatchDepotPattern(const std::string &pattern, const std::string &path);
// The type the map gives `path`, or empty when no line matches.
std::string MapFileType(const TypeMap &map, const std::string &path);

// The form: a "TypeMap:" line, then one line per entry, indented by a
// tab. Reading skips blank and '#' lines; false, with `error` saying which
// line is wrong, for a bad type or a pattern that is no depot path.
std::string TypeMapForm(const TypeMap &map);
bool ParseTypeMapForm(const std::string &text, TypeMap *map, std::string *error);
const TypeMap &DefaultTypeMap();

#endif
