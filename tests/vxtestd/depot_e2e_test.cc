// The depot mode end to end: vxtestd -r on a fresh root, vxskillserver
// runs as the designers' command servers (each run one connection), and
// the archives read back by rlog and by libgdmvx_sh through gdmhost.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "depotfixture.h"
#include "rawclient.h"
#include "skillrun.h"
#include "testdprocess.h"
#include "testenv.h"
#include "vxtestd/depot/depotdb.h"

namespace {

// Under the sanitizers memory is theirs to count and big inputs are slow:
// the memory bounds are checked in the plain build, on a smaller file.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The "peak memory" figures of the connections the server logged as
// ended, in KB, once `count` of them are there (waiting up to 10 s).
std::vector<long> EndedConnections(TestdProcess *server, size_t count) {
  std::vector<long> peaks;
  for (int i = 0; i < 200 && peaks.size() < count; ++i) {
    if (i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    peaks.clear();
    std::string log = server->stderrText();
    std::regex line("ended: [^\n]*\\(peak memory (\\d+) KB\\)");
    for (auto m = std::sregex_iterator(log.begin(), log.end(), line); m != std::sregex_iterator(); ++m)
      peaks.push_back(std::stol((*m)[1]));
  }
  return peaks;
}

TEST_F(Depot, AddSubmitSyncAndTheQuestionsAboutFiles) {
  Ws("ws1");
  vxtest::WriteFile(top.Sub("ws1/lib/cell/sch.txt"), "cell inv\nend\n");
  vxtest::WriteFile(top.Sub("ws1/lib/cell/lay.bin"), std::string("\x00\x01\xff", 3));
  vxtest::WriteFile(top.Sub("ws1/lib/run me.sh"), "#!/bin/sh\necho hi\n");
  chmod(top.Sub("ws1/lib/run me.sh").c_str(), 0755);

  EXPECT_EQ(
      Session("ann", "ws1",
              {"add lib/...", "opened", "submit -d \"first library\"", "opened", "opened lib/cell/..."}),
      "//depot/lib/run me.sh#0 - open for add (xtext)\n"
      "//depot/lib/cell/lay.bin#0 - open for add (binary)\n"
      "//depot/lib/cell/sch.txt#0 - open for add (text)\n<done>\n"
      "//depot/lib/cell/lay.bin#0 - add (binary) by ann@ws1\n"
      "//depot/lib/cell/sch.txt#0 - add (text) by ann@ws1\n"
      "//depot/lib/run me.sh#0 - add (xtext) by ann@ws1\n<done>\n"
      "Change 1 submitted by ann@ws1:\n"
      "... //depot/lib/cell/lay.bin#1 - add\n"
      "... //depot/lib/cell/sch.txt#1 - add\n"
      "... //depot/lib/run me.sh#1 - add\n<done>\n"
      "No files opened.\n<done>\n"
      "No files opened.\n<done>\n");
  EXPECT_EQ(Mode("ws1", "lib/cell/sch.txt"), 0444u);

  EXPECT_EQ(Session("bob", "ws2",
                    {"sync", "sync", "have", "where \"lib/run me.sh\"", "filelog //depot/lib/cell/sch.txt",
                     "changes", "describe 1", "clients"}),
            "//depot/lib/cell/lay.bin#1 - added as $TOP/ws2/lib/cell/lay.bin\n"
            "//depot/lib/cell/sch.txt#1 - added as $TOP/ws2/lib/cell/sch.txt\n"
            "//depot/lib/run me.sh#1 - added as $TOP/ws2/lib/run me.sh\n<done>\n"
            "Files are up to date.\n<done>\n"
            "//depot/lib/cell/lay.bin#1 - $TOP/ws2/lib/cell/lay.bin\n"
            "//depot/lib/cell/sch.txt#1 - $TOP/ws2/lib/cell/sch.txt\n"
            "//depot/lib/run me.sh#1 - $TOP/ws2/lib/run me.sh\n<done>\n"
            "//depot/lib/run me.sh $TOP/ws2/lib/run me.sh\n<done>\n"
            "//depot/lib/cell/sch.txt\n"
            "... #1 change 1 add on DATE by ann@ws1 (text) 'first library'\n<done>\n"
            "Change 1 on DATE by ann@ws1 'first library'\n<done>\n"
            "Change 1 by ann@ws1 on DATE\n"
            "... first library\n"
            "Affected files:\n"
            "... //depot/lib/cell/lay.bin#1 - add\n"
            "... //depot/lib/cell/sch.txt#1 - add\n"
            "... //depot/lib/run me.sh#1 - add\n<done>\n"
            "Client ws1 owner ann root $TOP/ws1\n"
            "Client ws2 owner bob root $TOP/ws2\n<done>\n");
  EXPECT_EQ(File("ws2", "lib/cell/sch.txt"), "cell inv\nend\n");
  EXPECT_EQ(File("ws2", "lib/cell/lay.bin"), std::string("\x00\x01\xff", 3));
  EXPECT_EQ(File("ws2", "lib/run me.sh"), "#!/bin/sh\necho hi\n");
  EXPECT_EQ(Mode("ws2", "lib/run me.sh"), 0555u);
  EXPECT_EQ(Mode("ws2", "lib/cell/lay.bin"), 0444u);

  std::string fstat = Session("bob", "ws2", {"edit lib/cell/sch.txt", "fstat lib/cell/sch.txt"});
  EXPECT_TRUE(Contains(fstat, "//depot/lib/cell/sch.txt#1 - open for edit (text)\n<done>\n")) << fstat;
  for (const char *line : {"... depotFile //depot/lib/cell/sch.txt\n", "... headRev 1\n", "... haveRev 1\n",
                           "... action edit\n", "... actionOwner bob\n"})
    EXPECT_TRUE(Contains(fstat, line)) << line << fstat;
  EXPECT_EQ(Mode("ws2", "lib/cell/sch.txt"), 0644u);
  // A file opened at the head has nothing to sync either.
  EXPECT_EQ(Session("bob", "ws2", {"sync"}), "Files are up to date.\n<done>\n");
  // Synced files carry the time of their change.
  size_t at = fstat.find("... headTime ");
  ASSERT_NE(at, std::string::npos) << fstat;
  struct stat st {};
  stat(top.Sub("ws2/lib/cell/sch.txt").c_str(), &st);
  EXPECT_EQ(std::to_string(st.st_mtime), fstat.substr(at + 13, fstat.find('\n', at) - at - 13));
}

TEST(DepotFlags, BadDepotFlagsAreRefusedInOneLine) {
  struct Case {
    std::vector<std::string> flags;
    const char *error;
    int status = 2;  // a bad command line; a depot that cannot be made is 1
  } cases[] = {
      {{"-r", "/tmp/x", "-s", "/tmp/y"}, "vxtestd: -s does not go with -r\n"},
      {{"-r", "/tmp/x", "-P", "server2=9"}, "vxtestd: -P does not go with -r\n"},
      {{"-r", "/tmp/x", "-X", "later"}, "vxtestd: -X needs built or committed\n"},
      {{"-r"}, "vxtestd: option '-r' needs a value\n"},
      {{"-r", "/tmp/x", "-N", "0"}, "vxtestd: -N needs a count of connections of at least 1\n"},
      {{"-r", "/tmp/x", "-I", "soon"}, "vxtestd: -I needs a number of seconds of at least 1\n"},
      {{"-r", "/tmp/x", "-K", "1T"}, "vxtestd: -K needs a size in bytes (a number, K, M or G after it)\n"},
      {{"-r", "/tmp/x", "-K", "-5"}, "vxtestd: -K needs a size in bytes (a number, K, M or G after it)\n"},
      {{"-r", "/proc/no/depot", "-p", "0"},
       "vxtestd: cannot make the folder /proc/no: No such file or directory\n",
       1},
  };
  for (const Case &c : cases) {
    std::vector<std::string> argv = {vxtest::BuiltProgram("vxtestd")};
    argv.insert(argv.end(), c.flags.begin(), c.flags.end());
    vxtest::RunResult r = vxtest::Run(argv);
    EXPECT_EQ(r.status, c.status) << c.error;
    EXPECT_EQ(r.err, c.error + std::string(c.status == 2 ? "Try 'vxtestd --help'.\n" : ""));
  }
}

// A relative root that reads like an option ("-w" is one of ci's) is
// taken from the server's directory and never reaches a tool as one.
TEST_F(Depot, ARootNamedLikeAnOptionIsAFolderToTheTools) {
  server->Stop();
  std::string cwd(4096, '\0');
  ASSERT_TRUE(getcwd(&cwd[0], cwd.size()));
  ASSERT_EQ(chdir(top.path().c_str()), 0);
  server = std::make_unique<TestdProcess>();
  bool started = server->Start("", {"-r", "-wdepot"});
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  ASSERT_TRUE(started);
  Shared("a\n");
  vxtest::RunResult log = vxtest::Run({"rlog", top.Sub("-wdepot/archive/lib/cell/sch.txt,v")});
  EXPECT_TRUE(Contains(log.out, "author: ann;")) << log.out << log.err;
  EXPECT_EQ(File("ws2", "lib/cell/sch.txt"), "a\n");
}

TEST_F(Depot, InfoNamesTheUserTheWorkspaceAndTheRoot) {
  std::string out = Session("ann", "ws1", {"info"});
  for (const char *line : {"User name: ann\n", "Client name: ws1\n", "Client root: (not yet created)\n",
                           "Current directory: $TOP/ws1\n", "Server root: $ROOT\n"})
    EXPECT_TRUE(Contains(out, line)) << line << out;
  // Someone else's client is named as theirs, not as one to be made.
  Session("ann", "ws1", {"have"});
  EXPECT_TRUE(Contains(Session("ann", "ws1", {"info"}), "Client root: $TOP/ws1\n"));
  out = Session("bob", "ws1", {"info"});
  EXPECT_TRUE(Contains(out, "Client root: (a client of ann)\n")) << out;
  EXPECT_TRUE(Contains(out, "<done>\n") && !Contains(out, "<doneerr>")) << out;
}

TEST_F(Depot, BadCommandsAndArgumentsGetAClearErrorAndChangeNothing) {
  struct Case {
    const char *line;
    const char *output;
  } cases[] = {
      {"frobnicate", "Unknown command 'frobnicate'. Try 'help'.\n<doneerr>\n"},
      {"submit", "Usage: submit -d DESCRIPTION [file...]\n<doneerr>\n"},
      {"submit -d \" \"", "Usage: submit -d DESCRIPTION [file...]\n<doneerr>\n"},
      {"submit -d nothing", "No files to submit.\n<doneerr>\n"},
      {"resolve -a sometimes", "Usage: resolve [-a safe|auto|force|theirs|yours] [file...]\n<doneerr>\n"},
      {"add", "Usage: add [-t TYPE] file...\n<doneerr>\n"},
      {"add missing.txt", "$TOP/ws1/missing.txt - no such file in the workspace.\n<doneerr>\n"},
      {"sync //other/x", "//other/x - not a depot path (they start with //depot/).\n<doneerr>\n"},
      {"sync ../../etc/passwd", "../../etc/passwd - not under the client's root $TOP/ws1.\n<doneerr>\n"},
      {"edit //depot/../x", "//depot/../x - not a depot path (they start with //depot/).\n<doneerr>\n"},
      {"describe 99", "Change 99 - no such change.\n<doneerr>\n"},
      {"describe x1", "Change x1 - no such change.\n<doneerr>\n"},
      {"client -x", "Usage: client [-o | -i | -d NAME]\n<doneerr>\n"},
      {"login extra", "Usage: login\n<doneerr>\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(Session("ann", "ws1", {c.line}), c.output) << c.line;
  int status = 0;
  EXPECT_EQ(Session("bad;name", "ws1", {"info"}, &status).substr(0, 76),
            "Bad user name 'bad;name': letters, digits, '.', '_' and '-' only.\n<doneerr>\n");
  EXPECT_EQ(Session("ann", "ws1", {"changes"}), "<done>\n");
}

// An archive is named after its file with ",v" added, so a name that ends
// in ",v" could collide with another file's archive (or its folder).
TEST_F(Depot, NamesThatEndLikeAnArchiveAreRefusedAtAdd) {
  Ws("ws1");
  vxtest::WriteFile(top.Sub("ws1/a"), "file a\n");
  vxtest::WriteFile(top.Sub("ws1/x,v"), "looks like an archive\n");
  vxtest::WriteFile(top.Sub("ws1/d/a,v/b"), "below a folder named like a's archive\n");
  vxtest::WriteFile(top.Sub("ws1/d/ok"), "fine\n");
  EXPECT_EQ(Session("ann", "ws1", {"add a", "submit -d a", "add x,v", "add a,v/b", "add d/..."}),
            "//depot/a#0 - open for add (text)\n<done>\n"
            "Change 1 submitted by ann@ws1:\n... //depot/a#1 - add\n<done>\n"
            "x,v - not a file name the depot can hold.\n<doneerr>\n"
            "a,v/b - not a file name the depot can hold.\n<doneerr>\n"
            "$TOP/ws1/d/a,v/b - not a file name the depot can hold.\n"
            "//depot/d/ok#0 - open for add (text)\n<doneerr>\n");
  EXPECT_EQ(Session("ann", "ws1", {"submit -d ok"}),
            "Change 2 submitted by ann@ws1:\n... //depot/d/ok#1 - add\n<done>\n");
}

// Names that later commands would read as a revision, a change, a
// wildcard or an escape are refused at add, saying which character; a
// file named "..." can no longer open every file beside it.
TEST_F(Depot, NamesThatCommandsReadAsSomethingElseAreRefusedAtAdd) {
  Ws("ws1");
  struct Case {
    const char *name, *why;
  } cases[] = {
      {"lib/a#1.txt", "'#' marks a revision"},
      {"lib/b@2.txt", "'@' marks a change"},
      {"lib/c*.txt", "'*' is a wildcard"},
      {"lib/d%40.txt", "'%' starts an escape"},
      {"cell/.../e.txt", "a part '...' means every file below"},
  };
  for (const Case &c : cases) {
    vxtest::WriteFile(top.Sub(std::string("ws1/") + c.name), "x\n");
    EXPECT_EQ(Session("ann", "ws1", {std::string("add ") + c.name}),
              std::string(c.name) + " - not a file name the depot can hold (" + c.why + ").\n<doneerr>\n");
  }
  vxtest::WriteFile(top.Sub("ws1/lib/ok.txt"), "x\n");
  vxtest::WriteFile(top.Sub("ws1/lib/..."), "x\n");
  std::string out = Session("ann", "ws1", {"add lib/...", "opened"});
  EXPECT_TRUE(Contains(
      out, "$TOP/ws1/lib/... - not a file name the depot can hold (a part '...' means every file below)."))
      << out;
  EXPECT_TRUE(
      Contains(out, "$TOP/ws1/lib/a#1.txt - not a file name the depot can hold ('#' marks a revision)."))
      << out;
  EXPECT_TRUE(Contains(out, "//depot/lib/ok.txt#0 - add (text) by ann@ws1\n<done>\n")) << out;
  EXPECT_FALSE(Contains(out, "//depot/lib/a#1.txt#0")) << out;
}

TEST_F(Depot, OutOfDateSubmitIsRefusedUntilSyncedAndResolved) {
  BothEdit();
  Session("ann", "ws1", {"submit -d upper-a"});
  EXPECT_EQ(
      Session("bob", "ws2",
              {"submit -d upper-c", "sync", "submit -d upper-c", "resolve -a auto", "submit -d upper-c"}),
      "//depot/lib/cell/sch.txt - out of date (head #2, yours from #1): sync and resolve first.\n"
      "Submit refused; nothing was changed.\n<doneerr>\n"
      "//depot/lib/cell/sch.txt#2 - opened for edit from #1: resolve needed (had #1)\n<done>\n"
      "//depot/lib/cell/sch.txt - must be resolved with #2 first.\n"
      "Submit refused; nothing was changed.\n<doneerr>\n"
      "Diff chunks: 1 yours + 1 theirs + 0 both + 0 conflicting\n"
      "$TOP/ws2/lib/cell/sch.txt - resolved (merged) with //depot/lib/cell/sch.txt#2\n<done>\n"
      "Change 3 submitted by bob@ws2:\n"
      "... //depot/lib/cell/sch.txt#3 - edit\n<done>\n");
  Session("ann", "ws1", {"sync"});
  EXPECT_EQ(File("ws1", "lib/cell/sch.txt"), "A\nb\nC\n");
}

// The client follows links when it lists a folder, so two links back to
// their own folder make a tree without end: the add refuses it.
TEST_F(Depot, AnAddOfAFolderWithALinkLoopEndsAndAddsNothing) {
  Put("ws1", "lib/cell.txt", "c\n");
  ASSERT_EQ(symlink(".", top.Sub("ws1/lib/again").c_str()), 0);
  ASSERT_EQ(symlink(".", top.Sub("ws1/lib/more").c_str()), 0);
  EXPECT_EQ(Session("ann", "ws1", {"add lib/...", "opened"}),
            "lib/... - folders too deep or too many below it (a link loop?): nothing added.\n<doneerr>\n"
            "No files opened.\n<done>\n");
}

// Two clients add the same new file: the second is told to sync, and the
// sync makes the depot's revision one to resolve with, as for an edit.
TEST_F(Depot, AnAddOfAFileAddedMeanwhileIsResolvedAndSubmittedAsAnEdit) {
  Put("ws1", "cell.txt", "ann's\n");
  Put("ws2", "cell.txt", "bob's\n");
  Put("ws3", "cell.txt", "cy's\n");
  Session("bob", "ws2", {"add cell.txt"});
  Session("cy", "ws3", {"add cell.txt"});
  Session("ann", "ws1", {"add cell.txt", "submit -d ann"});
  EXPECT_EQ(Session("bob", "ws2", {"sync", "resolve -a yours", "opened", "submit -d bob"}),
            "//depot/cell.txt#1 - opened for add from #0: resolve needed (had #0)\n<done>\n"
            "$TOP/ws2/cell.txt - resolved (yours) with //depot/cell.txt#1\n<done>\n"
            "//depot/cell.txt#1 - edit (text) by bob@ws2\n<done>\n"
            "Change 2 submitted by bob@ws2:\n... //depot/cell.txt#2 - edit\n<done>\n");
  Session("ann", "ws1", {"sync"});
  EXPECT_EQ(File("ws1", "cell.txt"), "bob's\n");
  // Reverted instead, such an add leaves the revision the sync recorded.
  EXPECT_EQ(Session("cy", "ws3", {"sync", "revert cell.txt"}),
            "//depot/cell.txt#2 - opened for add from #0: resolve needed (had #0)\n<done>\n"
            "//depot/cell.txt#2 - reverted\n<done>\n");
  EXPECT_EQ(File("ws3", "cell.txt"), "bob's\n");
}

// Each mode of resolve on the same two edits: yours changes the first
// line, theirs the last, and with `conflict` both change the middle one.
TEST_F(Depot, ResolveInEveryMode) {
  const std::string merged = "Y\nb\nc\nd\nT\n", yours = "Y\nb\nc\nd\ne\n", yoursC = "Y\nb\nyc\nd\ne\n";
  struct Case {
    const char *name;
    bool conflict;
    Lines resolve;        // the command and the answers to its prompts
    std::string result;   // the workspace file afterwards; empty: merged with markers
    const char *outcome;  // "resolved (HOW)" or "resolve skipped"
  } cases[] = {
      {"a", false, {"resolve -a safe"}, yours, "resolve skipped"},
      {"b", false, {"resolve -a auto"}, merged, "resolved (merged)"},
      {"c", true, {"resolve -a auto"}, yoursC, "resolve skipped"},
      {"d", true, {"resolve -a force"}, "", "resolved (edit)"},
      {"e", true, {"resolve -a theirs"}, "a\nb\ntc\nd\nT\n", "resolved (theirs)"},
      {"f", true, {"resolve -a yours"}, yoursC, "resolved (yours)"},
      {"g", true, {"resolve", "= ay"}, yoursC, "resolved (yours)"},
      {"h", false, {"resolve", "= "}, merged, "resolved (merged)"},
      {"i", true, {"resolve", "= s"}, yoursC, "resolve skipped"},
      // A yes/no question asks again until an answer begins with y or n.
      {"j", true, {"resolve", "= at", "= maybe", "= y"}, "a\nb\ntc\nd\nT\n", "resolved (theirs)"},
      {"k", true, {"resolve", "= at", "= n", "= s"}, yoursC, "resolve skipped"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = std::string(c.name) + ".txt";
    std::string ann = std::string("a") + c.name, bob = std::string("b") + c.name;
    Ws(ann);
    vxtest::WriteFile(top.Sub(ann + "/" + file), "a\nb\nc\nd\ne\n");
    Session("ann", ann, {"add " + file, "submit -d base"});
    Session("bob", bob, {"sync //depot/" + file, "edit " + file});
    Session("ann", ann, {"edit " + file});
    Put(ann, file, c.conflict ? "a\nb\ntc\nd\nT\n" : "a\nb\nc\nd\nT\n");
    Session("ann", ann, {"submit -d theirs"});
    Put(bob, file, c.conflict ? yoursC : yours);
    Session("bob", bob, {"sync //depot/" + file});
    std::string out = Session("bob", bob, c.resolve);
    EXPECT_TRUE(Contains(out, "$TOP/" + bob + "/" + file + " - " + c.outcome)) << out;
    if (!c.result.empty())
      EXPECT_EQ(File(bob, file), c.result);
    else
      EXPECT_EQ(File(bob, file), "Y\nb\n>>>> ORIGINAL //depot/" + file + "#1\nc\n==== THEIRS //depot/" +
                                     file + "#2\ntc\n==== YOURS " + top.Sub(bob + "/" + file) +
                                     "\nyc\n<<<<\nd\nT\n");
    bool resolved = std::string(c.outcome) != "resolve skipped";
    std::string submit = Session("bob", bob, {"submit -d mine //depot/" + file});
    EXPECT_EQ(Contains(submit, "Change "), resolved) << submit;
  }
}

// Edits far apart in a long file merge cleanly at any length (the line
// comparison used to give up past a size and make one conflict of it
// all), and a 100 MB text is resolved in less than three times its size.
TEST_F(Depot, LongFilesMergeWithoutASizeCliff) {
  struct Case {
    const char *name;
    int lines, lineBytes;
    std::vector<int> theirs, yours;  // the lines each side changes
  } cases[] = {
      {"far.txt", 10000, 0, {100, 9000}, {5000}},
      {"big.txt", kSanitized ? 100000 : 1000000, 100, {10}, {kSanitized ? 99990 : 999990}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each changed line starts with the mark of the side that changed it.
    auto text = [&c](const std::vector<int> &theirs, const std::vector<int> &yours) {
      std::string t;
      for (int i = 1; i <= c.lines; ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        if (c.lineBytes > 0) line.resize(static_cast<size_t>(c.lineBytes) - 1, '.');
        if (std::find(theirs.begin(), theirs.end(), i) != theirs.end()) line[0] = 'T';
        if (std::find(yours.begin(), yours.end(), i) != yours.end()) line[0] = 'Y';
        t += line + "\n";
      }
      return t;
    };
    Ws("ws1");
    vxtest::WriteFile(top.Sub(std::string("ws1/") + c.name), text({}, {}));
    Session("ann", "ws1", {std::string("add ") + c.name, "submit -d base"});
    Session("bob", "ws2", {"sync", std::string("edit ") + c.name});
    Session("ann", "ws1", {std::string("edit ") + c.name});
    Put("ws1", c.name, text(c.theirs, {}));
    Session("ann", "ws1", {"submit -d theirs"});
    Put("ws2", c.name, text({}, c.yours));
    Session("bob", "ws2", {"sync"});
    std::string out = Session("bob", "ws2", {"resolve -a auto"});
    EXPECT_TRUE(Contains(out, " - resolved (merged) with //depot/" + std::string(c.name) + "#2")) << out;
    EXPECT_TRUE(File("ws2", c.name) == text(c.theirs, c.yours));
    Session("bob", "ws2", {"revert ...", "sync"});
  }
  long peak = 0;
  for (long p : EndedConnections(server.get(), 1)) peak = std::max(peak, p);
  if (!kSanitized) {
    EXPECT_LT(peak * 1024, 3L * 100000000) << peak << " KB";
  }
}

TEST_F(Depot, AFileLockedByOneCannotBeSubmittedByTheOther) {
  Shared("a\n");
  Session("ann", "ws1", {"edit lib/cell/sch.txt"});
  EXPECT_EQ(
      Session("bob", "ws2", {"edit lib/cell/sch.txt", "lock lib/cell/sch.txt", "lock lib/cell/sch.txt"}),
      "//depot/lib/cell/sch.txt#1 - open for edit (text)\n"
      "//depot/lib/cell/sch.txt - also opened by ann@ws1\n<done>\n"
      "//depot/lib/cell/sch.txt#1 - locked\n<done>\n"
      "//depot/lib/cell/sch.txt - already locked.\n<doneerr>\n");
  Put("ws1", "lib/cell/sch.txt", "ann\n");
  EXPECT_EQ(Session("ann", "ws1", {"lock lib/cell/sch.txt", "submit -d mine", "opened -a"}),
            "//depot/lib/cell/sch.txt - locked by bob@ws2.\n<doneerr>\n"
            "//depot/lib/cell/sch.txt - locked by bob@ws2.\n"
            "Submit refused; nothing was changed.\n<doneerr>\n"
            "//depot/lib/cell/sch.txt#1 - edit (text) by ann@ws1\n"
            "//depot/lib/cell/sch.txt#1 - edit (text) by bob@ws2 locked\n<done>\n");
  EXPECT_EQ(Session("bob", "ws2", {"unlock lib/cell/sch.txt", "revert lib/cell/sch.txt"}),
            "//depot/lib/cell/sch.txt#1 - unlocked\n<done>\n//depot/lib/cell/sch.txt#1 - reverted\n<done>\n");
  EXPECT_TRUE(Contains(Session("ann", "ws1", {"submit -d mine"}), "Change 2 submitted"));
}

TEST_F(Depot, SyncToAnEarlierRevisionOrChangeAndBack) {
  Shared("one\n");
  Session("bob", "ws2", {"edit lib/cell/sch.txt"});
  Put("ws2", "lib/cell/sch.txt", "two\n");
  Session("bob", "ws2", {"submit -d two"});
  EXPECT_EQ(Session("bob", "ws2", {"sync lib/cell/sch.txt#1"}),
            "//depot/lib/cell/sch.txt#1 - updated as $TOP/ws2/lib/cell/sch.txt\n<done>\n");
  EXPECT_EQ(File("ws2", "lib/cell/sch.txt"), "one\n");
  EXPECT_EQ(Session("bob", "ws2", {"sync lib/cell/sch.txt#none", "have"}),
            "//depot/lib/cell/sch.txt#none - deleted as $TOP/ws2/lib/cell/sch.txt\n<done>\n<done>\n");
  EXPECT_FALSE(vxtest::FileExists(top.Sub("ws2/lib/cell/sch.txt")));
  EXPECT_FALSE(vxtest::FileExists(top.Sub("ws2/lib")));
  EXPECT_EQ(Session("bob", "ws2", {"sync @2", "sync lib/cell/sch.txt#head"}),
            "//depot/lib/cell/sch.txt#2 - added as $TOP/ws2/lib/cell/sch.txt\n<done>\nFiles are up to "
            "date.\n<done>\n");
  EXPECT_EQ(File("ws2", "lib/cell/sch.txt"), "two\n");
  // Numbers past any revision or change name the newest one.
  EXPECT_EQ(Session("bob", "ws2", {"sync lib/cell/sch.txt#4294967297", "sync lib/cell/sch.txt@2147483648"}),
            "Files are up to date.\n<done>\nFiles are up to date.\n<done>\n");
  // A file changed without edit is writable: sync neither overwrites nor
  // removes it, and says how to keep the change or take the depot's.
  Put("ws2", "lib/cell/sch.txt", "mine\n");
  EXPECT_EQ(
      Session("bob", "ws2", {"sync lib/cell/sch.txt#1", "sync lib/cell/sch.txt#none"}),
      "Can't clobber writable file $TOP/ws2/lib/cell/sch.txt\n"
      "//depot/lib/cell/sch.txt#1 - not written ($TOP/ws2/lib/cell/sch.txt is writable: edit it to keep "
      "your change, or remove it to take this revision).\n<doneerr>\n"
      "Can't clobber writable file $TOP/ws2/lib/cell/sch.txt\n"
      "//depot/lib/cell/sch.txt#none - not deleted ($TOP/ws2/lib/cell/sch.txt is writable: edit it to keep "
      "your change, or remove it yourself).\n<doneerr>\n");
  EXPECT_EQ(File("ws2", "lib/cell/sch.txt"), "mine\n");
  EXPECT_TRUE(Contains(Session("bob", "ws2", {"revert lib/cell/sch.txt"}), "not opened"));
  EXPECT_TRUE(Contains(Session("bob", "ws2", {"have"}), "sch.txt#2 - "));
  // Removed, the file is the depot's again.
  ASSERT_EQ(std::remove(top.Sub("ws2/lib/cell/sch.txt").c_str()), 0);
  EXPECT_EQ(Session("bob", "ws2", {"sync lib/cell/sch.txt#1"}),
            "//depot/lib/cell/sch.txt#1 - updated as $TOP/ws2/lib/cell/sch.txt\n<done>\n");
  EXPECT_EQ(File("ws2", "lib/cell/sch.txt"), "one\n");
}

TEST_F(Depot, ADeletedFileLeavesEveryWorkspaceThatSyncs) {
  Shared("gone soon\n");
  EXPECT_EQ(
      Session("bob", "ws2",
              {"delete lib/cell/sch.txt", "submit -d \"no longer needed\"", "filelog lib/cell/sch.txt"}),
      "//depot/lib/cell/sch.txt#1 - open for delete\n<done>\n"
      "Change 2 submitted by bob@ws2:\n... //depot/lib/cell/sch.txt#2 - delete\n<done>\n"
      "//depot/lib/cell/sch.txt\n"
      "... #2 change 2 delete on DATE by bob@ws2 (text) 'no longer needed'\n"
      "... #1 change 1 add on DATE by ann@ws1 (text) 'first'\n<done>\n");
  EXPECT_FALSE(vxtest::FileExists(top.Sub("ws2/lib/cell/sch.txt")));
  EXPECT_EQ(Session("ann", "ws1", {"sync", "edit lib/cell/sch.txt"}),
            "//depot/lib/cell/sch.txt#2 - deleted as $TOP/ws1/lib/cell/sch.txt\n<done>\n"
            "//depot/lib/cell/sch.txt - not in the depot (deleted or never added): use add.\n<doneerr>\n");
  vxtest::RunResult rlog = vxtest::Run({"rlog", root() + "/archive/lib/cell/sch.txt,v"});
  EXPECT_TRUE(Contains(rlog.out, "state: dead;")) << rlog.out;
  // Added again, it goes on from the deleted revision.
  vxtest::WriteFile(top.Sub("ws1/lib/cell/sch.txt"), "back\n");
  EXPECT_TRUE(Contains(Session("ann", "ws1", {"add lib/cell/sch.txt", "submit -d back"}), "sch.txt#3 - add"));
}

TEST_F(Depot, ADeleteOfAFileChangedMeanwhileResolvesByKeepingTheDelete) {
  Shared("one\n");
  Session("bob", "ws2", {"delete lib/cell/sch.txt"});
  Session("ann", "ws1", {"edit lib/cell/sch.txt"});
  Put("ws1", "lib/cell/sch.txt", "two\n");
  Session("ann", "ws1", {"submit -d two"});
  std::string out = Session("bob", "ws2", {"submit -d gone", "sync", "resolve", "submit -d gone"});
  EXPECT_TRUE(Contains(out, "out of date (head #2, yours from #1)")) << out;
  EXPECT_TRUE(Contains(out, "$TOP/ws2/lib/cell/sch.txt - resolved (yours) with //depot/lib/cell/sch.txt#2\n"))
      << out;
  EXPECT_TRUE(Contains(out, "... //depot/lib/cell/sch.txt#3 - delete\n")) << out;
  EXPECT_FALSE(vxtest::FileExists(top.Sub("ws2/lib/cell/sch.txt")));
}

TEST_F(Depot, LoginSetsAndChecksAPasswordThatIsNeverStored) {
  EXPECT_EQ(Session("ann", "ws1",
                    {"login", "= s3cret word", "opened", "logout", "opened", "login", "= wrong", "login",
                     "= s3cret word", "opened"}),
            "Enter a new password: Password set for user ann.\nUser ann logged in.\n<done>\n"
            "No files opened.\n<done>\n"
            "User ann logged out.\n<done>\n"
            "Your login has expired or you are not logged in: run login first.\n<doneerr>\n"
            "Enter password: Password invalid.\n<doneerr>\n"
            "Enter password: User ann logged in.\n<done>\n"
            "No files opened.\n<done>\n");
  // A new command server has no login yet.
  EXPECT_EQ(Session("ann", "ws1", {"opened"}),
            "Your login has expired or you are not logged in: run login first.\n<doneerr>\n");
  // Users without a password are not asked.
  EXPECT_EQ(Session("bob", "ws2", {"opened"}), "No files opened.\n<done>\n");
  // Neither the password nor the digest the client sends for it (the MD5
  // of the password) is anywhere in the database or its log.
  for (const char *file : {"/state.db", "/state.db-wal"}) {
    if (!vxtest::FileExists(root() + file)) continue;
    std::string bytes = vxtest::ReadFile(root() + file);
    EXPECT_FALSE(Contains(bytes, "s3cret")) << file;
    EXPECT_FALSE(Contains(bytes, "27BE6CB9804FF5D1ACA66FEADF698DBE")) << file;
  }
  // The login tickets are there, and answer for the user: only the
  // server's owner may read the database.
  for (const char *file : {"/state.db", "/state.db-wal", "/state.db-shm"}) {
    struct stat st {};
    if (stat((root() + file).c_str(), &st) != 0) continue;
    EXPECT_EQ(st.st_mode & 0077, 0u) << file;
  }
}

TEST_F(Depot, AClientFormDefinesAWorkspace) {
  std::string other = Ws("elsewhere");
  vxtest::WriteFile(top.Sub("ws1/form.txt"),
                    "Client: ws9\nOwner: ann\nRoot: " + other + "\nDescription: spare\n");
  EXPECT_EQ(Session("ann", "ws1", {"-i form.txt client -i", "client -d ws9"}),
            "Client ws9 saved.\n<done>\nClient ws9 deleted.\n<done>\n");
  vxtest::WriteFile(top.Sub("ws1/bad.txt"), "Root: relative\n");
  EXPECT_EQ(Session("ann", "ws1", {"-i bad.txt client -i"}),
            "Bad client form: it needs 'Client: NAME' and an absolute 'Root: PATH'.\n<doneerr>\n");
}

// A workspace belongs to the user who made it: a hostile third user can
// neither point it elsewhere, delete it nor work in it, whatever command
// names it; its owner's submit takes only what the owner opened.
TEST_F(Depot, AClientIsItsOwnersAlone) {
  Shared("a\n");
  std::string evil = Ws("evil");
  vxtest::WriteFile(top.Sub("evil/form.txt"), "Client: ws1\nRoot: " + evil + "\n");
  vxtest::WriteFile(top.Sub("evil/gift.txt"), "Client: ws8\nOwner: ann\nRoot: " + evil + "\n");
  const std::string refused =
      "Client ws1 belongs to ann: only its owner may use, change or delete it.\n<doneerr>\n";
  EXPECT_EQ(Session("mallory", "evil", {"-i form.txt client -i"}), refused);
  EXPECT_EQ(Session("mallory", "evil", {"client -d ws1"}), refused);
  EXPECT_EQ(Session("mallory", "evil", {"-i gift.txt client -i"}),
            "Bad client form: its owner is the user who saves it (mallory).\n<doneerr>\n");
  vxtest::WriteFile(top.Sub("ws1/secret/key.pem"), "ann's key\n");
  for (const char *line : {"add secret/key.pem", "edit lib/cell/sch.txt", "delete lib/cell/sch.txt", "sync",
                           "sync lib/cell/sch.txt#none", "revert lib/...", "resolve -a theirs",
                           "lock lib/...", "submit -d mine", "client -o", "opened", "have"})
    EXPECT_EQ(Session("mallory", "ws1", {line}), refused) << line;
  EXPECT_TRUE(Contains(Session("ann", "ws1", {"client -o"}), "Owner: ann\nRoot: $TOP/ws1\n"));

  // A file opened in ann's client by someone else (as the depot allowed
  // before clients had owners) stays out of her submit.
  {
    DepotDb db;
    std::string error;
    ASSERT_TRUE(db.Open(root() + "/state.db", &error)) << error;
    ASSERT_TRUE(db.Exec(
        "INSERT INTO opened VALUES('ws1', '//depot/secret/key.pem', 'mallory', 'add', 'text', 0)", &error))
        << error;
  }
  Session("ann", "ws1", {"edit lib/cell/sch.txt"});
  Put("ws1", "lib/cell/sch.txt", "b\n");
  EXPECT_EQ(Session("ann", "ws1", {"submit -d mine"}),
            "//depot/secret/key.pem - opened by mallory, not by ann: not submitted.\n"
            "Change 2 submitted by ann@ws1:\n... //depot/lib/cell/sch.txt#2 - edit\n<doneerr>\n");
  EXPECT_EQ(Session("bob", "ws2", {"sync", "have"}),
            "//depot/lib/cell/sch.txt#2 - updated as $TOP/ws2/lib/cell/sch.txt\n<done>\n"
            "//depot/lib/cell/sch.txt#2 - $TOP/ws2/lib/cell/sch.txt\n<done>\n");
}

// Workspaces of different users never nest, however the root is spelt:
// from inside another user's root, or around it, one would sync over,
// delete and add that user's files. One user's own may nest.
TEST_F(Depot, AWorkspaceMayNotLieInsideOrAroundAnotherUsers) {
  Shared("a\n");
  const std::string refused =
      " overlaps client ws1 of ann (root $TOP/ws1): a workspace may not lie inside or around another "
      "user's.\n<doneerr>\n";
  struct Case {
    std::string root, shown;
  } cases[] = {
      {top.Sub("ws1/lib"), "$TOP/ws1/lib"},
      {top.Sub("evil/../ws1/"), "$TOP/ws1"},
      {top.path(), "$TOP"},
      {"/", "/"},
  };
  Ws("evil");
  for (const Case &c : cases) {
    Put("evil", "form.txt", "Client: inner\nRoot: " + c.root + "\n");
    EXPECT_EQ(Session("mallory", "evil", {"-i form.txt client -i"}), "Root " + c.shown + refused) << c.root;
  }
  // A first use from inside another's workspace is refused the same way.
  vxtest::RunResult r = vxtest::Run({vxtest::BuiltProgram("vxskillserver")},
                                    SkillRunOptions(top.Sub("ws1/lib"), server->port(),
                                                    "-u mallory -c inner sync lib/cell/sch.txt#none\n"));
  EXPECT_EQ(Stable(r.out), "Root $TOP/ws1/lib" + refused);
  EXPECT_EQ(Session("mallory", "evil", {"clients"}),
            "Client evil owner mallory root $TOP/evil\nClient ws1 owner ann root $TOP/ws1\n"
            "Client ws2 owner bob root $TOP/ws2\n<done>\n");
  EXPECT_EQ(File("ws1", "lib/cell/sch.txt"), "a\n");
  // Nor in the depot's own folder, whoever asks.
  Put("evil", "form.txt", "Client: inner\nRoot: " + root() + "/archive\n");
  EXPECT_EQ(Session("mallory", "evil", {"-i form.txt client -i"}),
            "Root $ROOT/archive lies in the depot's own folder $ROOT: a workspace may not.\n<doneerr>\n");
  Put("ws1", "mine.txt", "Client: ann2\nRoot: " + top.Sub("ws1/lib") + "\n");
  EXPECT_EQ(Session("ann", "ws1", {"-i mine.txt client -i"}), "Client ann2 saved.\n<done>\n");
}

// With -A nobody is taken at their word: a user without a password may
// only set one (and ask for help); a name with a password needs its login.
TEST_F(Depot, ADepotThatRequiresLoginsServesOnlyLoggedInUsers) {
  server->Stop();
  ASSERT_TRUE(Start({"-A"}));
  EXPECT_EQ(Session("bob", "ws2", {"info", "opened"}),
            "This depot requires a password and a login of every user: run login to set a password for bob.\n"
            "<doneerr>\n"
            "This depot requires a password and a login of every user: run login to set a password for bob.\n"
            "<doneerr>\n");
  EXPECT_EQ(Session("bob", "ws2", {"login", "= pw of bob", "opened"}),
            "Enter a new password: Password set for user bob.\nUser bob logged in.\n<done>\n"
            "No files opened.\n<done>\n");
  EXPECT_EQ(Session("bob", "ws2", {"opened"}),
            "Your login has expired or you are not logged in: run login first.\n<doneerr>\n");
}

TEST_F(Depot, DiffShowsTheWorkspaceChangesThroughTheClient) {
  Shared("a\nb\n");
  Session("bob", "ws2", {"edit lib/cell/sch.txt"});
  Put("ws2", "lib/cell/sch.txt", "a\nB\n");
  EXPECT_EQ(Session("bob", "ws2", {"diff"}),
            "==== //depot/lib/cell/sch.txt#1 - $TOP/ws2/lib/cell/sch.txt ====\n2c2\n< b\n---\n> B\n<done>\n");
}

// Two designers submit their edits of one file at the same moment: one
// change goes in, the other is told to resolve, and after that both
// revisions are in the archive.
TEST_F(Depot, ConcurrentSubmitsToOneFileLoseNeitherRevision) {
  BothEdit();
  std::string outAnn, outBob;
  std::thread t([&] { outAnn = Session("ann", "ws1", {"submit -d ann"}); });
  outBob = Session("bob", "ws2", {"submit -d bob"});
  t.join();
  int won = Contains(outAnn, "submitted") + Contains(outBob, "submitted");
  ASSERT_EQ(won, 1) << outAnn << outBob;
  bool annWon = Contains(outAnn, "submitted");
  std::string loser = annWon ? "bob" : "ann", ws = annWon ? "ws2" : "ws1";
  EXPECT_TRUE(Contains(annWon ? outBob : outAnn, "out of date (head #2, yours from #1)"));
  std::string out = Session(loser, ws, {"sync", "resolve -a auto", "submit -d again"});
  EXPECT_TRUE(Contains(out, "sch.txt#3 - edit")) << out;
  vxtest::RunResult co = vxtest::Run({"co", "-q", "-p1.3", root() + "/archive/lib/cell/sch.txt,v"});
  EXPECT_EQ(co.out, "A\nb\nC\n");
}

// Two clients lock one file at the same moment, a few times over: one
// gets the lock, the other is told who holds it.
TEST_F(Depot, ConcurrentLocksOfOneFileGiveItToOne) {
  Shared("a\n");
  Session("ann", "ws1", {"edit lib/cell/sch.txt"});
  Session("bob", "ws2", {"edit lib/cell/sch.txt"});
  for (int round = 0; round < 12; ++round) {
    std::string outAnn, outBob;
    std::thread t([&] { outAnn = Session("ann", "ws1", {"lock lib/cell/sch.txt"}); });
    outBob = Session("bob", "ws2", {"lock lib/cell/sch.txt"});
    t.join();
    bool annWon = Contains(outAnn, "#1 - locked\n");
    std::string holder = annWon ? "ann@ws1" : "bob@ws2";
    EXPECT_EQ(annWon ? outBob : outAnn, "//depot/lib/cell/sch.txt - locked by " + holder + ".\n<doneerr>\n");
    EXPECT_EQ(annWon ? outAnn : outBob, "//depot/lib/cell/sch.txt#1 - locked\n<done>\n");
    Session(annWon ? "ann" : "bob", annWon ? "ws1" : "ws2", {"unlock lib/cell/sch.txt"});
  }
}

// The server dies in the middle of a submit, before and after the point
// where the change is committed; started again, the depot shows the
// change whole or not at all.
TEST_F(Depot, AServerKilledDuringASubmitLeavesTheDepotWhole) {
  Shared("a\n");
  std::string archive = root() + "/archive/lib/cell/sch.txt,v";
  std::string before = vxtest::ReadFile(archive);
  Session("bob", "ws2", {"edit lib/cell/sch.txt"});
  Put("ws2", "lib/cell/sch.txt", "b\n");

  server->Stop();
  ASSERT_TRUE(Start({"-X", "built"}));
  int status = 0;
  std::string out = Session("bob", "ws2", {"submit -d lost"}, &status);
  EXPECT_FALSE(Contains(out, "submitted")) << out;
  server->Stop();
  ASSERT_TRUE(Start());
  EXPECT_EQ(vxtest::ReadFile(archive), before);
  EXPECT_EQ(Session("bob", "ws2", {"changes", "opened"}),
            "Change 1 on DATE by ann@ws1 'first'\n<done>\n//depot/lib/cell/sch.txt#1 - edit (text) by "
            "bob@ws2\n<done>\n");
  vxtest::RunResult ls = vxtest::Run({"ls", "-A", root() + "/pending"});
  EXPECT_EQ(ls.out, "");

  server->Stop();
  ASSERT_TRUE(Start({"-X", "committed"}));
  out = Session("bob", "ws2", {"submit -d kept"});
  EXPECT_FALSE(Contains(out, "submitted")) << out;
  server->Stop();
  ASSERT_TRUE(Start());
  EXPECT_EQ(Session("bob", "ws2", {"filelog lib/cell/sch.txt", "opened"}),
            "//depot/lib/cell/sch.txt\n... #2 change 2 edit on DATE by bob@ws2 (text) 'kept'\n"
            "... #1 change 1 add on DATE by ann@ws1 (text) 'first'\n<done>\nNo files opened.\n<done>\n");
  vxtest::RunResult co = vxtest::Run({"co", "-q", "-p1.2", archive});
  EXPECT_EQ(co.out, "b\n");
}

// An archive spoilt on disk: the sync says what the tool said, once, and
// the workspace gets nothing it does not have.
TEST_F(Depot, ASpoiltArchiveGetsTheToolsMessageAndNoHaveEntry) {
  Shared("a\n");
  vxtest::WriteFile(root() + "/archive/lib/cell/sch.txt,v", "not an archive\n");
  vxtest::Run({"sh", "-c", "rm -f \"$0\"/cache/*", root()});
  std::string out = Session("cy", "ws3", {"sync", "have"});
  EXPECT_EQ(out,
            "//depot/lib/cell/sch.txt#1: co: $ROOT/archive/lib/cell/sch.txt,v:1: missing `head' keyword; "
            "co aborted\n<doneerr>\n<done>\n");
  EXPECT_FALSE(vxtest::FileExists(top.Sub("ws3/lib/cell/sch.txt")));
}

// A cached copy that is a link, or that holds other bytes of the right
// size, is never passed off as a revision: sync, revert, resolve and diff
// send the archive's content, or say that they could not and record
// nothing, and the bad copy goes.
TEST_F(Depot, ASpoiltCacheNeverGivesAnEmptyOrWrongFile) {
  Shared("a\n");
  // The cached copy of a content is named by its digest.
  auto spoil = [&](const std::string &content, bool asLink) {
    vxtest::RunOptions o;
    o.input = content;
    std::string digest = vxtest::Run({"md5sum"}, o).out.substr(0, 32);
    for (char &c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string entry = root() + "/cache/" + digest;
    unlink(entry.c_str());
    if (asLink)
      ASSERT_EQ(symlink((root() + "/nowhere").c_str(), entry.c_str()), 0);
    else
      vxtest::WriteFile(entry, "Z\n");
  };
  spoil("a\n", true);
  EXPECT_EQ(Session("cy", "ws3", {"sync"}),
            "//depot/lib/cell/sch.txt#1 - added as $TOP/ws3/lib/cell/sch.txt\n<done>\n");
  EXPECT_EQ(File("ws3", "lib/cell/sch.txt"), "a\n");

  const std::string bad = "the content read does not match the depot's record of it.";
  spoil("a\n", false);
  EXPECT_EQ(Session("dee", "ws4", {"sync", "have"}),
            "//depot/lib/cell/sch.txt#1 - not written to $TOP/ws4/lib/cell/sch.txt: " + bad +
                "\n<doneerr>\n<done>\n");
  EXPECT_FALSE(vxtest::FileExists(top.Sub("ws4/lib/cell/sch.txt")));
  EXPECT_EQ(Session("dee", "ws4", {"sync"}),
            "//depot/lib/cell/sch.txt#1 - added as $TOP/ws4/lib/cell/sch.txt\n<done>\n");
  EXPECT_EQ(File("ws4", "lib/cell/sch.txt"), "a\n");

  Session("bob", "ws2", {"edit lib/cell/sch.txt"});
  Put("ws2", "lib/cell/sch.txt", "x\n");
  spoil("a\n", false);
  EXPECT_TRUE(Contains(Session("bob", "ws2", {"diff"}), "could not be compared: " + bad));
  spoil("a\n", false);
  std::string out = Session("bob", "ws2", {"revert lib/cell/sch.txt", "opened"});
  EXPECT_TRUE(Contains(out, "not written to $TOP/ws2/lib/cell/sch.txt: " + bad)) << out;
  EXPECT_TRUE(Contains(out, "//depot/lib/cell/sch.txt#1 - edit (text) by bob@ws2")) << out;
  EXPECT_EQ(File("ws2", "lib/cell/sch.txt"), "x\n");

  Session("ann", "ws1", {"edit lib/cell/sch.txt"});
  Put("ws1", "lib/cell/sch.txt", "b\n");
  Session("ann", "ws1", {"submit -d two"});
  Session("bob", "ws2", {"sync"});
  spoil("b\n", false);
  out = Session("bob", "ws2", {"resolve -a theirs", "opened"});
  EXPECT_TRUE(Contains(out, "//depot/lib/cell/sch.txt#2 - not written to $TOP/ws2/lib/cell/sch.txt: " + bad))
      << out;
  EXPECT_TRUE(Contains(out, "needs resolve")) << out;
  EXPECT_EQ(File("ws2", "lib/cell/sch.txt"), "x\n");

  // What the depot compares or merges itself is checked as well: the
  // archive's content stands in for a spoilt copy.
  const std::string diff = "1c1\n< a\n---\n> b\n";
  for (const char *line : {"diff2 lib/cell/sch.txt#1 lib/cell/sch.txt#2", "describe 2"}) {
    spoil("a\n", false);
    spoil("b\n", false);
    out = Session("bob", "ws2", {line});
    EXPECT_TRUE(Contains(out, diff + "<done>\n")) << line << "\n" << out;
  }
  // Base and theirs spoilt alike would make bob's change look like the
  // only one.
  spoil("a\n", false);
  spoil("b\n", false);
  EXPECT_EQ(Session("bob", "ws2", {"resolve -a safe"}),
            "Diff chunks: 0 yours + 0 theirs + 0 both + 1 conflicting\n$TOP/ws2/lib/cell/sch.txt - resolve "
            "skipped, still to merge with //depot/lib/cell/sch.txt#2\n"
            "<doneerr>\n");
  // An archive whose text was changed in place is not what the depot
  // recorded either: the comparison says so instead of showing it.
  std::string archive = root() + "/archive/lib/cell/sch.txt,v";
  chmod(archive.c_str(), 0600);
  vxtest::WriteFile(archive, ReplaceAll(vxtest::ReadFile(archive), "text\n@b\n@", "text\n@c\n@"));
  vxtest::Run({"sh", "-c", "rm -f \"$0\"/cache/*", root()});
  EXPECT_EQ(Session("bob", "ws2", {"diff2 lib/cell/sch.txt#1 lib/cell/sch.txt#2"}),
            "==== //depot/lib/cell/sch.txt#1 (text) - //depot/lib/cell/sch.txt#2 (text) ====\n"
            "//depot/lib/cell/sch.txt#2: the content read does not match the depot's record of it\n"
            "<doneerr>\n");
}

// A second server on a root that is served is refused, naming the first,
// and touches nothing the first one keeps there.
TEST_F(Depot, ASecondServerOnTheSameRootIsRefused) {
  Shared("a\n");
  vxtest::WriteFile(root() + "/tmp/in-use", "x");
  vxtest::RunResult r =
      vxtest::Run({"timeout", "10", vxtest::BuiltProgram("vxtestd"), "-r", root(), "-p", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "is served by another server already (process ")) << r.err;
  EXPECT_TRUE(Contains(r.err, ", listening on 127.0.0.1:" + std::to_string(server->port()) + ")")) << r.err;
  EXPECT_TRUE(vxtest::FileExists(root() + "/tmp/in-use"));
  EXPECT_EQ(Session("cy", "ws3", {"sync"}),
            "//depot/lib/cell/sch.txt#1 - added as $TOP/ws3/lib/cell/sch.txt\n<done>\n");
  // Once the first is gone the root is free, and what it left is cleared.
  server->Stop();
  ASSERT_TRUE(Start());
  EXPECT_FALSE(vxtest::FileExists(root() + "/tmp/in-use"));
}

// Every folder and file under the root is the server account's alone, at
// every revision: another account can read none of it, even with every
// folder above the root open to it.
TEST_F(Depot, NothingUnderTheRootIsOpenToAnotherAccount) {
  Shared("a\n");
  Session("bob", "ws2", {"edit lib/cell/sch.txt"});
  Put("ws2", "lib/cell/sch.txt", "b\n");
  Session("bob", "ws2", {"submit -d two", "lock lib/cell/sch.txt"});
  Session("ann", "ws1", {"sync", "delete lib/cell/sch.txt", "submit -d gone"});
  chmod(top.path().c_str(), 0755);

  std::vector<std::string> open;
  vxtest::RunResult all = vxtest::Run({"find", root()});
  std::stringstream paths(all.out);
  for (std::string p; std::getline(paths, p);) {
    struct stat st {};
    if (lstat(p.c_str(), &st) == 0 && (st.st_mode & 077)) open.push_back(p);
  }
  EXPECT_EQ(open, std::vector<std::string>());
  // From another account (the tests run as root: a child gives it up).
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    std::stringstream again(all.out);
    for (std::string p; std::getline(again, p);) {
      int fd = ::open(p.c_str(), O_RDONLY);
      if (fd >= 0) _exit(4);
    }
    _exit(0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// A link planted under the root is never followed: the submit through it
// is refused and nothing is written where it points.
TEST_F(Depot, ALinkUnderTheRootIsNeverFollowed) {
  Shared("a\n");
  std::string outside = top.Sub("outside");
  mkdir(outside.c_str(), 0700);
  ASSERT_EQ(symlink(outside.c_str(), (root() + "/archive/planted").c_str()), 0);
  vxtest::WriteFile(top.Sub("ws1/planted/x.txt"), "x\n");
  std::string out = Session("ann", "ws1", {"add planted/x.txt", "submit -d through"});
  EXPECT_TRUE(Contains(out, "$ROOT/archive/planted: a link or other non-folder under the depot root")) << out;
  EXPECT_TRUE(Contains(out, "Submit refused; nothing was changed.")) << out;
  EXPECT_EQ(vxtest::Run({"ls", "-A", outside}).out, "");
  EXPECT_TRUE(Contains(Session("ann", "ws1", {"opened"}), "//depot/planted/x.txt#0 - add (text) by ann@ws1"));

  // Nor is the state database opened through a link: the start is refused
  // and the file it points to keeps its mode.
  server->Stop();
  std::string state = root() + "/state.db", moved = outside + "/state.db";
  ASSERT_EQ(rename(state.c_str(), moved.c_str()), 0);
  chmod(moved.c_str(), 0644);
  ASSERT_EQ(symlink(moved.c_str(), state.c_str()), 0);
  vxtest::RunResult r =
      vxtest::Run({"timeout", "10", vxtest::BuiltProgram("vxtestd"), "-r", root(), "-p", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "open: " + state + ": Too many levels of symbolic links")) << r.err;
  struct stat st {};
  ASSERT_EQ(stat(moved.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// A link planted where the depot throws things away (a submit's pending/,
// a command's tmp/) goes itself: what it points to keeps what it holds.
TEST_F(Depot, ALinkWhereTheDepotClearsUpGoesItselfNotWhatItPointsTo) {
  Shared("a\n");
  std::string outside = top.Sub("outside");
  mkdir(outside.c_str(), 0700);
  vxtest::WriteFile(outside + "/keep.txt", "keep\n");
  const std::vector<std::string> planted = {root() + "/pending/planted", root() + "/tmp/planted",
                                            root() + "/tmp/1-1/planted"};
  mkdir((root() + "/tmp/1-1").c_str(), 0700);
  for (const std::string &p : planted) ASSERT_EQ(symlink(outside.c_str(), p.c_str()), 0) << p;
  Session("bob", "ws2", {"edit lib/cell/sch.txt"});
  Put("ws2", "lib/cell/sch.txt", "b\n");
  EXPECT_TRUE(Contains(Session("bob", "ws2", {"submit -d two"}), "Change 2 submitted"));
  server->Stop();
  ASSERT_TRUE(Start());
  EXPECT_EQ(vxtest::ReadFile(outside + "/keep.txt"), "keep\n");
  struct stat st {};
  for (const std::string &p : planted) EXPECT_NE(lstat(p.c_str(), &st), 0) << p;
}

// Connections are bounded: an idle one ends at the idle limit (while a
// command waiting at a prompt waits on), one past the cap is refused
// with a message, each end is logged with its reason, and an ended
// connection leaves no process behind.
TEST_F(Depot, ConnectionsAreBoundedReapedAndLogged) {
  server->Stop();
  ASSERT_TRUE(Start({"-I", "1", "-N", "1"}));
  RawClient idle(server->address());
  ASSERT_TRUE(idle.Open());
  std::string busy = Session("bob", "ws2", {"info"});
  EXPECT_TRUE(Contains(busy,
                       "The depot server is busy: it serves 1 connections at once. Try again later.\n"
                       "<doneerr>\n"))
      << busy;
  EXPECT_FALSE(Contains(busy, "User name:")) << busy;
  ASSERT_EQ(EndedConnections(server.get(), 2).size(), 2u) << server->stderrText();
  EXPECT_TRUE(Contains(server->stderrText(), "ended: refused: The depot server is busy"))
      << server->stderrText();
  EXPECT_TRUE(Contains(server->stderrText(), "ended: idle for 1 s with no command")) << server->stderrText();

  // A person thinks at the password prompt for longer than the idle limit.
  vxtest::RunOptions o = SkillRunOptions(Ws("ws1"), server->port(), "");
  vxtest::Running child = vxtest::Start({vxtest::BuiltProgram("vxskillserver")}, o);
  ASSERT_GT(child.pid, 0);
  std::string first = "-u ann -c ws1 login\n", answer = "pw of ann\n";
  ASSERT_EQ(write(child.input, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ASSERT_EQ(write(child.input, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
  EXPECT_EQ(vxtest::Wait(&child), 0);

  // Every connection was reaped when it ended, not at the next accept.
  ASSERT_GE(EndedConnections(server.get(), 3).size(), 3u);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  vxtest::RunResult zombies =
      vxtest::Run({"sh", "-c", "ps -o stat= --ppid \"$0\" | grep -c Z", std::to_string(server->pid())});
  EXPECT_EQ(zombies.out, "0\n");
  // The password typed late was taken.
  EXPECT_EQ(Session("ann", "ws1", {"login", "= pw of ann"}), "Enter password: User ann logged in.\n<done>\n");
}

// A 200 MB command costs the connection about its size in memory, not
// a multiple of it for each copy made on the way.
TEST_F(Depot, AHugeMessageCostsAboutItsSize) {
  constexpr long kMessage = 200L << 20;
  {
    RawClient big(server->address());
    ASSERT_TRUE(big.Open());
    big.Run("info", {std::string(kMessage, 'x')});
    big.Finish();
  }
  std::vector<long> peaks = EndedConnections(server.get(), 1);
  ASSERT_EQ(peaks.size(), 1u) << server->stderrText();
  EXPECT_GT(peaks[0] * 1024, kMessage);
  if (!kSanitized) {
    EXPECT_LT(peaks[0] * 1024, kMessage * 5 / 2) << peaks[0] << " KB";
  }
}

// The cache of revisions stays within its bound, dropping what was used
// least recently, and nothing depends on what it holds.
TEST_F(Depot, TheCacheIsBoundedAndDropsTheLeastRecentlyUsed) {
  auto digest = [](const std::string &content) {
    vxtest::RunOptions o;
    o.input = content;
    std::string d = vxtest::Run({"md5sum"}, o).out.substr(0, 32);
    for (char &c : d) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return d;
  };
  auto cached = [&](const std::string &content) {
    return vxtest::FileExists(root() + "/cache/" + digest(content));
  };
  auto cacheBytes = [&] {
    return std::stol(vxtest::Run({"sh", "-c", "cat \"$0\"/cache/* 2>/dev/null | wc -c", root()}).out);
  };
  const std::string a(400000, 'a'), b(400000, 'b'), c(400000, 'c');
  struct Case {
    const char *limit;
    long bytes;
  } cases[] = {{"1M", 1L << 20}, {"0", 0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.limit);
    server->Stop();
    vxtest::RemoveTree(root());
    vxtest::RemoveTree(top.Sub("ws1"));
    vxtest::RemoveTree(top.Sub("ws3"));
    vxtest::RemoveTree(top.Sub("ws4"));
    ASSERT_TRUE(Start({"-K", k.limit}));
    Ws("ws1");
    vxtest::WriteFile(top.Sub("ws1/a.bin"), a);
    vxtest::WriteFile(top.Sub("ws1/b.bin"), b);
    Session("ann", "ws1", {"add a.bin", "submit -d a", "add b.bin", "submit -d b"});
    // a is used again, so b is the one to go when c comes.
    Session("cy", "ws3", {"sync //depot/a.bin"});
    vxtest::WriteFile(top.Sub("ws1/c.bin"), c);
    Session("ann", "ws1", {"add c.bin", "submit -d c"});
    EXPECT_LE(cacheBytes(), k.bytes);
    EXPECT_EQ(cached(a), k.bytes > 0);
    EXPECT_FALSE(cached(b));
    EXPECT_EQ(cached(c), k.bytes > 0);
    Session("dee", "ws4", {"sync"});
    EXPECT_EQ(File("ws4", "a.bin"), a);
    EXPECT_EQ(File("ws4", "b.bin"), b);
    EXPECT_EQ(File("ws4", "c.bin"), c);
    EXPECT_LE(cacheBytes(), k.bytes);
  }
}

// The clock was set back after the last change: the next one must still
// go in, dated no earlier than the one before (the RCS tools refuse a
// revision older than its predecessor).
TEST_F(Depot, AChangeAfterTheClockWentBackIsStillSubmitted) {
  Shared("a\n");
  server->Stop();
  std::string archive = root() + "/archive/lib/cell/sch.txt,v";
  vxtest::WriteFile(archive, std::regex_replace(vxtest::ReadFile(archive), std::regex("date\t[\\d.]+;"),
                                                "date\t2099.01.01.00.00.00;"));
  {
    DepotDb db;
    std::string error;
    ASSERT_TRUE(db.Open(root() + "/state.db", &error)) << error;
    ASSERT_TRUE(db.Exec("UPDATE changes SET date = 4070908800", &error)) << error;  // 2099/01/01
  }
  ASSERT_TRUE(Start());
  Session("bob", "ws2", {"edit lib/cell/sch.txt"});
  Put("ws2", "lib/cell/sch.txt", "b\n");
  EXPECT_EQ(Session("bob", "ws2", {"submit -d later"}),
            "Change 2 submitted by bob@ws2:\n... //depot/lib/cell/sch.txt#2 - edit\n<done>\n");
  vxtest::RunResult co = vxtest::Run({"co", "-q", "-p1.2", archive});
  EXPECT_EQ(co.out, "b\n");
}

// A command server that dies in the middle of a sync: every file the have
// list names is in the workspace with that revision's content.
TEST_F(Depot, AClientDroppedMidSyncKeepsItsHaveListTrue) {
  Ws("ws1");
  const int kFiles = 300;
  for (int i = 0; i < kFiles; ++i)
    vxtest::WriteFile(top.Sub("ws1/lib/f" + std::to_string(i) + ".txt"), std::string(20000, 'a' + i % 26));
  ASSERT_TRUE(Contains(Session("ann", "ws1", {"add lib/...", "submit -d many"}), "Change 1 submitted"));

  vxtest::RunOptions o = SkillRunOptions(Ws("ws2"), server->port(), "");
  o.env["VXUSER"] = "bob";
  o.env["VXCLIENT"] = "ws2";
  vxtest::Running child = vxtest::Start({vxtest::BuiltProgram("vxskillserver")}, o);
  ASSERT_GT(child.pid, 0);
  ASSERT_EQ(write(child.input, "sync\n", 5), 5);
  // Killed once some files have arrived, long before all of them.
  for (int i = 0; i < 2000 && !vxtest::FileExists(top.Sub("ws2/lib/f20.txt")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  kill(child.pid, SIGKILL);
  vxtest::Wait(&child);

  std::string have = Session("bob", "ws2", {"have"});
  int listed = 0;
  for (int i = 0; i < kFiles; ++i) {
    std::string name = "lib/f" + std::to_string(i) + ".txt";
    if (!Contains(have, "//depot/" + name + "#1 - ")) continue;
    ++listed;
    EXPECT_EQ(File("ws2", name), std::string(20000, 'a' + i % 26)) << name;
  }
  EXPECT_GT(listed, 0);
  EXPECT_LT(listed, kFiles) << "the sync was not cut short";
  // The next sync brings the rest.
  Session("bob", "ws2", {"sync"});
  EXPECT_EQ(File("ws2", "lib/f299.txt"), std::string(20000, 'a' + 299 % 26));
}

// The example driver runs one command server per designer, each in that
// designer's folder and under that designer's name.
TEST_F(Depot, TheExampleDriverRunsOneServerPerDesigner) {
  std::string ann = Ws("ann"), bob = Ws("bob");
  vxtest::RunOptions o = SkillRunOptions(top.path(), server->port(), "ann: info\nbob: info\n");
  std::vector<std::string> argv = {"python3",    vxtest::SourceDir() + "/examples/skilldriver.py",
                                   "--server",   vxtest::BuiltProgram("vxskillserver"),
                                   "--designer", "ann=" + ann,
                                   "--designer", "bob=" + bob};
  vxtest::RunResult r = vxtest::Run(argv, o);
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char *part :
       {"[ann] > info\nUser name: ann\nClient name: ann\n", "Current directory: $TOP/ann\n",
        "[bob] > info\nUser name: bob\nClient name: bob\n", "Current directory: $TOP/bob\n"})
    EXPECT_TRUE(Contains(ReplaceAll(r.out, top.path(), "$TOP"), part)) << part << r.out;
  o.input = "carl: info\n";
  r = vxtest::Run(argv, o);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "skilldriver: no designer for line: carl: info\n");
}

// A question asked again finds the example driver out of answers: it says
// so and ends, instead of waiting for ever; with one more answer it goes on.
TEST_F(Depot, TheExampleDriverStopsWhenAQuestionIsAskedAgain) {
  Ws("ann");
  vxtest::WriteFile(top.Sub("ann/c.txt"), "a\nb\n");
  Session("ann", "ann", {"add c.txt", "submit -d base"});
  Session("bob", "bob", {"sync", "edit c.txt"});
  Session("ann", "ann", {"edit c.txt"});
  Put("ann", "c.txt", "a\ntheirs\n");
  Session("ann", "ann", {"submit -d theirs"});
  Put("bob", "c.txt", "a\nyours\n");
  Session("bob", "bob", {"sync"});
  std::vector<std::string> argv = {"python3",    vxtest::SourceDir() + "/examples/skilldriver.py",
                                   "--server",   vxtest::BuiltProgram("vxskillserver"),
                                   "--designer", "bob=" + Ws("bob")};
  vxtest::RunOptions o = SkillRunOptions(top.path(), server->port(), "bob: resolve\n= at\n= maybe\n");
  o.timeoutSeconds = 60;
  vxtest::RunResult r = vxtest::Run(argv, o);
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_TRUE(Contains(r.out,
                       "confirm accept (y/n)? This overrides your changes: confirm accept (y/n)? \n"
                       "<no marker: waiting for an answer>\n"))
      << r.out;
  EXPECT_EQ(r.err, "skilldriver: more questions than answers for the line: resolve\n");
  EXPECT_EQ(File("bob", "c.txt"), "a\nyours\n");
  o.input = "bob: resolve\n= at\n= maybe\n= y\n";
  r = vxtest::Run(argv, o);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, " - resolved (theirs) with //depot/c.txt#2\n<vxskillservercmddone>\n"))
      << r.out;
  EXPECT_EQ(File("bob", "c.txt"), "a\ntheirs\n");
}

// What the design-management side reads from the archives agrees with
// filelog: rlog's revisions, authors and logs, and the plug-in's history.
TEST_F(Depot, TheArchivesReadBackAgreeWithFilelog) {
  Shared("one\n");
  Session("bob", "ws2", {"edit lib/cell/sch.txt"});
  Put("ws2", "lib/cell/sch.txt", "two\n");
  Session("bob", "ws2", {"submit -d \"second drawing\""});
  std::string archive = root() + "/archive/lib/cell/sch.txt,v";
  vxtest::RunResult rlog = vxtest::Run({"rlog", archive});
  for (const char *part :
       {"revision 1.2\n", "author: bob;", "second drawing\n", "revision 1.1\n", "author: ann;", "first\n"})
    EXPECT_TRUE(Contains(rlog.out, part)) << part << rlog.out;

  std::string host = vxtest::BuiltProgram("gdmhost"), plugin = vxtest::BuiltProgram("libgdmvx_sh.so");
  if (host.empty() || plugin.empty()) GTEST_SKIP() << "gdmhost or libgdmvx_sh is not built";
  vxtest::WriteFile(top.Sub("ws2/CRCSROOT"), root() + "/archive\n");
  vxtest::RunResult h = vxtest::Run({host, plugin, "history", top.Sub("ws2/lib/cell/sch.txt")});
  for (const char *part : {"answer: 2 versions", "version \"1.1\"\n    author \"ann\"",
                           "version \"1.2\"\n    author \"bob\"", "description \"second drawing\\n\""})
    EXPECT_TRUE(Contains(h.out, part)) << part << h.out;

  // A moved file's archive begins at the move; its log names where the
  // history before it is, a folder's files each their own.
  Put("ws2", "lib/cell/sym.txt", "sym\n");
  Session("bob", "ws2",
          {"add lib/cell/sym.txt", "submit -d sym", "rename lib/cell/... lib/inv/...",
           "submit -d \"cell is inv\""});
  h = vxtest::Run({host, plugin, "history", top.Sub("ws2/lib/inv/sch.txt")});
  for (const char *part : {"answer: 1 version", "version \"1.1\"\n    author \"bob\"",
                           "description \"cell is inv\\nmoved from //depot/lib/cell/sch.txt#2\\n\""})
    EXPECT_TRUE(Contains(h.out, part)) << part << h.out;
  rlog = vxtest::Run({"rlog", root() + "/archive/lib/inv/sym.txt,v"});
  EXPECT_TRUE(Contains(rlog.out, "cell is inv\nmoved from //depot/lib/cell/sym.txt#1\n")) << rlog.out;
  rlog = vxtest::Run({"rlog", root() + "/archive/lib/cell/sym.txt,v"});
  EXPECT_TRUE(Contains(rlog.out, "state: dead;")) << rlog.out;
  EXPECT_FALSE(Contains(rlog.out, "moved from")) << rlog.out;
}

}  // namespace
