/*
 * Turns the test server's command line into a checked TestdOptions and gets an RpcService
 * listening on a loopback address. The options table drives the parse: each option is stored by
 * SetOption, and combinations are judged only once the whole line is read. TestdListenAddress then
 * completes and checks the address text, and its result is what TestdListen expects, since
 * TestdListen does no loopback check of its own. Nearly every step reports failure the same way,
 * by returning false with a text in `error`, and library Errors pass through Format to become that
 * text.
 */
#include "vxtestd/testdserver.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/netendpoint.h"
#include "net/nettcp.h"
#include "rpc/rpcservice.h"
#include "support/cmdline.h"
#include "support/error.h"
#include "vxtestd/interrupter.h"

namespace {

// Drops only the line breaks at the end, so that a caller can add its own; breaks inside a message
// of several lines stay.
std::string Format(const Error &e) {
  StrBuf b;
  e.Fmt(b);
  std::string s(b.Text(), b.Length());
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// A whole number from `least` to a million.
bool Count(const std::string &value, long least, int *out) {
  char *end = nullptr;
  long n = std::strtol(value.c_str(), &end, 10);
  // The empty text needs its own test, because strtol reads it as 0 and stops at its end, which
  // would pass when `least` is 0. `*end` refuses trailing text such as "12x". A number too big for
  // long comes back as LONG_MAX or LONG_MIN, so the range test refuses it as well.
  if (value.empty() || *end || n < least || n > 1000000) return false;
  *out = static_cast<int>(n);
  return true;
}

// A size: digits and an optional K, M or G (of 1024).
bool Bytes(const std::string &value, long long *out) {
  char *end = nullptr;
  long long n = std::strtoll(value.c_str(), &end, 10);
  std::string unit = end ? end : "";
  // The unit must be exactly one capital letter; anything else, such as "k" or "KB", gives -1.
  int shift = unit.empty() ? 0 : unit == "K" ? 10 : unit == "M" ? 20 : unit == "G" ? 30 : -1;
  // The first character must be a digit because strtoll would also take blanks and a sign. `shift
  // < 0` has to come before the bound, which shifts by it. The bound is 2^50 bytes, scaled down to
  // the unit before comparing so that the later shift cannot overflow: with G, `n` may be at most
  // 2^20. "2M" passes and gives 2 << 20 = 2097152.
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
  // The text is buffered, so a full disk may show only at the close; without this test a cut-off
  // file could be renamed into place.
  if (f && std::fclose(f) != 0) ok = false;
  if (ok && std::rename(tmp.c_str(), path.c_str()) == 0) return true;
  *error = path + ": " + std::strerror(errno);
  // Comes after the error text is built, since this call may change errno. It also keeps a failed
  // attempt from leaving the temporary file behind.
  std::remove(tmp.c_str());
  return false;
}

// The defaults named in this text repeat the initial values in TestdOptions, so a change there has
// to be made here too.
const char *TestdUsage() {
  return "usage: vxtestd [-p [host:]port] [-f portfile] [-s scenario] [-t transcript]\n"
         "               [-P name=value]... [-n connections] [-q] [-h]\n"
         "       vxtestd -r root [-p [host:]port] [-f portfile] [-n connections] [-q] [-X point]\n"
         "               [-A] [-I seconds] [-N connections] [-K bytes]\n"
         "       vxtestd -r root --reset-password user\n"
         "  -p  listen address on the loopback network (default localhost:1666; port 0 picks a free one)\n"
         "  -f  write the port to this file once listening\n"
         "  -s  scenario file (default: release every command at once)\n"
         "  -r  serve the depot kept in this folder (made on first start)\n"
         "  -X  depot crash tests: a submit kills its process at 'built' or 'committed'\n"
         "  -A  depot: every user needs a password and a login (a user without one may only set one)\n"
         "  -I  depot: end a connection idle (no command running) this many seconds (default 3600)\n"
         "  -N  depot: serve at most this many connections at once, refuse more (default 64)\n"
         "  -K  depot: bound of the revision cache in bytes, K, M or G after the number (default 1G)\n"
         "  --reset-password  read a user's new password twice from standard input, set it, end\n"
         "  -t  transcript file, - for standard output\n"
         "  -P  protocol variable of the answer to the client (repeatable)\n"
         "  -n  stop after this many connections\n"
         "  -q  stop when the parent process ends\n"
         "  -h, --help  this text; --version  the version\n";
}

namespace {

// The values are positions in kOptions, which ParseTestdArgs indexes with them. Both lists must
// keep the same order: an entry added to one needs its partner at the same place in the other.
enum {
  kAddress,
  kPortFile,
  kScenario,
  kTranscript,
  kProtocol,
  kConnections,
  kQuit,
  kDepot,
  kCrash,
  kLogin,
  kIdle,
  kCap,
  kCache,
  kReset,
  kHelp,
  kVersion
};
const std::vector<CmdOption> kOptions = {
    {nullptr, 'p', true}, {nullptr, 'f', true},        {nullptr, 's', true},  {nullptr, 't', true},
    {nullptr, 'P', true}, {nullptr, 'n', true},        {nullptr, 'q', false}, {nullptr, 'r', true},
    {nullptr, 'X', true}, {nullptr, 'A', false},       {nullptr, 'I', true},  {nullptr, 'N', true},
    {nullptr, 'K', true}, {"reset-password", 0, true}, {"help", 'h', false},  {"version", 0, false},
};

// The options of one mode only, with the other mode's letter.
const char kScenarioOnly[] = "sP";
const char kDepotOnly[] = "XAINK";

// Sets `error` only on failure and hands `ok` back, so a case in SetOption can test, report and
// return in one expression.
bool Check(bool ok, const char *why, std::string *error) {
  if (!ok) *error = why;
  return ok;
}

// One option and its value into `o`; false with `error` for a bad value.
bool SetOption(int opt, const std::string &value, TestdOptions *o, std::string *error) {
  switch (opt) {
    case kAddress:
      o->address = value;
      return true;
    case kPortFile:
      o->portFile = value;
      return true;
    case kScenario:
      o->scenarioPath = value;
      return true;
    case kTranscript:
      o->transcriptPath = value;
      return true;
    case kDepot:
      o->depotRoot = value;
      return true;
    case kQuit:
      o->quitWithParent = true;
      return true;
    case kLogin:
      o->loginRequired = true;
      return true;
    case kCrash:
      o->crashPoint = value;
      // The value is stored before it is tested, so after a failure `o` may hold a refused value
      // and should not be used.
      return Check(value == "built" || value == "committed", "-X needs built or committed", error);
    case kProtocol:
      o->protocol.push_back(value);
      // A name without "=" is accepted; only an empty value or an empty name, as in "=x", is
      // refused.
      return Check(!value.empty() && value[0] != '=', "-P needs name=value", error);
    case kConnections:
      return Check(Count(value, 0, &o->maxConnections), "-n needs a count of connections", error);
    case kCap:
      return Check(Count(value, 1, &o->connectionCap), "-N needs a count of connections of at least 1",
                   error);
    case kIdle:
      return Check(Count(value, 1, &o->idleSeconds), "-I needs a number of seconds of at least 1", error);
    case kReset:
      o->resetUser = value;
      return true;
    case kCache:
      return Check(Bytes(value, &o->cacheBytes), "-K needs a size in bytes (a number, K, M or G after it)",
                   error);
  }
  return true;
}

}  // namespace

bool ParseTestdArgs(int argc, char **argv, TestdOptions *o, TestdAsk *ask, std::string *error) {
  *ask = TestdServe;
  // Options are collected first and compared afterwards, so their order on the line does not
  // matter: "-K 1G -r root" is as good as the reverse.
  CmdLine cl("vxtestd", argc, argv, kOptions);
  std::string given;  // the letters of the options given
  for (int opt; (opt = cl.Next()) != CmdLine::kEnd;) {
    if (opt == CmdLine::kBad) {
      *error = cl.Why();
      return false;
    }
    if (opt == kHelp || opt == kVersion) {
      *ask = opt == kHelp ? TestdHelp : TestdVersion;
      // Parsing goes on after a request for help or the version, so a mistake later on the line
      // still fails. If both are given, the last one counts.
      continue;
    }
    // Options with only a long name have letter 0 and must stay out of `given`: strchr finds a
    // string's closing zero, so a 0 would count as a letter of the other mode.
    if (kOptions[opt].letter) given += kOptions[opt].letter;
    if (!SetOption(opt, cl.Value() ? cl.Value() : "", o, error)) return false;
  }
  std::vector<char *> operands = cl.Operands();
  if (!operands.empty()) {
    *error = std::string("unexpected argument '") + operands[0] + "'";
    return false;
  }
  // An option of the other mode would be silently of no use.
  bool depot = !o->depotRoot.empty();
  for (char letter : given) {
    // The list searched is that of the mode not chosen. With -r, an "s" in `given` is refused as
    // "-s does not go with -r"; without it, a "K" gives "-K goes with -r only". Letters in neither
    // list pass in both modes.
    if (std::strchr(depot ? kScenarioOnly : kDepotOnly, letter)) {
      *error = std::string("-") + letter + (depot ? " does not go with -r" : " goes with -r only");
      return false;
    }
  }
  if (!Check(o->resetUser.empty() || depot, "--reset-password goes with -r only", error)) return false;
  // A reset serves nobody: an option about serving would be silently of no use.
  for (char letter : given) {
    // Only -r may accompany a reset, so even options common to both modes, such as -p or -q, are
    // refused here.
    if (!o->resetUser.empty() && letter != 'r') {
      *error = std::string("-") + letter + " does not go with --reset-password";
      return false;
    }
  }
  return true;
}

bool TestdCommandLine(int argc, char **argv, TestdOptions *o, int *status) {
  TestdAsk ask;
  std::string error;
  if (!ParseTestdArgs(argc, argv, o, &ask, &error)) {
    *status = CmdUsageError(stderr, "vxtestd", error);
    return false;
  }
  *status = TestdOk;
  // The status is already TestdOk at this point, so a run that only prints help or the version
  // ends as a success.
  return !CmdAnswered("vxtestd", ask == TestdHelp, ask == TestdVersion, TestdUsage(), stdout);
}

bool TestdListenAddress(const std::string &given, std::string *address, std::string *error) {
  *address = given.find(':') == std::string::npos ? "localhost:" + given : given;
  // The prefix goes first so that the next line sees a missing host: "tcp::1666" becomes ":1666"
  // and then "localhost:1666".
  if (address->compare(0, 4, "tcp:") == 0) address->erase(0, 4);
  if ((*address)[0] == ':') address->insert(0, "localhost");
  Error e;
  sockaddr_in a;
  // The name is resolved so that the loopback test looks at the numeric address rather than the
  // spelling. The top byte in host order must be 127, which admits the whole 127.x.x.x range.
  NetTcpAddr(address->c_str(), AddrListen, &a, &e);
  if (e.Test()) {
    *error = Format(e);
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
  // Listens only if the endpoint was accepted; the one test below then covers both steps, as they
  // share `e`.
  if (!e.Test()) service->Listen(&e);
  if (e.Test()) {
    *error = Format(e);
    return false;
  }
  *listening = service->GetEndpoint()->GetListenAddress(NetAddrPort)->Text();
  // The wake-up address is taken from `listening`, not from `address`, because with port 0 the
  // real port is known only after Listen.
  sockaddr_in wake;
  Error ignored;
  NetTcpAddr(listening->c_str(), AddrConnect, &wake, &ignored);
  Interrupter::SetWakeAddress(wake);
  return portFile.empty() ||
         TestdWritePortFile(portFile, listening->substr(listening->rfind(':') + 1), error);
}
