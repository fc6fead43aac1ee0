// Our own tools follow the usual command-line conventions: --help prints the
// usage on standard output with status 0, --version the version that the
// integration descriptor reports, and an unknown option the usage on
// standard error with the program's usage status.
#include <string>

#include <gtest/gtest.h>

#include "testenv.h"

namespace {

// The version from the descriptor's line ver "X.Y".
std::string DescriptorVersion() {
  vxtest::RunResult r = vxtest::Run({vxtest::BuiltProgram("vxgdmconfig"), "-version"});
  size_t at = r.out.find("ver \"");
  if (at == std::string::npos) return "";
  at += 5;
  return r.out.substr(at, r.out.find('"', at) - at);
}

TEST(Programs, AnswerHelpVersionAndUnknownOptions) {
  std::string version = DescriptorVersion();
  ASSERT_FALSE(version.empty());
  const struct {
    const char *program;
    int usageStatus;
  } cases[] = {
      {"vxcvt", 2}, {"vxdiff", 2}, {"mpscall", 1}, {"vxtestd", 1}, {"gdmhost", 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.program);
    std::string prog = vxtest::BuiltProgram(c.program);
    ASSERT_FALSE(prog.empty());
    std::string usage = std::string("usage: ") + c.program + " ";

    vxtest::RunResult r = vxtest::Run({prog, "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find(usage), 0u) << r.out;
    EXPECT_NE(r.out.find("--version"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");

    r = vxtest::Run({prog, "--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(c.program) + " (vx) " + version + "\n");
    EXPECT_EQ(r.err, "");

    for (const char *bad : {"-Z", "--no-such-option"}) {
      r = vxtest::Run({prog, bad, "a", "b"});
      EXPECT_EQ(r.status, c.usageStatus) << bad;
      EXPECT_NE(r.err.find(usage), std::string::npos) << bad << ": " << r.err;
      EXPECT_EQ(r.out, "") << bad;
    }
  }
}

}  // namespace
