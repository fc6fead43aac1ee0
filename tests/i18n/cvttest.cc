/*
 * Turns hex text into bytes and back so that tests can compare readable strings, and gathers the
 * output, error and consumed count of one bounded conversion. Reference results come from running
 * the iconv command, which must be installed. The helpers share no state.
 */
#include "cvttest.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "i18n/charcvt.h"
#include "testenv.h"

namespace cvttest {

std::string Hex(const std::string &text) {
  std::string out;
  unsigned v;
  int n;
  // %n counts the characters read, blanks included, and moves p to the next pair. Reading ends at
  // the first text that is not hex.
  for (const char *p = text.c_str(); sscanf(p, " %2x%n", &v, &n) == 1; p += n) out += static_cast<char>(v);
  return out;
}

std::string ToHex(const std::string &bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ", c);
    out += buf;
  }
  return out;
}

CvtResult RunCvt(CharSetCvt *cvt, const std::string &in, size_t room) {
  // The spare byte keeps the array from being empty when room is 0; the converter is still limited
  // to room.
  std::vector<char> dst(room + 1);
  const char *s = in.data();
  char *d = dst.data();
  cvt->ResetErr();
  cvt->Cvt(&s, in.data() + in.size(), &d, dst.data() + room);
  CvtResult r;
  r.out.assign(dst.data(), static_cast<size_t>(d - dst.data()));
  r.err = cvt->LastErr();
  r.consumed = static_cast<size_t>(s - in.data());
  return r;
}

bool Iconv(const std::string &from, const std::string &to, const std::string &in, std::string *out) {
  vxtest::RunOptions opts;
  opts.input = in;
  vxtest::RunResult r = vxtest::Run({"iconv", "-f", from, "-t", to}, opts);
  *out = r.out;
  return r.status == 0;
}

const char *NativeUtf16() {
  const uint16_t one = 1;
  unsigned char first;
  memcpy(&first, &one, 1);
  return first ? "UTF-16LE" : "UTF-16BE";
}

}  // namespace cvttest
