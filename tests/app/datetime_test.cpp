// The date-time value: parsing, the calendar, moving by days and seconds, UTC and comparison.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "app/app_datetime.h"
#include "common/test_support.h"

namespace {

struct Fields {
  int year, month, day, hour, minute, second, zoneHour, zoneMinute;
  bool operator==(const Fields& o) const {
    return year == o.year && month == o.month && day == o.day && hour == o.hour && minute == o.minute &&
           second == o.second && zoneHour == o.zoneHour && zoneMinute == o.zoneMinute;
  }
};

std::ostream& operator<<(std::ostream& os, const Fields& f) {
  return os << f.year << "-" << f.month << "-" << f.day << " " << f.hour << ":" << f.minute << ":" << f.second
            << " zone " << f.zoneHour << "'" << f.zoneMinute;
}

Fields Of(const CTV_DateTime& v) {
  return {v.m_Year, v.m_Month, v.m_Day, v.m_Hour, v.m_Minute, v.m_Second, v.m_TimeZoneHour, v.m_TimeZoneMinute};
}

// A value with every field given.
CTV_DateTime Make(const Fields& f) {
  SYSTEMTIME st = {};
  CTV_DateTime v(st);
  v.m_Year = static_cast<uint16_t>(f.year);
  v.m_Month = static_cast<uint8_t>(f.month);
  v.m_Day = static_cast<uint8_t>(f.day);
  v.m_Hour = static_cast<uint8_t>(f.hour);
  v.m_Minute = static_cast<uint8_t>(f.minute);
  v.m_Second = static_cast<uint8_t>(f.second);
  v.m_TimeZoneHour = static_cast<int8_t>(f.zoneHour);
  v.m_TimeZoneMinute = static_cast<uint8_t>(f.zoneMinute);
  return v;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int* year, int* month, int* day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (*month <= 2));
}

TEST(Calendar, LeapYearsAndMonthLengths) {
  struct Case {
    int16_t year;
    bool leap;
  } years[] = {{2000, true}, {1900, false}, {2012, true}, {2013, false}, {2100, false},
               {2400, true}, {1600, true},  {4, true},     {0, true},     {-4, true}};
  for (const Case& c : years) {
    EXPECT_EQ(c.leap, TV_IsLeapYear(c.year)) << c.year;
    EXPECT_EQ(c.leap ? 366 : 365, TV_DaysInYear(c.year)) << c.year;
  }
  const int lengths[] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0, 0};
  for (int month = 0; month <= 14; ++month) {
    EXPECT_EQ(lengths[month], TV_DaysInMonth(2013, static_cast<uint8_t>(month))) << month;
    EXPECT_EQ(month == 2 ? 29 : lengths[month], TV_DaysInMonth(2012, static_cast<uint8_t>(month))) << month;
  }
  EXPECT_EQ(0, TV_DaysInMonth(2013, 255));
}

TEST(Calendar, TimeZoneSeconds) {
  EXPECT_EQ(8 * 3600, TV_TimeZoneSeconds(8, 0));
  EXPECT_EQ(5 * 3600 + 30 * 60, TV_TimeZoneSeconds(5, 30));
  EXPECT_EQ(-(3 * 3600 + 30 * 60), TV_TimeZoneSeconds(-3, 30));
  EXPECT_EQ(30 * 60, TV_TimeZoneSeconds(0, 30));
  EXPECT_EQ(0, TV_TimeZoneSeconds(0, 0));
}

class DateTimeTest : public ::testing::Test {
 protected:
  tvtest::ScopedTimeZone zone_{"ABC-5:30"};  // local standard time 5 hours 30 minutes east of UTC
};

TEST_F(DateTimeTest, ParseForms) {
  const Fields start = {1999, 9, 9, 9, 9, 9, 1, 15};
  struct Case {
    const char* text;
    Fields expected;
  } cases[] = {
      {"D:20140102030405+08'00'", {2014, 1, 2, 3, 4, 5, 8, 0}},
      {"20140102030405+08'00'", {2014, 1, 2, 3, 4, 5, 8, 0}},
      {"xyz 20140102030405-05'30'", {2014, 1, 2, 3, 4, 5, -5, 30}},
      {"D:2014-01-02 03:04:05+08'00'", {2014, 1, 2, 3, 4, 5, 8, 0}},     // separators between the fields
      {"D:2014/01/02T03.04.05+08'00'", {2014, 1, 2, 3, 4, 5, 8, 0}},
      {"D:2014-0-1-0-2", {2014, 1, 2, 9, 9, 9, 1, 15}},                  // and between the digits of a field
      {"D:20140102030405Z", {2014, 1, 2, 3, 4, 5, 1, 15}},              // "Z" keeps the offset
      {"D:20140102030405", {2014, 1, 2, 3, 4, 5, 1, 15}},
      {"D:20140102", {2014, 1, 2, 9, 9, 9, 1, 15}},                      // ends after the day
      {"D:2014", {2014, 9, 9, 9, 9, 9, 1, 15}},
      {"D:201", {201, 9, 9, 9, 9, 9, 1, 15}},                            // fewer than four year digits
      {"D:201x0102", {201, 9, 9, 9, 9, 9, 1, 15}},
      {"D:2014010", {1999, 9, 9, 9, 9, 9, 1, 15}},                       // day 0 (one digit, then the end)
      {"D:20140102030405+8'00'", {2014, 1, 2, 3, 4, 5, 8, 15}},         // one digit of the zone's hours
      {"D:20140102030405+", {2014, 1, 2, 3, 4, 5, 0, 15}},
      {"D:20140102030405+08", {2014, 1, 2, 3, 4, 5, 8, 15}},
      {"D:20140102030405+08:00", {2014, 1, 2, 3, 4, 5, 8, 15}},         // no apostrophe
      {"D:20140102030405+08'", {2014, 1, 2, 3, 4, 5, 8, 0}},
      {"D:20140102030405+08'4", {2014, 1, 2, 3, 4, 5, 8, 4}},
      {"D:20140102030405-00'30'", {2014, 1, 2, 3, 4, 5, 0, 30}},        // no sign for less than an hour
      {"D:99999999999999+99'99'", {1999, 9, 9, 9, 9, 9, 1, 15}},        // out of range: refused whole
      {"D:20141332256161", {1999, 9, 9, 9, 9, 9, 1, 15}},
      {"D:20141231235959-12'00'", {2014, 12, 31, 23, 59, 59, -12, 0}},  // the last second of a year
      {"", {1999, 9, 9, 9, 9, 9, 1, 15}},
      {"D:no digits", {1999, 9, 9, 9, 9, 9, 1, 15}},
  };
  for (const Case& c : cases) {
    CTV_DateTime value = Make(start);
    const bool taken = value.Parse(CTV_ByteString(c.text));
    EXPECT_EQ(c.expected, Of(value)) << c.text;
    EXPECT_EQ(taken, !(c.expected == start)) << c.text;
  }
}

// A text is taken only when the date and time it leaves are real: the month's length in its year (leap years by
// the Gregorian rule), hours up to 23, minutes and seconds up to 59. A refused text changes nothing.
TEST_F(DateTimeTest, ParseRefusesDatesAndTimesThatDoNotExist) {
  const Fields start = {2001, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char* text;
    bool taken;
    Fields expected;
  } cases[] = {
      {"D:20140430120000", true, {2014, 4, 30, 12, 0, 0, 7, 8}},
      {"D:20140431120000", false, start},  // 31 April
      {"D:20140631", false, start},        // 31 June
      {"D:20140931", false, start},
      {"D:20141131", false, start},
      {"D:20141231", true, {2014, 12, 31, 4, 5, 6, 7, 8}},
      {"D:20000229", true, {2000, 2, 29, 4, 5, 6, 7, 8}},  // divisible by 400: a leap year
      {"D:19000229", false, start},                        // divisible by 100 only: none
      {"D:20120229", true, {2012, 2, 29, 4, 5, 6, 7, 8}},
      {"D:20130229", false, start},
      {"D:20130228", true, {2013, 2, 28, 4, 5, 6, 7, 8}},
      {"D:20140230", false, start},
      {"D:20140101240000", false, start},  // 24:00
      {"D:20140101235959", true, {2014, 1, 1, 23, 59, 59, 7, 8}},
      {"D:20140101006000", false, start},  // minute 60
      {"D:20140101000060", false, start},  // second 60
      {"D:20140001", false, start},        // month 0
      {"D:20141301", false, start},        // month 13
      {"D:20140100", false, start},        // day 0
      {"D:20140132", false, start},
      {"D:201402", true, {2014, 2, 3, 4, 5, 6, 7, 8}},  // ends after the month: the day kept (3) fits...
  };
  for (const Case& c : cases) {
    CTV_DateTime value = Make(start);
    EXPECT_EQ(c.taken, value.Parse(CTV_ByteString(c.text))) << c.text;
    EXPECT_EQ(c.expected, Of(value)) << c.text;
  }
  // ...but what a text leaves is judged whole: a kept day of 31 does not fit February.
  CTV_DateTime kept = Make({2001, 1, 31, 0, 0, 0, 0, 0});
  EXPECT_FALSE(kept.Parse(CTV_ByteString("D:201402")));
  EXPECT_EQ((Fields{2001, 1, 31, 0, 0, 0, 0, 0}), Of(kept));
  EXPECT_TRUE(kept.Parse(CTV_ByteString("D:201403")));
  EXPECT_EQ((Fields{2014, 3, 31, 0, 0, 0, 0, 0}), Of(kept));

  // The constructor starts from now; a refused text leaves it there.
  CTV_DateTime refused(CTV_ByteString("D:20140431120000+02'00'"));
  EXPECT_TRUE(refused.IsValid());
  EXPECT_GE(refused.m_Year, 2024);
}

TEST_F(DateTimeTest, ConstructionStartsFromNowAndTheLocalOffset) {
  CTV_DateTime now(CTV_ByteString(""));
  EXPECT_EQ(5, now.m_TimeZoneHour);
  EXPECT_EQ(30, now.m_TimeZoneMinute);
  EXPECT_GE(now.m_Year, 2014);

  CTV_DateTime dayOnly(CTV_ByteString("D:20140102"));
  EXPECT_EQ(2014, dayOnly.m_Year);
  EXPECT_EQ(5, dayOnly.m_TimeZoneHour);
  EXPECT_EQ(30, dayOnly.m_TimeZoneMinute);
  EXPECT_LT(dayOnly.m_Hour, 24);

  SYSTEMTIME st = {2014, 1, 4, 2, 3, 4, 5, 999};
  EXPECT_EQ((Fields{2014, 1, 2, 3, 4, 5, 5, 30}), Of(CTV_DateTime(st)));
}

// The local offset of a value is the one in force at its own date and time, daylight saving time included: a
// summer and a winter date in zones set through TZ, north and south of the equator, and zones without it.
TEST(DateTimeZone, LocalOffsetIsTheOneInForceAtTheDate) {
  struct Case {
    const char* tz;
    int winterHours, winterMinutes;  // on 15 January 2014, 12:00 local time
    int summerHours, summerMinutes;  // on 1 July 2014, 12:00 local time
  } cases[] = {
      {"UTC0", 0, 0, 0, 0},
      {"EST5EDT,M3.2.0,M11.1.0", -5, 0, -4, 0},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1, 0, 2, 0},
      {"NST3:30NDT,M3.2.0,M11.1.0", -3, 30, -2, 30},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", 11, 0, 10, 0},  // southern summer in January
      {"ABC-14", 14, 0, 14, 0},
      {"ABC-5:45", 5, 45, 5, 45},
      {"ABC0:30", 0, 30, 0, 30},  // west of UTC, but less than an hour shows without a sign
  };
  const SYSTEMTIME winter = {2014, 1, 3, 15, 12, 0, 0, 0};
  const SYSTEMTIME summer = {2014, 7, 2, 1, 12, 0, 0, 0};
  for (const Case& c : cases) {
    tvtest::ScopedTimeZone zone(c.tz);
    const Fields winterFields = {2014, 1, 15, 12, 0, 0, c.winterHours, c.winterMinutes};
    const Fields summerFields = {2014, 7, 1, 12, 0, 0, c.summerHours, c.summerMinutes};
    EXPECT_EQ(winterFields, Of(CTV_DateTime(winter))) << c.tz;
    EXPECT_EQ(summerFields, Of(CTV_DateTime(summer))) << c.tz;
    // A text without a zone is a local time of its own date.
    EXPECT_EQ(winterFields, Of(CTV_DateTime(CTV_ByteString("D:20140115120000")))) << c.tz;
    EXPECT_EQ(summerFields, Of(CTV_DateTime(CTV_ByteString("D:20140701120000")))) << c.tz;
    // ToUTC moves by that offset: 12:00 local is 12:00 minus the offset in UTC, winter and summer alike.
    CTV_DateTime utc = CTV_DateTime(summer).ToUTC();
    const int summerOffset = TV_TimeZoneSeconds(static_cast<int8_t>(c.summerHours), static_cast<uint8_t>(c.summerMinutes));
    const int expectedMinutes = 12 * 60 - summerOffset / 60;
    EXPECT_EQ(expectedMinutes, (DaysFromCivil(utc.m_Year, utc.m_Month, utc.m_Day) - DaysFromCivil(2014, 7, 1)) * 1440 +
                                   utc.m_Hour * 60 + utc.m_Minute)
        << c.tz;
  }
}

TEST(DateTimeZone, SummerAndWinterMomentsCompareInUtc) {
  tvtest::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  // 12:00 local in summer is 10:00 UTC, in winter 11:00 UTC.
  EXPECT_EQ((Fields{2014, 7, 1, 10, 0, 0, 0, 0}), Of(CTV_DateTime(CTV_ByteString("D:20140701120000")).ToUTC()));
  EXPECT_EQ((Fields{2014, 1, 15, 11, 0, 0, 0, 0}), Of(CTV_DateTime(CTV_ByteString("D:20140115120000")).ToUTC()));
  CTV_DateTime local(CTV_ByteString("D:20140701120000"));
  CTV_DateTime given(CTV_ByteString("D:20140701100000+00'00'"));
  EXPECT_TRUE(local.IsNotEarlierThan(given));
  EXPECT_TRUE(given.IsNotEarlierThan(local));
  // A zone in the text is kept, whatever the local rules say.
  EXPECT_EQ((Fields{2014, 7, 1, 12, 0, 0, 1, 0}), Of(CTV_DateTime(CTV_ByteString("D:20140701120000+01'00'"))));
  // Around the change: 01:59 on 30 March 2014 is winter time, 03:00 is summer time.
  EXPECT_EQ(1, CTV_DateTime(CTV_ByteString("D:20140330015900")).m_TimeZoneHour);
  EXPECT_EQ(2, CTV_DateTime(CTV_ByteString("D:20140330030000")).m_TimeZoneHour);
  // Outside the years the runtime can show, the standard offset.
  const SYSTEMTIME early = {1960, 7, 5, 1, 12, 0, 0, 0};
  EXPECT_EQ(1, CTV_DateTime(early).m_TimeZoneHour);
}

TEST(DateTimeZone, NowCarriesTheOffsetInForceNow) {
  for (const char* tz : {"CET-1CEST,M3.5.0,M10.5.0/3", "AEST-10AEDT,M10.1.0,M4.1.0/3", "EST5EDT,M3.2.0,M11.1.0"}) {
    tvtest::ScopedTimeZone zone(tz);
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    CTV_DateTime value(CTV_ByteString(""));
    EXPECT_EQ(local.tm_gmtoff, TV_TimeZoneSeconds(value.m_TimeZoneHour, value.m_TimeZoneMinute)) << tz;
  }
}

TEST_F(DateTimeTest, AddDaysCases) {
  struct Case {
    int year, month, day, days;
    int toYear, toMonth, toDay;
  } cases[] = {
      {2013, 12, 31, 1, 2014, 1, 1},    {2014, 1, 1, -1, 2013, 12, 31},  {2020, 2, 28, 1, 2020, 2, 29},
      {2021, 2, 28, 1, 2021, 3, 1},     {2020, 2, 29, 366, 2021, 3, 1},  {2020, 3, 1, -1, 2020, 2, 29},
      {2020, 2, 29, 1461, 2024, 2, 29}, {2024, 2, 29, -1461, 2020, 2, 29},
      {2020, 2, 29, -366, 2019, 2, 28}, {2020, 2, 29, 365, 2021, 2, 28}, {2020, 2, 29, -365, 2019, 3, 1},
      {2014, 5, 17, 0, 2014, 5, 17},    {2000, 1, 1, 32767, 2089, 9, 17}, {2000, 1, 1, -32768, 1910, 4, 15},
  };
  for (const Case& c : cases) {
    CTV_DateTime value = Make({c.year, c.month, c.day, 10, 20, 30, 2, 0});
    value.AddDays(static_cast<int16_t>(c.days));
    EXPECT_EQ((Fields{c.toYear, c.toMonth, c.toDay, 10, 20, 30, 2, 0}), Of(value))
        << c.year << "-" << c.month << "-" << c.day << " + " << c.days;
  }
}

TEST_F(DateTimeTest, AddDaysAgreesWithTheCalendarEverywhere) {
  const int counts[] = {1, 2, 27, 28, 29, 30, 31, 59, 60, 61, 364, 365, 366, 367, 730, 731, 1095, 1096, 1460,
                        1461, 1462, 10000, 32767};
  for (int64_t day = DaysFromCivil(1895, 1, 1); day < DaysFromCivil(2105, 1, 1); day += 3) {
    int year, month, dayOfMonth;
    CivilFromDays(day, &year, &month, &dayOfMonth);
    for (int count : counts) {
      for (int sign : {1, -1}) {
        const int n = sign * count;
        if (n < -32768) continue;
        CTV_DateTime value = Make({year, month, dayOfMonth, 0, 0, 0, 0, 0});
        value.AddDays(static_cast<int16_t>(n));
        int y2, m2, d2;
        CivilFromDays(day + n, &y2, &m2, &d2);
        ASSERT_EQ((Fields{y2, m2, d2, 0, 0, 0, 0, 0}), Of(value)) << Fields{year, month, dayOfMonth, 0, 0, 0, 0, 0}
                                                                 << " + " << n;
      }
    }
  }
}

TEST_F(DateTimeTest, AddDaysOnFieldsOutOfRange) {
  // Parsed values are not range-checked. Moving them ends; forward, the date then lies in a real month.
  for (int month : {0, 13, 255}) {
    for (int day : {0, 32, 255}) {
      for (int n : {1, 400, 32767}) {
        CTV_DateTime value = Make({2014, month, day, 0, 0, 0, 0, 0});
        value.AddDays(static_cast<int16_t>(n));
        EXPECT_GE(value.m_Month, 1) << month << " " << day << " " << n;
        EXPECT_LE(value.m_Month, 12) << month << " " << day << " " << n;
        EXPECT_GE(value.m_Day, 1) << month << " " << day << " " << n;
        EXPECT_LE(value.m_Day, TV_DaysInMonth(static_cast<int16_t>(value.m_Year), value.m_Month));
        value = Make({2014, month, day, 0, 0, 0, 0, 0});
        value.AddDays(static_cast<int16_t>(-n));
      }
    }
  }
}

TEST_F(DateTimeTest, AddSecondsCases) {
  struct Case {
    Fields from;
    int32_t seconds;
    Fields to;
  } cases[] = {
      {{2013, 12, 31, 23, 59, 59, 0, 0}, 1, {2014, 1, 1, 0, 0, 0, 0, 0}},
      {{2014, 1, 1, 0, 0, 0, 0, 0}, -1, {2013, 12, 31, 23, 59, 59, 0, 0}},
      {{2014, 3, 1, 0, 0, 0, 0, 0}, -1, {2014, 2, 28, 23, 59, 59, 0, 0}},
      {{2016, 2, 28, 12, 0, 0, 0, 0}, 86400, {2016, 2, 29, 12, 0, 0, 0, 0}},
      {{2016, 2, 28, 12, 0, 0, 0, 0}, 2 * 86400, {2016, 3, 1, 12, 0, 0, 0, 0}},
      {{2014, 6, 15, 10, 30, 0, 0, 0}, -86400 * 2 - 1, {2014, 6, 13, 10, 29, 59, 0, 0}},
      {{2014, 6, 15, 10, 30, 0, 0, 0}, 0, {2014, 6, 15, 10, 30, 0, 0, 0}},
      {{2014, 6, 15, 10, 30, 0, 0, 0}, 3599, {2014, 6, 15, 11, 29, 59, 0, 0}},
      {{1970, 1, 1, 0, 0, 0, 0, 0}, INT32_MAX, {2038, 1, 19, 3, 14, 7, 0, 0}},
      {{1970, 1, 1, 0, 0, 0, 0, 0}, INT32_MIN, {1901, 12, 13, 20, 45, 52, 0, 0}},
      {{2014, 1, 1, 99, 99, 99, 0, 0}, 1, {2014, 1, 5, 4, 40, 40, 0, 0}},  // fields out of range are carried
  };
  for (const Case& c : cases) {
    CTV_DateTime value = Make(c.from);
    value.AddSeconds(c.seconds);
    EXPECT_EQ(c.to, Of(value)) << c.from << " + " << c.seconds;
  }
}

TEST_F(DateTimeTest, ToUtc) {
  CTV_DateTime value(CTV_ByteString("D:20140102030405+08'00'"));
  EXPECT_EQ((Fields{2014, 1, 2, 3, 4, 5, 8, 0}), Of(value));
  EXPECT_EQ((Fields{2014, 1, 1, 19, 4, 5, 0, 0}), Of(value.ToUTC()));
  EXPECT_EQ((Fields{2014, 1, 2, 3, 4, 5, 8, 0}), Of(value));  // the value itself stays

  struct Case {
    const char* text;
    Fields utc;
  } cases[] = {
      {"D:20131231220000-05'30'", {2014, 1, 1, 3, 30, 0, 0, 0}},
      {"D:20140101003000+00'45'", {2013, 12, 31, 23, 45, 0, 0, 0}},
      {"D:20160301010000+02'00'", {2016, 2, 29, 23, 0, 0, 0, 0}},
      {"D:20140615120000+00'00'", {2014, 6, 15, 12, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.utc, Of(CTV_DateTime(CTV_ByteString(c.text)).ToUTC())) << c.text;
}

TEST_F(DateTimeTest, Comparison) {
  struct Case {
    const char* a;
    const char* b;
    bool aNotEarlier, bNotEarlier;
  } cases[] = {
      {"D:20140101100000+02'00'", "D:20140101080000+00'00'", true, true},  // the same moment
      {"D:20140101100000", "D:20140101100000", true, true},
      {"D:20140101100001+00'00'", "D:20140101100000+00'00'", true, false},
      {"D:20140102000000+00'00'", "D:20140101235959+00'00'", true, false},
      {"D:20140201000000+00'00'", "D:20140131235959+00'00'", true, false},
      {"D:20150101000000+00'00'", "D:20141231235959+00'00'", true, false},
      {"D:20140101010000+02'00'", "D:20131231230001+00'00'", false, true},  // across a year in UTC
      {"D:65000101000000+00'00'", "D:20140101000000+00'00'", true, false},  // years above 32767 keep order
  };
  for (const Case& c : cases) {
    CTV_DateTime a{CTV_ByteString(c.a)}, b{CTV_ByteString(c.b)};
    EXPECT_EQ(c.aNotEarlier, a.IsNotEarlierThan(b)) << c.a << " vs " << c.b;
    EXPECT_EQ(c.bNotEarlier, b.IsNotEarlierThan(a)) << c.b << " vs " << c.a;
  }
}

TEST_F(DateTimeTest, CopiesAreIndependent) {
  CTV_DateTime a(CTV_ByteString("D:20140102030405+08'00'"));
  CTV_DateTime b(a);
  b.AddDays(1);
  EXPECT_EQ(2, a.m_Day);
  a = b;
  EXPECT_EQ(3, a.m_Day);
}

}  // namespace
