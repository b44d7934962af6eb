// Test hook of the code-page stand-ins: the process's ANSI code page.
#ifndef TV_STANDIN_CODEPAGE_H
#define TV_STANDIN_CODEPAGE_H

#include "winapi/types.h"

// Sets the code page that GetACP answers and code page 0 converts with: 932, 936, 949, 950 or 65001 (UTF-8,
// the setting at start-up). Any other value is refused with FALSE and changes nothing.
BOOL TVStandin_SetACP(UINT codePage);

#endif  // TV_STANDIN_CODEPAGE_H
