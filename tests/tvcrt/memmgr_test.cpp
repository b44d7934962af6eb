/*
 * Checks the memory manager: each request goes to its system table, the extender hooks see each
 * request with its result, and a failed request calls the out-of-memory callback unless
 * TV_ALLOC_MAYFAIL is set. The ManagerTest fixture builds a manager over TestHeap and a recording
 * extender, pointing g_events and g_live at its own vectors in SetUp so hook order can be checked.
 * The DefaultManager tests cover size limits, realloc of null, the size_t hook forms, the
 * allocator fallback and CTV_Object allocation when the heap fails.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/test_support.h"
#include "tvcrt/tv_memmgr.h"
#include "tvcrt/tv_memmgr_testing.h"

namespace {

// A system table over the C heap that can be told to fail, and an extender that records what it is told.
struct TestHeap {
  TVMem_SystemMgr table;
  // Stays set until cleared, failing both allocations and reallocations.
  bool failNext = false;
  // Counts every allocation call, refused ones included.
  int allocs = 0;
};

// The table's user field holds the TestHeap, set in SetUp.
TestHeap* HeapOf(TVMem_SystemMgr* table) { return reinterpret_cast<TestHeap*>(table->user); }

void* HeapAlloc(TVMem_SystemMgr* table, uint32_t size, uint32_t) {
  TestHeap* heap = HeapOf(table);
  heap->allocs++;
  if (heap->failNext) return nullptr;
  return std::malloc(size);
}
void* HeapAllocDebug(TVMem_SystemMgr* table, uint32_t size, uint32_t flags, const char*, int32_t) {
  return HeapAlloc(table, size, flags);
}
void* HeapRealloc(TVMem_SystemMgr* table, void* p, uint32_t size, uint32_t) {
  if (HeapOf(table)->failNext) return nullptr;
  return std::realloc(p, size);
}
void* HeapReallocDebug(TVMem_SystemMgr* table, void* p, uint32_t size, uint32_t flags, const char*, int32_t) {
  return HeapRealloc(table, p, size, flags);
}
void HeapFree(TVMem_SystemMgr*, void* p, uint32_t) { std::free(p); }

struct Event {
  char kind;  // 'a' alloc, 'r' realloc, 'f' free, 'o' out of memory
  void* pointer;
  void* result;
  uint32_t size;
  uint32_t flags;
  bool freedYet;
};
std::vector<Event>* g_events;
std::vector<void*>* g_live;

bool IsLive(void* p) {
  for (void* q : *g_live)
    if (q == p) return true;
  return false;
}

// Only non-null results are recorded as live, so a failed request leaves g_live unchanged.
void OnAlloc(TVMem_Manager*, void* result, uint32_t size, uint32_t flags) {
  g_events->push_back({'a', nullptr, result, size, flags, false});
  if (result) g_live->push_back(result);
}
void OnAllocDebug(TVMem_Manager* m, void* result, uint32_t size, uint32_t flags, const char*, int32_t) {
  OnAlloc(m, result, size, flags);
}
void OnRealloc(TVMem_Manager*, void* p, void* result, uint32_t size, uint32_t flags) {
  g_events->push_back({'r', p, result, size, flags, false});
}
void OnReallocDebug(TVMem_Manager* m, void* p, void* result, uint32_t size, uint32_t flags, const char*, int32_t) {
  OnRealloc(m, p, result, size, flags);
}
void OnFree(TVMem_Manager*, void* p, uint32_t flags) {
  // The hook runs before the block goes back: it is still one we handed out.
  g_events->push_back({'f', p, nullptr, 0, flags, !IsLive(p)});
}
void OnOutOfMemory(TVMem_Manager*, void* param) {
  g_events->push_back({'o', param, nullptr, 0, 0, false});
}

class ManagerTest : public ::testing::Test {
 protected:
  // g_events and g_live must point at this fixture's vectors before any hook runs.
  void SetUp() override {
    g_events = &events;
    g_live = &live;
    // Positional: the two nulls fill unused entries and the last field is the user pointer HeapOf
    // reads.
    heap.table = {HeapAlloc, HeapAllocDebug, HeapRealloc, HeapReallocDebug, nullptr, nullptr, HeapFree, &heap};
    extender = {OnAlloc, OnAllocDebug, OnRealloc, OnReallocDebug, OnFree};
    mgr.m_pSystemMgr = &heap.table;
    mgr.m_pExtender = &extender;
    mgr.m_pOutOfMemory = OnOutOfMemory;
    mgr.m_pOutOfMemoryParam = &heap;
    // The allocator's function entries come debug form first, unlike the system table; the last
    // member ties the allocator to mgr.
    mgr.m_DefaultAllocator = {{TVMem_DefaultAllocator_AllocDebug, TVMem_DefaultAllocator_Alloc,
                               TVMem_DefaultAllocator_ReallocDebug, TVMem_DefaultAllocator_Realloc,
                               TVMem_DefaultAllocator_Free},
                              &mgr};
  }
  TestHeap heap;
  TVMem_Extender extender;
  TVMem_Manager mgr;
  std::vector<Event> events;
  std::vector<void*> live;
};

TEST_F(ManagerTest, ExtenderSeesEveryRequestAndOutOfMemoryRunsWithoutFlag) {
  void* p = TVMem_ManagerAlloc(&mgr, 32, 0);
  ASSERT_NE(p, nullptr);
  void* q = TVMem_ManagerRealloc(&mgr, p, 64, 0);
  ASSERT_NE(q, nullptr);
  TVMem_ManagerFree(&mgr, q, 0);
  TVMem_ManagerFree(&mgr, nullptr, 0);  // nothing, no hook

  heap.failNext = true;
  EXPECT_EQ(TVMem_ManagerAlloc(&mgr, 16, 0), nullptr);
  EXPECT_EQ(TVMem_ManagerAlloc(&mgr, 16, TV_ALLOC_MAYFAIL), nullptr);

  // Six events: the alloc, the realloc, the free, the failed alloc with its out-of-memory call,
  // and the quiet failed alloc; the null free adds none.
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].kind, 'a');
  EXPECT_EQ(events[0].size, 32u);
  EXPECT_EQ(events[1].kind, 'r');
  EXPECT_EQ(events[1].pointer, p);
  EXPECT_EQ(events[1].result, q);
  EXPECT_EQ(events[2].kind, 'f');
  EXPECT_EQ(events[2].pointer, q);
  // The failed request: the extender sees the null result first, then the callback with its parameter runs.
  EXPECT_EQ(events[3].kind, 'a');
  EXPECT_EQ(events[3].result, nullptr);
  EXPECT_EQ(events[4].kind, 'o');
  EXPECT_EQ(events[4].pointer, &heap);
  // With flag bit 0 the failure is quiet.
  EXPECT_EQ(events[5].kind, 'a');
  EXPECT_EQ(events[5].flags, TV_ALLOC_MAYFAIL);
}

TEST_F(ManagerTest, FailedReallocKeepsTheOldBlock) {
  char* p = static_cast<char*>(TVMem_ManagerAlloc(&mgr, 8, 0));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "abcdefg", 8);
  heap.failNext = true;
  // A refused realloc returns null and leaves p and its contents as they were.
  EXPECT_EQ(TVMem_ManagerRealloc(&mgr, p, 1 << 20, TV_ALLOC_MAYFAIL), nullptr);
  EXPECT_STREQ(p, "abcdefg");
  heap.failNext = false;
  TVMem_ManagerFree(&mgr, p, 0);
}

TEST_F(ManagerTest, DefaultAllocatorForwardsToItsManagerWithFlagsZero) {
  ITV_Allocator* a = &mgr.m_DefaultAllocator.m_Allocator;
  void* p = a->m_Alloc(a, 10);
  void* q = a->m_AllocDebug(a, 12, "file", 7);
  p = a->m_Realloc(a, p, 20);
  q = a->m_ReallocDebug(a, q, 24, "file", 8);
  a->m_Free(a, p);
  a->m_Free(a, q);
  ASSERT_EQ(events.size(), 6u);
  // Every allocator entry passes flags 0, and the debug forms' file and line leave the recorded
  // size unchanged.
  for (const Event& e : events) EXPECT_EQ(e.flags, 0u);
  EXPECT_EQ(events[0].size, 10u);
  EXPECT_EQ(events[1].size, 12u);
  EXPECT_EQ(events[2].size, 20u);
  EXPECT_EQ(events[3].size, 24u);
}

TEST(DefaultManager, SizeLimitsOfTvAlloc) {
  struct Case {
    uint32_t count, unit;
    bool passes;
  } cases[] = {
      {0, 16, false},          {16, 0, false},         {0x7FFFFFFF, 1, true}, {0x40000000, 2, false},
      {0x3FFFFFFF, 2, true},   {0xFFFFFFFF, 1, false}, {1, 0x7FFFFFFF, true}, {3, 0x2AAAAAAB, false},
  };
  // count × unit must be nonzero and at most 0x7FFFFFFF: 0x3FFFFFFF × 2 = 0x7FFFFFFE passes, while
  // 0x40000000 × 2 = 0x80000000 and 3 × 0x2AAAAAAB = 0x80000001 fail; the flag does not change the
  // verdict.
  for (const Case& c : cases) {
    EXPECT_EQ(TVMem_CheckSize(c.count, c.unit, 0), c.passes) << c.count << " x " << c.unit;
    EXPECT_EQ(TVMem_CheckSize(c.count, c.unit, TV_ALLOC_MAYFAIL), c.passes);
  }
  EXPECT_EQ(TV_Alloc(0, 16, 0), nullptr);
  EXPECT_EQ(TV_Alloc(16, 0, 0), nullptr);
  EXPECT_EQ(TV_Alloc(0x40000000, 2, 0), nullptr);
  void* p = TV_Alloc(4, 4, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(TV_Realloc(p, 0x40000000, 2, 0), nullptr);  // refused, block unchanged
  TV_Free(p, 0);
  TV_Free(nullptr, 0);
}

TEST(DefaultManager, ReallocOfNullIsAlloc) {
  // A null block makes TV_Realloc allocate, here 3 × 5 = 15 bytes.
  void* p = TV_Realloc(nullptr, 3, 5, 0);
  ASSERT_NE(p, nullptr);
  std::memset(p, 0xAB, 15);
  p = TV_Realloc(p, 30, 1, 0);
  ASSERT_NE(p, nullptr);
  // Growing to 30 bytes keeps the first 15, so byte 14 still holds 0xAB.
  EXPECT_EQ(static_cast<unsigned char*>(p)[14], 0xAB);
  TV_Free(p, 0);
  // A zero size yields null even with no block.
  EXPECT_EQ(TV_Realloc(nullptr, 0, 1, 0), nullptr);
}

TEST(DefaultManager, HookFormsRefuseSizesAbove32Bits) {
  // Sizes of 2^32 and above are refused rather than cut to 32 bits.
  EXPECT_EQ(TVMem_DefaultAlloc(size_t(1) << 32, 0), nullptr);
  void* p = TVMem_DefaultAlloc(16, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(TVMem_DefaultRealloc(p, (size_t(1) << 32) + 16, 0), nullptr);
  p = TVMem_DefaultRealloc(p, 32, 0);
  ASSERT_NE(p, nullptr);
  TV_Free(p, 0);
}

TEST(DefaultManager, AllocatorAllocWithoutAllocatorUsesTheDefaultManager) {
  // A null allocator falls back to the default manager, so TV_Free releases the block.
  void* p = TV_AllocatorAlloc(100, nullptr);
  ASSERT_NE(p, nullptr);
  TV_Free(p, 0);
  ITV_Allocator* a = &TVMem_GetDefaultManager()->m_DefaultAllocator.m_Allocator;
  p = TV_AllocatorAlloc(100, a);
  ASSERT_NE(p, nullptr);
  a->m_Free(a, p);
}

struct Widget : CTV_Object {
  int value = 7;
};

void* FailingAlloc(TVMem_SystemMgr*, uint32_t, uint32_t) { return nullptr; }
void* FailingAllocDebug(TVMem_SystemMgr*, uint32_t, uint32_t, const char*, int32_t) { return nullptr; }

TEST(DefaultManager, ObjectNewReturnsNullWhenTheHeapFails) {
  Widget* w = new Widget;
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->value, 7);
  delete w;

  // A copy of the default table with only the two allocation entries replaced, so frees still
  // reach the heap.
  TVMem_SystemMgr failing = *TVMem_GetDefaultManager()->m_pSystemMgr;
  failing.Alloc = FailingAlloc;
  failing.AllocDebug = FailingAllocDebug;
  TVMem_SystemMgr* previous = TVMem_Testing_SetDefaultSystemMgr(&failing);
  // CTV_Object's new returns null rather than throwing when the heap refuses.
  Widget* none = new Widget;
  void* block = TV_Alloc(8, 1, 0);
  // Restored at once so later tests get the normal heap.
  TVMem_Testing_SetDefaultSystemMgr(previous);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(block, nullptr);
}

}  // namespace
