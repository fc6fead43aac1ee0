// Feeds arbitrary bytes to the gzip reader as if they were a file.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/error.h"
#include "sys/gzip.h"

namespace {

class MemoryGzip : public Gzip {
 public:
  MemoryGzip(const uint8_t *d, size_t n) : data(d), size(n) {}
  void WriteB(const char *, int, Error *) override {}
  int ReadB(char *buf, int len, Error *) override {
    size_t n = size - at < static_cast<size_t>(len) ? size - at : static_cast<size_t>(len);
    if (n) memcpy(buf, data + at, n);
    at += n;
    return static_cast<int>(n);
  }

 private:
  const uint8_t *data;
  size_t size;
  size_t at = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  MemoryGzip gz(data, size);
  Error e;
  char out[4096];
  // Bounded, so that a small bomb cannot keep a run going for long.
  for (int i = 0; i < 4096; ++i) {
    int n = gz.ReadA(out, sizeof out, &e);
    if (n <= 0 || e.Test()) break;
  }
  return 0;
}
