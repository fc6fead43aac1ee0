#include "vxtestd/scenario/transcript.h"

#include <cerrno>
#include <cstring>

#include "rpc/rpc.h"
#include "rpc/vxtag.h"
#include "support/md5.h"
#include "support/strbuf.h"

Transcript::~Transcript() {
  if (own && out) std::fclose(out);
}

bool Transcript::Open(const std::string &path, std::string *error) {
  if (path == "-") {
    out = stdout;
    return true;
  }
  out = std::fopen(path.c_str(), "w");
  if (!out) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  own = true;
  return true;
}

std::string Transcript::Show(const StrPtr &value) {
  if (value.Length() > kShownBytes) {
    MD5 md5;
    md5.Update(value);
    StrBuf digest;
    md5.Final(digest);
    return "<" + std::to_string(value.Length()) + " bytes md5 " + digest.Text() + ">";
  }
  std::string s = "\"";
  for (int i = 0; i < value.Length(); ++i) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    if (c == '"' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c == '\n') {
      s += "\\n";
    } else if (c == '\t') {
      s += "\\t";
    } else if (c < 0x20 || c >= 0x7f) {
      static const char hex[] = "0123456789abcdef";
      s += "\\x";
      s += hex[c >> 4];
      s += hex[c & 15];
    } else {
      s += static_cast<char>(c);
    }
  }
  return s + "\"";
}

void Transcript::Line(const std::string &text) {
  if (!out) return;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fputc('\n', out);
  std::fflush(out);
}

namespace {

// Names are shown like values, without the quotes.
std::string ShowName(const StrPtr &name) {
  std::string s = Transcript::Show(name);
  return s[0] == '"' ? s.substr(1, s.size() - 2) : s;
}

}  // namespace

void Transcript::Received(Rpc *rpc) {
  if (!out) return;
  StrPtr *func = rpc->GetVar(VXTag::v_func);
  std::string entry = "< " + (func ? ShowName(*func) : std::string("?"));
  StrRef name, value;
  for (int i = 0; rpc->GetVar(i, name, value); ++i) {
    if (name == VXTag::v_func) continue;
    entry += "\n  " + ShowName(name) + "=" + Show(value);
  }
  for (int i = 0; i < rpc->GetArgc(); ++i)
    entry += "\n  [" + std::to_string(i) + "]=" + Show(*rpc->GetArgi(i));
  Line(entry);
}

void Transcript::Sent(const std::string &func) { Line("> " + func); }

void Transcript::Event(const std::string &text) { Line("= " + text); }

void Transcript::Failure(const std::string &text) {
  std::fprintf(stderr, "vxtestd: %s\n", text.c_str());
  Line("! " + text);
}
