// The settings file reader on arbitrary file contents: the input is written
// as the file that "VXCONFIG" names in a private folder, read, and every
// setting of the first line must then have its value.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "client/enviro.h"
#include "support/strbuf.h"

namespace {

const char kFileName[] = "vxconfig.txt";

// One folder for the whole run; each input replaces the file in it.
const std::string &Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/vx-settings-fuzz-XXXXXX";
    const char *made = mkdtemp(pattern);
    if (!made) abort();
    return std::string(made);
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = Folder() + "/" + kFileName;
  // Only a file of our own that nobody else may write is read.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || fchmod(fd, 0600) != 0) abort();
  if (size && write(fd, data, size) != static_cast<ssize_t>(size)) abort();
  close(fd);
  setenv("VXCONFIG", kFileName, 1);

  Enviro enviro;
  enviro.Config(StrRef(Folder().c_str()));

  // A file of one line "name=value" with a value sets that name (with more
  // lines a later one may set the name again).
  std::string text(reinterpret_cast<const char *>(data), size);
  std::string first = text.substr(0, text.find_first_of(std::string("\n\r\0", 3)));
  size_t eq = first.find('=');
  bool oneLine = text == first || text == first + "\n";
  if (oneLine && eq != std::string::npos && eq > 0 && eq + 1 < first.size()) {
    const char *value = enviro.Get(first.substr(0, eq).c_str());
    if (!value || first.compare(eq + 1, std::string::npos, value) != 0) abort();
  }
  enviro.Get("VXPORT");
  enviro.GetType("VXCLIENT");
  unlink(path.c_str());
  return 0;
}
