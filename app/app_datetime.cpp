#include "app/app_datetime.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;

bool IsAsciiDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (month 1 to 12).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

int32_t TV_TimeZoneSeconds(int8_t zoneHours, uint8_t zoneMinutes) {
  return zoneHours >= 0 ? zoneHours * 3600 + zoneMinutes * 60 : zoneHours * 3600 - zoneMinutes * 60;
}

bool TV_IsLeapYear(int16_t year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

int32_t TV_DaysInYear(int16_t year) { return TV_IsLeapYear(year) ? 366 : 365; }

int32_t TV_DaysInMonth(int16_t year, uint8_t month) {
  switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12:
      return 31;
    case 4: case 6: case 9: case 11:
      return 30;
    case 2:
      return TV_IsLeapYear(year) ? 29 : 28;
    default:
      return 0;
  }
}

CTV_DateTime::CTV_DateTime(const CTV_ByteString& bsText) {
  SetNow();
  // A text without a zone gives a local time: it takes the local offset of its own date, not today's.
  CTV_DateTime parsed(*this);
  const ParseReach reach = parsed.ParseFields(bsText);
  if (reach == ParseReach::kNothing || !parsed.IsValid()) return;
  *this = parsed;
  if (reach == ParseReach::kDateTime) SetLocalTimeZone();
}

CTV_DateTime::CTV_DateTime(const SYSTEMTIME& st) { FromSystemTime(st); }

void CTV_DateTime::SetLocalTimeZoneAt(int64_t time) {
  _tzset();
  int64_t east = 0;
  const __time64_t moment = time;
  const struct tm* local = _localtime64(&moment);
  if (local) {
    // The local calendar time of the moment, read as if it were UTC, minus the moment.
    east = (DaysFromCivil(1900 + static_cast<int64_t>(local->tm_year), local->tm_mon + 1, local->tm_mday) *
                kSecondsPerDay +
            local->tm_hour * 3600 + local->tm_min * 60 + local->tm_sec) -
           time;
  } else {
    LONG difference = 0;  // seconds of UTC minus local standard time
    _get_timezone(&difference);
    east = -static_cast<int64_t>(difference);
  }
  m_TimeZoneHour = static_cast<int8_t>(east / 3600);
  m_TimeZoneMinute = static_cast<uint8_t>(((east < 0 ? -east : east) % 3600) / 60);
}

void CTV_DateTime::SetLocalTimeZone() {
  _tzset();
  struct tm local = {};
  local.tm_year = m_Year - 1900;
  local.tm_mon = m_Month - 1;
  local.tm_mday = m_Day;
  local.tm_hour = m_Hour;
  local.tm_min = m_Minute;
  local.tm_sec = m_Second;
  local.tm_isdst = -1;  // whichever time is in force then
  SetLocalTimeZoneAt(_mktime64(&local));
}

void CTV_DateTime::SetNow() {
  _tzset();
  __time64_t now = _time64(nullptr);
  // The runtime answers null for a clock outside the years it can show; the date and time then stay.
  if (const struct tm* local = _localtime64(&now)) {
    m_Year = static_cast<uint16_t>(1900 + local->tm_year);
    m_Month = static_cast<uint8_t>(local->tm_mon + 1);
    m_Day = static_cast<uint8_t>(local->tm_mday);
    m_Hour = static_cast<uint8_t>(local->tm_hour);
    m_Minute = static_cast<uint8_t>(local->tm_min);
    m_Second = static_cast<uint8_t>(local->tm_sec);
  }
  SetLocalTimeZoneAt(now);
}

void CTV_DateTime::FromSystemTime(const SYSTEMTIME& st) {
  m_Year = st.wYear;
  m_Month = static_cast<uint8_t>(st.wMonth);
  m_Day = static_cast<uint8_t>(st.wDay);
  m_Hour = static_cast<uint8_t>(st.wHour);
  m_Minute = static_cast<uint8_t>(st.wMinute);
  m_Second = static_cast<uint8_t>(st.wSecond);
  SetLocalTimeZone();
}

bool CTV_DateTime::IsValid() const {
  return m_Month >= 1 && m_Month <= 12 && m_Day >= 1 &&
         m_Day <= TV_DaysInMonth(static_cast<int16_t>(m_Year), m_Month) && m_Hour <= 23 && m_Minute <= 59 &&
         m_Second <= 59;
}

bool CTV_DateTime::Parse(const CTV_ByteString& bsText) {
  CTV_DateTime parsed(*this);
  if (parsed.ParseFields(bsText) == ParseReach::kNothing || !parsed.IsValid()) return false;
  *this = parsed;
  return true;
}

CTV_DateTime::ParseReach CTV_DateTime::ParseFields(const CTV_ByteString& bsText) {
  const int32_t length = bsText.GetLength();
  const char* pText = bsText.GetCStr();
  int32_t pos = 0;
  while (pos < length && !IsAsciiDigit(pText[pos])) ++pos;
  if (pos >= length) return ParseReach::kNothing;

  // Up to `limit` digits from pos, as long as they are digits.
  auto readDigits = [&](int32_t limit, int32_t* pCount) {
    int32_t value = 0;
    *pCount = 0;
    while (pos < length && *pCount < limit && IsAsciiDigit(pText[pos])) {
      value = value * 10 + (pText[pos++] - '0');
      ++*pCount;
    }
    return value;
  };

  int32_t count = 0;
  m_Year = static_cast<uint16_t>(readDigits(4, &count));
  if (pos >= length || count < 4) return ParseReach::kDateTime;

  // Two digits each; other characters before and between them are separators.
  uint8_t* const fields[] = {&m_Month, &m_Day, &m_Hour, &m_Minute, &m_Second};
  for (uint8_t* pField : fields) {
    int32_t value = 0;
    count = 0;
    while (pos < length && count < 2) {
      if (IsAsciiDigit(pText[pos])) {
        value = value * 10 + (pText[pos] - '0');
        ++count;
      }
      ++pos;
    }
    *pField = static_cast<uint8_t>(value);
    if (pos >= length || count < 2) return ParseReach::kDateTime;
  }

  int32_t sign = 0;
  if (pText[pos] == '+') {
    sign = 1;
  } else if (pText[pos] == '-') {
    sign = -1;
  } else {
    return ParseReach::kDateTime;
  }
  ++pos;
  m_TimeZoneHour = static_cast<int8_t>(sign * readDigits(2, &count));
  if (pos >= length || count < 2) return ParseReach::kZone;
  if (pText[pos] != '\'') return ParseReach::kZone;
  ++pos;
  m_TimeZoneMinute = static_cast<uint8_t>(readDigits(2, &count));
  return ParseReach::kZone;
}

CTV_DateTime& CTV_DateTime::AddDays(int16_t days) {
  if (days == 0) return *this;

  if (days > 0) {
    int32_t n = days;
    // Whole years first. A year from a date on or before the end of February holds that February; from a later
    // date, the next year's. The year is chosen again after each step, since moving off 29 February into a
    // common year lands on 1 March.
    for (;;) {
      const int32_t referenceYear = m_Month * 100 + m_Day <= 300 ? m_Year : m_Year + 1;
      const int32_t yearLength = TV_DaysInYear(static_cast<int16_t>(referenceYear));
      if (n < yearLength) break;
      n -= yearLength;
      m_Year = static_cast<uint16_t>(m_Year + 1);
      const int32_t monthLength = TV_DaysInMonth(static_cast<int16_t>(m_Year), m_Month);
      if (m_Day > monthLength) {
        m_Day = static_cast<uint8_t>(m_Day - monthLength);
        m_Month = static_cast<uint8_t>(m_Month + 1);
      }
    }
    // Then whole months: to the first of the next month, and on while a month's length remains.
    int32_t step = TV_DaysInMonth(static_cast<int16_t>(m_Year), m_Month) - m_Day + 1;
    if (n >= step) {
      m_Day = 1;
      do {
        if (m_Month == 12) {
          m_Month = 1;
          m_Year = static_cast<uint16_t>(m_Year + 1);
        } else {
          m_Month = static_cast<uint8_t>(m_Month + 1);
        }
        n -= step;
        step = TV_DaysInMonth(static_cast<int16_t>(m_Year), m_Month);
      } while (n >= step);
    }
    m_Day = static_cast<uint8_t>(m_Day + n);
    return *this;
  }

  int32_t m = -static_cast<int32_t>(days);
  // Whole years back: from January or February the previous year's February is crossed, from a later date this
  // year's. Chosen again after each step, as going forward.
  for (;;) {
    const int32_t referenceYear = m_Month * 100 + m_Day < 300 ? m_Year - 1 : m_Year;
    const int32_t yearLength = TV_DaysInYear(static_cast<int16_t>(referenceYear));
    if (m < yearLength) break;
    m -= yearLength;
    m_Year = static_cast<uint16_t>(m_Year - 1);
    const int32_t monthLength = TV_DaysInMonth(static_cast<int16_t>(m_Year), m_Month);
    if (m_Day > monthLength) {
      m_Day = static_cast<uint8_t>(m_Day - monthLength);
      m_Month = static_cast<uint8_t>(m_Month + 1);
    }
  }
  // Then back to the last day of the month before, while the count reaches it.
  while (m >= m_Day) {
    m -= m_Day;
    if (m_Month == 1) {
      m_Month = 12;
      m_Year = static_cast<uint16_t>(m_Year - 1);
    } else {
      m_Month = static_cast<uint8_t>(m_Month - 1);
    }
    m_Day = static_cast<uint8_t>(TV_DaysInMonth(static_cast<int16_t>(m_Year), m_Month));
  }
  m_Day = static_cast<uint8_t>(m_Day - m);
  return *this;
}

CTV_DateTime& CTV_DateTime::AddSeconds(int32_t seconds) {
  if (seconds == 0) return *this;
  const int64_t total = (static_cast<int64_t>(m_Hour) * 60 + m_Minute) * 60 + m_Second + seconds;
  // Whole days rounded towards minus infinity, so that the time of day is never negative.
  int64_t days = total / kSecondsPerDay;
  if (total % kSecondsPerDay < 0) --days;
  const int64_t timeOfDay = total - days * kSecondsPerDay;
  m_Hour = static_cast<uint8_t>(timeOfDay / 3600);
  m_Minute = static_cast<uint8_t>(timeOfDay % 3600 / 60);
  m_Second = static_cast<uint8_t>(timeOfDay % 60);
  // A 32-bit count of seconds with a time of day below 256 hours carries at most 24,866 days either way.
  if (days != 0) AddDays(static_cast<int16_t>(days));
  return *this;
}

CTV_DateTime CTV_DateTime::ToUTC() const {
  CTV_DateTime utc(*this);
  utc.AddSeconds(-TV_TimeZoneSeconds(m_TimeZoneHour, m_TimeZoneMinute));
  utc.m_TimeZoneHour = 0;
  utc.m_TimeZoneMinute = 0;
  return utc;
}

bool CTV_DateTime::IsNotEarlierThan(const CTV_DateTime& other) const {
  const CTV_DateTime self = ToUTC();
  const CTV_DateTime that = other.ToUTC();
  auto dateKey = [](const CTV_DateTime& v) {
    return (static_cast<uint32_t>(v.m_Year) << 16) | (static_cast<uint32_t>(v.m_Month) << 8) | v.m_Day;
  };
  auto timeKey = [](const CTV_DateTime& v) {
    return (static_cast<uint32_t>(v.m_Hour) << 16) | (static_cast<uint32_t>(v.m_Minute) << 8) | v.m_Second;
  };
  if (dateKey(self) != dateKey(that)) return dateKey(self) > dateKey(that);
  return timeKey(self) >= timeKey(that);
}
