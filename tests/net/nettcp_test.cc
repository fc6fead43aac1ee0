/*
 * Checks TCP endpoints and transports over the loopback interface, from parsing an address to the
 * trace of a whole connection. Most connection tests start from a Loopback, which holds both ends
 * in a single thread, so a test must send before it receives or the read would block. Errors are
 * compared in two ways: Ids gives the messages in the order they were added, and Fmt gives the
 * text, where the newest message comes first. Descriptor shortage is produced by lowering the
 * process limit for the length of one connect.
 */
#include "net/nettcp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <utility>

#include "net/netstdio.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/msgos.h"
#include "support/msgrpc.h"

namespace {

std::string Fmt(const Error &e) {
  StrBuf b;
  e.Fmt(b);
  return b.Text();
}

// The ids of an error's messages, oldest first.
std::vector<int> Ids(const Error &e) {
  std::vector<int> ids;
  // GetId gives null past the last message, which ends the loop. An empty error gives an empty
  // list.
  for (int i = 0; e.GetId(i); ++i) ids.push_back(e.GetId(i)->UniqueCode());
  return ids;
}

// A port nothing listens on: bound once by us, then released.
int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so bind lets the kernel choose a free one, and getsockname then tells which.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr *>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

// --- endpoint creation

struct CreateCase {
  const char *text;
  bool stdio;
  // The expected address, with the "rsh:" or "tcp:" prefix removed where it was recognized.
  const char *address;
};

class NetEndPointCreate : public testing::TestWithParam<CreateCase> {};

TEST_P(NetEndPointCreate, PicksTheKindFromThePrefix) {
  const CreateCase &c = GetParam();
  Error e;
  std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(c.text, &e));
  ASSERT_TRUE(ep);
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(dynamic_cast<NetStdioEndPoint *>(ep.get()) != nullptr, c.stdio);
  EXPECT_EQ(ep->IsSingle(), c.stdio ? 1 : 0);
  EXPECT_EQ(*ep->GetAddress(), c.address);
}

// A bare "rsh" counts as the prefix even without a colon and is kept as the address. "rshost:1666"
// and "tcpip:1666" only begin like a prefix, so they stay whole and are TCP addresses.
INSTANTIATE_TEST_SUITE_P(Cases, NetEndPointCreate,
                         testing::Values(CreateCase{"rsh:server -i", true, "server -i"},
                                         CreateCase{"rsh", true, "rsh"},
                                         CreateCase{"tcp:localhost:1666", false, "localhost:1666"},
                                         CreateCase{"localhost:1666", false, "localhost:1666"},
                                         CreateCase{"rshost:1666", false, "rshost:1666"},
                                         CreateCase{"tcpip:1666", false, "tcpip:1666"},
                                         CreateCase{"1666", false, "1666"}));

// --- address resolution and formatting

struct AddrCase {
  const char *text;
  const char *formatted;  // with the port
};

class NetTcpAddrResolve : public testing::TestWithParam<AddrCase> {};

TEST_P(NetTcpAddrResolve, GivesTheIpv4Address) {
  Error e;
  sockaddr_in a;
  NetTcpAddr(GetParam().text, AddrConnect, &a, &e);
  ASSERT_FALSE(e.Test()) << Fmt(e);
  EXPECT_EQ(a.sin_family, AF_INET);
  StrBuf out;
  NetTcpFmtAddr(&a, NetAddrPort, &out);
  EXPECT_EQ(out, GetParam().formatted);
}

// Text without a colon is a port and not a host: "1666" gives any address with that port. An empty
// port gives 0, and an empty text leaves both parts zero.
INSTANTIATE_TEST_SUITE_P(Cases, NetTcpAddrResolve,
                         testing::Values(AddrCase{"1666", "0.0.0.0:1666"},
                                         AddrCase{"127.0.0.1:80", "127.0.0.1:80"},
                                         AddrCase{"localhost:1666", "127.0.0.1:1666"},
                                         AddrCase{"10.1.2.3:", "10.1.2.3:0"}, AddrCase{"", "0.0.0.0:0"}));

TEST(NetTcpAddr, ResolvesServiceNames) {
  servent *s = getservbyname("ssh", "tcp");
  if (!s) GTEST_SKIP() << "no service table";
  Error e;
  sockaddr_in a;
  NetTcpAddr("127.0.0.1:ssh", AddrListen, &a, &e);
  EXPECT_FALSE(e.Test());
  // Both values are in network byte order, so they compare without conversion.
  EXPECT_EQ(a.sin_port, s->s_port);
}

struct BadAddrCase {
  const char *text;
  const char *message;
};

class NetTcpAddrRefuse : public testing::TestWithParam<BadAddrCase> {};

TEST_P(NetTcpAddrRefuse, NamesWhatIsUnknown) {
  Error e;
  sockaddr_in a;
  NetTcpAddr(GetParam().text, AddrConnect, &a, &e);
  EXPECT_EQ(Fmt(e), GetParam().message);
}

// The message names just the part that could not be resolved, so "1.2.x:1" is reported without its
// port.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetTcpAddrRefuse,
    testing::Values(BadAddrCase{"nosuchservice", "nosuchservice: service unknown."},
                    BadAddrCase{"no-such-host.invalid:1", "no-such-host.invalid: host unknown."},
                    BadAddrCase{"1.2.x:1", "1.2.x: host unknown."},
                    // The service is looked at first.
                    BadAddrCase{"no-such-host.invalid:nosuchservice", "nosuchservice: service unknown."}));

TEST(NetTcpFmtAddr, FormatsDottedNumbersWithAndWithoutPort) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(1666);
  inet_aton("127.0.0.1", &a.sin_addr);
  StrBuf out;
  NetTcpFmtAddr(&a, 0, &out);
  EXPECT_EQ(out, "127.0.0.1");
  // The same buffer is used again on purpose: the result must replace the earlier text and not be
  // added to it.
  NetTcpFmtAddr(&a, NetAddrPort, &out);
  EXPECT_EQ(out, "127.0.0.1:1666");
  // The name depends on the machine's resolver, so the test can only ask that there is one.
  NetTcpFmtAddr(&a, NetAddrName, &out);
  EXPECT_NE(out, "");
}

// --- connecting

TEST(NetTcpEndPoint, RefusedConnectNamesTheAddressThenTheSystemError) {
  std::string addr = "127.0.0.1:" + std::to_string(FreePort());
  Error e;
  std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(addr.c_str(), &e));
  EXPECT_EQ(ep->Connect(&e), nullptr);
  // The system error is set first and the TCP message is added on top, which is why the formatted
  // text below begins with the TCP line.
  EXPECT_EQ(Ids(e), (std::vector<int>{MsgOs::Sys.UniqueCode(), MsgRpc::TcpConnect.UniqueCode()}));
  EXPECT_EQ(Fmt(e), "TCP connect to " + addr + " failed.\nconnect: " + addr + ": Connection refused");
}

TEST(NetTcpEndPoint, UnknownServiceFailsTheConnect) {
  Error e;
  NetTcpEndPoint ep(StrRef("nosuchservice"));
  EXPECT_EQ(ep.Connect(&e), nullptr);
  // The lookup fails before any system call is reported, so its message stands where the system
  // error would be.
  EXPECT_EQ(Fmt(e), "TCP connect to nosuchservice failed.\nnosuchservice: service unknown.");
}

// A listening endpoint on a free loopback port and a connection to it.
struct Loopback {
  // Port 0 lets the kernel choose, so tests running at the same time don't collide. The real port
  // is known only after Listen, through GetListenAddress.
  NetTcpEndPoint server{StrRef("127.0.0.1:0")};
  std::unique_ptr<NetTransport> client, accepted;
  Error e;

  Loopback() {
    server.Listen(&e);
    EXPECT_FALSE(e.Test()) << Fmt(e);
    NetTcpEndPoint to(*server.GetListenAddress(NetAddrPort));
    // Connecting before Accept works in one thread because the kernel completes the connection for
    // a listening socket and queues it.
    client.reset(to.Connect(&e));
    accepted.reset(server.Accept(&e));
    EXPECT_TRUE(client && accepted) << Fmt(e);
  }
  void Send(NetTransport *t, const std::string &s) { t->Send(s.data(), static_cast<int>(s.size()), &e); }
  // Makes a single read, which may give fewer than n bytes. An end of stream and a failure both
  // come back as an empty string, so a test that must tell them apart also looks at e.
  std::string Receive(NetTransport *t, int n) {
    std::string s(n, 0);
    int r = t->Receive(&s[0], n, &e);
    s.resize(r > 0 ? r : 0);
    return s;
  }
};

TEST(NetTcpTransport, CarriesBytesBothWays) {
  Loopback l;
  l.Send(l.client.get(), "hello");
  EXPECT_EQ(l.Receive(l.accepted.get(), 100), "hello");
  // The zero byte in the middle shows that the length decides and not a terminator.
  l.Send(l.accepted.get(), std::string("a\0b", 3));
  EXPECT_EQ(l.Receive(l.client.get(), 100), std::string("a\0b", 3));
  EXPECT_FALSE(l.e.Test());
}

TEST(NetTcpTransport, AddressesMatchTheOtherEnd) {
  Loopback l;
  std::string listen = l.server.GetListenAddress(NetAddrPort)->Text();
  EXPECT_EQ(listen.rfind("127.0.0.1:", 0), 0u);
  EXPECT_EQ(*l.client->GetPeerAddress(NetAddrPort), listen.c_str());
  // The port the client was given locally is the one the accepting side sees as its peer.
  EXPECT_EQ(*l.client->GetAddress(NetAddrPort), l.accepted->GetPeerAddress(NetAddrPort)->Text());
  EXPECT_EQ(*l.client->GetPeerAddress(0), "127.0.0.1");
}

TEST(NetTcpTransport, IsAliveUntilThePeerCloses) {
  Loopback l;
  EXPECT_EQ(l.client->IsAlive(), 1);
  l.Send(l.accepted.get(), "x");
  EXPECT_EQ(l.Receive(l.client.get(), 1), "x");
  // The close takes a moment to reach the client, so the loop below asks up to 100 times, 10 ms
  // apart.
  l.accepted->Close();
  // Readable with nothing waiting: the peer has gone.
  for (int i = 0; i < 100 && l.client->IsAlive(); ++i) usleep(10000);
  EXPECT_EQ(l.client->IsAlive(), 0);
}

TEST(NetTcpTransport, CloseAfterReceiveWaitsForThePeer) {
  Loopback l;
  l.Send(l.accepted.get(), "ab");
  // Leaves "b" unread and makes a receive the client's last transfer, the condition under which
  // Close waits for the peer.
  EXPECT_EQ(l.Receive(l.client.get(), 1), "a");
  // Close reads the pending "b" first; closing with unread bytes would
  // reset the connection instead of ending it.
  l.client->Close();
  // An empty result without an error is an orderly end. A reset would have set the error.
  EXPECT_EQ(l.Receive(l.accepted.get(), 10), "");
  EXPECT_FALSE(l.e.Test()) << Fmt(l.e);
}

TEST(NetTcpTransport, CloseAfterReceiveWaitsASecondAtMost) {
  Loopback l;
  l.Send(l.accepted.get(), "a");
  EXPECT_EQ(l.Receive(l.client.get(), 1), "a");
  // The peer keeps its end open and silent; Close must still return.
  auto start = std::chrono::steady_clock::now();
  l.client->Close();
  // Five seconds leave room for a slow machine above the one second that Close may wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(l.Receive(l.accepted.get(), 10), "");
}

TEST(NetTcpTransport, CloseAfterSendDoesNotWait) {
  Loopback l;
  l.Send(l.client.get(), "x");
  // The peer neither sends nor closes: a waiting Close would hang here.
  l.client->Close();
  // Closing again must do nothing.
  l.client->Close();
  // Data sent before the close still arrives, and only then the end of stream.
  EXPECT_EQ(l.Receive(l.accepted.get(), 10), "x");
  EXPECT_EQ(l.Receive(l.accepted.get(), 10), "");
}

TEST(NetTcpTransport, FailedReadAddsTheSystemErrorAndTcpRecv) {
  Loopback l;
  l.Send(l.client.get(), "unread");
  // Gives the bytes time to reach the accepted side, since they must lie unread there when it
  // closes.
  usleep(10000);
  // Closing with unread bytes resets the connection.
  l.accepted.reset();
  char c;
  int r = 0;
  // A result of 0 is tried again, so the loop ends at the first byte or error, or after 100 tries.
  for (int i = 0; i < 100 && r == 0; ++i) {
    r = l.client->Receive(&c, 1, &l.e);
    if (!r) usleep(10000);
  }
  EXPECT_EQ(r, -1);
  EXPECT_EQ(Ids(l.e), (std::vector<int>{MsgOs::Sys.UniqueCode(), MsgRpc::TcpRecv.UniqueCode()}));
  EXPECT_EQ(Fmt(l.e), "TCP receive failed.\nread: socket: Connection reset by peer");
}

TEST(NetTcpTransport, WriteToAClosedPeerFailsWithoutEndingTheProcess) {
  Loopback l;
  l.accepted->Close();
  std::string block(65536, 'x');
  // The first write to a closed peer usually succeeds, because the kernel only takes the bytes,
  // and the peer's reset makes a later one fail. Reaching the checks at all shows that no SIGPIPE
  // ended the process.
  for (int i = 0; i < 100 && !l.e.Test(); ++i) {
    l.Send(l.client.get(), block);
    usleep(1000);
  }
  ASSERT_TRUE(l.e.Test());
  EXPECT_EQ(Ids(l.e), (std::vector<int>{MsgOs::Sys.UniqueCode(), MsgRpc::TcpSend.UniqueCode()}));
  // Only the beginning is compared, because the system error may be a broken pipe or a connection
  // reset.
  EXPECT_EQ(Fmt(l.e).rfind("TCP send failed.\nwrite: socket: ", 0), 0u);
}

// Connects with no descriptor to spare.
NetTransport *ConnectWithoutDescriptors(NetEndPoint *ep, Error *e) {
  rlimit saved;
  if (getrlimit(RLIMIT_NOFILE, &saved) < 0) return nullptr;
  rlimit none = saved;
  // Only the soft limit is lowered, so it can be raised again without privileges. Descriptors
  // already open keep working, while new ones are refused.
  none.rlim_cur = 0;
  if (setrlimit(RLIMIT_NOFILE, &none) < 0) return nullptr;
  NetTransport *t = ep->Connect(e);
  // Restored before anything else runs, since the checks that follow may need descriptors
  // themselves.
  setrlimit(RLIMIT_NOFILE, &saved);
  return t;
}

// With no descriptor left, a connection fails with the system error first,
// and only TCP adds its own message after it.
TEST(NetEndPoint, NoDescriptorLeftGivesTheSystemErrorFirst) {
#if VX_SANITIZE
  // The sanitizers' own checks open descriptors as the errors are built.
  GTEST_SKIP() << "needs descriptors the sanitizers take";
#endif
  // The system message has the form "call: name: reason". A socket pair has no name, so its middle
  // part is empty.
  struct Case {
    const char *address;
    std::vector<int> ids;
    std::string text;
  } cases[] = {
      {"127.0.0.1:1",
       {MsgOs::Sys.UniqueCode(), MsgRpc::TcpConnect.UniqueCode()},
       "TCP connect to 127.0.0.1:1 failed.\nsocket: 127.0.0.1:1: Too many open files"},
      {"rsh:cat", {MsgOs::Sys.UniqueCode()}, "socketpair: : Too many open files"},
  };
  for (const Case &c : cases) {
    Error e;
    std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(c.address, &e));
    std::unique_ptr<NetTransport> t(ConnectWithoutDescriptors(ep.get(), &e));
    EXPECT_EQ(t, nullptr) << c.address;
    // Had the limit not been changed, the helper would have returned null with no error set, and
    // this check would fail instead of passing by accident.
    EXPECT_EQ(Ids(e), c.ids) << c.address;
    EXPECT_EQ(Fmt(e), c.text) << c.address;
  }
}

// --- the serving side

TEST(NetTcpEndPoint, ListenOnABusyPortFailsInBind) {
  // The Loopback stays in scope, so its server keeps the port busy during the second Listen.
  Loopback l;
  std::string busy = l.server.GetListenAddress(NetAddrPort)->Text();
  NetTcpEndPoint second{StrRef(busy.c_str())};
  Error e;
  second.Listen(&e);
  EXPECT_EQ(Ids(e), (std::vector<int>{MsgOs::Sys.UniqueCode(), MsgRpc::TcpListen.UniqueCode()}));
  EXPECT_EQ(Fmt(e), "TCP listen on " + busy + " failed.\nbind: " + busy + ": Address already in use");
  // A failed Listen must leave the endpoint as if it had never listened.
  EXPECT_EQ(*second.GetListenAddress(0), "unknown");
}

TEST(NetTcpEndPoint, ListenOnAnUnknownHostNamesIt) {
  NetTcpEndPoint ep{StrRef("no-such-host.invalid:0")};
  Error e;
  ep.Listen(&e);
  EXPECT_EQ(Fmt(e), "TCP listen on no-such-host.invalid:0 failed.\nno-such-host.invalid: host unknown.");
}

TEST(NetTcpEndPoint, AcceptWithoutListeningFails) {
  NetTcpEndPoint ep{StrRef("127.0.0.1:0")};
  Error e;
  EXPECT_EQ(ep.Accept(&e), nullptr);
  EXPECT_EQ(Ids(e), (std::vector<int>{MsgOs::Sys.UniqueCode(), MsgRpc::TcpAccept.UniqueCode()}));
  // The reason after the prefix is the system's own text, so it is left out of the comparison.
  EXPECT_EQ(Fmt(e).rfind("TCP connection accept failed.\naccept: socket: ", 0), 0u);
}

TEST(NetTcpEndPoint, UnlistenFreesThePort) {
  NetTcpEndPoint ep{StrRef("127.0.0.1:0")};
  Error e;
  ep.Listen(&e);
  std::string addr = ep.GetListenAddress(NetAddrPort)->Text();
  ep.Unlisten();
  EXPECT_EQ(*ep.GetListenAddress(0), "unknown");
  // The first endpoint still exists here, so the port must have been freed by Unlisten and not by
  // the destructor.
  NetTcpEndPoint again{StrRef(addr.c_str())};
  again.Listen(&e);
  EXPECT_FALSE(e.Test()) << Fmt(e);
}

}  // namespace

namespace {

class NetTrace : public testing::TestWithParam<int> {
 protected:
  void SetUp() override { vxdebug.SetLevel(("net=" + std::to_string(GetParam())).c_str()); }
  void TearDown() override { vxdebug.SetLevel(0); }
};

// Replaces descriptor numbers, which vary, by "N".
std::string Unnumbered(const std::string &s) {
  // Needs "on " directly before the digits and a line end after them, so the ports in addresses
  // stay as they are.
  return std::regex_replace(s, std::regex("on [0-9]+\n"), "on N\n");
}

// Connection events are traced above net level 0, each transfer and the
// descriptor details above level 4.
TEST_P(NetTrace, TcpConnectionLifeIsTraced) {
  // Capturing starts before the Loopback is made, because its constructor already listens,
  // connects and accepts, and each of these is traced.
  testing::internal::CaptureStdout();
  std::string listen, client, server;
  {
    Loopback l;
    listen = l.server.GetListenAddress(NetAddrPort)->Text();
    client = l.client->GetAddress(NetAddrPort)->Text();
    l.Send(l.client.get(), "hello");
    // Makes a receive the accepted side's last transfer, hence its lastRead=1 below, while the
    // client, which only sent, shows lastRead=0.
    l.Receive(l.accepted.get(), 5);
    // The side that sent last closes first; the other waits for it.
    l.client.reset();
    l.accepted.reset();
  }
  std::fflush(stdout);
  // Each line goes with the level that must be exceeded to see it. Levels 1 and 4 therefore give
  // the same five lines, and level 5 gives all eleven.
  const std::pair<int, std::string> lines[] = {
      {0, "NetTcpEndPoint " + listen + " listening\n"},
      {4, "NetTcpEndpoint connect on N\n"},
      {0, "NetTcpTransport " + client + " connected to " + listen + "\n"},
      {4, "NetTcpEndpoint accept on N\n"},
      {0, "NetTcpTransport " + listen + " connected to " + client + "\n"},
      {4, "NetTcpTransport send 5 bytes\n"},
      {4, "NetTcpTransport recv 5 bytes\n"},
      {0, "NetTcpTransport " + client + " closing " + listen + "\n"},
      {4, "NetTcpTransport lastRead=0\n"},
      {0, "NetTcpTransport " + listen + " closing " + client + "\n"},
      {4, "NetTcpTransport lastRead=1\n"},
  };
  std::string want;
  for (const auto &line : lines)
    if (GetParam() > line.first) want += line.second;
  EXPECT_EQ(Unnumbered(testing::internal::GetCapturedStdout()), want);
}

INSTANTIATE_TEST_SUITE_P(Levels, NetTrace, testing::Values(1, 4, 5));

}  // namespace
