// Small utilities of the application: registry values read and written by path, an e-mail syntax check, XML
// escaping, the administrator test and the table of Windows version names. None keeps state between calls;
// failures show only in the result (0, false or an empty string).
#ifndef APP_APP_UTILS_H
#define APP_APP_UTILS_H

#include <afxwin.h>

#include <cstdint>

#include "tvcrt/tv_basic_bstring.h"
#include "tvcrt/tv_basic_wstring.h"

// Writers open the key (creating it and every missing key along the path) and set the value: a REG_DWORD of 4
// bytes, or a REG_SZ of the text with its terminating NUL. 1 when the key could be opened or created, else 0.
BOOL RegWriteDword(HKEY hRoot, LPCWSTR lpSubKey, LPCWSTR lpValueName, DWORD dwValue);
BOOL RegWriteString(HKEY hRoot, LPCWSTR lpSubKey, LPCWSTR lpValueName, LPCWSTR lpText);

// The 32-bit value: 0 when it cannot be read or does not fit in 4 bytes; a shorter value is zero-extended. The
// value's type is not checked.
DWORD RegReadDword(HKEY hRoot, LPCWSTR lpSubKey, LPCWSTR lpValueName);
// The text of a value of at most 128 bytes (empty when it is longer or cannot be read), cut at its first NUL and
// never beyond the bytes stored. The value's type is not checked.
CString RegReadString(HKEY hRoot, LPCWSTR lpSubKey, LPCWSTR lpValueName);

// ASCII letters and digits, '_', '-', '.' and '@'.
bool IsEmailChar(uint8_t ch);
// A plausible mail address: name@domain with at least two characters on each side and one to three dots in
// the domain (see the rules in the source).
bool IsValidEmail(const CTV_ByteString& bsAddress);

// The text with '&', '"', '<' and '>' written as entities; the apostrophe stays.
CTV_WideString XmlEscape(const CTV_WideString& wsText);

// Whether the process runs with administrator rights: the access check of a descriptor that only the
// Administrators group may read.
bool IsUserAdmin();

// The names of the Windows versions, newest first.
extern CString g_WindowsVersionNames[12];

#endif  // APP_APP_UTILS_H
