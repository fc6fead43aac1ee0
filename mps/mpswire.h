// The wire form: each message is a 4-byte big-endian length and one
// XDR-encoded value (a type tag, then the value; lists as a count and their
// elements). A call is (call "procedure" (arguments...)), an answer
// (answer value), an error answer (error "text"); call, answer and error are
// symbols. docs/mps-wire.md describes the form in full.
//
// Decoding is bounded: a message over kMaxMessage bytes, nesting deeper than
// kMaxDepth, a count larger than the bytes left, a bad tag or trailing bytes
// are refused with a description. Decoded objects go to the current arena.

#ifndef VX_MPS_MPSWIRE_H
#define VX_MPS_MPSWIRE_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

#include "mps/mps.h"

namespace mps {

constexpr size_t kMaxMessage = 16u << 20;
// Deep enough for the file server's answer about the deepest folder tree a
// path can name: each folder adds two levels (its entry and its expansion)
// and a path of PATH_MAX bytes holds at most PATH_MAX / 2 folders; the rest
// is the answer's own frame.
constexpr int kMaxDepth = PATH_MAX + 16;

// Type tags on the wire.
enum WireTag : uint32_t {
  kTagNil = 0,
  kTagList = 1,
  kTagInt = 2,
  kTagDouble = 3,
  kTagString = 4,
  kTagSymbol = 5,
  kTagIntArray = 6,
  kTagDoubleArray = 7,
  kTagByteArray = 8,
  kTagStringArray = 9,
};

// Appends the XDR form of value to out. Fails (leaving out unspecified) on an
// improper list, nesting deeper than kMaxDepth or more than kMaxMessage bytes.
bool EncodeValue(const mpsObj *value, std::string *out, std::string *err);
// Decodes exactly one value filling the n bytes at data.
bool DecodeValue(const unsigned char *data, size_t n, mpsObj **value, std::string *err);

enum class MessageKind { kCall, kAnswer, kError };

struct Message {
  MessageKind kind = MessageKind::kError;
  std::string text;         // the procedure of a call, the text of an error
  mpsObj *value = nullptr;  // the arguments of a call, the value of an answer
};

// Whole frames, length prefix included.
bool EncodeCall(const char *procedure, const mpsObj *args, std::string *frame, std::string *err);
bool EncodeAnswer(const mpsObj *value, std::string *frame, std::string *err);
std::string EncodeErrorAnswer(const std::string &text);

// Decodes the payload of one frame (without its length prefix). err is
// "out of memory" alone when that was the reason.
bool DecodeMessage(const unsigned char *data, size_t n, Message *msg, std::string *err);

// Looks at the start of a byte stream: 1 with the payload length in *length
// when a whole frame is there, 0 when more bytes are needed, -1 (with err)
// when the announced length is over kMaxMessage.
int FrameReady(const std::string &buffer, size_t *length, std::string *err);

}  // namespace mps

#endif
