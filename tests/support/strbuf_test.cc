// Strings, buffers, the string helpers and the small containers.

#include "support/strbuf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/strops.h"
#include "support/vararray.h"

namespace {

// Copies by length, so bytes after an embedded NUL take part in comparisons.
std::string S(const StrPtr &p) { return std::string(p.Text(), p.Length()); }

// The pointers are compared, not the contents: a new buffer owns no memory, hence capacity 0, but
// its text can still be read as an empty string.
TEST(StrBuf, FreshBufferIsTheSharedEmptyByte) {
  StrBuf a, b;
  EXPECT_EQ(a.Text(), StrBuf::nullStrBuf);
  EXPECT_EQ(b.Text(), StrBuf::nullStrBuf);
  EXPECT_EQ(a.Length(), 0);
  EXPECT_EQ(a.Capacity(), 0);
  EXPECT_EQ(a.Text()[0], 0);
}

// The need is the length plus a terminator. Below 4096 one more byte is added: 10 needs 11 and
// gets 12. From 4096 on the need is taken as it is: 4095 gets 4096 and 5000 gets 5001. Appending
// nothing still allocates.
TEST(StrBuf, FirstAllocationSizes) {
  struct Case {
    int appended;
    int capacity;
  } cases[] = {{0, 2}, {10, 12}, {4094, 4096}, {4095, 4096}, {5000, 5001}};
  for (const Case &c : cases) {
    StrBuf b;
    std::string text(c.appended, 'x');
    b.Append(text.data(), c.appended);
    EXPECT_EQ(b.Capacity(), c.capacity) << c.appended;
    EXPECT_EQ(b.Length(), c.appended);
    EXPECT_EQ(b.Text()[c.appended], 0);
  }
}

TEST(StrBuf, GrowthOfAnAllocatedBuffer) {
  StrBuf b;
  b.Append("abcdefghi");  // needs 10: capacity 11
  ASSERT_EQ(b.Capacity(), 11);
  std::string more(90, 'y');
  // 9 + 90 characters and the terminator make 100, more than the 11 at hand.
  b.Append(more.c_str());  // needs 100: (100 * 3 + 90) / 2
  EXPECT_EQ(b.Capacity(), 195);
  EXPECT_EQ(S(b), "abcdefghi" + more);
}

TEST(StrBuf, AllocLeavesTerminationToTheCaller) {
  StrBuf b;
  char *p = b.Alloc(5000);
  EXPECT_EQ(b.Capacity(), 5000);
  std::memset(p, 'z', 5000);
  // Alloc counted 5000 bytes into the length and left no room for a terminator, so Terminate has
  // to grow the buffer without changing the length. It may move the memory, so the text is read
  // through b afterwards and not through p.
  b.Terminate();
  EXPECT_EQ(b.Length(), 5000);
  EXPECT_EQ(b.Text()[5000], 0);
  EXPECT_GT(b.Capacity(), 5000);
}

TEST(StrBuf, SetAppendAndCopies) {
  StrBuf b;
  b.Set("hello");
  b << " " << StrRef("world") << 7;
  EXPECT_EQ(S(b), "hello world7");
  // The copy has its own memory; the change to b must not reach it.
  StrBuf c(b);
  b.Set("x");
  EXPECT_EQ(S(c), "hello world7");
  b << 7;
  EXPECT_EQ(S(b), "x7");
  c.Append(&c);  // appending itself survives the regrowth
  EXPECT_EQ(S(c), "hello world7hello world7");
  // Setting a buffer from itself must not discard the text before it is read.
  c.Set(&c);
  EXPECT_EQ(S(c), "hello world7hello world7");
  c.Clear();
  EXPECT_EQ(c.Length(), 0);
  EXPECT_EQ(c.Text()[0], 0);
}

// The smallest int is written as a subtraction because 2147483648 does not fit an int. Its
// negation does not fit either, so a conversion that simply flips the sign would overflow.
TEST(StrNum, DecimalForms) {
  struct Case {
    int v;
    const char *text;
  } cases[] = {
      {0, "0"}, {-42, "-42"}, {7, "7"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
  for (const Case &c : cases) {
    StrNum n(c.v);
    EXPECT_EQ(S(n), c.text);
    EXPECT_EQ(n.Text()[n.Length()], 0);
  }
  // A copy carries its own digits and does not point into the original, so it survives the change
  // to a.
  StrNum a(12), b(a);
  a.Set(99);
  EXPECT_EQ(S(b), "12");
}

TEST(StrRef, ViewsAndNull) {
  EXPECT_EQ(StrRef::null.Length(), 0);
  EXPECT_EQ(StrRef::null.Text()[0], 0);
  const char *text = "abcdef";
  StrRef r(text);
  EXPECT_EQ(r.Length(), 6);
  // A StrRef takes a pointer and a length without copying. "cde" is followed by "f" in memory, so
  // the text must be read by length, not up to a NUL.
  r.Set(text + 2, 3);
  EXPECT_EQ(S(r), "cde");
  StrRef copy;
  copy.Set(&r);
  // Setting one view from another shares the pointer, so both depend on the life of the same
  // characters.
  EXPECT_EQ(copy.Text(), text + 2);
  EXPECT_TRUE(copy == "cde");
  EXPECT_EQ(StrRef("-17x").Atoi(), -17);
}

// The splitters cut the buffer in place and leave pointers into it, so the pieces are copied out
// before b goes away. The array has 8 places, so max may not exceed 8.
std::vector<std::string> Split(int (*fn)(StrBuf &, char **, int), const std::string &text, int max) {
  StrBuf b;
  b.Set(text.data(), static_cast<int>(text.size()));
  char *argv[8];
  int n = fn(b, argv, max);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(argv[i]);
  return out;
}

using Lines = std::vector<std::string>;

// CR LF counts as one break, and so does a CR with text after it, but a CR at the very end stays
// in the line. A final newline adds no empty line, while two in a row do give one. Lines past max
// are dropped.
TEST(StrOps, Lines) {
  struct Case {
    std::string text;
    int max;
    Lines want;
  } cases[] = {
      {"a\r\nb\rc\n", 8, {"a", "b", "c"}},
      {"a\n\nb", 8, {"a", "", "b"}},
      {"a\n", 8, {"a"}},
      {"a\r", 8, {"a\r"}},
      {"", 8, {}},
      {"a\nb\nc", 2, {"a", "b"}},
      {"a\nb", 0, {}},
  };
  for (const Case &c : cases) EXPECT_EQ(Split(StrOps::Lines, c.text, c.max), c.want) << c.text;
}

// Bytes from 0x80 up count as parts of words, so UTF-8 text is not cut and 0xA0 is no separator.
TEST(StrOps, Words) {
  struct Case {
    std::string text;
    int max;
    Lines want;
  } cases[] = {
      {"  one\ttwo  ", 8, {"one", "two"}},
      {"  one\ttwo  ", 1, {"one"}},
      {"\r\n\v\f", 8, {}},
      {"caf\xc3\xa9 \xa0x", 8, {"caf\xc3\xa9", "\xa0x"}},
  };
  for (const Case &c : cases) EXPECT_EQ(Split(StrOps::Words, c.text, c.max), c.want) << c.text;

  StrBuf b;
  b.Set("  one\ttwo  ");
  char *argv[1];
  StrOps::Words(b, argv, 1);
  // With room for one word, just the tab that ends it becomes a NUL; the second word and the
  // spaces around it stay as they were. The explicit length 11 is needed to get past the NUL in
  // the literal.
  EXPECT_EQ(std::string(b.Text(), b.Length()), std::string("  one\0two  ", 11));
}

TEST(StrOps, CaseIndentSubReplace) {
  StrBuf b;
  b.Set("MiXed Case 1");
  StrOps::Lower(b);
  EXPECT_EQ(S(b), "mixed case 1");
  // Caps raises the first character and leaves the others, so it follows Lower here.
  StrOps::Caps(b);
  EXPECT_EQ(S(b), "Mixed case 1");

  StrBuf out;
  StrOps::Indent(out, StrRef("a\nb"));
  // The last line gets a newline even though the input had none.
  EXPECT_EQ(S(out), "\ta\n\tb\n");

  b.Set("a/b/c");
  StrOps::Sub(b, '/', '\\');
  EXPECT_EQ(S(b), "a\\b\\c");

  // Matches do not overlap and inserted text is not searched again: "aaaa" holds two "aa", each
  // becoming "a", which gives "aa" and not "a". An empty search string changes nothing. The old
  // contents of the result are replaced.
  struct Case {
    const char *s, *find, *repl, *want;
  } cases[] = {
      {"aXbXc", "X", "--", "a--b--c"},
      {"aaaa", "aa", "a", "aa"},
      {"abc", "", "Z", "abc"},
      {"abc", "abcd", "Z", "abc"},
  };
  for (const Case &c : cases) {
    StrBuf r;
    r.Set("old");
    StrOps::Replace(r, StrRef(c.s), StrRef(c.find), StrRef(c.repl));
    EXPECT_EQ(S(r), c.want) << c.s;
  }
}

TEST(StrOps, HexConversion) {
  const unsigned char bytes[] = {0x00, 0xAB, 0x7f, 0xff};
  StrBuf hex;
  // Both calls count octets, not digits: 4 octets stand for 8 hex characters, with leading zeros
  // kept.
  StrOps::OtoX(bytes, 4, hex);
  EXPECT_EQ(S(hex), "00AB7FFF");
  unsigned char back[4];
  StrOps::XtoO(hex.Text(), back, 4);
  EXPECT_EQ(0, std::memcmp(back, bytes, 4));
}

TEST(StrOps, DumpShowsNonPrintablesInHex) {
  testing::internal::CaptureStdout();
  // The length 8 is given because the text contains a NUL. "~" is 0x7e, the last printable ASCII
  // character; 0x7f is already shown in hex.
  StrOps::Dump(StrRef("a\x01 ~\x7f\xff\0z", 8));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "a<01> ~<7f><ff><00>z\n");
}

// The packed bytes are read back in the order they were written, and each unpack call moves the
// view forward past what it used.
TEST(StrOps, PackUnpackRoundTrips) {
  StrBuf b;
  StrOps::PackIntA(b, 12);
  EXPECT_EQ(S(b), std::string("12\0", 3));
  StrOps::PackInt(b, 0x01020304);
  StrOps::PackIntA(b, -7);
  StrOps::PackString(b, StrRef("bin"));
  StrOps::PackStringA(b, StrRef("dec"));
  // PackChar stops at a NUL or at its length. "ab\0cd" goes in as "ab" with its NUL and without
  // "cd", or the next read could not give "xy"; "xyz" with length 2 goes in as "xy" with no NUL.
  StrOps::PackChar(b, "ab\0cd", 5);
  StrOps::PackChar(b, "xyz", 2);
  const unsigned char oct[] = {1, 0, 2};
  StrOps::PackOctet(b, oct, 3);

  StrRef r(b);
  EXPECT_EQ(StrOps::UnpackIntA(r), 12);
  EXPECT_EQ(r.Length(), b.Length() - 3);
  EXPECT_EQ(StrOps::UnpackInt(r), 0x01020304);
  EXPECT_EQ(StrOps::UnpackIntA(r), -7);
  StrBuf s1;
  StrOps::UnpackString(r, s1);
  EXPECT_EQ(S(s1), "bin");
  StrRef s2;
  StrOps::UnpackStringA(r, s2);
  EXPECT_EQ(S(s2), "dec");
  char chars[8] = {};
  StrOps::UnpackChar(r, chars, 8);
  EXPECT_STREQ(chars, "ab");
  // The two bytes fill the array and no terminator is added, so the string is built with its
  // length.
  char two[2];
  StrOps::UnpackChar(r, two, 2);
  EXPECT_EQ(std::string(two, 2), "xy");
  unsigned char o[3];
  StrOps::UnpackOctet(r, o, 3);
  EXPECT_EQ(0, std::memcmp(o, oct, 3));
  EXPECT_EQ(r.Length(), 0);
}

TEST(StrOps, UnpackStopsAtTheEnd) {
  StrRef three("abc", 3);
  // Three bytes are too few for a packed int. The result is 0 and the view does not move, so a
  // caller can tell this from a packed zero by the length alone.
  EXPECT_EQ(StrOps::UnpackInt(three), 0);
  EXPECT_EQ(three.Length(), 3);

  // A length prefix larger than what remains is cut to what remains.
  StrBuf b;
  StrOps::PackInt(b, 1000);
  b.Append("xy");
  StrRef r(b);
  StrBuf out;
  StrOps::UnpackString(r, out);
  EXPECT_EQ(S(out), "xy");
  EXPECT_EQ(r.Length(), 0);

  // A negative length counts as zero, and the output is emptied although it held "xy" from the
  // read above.
  StrBuf neg;
  StrOps::PackInt(neg, -5);
  neg.Append("q");
  StrRef rn(neg);
  StrOps::UnpackString(rn, out);
  EXPECT_EQ(out.Length(), 0);

  // One byte is there for four asked. The others in dst were never set, so just the first is
  // checked.
  unsigned char dst[4];
  StrRef one("z", 1);
  StrOps::UnpackOctet(one, dst, 4);
  EXPECT_EQ(dst[0], 'z');
  EXPECT_EQ(one.Length(), 0);
}

TEST(VarArray, GrowsByTheRuleAndKeepsElements) {
  VarArray a;
  int values[400];
  // New hands out the address of a slot, which is filled at once, before a further New can make
  // the array grow. Get outside the range from 0 to Count - 1 gives null.
  for (int i = 0; i < 400; ++i) *a.New() = &values[i];
  EXPECT_EQ(a.Count(), 400);
  for (int i = 0; i < 400; ++i) ASSERT_EQ(a.Get(i), &values[i]);
  EXPECT_EQ(a.Get(400), nullptr);
  EXPECT_EQ(a.Get(-1), nullptr);
}

TEST(StrArray, PutGetAndSort) {
  StrArray a;
  const char *words[] = {"b", "B", "a", "C"};
  for (const char *w : words) a.Put()->Set(w);
  EXPECT_EQ(a.Count(), 4);
  EXPECT_EQ(a.Get(4), nullptr);
  // 0 sorts by byte value, which puts capitals before small letters; 1 ignores case. "b" and "B"
  // are then equal and may come in either order, so both results are accepted.
  a.Sort(0);
  std::string order;
  for (int i = 0; i < a.Count(); ++i) order += a.Get(i)->Text();
  EXPECT_EQ(order, "BCab");
  a.Sort(1);
  order.clear();
  for (int i = 0; i < a.Count(); ++i) order += a.Get(i)->Text();
  EXPECT_TRUE(order == "abBC" || order == "aBbC") << order;
}

TEST(StrPtrArray, KeepsViewsAcrossGrowth) {
  StrPtrArray a;
  std::vector<std::string> texts;
  // All texts are in place before the first view is taken. A vector that grew later would move its
  // strings, and views of short ones would point at old memory.
  for (int i = 0; i < 25; ++i) texts.push_back("t" + std::to_string(i));
  for (const std::string &t : texts) a.Put(StrRef(t.c_str()));
  EXPECT_EQ(a.Count(), 25);
  EXPECT_EQ(a.Get(24)->Text(), texts[24].c_str());
  EXPECT_EQ(a.Get(25), nullptr);
}

TEST(StrPtrArray, ClearForgetsViewsAndReusesEntries) {
  StrPtrArray a;
  a.Put(StrRef("one"));
  a.Put(StrRef("two"));
  // The address is kept to show that Clear resets the count and the next Put fills the same entry
  // again.
  const StrRef *first = a.Get(0);
  a.Clear();
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(a.Get(0), nullptr);
  a.Put(StrRef("three"));
  EXPECT_EQ(a.Count(), 1);
  EXPECT_EQ(a.Get(0), first);
  EXPECT_STREQ(a.Get(0)->Text(), "three");
}

}  // namespace

#include "support/strdict.h"

namespace {

// Both forms replace %name% and turn %% into %. Expand copies brackets as text; Expand2 keeps a
// bracketed part if its variable has a value, and otherwise drops it or takes what follows "|".
// With nofile unset, "[%nofile%|no file]" becomes "no file". An empty value counts as unset, and
// an unclosed bracket leaves the rest as written.
TEST(StrOps, ExpandAndBrackets) {
  StrBufDict d;
  d.SetVar("file", "a.c");
  d.SetVar("empty", "");
  std::string longName(64, 'n');
  // The 64-byte name is really set, so its failure to expand comes from its length and not from a
  // missing variable.
  d.SetVar(longName.c_str(), "long");
  struct Case {
    const char *text;
    const char *expand;   // Expand
    const char *expand2;  // Expand2
  } cases[] = {
      {"[%file%: ]done", "[a.c: ]done", "a.c: done"},
      {"[%nofile%: ]done", "[: ]done", "done"},
      {"[%empty%: ]done", "[: ]done", "done"},
      {"[%nofile%|no file]", "[|no file]", "no file"},
      {"[%file%|no file]", "[a.c|no file]", "a.c"},
      {"x [%file% unclosed", "x [a.c unclosed", "x [%file% unclosed"},
      {"100%%", "100%", "100%"},
      {"50% off", "50% off", "50% off"},
      {"%file%%file%", "a.ca.c", "a.ca.c"},
      {"[%%]", "[%]", "[%]"},
      {"", "", ""},
  };
  for (const Case &c : cases) {
    StrBuf out1, out2;
    // The text already in the buffer shows that Expand appends.
    out1.Set(">");
    StrOps::Expand(out1, StrRef(c.text), d);
    StrOps::Expand2(out2, StrRef(c.text), d);
    EXPECT_EQ(S(out1), std::string(">") + c.expand) << c.text;
    EXPECT_EQ(S(out2), c.expand2) << c.text;
  }

  // Names of 64 bytes or more do not fit the name area and are refused.
  std::string text = "<%" + longName + "%>";
  StrBuf out;
  StrOps::Expand2(out, StrRef(text.c_str()), d);
  EXPECT_EQ(S(out), "<>");
  // 63 bytes and a terminator make 64, the longest name that expands.
  std::string fits(63, 'm');
  d.SetVar(fits.c_str(), "ok");
  text = "<%" + fits + "%>";
  out.Clear();
  StrOps::Expand2(out, StrRef(text.c_str()), d);
  EXPECT_EQ(S(out), "<ok>");
}

}  // namespace
