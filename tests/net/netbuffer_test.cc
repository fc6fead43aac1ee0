/*
 * Drives a NetBuffer over a scripted transport and checks what reaches the wire and what the
 * reader gets back. Buffered ties the parts together: sends end up in its log as writes, receives
 * are fed from the log's script, and errors collect in one Error. The tests go from block queueing
 * and read-ahead to the compression switch, which is made separately for each direction, and end
 * with the trace output. Compressed data is checked against an independent coder, so a mistake
 * shared by both directions of the buffer cannot hide.
 */
#include "net/netbuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripttransport.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/msgsupp.h"

namespace {

std::string Bytes(size_t n, char c = 'x') { return std::string(n, c); }

// The same block size twice: signed for the int lengths of sends and receives, unsigned for
// comparing with string sizes.
const int K = NetBuffer::kBlock;
const size_t UK = static_cast<size_t>(K);

std::string Compressible(size_t n) {
  std::string s;
  for (size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i % 50) + " of a repetitive text\n";
  s.resize(n);
  return s;
}

struct Buffered {
  ScriptTransport::Log log;
  // The buffer owns and deletes the transport, which keeps a pointer to the log. The log is
  // therefore declared first: it is built before the buffer and destroyed after it.
  NetBuffer buf{new ScriptTransport(&log)};
  Error e;

  void Send(const std::string &s) { buf.Send(s.data(), static_cast<int>(s.size()), &e); }
  std::vector<size_t> WriteSizes() const {
    std::vector<size_t> sizes;
    for (const std::string &w : log.writes) sizes.push_back(w.size());
    return sizes;
  }
  std::string Receive(int n, int *result = nullptr) {
    std::string s(n, 0);
    int r = buf.Receive(&s[0], n, &e);
    if (result) *result = r;
    // Cuts the string to the bytes delivered, so an end of stream or a failure gives "".
    s.resize(r > 0 ? r : 0);
    return s;
  }
  // What a receive of up to `n` bytes returned; the bytes are dropped.
  int ReceiveResult(int n) {
    int r = -1;
    Receive(n, &r);
    return r;
  }
};

struct BlockCase {
  const char *what;
  std::vector<int> sends;  // byte counts; -1 means Flush
  std::vector<size_t> writes;
};

class NetBufferBlocks : public testing::TestWithParam<BlockCase> {};

TEST_P(NetBufferBlocks, WritesWholeBlocksAndQueuesTheRest) {
  const BlockCase &c = GetParam();
  Buffered b;
  for (int n : c.sends) {
    if (n < 0)
      b.buf.Flush(&b.e);
    else
      b.Send(Bytes(n));
  }
  EXPECT_FALSE(b.e.Test());
  EXPECT_EQ(b.WriteSizes(), c.writes);
}

// Cases are numbered because `what` has spaces, which a test name may not contain. For {100, K +
// 904}, the 100 queued bytes and the next K - 100 make one block, and 1004 bytes wait for the
// flush. For {10, 2 * K + 1808}, filling the started block takes K - 10 bytes, one more block goes
// straight out, and 1818 bytes stay. An exactly full buffer waits, as the next call may be a send
// or a flush.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetBufferBlocks,
    testing::Values(BlockCase{"small send waits for flush", {10}, {}},
                    BlockCase{"flush writes what is queued", {10, -1}, {10}},
                    BlockCase{"a whole block bypasses the buffer", {K}, {UK}},
                    BlockCase{"one byte over a block is queued", {K + 1}, {UK}},
                    BlockCase{"filling a partly used block", {100, K + 904}, {UK}},
                    BlockCase{"remainder after the full block", {100, K + 904, -1}, {UK, 1004}},
                    BlockCase{"an exactly full block waits", {1000, K - 1000}, {}},
                    BlockCase{"the full block leaves with more data", {1000, K - 1000, 1}, {UK}},
                    BlockCase{"flush with nothing queued", {-1}, {}},
                    BlockCase{"flush twice", {5, -1, -1}, {5}},
                    BlockCase{"whole blocks of a large send go at once", {2 * K + 1808, -1}, {2 * UK, 1808}},
                    BlockCase{"a large send after queued bytes", {10, 2 * K + 1808, -1}, {UK, UK, 1818}}),
    [](const testing::TestParamInfo<BlockCase> &i) { return "case" + std::to_string(i.index); });

// A write marked as followed by more may sit in the socket, so the last
// write before the buffer runs empty must never be marked.
TEST(NetBuffer, OnlyWritesWithMoreToFollowAreHeld) {
  // In {10, 2 * K - 10} the first block is held because K bytes still follow; those then leave as
  // a whole block with nothing behind them, so they go out plain without a flush. In {1000, K -
  // 1000, 1, -1} the full block waits until the single byte shows that more follows, then the
  // flush sends that byte plain.
  struct Case {
    std::vector<int> sends;  // byte counts; -1 means Flush
    std::string marks;       // per write: H held, P plain
  } cases[] = {
      {{K}, "P"},
      {{2 * K}, "P"},
      {{2 * K + 1808, -1}, "HP"},
      {{100, K + 904, -1}, "HP"},
      {{1000, K - 1000, 1, -1}, "HP"},
      {{10, 2 * K + 1808, -1}, "HHP"},
      {{10, 2 * K - 10}, "HP"},
  };
  for (const Case &c : cases) {
    Buffered b;
    for (int n : c.sends) {
      if (n < 0)
        b.buf.Flush(&b.e);
      else
        b.Send(Bytes(n));
    }
    std::string marks;
    for (bool held : b.log.held) marks += held ? 'H' : 'P';
    EXPECT_EQ(marks, c.marks) << testing::PrintToString(c.sends);
  }
}

TEST(NetBuffer, SendStopsAtAFailedWrite) {
  Buffered b;
  b.log.failWritesFrom = 0;
  b.Send(Bytes(UK + 1000));
  EXPECT_TRUE(b.e.Test());
  EXPECT_TRUE(b.log.writes.empty());
}

TEST(NetBuffer, ReceiveDeliversExactCountsFromReadAhead) {
  Buffered b;
  b.log.script = {"abcdef", "ghij"};
  EXPECT_EQ(b.Receive(2), "ab");
  // Takes "cdef" left from the first read, then needs a second read for "gh". That read also
  // brings "ij", so the last receive reads nothing from the transport.
  EXPECT_EQ(b.Receive(6), "cdefgh");
  EXPECT_EQ(b.Receive(2), "ij");
  // Small reads fill the read-ahead block.
  EXPECT_EQ(b.log.readSizes, (std::vector<int>{K, K}));
}

TEST(NetBuffer, LargeReceivesBypassTheReadAhead) {
  Buffered b;
  std::string data = RandomBytes(2 * UK + 808);
  b.log.script = {data};
  EXPECT_EQ(b.Receive(2 * K + 808), data);
  // Whole blocks straight into the caller's memory, then the tail through
  // the read-ahead block.
  EXPECT_EQ(b.log.readSizes, (std::vector<int>{2 * K, K}));
}

// Three bytes did arrive, but a receive is all or nothing: it returns 0 rather than 3, and a plain
// close sets no error.
TEST(NetBuffer, ReceiveReturnsZeroWhenThePeerClosesEarly) {
  Buffered b;
  b.log.script = {"abc"};
  EXPECT_EQ(b.ReceiveResult(10), 0);
  EXPECT_FALSE(b.e.Test());
}

TEST(NetBuffer, IsAliveDropsReadAheadOfAGonePeer) {
  Buffered b;
  b.log.script = {"abcdef"};
  EXPECT_EQ(b.Receive(1), "a");
  EXPECT_EQ(b.buf.IsAlive(), 1);
  b.log.alive = false;
  // Five bytes, "bcdef", are still unread here. Finding the peer gone discards them, so the
  // receive below gets 0 instead of "b".
  EXPECT_EQ(b.buf.IsAlive(), 0);
  EXPECT_EQ(b.ReceiveResult(1), 0);
}

TEST(NetBuffer, CloseAndAddressesReachTheTransport) {
  Buffered b;
  EXPECT_EQ(*b.buf.GetAddress(0), "script");
  EXPECT_EQ(*b.buf.GetPeerAddress(0), "script");
  b.buf.Close();
  EXPECT_TRUE(b.log.closed);
}

// --- compression

TEST(NetBufferCompression, QueuedBytesLeavePlainBeforeTheSwitch) {
  Buffered b;
  b.Send("plain");
  b.buf.SendCompression(&b.e);
  ASSERT_EQ(b.log.writes.size(), 1u);
  EXPECT_EQ(b.log.writes[0], "plain");
  // Nothing given to the compressor: a flush writes nothing.
  b.buf.Flush(&b.e);
  EXPECT_EQ(b.log.writes.size(), 1u);
  EXPECT_FALSE(b.e.Test());
}

// `what` becomes part of the test's name here, so it may hold just letters, digits and
// underscores.
struct CompressedCase {
  const char *what;
  std::string data;
};

class NetBufferSegments : public testing::TestWithParam<CompressedCase> {};

// Every flush ends at a full-flush point, so each flushed segment decodes
// on its own with any raw-deflate decoder.
TEST_P(NetBufferSegments, DecodeWithAnIndependentInflater) {
  const std::string &data = GetParam().data;
  Buffered b;
  b.buf.SendCompression(&b.e);
  b.Send(data);
  b.buf.Flush(&b.e);
  ASSERT_FALSE(b.e.Test());
  size_t firstSegment = b.log.writes.size();
  ASSERT_GT(firstSegment, 0u);
  // Compressed output is blocked like plain output: the writes before the last are full blocks,
  // and the flush sends the remainder.
  for (size_t i = 0; i + 1 < firstSegment; ++i) EXPECT_EQ(b.log.writes[i].size(), UK);
  EXPECT_EQ(RawInflate(b.log.Written()), data);

  // A flush must not end the stream: the old and new bytes together still have to decode as one.
  b.Send("second");
  b.buf.Flush(&b.e);
  EXPECT_EQ(RawInflate(b.log.Written()), data + "second");
}

INSTANTIATE_TEST_SUITE_P(Cases, NetBufferSegments,
                         testing::Values(CompressedCase{"short", "hello"},
                                         CompressedCase{"compressible", Compressible(200000)},
                                         CompressedCase{"random", RandomBytes(3 * UK + 5000)}),
                         [](const testing::TestParamInfo<CompressedCase> &i) { return i.param.what; });

// The first read takes in the whole chunk, so the compressed bytes already sit in the read-ahead
// block at the switch. They must go through the decompressor and not reach the caller raw.
TEST(NetBufferCompression, ReadAheadAfterTheSwitchIsDecompressed) {
  std::string packed = RawDeflateFinished("secret");
  Buffered b;
  // Plain and compressed bytes arrive in one read.
  b.log.script = {"PLAIN" + packed};
  EXPECT_EQ(b.Receive(5), "PLAIN");
  b.buf.RecvCompression(&b.e);
  EXPECT_EQ(b.Receive(6), "secret");
  EXPECT_FALSE(b.e.Test());
}

// The receiver has to switch after exactly the three plain bytes, where the sender did. Pieces of
// 1000 bytes ignore the flush points, so compressed data gets split at arbitrary places.
TEST(NetBufferCompression, TwoPeersExchangeDataUnchanged) {
  Buffered sender;
  sender.Send("hdr");
  sender.buf.SendCompression(&sender.e);
  std::string text = Compressible(30000), noise = RandomBytes(30000);
  sender.Send(text);
  sender.buf.Flush(&sender.e);
  sender.Send(noise);
  sender.buf.Flush(&sender.e);
  ASSERT_FALSE(sender.e.Test());

  Buffered receiver;
  // Hand the bytes over in odd-sized pieces.
  std::string wire = sender.log.Written();
  for (size_t at = 0; at < wire.size(); at += 1000) receiver.log.script.push_back(wire.substr(at, 1000));
  EXPECT_EQ(receiver.Receive(3), "hdr");
  receiver.buf.RecvCompression(&receiver.e);
  EXPECT_EQ(receiver.Receive(30000), text);
  EXPECT_EQ(receiver.Receive(30000), noise);
  EXPECT_FALSE(receiver.e.Test());
}

// The result is 0 just as for a closed stream, so the error is what tells corrupt data from a
// normal end.
TEST(NetBufferCompression, GarbageInputFailsWithInflate) {
  Buffered b;
  b.log.script = {std::string("\xff\xff\xff\xff\xff\xff", 6)};
  b.buf.RecvCompression(&b.e);
  EXPECT_EQ(b.ReceiveResult(10), 0);
  ASSERT_TRUE(b.e.Test());
  EXPECT_TRUE(b.e.CheckId(MsgSupp::Inflate));
}

// A peer that ends its stream short of what was asked for has sent all it
// will: nothing it did not produce may be delivered.
TEST(NetBufferCompression, StreamEndingShortIsAnEndOfStream) {
  Buffered b;
  b.log.script = {RawDeflateFinished("abc")};
  b.buf.RecvCompression(&b.e);
  // The stream holds three bytes and ten are asked for, so not even "abc" is delivered.
  EXPECT_EQ(b.ReceiveResult(10), 0);
  EXPECT_FALSE(b.e.Test());
}

TEST(NetBufferCompression, StreamEndingExactlyDeliversTheBytes) {
  Buffered b;
  b.log.script = {RawDeflateFinished("abc")};
  b.buf.RecvCompression(&b.e);
  EXPECT_EQ(b.Receive(3), "abc");
}

}  // namespace

namespace {

class NetBufferTrace : public testing::Test {
 protected:
  // The trace level is global and would otherwise carry over into later tests.
  void TearDown() override { vxdebug.SetLevel(0); }
};

// The bytes are traced above net level 3, flushes and switches above 4.
TEST_F(NetBufferTrace, BytesAndSwitchesAreTraced) {
  // Level 3 prints nothing, 4 adds the bytes, 5 adds flushes and switches. The flush line is
  // expected once, since by the time of the send switch the queue is empty. The zero byte and the
  // newline show that unprintable bytes appear as hex.
  for (int level : {3, 4, 5}) {
    Buffered b;
    b.log.script = {std::string("r\nx", 3)};
    vxdebug.SetLevel(("net=" + std::to_string(level)).c_str());
    testing::internal::CaptureStdout();
    b.Send(std::string("a\0b", 3));
    b.buf.Flush(&b.e);
    b.Receive(3);
    b.buf.SendCompression(&b.e);
    b.buf.RecvCompression(&b.e);
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    const char *bytes = level > 3 ? "NetBuffer snd 3: a<00>b\n" : "";
    const char *flush = level > 4 ? "NetBuffer flush\n" : "";
    const char *bytesIn = level > 3 ? "NetBuffer rcv 3: r<0a>x\n" : "";
    const char *switches = level > 4 ? "NetBuffer send compressing\nNetBuffer recv compressing\n" : "";
    EXPECT_EQ(out, std::string(bytes) + flush + bytesIn + switches) << "level " << level;
  }
}

}  // namespace
