// Code-page conversion between 8-bit text and UTF-16: the process's ANSI code page (code page 0), the Japanese,
// Simplified Chinese, Korean and Traditional Chinese double-byte code pages 932, 936, 949 and 950, and UTF-8.
//
// With flags 0 a character that the target cannot represent, or input that is not valid in the source code
// page, is replaced by the code page's default character instead of failing the conversion:
//   to UTF-16 from 932, 936, 949 or 950: U+30FB for each undefined byte or double-byte pair;
//   to UTF-16 from UTF-8: U+FFFD for each maximal invalid subsequence;
//   from UTF-16 to 932, 936, 949 or 950: "?" (or the caller's default character);
//   from UTF-16 to UTF-8: the three bytes of U+FFFD for an unpaired surrogate.
// A length of -1 means the input runs to its terminating NUL, which is converted too and counted. An output
// size of 0 asks only for the length of the result. Other flags and other code pages are refused.
#ifndef TV_WINAPI_CODEPAGE_H
#define TV_WINAPI_CODEPAGE_H

#include "winapi/types.h"

#define CP_ACP 0
#define CP_UTF8 65001

// The code page that code page 0 stands for.
UINT WINAPI GetACP();

// Returns the number of UTF-16 units written (or needed when cchWideChar is 0); 0 on failure, with the reason
// in GetLastError: ERROR_INVALID_PARAMETER, ERROR_INVALID_FLAGS or ERROR_INSUFFICIENT_BUFFER.
int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar);

// Returns the number of bytes written (or needed when cbMultiByte is 0); 0 on failure, as above. For the
// double-byte code pages lpDefaultChar (one character, or null for "?") replaces what cannot be represented and
// *lpUsedDefaultChar tells whether that happened; for UTF-8 both must be null.
int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                               LPBOOL lpUsedDefaultChar);

#endif  // TV_WINAPI_CODEPAGE_H
