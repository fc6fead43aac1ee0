#include "net/netendpoint.h"

#include <cstring>

#include "net/netstdio.h"
#include "net/nettcp.h"

namespace {

// True when `text` starts with `prefix` and the first ":" (if any) comes
// right after it: "rsh:cmd" and "rsh" match "rsh", "rshost:1666" does not.
bool HasPrefix(const char *text, const char *prefix) {
  size_t n = std::strlen(prefix);
  if (std::strncmp(text, prefix, n) != 0) return false;
  const char *colon = std::strchr(text, ':');
  return !colon || colon == text + n;
}

// The text after the first ":", or all of it when there is none.
StrRef AfterColon(const char *text) {
  const char *colon = std::strchr(text, ':');
  return StrRef(colon ? colon + 1 : text);
}

}  // namespace

NetEndPoint *NetEndPoint::Create(const char *addr, Error *e) {
  if (HasPrefix(addr, "rsh")) return new NetStdioEndPoint(AfterColon(addr));
  if (HasPrefix(addr, "tcp")) return new NetTcpEndPoint(AfterColon(addr));
  return new NetTcpEndPoint(StrRef(addr));
}
