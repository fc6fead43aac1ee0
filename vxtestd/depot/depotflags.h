// The flags of one depot command, parsed the same way for every command.
// A spec string names the flag letters a command takes, a ':' after a
// letter that takes a value ("qm:s:u:c:"). Flags may stand anywhere among
// the arguments; "--" ends them (for a file whose name starts with '-').
// Letters group ("-aq"), and a value may follow its letter at once
// ("-m5") or as the next argument ("-m 5"). A lone "-" is an operand.
//
// Parsing takes the flags out of the caller's arguments, which keep the
// operands: an argument is moved, never copied (a command's arguments
// may be large). `DepotFlags` owns the flags' values; the spec need only
// live for the call.

#ifndef VX_VXTESTD_DEPOT_DEPOTFLAGS_H
#define VX_VXTESTD_DEPOT_DEPOTFLAGS_H

#include <string>
#include <utility>
#include <vector>

class DepotFlags {
 public:
  // Parses `args` by `spec`, leaving the arguments that are not flags in
  // `args`, in their order. False, with `bad` naming the offending flag
  // ("-x" unknown or "-m" without its value), when the arguments do not
  // fit; neither the object nor `args` holds anything useful then.
  bool Parse(const char *spec, std::vector<std::string> *args, std::string *bad);

  bool Has(char letter) const;
  // The value of the last such flag; empty when it was not given.
  std::string Value(char letter) const;

 private:
  bool Group(const char *spec, std::vector<std::string> *args, size_t *i, std::string *bad);

  std::vector<std::pair<char, std::string>> given;
};

#endif
