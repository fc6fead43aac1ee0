// The reply-list builders: status strings checked against the vocabulary,
// the general builders, and the entry helpers.

#include <string>

#include <gtest/gtest.h>

#include "fisrv/fisrvlist.h"
#include "mpstestenv.h"

namespace {

using mpstest::Text;

using Adder = mpsObj *(*)(mpsObj *, const char *, const char *);

// One call of a checked adder on a nil list. An accepted word is stored in upper case whatever
// case it came in, so "Write" is expected back as ("WRITE").
struct CheckedCase {
  const char *what;
  Adder add;
  const char *status;
  const char *item;     // text of the list after adding to nil; "nil" when refused
  const char *warning;  // start of the warning, or "" for none
};

// Each of the four adders is tried with words it takes and one it refuses. A refusal leaves the
// list nil and names the rejected word and the path, in wording that differs from adder to adder.
TEST(FisrvStatusItems, CheckedStringsTakeTheirTwoWordsOnly) {
  const CheckedCase cases[] = {
      {"co", gdmIfsAddCoToFileSts, "co", R"(("CO"))", ""},
      {"Co", gdmIfsAddCoToFileSts, "Co", R"(("CO"))", ""},
      {"coe", gdmIfsAddCoToFileSts, "coe", R"(("COE"))", ""},
      {"checkout word", gdmIfsAddCoToFileSts, "CI", "nil",
       "Warning (gdmfisrv): illegal checkout string (CI)\nfound for file (p).\n"},
      {"deleted", gdmIfsAddDelToFileSts, "inactive", R"(("INACTIVE"))", ""},
      {"deleted word", gdmIfsAddDelToFileSts, "gone", "nil",
       "Warning (gdmfisrv): illegal deleted string (gone)\nfound for file (p).\n"},
      {"mod?", gdmIfsAddModToFileSts, "mod?", R"(("MOD?"))", ""},
      {"modified word", gdmIfsAddModToFileSts, "MODX", "nil",
       "Warning (gdmfisrv): illegal modified file status string (MODX)\nfound for file (p).\n"},
      {"write", gdmIfsAddAccToFileSts, "Write", R"(("WRITE"))", ""},
      {"permission word", gdmIfsAddAccToFileSts, "rw", "nil",
       "Warning (gdmfisrv): illegal file permission status string (rw)\nfound for path (p).\n"},
  };
  for (const CheckedCase &c : cases) {
    testing::internal::CaptureStderr();
    mpsObj *l = c.add(nullptr, c.status, "p");
    // The whole captured text is compared, so an accepted word must print nothing at all.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning) << c.what;
    EXPECT_EQ(Text(l), c.item) << c.what;
    mpsFree(l);
  }
}

// Every item goes to the front, so the finished list reads in the reverse order of the calls: DIR
// was added first and stands last.
TEST(FisrvStatusItems, ItemsGoInFrontWithTheirData) {
  mpsObj *l = gdmIfsAddDirToFileSts(nullptr);
  l = gdmIfsAddCivToFileSts(l, "1.3");
  l = gdmIfsAddCovToFileSts(l, "");  // nothing to add
  // The locations are passed as char *, which a string literal cannot initialise, hence the
  // writable arrays.
  char a[] = "a", b[] = "b";
  char *locs[] = {a, b, nullptr};
  // The locations are reversed too: a, b comes out as ("b" "a"). The null entry ends the array.
  l = gdmIfsAddLocToFileSts(l, locs);
  // A null locker, like the empty version above, adds no item.
  l = gdmIfsAddWhoToFileSts(l, nullptr);
  l = gdmIfsAddErrToFileSts(l, "ERROR", "m");
  l = gdmIfsAddUnmanagedToFileSts(l);
  EXPECT_EQ(Text(l), R"(("UN" ("ERR" "ERROR" "m") ("LOC" ("b" "a")) ("CIV" "1.3") "DIR"))");
  mpsFree(l);
}

// Each build starts from a nil list, so a nil result proves that nothing was added. An empty type
// is dropped without a warning, unlike the other misuses.
TEST(FisrvStatusItems, MisuseIsReportedAndChangesNothing) {
  struct {
    const char *what;
    mpsObj *(*build)();
    const char *warning;
  } cases[] = {
      {"data with DIR",
       [] {
         const char *data[] = {"x", nullptr};
         return gdmIfsiMakeFileStsList(nullptr, "DIR", data);
       },
       "Warning (gdmfisrv): status data can't come with status type DIR.\n"},
      {"error without a level", [] { return gdmIfsAddErrToFileSts(nullptr, nullptr, "m"); },
       "Warning (gdmfisrv): NULL string found for server return error level/errMsg.\n"},
      {"error without a message", [] { return gdmIfsAddErrToFileSts(nullptr, "ERROR", ""); },
       "Warning (gdmfisrv): NULL string found for server return error level/errMsg.\n"},
      {"no type", [] { return gdmIfsiMakeFileStsList(nullptr, "", nullptr); }, ""},
  };
  for (const auto &c : cases) {
    testing::internal::CaptureStderr();
    mpsObj *l = c.build();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning) << c.what;
    // Nothing is freed here because a passing case has produced no object.
    EXPECT_EQ(l, nullptr) << c.what;
  }
}

// Unlike file status items, version items are appended: VERS stays ahead of AUTH, and the first
// version ahead of the second.
TEST(FisrvVersionItems, VersionListsAndEntries) {
  mpsObj *v = gdmIfsAddVersToHistSts(nullptr, "1.2");
  v = gdmIfsAddAuthorToHistSts(v, "");  // empty author: no item
  v = gdmIfsAddAuthorToHistSts(v, "al");
  mpsObj *all = gdmIfsAddVersListToListOfVers(v, nullptr);
  all = gdmIfsAddVersListToListOfVers(gdmIfsAddDMStateToHistSts(nullptr, "CO"), all);
  EXPECT_EQ(Text(all), R"(((("VERS" "1.2") ("AUTH" "al")) (("DMSTATE" "CO"))))");

  // From here the version list belongs to the reply, which is why only the reply is freed at the
  // end.
  mpsObj *reply = gdmIfsAddFileListToListOfFiles(gdmIfsMkAFileHistList(1, nullptr, all), nullptr);
  // An empty file name yields nil, and adding nil leaves the reply unchanged, so no entry appears
  // between 1 and 2.
  reply = gdmIfsAddFileListToListOfFiles(gdmIfsCreateAFileList("", nullptr, nullptr), reply);
  reply = gdmIfsAddFileListToListOfFiles(gdmIfsMkAFileContentList(2, nullptr, "text"), reply);
  // Empty content is stored as nil, not as an empty string, giving (3 nil nil).
  reply = gdmIfsAddFileListToListOfFiles(gdmIfsMkAFileContentList(3, nullptr, ""), reply);
  reply = gdmIfsAddFileListToListOfFiles(gdmIfsMkAFileIsManList(4, 1), reply);
  // The nested entry has a name but neither of its other two values, and these keep their places
  // as nil.
  reply = gdmIfsAddFileListToListOfFiles(
      gdmIfsMkAFileExpandStsList(5, nullptr, gdmIfsCreateAFileList("n", nullptr, nullptr)), reply);
  EXPECT_EQ(Text(reply), R"(((1 nil ((("VERS" "1.2") ("AUTH" "al")) (("DMSTATE" "CO")))) )"
                         R"((2 nil "text") (3 nil nil) (4 1) (5 nil ("n" nil nil))))");
  mpsFree(reply);
}

// Adding at the front and at the tail must meet in one ordered list: b, then a before it, then c
// after it.
TEST(FisrvListHelpers, ConcatAtEitherEnd) {
  mpsObj *l = gdmIfsiConcatLists(mpsMakeString("b"), nullptr);
  l = gdmIfsiConcatLists(mpsMakeString("a"), l);
  l = gdmIfsiTailConcatLists(mpsMakeString("c"), l);
  EXPECT_EQ(gdmIfsiTailConcatLists(nullptr, l), l) << "appending nothing keeps the list";
  EXPECT_EQ(Text(l), R"(("a" "b" "c"))");
  mpsFree(l);
  // With no list to keep, the same nil item is stored after all, so the result holds one nil
  // element.
  mpsObj *empty = gdmIfsiTailConcatLists(nullptr, nullptr);
  EXPECT_EQ(Text(empty), "(nil)");
  mpsFree(empty);
}

}  // namespace
