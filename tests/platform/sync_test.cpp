#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <climits>
#include <thread>
#include <vector>

namespace {

TEST(CriticalSection, IsRecursiveForItsOwner) {
  CRITICAL_SECTION cs;
  ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, 0));
  EnterCriticalSection(&cs);
  // The owner enters three times and leaves twice below, so it still holds the section once.
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  EnterCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  // Still held once: another thread cannot take it.
  bool otherGotIt = true;
  std::thread([&] { otherGotIt = TryEnterCriticalSection(&cs) != FALSE; }).join();
  EXPECT_FALSE(otherGotIt);
  LeaveCriticalSection(&cs);
  std::thread([&] {
    otherGotIt = TryEnterCriticalSection(&cs) != FALSE;
    if (otherGotIt) LeaveCriticalSection(&cs);
  }).join();
  EXPECT_TRUE(otherGotIt);
  DeleteCriticalSection(&cs);
}

TEST(CriticalSection, LeaveByANonOwnerChangesNothing) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  // A leave from a thread that does not own the section must not release it, so the owner's hold
  // survives.
  std::thread([&] { LeaveCriticalSection(&cs); }).join();
  bool otherGotIt = true;
  std::thread([&] { otherGotIt = TryEnterCriticalSection(&cs) != FALSE; }).join();
  EXPECT_FALSE(otherGotIt);
  LeaveCriticalSection(&cs);
  DeleteCriticalSection(&cs);
}

TEST(CriticalSection, SerialisesThreads) {
  CRITICAL_SECTION cs;
  ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, 4000));
  long counter = 0;  // plain: only the lock keeps the increments whole
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        EnterCriticalSection(&cs);
        counter = counter + 1;
        LeaveCriticalSection(&cs);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // 4 threads × 20000 increments each make 80000. A lost update would leave the count lower.
  EXPECT_EQ(counter, 80000);
  DeleteCriticalSection(&cs);
}

TEST(CriticalSection, NullIsRefused) {
  SetLastError(0);
  EXPECT_FALSE(InitializeCriticalSectionAndSpinCount(nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(TryEnterCriticalSection(nullptr));
}

TEST(Interlocked, CountsAtomicallyAndWraps) {
  LONG volatile value = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) InterlockedIncrement(&value);
      for (int i = 0; i < 5000; ++i) InterlockedDecrement(&value);
    });
  for (std::thread& t : threads) t.join();
  // Each thread adds 10000 and removes 5000, a net 5000, so 4 threads give 20000.
  EXPECT_EQ(value, 20000);

  value = INT_MAX;
  // INT_MAX + 1 wraps to INT_MIN, and the decrement wraps back. Each call answers the value after
  // the change.
  EXPECT_EQ(InterlockedIncrement(&value), INT_MIN);
  EXPECT_EQ(InterlockedDecrement(&value), INT_MAX);
  value = 1;
  EXPECT_EQ(InterlockedDecrement(&value), 0);
  EXPECT_EQ(InterlockedDecrement(&value), -1);
}

}  // namespace
