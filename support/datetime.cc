/*
 * Parses text into whole seconds since the epoch and formats them back, leaving time zone and
 * daylight saving to the C library. Set reads numbers with Number and hands the fields to mktime;
 * the formatters break the seconds down again with LocalTime. Localize and Centralize subtract or
 * add one offset that CentralOffset works out on first use and keeps for the process, so each
 * undoes the other.
 */
#include "support/datetime.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "support/error.h"
#include "support/msgsupp.h"

namespace {

long centralOffset = 0;
bool centralInit = false;

// A run of digits, then the separator if it follows (which is skipped).
// A missing number counts as 0; large values are held at a bound so that
// any text stays well defined.
long long Number(const char *&p, char sep) {
  long long v = 0;
  // Once v reaches the bound, further digits are still consumed but no longer counted, so v stays
  // under 10^12 and p still ends after the number.
  for (; *p >= '0' && *p <= '9'; ++p)
    if (v < 100000000000LL) v = v * 10 + (*p - '0');
  if (sep && *p == sep) ++p;
  return v;
}

// The caller's buffers hold 32 bytes.
void CopyOut(char *buf, const char *text) {
  size_t n = std::strlen(text);
  if (n > 31) n = 31;
  std::memcpy(buf, text, n);
  buf[n] = 0;
}

bool LocalTime(int seconds, struct tm *tm) {
  time_t t = seconds;
  return localtime_r(&t, tm) != nullptr;
}

long CentralOffset() {
  if (!centralInit) {
    struct tm day = {};
    day.tm_year = 70;
    day.tm_mday = 2;
    day.tm_isdst = 0;
    time_t local = mktime(&day);
    time_t oneDay = 86400;
    struct tm utc;
    gmtime_r(&oneDay, &utc);
    utc.tm_isdst = 0;
    centralOffset = static_cast<long>(local - mktime(&utc));
    centralInit = true;
  }
  return centralOffset;
}

}  // namespace

void DateTime::SetNow() {
  seconds = static_cast<int>(time(nullptr));
  dateOnly = 0;
}

void DateTime::Set(const char *text, Error *e) {
  if (std::strcmp(text, "now") == 0) return SetNow();
  const char *p = text;
  long long first = Number(p, 0);
  if (!*p) {
    // Number never yields a negative, so only the upper limit needs a test. Empty text gets here
    // as 0.
    if (first > INT_MAX) {
      e->Set(MsgSupp::InvalidDate) << text;
      return;
    }
    seconds = static_cast<int>(first);
    dateOnly = 0;
    return;
  }
  if (*p == '/') ++p;
  long long second = Number(p, '/');
  long long third = Number(p, ' ');
  if (*p == ':') ++p;
  long long year = first, month = second, day = third;
  // A third number of 32 or more cannot be a day, so it is the year: "2/3/2001" gives month 2, day
  // 3, and 2001 becomes 101 below.
  if (third >= 32) {
    month = first;
    day = second;
    year = third;
  }
  if (year > 1900) year -= 1900;

  struct tm tm = {};
  int only = !*p;
  if (!only) {
    tm.tm_hour = static_cast<int>(Number(p, ':'));
    tm.tm_min = static_cast<int>(Number(p, ':'));
    tm.tm_sec = static_cast<int>(Number(p, 0));
  }
  // Held below INT_MAX so the fields of tm cannot overflow.
  auto field = [](long long v) { return static_cast<int>(v > 1000000 ? 1000000 : v); };
  tm.tm_year = field(year);
  tm.tm_mon = field(month) - 1;
  tm.tm_mday = field(day);
  tm.tm_isdst = -1;
  // Leftover text skips mktime and yields the same -1 as its failure. mktime carries days past the
  // end of a month, so "2001/02/30" is accepted as 2 March.
  time_t t = *p ? -1 : mktime(&tm);
  if (t == static_cast<time_t>(-1) || t > INT_MAX || t < INT_MIN) {
    e->Set(MsgSupp::InvalidDate) << text;
    return;
  }
  seconds = static_cast<int>(t);
  dateOnly = only;
}

void DateTime::Fmt(char *buf) const {
  struct tm tm;
  if (!LocalTime(seconds, &tm)) {
    std::strcpy(buf, "1970/01/01");
    return;
  }
  // 32 bytes always suffice: the fields of an int time are small.
  char text[80];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  CopyOut(buf, text);
}

void DateTime::FmtDay(char *buf) const {
  struct tm tm;
  if (!LocalTime(seconds, &tm)) {
    std::strcpy(buf, "1970/01/01");
    return;
  }
  char text[48];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  CopyOut(buf, text);
}

void DateTime::FmtTz(char *buf) const {
  struct tm tm;
  buf[0] = 0;
  if (!LocalTime(seconds, &tm)) return;
  long minutes = tm.tm_gmtoff / 60;
  // Division and remainder truncate toward zero and keep the sign: 19800 seconds are 330 minutes,
  // printed "+0530", and -210 minutes print "-0330".
  int n = std::snprintf(buf, 32, "%+05ld", minutes / 60 * 100 + minutes % 60);
  // Zone names in a national character set are left out.
  if (tm.tm_zone && static_cast<unsigned char>(tm.tm_zone[0]) < 0x80 && tm.tm_zone[0])
    std::snprintf(buf + n, 32 - n, " %s", tm.tm_zone);
}

long DateTime::Localize(long t) { return t - CentralOffset(); }

long DateTime::Centralize(long t) { return t + CentralOffset(); }
