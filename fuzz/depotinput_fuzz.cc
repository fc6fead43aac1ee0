// What a client hands the depot server to parse: a workspace form, a
// revision at an argument's end, and file contents to merge (the input cut
// in three at its first two NUL bytes). None may read outside its input.

#include <cstddef>
#include <cstdint>
#include <string>

#include "vxtestd/depot/depotcommand.h"
#include "vxtestd/depot/depotmerge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  DepotClientForm form;
  ParseClientForm(text, "owner", &form);
  std::string arg = text;
  CutRevSpec(&arg);
  size_t a = text.find('\0');
  size_t b = a == std::string::npos ? a : text.find('\0', a + 1);
  std::string base = text.substr(0, a);
  std::string theirs =
      a == std::string::npos ? std::string() : text.substr(a + 1, b == std::string::npos ? b : b - a - 1);
  std::string yours = b == std::string::npos ? std::string() : text.substr(b + 1);
  MergeThree(base, theirs, yours);
  return 0;
}
