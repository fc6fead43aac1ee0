#include "vxtestd/errortext.h"

#include "support/error.h"
#include "support/strbuf.h"

std::string ErrorText(const Error &e) {
  StrBuf b;
  e.Fmt(b);
  std::string s(b.Text(), b.Length());
  while (!s.empty() && (s.back() == '\n' || s.back() == '\t')) s.pop_back();
  for (char &c : s)
    if (c == '\n' || c == '\t') c = ' ';
  return s;
}
