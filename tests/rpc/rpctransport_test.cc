/*
 * Drives RpcTransport over a ScriptTransport, which feeds scripted chunks to the reader and
 * records what is written, so no socket is needed. Send and Flush are checked byte by byte against
 * the recorded writes, and Receive is checked by its result: 1 for a whole body, 0 when the peer
 * has gone, -1 with an error set. A frame is five header bytes and the body: a check byte, then
 * the length with its lowest byte first. The check byte is the XOR of the four length bytes.
 */
#include "rpc/rpctransport.h"

#include <gtest/gtest.h>

#include <string>

#include "flush2body.h"
#include "rpc/rpcbuffer.h"
#include "scripttransport.h"
#include "support/error.h"
#include "support/msgrpc.h"

namespace {

// The explicit size of 5 keeps the zero bytes, at which a plain literal would end. The length is
// 0x1d, 29 bytes, and 0x1d ^ 0 ^ 0 ^ 0 gives the same value as the check byte.
const std::string kFlush2Frame = std::string("\x1d\x1d\0\0\0", 5) + kFlush2Body;

// Members are built in the order declared, so the log exists before the transport that is given
// its address, and outlives it.
struct Framed {
  ScriptTransport::Log log;
  RpcTransport t{new ScriptTransport(&log)};
  Error e;
  StrBuf body;

  int Receive() {
    body.Clear();
    return t.Receive(&body, &e);
  }
};

TEST(RpcTransport, FramesTheFlush2Example) {
  Framed f;
  StrRef body(kFlush2Body.data(), static_cast<int>(kFlush2Body.size()));
  f.t.Send(&body, &f.e);
  EXPECT_TRUE(f.log.writes.empty());  // queued, not flushed
  f.t.Flush(&f.e);
  EXPECT_EQ(f.log.Written(), kFlush2Frame);
}

TEST(RpcTransport, CheckByteCombinesAllLengthBytes) {
  Framed f;
  // The length goes out as 03 02 01 00, and 03 ^ 02 ^ 01 ^ 00 is 0. A check byte that merely
  // copied the lowest length byte would pass the previous test but fail here.
  std::string big(0x010203, 'x');
  StrRef body(big.data(), static_cast<int>(big.size()));
  f.t.Send(&body, &f.e);
  f.t.Flush(&f.e);
  EXPECT_EQ(f.log.Written().substr(0, 5), std::string("\x00\x03\x02\x01\x00", 5));
}

TEST(RpcTransport, RefusesToSendMoreThanTheLimit) {
  Framed f;
  char one = 0;
  // Only the length is looked at before the refusal.
  StrRef huge(&one, RpcTransport::kMaxBody + 1);
  f.t.Send(&huge, &f.e);
  EXPECT_TRUE(f.e.CheckId(MsgRpc::TooBig));
  f.t.Flush(&f.e);
  EXPECT_TRUE(f.log.writes.empty());
}

TEST(RpcTransport, ReceivesFramesBackToBack) {
  Framed f;
  // The first chunk ends two bytes into the second body, so bytes read beyond the first frame must
  // be kept for the next Receive.
  f.log.script = {kFlush2Frame + kFlush2Frame.substr(0, 7), kFlush2Frame.substr(7)};
  ASSERT_EQ(f.Receive(), 1);
  EXPECT_EQ(std::string(f.body.Text(), f.body.Length()), kFlush2Body);
  ASSERT_EQ(f.Receive(), 1);
  EXPECT_EQ(std::string(f.body.Text(), f.body.Length()), kFlush2Body);
  EXPECT_EQ(f.Receive(), 0);
  EXPECT_FALSE(f.e.Test());
}

TEST(RpcTransport, LargeBodiesArriveWhole) {
  Framed sender;
  std::string big(300000, 0);
  // The step of 7 runs through all 256 byte values before it repeats, so a lost or shifted piece
  // shows up in the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  StrRef body(big.data(), static_cast<int>(big.size()));
  sender.t.Send(&body, &sender.e);
  sender.t.Flush(&sender.e);
  Framed f;
  f.log.script = {sender.log.Written()};
  ASSERT_EQ(f.Receive(), 1);
  EXPECT_EQ(std::string(f.body.Text(), f.body.Length()), big);
}

// --- hostile frames

TEST(RpcTransport, RefusesAWrongCheckByteBeforeReadingTheBody) {
  Framed f;
  std::string frame = kFlush2Frame;
  frame[0] ^= 0x01;
  f.log.script = {frame.substr(0, 5), frame.substr(5)};
  EXPECT_EQ(f.Receive(), -1);
  EXPECT_TRUE(f.e.CheckId(MsgRpc::NotVX));
  EXPECT_EQ(f.log.script.size(), 1u);  // the body was not read
}

TEST(RpcTransport, RefusesALengthOverTheSendersLimit) {
  Framed f;
  // 0x1FFFFFFF, one more than any sender frames.
  f.log.script = {std::string("\xe0\xff\xff\xff\x1f", 5) + "xyz"};
  EXPECT_EQ(f.Receive(), -1);
  EXPECT_TRUE(f.e.CheckId(MsgRpc::NotVX));
  EXPECT_EQ(f.body.Length(), 0);
}

// A peer that announces the largest body and sends a few bytes must not
// make the receiver hold memory for what never came.
TEST(RpcTransport, GrowsTheBodyOnlyAsBytesArrive) {
  Framed f;
  f.log.script = {std::string("\xe1\xfe\xff\xff\x1f", 5) + std::string(100000, 'b')};
  EXPECT_EQ(f.Receive(), -1);
  EXPECT_TRUE(f.e.CheckId(MsgRpc::Read));
  EXPECT_LE(f.body.Length(), 100000);
  EXPECT_LT(f.body.Capacity(), 1 << 20);
}

TEST(RpcTransport, AnEmptyBodyIsAPartialRead) {
  Framed f;
  // A zero check byte matches a zero length, so the header itself is consistent and the refusal
  // comes from the empty body.
  f.log.script = {std::string(5, '\0')};
  EXPECT_EQ(f.Receive(), -1);
  EXPECT_TRUE(f.e.CheckId(MsgRpc::Read));
}

TEST(RpcTransport, TruncationAtEveryPositionIsAClearError) {
  for (size_t cut = 0; cut < kFlush2Frame.size(); ++cut) {
    Framed f;
    // At cut 0 the script stays empty instead of holding an empty chunk.
    if (cut) f.log.script = {kFlush2Frame.substr(0, cut)};
    int r = f.Receive();
    if (cut < 5) {
      // Ended before (or inside) a header: the peer went away.
      EXPECT_EQ(r, 0) << cut;
      EXPECT_FALSE(f.e.Test()) << cut;
    } else {
      EXPECT_EQ(r, -1) << cut;
      EXPECT_TRUE(f.e.CheckId(MsgRpc::Read)) << cut;
    }
  }
}

TEST(RpcTransport, TransportFailuresPassThrough) {
  Framed f;
  f.log.failWritesFrom = 0;
  StrRef body(kFlush2Body.data(), static_cast<int>(kFlush2Body.size()));
  f.t.Send(&body, &f.e);
  f.t.Flush(&f.e);
  EXPECT_TRUE(f.e.CheckId(MsgRpc::TcpSend));
}

}  // namespace
