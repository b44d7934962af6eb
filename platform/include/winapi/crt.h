// The C runtime helpers that the libraries call and that Linux does not have for 16-bit text (or at all): length,
// search and case functions over char16_t text, integer to text, and bounded printf-style formatting with the
// platform's rules. Case mapping touches only the ASCII letters.
#ifndef TV_WINAPI_CRT_H
#define TV_WINAPI_CRT_H

#include <cstdarg>
#include <cstddef>

// What the case-blind compare answers for a null argument.
#define _NLSCMPERROR 0x7fffffff

// Units before the terminating NUL unit.
size_t wcslen(const char16_t* str);

// The first occurrence of unit ch (the terminating NUL when ch is 0), or null.
const char16_t* wcschr(const char16_t* str, char16_t ch);
char16_t* wcschr(char16_t* str, char16_t ch);

// The first occurrence of the text find (str itself when find is empty), or null.
const char16_t* wcsstr(const char16_t* str, const char16_t* find);
char16_t* wcsstr(char16_t* str, const char16_t* find);

// Compares with 'A'...'Z' taken as 'a'...'z', units as unsigned values: below 0, 0 or above 0.
int _wcsicmp(const char16_t* str1, const char16_t* str2);

// Maps 'a'...'z' to 'A'...'Z' in place and returns str.
char16_t* _wcsupr(char16_t* str);

// Maps 'A'...'Z' to 'a'...'z' in place and returns str.
char* _strlwr(char* str);

// Writes value in radix 2 to 36 (lower-case digits) with a terminating NUL and returns buffer. Only radix 10
// writes a sign; other radixes show the value's 32 bits as unsigned. An invalid radix writes an empty text.
char* _itoa(int value, char* buffer, int radix);

// Printf-style formatting with the platform's rules:
// - "%s" is text of the formatter's own width and "%S" the other width; "h" forces 8-bit text and "l" 16-bit
//   text (so "%ls" is 16-bit text in both); "%c" and "%C" likewise for one character. 16-bit text written into
//   8-bit output gives one byte per unit, units above 0xFF becoming '?'; 8-bit text written into 16-bit output
//   widens each byte. A null text prints "(null)".
// - Integer sizes: none, "h" or "l" read a 32-bit int ("l" is 32-bit, as long is there), "I64" or "ll" a 64-bit
//   one; "%p" prints a pointer as 16 upper-case hexadecimal digits; "F", "L" and "N" are accepted and ignored
//   (floating-point conversions always read a double).
// - "%n" is refused: nothing is written through its pointer and the call fails.
// - Any other conversion character is copied as it stands and reads no argument.
// - Flags and a width from "*" may come in any order after the "%"; a width that came from "*" as nonzero is not
//   followed by digits.
// At most count characters are written. The result is the length written, with a terminating NUL when there was
// room for one; -1 when the text did not fit (count characters written, no NUL) or on a refused conversion (the
// output is then empty). A null buffer with count 0 measures: the result is the full length.
int _snprintf(char* buffer, size_t count, const char* format, ...);
int _vsnprintf(char* buffer, size_t count, const char* format, va_list args);
int _snwprintf(char16_t* buffer, size_t count, const char16_t* format, ...);
int _vsnwprintf(char16_t* buffer, size_t count, const char16_t* format, va_list args);

#endif  // TV_WINAPI_CRT_H
