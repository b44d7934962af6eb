// Critical sections over recursive POSIX mutexes, kept inside the caller's CRITICAL_SECTION storage.
#include "winapi/sync.h"

#include <pthread.h>

#include <cerrno>
#include <new>

#include "winapi/error.h"

// The mutex is built inside the section's own bytes with no separate allocation, so those bytes
// must be big enough and aligned enough for it; if either check fails, the build stops.
static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::opaque),
              "a critical section must hold the mutex beneath it");
static_assert(alignof(pthread_mutex_t) <= alignof(CRITICAL_SECTION), "critical section storage is under-aligned");

namespace {

// Valid only after InitRecursive has placed a mutex in these bytes; std::launder lets the pointer
// reach the object that placement new made in storage of another type.
pthread_mutex_t* MutexOf(LPCRITICAL_SECTION section) {
  return std::launder(reinterpret_cast<pthread_mutex_t*>(section->opaque));
}

// Returns the pthread error code, zero on success. The attribute object is destroyed on every path
// after it is made. The mutex is placed only once the recursive type is set, so the owning thread
// may enter again without blocking and must leave as many times.
int InitRecursive(LPCRITICAL_SECTION section) {
  pthread_mutexattr_t attr;
  int rc = pthread_mutexattr_init(&attr);
  if (rc != 0) return rc;
  rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  if (rc == 0) rc = pthread_mutex_init(new (section->opaque) pthread_mutex_t, &attr);
  pthread_mutexattr_destroy(&attr);
  return rc;
}

}  // namespace

// Any failure is dropped, because this call has no result to report it through.
void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section) {
  if (section) InitRecursive(section);
}

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD) {
  if (!section) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int rc = InitRecursive(section);
  if (rc != 0) {
    // Only running out of memory gets its own error; every other failure reads as a bad parameter,
    // and the spin count is ignored.
    SetLastError(rc == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section) {
  if (section) pthread_mutex_destroy(MutexOf(section));
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section) {
  if (section) pthread_mutex_lock(MutexOf(section));
}

// Succeeds at once when the section is free or already held by this thread, since the mutex is
// recursive; returns FALSE instead of waiting when another thread holds it.
BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  if (!section) return FALSE;
  return pthread_mutex_trylock(MutexOf(section)) == 0 ? TRUE : FALSE;
}

// Leaving a section the thread does not hold is refused by the recursive mutex and changes nothing.
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section) {
  if (section) pthread_mutex_unlock(MutexOf(section));
}

// Both return the value after the change, with full sequential ordering.
LONG WINAPI InterlockedIncrement(LONG volatile* addend) { return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST); }

LONG WINAPI InterlockedDecrement(LONG volatile* addend) { return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST); }
