/*
 * Runs the built vxgdmconfig program with various arguments and compares its exit status, output
 * and error text exactly. Each option switches a block on, so order and repeats don't matter: the
 * version block comes first and each block appears once. No arguments give both blocks, while
 * unknown ones alone, such as "-Version", give nothing and still exit with 0.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testenv.h"

namespace {

const std::string kVersion = "nam \"VODIV (vx)\"\nver \"2.2\"\nbld \"\"\n";
const std::string kCommands = "fisrvDoesOp:\nci desc\nco\ncancel\ndelete\n";

TEST(VxGdmConfig, PrintsTheBlocksAskedFor) {
  std::string prog = vxtest::BuiltProgram("vxgdmconfig");
  ASSERT_FALSE(prog.empty());
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{}, kVersion + kCommands},
      {{"-version"}, kVersion},
      {{"-commands"}, kCommands},
      {{"-commands", "-version"}, kVersion + kCommands},
      {{"-version", "-commands", "-version"}, kVersion + kCommands},
      {{"-Version"}, ""},
      {{"other", "-commands"}, kCommands},
      {{"x", "y"}, ""},
  };
  for (const Case &c : cases) {
    std::vector<std::string> argv = c.args;
    argv.insert(argv.begin(), prog);
    vxtest::RunResult r = vxtest::Run(argv);
    std::string shown;
    for (const std::string &a : c.args) shown += a + " ";
    EXPECT_EQ(r.status, 0) << shown;
    EXPECT_EQ(r.out, c.out) << shown;
    EXPECT_EQ(r.err, "") << shown;
  }
}

}  // namespace
