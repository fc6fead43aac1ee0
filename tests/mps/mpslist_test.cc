// Lists: constructors, the text form both ways, and the wire form.

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "mps/mps.h"
#include "mps/mpswire.h"
#include "mpstestenv.h"

namespace {

using mpstest::Parse;
using mpstest::Text;
using mpstest::U32;

TEST(MpsList, ConstructorsBuildInOrder) {
  // mpsNcons makes the one-element list ("b") and mpsCons puts 1 in front. mpsTcons then adds at
  // the end, taking the item first and the list second.
  mpsObj *l = mpsCons(mpsMakeInt(1), mpsNcons(mpsMakeString("b")));
  l = mpsTcons(mpsMakeSymbol("c"), l);
  // A null item is nil and still counts as an element, so the list grows from three to four.
  l = mpsTcons(nullptr, l);
  EXPECT_EQ(Text(l), "(1 \"b\" c nil)");
  EXPECT_TRUE(mpsNonnull(l));
  EXPECT_EQ(mpsCar(l)->u.i, 1);
  EXPECT_STREQ(mpsGetString(mpsCar(mpsCdr(l))), "b");
  EXPECT_EQ(mpsGetString(mpsCar(l)), nullptr);
  EXPECT_EQ(mpsCar(nullptr), nullptr);
  EXPECT_EQ(mpsCdr(mpsCar(l)), nullptr);  // an atom has no rest
  mpsFree(l);

  // A null list is the empty list, so adding to its end starts a new one.
  mpsObj *one = mpsTcons(mpsMakeInt(7), nullptr);
  EXPECT_EQ(Text(one), "(7)");
  mpsFree(one);
  EXPECT_FALSE(mpsNonnull(nullptr));
}

TEST(MpsList, ListNTakesEachDirectiveAsOneElement) {
  mpsObj *inner = mpsListN("%s %s", "x", "y");
  // The last two arguments are null: both %l and %s turn a null pointer into a nil element.
  mpsObj *l =
      mpsListN("%d %s %S %l %l %s", 42, "a \"q\"", "sym", inner, nullptr, static_cast<const char *>(nullptr));
  EXPECT_EQ(Text(l), "(42 \"a \\\"q\\\"\" sym (\"x\" \"y\") nil nil)");
  EXPECT_EQ(mpsCar(mpsCdr(mpsCdr(mpsCdr(l)))), inner);  // %l shares, does not copy
  mpsFree(l);
}

TEST(MpsList, ListNRefusesBadFormats) {
  std::string reported;
  // A lambda without captures can't use the local reported, but it can reach it through a static
  // pointer. The pointer is set in a separate statement so that it is right on a repeated run too.
  static std::string *sink;
  sink = &reported;
  mpsRegErrorHook([](const char *t) { *sink += t; });
  // In order: an unknown letter, no space between directives, no percent sign, no letter, and
  // plain text after a good directive. No arguments are passed, so "%s x" must be refused before
  // one is read.
  for (const char *format : {"%q", "%d%d", "d", "%", "%s x"}) {
    reported.clear();
    EXPECT_EQ(mpsListN(format), nullptr) << format;
    EXPECT_NE(reported.find("bad format"), std::string::npos) << format;
  }
  // The hook writes through sink into a local string, so it must not stay registered after this
  // test returns.
  mpsRegErrorHook(nullptr);
}

TEST(MpsText, PrintsEveryKind) {
  int ints[] = {1, -2};
  double doubles[] = {1.5, 2};
  unsigned char bytes[] = {0, 255};
  const char *texts[] = {"a", "b\\c"};
  // The new values are handed straight to the list, so the single mpsFree(l) below is the only
  // release.
  mpsObj *l = mpsListN("%l %l %l %l %l %l", mpsMakeDouble(0.25), mpsMakeIntArray(2, ints),
                       mpsMakeDoubleArray(2, doubles), mpsMakeByteArray(2, bytes),
                       mpsMakeStringArray(2, texts), mpsMakeString(""));
  EXPECT_EQ(Text(l), "(0.25 #i(1 -2) #f(1.5 2) #b(0 255) #s(\"a\" \"b\\\\c\") \"\")");
  mpsFree(l);
  EXPECT_EQ(Text(nullptr), "nil");
}

TEST(MpsText, ReadsLooseSpellings) {
  // "()" reads as nil itself, while "(nil)" is a list with one element. A backslash keeps just the
  // character after it, and a lone "-" is a symbol, not a number.
  struct Case {
    const char *in;
    const char *printed;
  } cases[] = {
      {"  ( a\t\"b\"\n)  ", "(a \"b\")"},
      {"()", "nil"},
      {"(nil)", "(nil)"},
      {"+5", "5"},
      {"1.0", "1"},  // doubles print as %g
      {"\"a\\b\"", "\"ab\""},
      {"-", "-"},
  };
  for (const Case &c : cases) {
    mpsObj *o = Parse(c.in);
    EXPECT_EQ(Text(o), c.printed) << c.in;
    mpsFree(o);
  }
}

TEST(MpsText, RefusesBadText) {
  // Opening and closing parentheses match in number, so depth alone is what gets this text
  // refused.
  std::string deep(mps::kMaxDepth + 1, '(');
  deep += std::string(mps::kMaxDepth + 1, ')');
  // Several rows sit just past a limit: 2147483648 is one more than the largest 32-bit int, and
  // 256 one more than the largest byte. "(a) b" has a good value with text left over.
  const std::string cases[] = {
      "", "(a", ")", "\"abc", "(a) b", "2147483648", "12ab", "#b(256)", "#i(1 x)", "#s(a)", deep,
  };
  for (const std::string &text : cases) {
    char *err;
    EXPECT_EQ(mpsParseText(text.c_str(), &err), nullptr) << text;
    ASSERT_NE(err, nullptr) << text;
    EXPECT_STRNE(err, "") << text;
    // The message is the caller's to release, with free and not mpsFree.
    free(err);
  }
}

// Encodes and decodes a value; both must succeed.
std::string WireRoundTrip(const mpsObj *o) {
  std::string bytes, err;
  EXPECT_TRUE(mps::EncodeValue(o, &bytes, &err)) << err;
  // A failed EXPECT does not leave the function, so back needs a defined value; null prints as
  // nil.
  mpsObj *back = nullptr;
  EXPECT_TRUE(
      mps::DecodeValue(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), &back, &err))
      << err;
  std::string text = Text(back);
  mpsFree(back);
  return text;
}

TEST(MpsList, TextAndWireFormsRoundTrip) {
  // Each text is compared with its own printed form, so it must be spelled the way the printer
  // writes it: "1.0" would fail here because it prints as 1. Strings of 0, 3 and 4 bytes try the
  // padding to a multiple of four.
  const char *cases[] = {
      "nil",
      "(\"STATUS\" \"CO\")",
      "\"\"",
      "(1 -2 3.5 sym \"with \\\"quote\\\" and \\\\\")",
      "((nil) (\"a\" (\"b\" (c))) nil)",
      "(0 -1 2147483647 -2147483648)",
      "(0.1 -3.25e+200 sym \"\" \"odd\" \"four\")",
      "#i(1 2 -3)",
      "#f(0.5 1e+10)",
      "#b(0 1 255)",
      "#s(\"x\" \"\")",
      "(#i(1 -5) #f(2.5) #b(1 2 3 4 5) #s(\"a\" \"bc\" \"\") #i() #b() #s())",
  };
  for (const char *text : cases) {
    mpsObj *o = Parse(text);
    EXPECT_EQ(Text(o), text);
    EXPECT_EQ(WireRoundTrip(o), text);
    mpsFree(o);
  }
}

TEST(MpsWire, KeepsDoublesExactly) {
  mpsObj *d = mpsMakeDouble(0.1);
  std::string bytes, err;
  ASSERT_TRUE(mps::EncodeValue(d, &bytes, &err));
  mpsObj *back;
  ASSERT_TRUE(
      mps::DecodeValue(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), &back, &err));
  // Compares the double itself, since the %g text keeps six digits and would hide a change in the
  // low bits.
  EXPECT_EQ(back->u.d, 0.1);
  mpsFree(back);
  mpsFree(d);
}

TEST(MpsWire, EncodesTagsAndCountsBigEndian) {
  mpsObj *l = mpsListN("%d %s", 258, "ab");
  std::string bytes, err;
  ASSERT_TRUE(mps::EncodeValue(l, &bytes, &err));
  // The explicit length is needed because the literal holds zero bytes. It adds up as 8 for the
  // list, 8 for the int and 12 for the string; 258 is 1 * 256 + 2, hence the bytes 1 and 2.
  const std::string expected(
      "\0\0\0\1\0\0\0\2"         // list of 2
      "\0\0\0\2\0\0\1\2"         // int 258
      "\0\0\0\4\0\0\0\2ab\0\0",  // string "ab", padded
      28);
  EXPECT_EQ(bytes, expected);
  mpsFree(l);
}

// A value nested depth lists deep: (((... nil ...))).
mpsObj *Nested(int depth) {
  // Starts from nil, so depth 0 gives null and depth 1 gives (nil).
  mpsObj *o = nullptr;
  for (int i = 0; i < depth; ++i) o = mpsNcons(o);
  return o;
}

TEST(MpsWire, BoundsNestingBothWays) {
  // Exactly kMaxDepth is still accepted; one list more is refused.
  mpsObj *ok = Nested(mps::kMaxDepth);
  std::string bytes, err;
  EXPECT_TRUE(mps::EncodeValue(ok, &bytes, &err)) << err;
  mpsFree(ok);

  mpsObj *deep = Nested(mps::kMaxDepth + 1);
  bytes.clear();
  EXPECT_FALSE(mps::EncodeValue(deep, &bytes, &err));
  EXPECT_NE(err.find("nested deeper"), std::string::npos);
  mpsFree(deep);
}

TEST(MpsWire, RefusesHostileValues) {
  // Counts are held against the bytes that remain. Two doubles need 16 bytes and only 12 follow;
  // 0x40000000 ints need 2^32 bytes, a size that wraps to 0 in 32 bits. A list of 2 with 8 bytes
  // left passes that check and fails later, at its second element. Strings with zero bytes are
  // built with an explicit length, as a plain literal would stop at the first.
  struct Case {
    const char *name;
    std::string bytes;
    const char *error;
  } cases[] = {
      {"empty", "", "truncated"},
      {"short tag", std::string("\0\0", 2), "truncated"},
      {"unknown tag", U32(99), "unknown type tag"},
      {"truncated int", U32(mps::kTagInt) + std::string("\0\0", 2), "truncated"},
      {"list count past the end", U32(mps::kTagList) + U32(1000), "larger than the message"},
      {"huge list count", U32(mps::kTagList) + U32(0xffffffff), "larger than the message"},
      {"list missing elements", U32(mps::kTagList) + U32(2) + U32(mps::kTagInt) + U32(5), "truncated"},
      {"string past the end", U32(mps::kTagString) + U32(5) + "ab", "larger than the message"},
      {"string without padding", U32(mps::kTagString) + U32(2) + "ab", "truncated"},
      {"zero byte in string", U32(mps::kTagString) + U32(3) + std::string("a\0b\0", 4), "zero byte"},
      {"huge int array", U32(mps::kTagIntArray) + U32(0x40000000), "larger than the message"},
      {"double array past the end", U32(mps::kTagDoubleArray) + U32(2) + U32(0) + U32(0) + U32(0),
       "larger than the message"},
      {"bad string in array", U32(mps::kTagStringArray) + U32(2) + U32(0) + U32(9), "larger"},
      {"trailing bytes", U32(mps::kTagNil) + U32(0), "after the value"},
      {"deep nesting", mpstest::TooDeepBytes(), "nested deeper"},
  };
  for (const Case &c : cases) {
    // Starts as null so that the check below catches a decoder that hands out a partly built value
    // on failure.
    mpsObj *v = nullptr;
    std::string err;
    EXPECT_FALSE(
        mps::DecodeValue(reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size(), &v, &err))
        << c.name;
    EXPECT_EQ(v, nullptr) << c.name;
    EXPECT_NE(err.find(c.error), std::string::npos) << c.name << ": " << err;
  }
}

TEST(MpsWire, FramesCallsAndAnswers) {
  mpsObj *args = Parse("(\"a\" (1 2))");
  std::string frame, err;
  ASSERT_TRUE(mps::EncodeCall("proc", args, &frame, &err)) << err;
  size_t length = 0;
  // FrameReady returns 1 for a complete frame, 0 when more bytes are needed and -1 for a refused
  // one. The length leaves out the 4-byte header, which is why the decoding calls skip 4 bytes.
  ASSERT_EQ(mps::FrameReady(frame, &length, &err), 1);
  EXPECT_EQ(length, frame.size() - 4);
  EXPECT_EQ(mps::FrameReady(frame.substr(0, frame.size() - 1), &length, &err), 0);

  mps::Message msg;
  ASSERT_TRUE(
      mps::DecodeMessage(reinterpret_cast<const unsigned char *>(frame.data()) + 4, length, &msg, &err))
      << err;
  EXPECT_EQ(msg.kind, mps::MessageKind::kCall);
  EXPECT_EQ(msg.text, "proc");
  EXPECT_EQ(Text(msg.value), "(\"a\" (1 2))");
  // The decoded value belongs to the caller and is released before msg is used again for the error
  // answer.
  mpsFree(msg.value);
  mpsFree(args);

  frame = mps::EncodeErrorAnswer("it broke");
  ASSERT_TRUE(mps::DecodeMessage(reinterpret_cast<const unsigned char *>(frame.data()) + 4, frame.size() - 4,
                                 &msg, &err));
  EXPECT_EQ(msg.kind, mps::MessageKind::kError);
  EXPECT_EQ(msg.text, "it broke");
}

TEST(MpsWire, RefusesOversizedFrames) {
  std::string err;
  size_t length;
  // Just the header is given, so the refusal has to come from the announced length, before any
  // payload arrives.
  std::string header = U32(uint32_t(mps::kMaxMessage + 1));
  EXPECT_EQ(mps::FrameReady(header, &length, &err), -1);
  EXPECT_NE(err.find("over the limit"), std::string::npos);
  // The limit itself is allowed; the answer is 0 because the payload is still to come.
  EXPECT_EQ(mps::FrameReady(U32(uint32_t(mps::kMaxMessage)), &length, &err), 0);
}

TEST(MpsWire, RefusesMessagesOfTheWrongShape) {
  struct Case {
    const char *name;
    const char *value;  // in the text form, encoded as the whole payload
  } cases[] = {
      {"not a list", "\"call\""},
      {"unknown kind", "(hello \"x\")"},
      {"call without arguments", "(call \"p\")"},
      {"call with atom arguments", "(call \"p\" 5)"},
      {"procedure not a string", "(call p nil)"},
      {"error without text", "(error 1)"},
  };
  for (const Case &c : cases) {
    mpsObj *v = Parse(c.value);
    std::string bytes, err;
    // Each value must encode, so that the refusal below comes from the message's shape and not
    // from broken wire data.
    ASSERT_TRUE(mps::EncodeValue(v, &bytes, &err));
    mpsFree(v);
    mps::Message msg;
    EXPECT_FALSE(
        mps::DecodeMessage(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), &msg, &err))
        << c.name;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(err.rfind("malformed message", 0), 0u) << c.name << ": " << err;
  }
}

}  // namespace

// C linkage lets this name match the function compiled as C. It stands outside the unnamed
// namespace because the definition is in another translation unit.
extern "C" int mpsCHeaderBuildsList(void);

namespace {

// The C function returns 0 for success, so the result is compared with 0 and not taken as a truth
// value.
TEST(MpsHeader, WorksFromStrictC) { EXPECT_EQ(mpsCHeaderBuildsList(), 0); }

}  // namespace
