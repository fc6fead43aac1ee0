// A time in seconds since 1970-01-01 00:00:00 UTC, parsed from and formatted
// as local time ("2001/02/03 04:05:06"), with the conversions between the
// local clock and the server's convention for file times. Formatting writes
// into the caller's buffer: 32 bytes hold every result.

#ifndef VX_SUPPORT_DATETIME_H
#define VX_SUPPORT_DATETIME_H

class Error;

class DateTime {
 public:
  DateTime() = default;
  explicit DateTime(int t) : seconds(t) {}

  // "now", a number of seconds, or "y/m/d[ h:m:s]" (also "y/m/d:h:m:s" and
  // "m/d/y"), read as local time. On failure MsgSupp::InvalidDate with the
  // text, and the time is left as it was.
  void Set(const char *text, Error *e);
  void Set(int t) {
    seconds = t;
    dateOnly = 0;
  }
  void SetNow();

  int Value() const { return seconds; }
  // 1 when the parsed text had no time of day.
  int IsDateOnly() const { return dateOnly; }

  // "yyyy/mm/dd hh:mm:ss" in local time.
  void Fmt(char *buf) const;
  // "yyyy/mm/dd" in local time.
  void FmtDay(char *buf) const;
  // The local offset from UTC as "+hhmm", then a space and the zone name.
  void FmtTz(char *buf) const;

  // Server time to local file time, and back.
  static long Localize(long t);
  static long Centralize(long t);

 private:
  int seconds = 0;
  int dateOnly = 0;
};

#endif
