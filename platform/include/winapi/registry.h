// The registry: keys under HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT holding typed values.
//
// Key and value names compare without regard to case and keep the case they were created with; key paths use
// '\' between names. Values keep their type and their exact bytes (a REG_SZ holds whatever bytes the writer
// gave, normally the text and its terminating NUL). Each call answers a Win32 error value (ERROR_SUCCESS,
// ERROR_FILE_NOT_FOUND for an absent key or value, ERROR_MORE_DATA when the caller's buffer is too small,
// ERROR_ACCESS_DENIED when the key handle lacks the right or the user may not write there).
//
// Each hive is kept in one text file, HKEY_CURRENT_USER.txt, HKEY_LOCAL_MACHINE.txt and HKEY_CLASSES_ROOT.txt,
// in the registry folder: standin::SetRegistryDirectory's folder when set, else $TV_REGISTRY_DIR, else
// $XDG_CONFIG_HOME/tavrin/registry, else ~/.config/tavrin/registry. Every change is written at once through a
// temporary file that replaces the hive file by renaming (the folder is synced after), so a reader never sees a
// torn file; a change made by another process shows in the next call. A write that changes nothing (a value set
// to what it holds, a key that exists) touches no file. A rewrite keeps the file as its owner wrote it: every
// line stays as it was (comments, blank lines, order, lines that cannot be read) except the lines of changed
// values; new values follow the last line of their key, new keys come at the end; the file keeps its mode and
// owner, and a hive file that is a symbolic link stays one while the file it points to is replaced. A link in the
// registry folder is followed only by a run as the owner of both the link and the folder; for any other run it is
// a file that cannot be read (kept as <file>.bak, see below), and the hive is written in the folder, as is a hive
// file of another user than the folder's owner for a run that is not the owner's either. The
// temporary file of a write lies beside the file it replaces, named "." + that file's name + ".tavrin-unsaved-"
// + six letters or digits; such files of the user that a write cut short left in the registry folder are
// removed on the next start, and no other file. Changes are made under the lock of the folder's file .lock, which
// only the folder's owner may open; a change waits for it at most five seconds, saying after one which process
// holds it. A change that cannot be saved is said on standard error (the file and the reason) and answers
// ERROR_CANTWRITE. A hive file whose owner took its write permission away
// (mode 0444, say) is left as it is: a change to it answers ERROR_ACCESS_DENIED, and that changes are not kept
// is said once. A hive file that cannot be read (the reason is said) is kept under the first free name of
// <file>.bak, <file>.bak.1, ... before it is first replaced, one with lines that cannot be read as <file>.bak
// unless that name is taken (its lines stay in the file); no copy kept before is replaced, and a file the
// registry writes can always be read back by its owner. A folder at a hive file's place is neither read nor
// replaced. Each problem of a file is said once while the file stays as it is. Only the administrator (effective
// user 0, see winapi/security.h) writes under HKEY_LOCAL_MACHINE.
//
// The file format, made to be read and edited by a person (UTF-8, or UTF-16 with its byte-order mark as an editor
// may save it, which a rewrite keeps; lines starting with ';' or '#' are comments):
//   [Software\Tavrin Software\Tavrin Reader]        a key, by its path from the hive's root
//   "installLangid"=sz:"49016"                        REG_SZ text with its one terminating NUL
//   @=sz:"default"                                    the key's unnamed value
//   "count"=dword:0000002a                            REG_DWORD, 4 bytes, hexadecimal
//   "big"=qword:0000000100000000                      REG_QWORD, 8 bytes, hexadecimal
//   "path"=expand_sz:"%HOME%\\bin"                   REG_EXPAND_SZ text with its terminating NUL
//   "raw"=hex(3):01,02,ff                             any type (decimal) with its bytes, for every value that
//                                                     the forms above cannot hold exactly
// Quoted text escapes \\, \", \n, \r, \t and \uXXXX (other control characters and lone surrogates); in key
// paths a '%' and control characters are written %XXXX. A key is written when it has values or no subkeys. A key
// path has at most 512 names (RegCreateKeyExW answers ERROR_INVALID_PARAMETER for a deeper key); a deeper one in
// the file is a line that cannot be read.
#ifndef TV_WINAPI_REGISTRY_H
#define TV_WINAPI_REGISTRY_H

#include "winapi/security.h"
#include "winapi/types.h"

// Predefined keys.
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))

// Value types.
#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_DWORD_LITTLE_ENDIAN 4u
#define REG_DWORD_BIG_ENDIAN 5u
#define REG_LINK 6u
#define REG_MULTI_SZ 7u
#define REG_QWORD 11u
#define REG_QWORD_LITTLE_ENDIAN 11u

// Key access rights.
#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_CREATE_LINK 0x0020u
#define KEY_WOW64_64KEY 0x0100u
#define KEY_WOW64_32KEY 0x0200u
#define KEY_READ 0x00020019u
#define KEY_WRITE 0x00020006u
#define KEY_EXECUTE 0x00020019u
#define KEY_ALL_ACCESS 0x000F003Fu

// Options and dispositions of RegCreateKeyExW. Volatile keys are not offered.
#define REG_OPTION_RESERVED 0x0000u
#define REG_OPTION_NON_VOLATILE 0x0000u
#define REG_OPTION_VOLATILE 0x0001u
#define REG_CREATED_NEW_KEY 0x0001u
#define REG_OPENED_EXISTING_KEY 0x0002u

typedef LONG LSTATUS;

// Opens an existing key; a null or empty subkey opens a new handle to hKey itself.
LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);

// Opens a key, creating it and every missing key along its path. The class and the security attributes are
// accepted and not kept.
LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                               REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                               LPDWORD lpdwDisposition);

// Reads a value (null or empty name: the key's unnamed value). With lpData null the size alone is answered;
// a buffer smaller than the data gives ERROR_MORE_DATA and the size needed, and the buffer is left alone.
LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                LPBYTE lpData, LPDWORD lpcbData);

// Writes a value of any type with exactly cbData bytes.
LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                              DWORD cbData);

// Closes a key handle; closing a predefined key does nothing.
LSTATUS WINAPI RegCloseKey(HKEY hKey);

#endif  // TV_WINAPI_REGISTRY_H
