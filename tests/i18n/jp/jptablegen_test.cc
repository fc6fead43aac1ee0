// The committed tables must be exactly what the generator makes from the
// machine's converters: a hand edit or a changed rule shows up here.

#include "i18n/jp/jptablegen.h"

#include <gtest/gtest.h>

#include "testenv.h"

namespace {

TEST(JpTableGen, CommittedTablesMatchGeneratorOutput) {
  jptablegen::Tables tables;
  std::string why;
  jptablegen::Result r = jptablegen::Build(&tables, &why);
  if (r == jptablegen::kNoConverter) GTEST_SKIP() << "cannot regenerate the tables: " << why;
  ASSERT_EQ(r, jptablegen::kOk) << why;
  std::string committed = vxtest::ReadFile(vxtest::SourceDir() + "/i18n/jp/jptables.inc");
  // Compare line by line so a difference names its place.
  std::string generated = jptablegen::Format(tables);
  size_t line = 1, a = 0, b = 0;
  while (a < committed.size() && b < generated.size()) {
    size_t ea = committed.find('\n', a), eb = generated.find('\n', b);
    std::string la = committed.substr(a, ea - a), lb = generated.substr(b, eb - b);
    ASSERT_EQ(la, lb) << "jptables.inc differs from the generator's output at line " << line
                      << "; rerun jptablegen i18n/jp/jptables.inc";
    if (ea == std::string::npos || eb == std::string::npos) break;
    a = ea + 1;
    b = eb + 1;
    line++;
  }
  EXPECT_EQ(committed.size(), generated.size()) << "jptables.inc and the generator's output differ in length";
}

}  // namespace
