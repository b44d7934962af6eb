// A calendar date and time of day with the offset of its time zone, in the proleptic Gregorian calendar: set to
// the current local time, taken from a SYSTEMTIME, or read from text of the form D:YYYYMMDDHHmmSS+HH'mm'; moved
// by days or seconds, converted to UTC and compared. A local time carries the offset of the local zone in force at
// that date and time, daylight saving time included. A text is taken only when the date and time it leaves are
// real ones; fields that it does not reach keep their values.
#ifndef APP_APP_DATETIME_H
#define APP_APP_DATETIME_H

#include <windows.h>

#include <cstdint>

#include "tvcrt/tv_basic_bstring.h"

// The offset h hours m minutes in seconds: h × 3600 + m × 60 for h ≥ 0, h × 3600 − m × 60 for h < 0 (the
// minutes are a magnitude and the hours carry the sign).
int32_t TV_TimeZoneSeconds(int8_t zoneHours, uint8_t zoneMinutes);

// Divisible by 400, or by 4 and not by 100.
bool TV_IsLeapYear(int16_t year);
// 366 or 365.
int32_t TV_DaysInYear(int16_t year);
// 28 to 31 for months 1 to 12, 0 for any other month.
int32_t TV_DaysInMonth(int16_t year, uint8_t month);

class CTV_DateTime {
 public:
  // The current local time and offset, then as much of the text as it holds (see Parse). When the text gives a
  // date but no zone, the offset is the local one in force at that date and time.
  explicit CTV_DateTime(const CTV_ByteString& bsText);
  // FromSystemTime.
  explicit CTV_DateTime(const SYSTEMTIME& st);
  CTV_DateTime(const CTV_DateTime& other) = default;
  CTV_DateTime& operator=(const CTV_DateTime& other) = default;

  // The current local date and time with the local offset in force now (daylight saving time included).
  void SetNow();
  // Date and time of day from the record (day of week and milliseconds ignored), taken as local time, with the
  // local offset in force at that date and time; outside the years the runtime can show (1970 to 3000), the
  // local standard offset.
  void FromSystemTime(const SYSTEMTIME& st);

  // Reads text of the form D:YYYYMMDDHHmmSS+HH'mm' from its first ASCII digit: a year of up to four digits,
  // then month, day, hour, minute and second of two digits each (other characters before and between their
  // digits are skipped), then '+' or '-', the zone's hours, an apostrophe and its minutes. Reading stops at the
  // end of the text, at a field with fewer digits than it takes, or at a character other than the sign or the
  // apostrophe where one of them belongs; the fields after it keep their values. The fields read are taken only
  // when the value they leave is a real date and time: month 1 to 12, day 1 to the month's length (29 February
  // in leap years only), hour 0 to 23, minute and second 0 to 59. Returns true when the text was taken; false,
  // with nothing changed, for a text without a digit or out of range.
  bool Parse(const CTV_ByteString& bsText);

  // Whether month, day, hour, minute and second are in their ranges (the day for the month and year).
  bool IsValid() const;

  // Moves the date by a count of days, forward or back, across months, years and leap days.
  CTV_DateTime& AddDays(int16_t days);
  // Moves the time of day by a count of seconds, carrying whole days into the date.
  CTV_DateTime& AddSeconds(int32_t seconds);

  // The same moment in UTC: a copy moved back by its offset, with both zone fields 0.
  CTV_DateTime ToUTC() const;
  // Whether this moment is the same as the other or later, both taken in UTC.
  bool IsNotEarlierThan(const CTV_DateTime& other) const;

  uint16_t m_Year = 0;
  uint8_t m_Month = 0;   // 1 to 12
  uint8_t m_Day = 0;     // 1 to the month's length
  uint8_t m_Hour = 0;    // 0 to 23
  uint8_t m_Minute = 0;  // 0 to 59
  uint8_t m_Second = 0;  // 0 to 59
  // The offset of the local time east of UTC: whole hours, which carry the sign of the whole offset, and the
  // remaining minutes as a magnitude.
  int8_t m_TimeZoneHour = 0;
  uint8_t m_TimeZoneMinute = 0;

 private:
  // What Parse reached: nothing, the date and time, or the zone's sign as well.
  enum class ParseReach { kNothing, kDateTime, kZone };
  ParseReach ParseFields(const CTV_ByteString& bsText);
  // The local offset in force at the value's date and time taken as local time.
  void SetLocalTimeZone();
  // The local offset in force at a time (seconds since 1970 UTC); the standard one for a time the runtime cannot
  // show.
  void SetLocalTimeZoneAt(int64_t time);
};

#endif  // APP_APP_DATETIME_H
