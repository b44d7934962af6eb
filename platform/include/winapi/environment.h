// What a program asks of the system it runs on: its own file, the Windows folder, the user-interface language,
// the system's version and edition, and the system metrics. The hooks in standin/environment.h set each answer
// for tests.
#ifndef TV_WINAPI_ENVIRONMENT_H
#define TV_WINAPI_ENVIRONMENT_H

#include "winapi/types.h"

// Language identifiers: a primary language in the low 10 bits and a sub-language above.
typedef WORD LANGID;
#define MAKELANGID(p, s) ((WORD)((((WORD)(s)) << 10) | (WORD)(p)))
#define PRIMARYLANGID(lgid) ((WORD)(lgid) & 0x3ff)
#define SUBLANGID(lgid) ((WORD)(lgid) >> 10)
#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_ENGLISH_US 0x01

// The language of the user interface: from the locale of the environment (LC_ALL, else LC_MESSAGES, else LANG;
// "de_CH.UTF-8" gives 0x0807), English (United States, 0x0409) for "C", "POSIX", none or a language without an
// identifier.
LANGID WINAPI GetSystemDefaultUILanguage();

// The handle of a module: null gives the program's own (whose resources FindResourceW reads, as with a null
// module); a name gives the built-in module of that file name (standin/module.h), found by its last path
// component without regard to case. Null with ERROR_MOD_NOT_FOUND for any other name.
HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);

// The full path of a module's file; a null module, or the program's handle, is the program's own file (its real path, with '/'). Copies
// at most nSize - 1 units and a NUL; a cut path answers nSize with ERROR_INSUFFICIENT_BUFFER. 0 on failure.
DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

// The stand-in's Windows folder, a real folder (the system settings' of standin/system.h), made when first asked
// for. Answers the length without the NUL, or the size needed with the NUL when uSize is too small (the buffer is
// then left alone).
UINT WINAPI GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize);

// Version information. dwOSVersionInfoSize must be the size of the structure given: 276 bytes for
// OSVERSIONINFOW, 284 for OSVERSIONINFOEXW, which adds the service pack, suite and product type.
typedef struct _OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *POSVERSIONINFOW, *LPOSVERSIONINFOW;
static_assert(sizeof(OSVERSIONINFOW) == 276, "OSVERSIONINFOW is 276 bytes");

typedef struct _OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
} OSVERSIONINFOEXW, *POSVERSIONINFOEXW, *LPOSVERSIONINFOEXW;
static_assert(sizeof(OSVERSIONINFOEXW) == 284, "OSVERSIONINFOEXW is 284 bytes");

#ifndef VER_PLATFORM_WIN32_NT
#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2
#endif
#define VER_NT_WORKSTATION 0x0000001
#define VER_NT_DOMAIN_CONTROLLER 0x0000002
#define VER_NT_SERVER 0x0000003
#define VER_SUITE_SMALLBUSINESS 0x00000001
#define VER_SUITE_ENTERPRISE 0x00000002
#define VER_SUITE_TERMINAL 0x00000010
#define VER_SUITE_DATACENTER 0x00000080
#define VER_SUITE_SINGLEUSERTS 0x00000100
#define VER_SUITE_PERSONAL 0x00000200
#define VER_SUITE_BLADE 0x00000400
#define VER_SUITE_WH_SERVER 0x00008000

// Fills an OSVERSIONINFOW or OSVERSIONINFOEXW from the system settings (standin/system.h: Windows 6.1 build
// 7601, Service Pack 1, workstation, unless a test sets others); FALSE with ERROR_INSUFFICIENT_BUFFER for any
// other size.
BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);

// System metrics: screen, icon and cursor sizes, frame and scroll-bar measures. The measures of frames, captions
// and their buttons, menus and scroll bars follow the screen's resolution (their usual values at 96 pixels per
// inch); borders and edges stay lines of a pixel. An index without a value answers 0.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXFIXEDFRAME SM_CXDLGFRAME
#define SM_CYFIXEDFRAME SM_CYDLGFRAME
#define SM_CYVTHUMB 9
#define SM_CXHTHUMB 10
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CYVSCROLL 20
#define SM_CXHSCROLL 21
#define SM_SWAPBUTTON 23
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXSIZE 30
#define SM_CYSIZE 31
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXSIZEFRAME SM_CXFRAME
#define SM_CYSIZEFRAME SM_CYFRAME
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXICONSPACING 38
#define SM_CYICONSPACING 39
#define SM_MOUSEPRESENT 19
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CYSMCAPTION 51
#define SM_CXMENUCHECK 71
#define SM_CYMENUCHECK 72
#define SM_CXDRAG 68
#define SM_CYDRAG 69
#define SM_XVIRTUALSCREEN 76
#define SM_YVIRTUALSCREEN 77
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_CMONITORS 80
#define SM_SAMEDISPLAYFORMAT 81
#define SM_SERVERR2 89

int WINAPI GetSystemMetrics(int nIndex);

#endif  // TV_WINAPI_ENVIRONMENT_H
