// The depot's store and state layer without a server: what refuses a file
// at submit, and a submit killed at either of its two crash points (in a
// forked child) leaving the change whole or not at all.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testenv.h"
#include "vxtestd/depot/depotrcs.h"
#include "vxtestd/depot/depotstate.h"
#include "vxtestd/depot/depotstore.h"

namespace {

const char kFile[] = "//depot/lib/a.txt";

class Store : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(store.Open(top.Sub("depot"), &error)) << error;
  }

  // A submit of `text` as `action` of kFile from `client`, based on `base`.
  bool SubmitText(DepotStore *s, const std::string &client, const std::string &action, int base,
                  const std::string &text, std::string *error) {
    std::string dir;
    if (!s->MakeTemp(&dir, error)) return false;
    SubmitFile f;
    f.path = kFile;
    f.action = action;
    f.type = "text";
    f.base = base;
    f.content = dir + "/content";
    vxtest::WriteFile(f.content, text);
    f.digest = "d" + std::to_string(text.size());
    f.size = static_cast<long long>(text.size());
    std::vector<SubmitFile> files{f};
    int change = 0;
    return s->Submit("ann", client, "a change", &files, &change, error);
  }

  std::string Head(DepotStore *s, int rev) {
    std::string error;
    if (!RcsCheckout(s->ArchivePath(kFile), rev, top.Sub("out"), &error)) return "(" + error + ")";
    return vxtest::ReadFile(top.Sub("out"));
  }

  vxtest::TempDir top;
  DepotStore store;
};

TEST_F(Store, RefusalsOfAFileAtSubmit) {
  std::string error;
  DepotState *st = store.State();
  ASSERT_TRUE(SubmitText(&store, "ws1", "add", 0, "one\n", &error)) << error;
  ASSERT_TRUE(st->TakeLock("//depot/lib/locked.txt", "ws2", "bob", &error)) << error;
  ASSERT_TRUE(st->ScheduleResolve("ws1", "//depot/lib/merge.txt", 1, 2, &error)) << error;

  struct Case {
    const char *client, *path, *action;
    int base;
    const char *refusal;  // "" when the file may go in
  };
  // clang-format off
  const Case cases[] = {
      {"ws1", kFile, "edit", 1, ""},
      {"ws1", kFile, "delete", 1, ""},
      {"ws1", kFile, "edit", 0, "//depot/lib/a.txt - out of date (head #1, yours from #0): sync and resolve first."},
      {"ws1", kFile, "add", 0, "//depot/lib/a.txt - out of date (head #1, yours from #0): sync and resolve first."},
      {"ws1", "//depot/lib/new.txt", "add", 0, ""},
      {"ws1", "//depot/lib/locked.txt", "add", 0, "//depot/lib/locked.txt - locked by bob@ws2."},
      {"ws2", "//depot/lib/locked.txt", "add", 0, ""},
      {"ws1", "//depot/lib/merge.txt", "edit", 1, "//depot/lib/merge.txt - must be resolved with #2 first."},
      {"ws2", "//depot/lib/merge.txt", "add", 0, ""},
  };
  // clang-format on
  for (const Case &c : cases)
    EXPECT_EQ(st->Refusal(c.client, c.path, c.action, c.base), c.refusal) << c.client << " " << c.path;

  // The store applies the same rule: an out-of-date edit changes nothing.
  EXPECT_FALSE(SubmitText(&store, "ws1", "edit", 0, "two\n", &error));
  EXPECT_EQ(error, "//depot/lib/a.txt - out of date (head #1, yours from #0): sync and resolve first.");
  int head = 0;
  EXPECT_EQ(st->Head(kFile, &head, &error), DepotRead::Row);
  EXPECT_EQ(head, 1);
}

TEST_F(Store, ReadsTellARowNoRowAndAFailureApart) {
  std::string error;
  DepotState *st = store.State();
  ASSERT_TRUE(SubmitText(&store, "ws1", "add", 0, "one\n", &error)) << error;
  int rev = 0;
  EXPECT_EQ(st->Have("ws1", kFile, &rev, &error), DepotRead::Row);
  EXPECT_EQ(rev, 1);
  EXPECT_EQ(st->Have("ws2", kFile, &rev, &error), DepotRead::None);
  EXPECT_EQ(rev, 0);

  // A database that lost a table fails the read instead of answering "none".
  DepotDb other;
  ASSERT_TRUE(other.Open(top.Sub("depot/state.db"), &error)) << error;
  ASSERT_TRUE(other.Exec("DROP TABLE have", &error)) << error;
  EXPECT_EQ(st->Have("ws1", kFile, &rev, &error), DepotRead::Failed);
  EXPECT_NE(error.find("have"), std::string::npos) << error;
}

// Each crash point in a child of its own: killed before the commit, the
// depot has no trace of the change; killed after it, the next start puts
// the archive in place.
TEST_F(Store, ASubmitKilledAtEitherCrashPointIsWholeOrAbsent) {
  std::string error;
  ASSERT_TRUE(SubmitText(&store, "ws1", "add", 0, "one\n", &error)) << error;
  struct Case {
    const char *point;
    int head;  // after recovery
    const char *content;
  };
  const Case cases[] = {{"built", 1, "one\n"}, {"committed", 2, "two\n"}};
  for (const Case &c : cases) {
    int base = 0;
    ASSERT_EQ(store.State()->Head(kFile, &base, &error), DepotRead::Row);
    pid_t pid = fork();
    if (pid == 0) {
      DepotStore child;
      std::string e;
      if (!child.Open(top.Sub("depot"), &e)) _exit(3);
      child.SetCrashPoint(c.point);
      SubmitText(&child, "ws1", "edit", base, "two\n", &e);
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << c.point << " exit " << WEXITSTATUS(status);

    DepotStore next;
    ASSERT_TRUE(next.Open(top.Sub("depot"), &error)) << error;
    ASSERT_TRUE(next.Recover(&error)) << error;
    int head = 0;
    EXPECT_EQ(next.State()->Head(kFile, &head, &error), DepotRead::Row);
    EXPECT_EQ(head, c.head) << c.point;
    EXPECT_EQ(Head(&next, head), c.content) << c.point;
    std::vector<DepotPendingRow> pending;
    EXPECT_TRUE(next.State()->Pending(&pending, &error));
    EXPECT_TRUE(pending.empty()) << c.point;
  }
}

}  // namespace
