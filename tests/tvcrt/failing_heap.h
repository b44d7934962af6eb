// Makes the default memory manager's allocations fail while alive (after a number of successes), so that tests
// can show what an operation does when it cannot allocate. Frees still reach the C heap.
#ifndef TESTS_TVCRT_FAILING_HEAP_H
#define TESTS_TVCRT_FAILING_HEAP_H

#include <cstdlib>

#include "tvcrt/tv_memmgr.h"
#include "tvcrt/tv_memmgr_testing.h"

namespace tvtest {

class ScopedFailingHeap {
 public:
  // With once set, only the request after the successes fails, and the later ones succeed again.
  explicit ScopedFailingHeap(int successes = 0, bool once = false) : m_left(successes), m_once(once) {
    m_table.Alloc = &Alloc;
    m_table.AllocDebug = &AllocDebug;
    m_table.Realloc = &Realloc;
    m_table.ReallocDebug = &ReallocDebug;
    m_table.Reserved1 = nullptr;
    m_table.Reserved2 = nullptr;
    m_table.Free = &Free;
    m_table.user = this;
    m_previous = TVMem_Testing_SetDefaultSystemMgr(&m_table);
  }
  ~ScopedFailingHeap() { TVMem_Testing_SetDefaultSystemMgr(m_previous); }
  ScopedFailingHeap(const ScopedFailingHeap&) = delete;
  ScopedFailingHeap& operator=(const ScopedFailingHeap&) = delete;

  int failures() const { return m_failures; }
  // The successes still allowed.
  int left() const { return m_left; }

 private:
  static ScopedFailingHeap* Self(TVMem_SystemMgr* table) { return static_cast<ScopedFailingHeap*>(table->user); }
  bool Allowed() {
    if (m_left > 0) {
      --m_left;
      return true;
    }
    if (m_once && m_failures > 0) return true;
    ++m_failures;
    return false;
  }
  static void* Alloc(TVMem_SystemMgr* table, uint32_t size, uint32_t) {
    return Self(table)->Allowed() ? std::malloc(size) : nullptr;
  }
  static void* AllocDebug(TVMem_SystemMgr* table, uint32_t size, uint32_t flags, const char*, int32_t) {
    return Alloc(table, size, flags);
  }
  static void* Realloc(TVMem_SystemMgr* table, void* p, uint32_t size, uint32_t) {
    return Self(table)->Allowed() ? std::realloc(p, size) : nullptr;
  }
  static void* ReallocDebug(TVMem_SystemMgr* table, void* p, uint32_t size, uint32_t flags, const char*, int32_t) {
    return Realloc(table, p, size, flags);
  }
  static void Free(TVMem_SystemMgr*, void* p, uint32_t) { std::free(p); }

  TVMem_SystemMgr m_table;
  TVMem_SystemMgr* m_previous;
  int m_left;
  bool m_once;
  int m_failures = 0;
};

}  // namespace tvtest

#endif  // TESTS_TVCRT_FAILING_HEAP_H
