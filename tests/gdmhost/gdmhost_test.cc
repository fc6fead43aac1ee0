// The gdmhost program against the real plug-in: its plain-text answers for
// a workspace with archives made by the RCS tools, and its usage errors.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rcsfixture.h"
#include "testenv.h"

namespace {

std::string Plugin() { return vxtest::BuiltProgram("libgdmvx_sh.so"); }

// Takes its arguments by value so that the program's path can be put in front of them. The time
// limit is a parameter because tests that watch for blocking want a much shorter one.
vxtest::RunResult Host(std::vector<std::string> args, int timeoutSeconds = 120) {
  args.insert(args.begin(), vxtest::BuiltProgram("gdmhost"));
  vxtest::RunOptions opts;
  opts.timeoutSeconds = timeoutSeconds;
  return vxtest::Run(args, opts);
}

// These lines come before the first answer of every run that gets as far as making calls. Tests
// compare the complete output against them, so a stray line anywhere fails.
const std::string kPreamble(const std::string &plugin) {
  return "plugin: " + plugin + "\nwrap name: \"vx\"\nversion check: 1\n";
}

// The author expected on revisions checked in by this test process. A user without a passwd entry
// gives an empty string instead of a null pointer.
std::string Me() {
  struct passwd *pw = getpwuid(geteuid());
  return pw ? pw->pw_name : "";
}

class HostProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp also skips the test body, so no test runs against a program or
    // plug-in that was not built.
    ASSERT_FALSE(vxtest::BuiltProgram("gdmhost").empty());
    ASSERT_FALSE(Plugin().empty());
    ws.CheckIn("lib/cell/layout", "a\n", "first", "2005-01-02 03:04:05");
    // The quotes and the line break in this log message are there to show that the host escapes
    // both when printing a description.
    ws.CheckIn("lib/cell/layout", "a\nb\n", "second \"quoted\"\nline", "2005-01-03 03:04:05");
    // Locks the newest revision, so 1.2 prints as "CO" while 1.1 stays "CI".
    gdmtest::MustRun({"rcs", "-q", "-l1.2", "layout,v"}, ws.archive() + "/lib/cell");
    ws.Touch("lib/cell/layout");
  }
  gdmtest::Workspace ws;
};

TEST_F(HostProgram, PrintsTreesWithAndWithoutRecurse) {
  std::string lib = ws.work() + "/lib";
  vxtest::RunResult flat = Host({Plugin(), "status", lib});
  EXPECT_EQ(flat.status, 0) << flat.err;
  // A directory's path is the folder that contains it, so cell is listed with the path of lib. A
  // file's path, seen in the recursive run, includes its own name.
  EXPECT_EQ(flat.out, kPreamble(Plugin()) + "== status " + lib + "\nanswer:\n  dir  name=\"cell\" path=\"" +
                          lib + "\"\nerror slot: 0\n");
  vxtest::RunResult deep = Host({"-recurse", Plugin(), "status", lib});
  EXPECT_EQ(deep.out, kPreamble(Plugin()) + "== status " + lib + "\nanswer:\n  dir  name=\"cell\" path=\"" +
                          lib + "\"\n    file name=\"layout\" path=\"" + lib +
                          "/cell/layout\"\nerror slot: 0\n");
  // With two dashes and shortened, the same option.
  EXPECT_EQ(Host({"--rec", Plugin(), "status", lib}).out, deep.out);
}

TEST_F(HostProgram, PrintsHistoriesAndTheErrorSlot) {
  std::string file = ws.work() + "/lib/cell/layout";
  // A "+" separates calls made by one host process. The second one fails, yet the exit status is
  // still 0, because a call's failure is reported only in its error slot.
  vxtest::RunResult r = Host({"-size", Plugin(), "history", file, "+", "history", ws.work() + "/lib"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Without a branch the versions run from oldest to newest. The sizes are those of the checked-in
  // texts, 2 bytes for "a\n" and 4 for "a\nb\n", and each description ends in the newline that RCS
  // stores after a log message.
  EXPECT_EQ(r.out, kPreamble(Plugin()) + "== history " + file +
                       "\nanswer: 2 versions\n"
                       "  version \"1.1\"\n    author \"" +
                       Me() +
                       "\"\n    parent NULL\n"
                       "    date \"2005/01/02 03:04:05\"\n    size \"2\"\n    dmState \"CI\"\n"
                       "    description \"first\\n\"\n"
                       "  version \"1.2\"\n    author \"" +
                       Me() +
                       "\"\n    parent \"1.1\"\n"
                       "    date \"2005/01/03 03:04:05\"\n    size \"4\"\n    dmState \"CO\"\n"
                       "    description \"second \\\"quoted\\\"\\nline\\n\"\n"
                       "error slot: 0\n"
                       "== history " +
                       ws.work() +
                       "/lib\nanswer: NULL\n"
                       "error slot: 2 ERROR \"version history request can't deal with directory 'lib'\"\n");
}

// A FIFO in place of an archive, or of the folders' marker, used to stop the
// host's process in the open.
TEST_F(HostProgram, FifoInPlaceOfAnArchiveIsRefusedAtOnce) {
  ASSERT_EQ(mkfifo((ws.archive() + "/lib/cell/pipe,v").c_str(), 0600), 0);
  ws.Touch("lib/cell/pipe");
  std::string file = ws.work() + "/lib/cell/pipe";
  // Ten seconds instead of the default 120, so that a blocked open shows up soon. The refusal is
  // an ordinary answer, and the host still exits with 0.
  vxtest::RunResult r = Host({Plugin(), "history", file}, 10);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kPreamble(Plugin()) + "== history " + file + "\nanswer: NULL\n" +
                       "error slot: 2 ERROR \"Unable to obtain version history from lib/cell/pipe,v\"\n");
}

// The plug-in runs in the host's own process: someone truncating an archive
// while it is read must not kill the host (a mapping raised SIGBUS).
TEST_F(HostProgram, ArchiveCutWhileReadIsNoCrash) {
  // 2 << 20 is 2,097,152 bytes, large enough that reading takes a while and a cut can fall in the
  // middle of it.
  ws.CheckIn("lib/big", std::string(2 << 20, 'x') + "\n", "big", "2005-01-02 03:04:05");
  ws.Touch("lib/big");
  std::vector<std::string> args = {Plugin()};
  // Strings 400 queries together in one process to give the cuts many chances; the separator is
  // left out before the first.
  for (int i = 0; i < 400; ++i) {
    if (i) args.push_back("+");
    args.push_back("history");
    args.push_back(ws.work() + "/lib/big");
  }
  // Declared before the run so that it is active for as long as the host is reading.
  gdmtest::FileCutter cutter(ws.ArchiveOf("lib/big"));
  vxtest::RunResult r = Host(args);
  // Only survival is checked. Whether a given query meets a whole or a shortened archive depends
  // on timing, so the output cannot be compared.
  EXPECT_EQ(r.status, 0) << (r.signaled ? "ended by a signal" : "") << r.err;
}

// The host's process may run under a limit of its address space. An archive
// twice that size is answered, a log too large to keep is refused, and the
// host goes on to the next call: nothing the plug-in does ends it.
TEST_F(HostProgram, HugeArchivesUnderAnAddressSpaceLimit) {
  // AddressSanitizer reserves a huge range of addresses for its own bookkeeping, far more than
  // such a limit allows.
  if (gdmtest::kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
  // One archive has a huge text and an ordinary log, the other the reverse. A history needs the
  // log but not the text, so the first is answered and the second refused.
  ASSERT_TRUE(gdmtest::WriteHoleArchive(ws.ArchiveOf("lib/text"), 0, gdmtest::kHugeText));
  ASSERT_TRUE(gdmtest::WriteHoleArchive(ws.ArchiveOf("lib/log"), gdmtest::kHugeLog, 0));
  std::string text = ws.work() + "/lib/text", log = ws.work() + "/lib/log",
              layout = ws.work() + "/lib/cell/layout";
  // ulimit -v counts in units of 1024 bytes.
  std::string limit = std::to_string(gdmtest::kAddressLimit / 1024);
  // The limit is set in a shell so that it binds only the host and not this test. The extra "sh"
  // becomes $0, leaving "$@" to start with the host's path, and exec makes the status seen here
  // the host's own. With -s3 1.1, layout gives one version although it has two.
  vxtest::RunResult r = vxtest::Run({"/bin/sh", "-c", "ulimit -v " + limit + " && exec \"$@\"", "sh",
                                     vxtest::BuiltProgram("gdmhost"), "-s3", "1.1", Plugin(), "history", text,
                                     "+", "history", log, "+", "history", layout});
  EXPECT_FALSE(r.signaled);
  EXPECT_EQ(r.status, 0) << r.err;
  // The last answer matters as much as the refusal before it: running short of memory in one call
  // must not spoil the next.
  EXPECT_EQ(r.out,
            kPreamble(Plugin()) + "== history " + text +
                "\nanswer: 1 version\n  version \"1.1\"\n    author \"joe\"\n    parent NULL\n"
                "    date \"2005/01/02 03:04:05\"\n    size NULL\n    dmState \"CI\"\n"
                "    description \"a log\\n\"\nerror slot: 0\n"
                "== history " +
                log +
                "\nanswer: NULL\nerror slot: 2 ERROR \"Unable to obtain version history from lib/log,v\"\n"
                "== history " +
                layout + "\nanswer: 1 version\n  version \"1.1\"\n    author \"" + Me() +
                "\"\n    parent NULL\n    date \"2005/01/02 03:04:05\"\n    size NULL\n    dmState \"CI\"\n"
                "    description \"first\\n\"\nerror slot: 0\n");
}

// A marker that is found but names no folder, or holds a NUL in its first
// line, says so in the error slot the host shows.
TEST_F(HostProgram, UnusableMarkersAreReported) {
  // The second content is built with an explicit length of 8, which keeps the NUL and the "ive"
  // after it but drops the newline. Without the length, the string would end at "arch".
  struct Case {
    std::string content, reason;
  } cases[] = {
      {"gone\n", "names gone, which does not exist"},
      {std::string("arch\0ive\n", 8), "its first line holds a NUL byte"},
  };
  for (const Case &c : cases) {
    // Placed in lib, above the queried file, and overwritten on each pass; the expected message
    // names this marker by its full path.
    vxtest::WriteFile(ws.work() + "/lib/CRCSROOT", c.content);
    std::string file = ws.work() + "/lib/cell/layout";
    vxtest::RunResult r = Host({Plugin(), "history", file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kPreamble(Plugin()) + "== history " + file +
                         "\nanswer: NULL\nerror slot: 2 ERROR \"Archive root marker " + ws.work() +
                         "/lib/CRCSROOT: " + c.reason + "\"\n");
  }
}

// Between begin and done, costatus answers "CO"; once the command is done, the same question gives
// NULL. The calls must share one process, since that state lives in the loaded plug-in. The
// version given with -s3 comes back from ckinvers.
TEST_F(HostProgram, KeepsStateAcrossCallsAndDeletes) {
  std::string victim = ws.work() + "/victim";
  vxtest::WriteFile(victim, "x");
  vxtest::RunResult r = Host({"-s3",      "1.7",      Plugin(), "begin", "gdmCi", "+", "costatus", "f", "+",
                              "ckinvers", "f",        "+",      "done",  "gdmCi", "+", "costatus", "f", "+",
                              "op",       "vxdelete", "-gdm",   victim});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kPreamble(Plugin()) +
                       "== begin gdmCi\nanswer: (none)\nerror slot: 0\n"
                       "== costatus f\nanswer: \"CO\"\nerror slot: 0\n"
                       "== ckinvers f\nanswer: \"1.7\"\nerror slot: 0\n"
                       "== done gdmCi\nanswer: (none)\nerror slot: 0\n"
                       "== costatus f\nanswer: NULL\nerror slot: 0\n"
                       "== op vxdelete -gdm " +
                       victim + "\nstatus: 0\nanswer: NULL\nerror slot: 0\n");
  // Looks at the disk as well, because the printed status alone would not prove the deletion.
  EXPECT_FALSE(vxtest::FileExists(victim));
}

TEST_F(HostProgram, AllAsksEveryPerFileQuestion) {
  vxtest::RunResult r = Host({Plugin(), "all", ws.work() + "/lib/cell/layout"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char *call : {"status", "needsubmit", "needupdate", "history", "contents", "manageable",
                           "unmanaged", "costatus", "delstatus", "modstatus", "perms", "serverisdir",
                           "ckinvers", "ckoutvers", "updatevers", "cowho", "ciwho", "colocpaths"}) {
    // The leading "== " keeps status from matching costatus, and the trailing space keeps a name
    // from matching a longer one that starts with it.
    EXPECT_NE(r.out.find(std::string("== ") + call + " "), std::string::npos) << call;
  }
  EXPECT_NE(r.out.find("== modstatus " + ws.work() + "/lib/cell/layout\nanswer: \"MOD\"\n"),
            std::string::npos);
}

// Exit status 2 stands for a command line that cannot be used, 1 for a plug-in that cannot be
// loaded or lacks its function table. The "-s" row fails because several options start that way,
// whereas a shortened name that fits just one is accepted.
TEST(HostProgramErrors, UsageAndLoadFailures) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // a part of standard error
  } cases[] = {
      {{}, 2, "gdmhost: no plug-in named\nTry 'gdmhost --help'.\n"},
      {{Plugin()}, 2, "gdmhost: no call named\nTry 'gdmhost --help'.\n"},
      {{Plugin(), "nosuch"}, 2, "gdmhost: unknown call nosuch\nTry 'gdmhost --help'.\n"},
      {{Plugin(), "history"}, 2, "gdmhost: missing argument for history\nTry 'gdmhost --help'.\n"},
      {{Plugin(), "name", "+"}, 2, "gdmhost: no call after +\nTry 'gdmhost --help'.\n"},
      {{"-bogus", Plugin(), "name"}, 2, "gdmhost: unknown option '-bogus'\nTry 'gdmhost --help'.\n"},
      {{"-s3"}, 2, "gdmhost: option '-s3' needs a value\nTry 'gdmhost --help'.\n"},
      {{"-s", "x", Plugin(), "name"}, 2, "gdmhost: option '-s' is ambiguous (-s0, -s1, -s3, -s4, -size)\n"},
      {{"-flags", "4x", Plugin(), "name"}, 2, "gdmhost: option '-flags' takes a number, not '4x'\n"},
      {{"/no/such/plugin.so", "name"}, 1, "cannot load /no/such/plugin.so"},
      {{vxtest::BuiltProgram("libcdscommon.so"), "name"}, 1, "has no usable gdmvxWrapFuncs"},
  };
  for (const Case &c : cases) {
    vxtest::RunResult r = Host(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Only a part is searched for, since a load failure may be followed by the system loader's own
    // wording.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // Nothing may reach standard output, not even the preamble, when no call was made.
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
