// The core runtime's platform layer: the lock TV_MUTEX (a recursive Win32 critical section) with its null-safe
// calls, the lock holder and scope guard, and file access over a Win32 file handle with 64-bit sizes and
// positions.
#ifndef TVCRT_TVCRT_WINDOWS_H
#define TVCRT_TVCRT_WINDOWS_H

#include <winapi/sync.h>

#include <cstdint>

typedef CRITICAL_SECTION TV_MUTEX;

// The lock calls: a null mutex does nothing (and returns 0). A thread that holds a lock may lock it again and
// unlocks it as often.
int32_t TV_Mutex_Initialize(TV_MUTEX* mutex);  // nonzero on success
void TV_Mutex_Destroy(TV_MUTEX* mutex);
int32_t TV_Mutex_TryLock(TV_MUTEX* mutex);  // nonzero when the lock was taken
void TV_Mutex_Lock(TV_MUTEX* mutex);
void TV_Mutex_Unlock(TV_MUTEX* mutex);

// The critical-section calls beneath them; each reports a null mutex as an assertion.
int32_t TVCRT_Mutex_Initialize(TV_MUTEX* pMutex);
void TVCRT_Mutex_Destroy(TV_MUTEX* pMutex);
int32_t TVCRT_Mutex_TryLock(TV_MUTEX* pMutex);
void TVCRT_Mutex_Lock(TV_MUTEX* pMutex);
void TVCRT_Mutex_Unlock(TV_MUTEX* pMutex);

// Owns one lock for its whole life. Objects that need a lock of their own derive from it or embed it.
class CTV_LockObject {
 public:
  CTV_LockObject() { TV_Mutex_Initialize(&m_Mutex); }
  ~CTV_LockObject() { TV_Mutex_Destroy(&m_Mutex); }
  CTV_LockObject(const CTV_LockObject&) = delete;
  CTV_LockObject& operator=(const CTV_LockObject&) = delete;

  TV_MUTEX m_Mutex;
};

// Holds a lock for a scope; over a null mutex it locks nothing.
class CTV_AutoLock {
 public:
  explicit CTV_AutoLock(TV_MUTEX* mutex) : m_pMutex(mutex) { TV_Mutex_Lock(m_pMutex); }
  ~CTV_AutoLock() { TV_Mutex_Unlock(m_pMutex); }
  CTV_AutoLock(const CTV_AutoLock&) = delete;
  CTV_AutoLock& operator=(const CTV_AutoLock&) = delete;

 private:
  TV_MUTEX* m_pMutex;
};

#endif  // TVCRT_TVCRT_WINDOWS_H
