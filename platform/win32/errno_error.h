// The Win32 error that a stand-in reports for a POSIX failure.
#ifndef TV_PLATFORM_WIN32_ERRNO_ERROR_H
#define TV_PLATFORM_WIN32_ERRNO_ERROR_H

#include "winapi/types.h"

namespace standin_internal {

// The Win32 error a caller sees for a POSIX failure (an errno value); `fallback` covers device errors and what has
// no Win32 counterpart.
DWORD ErrorFromErrno(int err, DWORD fallback);

}  // namespace standin_internal

#endif  // TV_PLATFORM_WIN32_ERRNO_ERROR_H
