// The MD5 digest of a byte string in the text form the client sends, for
// tests that check a transferred file's digest.

#ifndef VX_TESTS_CLIENT_MD5TEXT_H
#define VX_TESTS_CLIENT_MD5TEXT_H

#include <string>

#include "support/md5.h"

inline std::string Md5(const std::string &s) {
  MD5 md5;
  md5.Update(StrRef(s.data(), static_cast<int>(s.size())));
  StrBuf out;
  md5.Final(out);
  return out.Text();
}

#endif
