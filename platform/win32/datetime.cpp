// The C runtime's calendar time over the C library's: the time-zone state is the C library's, which reads TZ
// in the same form.
#include "winapi/datetime.h"

#include <cerrno>
#include <ctime>

namespace {

// 1970-01-01 00:00:00 UTC to 3000-12-31 23:59:59 UTC: the range of the runtime's 64-bit local time.
constexpr __time64_t kLatestTime = 32535215999;

}  // namespace

void _tzset() { tzset(); }

__time64_t _time64(__time64_t* t) {
  __time64_t now = static_cast<__time64_t>(time(nullptr));
  if (t) *t = now;
  return now;
}

struct tm* _localtime64(const __time64_t* t) {
  thread_local struct tm result;
  if (!t || *t < 0 || *t > kLatestTime) return nullptr;
  time_t value = static_cast<time_t>(*t);
  return localtime_r(&value, &result);
}

__time64_t _mktime64(struct tm* local) {
  if (!local) return -1;
  struct tm normalised = *local;
  const time_t value = mktime(&normalised);
  if (value == static_cast<time_t>(-1) || value < 0 || static_cast<__time64_t>(value) > kLatestTime) return -1;
  *local = normalised;
  return static_cast<__time64_t>(value);
}

int _get_timezone(LONG* seconds) {
  if (!seconds) return EINVAL;
  *seconds = static_cast<LONG>(timezone);
  return 0;
}
