// File types with modifiers and the typemap: canonical spellings, the
// patterns and which line decides, and the form read back.

#include "vxtestd/depot/depotfiletype.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A given type that starts with "+" has no base of its own, so its modifiers are added to the
// current type: "+x" on "binary+l" gives "xbinary+l", with x moved to the front and l kept as a
// suffix. With no current type, "+l" is refused.
TEST(DepotFileType, ModifiersBecomeOneCanonicalSpelling) {
  struct Case {
    const char *given, *current, *canonical;  // canonical null: refused
  } cases[] = {
      {"text", "", "text"},
      {"binary+l", "", "binary+l"},
      {"text+x", "", "xtext"},
      {"binary+lx", "", "xbinary+l"},
      {"xbinary+x", "", "xbinary"},
      {"+l", "xtext", "xtext+l"},
      {"+x", "binary+l", "xbinary+l"},
      {"+l", "", nullptr},
      {"unicode", "", nullptr},
      {"text+", "", nullptr},
      {"text+w", "", nullptr},
      {"", "text", nullptr},
      {"+", "text", nullptr},
  };
  for (const Case &c : cases) {
    std::string out;
    bool ok = CanonicalFileType(c.given, c.current, &out);
    EXPECT_EQ(ok, c.canonical != nullptr) << c.given;
    // The check above does not stop the test, so a wrongly accepted type still gets here with a
    // null canonical, which must not be compared with a string.
    if (ok && c.canonical) {
      EXPECT_EQ(out, c.canonical) << c.given;
    }
  }
  // Exclusiveness comes from the l modifier alone, and the base type drops "+l" but keeps the x
  // prefix.
  EXPECT_TRUE(ExclusiveFileType("xbinary+l"));
  EXPECT_FALSE(ExclusiveFileType("xbinary"));
  EXPECT_EQ(BaseFileType("xbinary+l"), "xbinary");
}

// "*" stops at a slash, while "..." crosses slashes and may match nothing. "//....oa" reads as
// "..." followed by ".oa".
TEST(DepotFileType, PatternsMatchWholePaths) {
  struct Case {
    const char *pattern, *path;
    bool match;
  } cases[] = {
      {"//depot/a", "//depot/a", true},
      {"//depot/a", "//depot/ab", false},
      {"//depot/*", "//depot/a", true},
      {"//depot/*", "//depot/a/b", false},
      {"//depot/...", "//depot/a/b", true},
      {"//....oa", "//depot/lib/inv/layout/layout.oa", true},
      {"//....oa", "//depot/lib/inv/layout/layout.oas", false},
      {"//depot/*/x.*", "//depot/lib/x.gds", true},
      {"//depot/*/x.*", "//depot/lib/sub/x.gds", false},
      {"//depot/.../*.txt", "//depot/a/b/c.txt", true},
      {"//depot/.../*.txt", "//depot/c.txt", false},
      {"//depot/a...b", "//depot/ab", true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(MatchDepotPattern(c.pattern, c.path), c.match) << c.pattern << " " << c.path;
  // Many wildcards against a long path cost a table, not a search.
  std::string many;
  // The path holds no "z", so the match must fail, and a matcher that backtracks would try a huge
  // number of splits among 600 wildcards first.
  for (int i = 0; i < 300; ++i) many += "*...";
  EXPECT_FALSE(MatchDepotPattern("//" + many + "z", "//" + std::string(2000, 'a')));
}

TEST(DepotFileType, TheLastMatchingLineDecides) {
  // "//depot/bin/a.txt" matches all three lines, so the order of the entries matters here.
  TypeMap map = {{"binary", "//depot/..."}, {"text", "//depot/....txt"}, {"xtext+l", "//depot/bin/*.txt"}};
  EXPECT_EQ(MapFileType(map, "//depot/a.gds"), "binary");
  EXPECT_EQ(MapFileType(map, "//depot/doc/a.txt"), "text");
  EXPECT_EQ(MapFileType(map, "//depot/bin/a.txt"), "xtext+l");
  EXPECT_EQ(MapFileType({}, "//depot/a"), "");
  EXPECT_EQ(MapFileType(DefaultTypeMap(), "//depot/lib/inv/layout/layout.oa"), "binary+l");
  EXPECT_EQ(MapFileType(DefaultTypeMap(), "//depot/chip/top.gds"), "binary+l");
  EXPECT_EQ(MapFileType(DefaultTypeMap(), "//depot/lib/inv/sch.txt"), "");
}

TEST(DepotFileType, TheFormReadsBackAndBadLinesAreNamed) {
  TypeMap map;
  std::string error;
  ASSERT_TRUE(ParseTypeMapForm(TypeMapForm(DefaultTypeMap()), &map, &error)) << error;
  EXPECT_EQ(TypeMapForm(map), TypeMapForm(DefaultTypeMap()));
  // The map still holds the default entries, so a size of 1 afterwards shows that parsing replaces
  // them.
  ASSERT_TRUE(ParseTypeMapForm("# ours\nTypeMap:\n\n\ttext+x  //depot/bin/...  \r\n", &map, &error)) << error;
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map[0].type, "xtext");
  EXPECT_EQ(map[0].pattern, "//depot/bin/...");
  struct Case {
    const char *form, *error;
  } bad[] = {
      {"TypeMap:\n\tweird //depot/...\n", "line 2: 'weird //depot/...' is not 'TYPE //depot/PATTERN'"},
      {"\ttext depot/x\n", "line 1: 'text depot/x' is not 'TYPE //depot/PATTERN'"},
      {"\ttext\n", "line 1: 'text' is not 'TYPE //depot/PATTERN'"},
      {"\ttext //depot/a b\n", "line 1: 'text //depot/a b' is not 'TYPE //depot/PATTERN'"},
  };
  // Line numbers start at 1 and count the header, which may be left out. The quoted text omits the
  // leading tab.
  for (const Case &c : bad) {
    EXPECT_FALSE(ParseTypeMapForm(c.form, &map, &error)) << c.form;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
