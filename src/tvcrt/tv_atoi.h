// Decimal text to a 32-bit integer, for byte and UTF-16 text.
#ifndef TVCRT_TV_ATOI_H
#define TVCRT_TV_ATOI_H

#include <cstdint>

// An optional leading "-" (no "+", no blanks), then decimal digits up to the first other character. The value
// wraps modulo 2^32 instead of overflowing; a null text gives 0.
int32_t TV_StrToInt(const char* str);
int32_t TV_StrToInt(const char16_t* str);

// The names the rest of the system calls.
inline int32_t TVSYS_atoi(const char* str) { return TV_StrToInt(str); }
inline int32_t TVSYS_wtoi(const char16_t* str) { return TV_StrToInt(str); }

#endif  // TVCRT_TV_ATOI_H
