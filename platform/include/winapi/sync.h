// Critical sections and interlocked counters. A critical section is recursive: the thread that holds it may
// enter it again and leaves it as often as it entered.
#ifndef TV_WINAPI_SYNC_H
#define TV_WINAPI_SYNC_H

#include "winapi/types.h"

// Opaque storage for the lock beneath a critical section; its size and alignment hold the Linux mutex that the
// stand-in keeps there.
typedef struct _CRITICAL_SECTION {
  alignas(8) BYTE opaque[40];
} CRITICAL_SECTION, *PCRITICAL_SECTION, *LPCRITICAL_SECTION;

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section);
// The spin count is accepted and ignored: waiting threads sleep in the kernel at once.
BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section);
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section);
// TRUE when the calling thread now holds the section (also when it already held it).
BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section);
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section);

// Atomic increment and decrement of a 32-bit value; each returns the new value and wraps at the 32-bit limits.
LONG WINAPI InterlockedIncrement(LONG volatile* addend);
LONG WINAPI InterlockedDecrement(LONG volatile* addend);

#endif  // TV_WINAPI_SYNC_H
