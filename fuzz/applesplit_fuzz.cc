// Feeds arbitrary bytes to the AppleSingle/AppleDouble parser, in pieces
// whose size the first byte chooses. A stream that parses must come out of
// the combine as a stream that parses again to the same entries.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/error.h"
#include "sys/applefork.h"

namespace {

// Keeps the data fork in memory.
class MemoryFork : public AppleFork {
 public:
  int WillHandle(unsigned id) override { return id == AppleData::kDataForkId; }
  void WriteOpen(unsigned, Error *) override { data.clear(); }
  void Write(const char *buf, int len, Error *) override { data.append(buf, len); }
  void WriteClose(Error *) override {}

  std::string data;
};

// Splits `stream` into the data fork and a combine; returns the combined
// stream, or false when the stream was refused.
bool Split(const std::string &stream, size_t piece, std::string *dataFork, std::string *combined) {
  AppleForkSplit split;
  MemoryFork fork;
  AppleForkCombine combine;
  split.AddHandler(&fork);
  split.AddHandler(&combine);
  Error e;
  for (size_t at = 0; at < stream.size() && !e.Test(); at += piece)
    split.Write(stream.data() + at, static_cast<int>(std::min(piece, stream.size() - at)), &e);
  split.Done(&e);
  if (e.Test()) return false;
  *dataFork = fork.data;
  char buf[1000];
  int n;
  while ((n = combine.Read(buf, sizeof buf, &e)) > 0) combined->append(buf, n);
  return !e.Test();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!size) return 0;
  size_t piece = data[0] % 64 + 1;
  std::string stream(reinterpret_cast<const char *>(data) + 1, size - 1);
  std::string fork, combined;
  if (!Split(stream, piece, &fork, &combined)) return 0;
  // What the combine wrote holds every entry but the data fork; read back
  // whole, it must give the same again.
  std::string fork2, combined2;
  if (!Split(combined, 4096, &fork2, &combined2) || !fork2.empty() || combined2 != combined) abort();
  return 0;
}
