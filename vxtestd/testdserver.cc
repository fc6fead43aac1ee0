#include "vxtestd/testdserver.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/netendpoint.h"
#include "net/nettcp.h"
#include "rpc/rpcservice.h"
#include "support/error.h"
#include "vxtestd/interrupter.h"
#include "vxtestd/testdrpc.h"

namespace {

// A whole number from `least` to a million.
bool Count(const std::string &value, long least, int *out) {
  char *end = nullptr;
  long n = std::strtol(value.c_str(), &end, 10);
  if (value.empty() || *end || n < least || n > 1000000) return false;
  *out = static_cast<int>(n);
  return true;
}

// A size: digits and an optional K, M or G (of 1024).
bool Bytes(const std::string &value, long long *out) {
  char *end = nullptr;
  long long n = std::strtoll(value.c_str(), &end, 10);
  std::string unit = end ? end : "";
  int shift = unit.empty() ? 0 : unit == "K" ? 10 : unit == "M" ? 20 : unit == "G" ? 30 : -1;
  if (value.empty() || !std::isdigit(static_cast<unsigned char>(value[0])) || shift < 0 ||
      n > (1LL << 50) >> shift)
    return false;
  *out = n << shift;
  return true;
}

}  // namespace

bool TestdWritePortFile(const std::string &path, const std::string &port, std::string *error) {
  std::string tmp = path + ".tmp";
  FILE *f = std::fopen(tmp.c_str(), "w");
  bool ok = f && std::fprintf(f, "%s\n", port.c_str()) > 0;
  if (f && std::fclose(f) != 0) ok = false;
  if (ok && std::rename(tmp.c_str(), path.c_str()) == 0) return true;
  *error = path + ": " + std::strerror(errno);
  std::remove(tmp.c_str());
  return false;
}

const char *TestdUsage() {
  return "usage: vxtestd [-p [host:]port] [-f portfile] [-s scenario] [-t transcript]\n"
         "               [-P name=value]... [-n connections] [-q] [-h]\n"
         "       vxtestd -r root [-p [host:]port] [-f portfile] [-n connections] [-q] [-X point]\n"
         "               [-A] [-I seconds] [-N connections] [-K bytes]\n"
         "  -p  listen address on the loopback network (default localhost:1666; port 0 picks a free one)\n"
         "  -f  write the port to this file once listening\n"
         "  -s  scenario file (default: release every command at once)\n"
         "  -r  serve the depot kept in this folder (made on first start)\n"
         "  -X  depot crash tests: a submit kills its process at 'built' or 'committed'\n"
         "  -A  depot: every user needs a password and a login (a user without one may only set one)\n"
         "  -I  depot: end a connection idle (no command running) this many seconds (default 3600)\n"
         "  -N  depot: serve at most this many connections at once, refuse more (default 64)\n"
         "  -K  depot: bound of the revision cache in bytes, K, M or G after the number (default 1G)\n"
         "  -t  transcript file, - for standard output\n"
         "  -P  protocol variable of the answer to the client (repeatable)\n"
         "  -n  stop after this many connections\n"
         "  -q  stop when the parent process ends\n"
         "  -h, --help  this text; --version  the version\n";
}

bool ParseTestdArgs(int argc, char *const *argv, TestdOptions *o, bool *help, std::string *error) {
  *help = false;
  for (int i = 0; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag == "-h") {
      *help = true;
      return true;
    }
    if (flag == "-q") {
      o->quitWithParent = true;
      continue;
    }
    if (flag == "-A") {
      o->loginRequired = true;
      continue;
    }
    if (flag.size() != 2 || flag[0] != '-' || std::strchr("pfstPnrXINK", flag[1]) == nullptr) {
      *error = "unknown flag " + flag;
      return false;
    }
    if (i + 1 >= argc) {
      *error = flag + " needs a value";
      return false;
    }
    std::string value = argv[++i];
    switch (flag[1]) {
      case 'p':
        o->address = value;
        break;
      case 'f':
        o->portFile = value;
        break;
      case 's':
        o->scenarioPath = value;
        break;
      case 't':
        o->transcriptPath = value;
        break;
      case 'r':
        o->depotRoot = value;
        break;
      case 'X':
        if (value != "built" && value != "committed") {
          *error = "-X needs built or committed";
          return false;
        }
        o->crashPoint = value;
        break;
      case 'P':
        if (value.empty() || value[0] == '=') {
          *error = "-P needs name=value";
          return false;
        }
        o->protocol.push_back(value);
        break;
      case 'n':
        if (!Count(value, 0, &o->maxConnections)) {
          *error = "-n needs a count of connections";
          return false;
        }
        break;
      case 'N':
        if (!Count(value, 1, &o->connectionCap)) {
          *error = "-N needs a count of connections of at least 1";
          return false;
        }
        break;
      case 'I':
        if (!Count(value, 1, &o->idleSeconds)) {
          *error = "-I needs a number of seconds of at least 1";
          return false;
        }
        break;
      case 'K':
        if (!Bytes(value, &o->cacheBytes)) {
          *error = "-K needs a size in bytes (a number, K, M or G after it)";
          return false;
        }
        break;
    }
  }
  if (!o->depotRoot.empty() && !o->scenarioPath.empty()) {
    *error = "-r and -s do not go together";
    return false;
  }
  return true;
}

bool TestdListenAddress(const std::string &given, std::string *address, std::string *error) {
  *address = given.find(':') == std::string::npos ? "localhost:" + given : given;
  if (address->compare(0, 4, "tcp:") == 0) address->erase(0, 4);
  if ((*address)[0] == ':') address->insert(0, "localhost");
  Error e;
  sockaddr_in a;
  NetTcpAddr(address->c_str(), AddrListen, &a, &e);
  if (e.Test()) {
    *error = TestdErrorText(e);
    return false;
  }
  // The server plays whatever a scenario says to any peer: loopback only.
  if ((ntohl(a.sin_addr.s_addr) >> 24) != 127) {
    *error = *address + " is not a loopback address";
    return false;
  }
  return true;
}

bool TestdListen(RpcService *service, const std::string &address, const std::string &portFile,
                 std::string *listening, std::string *error) {
  Error e;
  service->SetEndpoint(address.c_str(), &e);
  if (!e.Test()) service->Listen(&e);
  if (e.Test()) {
    *error = TestdErrorText(e);
    return false;
  }
  *listening = service->GetEndpoint()->GetListenAddress(NetAddrPort)->Text();
  sockaddr_in wake;
  Error ignored;
  NetTcpAddr(listening->c_str(), AddrConnect, &wake, &ignored);
  Interrupter::SetWakeAddress(wake);
  return portFile.empty() ||
         TestdWritePortFile(portFile, listening->substr(listening->rfind(':') + 1), error);
}
