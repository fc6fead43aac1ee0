// Feeds peer bytes to the transport's decoders: as a stream of frames the
// way a server reads them, as one bare value, and as list text. Whatever
// decodes must survive a round trip through the encoder unchanged.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/mpslisttext.h"
#include "mps/mps.h"
#include "mps/mpswire.h"

namespace {

void RoundTrip(const mpsObj *value) {
  std::string bytes, err;
  if (!mps::EncodeValue(value, &bytes, &err)) abort();
  mpsObj *again = nullptr;
  if (!mps::DecodeValue(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), &again, &err)) {
    abort();
  }
  if (TextOf(again) != TextOf(value)) abort();
  mpsFree(again);
}

void Frames(const std::string &stream) {
  std::string buffer = stream;
  for (;;) {
    size_t length;
    std::string err;
    if (mps::FrameReady(buffer, &length, &err) != 1) return;
    mps::Message msg;
    if (mps::DecodeMessage(reinterpret_cast<const unsigned char *>(buffer.data()) + 4, length, &msg, &err)) {
      RoundTrip(msg.value);
      mpsFree(msg.value);
    }
    buffer.erase(0, 4 + length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  Frames(bytes);

  mpsObj *value = nullptr;
  std::string err;
  if (mps::DecodeValue(data, size, &value, &err)) RoundTrip(value);
  mpsFree(value);

  std::string text(bytes.c_str());  // the text form stops at a zero byte
  char *parseErr;
  mpsObj *parsed = mpsParseText(text.c_str(), &parseErr);
  if (parsed) RoundTrip(parsed);
  mpsFree(parsed);
  free(parseErr);
  return 0;
}
