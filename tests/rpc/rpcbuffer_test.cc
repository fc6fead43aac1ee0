/*
 * Checks the encoding and parsing of message bodies against literal bytes and against each other.
 * A variable is its name, a zero byte, a four-byte little-endian value length, the value and a
 * closing zero byte. Receiving tests fill GetBuffer(), call Parse and only then look variables up,
 * mostly through Parsed. The trace test changes the process-wide debug level, which its fixture
 * puts back.
 */
#include "rpc/rpcbuffer.h"

#include <gtest/gtest.h>

#include <string>

#include "flush2body.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/msgrpc.h"

namespace {

std::string Str(const StrPtr &s) { return std::string(s.Text(), s.Length()); }

TEST(RpcSendBuffer, EncodesTheFlush2Example) {
  RpcSendBuffer b;
  b.SetVar(StrRef("fseq"), StrRef("800"));
  b.SetVar(StrRef("func"), StrRef("flush2"));
  EXPECT_EQ(Str(b), kFlush2Body);
}

TEST(RpcSendBuffer, EncodesEmptyNamesValuesAndZeroBytes) {
  RpcSendBuffer b;
  b.SetVar(StrRef::null, StrRef("a\0b", 3));
  b.SetVar(StrRef("e"), StrRef::null);
  // An empty name still has its zero byte and an empty value its length and closing zero: 1 + 4 +
  // 3 + 1 = 9 bytes, then 2 + 4 + 0 + 1 = 7.
  EXPECT_EQ(Str(b), std::string("\0\x03\0\0\0a\0b\0"
                                "e\0\0\0\0\0\0",
                                16));
}

TEST(RpcSendBuffer, LengthsAreLittleEndian) {
  RpcSendBuffer b;
  // 0x10203 gives the length bytes 03 02 01 00, all different, so a wrong byte order cannot pass
  // unnoticed.
  std::string big(0x10203, 'v');
  b.SetVar(StrRef("n"), StrRef(big.data(), static_cast<int>(big.size())));
  EXPECT_EQ(Str(b).substr(0, 6), std::string("n\0\x03\x02\x01\0", 6));
}

TEST(RpcSendBuffer, MakeVarIsClosedByTheNextVariable) {
  RpcSendBuffer b;
  // The value's length is unknown while it is still being appended to; closing the variable
  // settles it as 3 and adds the final zero.
  b.MakeVar(StrRef("data"))->Append("abc");
  b.SetVar(StrRef("x"), StrRef("1"));
  // The literal is split before "1" because "\01" would be read as a single octal escape.
  EXPECT_EQ(Str(b), std::string("data\0\x03\0\0\0abc\0"
                                "x\0\x01\0\0\0"
                                "1\0",
                                21));
}

TEST(RpcSendBuffer, MakeVarTakesBytesWrittenThroughAlloc) {
  RpcSendBuffer b;
  char *p = b.MakeVar(StrRef("d"))->Alloc(2);
  p[0] = 'h';
  p[1] = 'i';
  b.EndVar();
  b.EndVar();  // nothing open: no effect
  EXPECT_EQ(Str(b), std::string("d\0\x02\0\0\0hi\0", 9));
}

struct Parsed {
  RpcRecvBuffer in;
  Error e;
  // Leaves the outcome in e without checking it, so the same helper serves both good and malformed
  // bodies.
  explicit Parsed(const std::string &body) {
    in.GetBuffer()->Set(body.data(), static_cast<int>(body.size()));
    in.Parse(&e);
  }
};

TEST(RpcRecvBuffer, ParsesNamedAndPositionalVariables) {
  RpcSendBuffer b;
  b.SetVar(StrRef::null, StrRef("first"));
  b.SetVar(StrRef("a"), StrRef("1"));
  b.SetVar(StrRef("zero"), StrRef("x\0y", 3));
  b.SetVar(StrRef::null, StrRef::null);
  b.SetVar(StrRef("a"), StrRef("2"));
  b.SetVar(StrRef::null, StrRef("third"));
  Parsed p(Str(b));
  ASSERT_FALSE(p.e.Test());
  // A repeated name delivers both values; lookup finds the first.
  EXPECT_EQ(Str(*p.in.GetVar(StrRef("a"))), "1");
  StrRef name, value;
  // GetVarX counts named variables only: "a", "zero" and the second "a" are 0, 1 and 2, whatever
  // positional values stand between them.
  ASSERT_TRUE(p.in.GetVarX(2, name, value));
  EXPECT_EQ(Str(name) + "=" + Str(value), "a=2");
  EXPECT_FALSE(p.in.GetVarX(3, name, value));
  EXPECT_EQ(Str(*p.in.GetVar(StrRef("zero"))), std::string("x\0y", 3));

  ASSERT_EQ(p.in.GetArgc(), 3);
  EXPECT_EQ(Str(*p.in.GetArgi(0)), "first");
  EXPECT_EQ(Str(*p.in.GetArgi(1)), "");
  EXPECT_EQ(Str(*p.in.GetArgi(2)), "third");
  EXPECT_EQ(p.in.GetArgi(3), nullptr);
}

TEST(RpcRecvBuffer, ParseStartsAfresh) {
  Parsed p(
      std::string("\0\x01\0\0\0p\0"
                  "k\0\x01\0\0\0v\0",
                  15));
  ASSERT_EQ(p.in.GetArgc(), 1);
  p.in.GetBuffer()->Set(kFlush2Body.data(), static_cast<int>(kFlush2Body.size()));
  p.in.Parse(&p.e);
  EXPECT_EQ(p.in.GetArgc(), 0);
  EXPECT_EQ(p.in.GetVar(StrRef("k")), nullptr);
  EXPECT_EQ(Str(*p.in.GetVar(StrRef("fseq"))), "800");
}

TEST(RpcRecvBuffer, LookupFindsTheFirstValueInMessagesSmallAndLarge) {
  // Large messages are looked up through an index, small ones in order;
  // both answer alike, and a message forgets the one before it.
  RpcRecvBuffer in;
  // The largest message comes first, so names such as "n3" and "n33" were present once and must
  // not be found in the later, smaller ones.
  for (int count : {40000, 3, 33, 0}) {
    SCOPED_TRACE(count);
    RpcSendBuffer b;
    // The first pass stores "0" under each name and the second "1", so reading "0" proves that the
    // first value wins.
    for (int pass = 0; pass < 2; ++pass)
      for (int i = 0; i < count; ++i)
        b.SetVar(StrRef(("n" + std::to_string(i)).c_str()), StrRef(std::to_string(pass).c_str()));
    in.GetBuffer()->Set(&b);
    Error e;
    in.Parse(&e);
    ASSERT_FALSE(e.Test());
    for (int i : {0, count / 2, count - 1}) {
      // For a count of 0 the picks are 0, 0 and -1, and all are skipped.
      if (i < 0 || i >= count) continue;
      StrPtr *v = in.GetVar(StrRef(("n" + std::to_string(i)).c_str()));
      ASSERT_NE(v, nullptr) << i;
      EXPECT_EQ(Str(*v), "0");
    }
    EXPECT_EQ(in.GetVar(StrRef(("n" + std::to_string(count)).c_str())), nullptr);
  }
}

TEST(RpcRecvBuffer, EmptyBodyHasNoVariables) {
  // No bytes means no variables, which is not a parse error.
  Parsed p("");
  EXPECT_FALSE(p.e.Test());
  EXPECT_EQ(p.in.GetVar(StrRef("func")), nullptr);
}

// A peer may declare any lengths: nothing may be read outside the body.
TEST(RpcRecvBuffer, RefusesVariablesRunningPastTheBody) {
  // Explicit lengths leave out the literal's own closing zero, which would otherwise complete some
  // of these bodies. In the third case the length says 5 but only 4 bytes follow. The huge length
  // is split from "ab" because a hex escape would swallow those letters as digits.
  const std::string cases[] = {
      std::string("name-without-end", 16),
      std::string("n\0\x01\0", 4),            // length cut short
      std::string("n\0\x05\0\0\0abc\0", 10),  // value past the end
      std::string("n\0\x03\0\0\0abc", 9),     // closing zero missing
      std::string("n\0\xff\xff\xff\xff"
                  "ab\0",
                  9),     // huge length
      kFlush2Body + "x",  // trailing garbage
  };
  for (const std::string &body : cases) {
    Parsed p(body);
    ASSERT_TRUE(p.e.Test()) << testing::PrintToString(body);
    EXPECT_TRUE(p.e.CheckId(MsgRpc::Read));
    // A failed parse leaves nothing to find, not even the well-formed "fseq" that precedes the
    // trailing garbage.
    EXPECT_EQ(p.in.GetVar(StrRef("n")), nullptr);
    EXPECT_EQ(p.in.GetVar(StrRef("fseq")), nullptr);
  }
}

TEST(RpcSendBuffer, CopyVarsSkipsDataAndStopsAtFunc) {
  RpcSendBuffer b;
  b.SetVar(StrRef("a"), StrRef("1"));
  b.SetVar(StrRef("data"), StrRef("bulk"));
  b.SetVar(StrRef::null, StrRef("pos"));
  b.SetVar(StrRef("b"), StrRef("2"));
  b.SetVar(StrRef("func"), StrRef("f"));
  b.SetVar(StrRef("after"), StrRef("3"));
  Parsed p(Str(b));

  RpcSendBuffer copy;
  copy.CopyVars(&p.in);
  RpcSendBuffer want;
  want.SetVar(StrRef("a"), StrRef("1"));
  want.SetVar(StrRef("b"), StrRef("2"));
  // The positional value is dropped as well, and "func" itself is not copied, so a reply can add
  // its own.
  EXPECT_EQ(Str(copy), Str(want));
}

class RpcBufferTrace : public testing::Test {
 protected:
  // Variables are traced above rpc level 2, so 3 is the lowest level that shows them.
  void SetUp() override { vxdebug.SetLevel("rpc=3"); }
  void TearDown() override { vxdebug.SetLevel(0); }
};

TEST_F(RpcBufferTrace, LongValuesAreTracedAsBig) {
  std::string v109(109, 'v'), v600(600, 'w');
  testing::internal::CaptureStdout();
  RpcSendBuffer b;
  b.SetVar(StrRef("short"), StrRef(v109.c_str()));
  b.SetVar(StrRef("long"), StrRef(v600.c_str()));
  // Parsing happens while output is still captured, so the receiving side's lines follow the
  // sending side's.
  Parsed p(Str(b));
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "RpcSendBuffer short = " + v109 + "\nRpcSendBuffer long = <big>\n" +
                "RpcRecvBuffer short = " + v109 + "\nRpcRecvBuffer long = <big>\n");
}

}  // namespace
