/*
 * Runs real programs through "rsh:" addresses and talks to them over their standard input and
 * output. Each test makes its own Child, which connects at once, so the program is already started
 * when the test body goes on. The tests cover the data path, the collection of the ended process,
 * tracing and failed writes.
 */
#include "net/netstdio.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>

#include "support/debug.h"
#include "support/error.h"

namespace {

struct Child {
  std::unique_ptr<NetEndPoint> ep;
  std::unique_ptr<NetTransport> t;
  Error e;

  explicit Child(const char *addr) : ep(NetEndPoint::Create(addr, &e)) {
    t.reset(ep->Connect(&e));
    EXPECT_TRUE(t);
  }
  void Send(const std::string &s) { t->Send(s.data(), static_cast<int>(s.size()), &e); }
  // Reads until `n` bytes or the end of stream.
  std::string Receive(int n) {
    std::string s;
    char buf[256];
    // A stream may deliver the bytes in several parts, so one read is not enough.
    while (static_cast<int>(s.size()) < n) {
      int r = t->Receive(buf, sizeof buf, &e);
      if (r <= 0) break;
      s.append(buf, r);
    }
    return s;
  }
};

TEST(NetStdioEndPoint, TalksToTheProgramOverItsStandardStreams) {
  Child c("rsh:cat");
  c.Send("hello");
  EXPECT_EQ(c.Receive(5), "hello");
  EXPECT_FALSE(c.e.Test());
}

TEST(NetStdioEndPoint, SplitsTheCommandIntoWords) {
  Child c("rsh:  head   -c 3 ");
  c.Send("abcdef");
  // head ends after three bytes, so asking for 100 also shows that the stream ends there.
  EXPECT_EQ(c.Receive(100), "abc");
}

TEST(NetStdioEndPoint, AProgramThatCannotRunEndsTheStream) {
  Child c("rsh:/nonexistent/program");
  EXPECT_EQ(c.Receive(1), "");
  EXPECT_FALSE(c.e.Test());
}

TEST(NetStdioTransport, CloseTwiceDoesNothingTheSecondTime) {
  Child c("rsh:cat");
  c.t->Close();
  c.t->Close();
  EXPECT_EQ(c.t->IsAlive(), 0);
}

// Closing the channel collects the program, also one that does not end
// when its input ends: no child is left running or as a zombie.
TEST(NetStdioTransport, CloseCollectsTheProgram) {
  // sleep does not read its input, so closing the channel alone would not end it. The limit of 10
  // seconds, well under its 30, shows that Close did not wait it out.
  for (const char *addr : {"rsh:cat", "rsh:sleep 30"}) {
    SCOPED_TRACE(addr);
    Child c(addr);
    auto start = std::chrono::steady_clock::now();
    c.t->Close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    errno = 0;
    // With WNOHANG a running child would give 0 and a zombie its pid. Only -1 with ECHILD means
    // that no child is left.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
}

TEST(NetStdioTransport, SocketPairHasNoInternetAddress) {
  Child c("rsh:cat");
  EXPECT_EQ(*c.t->GetAddress(NetAddrPort), "unknown");
  EXPECT_EQ(*c.t->GetPeerAddress(0), "unknown");
  EXPECT_EQ(c.t->IsAlive(), 1);
}

TEST(NetStdioTransport, TransfersAreTracedAboveNetLevel4) {
  for (int level : {4, 5}) {
    Child c("rsh:cat");
    vxdebug.SetLevel(("net=" + std::to_string(level)).c_str());
    testing::internal::CaptureStdout();
    c.Send("hello");
    c.Receive(5);
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    // Reset before c is destroyed, so that the close runs untraced.
    vxdebug.SetLevel(0);
    EXPECT_EQ(out, level > 4 ? "NetStdioTransport send 5 bytes\nNetStdioTransport recv 5 bytes\n" : "");
  }
}

TEST(NetStdioTransport, WriteToAnExitedProgramFails) {
  Child c("rsh:true");
  std::string block(65536, 'x');
  // The first writes can succeed while the program is still ending, so the loop repeats until one
  // fails.
  for (int i = 0; i < 100 && !c.e.Test(); ++i) c.Send(block);
  EXPECT_TRUE(c.e.Test());
}

}  // namespace
