// The one text the test server makes of a client-library Error.

#include "vxtestd/testdrpc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/error.h"

namespace {

constexpr ErrorId kPlain{ErrorOf(6, 1, 3, 0, 0), "connect: refused"};
constexpr ErrorId kBroken{ErrorOf(6, 2, 3, 0, 0), "first line\n\tsecond line\n"};
constexpr ErrorId kWrapper{ErrorOf(6, 3, 3, 0, 1), "Listen on %addr% failed."};

TEST(TestdErrorText, OneLineWithTheNewestMessageFirst) {
  struct Case {
    const char *name;
    std::vector<const ErrorId *> ids;  // in the order they are set
    std::string text;
  } cases[] = {
      {"empty", {}, ""},
      {"one message", {&kPlain}, "connect: refused"},
      {"breaks and tabs inside and at the end", {&kBroken}, "first line  second line"},
      {"a message over another", {&kPlain, &kWrapper}, "Listen on host:1 failed. connect: refused"},
  };
  for (const Case &c : cases) {
    Error e;
    for (const ErrorId *id : c.ids) {
      e.Set(*id);
      if (id->ArgCount()) e << "host:1";
    }
    EXPECT_EQ(TestdErrorText(e), c.text) << c.name;
  }
}

}  // namespace
