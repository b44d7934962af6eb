// The C runtime's calendar time: the time-zone difference from TZ, local time and its range, SYSTEMTIME's
// layout.
#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <cstddef>

#include "common/test_support.h"

namespace {

using tvtest::ScopedTimeZone;

// The CRT's time-zone difference is the seconds added to local standard time to reach UTC, so
// zones east of Greenwich come out negative: IST-5:30 gives -(18000 + 1800) = -19800. The
// daylight-saving part of EST5EDT leaves its 18000 unchanged.
TEST(CrtTime, TimeZoneDifferenceIsUtcMinusLocalStandardTime) {
  struct Case {
    const char* tz;
    LONG seconds;
  } cases[] = {
      {"UTC0", 0},
      {"EST5EDT", 5 * 3600},              // daylight saving time is not part of it
      {"IST-5:30", -(5 * 3600 + 30 * 60)},
      {"NST3:30NDT", 3 * 3600 + 30 * 60},
      {"ABC-14", -14 * 3600},
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.tz);
    // _tzset makes the CRT read TZ again; without it, the difference from an earlier zone could be
    // reported.
    _tzset();
    // Starts nonzero, so a call that succeeds without writing fails the UTC0 case, whose expected
    // value is 0.
    LONG seconds = 12345;
    EXPECT_EQ(0, _get_timezone(&seconds)) << c.tz;
    EXPECT_EQ(c.seconds, seconds) << c.tz;
  }
  EXPECT_EQ(EINVAL, _get_timezone(nullptr));
}

// In IST-5:30, 03:04:05 UTC plus 5:30 is 08:34:05 on the same day. tm_year counts from 1900, so
// 2014 is 114, and tm_mon starts at 0 for January.
TEST(CrtTime, LocalTimeOfAMoment) {
  ScopedTimeZone zone("IST-5:30");
  const __time64_t moment = 1388631845;  // 2014-01-02 03:04:05 UTC
  struct tm* local = _localtime64(&moment);
  ASSERT_NE(nullptr, local);
  EXPECT_EQ(114, local->tm_year);
  EXPECT_EQ(0, local->tm_mon);
  EXPECT_EQ(2, local->tm_mday);
  EXPECT_EQ(8, local->tm_hour);
  EXPECT_EQ(34, local->tm_min);
  EXPECT_EQ(5, local->tm_sec);
}

TEST(CrtTime, LocalTimeRange) {
  ScopedTimeZone zone("UTC0");
  // The range runs from 0 to 32535215999, which the checks below place on 31 December of 1900 +
  // 1100; one second before or after it, and a null pointer, give null.
  const __time64_t first = 0, last = 32535215999, before = -1, after = 32535216000;
  ASSERT_NE(nullptr, _localtime64(&first));
  EXPECT_EQ(70, _localtime64(&first)->tm_year);
  struct tm* end = _localtime64(&last);
  ASSERT_NE(nullptr, end);
  EXPECT_EQ(1100, end->tm_year);
  EXPECT_EQ(11, end->tm_mon);
  EXPECT_EQ(31, end->tm_mday);
  EXPECT_EQ(nullptr, _localtime64(&before));
  EXPECT_EQ(nullptr, _localtime64(&after));
  EXPECT_EQ(nullptr, _localtime64(nullptr));
}

// With tm_isdst -1, _mktime64 decides whether summer time applies. With 0, the time is read as
// standard time: 12:00 at +1 is 11:00 UTC, which falls in summer, so the tm comes back as 13:00
// with tm_isdst 1.
TEST(CrtTime, TimeOfALocalCalendarTime) {
  ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");  // +1, +2 from the last Sunday of March to that of October
  struct Case {
    int year, month, day, hour, minute, isdst;
    __time64_t time;
    int isdstAfter;
  } const cases[] = {
      {2014, 1, 15, 12, 0, -1, 1389783600, 0},   // winter: 11:00 UTC
      {2014, 7, 1, 12, 0, -1, 1404208800, 1},    // summer: 10:00 UTC
      {2014, 7, 1, 12, 0, 0, 1404212400, 1},     // said to be standard time: 11:00 UTC, shown as 13:00 summer time
      {2014, 2, 31, 0, 0, -1, 1393801200, 0},    // 31 February is carried into 3 March
  };
  for (const auto& c : cases) {
    // Zeroed, so tm_sec and the fields not set below start at 0.
    struct tm local = {};
    local.tm_year = c.year - 1900;
    local.tm_mon = c.month - 1;
    local.tm_mday = c.day;
    local.tm_hour = c.hour;
    local.tm_min = c.minute;
    local.tm_isdst = c.isdst;
    EXPECT_EQ(c.time, _mktime64(&local)) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(c.isdstAfter, local.tm_isdst);
  }
  // 1 January 1969 lies before 1970, outside _mktime64's range, so the result is -1 and tm_year is
  // expected to be left as it was.
  struct tm early = {};
  early.tm_year = 69;
  early.tm_mday = 1;
  EXPECT_EQ(-1, _mktime64(&early));
  EXPECT_EQ(69, early.tm_year);
  EXPECT_EQ(-1, _mktime64(nullptr));
}

TEST(CrtTime, NowIsStoredAndReturned) {
  __time64_t stored = 0;
  __time64_t now = _time64(&stored);
  EXPECT_EQ(now, stored);
  EXPECT_GT(now, 1388534400);  // after 2014-01-01
  EXPECT_GE(_time64(nullptr), now);
}

// SYSTEMTIME is eight 2-byte WORDs in a row, so field n sits at 2 × n: wHour, the fifth, is at 8,
// and wMilliseconds, the eighth, is at 14.
TEST(SystemTime, LayoutIsEightWords) {
  EXPECT_EQ(0u, offsetof(SYSTEMTIME, wYear));
  EXPECT_EQ(2u, offsetof(SYSTEMTIME, wMonth));
  EXPECT_EQ(4u, offsetof(SYSTEMTIME, wDayOfWeek));
  EXPECT_EQ(6u, offsetof(SYSTEMTIME, wDay));
  EXPECT_EQ(8u, offsetof(SYSTEMTIME, wHour));
  EXPECT_EQ(14u, offsetof(SYSTEMTIME, wMilliseconds));
}

}  // namespace
