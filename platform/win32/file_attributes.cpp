// GetFileAttributesW over stat.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "text_utf.h"
#include "winapi/error.h"
#include "winapi/file.h"

DWORD WINAPI GetFileAttributesW(LPCWSTR fileName) {
  // A null or empty name fails with ERROR_INVALID_NAME before any conversion.
  if (fileName == nullptr || *fileName == 0) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_FILE_ATTRIBUTES;
  }
  const std::string path = standin_internal::Utf16ToUtf8(fileName);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    // Uses its own mapping: any errno other than these three, ENAMETOOLONG included, gives
    // ERROR_INVALID_NAME.
    SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND
                 : errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                 : errno == EACCES ? ERROR_ACCESS_DENIED
                                   : ERROR_INVALID_NAME);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  // Writability comes from access(), which tests the process's real user, so only NORMAL or
  // READONLY is reported for a non-directory.
  return access(path.c_str(), W_OK) == 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}
