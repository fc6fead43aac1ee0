// Named handles and the objects kept under them.

#include "support/handler.h"

#include <gtest/gtest.h>

#include <string>

#include "support/debug.h"
#include "support/msgos.h"

namespace {

// The counter is reached through a pointer, so the int must outlive the object. The tests declare
// it before their Handlers, which delete the objects still installed when they are destroyed.
struct Counted : LastChance {
  explicit Counted(int *alive) : alive(alive) { ++*alive; }
  ~Counted() override { --*alive; }
  int *alive;
};

std::string Text(const Error &e) {
  StrBuf b;
  e.Fmt(b);
  return b.Text();
}

TEST(Handlers, ThreeSlotsAndReuseOfDeletedEntries) {
  int alive = 0;
  Handlers h;
  Error e;
  StrRef names[] = {StrRef("h1"), StrRef("h2"), StrRef("h3"), StrRef("h4")};
  Counted *objects[3];
  for (int i = 0; i < 3; ++i) h.Install(&names[i], objects[i] = new Counted(&alive), &e);
  EXPECT_FALSE(e.Test());

  // The fourth install is refused, and the object stays with the caller, who installs it again
  // below.
  Counted *fourth = new Counted(&alive);
  h.Install(&names[3], fourth, &e);
  EXPECT_EQ(Text(e), "h4: too many handles!");
  EXPECT_TRUE(e.CheckId(MsgOs::TooMany));

  // Deleting an installed object frees its slot without a call on Handlers. Three installed, one
  // refused and one deleted leave 3 + 1 - 1 = 3 alive at the end.
  delete objects[1];
  // A fresh Error is needed here, since e still holds the refusal.
  Error ok;
  h.Install(&names[3], fourth, &ok);
  EXPECT_FALSE(ok.Test());
  EXPECT_EQ(h.Get(&names[3], &ok), fourth);
  // h2's entry now belongs to h4, so the message is the one for an unknown name, not the one for a
  // deleted handle.
  EXPECT_EQ(h.Get(&names[1], &ok), nullptr);
  EXPECT_EQ(Text(ok), "h2: no such handle!");
  EXPECT_EQ(alive, 3);
}

TEST(Handlers, ReusedEntryKeepsTheCountOfItsOwnHandleOnly) {
  int alive = 0;
  Handlers h;
  StrRef first("h1"), second("h2");
  Error e;
  // First pass: the same name takes the entry again and still answers for its failure, 1. Second
  // pass: h1 fails, h2 is installed, and h2 must report 0.
  for (const StrRef *next : {&first, &second}) {
    Counted *failed = new Counted(&alive);
    h.Install(&first, failed, &e);
    failed->SetError();
    delete failed;
    Counted *reused = new Counted(&alive);
    h.Install(next, reused, &e);
    EXPECT_EQ(h.AnyErrors(next), next == &first ? 1 : 0) << next->Text();
    delete reused;
  }
  EXPECT_FALSE(e.Test());
}

TEST(Handlers, ReuseSparesAnEntryWhoseFailureIsStillToBeCollected) {
  int alive = 0;
  Handlers h;
  StrRef failed("failed"), done("done"), next("next");
  Error e;
  Counted *f = new Counted(&alive), *d = new Counted(&alive);
  h.Install(&failed, f, &e);
  h.Install(&done, d, &e);
  f->SetError();
  delete f;
  delete d;
  Counted *n = new Counted(&alive);
  h.Install(&next, n, &e);
  EXPECT_EQ(h.AnyErrors(&failed), 1);
  EXPECT_EQ(h.AnyErrors(&next), 0);
  // A third slot is still free, yet "done" is no longer found: its finished entry was taken over,
  // while "failed" kept its count.
  EXPECT_EQ(h.Find(&done, nullptr), nullptr);
  delete n;
  EXPECT_FALSE(e.Test());
}

TEST(Handlers, DeletedHandleIsReportedAndCounted) {
  int alive = 0;
  Handlers h;
  StrRef name("merge");
  Error e;
  Counted *obj = new Counted(&alive);
  h.Install(&name, obj, &e);
  delete obj;
  EXPECT_EQ(h.Get(&name, &e), nullptr);
  EXPECT_EQ(Text(e), "merge: deleted handled!");
  EXPECT_GE(h.AnyErrors(&name), 1);
  // Reading the count clears it, but the entry stays and Find still returns it.
  EXPECT_EQ(h.AnyErrors(&name), 0);
  EXPECT_NE(h.Find(&name, nullptr), nullptr);
}

TEST(Handlers, ObjectErrorsReachAnyErrors) {
  int alive = 0;
  Handlers h;
  StrRef good("good"), bad("bad"), unknown("unknown");
  Error e;
  Counted *g = new Counted(&alive), *b = new Counted(&alive);
  h.Install(&good, g, &e);
  h.Install(&bad, b, &e);
  Error warning;
  warning.Set(MsgOs::EmptyFork) << "f";
  // Nothing is set in this Error, so passing it to SetError leaves the object without a failure.
  Error info;
  g->SetError(&info);
  b->SetError(&warning);
  EXPECT_TRUE(b->IsError());
  EXPECT_FALSE(g->IsError());
  // The objects go first: the failure has to be kept in the entry, not in the object.
  delete g;
  delete b;
  EXPECT_EQ(h.AnyErrors(&good), 0);
  EXPECT_EQ(h.AnyErrors(&bad), 1);

  Error quiet;
  EXPECT_EQ(h.AnyErrors(&unknown), 0);
  EXPECT_EQ(h.Find(&unknown, nullptr), nullptr);
  EXPECT_FALSE(quiet.Test());
}

TEST(Handlers, TracesUnderTheHandleLevel) {
  int alive = 0;
  Handlers h;
  StrRef name("f1");
  Error e;
  testing::internal::CaptureStdout();
  vxdebug.SetLevel("handle=1");
  Counted *obj = new Counted(&alive);
  h.Install(&name, obj, &e);
  h.Get(&name, &e);
  obj->SetError();
  delete obj;
  h.AnyErrors(&name);
  // The level is reset before the check so that a mismatch cannot leave tracing on for later
  // tests.
  vxdebug.SetLevel(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "set handle f1\nget handle f1\nfinish handle f1\nanyError handle f1 = 1\n");
}

TEST(Handlers, DestructorDeletesWhatIsInstalled) {
  int alive = 0;
  {
    // The inner scope ends the life of h before the count is checked.
    Handlers h;
    StrRef a("a"), b("b");
    Error e;
    h.Install(&a, new Counted(&alive), &e);
    h.Install(&b, new Counted(&alive), &e);
    EXPECT_EQ(alive, 2);
  }
  EXPECT_EQ(alive, 0);
}

}  // namespace
