// The last-error value, which belongs to the calling thread as on Windows, and the error a POSIX failure gives.
#include <cerrno>

#include "errno_error.h"
#include "winapi/error.h"

namespace {
// Each thread starts at ERROR_SUCCESS and reads back only what it set itself, so a failure in one
// thread never changes the last error another thread sees.
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD WINAPI GetLastError() { return t_lastError; }

void WINAPI SetLastError(DWORD error) { t_lastError = error; }

namespace standin_internal {

// Several POSIX errors fold into one Win32 code; for example, both ENOSPC and EDQUOT give
// ERROR_DISK_FULL. Any errno not listed, 0 included, returns the caller's fallback unchanged.
DWORD ErrorFromErrno(int err, DWORD fallback) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return fallback;
  }
}

}  // namespace standin_internal
