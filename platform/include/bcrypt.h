// The random-number generator of the system's cryptography primitives ("bcrypt.dll"), as far as programs draw
// random bytes from it.
#ifndef TV_PLATFORM_BCRYPT_H
#define TV_PLATFORM_BCRYPT_H

#include "winapi/types.h"

typedef LONG NTSTATUS;
typedef void* BCRYPT_ALG_HANDLE;

#define STATUS_SUCCESS ((NTSTATUS)0x00000000)
#define STATUS_UNSUCCESSFUL ((NTSTATUS)0xC0000001)
#define STATUS_INVALID_HANDLE ((NTSTATUS)0xC0000008)
#define STATUS_INVALID_PARAMETER ((NTSTATUS)0xC000000D)
#define BCRYPT_SUCCESS(Status) (((NTSTATUS)(Status)) >= 0)

// The system's preferred generator, asked for without an algorithm handle.
#define BCRYPT_USE_SYSTEM_PREFERRED_RNG 0x00000002

// Fills cbBuffer bytes with random bytes of the system's source (Linux's getrandom). The stand-in offers the
// system's preferred generator only: an algorithm handle, or flags other than BCRYPT_USE_SYSTEM_PREFERRED_RNG, give
// STATUS_INVALID_HANDLE; no buffer for a nonzero size STATUS_INVALID_PARAMETER; a source that cannot be read
// STATUS_UNSUCCESSFUL.
NTSTATUS WINAPI BCryptGenRandom(BCRYPT_ALG_HANDLE hAlgorithm, UCHAR* pbBuffer, ULONG cbBuffer, ULONG dwFlags);

#endif  // TV_PLATFORM_BCRYPT_H
