#include "gdm/xxxServer.h"

#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "gdm/gdmifs.h"
#include "gdm/xxxalloc.h"
#include "gdmtestprofile.h"

namespace {

// Answers the caller owns: a copy, or, when memory runs out, NULL with the
// error set, so that the host does not read "no version" or "no user".
TEST(ServerAnswers, CopiesOrFailureWithAReason) {
  const XxxProfile *p = &gdmtest::kPluginProfile;
  struct Case {
    const char *name;
    std::function<char *()> ask;
  } cases[] = {
      {"ckin", [p] { return xxxServerGetCkinVers(p, "1.4", "/f"); }},
      {"ckout", [p] { return xxxServerGetCkoutVers(p, "1.4"); }},
      {"update", [p] { return xxxServerGetUpdateVers(p, "1.4"); }},
      {"ciwho", [p] { return xxxServerGetCiWhoUser(p, "1.4"); }},
  };
  for (const Case &c : cases) {
    gdmIfsInitError();
    char *got = c.ask();
    ASSERT_NE(got, nullptr) << c.name;
    EXPECT_STREQ(got, "1.4") << c.name;
    EXPECT_EQ(gdmIfsGetErrLevel(), 0) << c.name;
    free(got);
    xxxFailAllocationsAfter(0);
    got = c.ask();
    xxxFailAllocationsAfter(-1);
    EXPECT_EQ(got, nullptr) << c.name;
    EXPECT_EQ(gdmIfsGetErrLevel(), GDMIFS_ERROR) << c.name;
    EXPECT_STREQ(gdmIfsGetErrMsg(), "Unable to answer with 1.4: out of memory") << c.name;
    free(got);
  }
}

}  // namespace
