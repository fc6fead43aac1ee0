// Our own tools follow the usual command-line conventions: --help prints the
// usage on standard output with status 0, --version the version that the
// integration descriptor reports, and an unknown option one line naming it
// and the hint on standard error, with status 2.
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
  for (const std::string program : {"vxcvt", "vxdiff", "mpscall", "vxtestd", "gdmhost"}) {
    SCOPED_TRACE(program);
    std::string prog = vxtest::BuiltProgram(program);
    ASSERT_FALSE(prog.empty());
    std::string usage = "usage: " + program + " ";

    vxtest::RunResult r = vxtest::Run({prog, "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find(usage), 0u) << r.out;
    EXPECT_NE(r.out.find("--version"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");

    r = vxtest::Run({prog, "--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, program + " (vx) " + version + "\n");
    EXPECT_EQ(r.err, "");

    for (const char *bad : {"-Z", "--no-such-option"}) {
      r = vxtest::Run({prog, bad, "a", "b"});
      EXPECT_EQ(r.status, 2) << bad;
      EXPECT_EQ(r.err, program + ": unknown option '" + bad + "'\nTry '" + program + " --help'.\n");
      EXPECT_EQ(r.out, "") << bad;
    }
  }
}

}  // namespace
