#include "gdm/xxxrcsfile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gdm/gdmifs.h"
#include "gdm/xxxServerUtil.h"
#include "gdm/xxxalloc.h"
#include "rcsfixture.h"
#include "testenv.h"

namespace {

// These arrays end with a null pointer and may themselves be null, as the lock list is when nobody
// holds a lock; both cases end the loop.
std::vector<std::string> List(char **l) {
  std::vector<std::string> out;
  for (; l && *l; ++l) out.push_back(*l);
  return out;
}

// A small archive in the published form: header, one trunk delta and its
// text, then whatever tail is given after the last text.
std::string Archive(const std::string &header, const std::string &tail = "\n") {
  // Strings stand between @ signs and a doubled @@ means one @, so this log reads back as "first @
  // log" and a newline. Other tails serve to break the end of the file or to add another delta
  // text.
  return header +
         "\n\n1.1\ndate\t2005.01.02.03.04.05;\tauthor joe;\tstate Exp;\nbranches;\nnext\t;\n\n\n"
         "desc\n@described@\n\n\n1.1\nlog\n@first @@ log\n@\ntext\n@body\n@" +
         tail;
}

const char kHeader[] = "head\t1.1;\naccess;\nsymbols;\nlocks; strict;\ncomment\t@# @;";

struct Parsed {
  explicit Parsed(const std::string &text) {
    path = dir.Sub("f,v");
    vxtest::WriteFile(path, text);
    gdmIfsInitError();
    info = xxxGetRCSFileInfo(path.c_str());
  }
  // info is null after a failed parse, so the free function is called with null as well.
  ~Parsed() { xxxFreeRCSInfoElem(info); }
  vxtest::TempDir dir;
  std::string path;
  XxxRCSInfo *info = nullptr;
};

TEST(RcsKeyword, ReadsValuesStringsAndAbsentKeywords) {
  // The rows cover a value that ends at its semicolon, a string in which a semicolon is plain
  // text, and "*", where the word itself is the value. "heads" and "hea" fail because a keyword
  // has to match as a whole.
  struct Case {
    const char *text, *keyword;
    bool required;
    // 0 also covers an optional keyword that is absent; of the absent ones, only a required
    // keyword gives 1.
    int result;
    const char *value;  // nullptr: left untouched
  } cases[] = {
      {"head 1.5;", "head", true, 0, "1.5"},
      {"access;", "access", true, 0, ""},
      {"log\n@a@@b;\nc@\n", "log", true, 0, "a@b;\nc"},
      {"  1.2.1.1\ndate", "*", true, 0, "1.2.1.1"},
      {"access;", "branch", false, 0, nullptr},
      {"access;", "head", true, 1, nullptr},
      {"heads 1;", "head", true, 1, nullptr},
      {"hea 1;", "head", true, 1, nullptr},
  };
  for (const Case &c : cases) {
    std::string text = c.text;
    // endOfText points at the last character, not one past it, and has to be set anew for each
    // text before the parser runs.
    endOfText = text.data() + text.size() - 1;
    const char *cursor = text.data();
    XxxKeyEntry entry = {c.keyword, 0, c.required};
    char *value = nullptr;
    EXPECT_EQ(XxxRCSParser().getKeyWordValue(&cursor, &entry, &value), c.result) << c.text;
    if (c.value) {
      ASSERT_NE(value, nullptr) << c.text;
      EXPECT_STREQ(value, c.value) << c.text;
    } else {
      EXPECT_EQ(value, nullptr) << c.text;
      // A miss leaves the cursor in place, so the next keyword can be tried at the same spot. This
      // is what makes optional keywords possible.
      EXPECT_EQ(cursor, text.data()) << "cursor moved for " << c.text;
    }
    free(value);
  }
}

TEST(RcsParser, MinimalHeaderLeavesOptionalFieldsEmpty) {
  Parsed p(Archive("head\t1.1;\naccess;\nsymbols;\nlocks;"));
  ASSERT_NE(p.info, nullptr) << gdmIfsGetErrMsg();
  EXPECT_STREQ(p.info->head, "1.1");
  EXPECT_EQ(p.info->branch, nullptr);
  EXPECT_EQ(p.info->comment, nullptr);
  EXPECT_EQ(p.info->expand, nullptr);
  EXPECT_EQ(p.info->strict, 0);
  EXPECT_EQ(p.info->locks, nullptr);
  ASSERT_NE(p.info->revisions, nullptr);
  EXPECT_STREQ(p.info->revisions->log, "first @ log\n");
  EXPECT_STREQ(p.info->revisions->author, "joe");
  // The only revision is both on the trunk and the last of its line, and with no default branch it
  // is also the current one.
  EXPECT_EQ(p.info->revisions->rflags, kRevTrunk | kRevTip);
  EXPECT_EQ(p.info->current, p.info->revisions);
}

TEST(RcsParser, SplitsLocksIntoPairsAndAccessIntoNames) {
  Parsed p(
      Archive("head\t1.1;\naccess\n\tann bob;\nsymbols;\nlocks\n\tuser1:1.3\n\tuser2:1.2.1.1 junk; strict;\n"
              "comment\t@# @;\nexpand\t@b@;"));
  ASSERT_NE(p.info, nullptr) << gdmIfsGetErrMsg();
  // Each user:revision pair becomes two neighbouring entries, the user at an even index and the
  // revision right after it. The stray word "junk" that follows the second pair is dropped.
  EXPECT_EQ(List(p.info->locks), (std::vector<std::string>{"user1", "1.3", "user2", "1.2.1.1"}));
  EXPECT_EQ(List(p.info->access), (std::vector<std::string>{"ann", "bob"}));
  EXPECT_EQ(p.info->strict, 1);
  EXPECT_STREQ(p.info->comment, "# ");
  EXPECT_STREQ(p.info->expand, "b");
}

TEST(RcsParser, CorruptArchivesGiveNullAndTheParserMessage) {
  struct Case {
    std::string text;
    std::string error;  // "%s" stands for the archive path
  } cases[] = {
      {"access;\nsymbols;\nlocks;\n", "Corrupt RCS file %s: expected keyword <head>, got <access>"},
      {"head 1.1", "Corrupt RCS file %s: expected keyword <head>, got <>"},
      {Archive(kHeader, "\n\n"), "Corrupt RCS file %s: expected keyword <*>, got <>"},
      {Archive(kHeader, ""), "Corrupt RCS file %s: expected keyword <*>, got <>"},
      {std::string(kHeader) + "\n\n1.1\nauthor joe;\n",
       "Corrupt RCS file %s: expected keyword <date>, got <author>"},
      {std::string(kHeader) +
           "\n\n1.1\ndate 2005.01.02.03.04.05;\tauthor joe;\nnext ;\n\ndesc\n@@\n\n1.1\ntext\n@@\n",
       "Corrupt RCS file %s: expected keyword <log>, got <text>"},
      {std::string(kHeader) +
           "\n\n1.1\ndate 2005.01.02.03.04.05;\tauthor joe;\nnext ;\n\ndesc\n@never closed\n",
       "Corrupt RCS file %s: expected keyword <date>, got <@never>"},
      // The same far beyond one read: the text is read again from "desc",
      // and the message shows as much of the token as it can hold.
      {std::string(kHeader) + "\n\n1.1\ndate 2005.01.02.03.04.05;\tauthor joe;\nnext ;\n\ndesc\n@" +
           std::string(200000, 'n') + "\n",
       "Corrupt RCS file %s: expected keyword <date>, got <@" + std::string(200000, 'n') + ">"},
  };
  for (const Case &c : cases) {
    Parsed p(c.text);
    EXPECT_EQ(p.info, nullptr) << c.text;
    std::string want = c.error;
    want.replace(want.find("%s"), 2, p.path);
    want = want.substr(0, kErrTextMax - 1);
    EXPECT_EQ(gdmIfsGetErrLevel(), GDMIFS_ERROR) << c.text;
    EXPECT_EQ(gdmIfsGetErrMsg(), want) << c.text;
  }
}

TEST(RcsParser, EndOfFileInsideAValueIsReported) {
  // The end-of-file message comes first and is then replaced by the
  // corrupt-file one; catch the first by reading the keyword alone.
  std::string text = "head 1.1";
  endOfText = text.data() + text.size() - 1;
  const char *cursor = text.data();
  XxxKeyEntry entry = {"head", 0, true};
  char *value = nullptr;
  gdmIfsInitError();
  // The value has no closing semicolon, so the scan reaches endOfText before the value is
  // complete.
  EXPECT_EQ(XxxRCSParser().getKeyWordValue(&cursor, &entry, &value), 1);
  EXPECT_STREQ(gdmIfsGetErrMsg(), "RCS parser encountered unexpected end of file");
}

TEST(RcsParser, UnknownDeltaTextIsReportedAndSkipped) {
  std::string text = Archive(kHeader, "\n\n\n1.9\nlog\n@stray@\ntext\n@@\n");
  Parsed p(text);
  // An error message can be set although a record is returned: 1.9 has a log and a text but no
  // delta entry, and the rest of the archive stays usable. A caller that looks only at the message
  // would throw away a good record.
  ASSERT_NE(p.info, nullptr);
  EXPECT_STREQ(gdmIfsGetErrMsg(), "addRCSLogToRevision: can't find deltatext for rev 1.9");
  EXPECT_STREQ(p.info->revisions->log, "first @ log\n");
}

TEST(RcsParser, MissingOrEmptyArchiveGivesNullWithoutError) {
  vxtest::TempDir dir;
  vxtest::WriteFile(dir.Sub("empty,v"), "");
  for (const std::string &path : {dir.Sub("missing,v"), dir.Sub("empty,v"), dir.path()}) {
    gdmIfsInitError();
    EXPECT_EQ(xxxGetRCSFileInfo(path.c_str()), nullptr) << path;
    // Null with level 0 means there was no archive to read, a folder included. A corrupt one also
    // gives null but sets GDMIFS_ERROR, so callers need the level to tell them apart.
    EXPECT_EQ(gdmIfsGetErrLevel(), 0) << path;
  }
}

TEST(RcsParser, DebugBitsDumpTheRecordAndTraceTokens) {
  const std::string tail = "-->Revision 1.1 Parent  [TRUNK TIP] Auth joe St Exp\nLog: <first @ log\n>\n";
  struct Case {
    std::string header, dump;
  } cases[] = {
      {"head\t1.1;\naccess;\nsymbols;\nlocks;",
       "-------------------\nHead: 1.1\nBranch: -- NO DEF BRANCH --\nCurrent Version: 1.1\nAccess: NO LIST\n"
       "Symbols: \nlocks: NONE\tStrict = FALSE\n-- NO COMMENT ---- NO EXPAND --" +
           tail},
      {"head\t1.1;\nbranch 1;\naccess ann bob;\nsymbols v1:1.1;\nlocks ann:1.1; strict;\ncomment\t@# "
       "@;\nexpand\t@b@;",
       "-------------------\nHead: 1.1\nBranch: 1\nCurrent Version: \nAccess: ann\nAccess: bob\nSymbols: "
       "v1:1.1\n"
       "Locks: ann : 1.1\nStrict = TRUE\ncomment: # \nexpand: b\n" +
           tail},
  };
  for (const Case &c : cases) {
    gDebug = kDebugRcsDump;
    testing::internal::CaptureStderr();
    // The constructor does the parsing, so the debug bit and the capture must be in place before
    // this line.
    Parsed p(Archive(c.header));
    std::string said = testing::internal::GetCapturedStderr();
    gDebug = 0;
    EXPECT_NE(p.info, nullptr) << c.header;
    EXPECT_EQ(said, c.dump) << c.header;
  }

  std::string text = "head 1.5;";
  endOfText = text.data() + text.size() - 1;
  const char *cursor = text.data();
  XxxKeyEntry entry = {"head", 0, true};
  char *value = nullptr;
  gDebug = kDebugRcsTokens;
  testing::internal::CaptureStderr();
  EXPECT_EQ(XxxRCSParser().getKeyWordValue(&cursor, &entry, &value), 0);
  std::string said = testing::internal::GetCapturedStderr();
  gDebug = 0;
  free(value);
  EXPECT_EQ(said, "Key: <head> Val: <1.5> \n");
}

// The parser is held up writing its token trace into a pipe nobody reads
// while another user changes the archive. Cut to nothing, the rest of the
// file is gone, so the archive is unreadable, where a mapping of the file
// would have killed the reader with SIGBUS; grown, it is read as it was
// opened; overwritten in place, it gives a record or the failure.
TEST(RcsParser, ArchiveChangedWhileParsedIsNoCrash) {
  enum Outcome { kFailure, kRecord, kEither };
  struct Case {
    const char *what;
    std::function<bool(const std::string &)> change;
    Outcome outcome;
  } cases[] = {
      {"cut", [](const std::string &path) { return truncate(path.c_str(), 0) == 0; }, kFailure},
      {"grown",
       [](const std::string &path) {
         std::ofstream(path, std::ios::app) << std::string(8 << 20, '@');
         return true;
       },
       kRecord},
      {"overwritten",
       [](const std::string &path) {
         std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(1 << 20);
         f << std::string(4 << 20, '@');
         return static_cast<bool>(f);
       },
       kEither},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vxtest::TempDir dir;
    std::string path = dir.Sub("big,v");
    std::string log(1 << 20, 'l');
    std::string text =
        std::string(kHeader) +
        "\n\n1.1\ndate\t2005.01.02.03.04.05;\tauthor joe;\tstate Exp;\nbranches;\nnext\t;\n\n\n"
        "desc\n@@\n\n\n1.1\nlog\n@" +
        log + "@\ntext\n@" + std::string(4 << 20, 't') + "@\n";
    vxtest::WriteFile(path, text);
    int trace[2];
    ASSERT_EQ(pipe(trace), 0);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      close(trace[0]);
      dup2(trace[1], STDERR_FILENO);
      gDebug = kDebugRcsTokens;
      gdmIfsInitError();
      XxxRCSInfo *info = xxxGetRCSFileInfo(path.c_str());
      if (!info) _exit(gdmIfsGetErrLevel() == GDMIFS_ERROR ? kFailure : 3);
      _exit(info->revisions && info->revisions->log == log ? kRecord : 4);
    }
    close(trace[1]);
    char buf[65536];
    ASSERT_GT(read(trace[0], buf, sizeof buf), 0) << "the parse has begun";
    EXPECT_TRUE(c.change(path));
    while (read(trace[0], buf, sizeof buf) > 0) {
    }
    close(trace[0]);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st)) << "ended by signal " << WTERMSIG(st);
    int got = WEXITSTATUS(st);
    if (c.outcome == kEither) {
      EXPECT_TRUE(got == kFailure || got == kRecord) << "3: a failure without its error, 4: a wrong record";
    } else {
      EXPECT_EQ(got, c.outcome) << "3: a failure without its error, 4: a wrong record";
    }
  }
}

std::string Quoted(const std::string &text) {
  std::string out = "@";
  for (char c : text) out += c == '@' ? "@@" : std::string(1, c);
  return out + "@";
}

// Whatever another user puts under an archive's name is looked at before it
// is opened: a device or FIFO is refused unopened (opening a FIFO releases
// its waiting writer; opening a terminal could make it the reader's own),
// and nothing is read from it, so nothing can hang or read forever.
TEST(RcsParser, NonRegularArchivesAreRefusedUnopened) {
  vxtest::TempDir dir;
  ASSERT_EQ(mkfifo(dir.Sub("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.Sub("folder,v").c_str(), 0700), 0);
  struct Case {
    const char *name;
    const char *linkTo;  // nullptr: the name itself
  } cases[] = {
      {"fifo", nullptr},     {"zero,v", "/dev/zero"}, {"null,v", "/dev/null"},
      {"tty,v", "/dev/tty"}, {"tofifo,v", "fifo"},    {"folder,v", nullptr},
  };
  std::atomic<bool> writerReleased{false};
  // A writer waits in open until someone opens the FIFO for reading.
  std::thread writer([&] {
    int fd = open(dir.Sub("fifo").c_str(), O_WRONLY | O_CLOEXEC);
    writerReleased = true;
    if (fd >= 0) close(fd);
  });
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.linkTo) {
      EXPECT_EQ(symlink(c.linkTo, dir.Sub(c.name).c_str()), 0);
    }
    int result = gdmtest::InChildWithin(10, [&] {
      gdmIfsInitError();
      return xxxGetRCSFileInfo(dir.Sub(c.name).c_str()) == nullptr ? 0 : 1;
    });
    EXPECT_EQ(result, 0) << "-1: it hung, 1: it parsed";
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(writerReleased) << "the FIFO was opened";
  int reader = open(dir.Sub("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  writer.join();
  close(reader);
}

// The archive's name, or its folder's, swapped again and again between an
// archive and things that are not one while it is parsed: each parse gives
// the record or nothing, and none hangs.
TEST(RcsParser, ArchiveSwappedWhileOpenedGivesTheRecordOrNothing) {
  vxtest::TempDir dir;
  vxtest::WriteFile(dir.Sub("good,v"), Archive(kHeader));
  vxtest::WriteFile(dir.Sub("a/f,v"), Archive(kHeader));
  ASSERT_EQ(mkfifo(dir.Sub("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.Sub("b").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(dir.Sub("b/f,v").c_str(), 0600), 0);
  struct Case {
    const char *swapped;  // a link, swapped between the targets
    std::vector<std::string> targets;
    const char *parsed;
  } cases[] = {
      {"f,v", {"good,v", "fifo", "/dev/zero", "good,v", "/dev/tty"}, "f,v"},
      {"folder", {"a", "b", "/dev", "a"}, "folder/f,v"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.swapped);
    std::string link = dir.Sub(c.swapped), path = dir.Sub(c.parsed);
    ASSERT_EQ(symlink(c.targets[0].c_str(), link.c_str()), 0);
    // The swapping runs in a process of its own: a parse child forked while
    // a thread of this process allocates could inherit a held allocator
    // lock and wait on it for ever.
    const std::string next = dir.Sub("next");
    pid_t swapper = fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
      for (size_t i = 0;; ++i) {
        unlink(next.c_str());
        if (symlink(c.targets[i % c.targets.size()].c_str(), next.c_str()) == 0)
          rename(next.c_str(), link.c_str());
      }
    }
    int result = gdmtest::InChildWithin(30, [&] {
      for (int i = 0; i < 2000; ++i) {
        gdmIfsInitError();
        XxxRCSInfo *info = xxxGetRCSFileInfo(path.c_str());
        bool whole = !info || (info->revisions && strcmp(info->revisions->log, "first @ log\n") == 0);
        xxxFreeRCSInfoElem(info);
        if (!whole) return 1;
      }
      return 0;
    });
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    EXPECT_EQ(result, 0) << "-1: a parse hung, 1: a wrong record";
  }
}

// The file is read in pieces: values, doubled "@" and keywords that fall
// across the end of one piece must come out as whole as from one text.
TEST(RcsParser, ValuesAcrossReadBoundariesComeOutWhole) {
  const int kRevs = 24;
  std::string text = "head\t1." + std::to_string(kRevs) + ";\naccess;\nsymbols;\nlocks; strict;\n\n";
  for (int r = kRevs; r >= 1; --r) {
    text += "\n1." + std::to_string(r) +
            "\ndate\t2005.01.02.03.04.05;\tauthor joe;\tstate Exp;\nbranches;\nnext\t" +
            (r > 1 ? "1." + std::to_string(r - 1) : "") + ";\n";
  }
  text += "\ndesc\n" + Quoted(std::string(70000, '@')) + "\n";
  std::map<std::string, std::string> logs;
  for (int r = kRevs; r >= 1; --r) {
    std::string rev = "1." + std::to_string(r);
    logs[rev] = std::string(static_cast<size_t>(r * 997 % 5000 + 1), '@') + ";\nend " + rev + "\n";
    std::string body(static_cast<size_t>(65536 + r - 12), 'x');
    for (size_t at = 0; at < body.size(); at += 4093) body[at] = '@';
    text += "\n\n" + rev + "\nlog\n" + Quoted(logs[rev]) + "\ntext\n" + Quoted(body) + "\n";
  }
  Parsed p(text);
  ASSERT_NE(p.info, nullptr) << gdmIfsGetErrMsg();
  size_t seen = 0;
  for (XxxRCSRevision *r = p.info->revisions; r; r = r->next, ++seen) {
    ASSERT_TRUE(logs.count(r->revision)) << r->revision;
    EXPECT_EQ(r->log, logs[r->revision]) << r->revision;
  }
  EXPECT_EQ(seen, logs.size());
}

// Parses a huge archive: "" once the failure is checked when error is given,
// else the text of the first revision's log (up to a NUL byte).
std::string LogOfHuge(const std::string &path, const char *error) {
  gdmIfsInitError();
  XxxRCSInfo *info = xxxGetRCSFileInfo(path.c_str());
  std::string log = "(no record)";
  if (error) {
    EXPECT_EQ(info, nullptr);
    EXPECT_STREQ(gdmIfsGetErrMsg(), error);
    log = "";
  } else if (info && info->revisions) {
    EXPECT_EQ(gdmIfsGetErrLevel(), 0);
    log = info->revisions->log;
  } else {
    ADD_FAILURE() << gdmIfsGetErrMsg();
  }
  xxxFreeRCSInfoElem(info);
  return log;
}

// Edit scripts and the description are passed over at any size; a value the
// record would keep is refused beyond 64 MB rather than asked of the host.
TEST(RcsParser, HugeTextsArePassedOverAndHugeLogsRefused) {
  struct Case {
    long long logHole, textHole;
    const char *error;  // nullptr: parses
  } cases[] = {
      {0, 300ll << 20, nullptr},
      {static_cast<long long>(kRcsMaxText), 0, nullptr},
      {static_cast<long long>(kRcsMaxText) + 1, 0, "RCS parser refused a text larger than 64 MB"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.logHole);
    vxtest::TempDir dir;
    std::string path = dir.Sub("huge,v");
    ASSERT_TRUE(gdmtest::WriteHoleArchive(path, c.logHole, c.textHole));
    // The log is NUL bytes or "a log\n".
    EXPECT_EQ(LogOfHuge(path, c.error), c.error || c.logHole ? "" : "a log\n");
  }
}

// The same bound in the admin part: a kept value (the comment, the symbols)
// is refused past 64 MB, the description is passed over at any size.
TEST(RcsParser, HugeAdminValuesAreRefusedAndAHugeDescriptionPassedOver) {
  const long long kOver = static_cast<long long>(kRcsMaxText) + 1;
  struct Case {
    const char *field;
    const char *error;  // nullptr: parses
  } cases[] = {
      {"comment", "RCS parser refused a text larger than 64 MB"},
      {"symbols", "RCS parser refused a text larger than 64 MB"},
      {"desc", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.field);
    // The archive is written up to the field's value, which is left a hole
    // of NUL bytes, and the rest after it.
    const std::string field = c.field;
    std::string before = "head\t1.1;\naccess;\nsymbols\t";
    std::string after;
    std::string rest[] = {";\nlocks; strict;\ncomment\t@",
                          "@;\n\n\n1.1\ndate\t2005.01.02.03.04.05;\tauthor joe;\t"
                          "state Exp;\nbranches;\nnext\t;\n\n\ndesc\n@",
                          "@\n\n\n1.1\nlog\n@a log\n@\ntext\n@t\n@\n"};
    int holeAt = field == "symbols" ? 0 : field == "comment" ? 1 : 2;
    for (int i = 0; i < 3; ++i) (i < holeAt ? before : after) += rest[i];
    vxtest::TempDir dir;
    std::string path = dir.Sub("huge,v");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(pwrite(fd, before.data(), before.size(), 0), static_cast<ssize_t>(before.size()));
    off_t afterAt = static_cast<off_t>(before.size() + kOver);
    EXPECT_EQ(pwrite(fd, after.data(), after.size(), afterAt), static_cast<ssize_t>(after.size()));
    close(fd);
    EXPECT_EQ(LogOfHuge(path, c.error), c.error ? "" : "a log\n");
  }
}

TEST(RcsParser, RevisionBranchNames) {
  struct Case {
    const char *rev, *branch;
  } cases[] = {{"1.3", ""}, {"1.2.1.1", "1.2.1"}, {"1.2.1.1.4.2", "1.2.1.1.4"}, {"7", "7"}};
  for (const Case &c : cases) {
    char *b = xxxRCSRevToBranch(c.rev, nullptr);
    EXPECT_STREQ(b, c.branch) << c.rev;
    free(b);
  }
}

// An archive made by the real tools: trunk 1.1-1.3, branch 1.2.1.1-1.2.1.2
// and a branch 1.1.1.1 from 1.1.
class RealArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    ws.CheckIn("cell", "a\n", "one", "2005-01-02 03:04:05");
    ws.CheckIn("cell", "a\nb\n", "two", "2005-01-03 03:04:05");
    ws.CheckIn("cell", "a\nb\nc\n", "three with @ and\nsecond line", "2005-01-04 03:04:05");
    ws.CheckIn("cell", "a\nb\nx\n", "branch one", "2005-01-05 03:04:05", "1.2", "1.2.1");
    ws.CheckIn("cell", "a\nb\nx\ny\n", "branch two", "2005-01-06 03:04:05", "1.2.1");
    ws.CheckIn("cell", "z\n", "old branch", "2005-01-07 03:04:05", "1.1", "1.1.1");
    // Puts a lock on 1.3 so that the lock list has an entry to check.
    gdmtest::MustRun({"rcs", "-q", "-l1.3", "cell,v"}, ws.archive());
  }
  XxxRCSInfo *Parse() {
    gdmIfsInitError();
    return xxxGetRCSFileInfo(ws.ArchiveOf("cell").c_str());
  }
  gdmtest::Workspace ws;
};

TEST_F(RealArchive, ParentsFlagsAndLogsMatchTheTools) {
  XxxRCSInfo *info = Parse();
  ASSERT_NE(info, nullptr) << gdmIfsGetErrMsg();
  std::map<std::string, std::string> parents = {{"1.3", "1.2"},     {"1.2", "1.1"},
                                                {"1.1", ""},        {"1.1.1.1", "1.1"},
                                                {"1.2.1.1", "1.2"}, {"1.2.1.2", "1.2.1.1"}};
  std::map<std::string, int> flags = {{"1.3", kRevTrunk | kRevTip}, {"1.2", kRevTrunk},
                                      {"1.1", kRevTrunk},           {"1.1.1.1", kRevBranch | kRevTip},
                                      {"1.2.1.1", kRevBranch},      {"1.2.1.2", kRevBranch | kRevTip}};
  auto rlog = gdmtest::Rlog(ws.ArchiveOf("cell"));
  size_t seen = 0;
  for (XxxRCSRevision *r = info->revisions; r; r = r->next, ++seen) {
    SCOPED_TRACE(r->revision);
    // Must come before the lookup with [] below, which would insert an empty entry for an unknown
    // revision and so falsify the size compared after the loop.
    ASSERT_TRUE(rlog.count(r->revision));
    const gdmtest::RlogRevision &want = rlog[r->revision];
    EXPECT_EQ(r->parent ? r->parent->revision : "", parents[r->revision]);
    EXPECT_EQ(r->rflags, flags[r->revision]);
    EXPECT_EQ(r->author, want.author);
    EXPECT_EQ(r->log, want.log);
    EXPECT_STREQ(r->state, want.state.c_str());
  }
  EXPECT_EQ(seen, rlog.size());
  EXPECT_EQ(List(info->locks)[1], "1.3");
  EXPECT_EQ(info->branch, nullptr);
  EXPECT_STREQ(info->current->revision, "1.3");
  // The list is circular in one direction only: next ends with null, while prev of the first
  // record leads straight to the last.
  EXPECT_EQ(info->revisions->prev->next, nullptr) << "first prev must be the last record";
  xxxFreeRCSInfoElem(info);
}

TEST_F(RealArchive, DefaultBranchChoosesItsTipAsCurrent) {
  gdmtest::MustRun({"rcs", "-q", "-b1.2.1", "cell,v"}, ws.archive());
  XxxRCSInfo *info = Parse();
  ASSERT_NE(info, nullptr) << gdmIfsGetErrMsg();
  EXPECT_STREQ(info->branch, "1.2.1");
  EXPECT_STREQ(info->current->revision, "1.2.1.2");
  xxxFreeRCSInfoElem(info);
}

// Memory running out at any allocation of a parse gives the failure and
// its message; exiting would end the host's process. Each count of
// allocations that succeed is tried, until the parse needs no more.
TEST_F(RealArchive, ExhaustedMemoryAtAnyPointFailsTheParseOnly) {
  int result = gdmtest::InChildWithin(60, [&] {
    for (long n = 0;; ++n) {
      gdmIfsInitError();
      xxxFailAllocationsAfter(n);
      XxxRCSInfo *info = xxxGetRCSFileInfo(ws.ArchiveOf("cell").c_str());
      xxxFailAllocationsAfter(-1);
      if (info) {
        bool whole = info->revisions && info->current && strcmp(info->current->revision, "1.3") == 0;
        xxxFreeRCSInfoElem(info);
        return whole && n > 0 ? 0 : 1;
      }
      if (gdmIfsGetErrLevel() != GDMIFS_ERROR ||
          strcmp(gdmIfsGetErrMsg(), "RCS parser ran out of memory") != 0)
        return 2;
    }
  });
  EXPECT_EQ(result, 0) << "1: wrong record, 2: wrong failure, other: the parse ended the process";
}

}  // namespace
