// File handles over POSIX files: open and create, sequential read and write at the handle's file pointer,
// seeking, sizes, truncation and flushing. Names are UTF-16 (the W form) or 8-bit bytes (the A form) and reach
// the file system as UTF-8; paths use '/'. Failures leave the Win32 error value in GetLastError.
#ifndef TV_WINAPI_FILE_H
#define TV_WINAPI_FILE_H

#include "winapi/types.h"

#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

// Access rights.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define FILE_READ_DATA 0x0001u
#define FILE_WRITE_DATA 0x0002u

// Sharing granted to other opens of the same file while this handle is open.
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

// Creation dispositions.
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

// Attributes of a created file (only READONLY changes what the stand-in does) and flags of the handle.
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u

// Move methods of SetFilePointer and SetFilePointerEx.
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

#ifndef TV_WINAPI_SECURITY_ATTRIBUTES_DEFINED
#define TV_WINAPI_SECURITY_ATTRIBUTES_DEFINED
typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;
#endif

// Asynchronous I/O is not offered: every call that takes an OVERLAPPED refuses a non-null one.
typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;

// Opens or creates a file. Sharing is enforced between the handles of this process. A security descriptor is
// ignored; FILE_FLAG_OVERLAPPED, FILE_FLAG_NO_BUFFERING, FILE_FLAG_DELETE_ON_CLOSE and FILE_FLAG_BACKUP_SEMANTICS
// are refused with ERROR_NOT_SUPPORTED. OPEN_ALWAYS and CREATE_ALWAYS on an existing file succeed with
// ERROR_ALREADY_EXISTS as the last error. INVALID_HANDLE_VALUE on failure.
HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                          LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                          DWORD flagsAndAttributes, HANDLE templateFile);
HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                          LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                          DWORD flagsAndAttributes, HANDLE templateFile);

// Reads up to `toRead` bytes at the file pointer; at the end of the file it succeeds with 0 bytes read.
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD bytesRead, LPOVERLAPPED overlapped);
// Writes at the file pointer, extending the file (with zeros across any gap) as needed.
BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped);

// Moves the file pointer. Without `distanceToMoveHigh` the distance is a signed 32-bit value and a new position
// beyond 32 bits is refused; with it, the two form a signed 64-bit distance and receive the new high part.
// INVALID_SET_FILE_POINTER on failure; on success the last error is NO_ERROR, which tells a new position whose
// low part is 0xFFFFFFFF from a failure.
DWORD WINAPI SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod);
BOOL WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distanceToMove, PLARGE_INTEGER newFilePointer,
                             DWORD moveMethod);

// The size's low part (high part through `fileSizeHigh`); INVALID_FILE_SIZE on failure, and on success the last
// error is NO_ERROR.
DWORD WINAPI GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
BOOL WINAPI GetFileSizeEx(HANDLE file, PLARGE_INTEGER fileSize);

// Sets the end of the file at the file pointer (truncating or extending with zeros); needs write access.
BOOL WINAPI SetEndOfFile(HANDLE file);
// Writes the file's data through to the storage device; needs write access.
BOOL WINAPI FlushFileBuffers(HANDLE file);

// Closes any handle the stand-ins hand out.
BOOL WINAPI CloseHandle(HANDLE object);

// The attributes of a file or folder: FILE_ATTRIBUTE_DIRECTORY for a folder, FILE_ATTRIBUTE_READONLY for what the
// user may not write, else FILE_ATTRIBUTE_NORMAL; INVALID_FILE_ATTRIBUTES (with the last error) when there is none.
DWORD WINAPI GetFileAttributesW(LPCWSTR fileName);

#endif  // TV_WINAPI_FILE_H
