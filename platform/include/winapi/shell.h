// Starting programs and opening documents and links: ShellExecuteW and CreateProcessW.
//
// Programs are started directly (posix_spawn), never through a command interpreter, so an argument reaches the
// program exactly as given. Web and mail links, documents and folders open through the desktop's opener,
// xdg-open (see standin/shell.h to name another). Started programs are waited for in the background, so none
// stays behind as a zombie. Paths use '/'.
#ifndef TV_WINAPI_SHELL_H
#define TV_WINAPI_SHELL_H

#include "winapi/security.h"
#include "winapi/types.h"

// ShellExecuteW's answers of 32 or less.
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_SHARE 26
#define SE_ERR_ASSOCINCOMPLETE 27
#define SE_ERR_DDETIMEOUT 28
#define SE_ERR_DDEFAIL 29
#define SE_ERR_DDEBUSY 30
#define SE_ERR_NOASSOC 31
#define SE_ERR_DLLNOTFOUND 32

// Opens lpFile with the verb (null, "" and "open" open it; "explore" opens a folder; any other verb answers
// SE_ERR_NOASSOC):
// - a link "scheme:..." (a scheme of two characters or more: http, https, mailto, file, ...) and a document or
//   folder go to the opener as its one argument;
// - a program file (executable) is started with lpParameters split into arguments as a command line is, in
//   lpDirectory when given.
// A relative lpFile is taken from lpDirectory (else the current folder); a bare name that is not there is looked
// for along PATH. Answers a value above 32 on success, else SE_ERR_FNF or SE_ERR_PNF (no such file or folder),
// SE_ERR_ACCESSDENIED, SE_ERR_OOM, ERROR_BAD_FORMAT (not a program), SE_ERR_NOASSOC (no opener, an opener that
// fails, or the verb), or 0 (out of resources). The opener is waited for two seconds at most: one that ends with
// a status other than 0 within them failed (nothing opens the link), one still running has opened it. The window
// and the show command are not used.
HINSTANCE WINAPI ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                               LPCWSTR lpDirectory, INT nShowCmd);

// Start-up information: accepted and not used; cb is the structure's size on this build.
typedef struct _STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;

#define DEBUG_PROCESS 0x00000001u
#define DEBUG_ONLY_THIS_PROCESS 0x00000002u
#define CREATE_SUSPENDED 0x00000004u
#define DETACHED_PROCESS 0x00000008u
#define CREATE_NEW_CONSOLE 0x00000010u
#define NORMAL_PRIORITY_CLASS 0x00000020u
#define CREATE_UNICODE_ENVIRONMENT 0x00000400u
#define CREATE_NO_WINDOW 0x08000000u

// Starts a program. The command line is split into arguments as the C runtime does: the first (the program)
// ends at a space unless it is quoted; after it, quotes group, "" inside quotes is a quote, and backslashes
// escape a quote. The program is lpApplicationName when given, else the first argument, looked for along PATH
// when it holds no '/'. The process's handles stay valid for the life of this process and need not be closed;
// the process and thread identifiers are the child's process id. Refused with ERROR_NOT_SUPPORTED: an
// environment block, CREATE_SUSPENDED and debugging. Fails with ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
// ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT or ERROR_DIRECTORY (lpCurrentDirectory is not a folder).
BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                           LPSECURITY_ATTRIBUTES lpProcessAttributes, LPSECURITY_ATTRIBUTES lpThreadAttributes,
                           BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment,
                           LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                           LPPROCESS_INFORMATION lpProcessInformation);

#endif  // TV_WINAPI_SHELL_H
