/*
 * Checks version history lookups from a workspace path down to the list of version elements,
 * measuring the answers against what rlog and co say about the same archive. The fixture builds a
 * small archive with a branch and a lock, and its query helper clears the error slot before
 * asking, so a level read afterwards belongs to that query. Lists belong to the caller, who walks
 * them and then frees them. The working directory, the error slot and the tools folder are shared
 * by the whole process, so tests compare or reset them. Cases that might block or end the process
 * run in a child with a time limit.
 */
#include "gdm/xxxvershist.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gdm/gdmifs.h"
#include "gdm/xxxServer.h"
#include "gdm/xxxServerUtil.h"
#include "gdm/xxxalloc.h"
#include "gdm/xxxrcsfile.h"
#include "gdmtestprofile.h"
#include "rcsfixture.h"
#include "testenv.h"

namespace {

// Two-digit years turn at 60: "60" becomes 1960 while "59" becomes 2059, and those two rows pin
// both sides of the boundary. A four-digit year is kept as it is.
TEST(FormatDate, ConvertsBothYearForms) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"99.12.31.23.59.59", "1999/12/31 23:59:59"},   {"05.01.02.03.04.05", "2005/01/02 03:04:05"},
      {"60.01.01.00.00.00", "1960/01/01 00:00:00"},   {"59.01.01.00.00.00", "2059/01/01 00:00:00"},
      {"2006.07.08.09.10.11", "2006/07/08 09:10:11"},
  };
  for (const Case &c : cases) {
    char *got = formatDate(c.in);
    EXPECT_STREQ(got, c.out) << c.in;
    // The result is heap memory owned by the caller, so each pass releases its own.
    free(got);
  }
}

// Gives an empty string when getcwd fails, because a std::string must not be built from a null
// pointer.
std::string Cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

// The archive holds trunk revisions 1.1 to 1.3 and the branch revision 1.2.1.1. Expected orders,
// parents and sizes in the tests depend on these exact check-ins.
class History : public ::testing::Test {
 protected:
  void SetUp() override {
    ws.CheckIn("lib/cell", "a\n", "one", "2005-01-02 03:04:05");
    ws.CheckIn("lib/cell", "a\nb\n", "two", "2005-01-03 03:04:05");
    ws.CheckIn("lib/cell", "a\nb\nc\n", "three @ at\nand more", "2005-01-04 03:04:05");
    ws.CheckIn("lib/cell", "a\nb\nx\n", "on a branch", "2005-01-05 03:04:05", "1.2", "1.2.1");
    // Locks a revision that is not the head, so a lookup that only considered the newest revision
    // would give the wrong state. rcs runs in the archive's own folder because the file is named
    // without a path.
    gdmtest::MustRun({"rcs", "-q", "-l1.2", "cell,v"}, ws.archive() + "/lib");
    ws.Touch("lib/cell");
    gdmIfsInitError();
    gToolsBinPath = nullptr;
  }
  // A test may leave this pointing into one of its local strings, which is already destroyed by
  // now, so it is reset before another test can read it.
  void TearDown() override { gToolsBinPath = nullptr; }

  // With a null s3 every version is listed; otherwise only the version it names. The caller frees
  // the returned list.
  GdmIfsVersHistInfoElem *Ask(const std::string &path, int flags = 0, const char *s3 = nullptr) {
    gdmIfsInitError();
    return xxxServerGetVersHistory(&gdmtest::kPluginProfile, flags, s3, path.c_str());
  }

  // Collects the element pointers without copying the elements, so they are valid only until the
  // list is freed. A null list gives an empty vector.
  std::vector<GdmIfsVersHistInfoElem *> Elems(GdmIfsVersHistInfoElem *l) {
    std::vector<GdmIfsVersHistInfoElem *> v;
    for (; l; l = l->next) v.push_back(l);
    return v;
  }

  gdmtest::Workspace ws;
};

TEST_F(History, AgreesWithRlogAndRunsAgainstDeltaOrder) {
  std::string before = Cwd();
  GdmIfsVersHistInfoElem *list = Ask(ws.work() + "/lib/cell");
  EXPECT_EQ(Cwd(), before);
  ASSERT_NE(list, nullptr) << gdmIfsGetErrMsg();
  auto rlog = gdmtest::Rlog(ws.ArchiveOf("lib/cell"));
  std::vector<std::string> order;
  // 1.1 is left out on purpose: looking it up yields an empty string, which matches the null
  // parent of the first revision. The branch revision descends from its branch point, 1.2.
  std::map<std::string, std::string> parents = {{"1.3", "1.2"}, {"1.2", "1.1"}, {"1.2.1.1", "1.2"}};
  for (GdmIfsVersHistInfoElem *e : Elems(list)) {
    SCOPED_TRACE(e->version);
    order.push_back(e->version);
    // Must stop here for an unknown version, since indexing the map below would quietly insert an
    // empty entry.
    ASSERT_TRUE(rlog.count(e->version));
    const gdmtest::RlogRevision &want = rlog[e->version];
    EXPECT_STREQ(e->author, want.author.c_str());
    EXPECT_STREQ(e->date, want.date.c_str());
    EXPECT_STREQ(e->description, want.log.c_str());
    EXPECT_STREQ(e->dmState, want.locker.empty() ? "CI" : "CO");
    EXPECT_EQ(e->parent ? e->parent : "", parents[e->version]);
    // Sizes are filled in only when GDMIFS_SIZE is passed, as it is not here.
    EXPECT_EQ(e->size, nullptr);
  }
  // RCS stores the trunk from the head down and then the branch: 1.3, 1.2, 1.1, 1.2.1.1. The list
  // is the exact reverse of that.
  EXPECT_EQ(order, (std::vector<std::string>{"1.2.1.1", "1.1", "1.2", "1.3"}));
  // Index 2 is 1.2, the locked revision. This holds the lock state to a fixed value, independent
  // of how the rlog output was read.
  EXPECT_STREQ(Elems(list)[2]->dmState, "CO");
  gdmIfsFreeVersHistInfoLists(list);
}

TEST_F(History, SelectorPicksOneVersionOrNone) {
  GdmIfsVersHistInfoElem *one = Ask(ws.work() + "/lib/cell", 0, "1.2");
  ASSERT_NE(one, nullptr);
  EXPECT_STREQ(one->version, "1.2");
  EXPECT_EQ(one->next, nullptr);
  gdmIfsFreeVersHistInfoLists(one);
  for (const char *s3 : {"9.9", ""}) {
    // Null with error level 0 means that no version matched, so a null list alone does not prove a
    // failure.
    EXPECT_EQ(Ask(ws.work() + "/lib/cell", 0, s3), nullptr) << s3;
    EXPECT_EQ(gdmIfsGetErrLevel(), 0) << s3;
  }
}

TEST_F(History, SizesAreWhatCheckOutWrites) {
  GdmIfsVersHistInfoElem *list = Ask(ws.work() + "/lib/cell", GDMIFS_SIZE);
  ASSERT_NE(list, nullptr) << gdmIfsGetErrMsg();
  for (GdmIfsVersHistInfoElem *e : Elems(list)) {
    vxtest::RunResult co =
        vxtest::Run({"co", "-p", std::string("-q") + e->version, ws.ArchiveOf("lib/cell")});
    // The size is a decimal string. A null one is replaced by text so that it fails the comparison
    // instead of crashing it.
    EXPECT_EQ(std::string(e->size ? e->size : "(null)"), std::to_string(co.out.size())) << e->version;
  }
  gdmIfsFreeVersHistInfoLists(list);
}

// An archive named "-..." must reach co as a file, not as an option.
TEST_F(History, SizeOfAnArchiveNamedLikeAnOption) {
  vxtest::WriteFile(ws.archive() + "/-dash", "abc\n");
  // The "./" keeps ci itself from taking the name as an option, and -t-x supplies the description
  // it would otherwise ask for.
  gdmtest::MustRun({"ci", "-q", "-t-x", "-mone", "-i", "./-dash"}, ws.archive());
  ws.Touch("-dash");
  GdmIfsVersHistInfoElem *list = Ask(ws.work() + "/-dash", GDMIFS_SIZE);
  ASSERT_NE(list, nullptr) << gdmIfsGetErrMsg();
  EXPECT_STREQ(list->size, "4");
  gdmIfsFreeVersHistInfoLists(list);
}

TEST_F(History, SizeWithoutACheckOutProgramGivesNull) {
  gToolsBinPath = const_cast<char *>("/nonexistent/bin");
  // When sizes cannot be had, the whole list is withheld instead of being returned with gaps, and
  // the error level stays 0.
  EXPECT_EQ(Ask(ws.work() + "/lib/cell", GDMIFS_SIZE), nullptr);
  EXPECT_EQ(gdmIfsGetErrLevel(), 0);
}

// Covers a directory, a workspace file with no archive, and an archive that does not parse. The
// last two messages name the archive relative to the root, the first only the folder's base name.
TEST_F(History, FailuresSetTheirMessages) {
  ws.Touch("lib/nofile");
  vxtest::WriteFile(ws.archive() + "/lib/bad,v", "head 1.1;\nnonsense");
  ws.Touch("lib/bad");
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {ws.work() + "/lib", "version history request can't deal with directory 'lib'"},
      {ws.work() + "/lib/nofile", "Unable to obtain version history from lib/nofile,v"},
      {ws.work() + "/lib/bad", "Unable to obtain version history from lib/bad,v"},
  };
  for (const Case &c : cases) {
    std::string before = Cwd();
    EXPECT_EQ(Ask(c.path), nullptr) << c.path;
    EXPECT_EQ(Cwd(), before);
    EXPECT_EQ(gdmIfsGetErrLevel(), GDMIFS_ERROR) << c.path;
    EXPECT_EQ(gdmIfsGetErrMsg(), c.error);
  }
}

// Anyone who can write the archive folder can put a FIFO there; opening it
// used to wait for a writer, stopping the host (or the server, for everyone).
TEST_F(History, FifoInPlaceOfAnArchiveFailsAtOnce) {
  ASSERT_EQ(mkfifo((ws.archive() + "/lib/pipe,v").c_str(), 0600), 0);
  ws.Touch("lib/pipe");
  // The child keeps a blocked open from hanging the test run: nobody writes to the FIFO, so only
  // the time limit would end the wait.
  EXPECT_EQ(gdmtest::InChildWithin(10,
                                   [&] {
                                     bool refused = Ask(ws.work() + "/lib/pipe") == nullptr &&
                                                    gdmIfsGetErrLevel() == GDMIFS_ERROR &&
                                                    std::string(gdmIfsGetErrMsg()) ==
                                                        "Unable to obtain version history from lib/pipe,v";
                                     return refused ? 0 : 1;
                                   }),
            0);
}

// Anyone who can write the archive folder can make an archive of many
// revisions that each name a branch, or hold many locks: each revision used
// to search the rest of the list for its branches and every lock for its
// own, so 100,000 of either took minutes, with the server serving nobody.
TEST(HistoryOfAHostileArchive, ManyBranchesOrLocksTakeLinearTime) {
  const int kRevs = 100000;
  struct Case {
    const char *what;
    bool branches, locks;
  } cases[] = {{"branches", true, false}, {"locks", false, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "head\t1." + std::to_string(kRevs) + ";\naccess;\nsymbols;\nlocks";
    for (int i = 1; c.locks && i <= kRevs; ++i) text += "\n\tjoe:1." + std::to_string(i);
    text += "; strict;\ncomment\t@# @;\n\n";
    for (int i = kRevs; i >= 1; --i) {
      text += "\n1." + std::to_string(i) + "\ndate\t2005.01.02.03.04.05;\tauthor joe;\tstate Exp;\nbranches" +
              (c.branches ? " 1." + std::to_string(i) + ".1.1" : "") + ";\nnext\t" +
              (i > 1 ? "1." + std::to_string(i - 1) : std::string()) + ";\n";
    }
    text += "\n\ndesc\n@@\n";
    vxtest::TempDir dir;
    vxtest::WriteFile(dir.Sub("f,v"), text);
    EXPECT_EQ(gdmtest::InChildWithin(10,
                                     [&] {
                                       gdmIfsInitError();
                                       XxxRCSInfo *info = xxxGetRCSFileInfo(dir.Sub("f,v").c_str());
                                       if (!info) return 2;
                                       // Calls the parser and the list builder directly, so no
                                       // workspace or marker is needed.
                                       GdmIfsVersHistInfoElem *list =
                                           buildGDMVersHistNodes(info, dir.Sub("f,v").c_str(), 0, nullptr);
                                       int n = 0;
                                       bool locked = true;
                                       for (GdmIfsVersHistInfoElem *e = list; e; e = e->next, ++n)
                                         locked =
                                             locked && std::string(e->dmState) == (c.locks ? "CO" : "CI");
                                       gdmIfsFreeVersHistInfoLists(list);
                                       xxxFreeRCSInfoElem(info);
                                       return n == kRevs && locked ? 0 : 1;
                                     }),
              0);
  }
}

// co opens the archive by its name after we read it: someone who puts a FIFO
// in its place in between used to keep co, and the host, waiting for good.
// The co here makes that swap itself before it runs the real one.
TEST_F(History, FifoSwappedInBeforeTheCheckOutDoesNotStopTheSizes) {
  vxtest::RunResult real = vxtest::Run({"sh", "-c", "command -v co"});
  ASSERT_EQ(real.status, 0);
  std::string co = real.out.substr(0, real.out.find('\n'));
  std::string archive = ws.ArchiveOf("lib/cell");
  vxtest::TempDir bin;
  // Only a regular file is swapped, so the first run makes the FIFO and later runs leave it alone.
  // exec then passes the arguments on unchanged.
  vxtest::WriteFile(bin.Sub("co"), "#!/bin/sh\nif [ -f '" + archive + "' ]; then rm -f '" + archive +
                                       "' && mkfifo '" + archive + "'; fi\nexec '" + co + "' \"$@\"\n");
  ASSERT_EQ(chmod(bin.Sub("co").c_str(), 0755), 0);
  // Has to outlive the query, because the global keeps a bare pointer into it.
  std::string binPath = bin.path();
  gToolsBinPath = const_cast<char *>(binPath.c_str());
  EXPECT_EQ(gdmtest::InChildWithin(20,
                                   [&] {
                                     GdmIfsVersHistInfoElem *list = Ask(ws.work() + "/lib/cell", GDMIFS_SIZE);
                                     bool sized = list && list->size && std::string(list->size) == "6";
                                     gdmIfsFreeVersHistInfoLists(list);
                                     return sized ? 0 : 1;
                                   }),
            0);
  struct stat st;
  ASSERT_EQ(lstat(archive.c_str(), &st), 0);
  // Proves that the replacement co really ran; without the swap, the right size would show
  // nothing.
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Memory running out anywhere in a history, with or without sizes, gives
// the failure answer and leaves the folder as it was; exiting would end
// the host's process. Each count of allocations that succeed is tried.
TEST_F(History, ExhaustedMemoryGivesTheFailureAnswer) {
  std::string file = ws.work() + "/lib/cell";
  int result = gdmtest::InChildWithin(120, [&] {
    const std::string before = Cwd();
    for (int flags : {0, GDMIFS_SIZE}) {
      // Starts with the very first allocation failing and allows one more each time, until a query
      // succeeds and ends the loop for these flags.
      for (long n = 0;; ++n) {
        xxxFailAllocationsAfter(n);
        GdmIfsVersHistInfoElem *list = Ask(file, flags);
        // Lifted before any check, so that the test's own work is not hit.
        xxxFailAllocationsAfter(-1);
        if (Cwd() != before) return 3;
        if (list) {
          size_t versions = Elems(list).size();
          gdmIfsFreeVersHistInfoLists(list);
          // A success must be complete: a shorter list would mean a failed allocation was passed
          // over in silence.
          if (versions != 4) return 1;
          break;
        }
        // Searching from position 0 only makes this a prefix test, so the message may carry more
        // text after the archive's name.
        if (gdmIfsGetErrLevel() != GDMIFS_ERROR ||
            std::string(gdmIfsGetErrMsg()).rfind("Unable to obtain version history from lib/cell,v", 0) != 0)
          return 2;
      }
    }
    return 0;
  });
  EXPECT_EQ(result, 0) << "1: wrong answer, 2: wrong failure, 3: moved folder, other: ended the process";
}

// With no archive root marker to find, the answer is null and the working directory is unchanged.
// An empty path gives null as well.
TEST(HistoryWithoutMarker, GivesNullAndStaysInPlace) {
  vxtest::TempDir dir;
  vxtest::WriteFile(dir.Sub("a/b"), "");
  std::string before = Cwd();
  gdmIfsInitError();
  EXPECT_EQ(xxxServerGetVersHistory(&gdmtest::kPluginProfile, 0, nullptr, dir.Sub("a/b").c_str()), nullptr);
  EXPECT_EQ(Cwd(), before);
  EXPECT_EQ(xxxServerGetVersHistory(&gdmtest::kPluginProfile, 0, nullptr, ""), nullptr);
}

}  // namespace
