// Helpers shared by the converter tests: hex byte strings for readable
// tables, one Cvt call on a string with a chosen amount of room, and the
// system's iconv as the reference.

#ifndef VX_TESTS_I18N_CVTTEST_H
#define VX_TESTS_I18N_CVTTEST_H

#include <cstddef>
#include <string>

class CharSetCvt;

namespace cvttest {

// "C3 A9" -> the two bytes C3 A9.
std::string Hex(const std::string &text);
// The bytes as "C3 A9", for failure messages.
std::string ToHex(const std::string &bytes);

struct CvtResult {
  std::string out;      // what was written
  int err = 0;          // LastErr() afterwards
  size_t consumed = 0;  // source bytes passed
};

// One ResetErr and Cvt over in, into room bytes.
CvtResult RunCvt(CharSetCvt *cvt, const std::string &in, size_t room);

// Runs iconv; false when it refuses the input.
bool Iconv(const std::string &from, const std::string &to, const std::string &in, std::string *out);

// iconv's name of UTF-16 in this machine's byte order.
const char *NativeUtf16();

}  // namespace cvttest

#endif
