// Lists when memory runs out: each allocation of a construction, a decode
// or a text read fails in turn. The result is then nothing at all (NULL, or
// the "out of memory" failure), never a value with parts missing, and
// nothing made on the way is left behind (the sanitizer build checks).

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "mps/mps.h"
#include "mps/mpsobj.h"
#include "mps/mpswire.h"
#include "mpstestenv.h"

namespace {

using mpstest::Text;

// The allocations that may still succeed before one fails, once; negative:
// none fails.
long gAllowed = -1;

bool Allow() {
  if (gAllowed < 0) return true;
  return gAllowed-- != 0;
}

class MpsMemory : public ::testing::Test {
 protected:
  void SetUp() override { mps::SetAllocationGate(Allow); }
  void TearDown() override {
    mps::SetAllocationGate(nullptr);
    gAllowed = -1;
  }

  // Runs attempt with the n-th allocation failing, n = 0, 1, ... until one
  // needs no failure; attempt gives the value's text, or "" for nothing.
  // Gives the text of the attempt that ran whole.
  std::string Sweep(const std::function<std::string()> &attempt) {
    for (long n = 0; n < 10000; ++n) {
      gAllowed = n;
      unsigned long before = mps::AllocationFailures();
      std::string got = attempt();
      bool failed = gAllowed < 0;
      gAllowed = -1;
      if (!failed) return got;
      EXPECT_EQ(got, "") << "allocation " << n << " failed and yet gave a value";
      EXPECT_EQ(mps::AllocationFailures(), before + 1) << "allocation " << n;
    }
    ADD_FAILURE() << "never ran whole";
    return "";
  }
};

// Text of an owned value, freed; "" for NULL.
std::string Taken(mpsObj *o) {
  std::string t = o ? Text(o) : "";
  mpsFree(o);
  return t;
}

TEST_F(MpsMemory, ConstructorsGiveNothingOrTheWholeValue) {
  const int ints[] = {1, 2};
  const double doubles[] = {0.5};
  const unsigned char bytes[] = {0, 255};
  const char *const texts[] = {"a", nullptr, "c"};
  struct Case {
    const char *want;
    std::function<mpsObj *()> make;
  } cases[] = {
      {"7", [] { return mpsMakeInt(7); }},
      {"0.5", [] { return mpsMakeDouble(0.5); }},
      {"\"abc\"", [] { return mpsMakeString("abc"); }},
      {"sym", [] { return mpsMakeSymbol("sym"); }},
      {"#i(1 2)", [&] { return mpsMakeIntArray(2, ints); }},
      {"#f(0.5)", [&] { return mpsMakeDoubleArray(1, doubles); }},
      {"#b(0 255)", [&] { return mpsMakeByteArray(2, bytes); }},
      {"#s(\"a\" \"\" \"c\")", [&] { return mpsMakeStringArray(3, texts); }},
      {"(1 \"two\" three nil)", [] { return mpsListN("%d %s %S %s", 1, "two", "three", nullptr); }},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Sweep([&] { return Taken(c.make()); }), c.want);
  }
}

// What the caller hands over stays the caller's when the list cannot be made.
TEST_F(MpsMemory, HandedElementsStayTheCallersOnFailure) {
  struct Case {
    const char *want;
    std::function<mpsObj *(mpsObj *)> make;
  } cases[] = {
      {"(\"x\" (4))", [](mpsObj *mine) { return mpsListN("%s %l", "x", mine); }},
      {"((4))", [](mpsObj *mine) { return mpsCons(mine, nullptr); }},
      {"((4))", [](mpsObj *mine) { return mpsNcons(mine); }},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Sweep([&] {
                mpsObj *four = mpsMakeInt(4);
                mpsObj *mine = four ? mpsNcons(four) : nullptr;
                if (!mine) {
                  mpsFree(four);
                  return std::string();
                }
                mpsObj *l = c.make(mine);
                if (!l) mpsFree(mine);
                return Taken(l);
              }),
              c.want);
  }
  // Appending keeps the list as it was.
  mpsObj *l = mpsNcons(mpsMakeInt(1));
  mpsObj *two = mpsMakeInt(2);
  gAllowed = 0;
  EXPECT_EQ(mpsTcons(two, l), l);
  gAllowed = -1;
  EXPECT_EQ(Taken(l), "(1)");
  mpsFree(two);
}

TEST_F(MpsMemory, DecodingAndReadingGiveTheValueOrOutOfMemory) {
  const std::string text = R"(("a" (b 1 2.5) nil #i(3) #s("x" "y") #b(9) #f(1.5)))";
  mpsObj *value = mpstest::Parse(text);
  std::string bytes, err;
  ASSERT_TRUE(mps::EncodeValue(value, &bytes, &err)) << err;
  mpsFree(value);
  EXPECT_EQ(Sweep([&] {
              mpsObj *back = nullptr;
              std::string why;
              auto data = reinterpret_cast<const unsigned char *>(bytes.data());
              if (mps::DecodeValue(data, bytes.size(), &back, &why)) return Taken(back);
              EXPECT_EQ(why, "out of memory");
              EXPECT_EQ(back, nullptr);
              return std::string();
            }),
            text);
  EXPECT_EQ(Sweep([&] {
              char *why = nullptr;
              mpsObj *read = mpsParseText(text.c_str(), &why);
              if (!read) {
                EXPECT_STREQ(why, "out of memory");
              }
              free(why);
              return Taken(read);
            }),
            text);
}

}  // namespace
