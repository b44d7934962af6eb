// The C runtime's UTF-16 helpers that programs written against the dialog framework call and that Linux does
// not have for 16-bit text, and the text-literal macros of such programs (TCHAR text is UTF-16 here).
#ifndef TV_AFX_WIDE_CRT_H
#define TV_AFX_WIDE_CRT_H

#include <cstddef>

#ifndef _T
#define _T(x) u##x
#endif
#ifndef _TEXT
#define _TEXT(x) u##x
#endif
#ifndef TEXT
#define TEXT(x) u##x
#endif

// A copy of the text in memory from malloc, which the caller frees with free; null for a null text or when
// memory runs out.
char16_t* _wcsdup(const char16_t* str);

// The decimal number at the start of the text: leading white space, an optional sign, then digits up to the
// first other character. 0 for a null text or one without digits; INT_MAX or INT_MIN when the number does not
// fit.
int _wtoi(const char16_t* str);

// Whether a file or folder may be accessed: mode 0 existence, 2 writing, 4 reading, 6 both. 0 when it may,
// -1 (errno ENOENT, EACCES or EINVAL) when not. The path reaches the file system as UTF-8.
int _waccess(const char16_t* path, int mode);

#endif  // TV_AFX_WIDE_CRT_H
