// The example driver in examples/ talks to the real server: one line out,
// read to the marker, the open-failure messages recognised without one.
// The main job's demo runs through it too.

#include <string>

#include <gtest/gtest.h>

#include "skillrun.h"
#include "testdprocess.h"
#include "testenv.h"

namespace {

// The script mixes lines that succeed, a comment, an empty line, an answer to a prompt and two
// lines that fail. The comment and the empty line leave no trace in the expected output, and "=
// Ada" is consumed by the "ask" before it instead of being run.
TEST(SkillDriver, RunsEachLineToItsEnd) {
  TestdProcess server;
  ASSERT_TRUE(server.Start(vxtest::ReadFile(vxtest::SourceDir() + "/tests/data/skillserver/commands.vxs")));
  vxtest::TempDir work;
  vxtest::RunOptions o = SkillRunOptions(work.path(), server.port(),
                                         "-u ada where\n"
                                         "# a comment\n"
                                         "ask\n"
                                         "= Ada\n"
                                         "text\n"
                                         "\n"
                                         "-i missing input\n"
                                         "warn\n");
  vxtest::RunResult r = vxtest::Run({"python3", vxtest::SourceDir() + "/examples/skilldriver.py", "--server",
                                     vxtest::BuiltProgram("vxskillserver")},
                                    o);
  // Status 1 goes with a script that ran to its end with failed lines in it; the next test expects
  // 2 when the server cannot be started at all.
  EXPECT_EQ(r.status, 1) << r.err;
  // The temporary directory differs from run to run, so its path is replaced before the
  // comparison. The line with the missing input file gets no marker, yet "warn" after it must
  // still run, which shows that the driver did not wait for one.
  EXPECT_EQ(ReplaceAll(r.out, work.path(), "$WORK"),
            "> -u ada where\nclient=testws cwd=$WORK user=ada\n<vxskillservercmddone>\n"
            "> ask\n= Ada\nYour name? hello Ada\n<vxskillservercmddone>\n"
            "> text\ntwo lines\nand no line end\n<vxskillservercmddone>\n"
            "> -i missing input\nError: Failed to open read pipe missing\n<no marker: not run>\n"
            "> warn\nFile cell.lay is locked by another workspace.\n<vxskillservercmddoneerr>\n");
}

TEST(SkillDriver, ReportsAServerThatCannotStart) {
  // No TestdProcess is needed, since the driver fails before anything could connect.
  vxtest::RunResult r = vxtest::Run(
      {"python3", vxtest::SourceDir() + "/examples/skilldriver.py", "--server", "/nonexistent/vxss"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot start /nonexistent/vxss"), std::string::npos) << r.err;
}

// The demo ignores the driver's status (its script has errors on purpose),
// so only its output shows that every line got its answer.
TEST(SkillDriver, MainJobDemoRunsItsWholeScript) {
  vxtest::RunOptions o;
  // Settings from the environment of whoever runs the tests must not reach the demo, or its output
  // could differ from the texts below.
  o.unsetEnv = {"VXCONFIG", "VXPASSWD", "VXCHARSET", "VXLANGUAGE",
                "VXEDITOR", "VXDIFF",   "VXPAGER",   "VXMERGE"};
  vxtest::RunResult r =
      vxtest::Run({"sh", vxtest::SourceDir() + "/scripts/demo-skill.sh", vxtest::BinaryDir()}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Each text is searched for from the start of the output, so this proves presence but not order.
  // Most texts include the marker that follows the answer, which ties a success or failure to its
  // line.
  for (const char *want :
       {"Enter password: User ada logged in.\n<vxskillservercmddone>\n",
        "already locked by bob@ws2.\n<vxskillservercmddoneerr>\n",
        "file(s) not on client.\n<vxskillservercmddoneerr>\n", "2a3\n>   pin out\n<vxskillservercmddone>\n",
        "missing.txt\n<no marker: not run>\n",
        "written by the sync:\ncell inverter\n  pin in\n  pin out\nend\n",
        "//lib/inverter.sch#1 - edit default change (text)\n... opened by ada@ws1\n"
        "//lib/nand2.sch#1 - edit default change (text)\n... opened by ada@ws1\n"})
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\nin:\n" << r.out;
}

}  // namespace
