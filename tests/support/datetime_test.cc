// Date parsing and formatting under fixed time zones.

#include "support/datetime.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "support/error.h"

namespace {

// Lets a test choose its time zone and puts the previous TZ back afterwards, because the
// environment is shared by the whole process.
class DateTimeIn : public ::testing::Test {
 protected:
  void Zone(const char *tz) {
    setenv("TZ", tz, 1);
    // The C library takes over a changed TZ for certain only after tzset.
    tzset();
  }
  void TearDown() override {
    if (old.empty())
      unsetenv("TZ");
    else
      setenv("TZ", old.c_str(), 1);
    tzset();
  }
  // Read while the fixture is built, before a test body can call Zone; empty stands for no TZ.
  std::string old = getenv("TZ") ? getenv("TZ") : "";
};

const int kFeb3 = 981158400;  // 2001/02/03 00:00:00 UTC

// A bare number is taken as seconds, and the year 99 means 1999.
TEST_F(DateTimeIn, ParsesTheAcceptedForms) {
  Zone("UTC0");
  struct Case {
    const char *text;
    int seconds;
    int dateOnly;
  } cases[] = {
      {"2001/02/03", kFeb3, 1},
      {"2/3/2001", kFeb3, 1},
      {"2001/02/03:04:05:06", kFeb3 + 4 * 3600 + 5 * 60 + 6, 0},
      {"2001/02/03 04:05:06", kFeb3 + 4 * 3600 + 5 * 60 + 6, 0},
      {"1000000", 1000000, 0},
      {"99/1/1", 915148800, 1},
  };
  for (const Case &c : cases) {
    DateTime d;
    Error e;
    d.Set(c.text, &e);
    EXPECT_FALSE(e.Test()) << c.text;
    EXPECT_EQ(d.Value(), c.seconds) << c.text;
    EXPECT_EQ(d.IsDateOnly(), c.dateOnly) << c.text;
  }
  DateTime now;
  Error e;
  now.Set("now", &e);
  // The clock may tick between the two readings, hence the slack.
  EXPECT_LE(std::abs(now.Value() - static_cast<int>(time(nullptr))), 2);
}

TEST_F(DateTimeIn, RefusesLeftoverText) {
  Zone("UTC0");
  const char *bad[] = {"2001/02/03x", "yesterday", "2001/02/03 04:05:06 extra", "99999999999"};
  for (const char *text : bad) {
    // Starts at 5 to show that a refused text leaves the old value in place.
    DateTime d(5);
    Error e;
    d.Set(text, &e);
    ASSERT_TRUE(e.Test()) << text;
    StrBuf b;
    e.Fmt(b);
    EXPECT_EQ(std::string(b.Text()), std::string("Invalid date '") + text + "'.");
    EXPECT_EQ(d.Value(), 5);
  }
}

TEST_F(DateTimeIn, LocalTimeEastOfUtc) {
  // TZ counts hours west as positive, so "XYZ-1" is one hour east of UTC and its midnight comes
  // 3600 seconds earlier.
  Zone("XYZ-1");
  DateTime d;
  Error e;
  d.Set("2001/02/03", &e);
  EXPECT_EQ(d.Value(), kFeb3 - 3600);
  char buf[32];
  d.Fmt(buf);
  EXPECT_STREQ(buf, "2001/02/03 00:00:00");
  d.FmtDay(buf);
  EXPECT_STREQ(buf, "2001/02/03");
  d.FmtTz(buf);
  EXPECT_STREQ(buf, "+0100 XYZ");
}

TEST_F(DateTimeIn, OffsetsWestOfUtcWithMinutes) {
  // Five and a half hours west: midnight UTC is 18:30 on the day before.
  Zone("ABC5:30");
  DateTime d(kFeb3);
  char buf[32];
  d.FmtTz(buf);
  EXPECT_STREQ(buf, "-0530 ABC");
  d.Fmt(buf);
  EXPECT_STREQ(buf, "2001/02/02 18:30:00");
}

TEST_F(DateTimeIn, ServerTimesAreUtcHere) {
  // A zone other than UTC, so a conversion by local time would change the number.
  Zone("XYZ-1");
  EXPECT_EQ(DateTime::Localize(12345), 12345);
  EXPECT_EQ(DateTime::Centralize(12345), 12345);
}

}  // namespace
