// Feeds arbitrary bytes to the RCS archive reader as an archive file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gdm/gdmifs.h"
#include "gdm/xxxrcsfile.h"

// Writes each input to one ",v" file whose path is built once per process from TMPDIR and the pid,
// has it parsed, frees the result and removes the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static std::string path = [] {
    const char *tmp = getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/rcsfile_fuzz." + std::to_string(getpid()) + ",v";
  }();
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) fwrite(data, 1, size, f);
  fclose(f);
  // The error slot is global, so a message from an earlier input would otherwise still be set.
  gdmIfsInitError();
  xxxFreeRCSInfoElem(xxxGetRCSFileInfo(path.c_str()));
  unlink(path.c_str());
  return 0;
}
