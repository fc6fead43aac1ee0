#include "gdm/gdmifs.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "cdscommon/cdscommon.h"

extern "C" int gdmDebugLevel;
extern "C" int gdmStrictCHeaderSlots(void);

namespace {

// Set: every copy made with strdup fails, as when memory ran out.
bool gFailCopies = false;

}  // namespace

// The libraries' copies come from here rather than the C library (the test
// program's definition stands in for every library it loads), so that a
// copy can be made to fail.
extern "C" char *strdup(const char *s) noexcept {
  if (gFailCopies) return nullptr;
  size_t n = strlen(s) + 1;
  char *p = static_cast<char *>(malloc(n));
  if (p) memcpy(p, s, n);
  return p;
}

namespace {

TEST(BoundaryHeader, CompilesAsStrictCWithTwentySixSlots) { EXPECT_EQ(gdmStrictCHeaderSlots(), 26); }

TEST(FileInfoElem, StoresNonEmptyStringsAndTruncatesTheMarker) {
  GdmIfsFileInfoElem *e = gdmIfsAllocFileInfoElem("", "", 256);
  EXPECT_EQ(e->name, nullptr);
  EXPECT_EQ(e->path, nullptr);
  EXPECT_EQ(e->isDir, 0);
  gdmIfsFreeFileInfoLists(e);
  e = gdmIfsAllocFileInfoElem("n", "/p/n", 1);
  EXPECT_STREQ(e->name, "n");
  EXPECT_STREQ(e->path, "/p/n");
  EXPECT_EQ(e->isDir, 1);
  EXPECT_EQ(e->next, nullptr);
  EXPECT_EQ(e->subList, nullptr);
  // A tree frees as a whole (the sanitizer run checks nothing leaks).
  e->subList = gdmIfsAllocFileInfoElem("c", "/p/n/c", 0);
  e->subList->subList = gdmIfsAllocFileInfoElem("d", "/p/n/c/d", 0);
  e->next = gdmIfsAllocFileInfoElem("m", "/p/m", 0);
  EXPECT_EQ(gdmIfsFreeFileInfoLists(e), nullptr);
  EXPECT_EQ(gdmIfsFreeFileInfoLists(nullptr), nullptr);
}

TEST(VersHistElem, CopiesTheSevenStrings) {
  GdmIfsVersHistInfoElem *v =
      gdmIfsAllocVersHistInfoElem("1.2", "ann", "1.1", "log", "2005/01/02 03:04:05", "", nullptr);
  EXPECT_STREQ(v->version, "1.2");
  EXPECT_STREQ(v->author, "ann");
  EXPECT_STREQ(v->parent, "1.1");
  EXPECT_STREQ(v->description, "log");
  EXPECT_STREQ(v->date, "2005/01/02 03:04:05");
  EXPECT_EQ(v->size, nullptr);
  EXPECT_EQ(v->dmState, nullptr);
  v->next = gdmIfsAllocVersHistInfoElem("1.1", nullptr, nullptr, nullptr, nullptr, "3", "CI");
  EXPECT_EQ(gdmIfsFreeVersHistInfoLists(v), nullptr);
}

TEST(ErrorSlot, SetKeepsTextForEmptyMessagesAndInitClears) {
  gdmIfsInitError();
  gdmIfsSetError(2, "first");
  EXPECT_EQ(gdmIfsGetErrLevel(), 2);
  EXPECT_STREQ(gdmIfsGetErrMsg(), "first");
  gdmIfsSetError(1, "");
  EXPECT_EQ(gdmIfsGetErrLevel(), 1);
  EXPECT_STREQ(gdmIfsGetErrMsg(), "first");
  gdmIfsSetError(3, nullptr);
  EXPECT_STREQ(gdmIfsGetErrMsg(), "first");
  gdmIfsSetError(2, std::string(3000, 'x').c_str());
  EXPECT_EQ(strlen(gdmIfsGetErrMsg()), size_t{GDMIFS_ERRMSG_MAX});
  gdmIfsInitError();
  EXPECT_EQ(gdmIfsGetErrLevel(), 0);
  EXPECT_STREQ(gdmIfsGetErrMsg(), "");
}

TEST(ErrorSlot, LevelNames) {
  struct Case {
    int level;
    const char *name;
  } cases[] = {{0, nullptr}, {1, "WARN"},     {2, "ERROR"}, {3, "FATAL"},
               {4, nullptr}, {5, "OPSTATUS"}, {6, nullptr}};
  for (const Case &c : cases) {
    const char *got = gdmIfsErrStringFromLevel(c.level);
    EXPECT_STREQ(got, c.name) << c.level;
  }
}

// The same growth rule holds for both string-list builders.
using AddFn = char **(*)(char **, const char *, int *, int *);
class Strlist : public ::testing::TestWithParam<AddFn> {};

TEST_P(Strlist, GrowsByTheRuleAndStaysTerminated) {
  char **list = nullptr;
  int count = 0, capacity = 0;
  list = GetParam()(list, "s0", &count, &capacity);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(capacity, 2);
  EXPECT_EQ(list[1], nullptr);
  for (int i = 1; i < 5; ++i) list = GetParam()(list, ("s" + std::to_string(i)).c_str(), &count, &capacity);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(capacity, 8);
  for (int i = 5; i < 8; ++i) EXPECT_EQ(list[i], nullptr);
  EXPECT_STREQ(list[4], "s4");
  int caps[] = {0, 0};
  while (capacity <= 4096) list = GetParam()(list, "x", &count, &capacity);
  caps[0] = capacity;
  while (capacity == caps[0]) list = GetParam()(list, "x", &count, &capacity);
  caps[1] = capacity;
  EXPECT_EQ(caps[1], caps[0] + 2048);
  EXPECT_EQ(list[count], nullptr);
  gdmifsFreeStrlist(list);
}

// A slot left empty would end the list there and hide what follows: a copy
// that fails leaves the list's strings as they were (the host helpers give
// the list back, the utility library gives NULL and has not moved it), and
// the next string goes where it would have.
TEST_P(Strlist, AFailedCopyLeavesTheListAsItWas) {
  char **list = nullptr;
  int count = 0, capacity = 0;
  list = GetParam()(list, "s0", &count, &capacity);
  ASSERT_NE(list, nullptr);
  gFailCopies = true;
  char **failed = GetParam()(list, "s1", &count, &capacity);
  gFailCopies = false;
  if (failed) list = failed;  // it may have moved
  EXPECT_EQ(count, 1);
  EXPECT_EQ(list[1], nullptr);
  list = GetParam()(list, "s2", &count, &capacity);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(list[1], "s2");
  EXPECT_EQ(list[2], nullptr);
  gdmifsFreeStrlist(list);
}

INSTANTIATE_TEST_SUITE_P(Builders, Strlist, ::testing::Values(gdmifsSmartAddToStrlist, cdsFastAddToStrlist));

TEST(Strlist, GrowLeavesSmallerRequestsAlone) {
  char **l = gdmifsGrowStrlist(nullptr, 0, 3);
  ASSERT_NE(l, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(l[i], nullptr);
  EXPECT_EQ(gdmifsGrowStrlist(l, 3, 2), l);
  gdmifsFreeStrlist(l);
  gdmifsFreeStrlist(nullptr);
  cdsFreeStrlist(nullptr);
}

TEST(Malloc, ZeroFilledOrNull) {
  EXPECT_EQ(gdmifsMalloc(0), nullptr);
  unsigned char *p = static_cast<unsigned char *>(gdmifsMalloc(64));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
  free(p);
  EXPECT_EQ(gdmifsCopyString(nullptr), nullptr);
  char *e = gdmifsCopyString("");
  EXPECT_STREQ(e, "");
  free(e);
}

TEST(Debug, LevelIsReadOnceFromTheEnvironment) {
  struct Case {
    const char *value;
    int level;
  } cases[] = {{"abc", 0}, {"7", 7}, {"  -3x", -3}, {nullptr, 0}};
  for (const Case &c : cases) {
    gdmDebugLevel = -1;
    if (c.value)
      setenv("GDMDEBUG", c.value, 1);
    else
      unsetenv("GDMDEBUG");
    EXPECT_EQ(gdmifsGetDebug(), c.level) << (c.value ? c.value : "unset");
  }
  setenv("GDMDEBUG", "9", 1);
  EXPECT_EQ(gdmifsGetDebug(), 0) << "read again";
  unsetenv("GDMDEBUG");
  gdmDebugLevel = 0;
}

TEST(Debug, PrintWritesOnlyWhenOn) {
  gdmDebugLevel = 1;
  testing::internal::CaptureStdout();
  gdmifsDebugPrint("seen\n");
  gdmIfsSetError(2, "msg");
  gdmDebugLevel = 0;
  gdmifsDebugPrint("unseen\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "seen\ngdmIfsSetError: level:2 msg:\"msg\"\n");
  gdmIfsInitError();
}

}  // namespace
