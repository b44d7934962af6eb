// Calendar time: the SYSTEMTIME record and the C runtime's 64-bit time functions with its time-zone state.
// The time zone is the environment's TZ ("tzn[+|-]hh[:mm[:ss]][dzn]", hours west of UTC) when it is set, else
// the system's own zone.
#ifndef TV_WINAPI_DATETIME_H
#define TV_WINAPI_DATETIME_H

#include <ctime>

#include "winapi/types.h"

typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;      // 1 = January
  WORD wDayOfWeek;  // 0 = Sunday
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;
static_assert(sizeof(SYSTEMTIME) == 16, "SYSTEMTIME is 16 bytes");

// Seconds since 1970-01-01 00:00:00 UTC.
typedef int64_t __time64_t;

// Reads the time zone again from the environment (or the system) into the runtime's time-zone state.
void _tzset();

// The current time; also stored through t when it is not null.
__time64_t _time64(__time64_t* t);

// The local calendar time of *t (daylight saving time applied), in a buffer of the calling thread that the next
// call overwrites. Null for a null pointer or a time before 1970-01-01 00:00:00 UTC or after 3000-12-31
// 23:59:59 UTC.
struct tm* _localtime64(const __time64_t* t);

// The time of a local calendar time: the fields of *local (any out-of-range field carried into the next one)
// taken in the current time zone, with daylight saving time as tm_isdst says (below 0: whichever is in force at
// that time). *local is normalised, tm_wday, tm_yday and tm_isdst included. -1, with *local unchanged, for a null
// pointer or a time outside the range of _localtime64.
__time64_t _mktime64(struct tm* local);

// The time-zone difference of the state that _tzset set: seconds of UTC minus local standard time (positive
// west of Greenwich). 0 on success; EINVAL, with nothing written, for a null pointer.
int _get_timezone(LONG* seconds);

#endif  // TV_WINAPI_DATETIME_H
