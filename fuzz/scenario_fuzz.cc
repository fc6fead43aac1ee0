// Scenario texts of any shape: the parser must refuse or accept them
// without reading outside its input; files named by "@file:" read as
// empty so the fuzzer never touches the disk.

#include <cstddef>
#include <cstdint>
#include <string>

#include "vxtestd/scenario/scenario.h"

namespace {

bool EmptyFile(const std::string &, std::string *bytes, std::string *) {
  bytes->clear();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  Scenario scenario;
  std::string error;
  ParseScenario(text, "fuzz", "", EmptyFile, &scenario, &error);
  return 0;
}
