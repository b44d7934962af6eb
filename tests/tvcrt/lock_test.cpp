/*
 * Checks the TV_Mutex wrappers and CTV_AutoLock. A holder may lock again while other threads stay
 * shut out until every lock is released, and a guard holds exactly for its scope. Null mutexes are
 * ignored, and the TVCRT_ calls beneath report each null through the assertion hook.
 * TakenByAnotherThread probes from a fresh thread, since a TryLock from the holder itself would
 * succeed on a recursive mutex.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/test_support.h"
#include "tvcrt/tvcrt_windows.h"

namespace {

// A successful probe unlocks at once, so the mutex is left as it was found; join makes taken
// readable afterwards.
bool TakenByAnotherThread(TV_MUTEX* mutex) {
  int32_t taken = 0;
  std::thread([&] {
    taken = TV_Mutex_TryLock(mutex);
    if (taken) TV_Mutex_Unlock(mutex);
  }).join();
  return taken != 0;
}

TEST(Lock, RecursiveForItsHolderAndExclusiveForOthers) {
  TV_MUTEX mutex;
  ASSERT_NE(TV_Mutex_Initialize(&mutex), 0);
  TV_Mutex_Lock(&mutex);
  EXPECT_NE(TV_Mutex_TryLock(&mutex), 0);  // held twice now
  EXPECT_FALSE(TakenByAnotherThread(&mutex));
  TV_Mutex_Unlock(&mutex);
  // One unlock of two leaves the count at one, so the mutex is still held.
  EXPECT_FALSE(TakenByAnotherThread(&mutex));
  TV_Mutex_Unlock(&mutex);
  EXPECT_TRUE(TakenByAnotherThread(&mutex));
  TV_Mutex_Destroy(&mutex);
}

// Half the iterations lock through the guard and half spin on TryLock; if either path let two
// threads in, the unsynchronized total = total + 1 could lose increments and finish below 4 ×
// 10000 = 40000.
TEST(Lock, GuardsSharedStateAcrossThreads) {
  CTV_LockObject lock;
  int64_t total = 0;
  std::atomic<int> tryFailures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        if (i % 2) {
          CTV_AutoLock guard(&lock.m_Mutex);
          total = total + 1;
        } else {
          while (!TV_Mutex_TryLock(&lock.m_Mutex)) tryFailures++;
          total = total + 1;
          TV_Mutex_Unlock(&lock.m_Mutex);
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(total, 40000);
}

TEST(Lock, AutoLockHoldsForItsScope) {
  CTV_LockObject lock;
  {
    CTV_AutoLock guard(&lock.m_Mutex);
    EXPECT_FALSE(TakenByAnotherThread(&lock.m_Mutex));
  }
  EXPECT_TRUE(TakenByAnotherThread(&lock.m_Mutex));
}

TEST(Lock, NullMutexDoesNothing) {
  EXPECT_EQ(TV_Mutex_Initialize(nullptr), 0);
  EXPECT_EQ(TV_Mutex_TryLock(nullptr), 0);
  TV_Mutex_Lock(nullptr);
  TV_Mutex_Unlock(nullptr);
  TV_Mutex_Destroy(nullptr);
  { CTV_AutoLock guard(nullptr); }
}

TEST(Lock, CallsBeneathReportANullMutex) {
  tvtest::ScopedAssertCapture capture;
  EXPECT_EQ(TVCRT_Mutex_Initialize(nullptr), 0);
  EXPECT_EQ(TVCRT_Mutex_TryLock(nullptr), 0);
  TVCRT_Mutex_Lock(nullptr);
  TVCRT_Mutex_Unlock(nullptr);
  TVCRT_Mutex_Destroy(nullptr);
  ASSERT_EQ(capture.count(), 5u);
  for (const auto& report : capture.reports()) {
    EXPECT_EQ(report.expression, "pMutex != NULL");
    EXPECT_EQ(report.file, "tvcrt_windows");
  }
}

}  // namespace
