// The plug-in as the host sees it: its table, fixed answers, operation
// bracketing, the delete operation and the trace file.
#include "gdm/vxdm.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "rcsfixture.h"
#include "testenv.h"

namespace {

// Writable arrays, because the plug-in's functions take plain char pointers. Some answers are made
// from these values: kS3 comes back as a version and kS0 as the user who checked in.
char kS0[] = "alice", kS1[] = "s1", kS3[] = "1.4", kS4[] = "cmd";

// Several members share one signature, for example the three that give versions, so two exchanged
// initialisers would still compile. Comparing addresses member by member finds them.
TEST(VxdmTable, SlotsAreInTheFixedOrder) {
  const GdmWrapFuncs &t = gdmvxWrapFuncs;
  // The second exported name is a pointer to the same table, not a copy of it.
  EXPECT_EQ(xxgdmvxWrapFuncs, &gdmvxWrapFuncs);
  // clang-format off
  const void *slots[] = {
      (void *)t.getWrapName,        (void *)t.verifyServerVersion, (void *)t.exit,
      (void *)t.fileIsDirectory,    (void *)t.fileHasVersion,      (void *)t.beginOperation,
      (void *)t.doneOperation,      (void *)t.operation,           (void *)t.getStsAndDirExpand,
      (void *)t.getNeedSubmitFiles, (void *)t.getNeedUpdateFiles,  (void *)t.getVersHistory,
      (void *)t.getFileContents,    (void *)t.isManageable,        (void *)t.isFileUnmanaged,
      (void *)t.getCoFileStatus,    (void *)t.getDelFileStatus,    (void *)t.getModFileStatus,
      (void *)t.getFilePermissionStatus, (void *)t.serverFileIsDirectory, (void *)t.getCkinVers,
      (void *)t.getCkoutVers,       (void *)t.getUpdateVers,       (void *)t.getCoWhoUsers,
      (void *)t.getCiWhoUser,       (void *)t.getCoLocPaths};
  // Must list the functions in the same sequence as the members above. The assertion below only
  // compares the sizes, so it notices a missing entry but not a wrong pairing.
  const void *want[] = {
      (void *)vxdmServerGetWrapName,        (void *)vxdmVerifyServerVersion,  (void *)vxdmExit,
      (void *)vxdmFileIsDirectory,          (void *)vxdmServerFileHasVersion, (void *)vxdmServerBeginOperation,
      (void *)vxdmServerDoneOperation,      (void *)vxdmServerOperation,      (void *)vxdmServerGetStsAndDirExpand,
      (void *)vxdmServerGetNeedSubmitFiles, (void *)vxdmServerGetNeedUpdateFiles, (void *)vxdmServerGetVersHistory,
      (void *)vxdmServerGetFileContents,    (void *)vxdmServerIsManageable,   (void *)vxdmServerIsFileUnmanaged,
      (void *)vxdmServerGetCoFileStatus,    (void *)vxdmServerGetDelFileStatus, (void *)vxdmServerGetModFileStatus,
      (void *)vxdmServerGetFilePermissionStatus, (void *)vxdmServerFileIsDirectory, (void *)vxdmServerGetCkinVers,
      (void *)vxdmServerGetCkoutVers,       (void *)vxdmServerGetUpdateVers,  (void *)vxdmServerGetCoWhoUsers,
      (void *)vxdmServerGetCiWhoUser,       (void *)vxdmServerGetCoLocPaths};
  // clang-format on
  static_assert(sizeof slots == sizeof want, "26 slots");
  for (size_t i = 0; i < sizeof slots / sizeof slots[0]; ++i)
    EXPECT_EQ(slots[i], want[i]) << "slot " << i + 1;
}

// Makes a null answer comparable as "NULL", since building a std::string from a null pointer is
// undefined.
std::string Str(const char *s) { return s ? s : "NULL"; }
// For answers that the caller has to free: it copies the text and then releases the original. An
// answer that isn't on the heap must go through Str instead.
std::string Owned(char *s) {
  std::string out = Str(s);
  free(s);
  return out;
}

TEST(VxdmAnswers, FixedAnswers) {
  vxtest::TempDir dir;
  char *path = const_cast<char *>(dir.path().c_str());
  // Nothing exists at this path, which shows that the answers below don't depend on the file: it
  // counts as manageable and even as modified.
  char file[] = "/no/such/file";
  EXPECT_EQ(Str(vxdmServerGetWrapName()), "vx");
  EXPECT_EQ(vxdmServerFileHasVersion(kS0, kS1), 0);
  EXPECT_EQ(vxdmFileIsDirectory(path), 1);
  EXPECT_EQ(vxdmFileIsDirectory(file), 0);
  EXPECT_EQ(vxdmServerFileIsDirectory(kS0, kS1, kS3, kS4, path), 1);
  EXPECT_EQ(vxdmServerFileIsDirectory(kS0, kS1, kS3, kS4, file), 0);
  EXPECT_EQ(vxdmServerGetNeedSubmitFiles(kS0, kS1, 0, kS3, kS4, file, 0), nullptr);
  EXPECT_EQ(vxdmServerGetFileContents(kS0, kS1, 0, kS3, kS4, file), nullptr);
  EXPECT_EQ(vxdmServerIsManageable(kS0, kS1, 0, kS3, kS4, file), 1);
  EXPECT_EQ(vxdmServerIsFileUnmanaged(kS0, kS1, kS3, kS4, file), 0);
  EXPECT_EQ(Str(vxdmServerGetDelFileStatus(kS0, kS1, kS3, kS4, file)), "NULL");
  EXPECT_EQ(Str(vxdmServerGetModFileStatus(kS0, kS1, kS3, kS4, file)), "MOD");
  // Compares pointers, not text: the function hands back the very argument it was given, so the
  // caller must not free the result.
  EXPECT_EQ(vxdmServerGetFilePermissionStatus(kS0, kS1, kS3, kS4, file), kS3);
  // The three version functions each return a heap copy of the version passed in, hence Owned.
  EXPECT_EQ(Owned(vxdmServerGetCkinVers(kS0, kS1, kS3, kS4, file)), "1.4");
  EXPECT_EQ(Owned(vxdmServerGetCkoutVers(kS0, kS1, kS3, kS4, file)), "1.4");
  EXPECT_EQ(Owned(vxdmServerGetUpdateVers(kS0, kS1, kS3, kS4, file)), "1.4");
  // Without a version there is nothing to copy, and the answer is null. The user query below
  // treats a null user the same way.
  EXPECT_EQ(Owned(vxdmServerGetCkinVers(kS0, kS1, nullptr, kS4, file)), "NULL");
  EXPECT_EQ(Owned(vxdmServerGetCiWhoUser(kS0, kS1, kS3, kS4, file)), "alice");
  EXPECT_EQ(Owned(vxdmServerGetCiWhoUser(nullptr, kS1, kS3, kS4, file)), "NULL");
  EXPECT_EQ(vxdmServerGetCoWhoUsers(kS0, kS1, kS3, kS4, file), nullptr);
  EXPECT_EQ(vxdmServerGetCoLocPaths(kS0, kS1, kS3, kS4, file), nullptr);
  EXPECT_EQ(vxdmServerGetNeedUpdateFiles(kS0, kS1, 0, kS3, kS4, file, 0), nullptr);
}

TEST(VxdmOperations, CheckOutStatusFollowsTheBracket) {
  char file[] = "f";
  struct Case {
    const char *command;
    // What the check-out status has to be between begin and done, with "NULL" for no status.
    const char *during;
    // The value of gdmdel between begin and done, which is 1 for "gdmDelete" alone.
    int del;
  } cases[] = {{"gdmCo", "NULL", 0}, {"gdmCi", "CO", 0}, {"gdmDelete", "CO", 1}, {"gdmCoX", "CO", 0}};
  // The command is matched as a whole: "gdmCo" gives no check-out status, but "gdmCoX" counts as
  // another command and gives "CO".
  for (const Case &c : cases) {
    char *cmd = const_cast<char *>(c.command);
    vxdmServerBeginOperation(kS0, kS1, cmd, nullptr);
    EXPECT_EQ(Str(vxdmServerGetCoFileStatus(kS0, kS1, kS3, kS4, file)), c.during) << c.command;
    EXPECT_EQ(gdmdel, c.del) << c.command;
    // Done has to clear both flags whatever the command was, or the state of one operation would
    // leak into the next.
    vxdmServerDoneOperation(kS0, kS1, cmd, nullptr);
    EXPECT_EQ(gdmci, 0);
    EXPECT_EQ(gdmdel, 0);
    EXPECT_EQ(Str(vxdmServerGetCoFileStatus(kS0, kS1, kS3, kS4, file)), "NULL") << c.command;
  }
}

TEST(VxdmOperations, DeleteRemovesExactlyTheNamedFiles) {
  vxtest::TempDir dir;
  // Names that a shell would take apart or expand. If the paths went through one unquoted, "two
  // words" would remove "two" and "words", and the star would match every ordinary file in the
  // folder.
  std::string one = dir.Sub("one"), blank = dir.Sub("two words"), star = dir.Sub("*");
  for (const std::string &f :
       {one, blank, dir.Sub("two"), dir.Sub("words"), dir.Sub("keep"), dir.Sub("-local")})
    vxtest::WriteFile(f, "x");
  // A folder among the arguments must be left alone, and it mustn't turn the status into a
  // failure.
  mkdir(dir.Sub("folder").c_str(), 0755);
  std::string folder = dir.Sub("folder"), missing = dir.Sub("missing"), link = dir.Sub("link");
  // A link goes, what it points at stays.
  ASSERT_EQ(symlink(dir.Sub("keep").c_str(), link.c_str()), 0);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The file "-local" lies in this folder, so an option word taken for a relative file name would
  // really delete it and be noticed below.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  // Option words are mixed in between the paths, so skipping only the leading ones wouldn't do.
  // The missing file is there to show that it doesn't count as an error.
  const char *args[] = {"-gdm",         one.c_str(), "-setstart",     blank.c_str(), "-local", star.c_str(),
                        folder.c_str(), "-setend",   missing.c_str(), link.c_str(),  nullptr};
  // Starts at a value that the operation isn't expected to give, so a status that was never set is
  // noticed.
  int status = -1;
  char name[] = "vxdelete";
  EXPECT_EQ(vxdmServerOperation(kS0, kS1, name, const_cast<char **>(args), &status), nullptr);
  // Goes back before the checks on the files, so that later tests in this process keep their
  // starting folder.
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(vxtest::FileExists(one));
  EXPECT_FALSE(vxtest::FileExists(blank));
  EXPECT_FALSE(vxtest::FileExists(link));
  // Each of these guards one rule: "two" and "words" against splitting at blanks, "keep" against
  // following the link, "-local" against taking options for files, and "folder" against removing
  // directories.
  for (const char *kept : {"two", "words", "keep", "-local", "folder"})
    EXPECT_TRUE(vxtest::FileExists(dir.Sub(kept))) << kept;
}

TEST(VxdmOperations, OtherOperationsRemoveNothing) {
  vxtest::TempDir dir;
  std::string f = dir.Sub("f");
  vxtest::WriteFile(f, "x");
  const char *args[] = {f.c_str(), nullptr};
  int status = -1;
  // One letter longer than the delete operation, so a comparison of the first letters only would
  // remove the file. An unknown operation still reports status 0.
  char name[] = "vxdeletex";
  EXPECT_EQ(vxdmServerOperation(kS0, kS1, name, const_cast<char **>(args), &status), nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(vxtest::FileExists(f));
}

// Must match the name that the plug-in makes from its own process id. A test can therefore work
// out the name in the child, or in the parent once it has the child's pid.
std::string TraceName(pid_t pid) { return "/tmp/vxfisrv." + std::to_string(pid); }

// Runs body in a child process (the trace file is named by process id);
// returns the child's exit status and its pid in *pid.
int InChild(const std::function<int()> &body, pid_t *pid) {
  // Empties the buffers before the fork, so that the child doesn't hold a copy of pending output.
  fflush(nullptr);
  *pid = fork();
  // Leaves without returning into the test framework, so only the parent reports results. It also
  // means that stdio buffers aren't flushed in the child.
  if (*pid == 0) _exit(body());
  int st = 0;
  waitpid(*pid, &st, 0);
  // 100 stands for a child ended by a signal and is distinct from the 0, 1 and 2 that the bodies
  // here return.
  return WIFEXITED(st) ? WEXITSTATUS(st) : 100;
}

TEST(VxdmTrace, EveryEntryPointWritesItsLines) {
  vxtest::TempDir dir;
  // Gives the folder a single entry, so the expansion further down traces exactly one "Got f"
  // line.
  vxtest::WriteFile(dir.Sub("d/f"), "");
  std::string d = dir.Sub("d");
  pid_t child = 0;
  // Run in a child, so the trace file and the plug-in's global state belong to that process and
  // don't carry over into other tests.
  int rc = InChild(
      [&] {
        // Process ids are reused, so a file left by an earlier process could already have this
        // name.
        unlink(TraceName(getpid()).c_str());
        // Has to come first, because it starts the trace that the later calls write to; its own
        // line is "Fileserver started".
        vxdmVerifyServerVersion();
        char p[] = "p", a[] = "a", b[] = "b", del[] = "gdmDelete", op[] = "other";
        char *dp = const_cast<char *>(d.c_str());
        vxdmServerGetFileContents(kS0, kS1, 0, kS3, kS4, p);
        vxdmServerIsFileUnmanaged(kS0, kS1, kS3, kS4, p);
        vxdmServerBeginOperation(kS0, kS1, del, nullptr);
        // Asked inside the delete bracket, so that the trace also gets the line for a returned
        // check-out status.
        vxdmServerGetCoFileStatus(kS0, kS1, kS3, kS4, p);
        vxdmServerDoneOperation(kS0, kS1, del, nullptr);
        vxdmServerGetModFileStatus(kS0, kS1, kS3, kS4, p);
        vxdmServerGetDelFileStatus(kS0, kS1, kS3, kS4, p);
        vxdmServerGetFilePermissionStatus(kS0, kS1, kS3, kS4, p);
        vxdmServerFileIsDirectory(kS0, kS1, kS3, kS4, dp);
        // The version functions and the check-in user query return heap copies, which are freed
        // here; the answers of the other calls are not.
        free(vxdmServerGetCkinVers(kS0, kS1, kS3, kS4, p));
        free(vxdmServerGetCkoutVers(kS0, kS1, kS3, kS4, p));
        free(vxdmServerGetUpdateVers(kS0, kS1, kS3, kS4, p));
        vxdmServerGetCoWhoUsers(kS0, kS1, kS3, kS4, p);
        free(vxdmServerGetCiWhoUser(kS0, kS1, kS3, kS4, p));
        vxdmServerFileHasVersion(a, b);
        vxdmServerGetCoLocPaths(kS0, kS1, kS3, kS4, p);
        vxdmFileIsDirectory(p);
        int st;
        vxdmServerOperation(kS0, kS1, op, nullptr, &st);
        // This call returns a list that belongs to the caller, and it is released with the host's
        // own function for such lists.
        gdmIfsFreeFileInfoLists(vxdmServerGetStsAndDirExpand(kS0, kS1, 0, kS3, kS4, dp));
        vxdmServerGetNeedUpdateFiles(kS0, kS1, 0, kS3, kS4, p, 0);
        vxdmServerGetVersHistory(kS0, kS1, 0, kS3, kS4, p);
        vxdmExit();
        // The flush is needed because InChild ends the process with _exit, which would drop
        // buffered lines. Status 1 means that there was no open trace or that it couldn't be
        // written.
        return fp && fflush(fp) == 0 ? 0 : 1;
      },
      &child);
  ASSERT_EQ(rc, 0);
  std::string name = TraceName(child);
  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  // Only the owner may read or write the trace, as it lies in a folder shared with other users.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The lines follow the sequence of the calls above, so a call that is added, removed or moved
  // there has to be matched here. Some calls write several lines: the expansion of the folder also
  // names the folder and the entry it found.
  EXPECT_EQ(vxtest::ReadFile(name),
            "Fileserver started\nfc\num\nCommand: gdmDelete\ngdmdel is on\nco status p\nReturning GDMCOSTR\n"
            "End Command: gdmDelete\nmodded\ndel p\nperms\nserver is dir " +
                d +
                ", truth 1\ncin vers p\n"
                "co ver\nup ver\nget co who\nwho user ci\nhas version a b\nco loc paths\nis dir p\nX: other\n"
                "dmServerGetStsAndDirExpand " +
                d + "\nChecking dir or file\nIt's a dir...\nFullpath " + d +
                ", Got f\ngnuf\nPath data p    \nhistory\nPath data p    \n");
  unlink(name.c_str());
}

// The trace name is predictable in a shared folder: a link, a hard link to
// one of our files, or somebody else's file planted there must be neither
// followed nor written.
TEST(VxdmTrace, PlantedNamesTurnTracingOff) {
  vxtest::TempDir dir;
  // Starts empty, so anything written through a link shows up as content.
  std::string target = dir.Sub("target");
  vxtest::WriteFile(target, "");
  bool root = geteuid() == 0;
  // Case 0 plants a symbolic link, 1 a file with another owner, and 2 a hard link to a file of our
  // own.
  for (int planted = 0; planted < 3; ++planted) {
    if (planted == 1 && !root) continue;  // a foreign owner needs root to arrange
    pid_t child = 0;
    int rc = InChild(
        [&] {
          // The name can only be planted from inside the child, because its process id isn't known
          // before the fork.
          std::string name = TraceName(getpid());
          unlink(name.c_str());
          // Status 2 means that the trap couldn't be set, as opposed to 1, which means that
          // tracing was on in spite of it.
          if (planted == 0 && symlink(target.c_str(), name.c_str()) != 0) return 2;
          if (planted == 1) {
            vxtest::WriteFile(name, "");
            if (chown(name.c_str(), 65534, 65534) != 0) return 2;
          }
          if (planted == 2 && link(target.c_str(), name.c_str()) != 0) return 2;
          vxdmVerifyServerVersion();
          char p[] = "p";
          // A call that normally writes a trace line. It must also work when there is no trace
          // file to write to.
          vxdmServerGetModFileStatus(kS0, kS1, kS3, kS4, p);
          return fp == nullptr ? 0 : 1;
        },
        &child);
    EXPECT_EQ(rc, 0) << "planted " << planted;
    // In case 1 the planted file itself must have stayed empty; in the other two it is the file
    // that the link leads to.
    EXPECT_EQ(vxtest::ReadFile(planted == 1 ? TraceName(child) : target), "");
    // The parent cleans up, and only after the check, since case 1 still reads the file under this
    // name.
    unlink(TraceName(child).c_str());
  }
}

// A FIFO under the name used to block the start until somebody read it.
TEST(VxdmTrace, PlantedFifoTurnsTracingOffAtOnce) {
  // If the start blocks on the FIFO, the child is killed after about 10 seconds and the result is
  // -1, so the test fails instead of hanging.
  EXPECT_EQ(gdmtest::InChildWithin(10,
                                   [] {
                                     std::string name = TraceName(getpid());
                                     unlink(name.c_str());
                                     if (mkfifo(name.c_str(), 0600) != 0) return 2;
                                     // The start must still report success: losing the trace
                                     // doesn't keep the plug-in from running.
                                     int started = vxdmVerifyServerVersion();
                                     // Removed inside the child because InChildWithin doesn't tell
                                     // the parent the process id that is part of the name.
                                     unlink(name.c_str());
                                     return started == 1 && fp == nullptr ? 0 : 1;
                                   }),
            0);
}

TEST(VxdmPlugin, TakesTheHostHelpersFromTheProcess) {
  std::string lib = vxtest::BuiltProgram("libgdmvx_sh.so");
  ASSERT_FALSE(lib.empty());
  vxtest::RunResult defined = vxtest::Run({"nm", "-D", "--defined-only", lib});
  // Undefined names are the ones the dynamic linker has to find elsewhere when the library is
  // loaded, here in the host process.
  vxtest::RunResult undefined = vxtest::Run({"nm", "-D", "--undefined-only", lib});
  ASSERT_EQ(defined.status, 0) << defined.err;
  for (const char *helper : {"gdmIfsAllocFileInfoElem", "gdmIfsAllocVersHistInfoElem",
                             "gdmIfsFreeVersHistInfoLists", "gdmIfsSetError"}) {
    // The blank in front and the line end behind make this match the whole name, not a part of a
    // longer one.
    EXPECT_NE(undefined.out.find(std::string(" ") + helper + "\n"), std::string::npos) << helper;
  }
  // No host helper at all may be carried by the plug-in, used or not.
  for (const char *prefix : {" gdmIfs", " gdmifs"}) {
    // A copy inside the plug-in could have its own error state and allocation, apart from the
    // host's, so even an unused helper counts as a failure.
    EXPECT_EQ(defined.out.find(prefix), std::string::npos) << prefix << " in\n" << defined.out;
  }
}

// The names "nm -D --defined-only" lists for a library, one a line.
std::set<std::string> DefinedDynamicNames(const std::string &lib) {
  // The posix format puts the name first on each line, so everything up to the first blank is the
  // name.
  vxtest::RunResult r = vxtest::Run({"nm", "-D", "--defined-only", "--format=posix", lib});
  EXPECT_EQ(r.status, 0) << r.err;
  std::set<std::string> names;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) names.insert(line.substr(0, line.find(' ')));
  return names;
}

// Whatever a library loaded by others shows beyond its interface can bind to
// the loading process's own definitions of the same names, so each shows
// exactly its interface: the plug-in its table, entry points and the state
// the host reads; the stand-ins their headers' functions and state.
TEST(SharedLibraries, ExportExactlyTheirInterface) {
  // Kept apart from the data names below and merged with them afterwards. A new entry point has to
  // be added here as well as to the table test.
  const std::set<std::string> vxdmFunctions = {"vxdmServerGetWrapName",
                                               "vxdmVerifyServerVersion",
                                               "vxdmExit",
                                               "vxdmFileIsDirectory",
                                               "vxdmServerFileHasVersion",
                                               "vxdmServerBeginOperation",
                                               "vxdmServerDoneOperation",
                                               "vxdmServerOperation",
                                               "vxdmServerGetStsAndDirExpand",
                                               "vxdmServerGetNeedSubmitFiles",
                                               "vxdmServerGetNeedUpdateFiles",
                                               "vxdmServerGetVersHistory",
                                               "vxdmServerGetFileContents",
                                               "vxdmServerIsManageable",
                                               "vxdmServerIsFileUnmanaged",
                                               "vxdmServerGetCoFileStatus",
                                               "vxdmServerGetDelFileStatus",
                                               "vxdmServerGetModFileStatus",
                                               "vxdmServerGetFilePermissionStatus",
                                               "vxdmServerFileIsDirectory",
                                               "vxdmServerGetCkinVers",
                                               "vxdmServerGetCkoutVers",
                                               "vxdmServerGetUpdateVers",
                                               "vxdmServerGetCoWhoUsers",
                                               "vxdmServerGetCiWhoUser",
                                               "vxdmServerGetCoLocPaths"};
  // The exported data: the table and the pointer to it, the operation flags, the trace file and
  // further state.
  std::set<std::string> plugin = {"gdmvxWrapFuncs", "xxgdmvxWrapFuncs", "gdmci",    "gdmdel",   "fp",
                                  "gDebug",         "gToolsBinPath",    "exitStrs", "endOfText"};
  plugin.insert(vxdmFunctions.begin(), vxdmFunctions.end());
  const struct {
    const char *lib;
    std::set<std::string> interface;
  } cases[] = {
      {"libgdmvx_sh.so", plugin},
      {"libgdmifs.so",
       {"gdmifsMalloc",
        "gdmifsCopyString",
        "gdmIfsAllocFileInfoElem",
        "gdmIfsFreeFileInfoLists",
        "gdmIfsAllocVersHistInfoElem",
        "gdmIfsFreeVersHistInfoLists",
        "gdmIfsSetError",
        "gdmIfsGetErrLevel",
        "gdmIfsGetErrMsg",
        "gdmIfsInitError",
        "gdmIfsErrStringFromLevel",
        "gdmifsGrowStrlist",
        "gdmifsSmartAddToStrlist",
        "gdmifsFreeStrlist",
        "gdmifsGetDebug",
        "gdmifsDebugPrint",
        "sSetupDebugStdout",
        "sSetupStdouterr",
        "gdmSvrErrLevel",
        "gdmSvrErrMsg",
        "gdmDebugLevel",
        "debugFptr",
        "errFptr",
        "errFile"}},
      {"libcdscommon.so",
       {"cdsFileIsDirectory", "cdsIsRooted", "cdsCanonicalizeDirSep", "cdsFastAddToStrlist", "cdsFreeStrlist",
        "cdsGetTmpDir"}},
  };
  for (const auto &c : cases) {
    std::string lib = vxtest::BuiltProgram(c.lib);
    // Stops before nm is run without a library to look at.
    ASSERT_FALSE(lib.empty()) << c.lib;
    std::set<std::string> shown = DefinedDynamicNames(lib);
    // The two loops check opposite directions: this one finds names that leak out beyond the
    // interface, the next one finds names that the library should export but doesn't. Each name
    // gets its own failure message.
    for (const std::string &name : shown)
      EXPECT_EQ(c.interface.count(name), 1u) << c.lib << " shows " << name;
    for (const std::string &name : c.interface)
      EXPECT_EQ(shown.count(name), 1u) << c.lib << " lacks " << name;
  }
}

}  // namespace
