/*
 * Parses an optional minus and decimal digits in unsigned arithmetic and negates at the end, so
 * wrapping is defined: "4294967297" gives 1.
 */
#include "tvcrt/tv_atoi.h"

namespace {

template <typename Char>
int32_t ParseDecimal(const Char* str) {
  if (!str) return 0;
  bool negative = false;
  if (*str == '-') {
    negative = true;
    ++str;
  }
  uint32_t value = 0;
  for (; *str >= '0' && *str <= '9'; ++str) value = value * 10u + static_cast<uint32_t>(*str - '0');
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

}  // namespace

int32_t TV_StrToInt(const char* str) { return ParseDecimal(str); }

int32_t TV_StrToInt(const char16_t* str) { return ParseDecimal(str); }
