// The event loop: one-shot timers and client-exit callbacks.

#include <time.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "mps/mps.h"
#include "mpstestenv.h"

namespace {

// CLOCK_MONOTONIC does not follow changes to the wall clock, so the difference of two results is
// real elapsed time.
double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Fired {
  std::string name;
  double after;  // seconds since the loop started
};

// Record appends in firing order, so an index here is the place in that order. Being global, it
// outlives a test and has to be cleared in SetUp.
std::vector<Fired> gFired;
double gStart;

struct Named {
  const char *name;
};

// data must point to a Named that still exists when the loop runs the timer, hence the static
// objects in the tests.
void Record(void *data) { gFired.push_back({static_cast<Named *>(data)->name, Now() - gStart}); }

class MpsTimers : public mpstest::NamesDirTest {
 protected:
  void SetUp() override {
    NamesDirTest::SetUp();
    gFired.clear();
    // Taken before any timer is added, so the lower bounds on Fired::after hold however long the
    // adding takes.
    gStart = Now();
  }
};

// Delays 2, 1, 0, 1 and -5 give c0, e-neg, b1, d1, a2. The negative delay counts as 0, since e-neg
// comes after c0, which was added earlier, and equal delays keep the order of adding, as b1 and d1
// show.
TEST_F(MpsTimers, FireOnceInOrderOfDueTimeAfterWholeSeconds) {
  static Named a{"a2"}, b{"b1"}, c{"c0"}, d{"d1"}, e{"e-neg"};
  emTimerId ids[5] = {};
  ASSERT_EQ(emAddTimeout(&ids[0], 2, Record, &a), 0);
  ASSERT_EQ(emAddTimeout(&ids[1], 1, Record, &b), 0);
  ASSERT_EQ(emAddTimeout(&ids[2], 0, Record, &c), 0);
  ASSERT_EQ(emAddTimeout(&ids[3], 1, Record, &d), 0);
  ASSERT_EQ(emAddTimeout(&ids[4], -5, Record, &e), 0);
  EXPECT_NE(ids[0], ids[1]);
  // Nothing but timers: the loop returns once they all ran.
  ASSERT_EQ(emMainLoop(), 0);
  ASSERT_EQ(gFired.size(), 5u);
  const char *order[] = {"c0", "e-neg", "b1", "d1", "a2"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(gFired[i].name, order[i]);
  EXPECT_LT(gFired[0].after, 0.5);
  EXPECT_GE(gFired[2].after, 1.0);
  EXPECT_GE(gFired[4].after, 2.0);
}

void AddAnother(void *) {
  static Named later{"later"};
  emAddTimeout(nullptr, 0, Record, &later);
}

TEST_F(MpsTimers, CallbackMayAddATimer) {
  emAddTimeout(nullptr, 0, AddAnother, nullptr);
  ASSERT_EQ(emMainLoop(), 0);
  // AddAnother records nothing itself, so the single entry can only come from the timer added
  // while the loop was running.
  ASSERT_EQ(gFired.size(), 1u);
  EXPECT_EQ(gFired[0].name, "later");
}

void Exit(void *) { mpscExit(); }

TEST_F(MpsTimers, ExitInACallbackDropsTheRestAndEndsTheLoop) {
  static Named never{"never"};
  ASSERT_NE(mpsExport("svc", nullptr, "1.0", nullptr, 0, 0), nullptr);
  emAddTimeout(nullptr, 0, Exit, nullptr);
  emAddTimeout(nullptr, 1, Record, &never);
  ASSERT_EQ(emMainLoop(), 0);
  // The timer of one second was still waiting when mpscExit ran, and the loop returned without
  // running it.
  EXPECT_TRUE(gFired.empty());
  EXPECT_FALSE(vxtest::FileExists(names_ + "/svc@1.0"));
}

TEST_F(MpsTimers, RefusesAMissingFunction) {
  mpsRegErrorHook([](const char *) {});
  EXPECT_EQ(emAddTimeout(nullptr, 1, nullptr, nullptr), -1);
}

std::vector<std::pair<int, int>> gExits;
mpsHandle *gClients[2];

// Leaving on the flagged exit is what ends the loop before the ten-second timer.
void ClientGone(int client, int noClientLeft) {
  gExits.emplace_back(client, noClientLeft);
  if (noClientLeft) mpscExit();
}

void CloseFirst(void *) { mpsClose(gClients[0]); }
void CloseSecond(void *) { mpsClose(gClients[1]); }

TEST_F(MpsTimers, ClientExitsAreReportedWithTheLastOneFlagged) {
  gExits.clear();
  mpsHandle *service = mpsExport("svc", nullptr, "1.0", nullptr, 0, 0);
  ASSERT_NE(service, nullptr);
  ASSERT_EQ(mpsRegClientExitCB(service, ClientGone), 0);
  // Connections complete on the listening queue, so one process can be
  // both ends.
  gClients[0] = mpsImport("svc", nullptr, "1.0", nullptr, nullptr);
  gClients[1] = mpsImport("svc", nullptr, "1.0", nullptr, nullptr);
  ASSERT_TRUE(gClients[0] && gClients[1]);
  emAddTimeout(nullptr, 0, CloseFirst, nullptr);
  // The second close comes a second after the first, so the exits arrive apart: {1, 0} while one
  // client is left, then {2, 1}. Clients are numbered from 1.
  emAddTimeout(nullptr, 1, CloseSecond, nullptr);
  emAddTimeout(nullptr, 10, Exit, nullptr);  // a safety net, never needed
  ASSERT_EQ(emMainLoop(), 0);
  std::vector<std::pair<int, int>> expected = {{1, 0}, {2, 1}};
  EXPECT_EQ(gExits, expected);
}

TEST_F(MpsTimers, ClientExitCallbackNeedsAnExportedService) {
  mpsRegErrorHook([](const char *) {});
  EXPECT_EQ(mpsRegClientExitCB(nullptr, ClientGone), -1);
}

}  // namespace
