#include "tvcrt/tvcrt_windows.h"

#include <windows.h>

#include "tvcrt/tv_assert.h"

namespace {
const char kFile[] = "tvcrt_windows";
}

int32_t TVCRT_Mutex_Initialize(TV_MUTEX* pMutex) {
  if (!TV_ASSERT(pMutex != NULL, kFile)) return 0;
  return InitializeCriticalSectionAndSpinCount(pMutex, 0);
}

void TVCRT_Mutex_Destroy(TV_MUTEX* pMutex) {
  if (!TV_ASSERT(pMutex != NULL, kFile)) return;
  DeleteCriticalSection(pMutex);
}

int32_t TVCRT_Mutex_TryLock(TV_MUTEX* pMutex) {
  if (!TV_ASSERT(pMutex != NULL, kFile)) return 0;
  return TryEnterCriticalSection(pMutex);
}

void TVCRT_Mutex_Lock(TV_MUTEX* pMutex) {
  if (!TV_ASSERT(pMutex != NULL, kFile)) return;
  EnterCriticalSection(pMutex);
}

void TVCRT_Mutex_Unlock(TV_MUTEX* pMutex) {
  if (!TV_ASSERT(pMutex != NULL, kFile)) return;
  LeaveCriticalSection(pMutex);
}

int32_t TV_Mutex_Initialize(TV_MUTEX* mutex) { return mutex ? TVCRT_Mutex_Initialize(mutex) : 0; }

void TV_Mutex_Destroy(TV_MUTEX* mutex) {
  if (mutex) TVCRT_Mutex_Destroy(mutex);
}

int32_t TV_Mutex_TryLock(TV_MUTEX* mutex) { return mutex ? TVCRT_Mutex_TryLock(mutex) : 0; }

void TV_Mutex_Lock(TV_MUTEX* mutex) {
  if (mutex) TVCRT_Mutex_Lock(mutex);
}

void TV_Mutex_Unlock(TV_MUTEX* mutex) {
  if (mutex) TVCRT_Mutex_Unlock(mutex);
}
