// The dictionary interface and its two general implementations.

#include "support/strdict.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/error.h"
#include "testenv.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Collects the pairs in stored order by counting up until GetVar finds no pair at that index, so
// the tests can check order and duplicates as well as values.
Pairs All(StrDict &d) {
  Pairs out;
  StrRef n, v;
  for (int i = 0; d.GetVar(i, n, v); ++i)
    out.emplace_back(std::string(n.Text(), n.Length()), std::string(v.Text(), v.Length()));
  return out;
}

// The marker tells a missing variable from one whose value is empty.
std::string Get(StrDict &d, const char *name) {
  StrPtr *v = d.GetVar(name);
  return v ? std::string(v->Text(), v->Length()) : "<absent>";
}

template <class D>
class Dicts : public ::testing::Test {};
using DictTypes = ::testing::Types<StrPtrDict, StrBufDict>;
// The typed tests below run once for each dictionary. StrPtrDict keeps views of what it is given,
// so those tests pass string literals, which never go away.
TYPED_TEST_SUITE(Dicts, DictTypes);

// SetVar appends even if the name exists, and a lookup stops at the first match, so the later pair
// can be seen by index but not by name.
TYPED_TEST(Dicts, SetNeverReplacesAndFirstWins) {
  TypeParam d;
  d.SetVar("a", "1");
  d.SetVar("a", "2");
  EXPECT_EQ(Get(d, "a"), "1");
  EXPECT_EQ(All(d), (Pairs{{"a", "1"}, {"a", "2"}}));
}

TYPED_TEST(Dicts, ReplaceVarLeavesOnePair) {
  TypeParam d;
  d.SetVar("a", "1");
  d.ReplaceVar("a", "2");
  // A null value leaves the existing pair alone; it does not remove it.
  d.ReplaceVar("a", nullptr);
  EXPECT_EQ(All(d), (Pairs{{"a", "2"}}));
}

TYPED_TEST(Dicts, RemoveSwapsTheLastIntoPlace) {
  TypeParam d;
  d.SetVar("a", "1");
  d.SetVar("b", "2");
  d.SetVar("c", "3");
  // The last pair fills the gap: a, b, c becomes c, b. Order is not kept, and a loop that removes
  // by index must look at the same index again.
  d.RemoveVar("a");
  EXPECT_EQ(All(d), (Pairs{{"c", "3"}, {"b", "2"}}));
  d.RemoveVar("nothing");
  EXPECT_EQ(d.GetCount(), 2);
}

TYPED_TEST(Dicts, ClearReusesEntries) {
  TypeParam d;
  d.SetVar("a", "1");
  d.SetVar("b", "2");
  d.Clear();
  EXPECT_EQ(d.GetCount(), 0);
  StrRef n, v;
  // Access by index must respect the new count too, so the old pairs cannot show through.
  EXPECT_EQ(d.VGetVarX(0, n, v), 0);
  EXPECT_EQ(Get(d, "a"), "<absent>");
  d.SetVar("z", "9");
  EXPECT_EQ(All(d), (Pairs{{"z", "9"}}));
}

// The setters that build names or values in temporaries need a copying
// dictionary.
TEST(StrBufDict, ConvenienceSetters) {
  StrBufDict d;
  d.SetVar("n", -5);
  d.SetVar("flag");
  // The split is at the first "=", so the value keeps the second one; with no "=" the value is
  // empty.
  d.SetVarV("x=y=z");
  d.SetVarV("bare");
  d.SetVar("code", 0, StrRef("c0"));
  d.SetVar("depotFile", 2, 5, StrRef("df"));
  // Null values add no pair. The casts choose the overload.
  d.SetVar("skip", static_cast<const char *>(nullptr));
  d.SetVar("skip", static_cast<const StrPtr *>(nullptr));
  char a0[] = "one", a1[] = "two";
  char *argv[] = {a0, a1};
  d.SetArgv(2, argv);
  EXPECT_EQ(All(d), (Pairs{{"n", "-5"},
                           {"flag", ""},
                           {"x", "y=z"},
                           {"bare", ""},
                           {"code0", "c0"},
                           {"depotFile2,5", "df"},
                           {"", "one"},
                           {"", "two"}}));
  // A lookup with indexes builds the same name that the setter stored, here "code0".
  StrPtr *v = d.GetVar(StrRef("code"), 0);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(std::string(v->Text()), "c0");
  ASSERT_NE(d.GetVar(StrRef("depotFile"), 2, 5), nullptr);
}

TYPED_TEST(Dicts, MissingRequiredVariableIsReported) {
  TypeParam d;
  Error e;
  EXPECT_EQ(d.GetVar("missing", &e), nullptr);
  EXPECT_EQ(e.GetSeverity(), E_FATAL);
  StrBuf text;
  e.Fmt(text);
  EXPECT_EQ(std::string(text.Text()), "Required parameter 'missing' not set!");
}

TEST(StrBufDict, CopyKeepsValuesAfterTheViewedMemoryChanges) {
  char value[] = "before";
  StrPtrDict views;
  views.SetVar("v", StrRef(value));
  StrBufDict copy(views);
  // The new text has the same length because the view keeps its own. StrPtrDict sees the change,
  // while the copy made earlier does not.
  std::memcpy(value, "after!", 6);
  EXPECT_EQ(Get(views, "v"), "after!");
  EXPECT_EQ(Get(copy, "v"), "before");
  StrBufDict other;
  other.SetVar("old", "x");
  // Assignment drops the pair that was there before.
  other = views;
  EXPECT_EQ(All(other), (Pairs{{"v", "after!"}}));
}

TEST(StrBufDict, SaveAndLoad) {
  vxtest::TempDir dir;
  std::string path = dir.Sub("vars");
  StrBufDict d;
  d.SetVar("a", "1");
  d.SetVar("b", "x=y");
  FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  d.Save(f);
  std::fclose(f);
  EXPECT_EQ(vxtest::ReadFile(path), "a=1\nb=x=y\n");

  // Load skips lines that start with "#", even with a "=", and lines without "=". An empty name is
  // accepted, and so is a last line with no newline.
  vxtest::WriteFile(path, "# comment=1\nnoequals\nc=3\n=empty\nlast=no newline");
  f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  StrBufDict loaded;
  loaded.Load(f);
  std::fclose(f);
  EXPECT_EQ(All(loaded), (Pairs{{"c", "3"}, {"", "empty"}, {"last", "no newline"}}));
}

TEST(StrVarName, IndexedNamesAndTheSizeLimit) {
  EXPECT_EQ(std::string(StrVarName("fmt", 3).Text()), "fmt3");
  EXPECT_EQ(std::string(StrVarName("depotFile", 2, 5).Text()), "depotFile2,5");
  // The full name would be 72 bytes; what remains is 63 and a terminator, so the tail of a long
  // name is lost.
  std::string base(70, 'b');
  StrVarName cut(base.c_str(), 12);
  EXPECT_EQ(cut.Length(), 63);
  EXPECT_EQ(cut.Text()[63], 0);
}

}  // namespace
