// vxfisrv end to end: requests made with mpscall against workspaces whose
// archives the real RCS tools made, and the server's start and end.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "fisrvfixture.h"
#include "mps/mps.h"
#include "rcsfixture.h"

namespace {

using fisrvtest::Q;
using fisrvtest::Server;

// Calls with zero, five or seven arguments must get this text, where a proper request carries six.
// It has no newline, so a comparison with the raw output of Call adds one.
const char kWrongCount[] = R"(((0 (("ERR" "FATAL" "Illegal info server input format found")) nil)))";

// A running server over a workspace holding a.txt (two revisions in its
// archive, 1.2 locked), b.txt and c.txt (no archives) and the folder d (in
// both trees) with the file f and the folder s holding g.
class FisrvRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    ws_.CheckIn("a.txt", "one\n", "first", "2004-05-06 07:08:09");
    // The quotes in the log text test escaping: in the expected DESC item, Q puts a backslash
    // before each of them.
    ws_.CheckIn("a.txt", "one\ntwo\n", "second \"quoted\"", "2006-07-08 09:10:11");
    // Locking 1.2 gives the history test both states: 1.2 answers DMSTATE "CO" and the unlocked
    // 1.1 answers "CI".
    gdmtest::MustRun({"rcs", "-q", "-l1.2", "a.txt,v"}, ws_.archive());
    for (const char *f : {"a.txt", "b.txt", "c.txt", "d/f", "d/s/g"}) ws_.Touch(f);
    // The archive tree mirrors the work tree's folders.
    vxtest::WriteFile(ws_.archive() + "/d/.keep", "");
    // The work folder becomes the server's current directory, which the delete test needs for its
    // relative name "-local". A failed start here is fatal, so the test body is skipped.
    ASSERT_TRUE(server_.Start(ws_.work()));
  }

  std::string W(const std::string &rel) const { return ws_.work() + "/" + rel; }

  // The order of these members matters: server_ takes its directory from dir_, so dir_ must be
  // built first, and server_ is destroyed first, which stops the process before its directories
  // go.
  gdmtest::Workspace ws_;
  vxtest::TempDir dir_;
  Server server_{dir_.path()};
};

// One request and its exact answer. The strings stand in the order of Request's parameters (s3,
// s4, s0), although s0 travels as the first argument of the call.
struct ShapeCase {
  const char *what;
  std::vector<std::string> keywords;
  std::vector<std::string> files;  // relative to the work folder, "" kept as ""
  std::string s3, s4, s0;
  std::string reply;
};

// The rows run in order against one server, which remembers BEGIN and DONE between requests. The
// "done" row therefore follows the "begin" row with the same command, and a new row should not be
// put between them.
TEST_F(FisrvRequests, EveryReplyShape) {
  // Thirteen keywords are asked in the first row and four items come back. CIV, COV and UPV were
  // asked after MOD, so they stand before it in reverse. The outer brackets are added in the row
  // itself.
  const std::string fixed = R"(("UPV" "2") ("COV" "1") ("CIV" "1") "MOD")";
  const ShapeCase cases[] = {
      {"items in the reverse order of asking; no permission, check-in user or directory item",
       {"STATUS", "CO", "DEL", "UN", "MOD", "ACC", "DIR", "CIV", "COV", "UPV", "LOC", "WHO", "CIWHO"},
       {"a.txt"},
       "READ",
       "",
       "me",
       "((1 (" + fixed + ") nil))"},
      {"no status bits", {}, {"a.txt"}, "", "", "", "((1 nil nil))"},
      {"lower-case keywords", {"mod", "civ"}, {"a.txt"}, "", "", "", R"(((1 (("CIV" "1") "MOD") nil)))"},
      {"unknown keyword ignored", {"BOGUS", "MOD"}, {"a.txt"}, "", "", "", R"(((1 ("MOD") nil)))"},
      {"three files numbered in order",
       {"MOD"},
       {"a.txt", "b.txt", "c.txt"},
       "",
       "",
       "",
       R"(((1 ("MOD") nil) (2 ("MOD") nil) (3 ("MOD") nil)))"},
      {"empty file list", {"MOD"}, {}, "", "", "", "nil"},
      {"first name empty", {"MOD"}, {"", "a.txt"}, "", "", "", "nil"},
      {"an empty name stops the loop", {"MOD"}, {"a.txt", "", "b.txt"}, "", "", "", R"(((1 ("MOD") nil)))"},
      {"history wins over contents",
       {"CONTENTS", "HISTORY"},
       {"b.txt"},
       "",
       "",
       "",
       R"(((1 (("ERR" "ERROR" "Unable to obtain version history from b.txt,v")) nil)))"},
      {"history of a directory",
       {"HISTORY"},
       {"d"},
       "",
       "",
       "",
       R"(((1 (("ERR" "ERROR" "version history request can't deal with directory 'd'")) nil)))"},
      {"history selecting no revision", {"HISTORY"}, {"a.txt"}, "9.9", "", "", "((1 nil nil))"},
      {"contents", {"CONTENTS"}, {"a.txt"}, "", "", "", "((1 nil nil))"},
      {"is-manageable", {"ISMAN?"}, {"a.txt", "b.txt"}, "", "", "", "((1 1) (2 1))"},
      {"need-submit",
       {"SUBMO", "MOD"},
       {"a.txt"},
       "",
       "",
       "",
       R"(((1 (("ERR" "ERROR" "ZIRE doesn't support submit model")) nil)))"},
      {"need-update of a file", {"UPDO", "MOD"}, {"a.txt"}, "", "", "", R"(((1 ("MOD") nil)))"},
      {"need-update of a directory", {"UPDO", "MOD"}, {"d"}, "", "", "", R"(((1 ("DIR") nil)))"},
      {"begin", {"BEGIN", "MOD"}, {"a.txt"}, "", "gdmCo", "", "nil"},
      {"done", {"DONE", "MOD"}, {"a.txt"}, "", "gdmCo", "", "nil"},
      {"operation", {"OPERATION"}, {"-gdm"}, "", "gdmSomething", "", R"(((0 "OPSTATUS" "0") nil))"},
  };
  for (const ShapeCase &c : cases) {
    std::vector<std::string> files;
    // An empty name has to reach the server as an empty string. W("") would make it the path of
    // the work folder, and the two rows about empty names would test something else.
    for (const std::string &f : c.files) files.push_back(f.empty() ? f : W(f));
    EXPECT_EQ(server_.Request(c.keywords, files, c.s3, c.s4, c.s0), c.reply) << c.what;
  }
}

// The expected author, log text and date come from the archive through Rlog, so the test holds for
// whichever user runs it.
TEST_F(FisrvRequests, HistoryFromTheArchive) {
  auto revs = gdmtest::Rlog(ws_.ArchiveOf("a.txt"));
  ASSERT_EQ(revs.size(), 2u);
  const gdmtest::RlogRevision &r1 = revs["1.1"], &r2 = revs["1.2"];
  // Checks the lock made in SetUp first, so that a missing lock shows up here and not only as a
  // wrong DMSTATE in the long comparison below.
  EXPECT_EQ(r2.locker.empty(), false);
  // Builds the expected items of one revision. Unlike the status items of a file, these follow the
  // order of asking, with VERS in front. PAR is left out when par is empty, as for 1.1, which has
  // no parent.
  auto vers = [](const std::string &v, const gdmtest::RlogRevision &r, const std::string &par,
                 const std::string &size, const std::string &state) {
    std::string s = "((\"VERS\" " + Q(v) + ") (\"AUTH\" " + Q(r.author) + ")";
    if (!par.empty()) s += " (\"PAR\" " + Q(par) + ")";
    return s + " (\"DESC\" " + Q(r.log) + ") (\"DATE\" " + Q(r.date) + ") (\"SIZE\" " + Q(size) +
           ") (\"DMSTATE\" " + Q(state) + "))";
  };
  // The archive lists 1.2 first; the reply runs the other way.
  std::string all =
      "((1 nil (" + vers("1.1", r1, "", "4", "CI") + " " + vers("1.2", r2, "1.1", "8", "CO") + ")))";
  // The sizes are the byte counts of the two texts checked in: "one\n" has 4 and "one\ntwo\n" has
  // 8.
  EXPECT_EQ(server_.Request({"HISTORY", "AUTH", "PAR", "DESC", "DATE", "SIZE", "DMSTATE"}, {W("a.txt")}),
            all);

  EXPECT_EQ(server_.Request({"HISTORY"}, {W("a.txt")}, "1.1"), R"(((1 nil ((("VERS" "1.1"))))))")
      << "the version selector picks one revision; only VERS when nothing else is asked";
  EXPECT_EQ(server_.Request({"HISTORY", "AUTH"}, {"/nonexistent/x"}), "((1 nil nil))")
      << "no archive root above the path: nothing, and no error";
}

TEST_F(FisrvRequests, DirectoriesOneLevelDeepOrRecursive) {
  // Entry order follows the directory, so both orders are accepted.
  const std::string f = R"(("f" ("MOD") nil))";
  // Two entries have just two possible orders, so comparing the whole reply with both stays exact
  // about everything except the order.
  auto either = [](const std::string &a, const std::string &b) {
    return std::vector<std::string>{"((1 (\"DIR\") (" + a + " " + b + ")))",
                                    "((1 (\"DIR\") (" + b + " " + a + ")))"};
  };
  // Without RECURSE the folder s is listed with nil as its contents. With it, the entry of g
  // stands in that place.
  auto flat = either(f, R"(("s" ("DIR") nil))");
  auto deep = either(f, R"(("s" ("DIR") (("g" ("MOD") nil))))");
  std::string got = server_.Request({"MOD"}, {W("d")});
  EXPECT_TRUE(got == flat[0] || got == flat[1]) << got;
  got = server_.Request({"MOD", "RECURSE"}, {W("d")});
  EXPECT_TRUE(got == deep[0] || got == deep[1]) << got;
}

// Each request is a separate mpscall process, so the bracket opened by BEGIN has to be remembered
// by the server and not by a connection.
TEST_F(FisrvRequests, CheckOutStatusFollowsTheOperationBracket) {
  const std::string co = R"(((1 ("CO") nil)))", none = "((1 nil nil))";
  // The steps depend on their order. CO is reported between BEGIN and DONE of gdmCi, is gone after
  // DONE, and is not reported inside a bracket of gdmCo.
  struct Step {
    std::string keyword, command, reply;
  } steps[] = {
      {"CO", "", none}, {"BEGIN", "gdmCi", "nil"}, {"CO", "", co},   {"DONE", "gdmCi", "nil"},
      {"CO", "", none}, {"BEGIN", "gdmCo", "nil"}, {"CO", "", none}, {"DONE", "gdmCo", "nil"},
  };
  for (const Step &s : steps) {
    EXPECT_EQ(server_.Request({s.keyword}, {W("a.txt")}, "", s.command), s.reply)
        << s.keyword << " " << s.command;
  }
}

TEST_F(FisrvRequests, DeleteRemovesTheNamedFilesAndTakesLocalForAPath) {
  // "y z" tests a name with a space and "-local" one that looks like an option. "keep" is not
  // named in the request and must survive.
  for (const char *f : {"x", "y z", "-local", "keep"}) ws_.Touch(f);
  // The server runs in the work folder, so "-local" names the file there.
  EXPECT_EQ(server_.Request({"OPERATION"}, {"-gdm", W("x"), "-setstart", W("y z"), "-local", "-setend"}, "",
                            "vxdelete"),
            R"(((0 "OPSTATUS" "0") nil))");
  for (const char *gone : {"x", "y z", "-local"}) EXPECT_FALSE(vxtest::FileExists(W(gone))) << gone;
  EXPECT_TRUE(vxtest::FileExists(W("keep")));
  EXPECT_TRUE(vxtest::FileExists(W("d/f")));
}

TEST_F(FisrvRequests, WrongArgumentCountGetsTheFatalReply) {
  // Call passes its arguments on as they are, so they are written in the list text form here:
  // Q("") is an empty string and nil an empty list.
  const std::vector<std::vector<std::string>> calls = {
      {},
      {Q(""), Q(""), "nil", Q(""), Q("")},
      {Q(""), Q(""), "nil", Q(""), Q(""), "nil", "nil"},
  };
  for (const auto &args : calls) {
    vxtest::RunResult r = server_.Call(args);
    // A wrong count is still an answered call: mpscall ends with 0 and the error is in the reply.
    // The refused list further down ends it with 3 instead.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kWrongCount) + "\n") << args.size() << " arguments";
  }
  // A list where a string belongs is refused by the transport; the server
  // goes on serving.
  vxtest::RunResult r = server_.Call({"nil", Q(""), "nil", Q(""), Q(""), "nil"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(server_.Request({"MOD"}, {W("a.txt")}), R"(((1 ("MOD") nil)))");
}

TEST_F(FisrvRequests, TraceFileHasTheServersLines) {
  EXPECT_EQ(server_.Request({"UPDO"}, {W("b.txt")}), "((1 nil nil))");
  EXPECT_EQ(server_.Request({"HISTORY"}, {W("b.txt")}),
            R"(((1 (("ERR" "ERROR" "Unable to obtain version history from b.txt,v")) nil)))");
  // The trace lies in /tmp under the server's pid, not in its private temporary directory. It must
  // be read while the server runs, because Server::Running deletes it once it sees that the
  // process has ended.
  std::string trace = vxtest::ReadFile("/tmp/vxfisrv." + std::to_string(server_.pid()));
  // A result of 0 means the trace begins with this line. That relies on Start removing an older
  // file of the same pid before the server runs.
  EXPECT_EQ(trace.rfind("Fileserver started\n", 0), 0u) << trace;
  // Unlike the plug-in, the server writes no "Path data" line per request.
  EXPECT_NE(trace.find("gnuf\nhistory\n"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("Path data"), std::string::npos) << trace;
}

// ---- Start and end ----

class FisrvLifecycle : public ::testing::Test {
 protected:
  // The capture file of the server started last.
  std::string CaptureFile(const Server &s) const {
    // pid() keeps its value after the server has ended, so the path can also be built then.
    return s.tmpDir() + "/fisrv_stdouterr." + std::to_string(s.pid());
  }

  vxtest::TempDir dir_;
};

TEST_F(FisrvLifecycle, SecondServerRefusesToStart) {
  Server first(dir_.path());
  ASSERT_TRUE(first.Start());
  Server second(dir_.path());
  // Both servers share one names directory. Waiting for the service would succeed at once on the
  // socket of the first server and say nothing about the second.
  ASSERT_TRUE(second.Start("", false));
  // Refusing to start is no error status: the process ends with 0. The next two checks show that
  // the first server kept its service.
  EXPECT_EQ(second.WaitExit(10), 0);
  EXPECT_TRUE(first.Running());
  EXPECT_EQ(first.Request({}, {"/nonexistent"}), "((1 nil nil))");
}

TEST_F(FisrvLifecycle, OrphanEndsAndRemovesItsEmptyCaptureFile) {
  Server s(dir_.path());
  // The environment is applied in the child during Start, so a change made after Start would not
  // reach the server.
  s.env()["VXFISRV_IDLE_SECONDS"] = "1";
  ASSERT_TRUE(s.Start());
  std::string capture = CaptureFile(s);
  EXPECT_TRUE(vxtest::FileExists(capture));
  struct stat st;
  ASSERT_EQ(stat(capture.c_str(), &st), 0);
  // The capture file may be read and written by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(s.WaitExit(20), 0);
  EXPECT_FALSE(vxtest::FileExists(capture));
  // The name of the service must go too, as Start takes the existence of this file to mean that a
  // server is ready.
  EXPECT_FALSE(vxtest::FileExists(s.namesDir() + "/vxfisrv@2.0"));
}

TEST_F(FisrvLifecycle, EndsOnlyAfterTheLastClientLeft) {
  gdmtest::Workspace ws;
  ws.CheckIn("a", "abc\n", "log", "2005-01-02 03:04:05");
  Server s(dir_.path());
  s.env()["VXFISRV_IDLE_SECONDS"] = "1";
  ASSERT_TRUE(s.Start());
  std::string capture = CaptureFile(s);

  // A client that stays connected keeps the server past both delays.
  setenv("MPS_DIR", s.namesDir().c_str(), 1);
  mpscInit(nullptr, nullptr);
  mpsHandle *h = mpsImport("vxfisrv", nullptr, "2.0", nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  // The list has the same six arguments as Server::Request sends. SIZE is asked because finding it
  // runs a child process, whose trace keeps the capture file from being empty at the end.
  mpsObj *args = mpsListN("%s %s %l %s %s %l", "", "", mpsListN("%s %s", "HISTORY", "SIZE"), "", "",
                          mpsListN("%s", (ws.work() + "/a").c_str()));
  mpsObj *result = nullptr;
  ASSERT_EQ(mpsCall(h, "gdmIfsMsgHandler", args, &result, nullptr), MPS_CALL_ANSWER);
  // The text is released with free, while the lists are released with mpsFree.
  char *text = mpsListText(result);
  EXPECT_STREQ(text, R"(((1 nil ((("VERS" "1.1") ("SIZE" "4"))))))");
  free(text);
  mpsFree(result);
  mpsFree(args);
  // Three seconds are well past the idle time of one second, so only the open connection can be
  // keeping the server alive.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_TRUE(s.Running());

  // This drops the connection, and the server may begin to count its idle time.
  mpscExit();
  unsetenv("MPS_DIR");
  EXPECT_EQ(s.WaitExit(20), 0);
  // The child-process traces went to the capture file, so it stays.
  EXPECT_NE(vxtest::ReadFile(capture).find("DEBUG: ForkExec"), std::string::npos);
}

TEST_F(FisrvLifecycle, FailedExportIsReportedAndEndsTheServer) {
  Server s(dir_.path());
  // A names directory that is a link is refused by the transport.
  vxtest::WriteFile(dir_.Sub("elsewhere/.keep"), "");
  ASSERT_EQ(symlink(dir_.Sub("elsewhere").c_str(), dir_.Sub("linked").c_str()), 0);
  s.env()["MPS_DIR"] = dir_.Sub("linked");
  // MPS_DIR no longer matches namesDir(), where Start looks for the socket, so it must not wait
  // for the service.
  ASSERT_TRUE(s.Start("", false));
  std::string capture = CaptureFile(s);
  // The exit status is 0 even though the export failed, so the failure has to be read from the
  // capture file.
  EXPECT_EQ(s.WaitExit(10), 0);
  std::string text = vxtest::ReadFile(capture);
  EXPECT_NE(text.find("Fatal (gdmfisrv): export of vxfisrv service failed.\n"), std::string::npos) << text;
  // The transport's own reason came through the error hook, one line each.
  EXPECT_NE(text.find("is a symbolic link\n"), std::string::npos) << text;
}

// Someone who can write the temporary directory may put a link or a file of
// their own under the name the server is about to use.
TEST_F(FisrvLifecycle, PlantedCaptureOrDebugFileIsNeverWritten) {
  enum Kind { kSymlink, kHardLink, kForeign };
  struct Plant {
    const char *what;
    Kind kind;
    const char *file;   // the name planted, before ".<pid>"
    const char *debug;  // GDMDEBUG, or nullptr
  } plants[] = {{"a link to a file of ours", kSymlink, "fisrv_stdouterr", nullptr},
                {"a hard link to a file of ours", kHardLink, "fisrv_stdouterr", nullptr},
                {"another user's file", kForeign, "fisrv_stdouterr", nullptr},
                {"a link as the start-up debug file", kSymlink, "STARTUPfisrv_debug", "3"},
                {"a hard link as the debug file", kHardLink, "vxfisrv_debug", "3"},
                {"another user's debug file", kForeign, "vxfisrv_debug", "3"}};
  gdmtest::Workspace ws;
  ws.CheckIn("a", "abc\n", "log", "2005-01-02 03:04:05");
  for (const Plant &p : plants) {
    // The rows with a foreign file are left out silently for other users, since chown to another
    // owner would fail.
    if (p.kind == kForeign && geteuid() != 0) continue;  // only root can make a file for another user
    vxtest::TempDir dir;
    Server s(dir.path());
    if (p.debug) s.env()["GDMDEBUG"] = p.debug;
    std::string victim = dir.Sub("victim");
    vxtest::WriteFile(victim, "keep\n");
    // The pid is known only after the fork, so the name is completed in the child.
    std::string prefix = s.tmpDir() + "/" + p.file + ".";
    Kind kind = p.kind;
    // This runs in the forked child. If planting fails, _exit ends the child before vxfisrv runs,
    // Start returns false, and the row fails instead of passing with nothing planted.
    s.beforeExec() = [prefix, victim, kind](pid_t pid) {
      std::string name = prefix + std::to_string(pid);
      if (kind == kSymlink) {
        if (symlink(victim.c_str(), name.c_str()) != 0) _exit(125);
      } else if (kind == kHardLink) {
        if (link(victim.c_str(), name.c_str()) != 0) _exit(125);
      } else {
        vxtest::WriteFile(name, "theirs\n");
        if (chown(name.c_str(), 65534, 65534) != 0) _exit(125);
      }
    };
    ASSERT_TRUE(s.Start()) << p.what;
    std::string name = prefix + std::to_string(s.pid());
    // Sizes run "co", whose traces would land in the capture file.
    EXPECT_EQ(s.Request({"HISTORY", "SIZE"}, {ws.work() + "/a"}),
              R"(((1 nil ((("VERS" "1.1") ("SIZE" "4"))))))");
    // The server is stopped before the files are read, so anything it wrote up to its end would be
    // seen.
    s.Stop();
    EXPECT_EQ(vxtest::ReadFile(victim), "keep\n") << p.what;
    if (p.kind == kForeign) {
      EXPECT_EQ(vxtest::ReadFile(name), "theirs\n") << p.what;
    }
  }
}

TEST_F(FisrvLifecycle, ClientComingAndGoingRestartsTheDelay) {
  Server s(dir_.path());
  // With a delay of 3 s, the first departure would end the server at 3 s and the second at about 4
  // s. The check at 3.5 s falls between them.
  s.env()["VXFISRV_IDLE_SECONDS"] = "3";
  ASSERT_TRUE(s.Start());
  // The first client leaves at once; a second comes and goes a second later.
  EXPECT_EQ(s.Request({}, {"/nonexistent"}), "((1 nil nil))");
  auto left = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(s.Request({}, {"/nonexistent"}), "((1 nil nil))");
  // The wait is counted from the first departure, so the time taken by the second request does not
  // move the check.
  std::this_thread::sleep_until(left + std::chrono::milliseconds(3500));
  EXPECT_TRUE(s.Running()) << "the first departure's delay ended the server";
  EXPECT_EQ(s.WaitExit(20), 0);
}

struct DebugCase {
  const char *level;
  std::vector<std::string> present, absent;  // in the debug file of the server
};

TEST_F(FisrvLifecycle, DebugLevelChoosesWhatIsWritten) {
  // Level 3 writes the arguments and the final reply. Level 6 also writes the lists of the single
  // handlers, and the absent text of the first row marks that border.
  const DebugCase cases[] = {
      {"3",
       {"service exported successfully.\n", "before emMainLoop\n", "debug: in gdmIfsMsgHandler.\n",
        "argv[2] ====> (\"MOD\")\n\n\n", "argv[5] ====> (\"/nonexistent\")\n",
        "<DEBUG> gdmIfsMsgHandle return list :\n((1 (\"MOD\") nil))\n\n\n<DEBUG> End of gdmIfsMsgHandle "
        "return list :\n"},
       {"<DEBUG> gdmIfsHandleRequests rtnList"}},
      {"6",
       {"<DEBUG> gdmIfsHandleRequests rtnList :\n((1 (\"MOD\") nil))\n\n\n",
        "<DEBUG> gdmIfsHandleExpandAndStatus rtnList :\n"},
       {}},
  };
  for (const DebugCase &c : cases) {
    vxtest::TempDir dir;
    Server s(dir.path());
    s.env()["GDMDEBUG"] = c.level;
    ASSERT_TRUE(s.Start());
    EXPECT_EQ(s.Request({"MOD"}, {"/nonexistent"}), R"(((1 ("MOD") nil)))");
    std::string pid = std::to_string(s.pid());
    // Messages of the start go to a file of their own, apart from those written while serving.
    std::string startup = vxtest::ReadFile(s.tmpDir() + "/STARTUPfisrv_debug." + pid);
    EXPECT_NE(startup.find("before mpscInit(1,\""), std::string::npos) << c.level << startup;
    EXPECT_NE(startup.find("after dmServerGetWrapName\n"), std::string::npos) << c.level;
    std::string debug = vxtest::ReadFile(s.tmpDir() + "/vxfisrv_debug." + pid);
    for (const std::string &p : c.present)
      EXPECT_NE(debug.find(p), std::string::npos) << c.level << ": " << p;
    for (const std::string &a : c.absent) EXPECT_EQ(debug.find(a), std::string::npos) << c.level << ": " << a;
    EXPECT_FALSE(vxtest::FileExists(s.tmpDir() + "/fisrv_stdouterr." + pid))
        << "debugging replaces the capture";
  }
}

TEST_F(FisrvLifecycle, ListDumpsNameWhatBuiltThem) {
  gdmtest::Workspace ws;
  ws.CheckIn("a", "abc\n", "log", "2005-01-02 03:04:05");
  ws.Touch("a");
  ws.Touch("d/x");
  Server s(dir_.path());
  // The dumps of single lists need level 6, as DebugLevelChoosesWhatIsWritten shows.
  s.env()["GDMDEBUG"] = "6";
  ASSERT_TRUE(s.Start());
  // The labels of the first row follow one value as it is wrapped: ("1"), then ("CIV" "1"), then a
  // list of such items, and at last the numbered entry of the file.
  struct DumpCase {
    std::vector<std::string> keywords;
    const char *file;
    std::vector<std::string> labels;  // each followed by a list in the debug file
  } cases[] = {
      {{"CIV"},
       "a",
       {"<DEBUG> gdmIfsAddCivToFileSts rtnList: \n((\"CIV\" \"1\"))\n\n\n",
        "<DEBUG> gdmIfsiMakeFileStsList dataList : \n(\"1\")\n\n\n",
        "<DEBUG> gdmIfsiMakeFileStsList tmpList : \n(\"CIV\" \"1\")\n\n\n",
        "<DEBUG> gdmIfsiMakeFileStsList rtnList : \n((\"CIV\" \"1\"))\n\n\n",
        "<DEBUG> gdmIfsiAddListToListOfLists rtnList : \n((1 ((\"CIV\" \"1\")) nil))\n\n\n"}},
      {{"COV"}, "a", {"<DEBUG> gdmIfsAddCovToFileSts rtnList: \n((\"COV\" \"1\"))\n\n\n"}},
      {{"UPV"}, "a", {"<DEBUG> gdmIfsAddUpvToFileSts rtnList: \n((\"UPV\" \"2\"))\n\n\n"}},
      {{"MOD"}, "d", {"<DEBUG> gdmBuildExpandLists, return list is :\n((\"x\" (\"MOD\") nil))\n\n\n"}},
      {{"UPDO"}, "a", {"<DEBUG> gdmIfsHandleSubmoAndUpdoReqs rtnList :\n((1 nil nil))\n\n\n"}},
      {{"HISTORY"},
       "a",
       {"<DEBUG> gdmIfsiMakeHistStsList rtnList : \n((\"VERS\" \"1.1\"))\n\n\n",
        "<DEBUG> gdmIfsHandleHistReqs verLists :\n(((\"VERS\" \"1.1\")))\n\n\n",
        "<DEBUG> gdmIfsHandleHistReqs rtnList :\n((1 nil (((\"VERS\" \"1.1\")))))\n\n\n"}},
      {{"CONTENTS"}, "a", {"<DEBUG> gdmIfsHandleContReqs rtnList :\n((1 nil nil))\n\n\n"}},
      {{"ISMAN?"}, "a", {"<DEBUG> gdmIfsHandleIsManReqs rtnList :\n((1 1))\n\n\n"}},
      {{"BEGIN"}, "a", {"<DEBUG> gdmIfsHandleBeginReqs\n\n\n\n"}},
      {{"DONE"}, "a", {"<DEBUG> gdmIfsHandleDoneReqs\n\n\n\n"}},
  };
  std::string debug = s.tmpDir() + "/vxfisrv_debug." + std::to_string(s.pid());
  for (const DumpCase &c : cases) {
    // One server handles all rows and its debug file keeps growing. Searching only the part added
    // since this point keeps a dump of an earlier row from satisfying a later one.
    size_t before = vxtest::ReadFile(debug).size();
    // Request gives a text starting with "exit" when there was no answer, so this checks only that
    // an answer came.
    EXPECT_NE(s.Request(c.keywords, {ws.work() + "/" + c.file}).rfind("exit", 0), 0u) << c.keywords[0];
    std::string added = vxtest::ReadFile(debug).substr(before);
    for (const std::string &l : c.labels)
      EXPECT_NE(added.find(l), std::string::npos) << l << " in:\n" << added;
  }
}

}  // namespace
