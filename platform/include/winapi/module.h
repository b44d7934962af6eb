// Loadable modules and the platform values programs ask the system for: the Windows version and the system
// folder. Modules are built into the program and registered by name (see standin/module.h); LoadLibrary finds
// one by the last component of the path it is given, without regard to case.
#ifndef TV_WINAPI_MODULE_H
#define TV_WINAPI_MODULE_H

#include "winapi/types.h"

HMODULE WINAPI LoadLibraryA(LPCSTR fileName);
HMODULE WINAPI LoadLibraryW(LPCWSTR fileName);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
BOOL WINAPI FreeLibrary(HMODULE module);

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

typedef struct _OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
} OSVERSIONINFOA, *POSVERSIONINFOA, *LPOSVERSIONINFOA;
static_assert(sizeof(OSVERSIONINFOA) == 148, "OSVERSIONINFOA is a 148-byte structure");

// Fills the structure whose size field the caller has set to sizeof(OSVERSIONINFOA).
BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info);

// Copies the system folder's path into the buffer. Returns its length without the terminating NUL, or, when the
// buffer is too small, the size it needs including the NUL; 0 on failure.
UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size);

#endif  // TV_WINAPI_MODULE_H
