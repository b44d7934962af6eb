// Replaces the default memory manager's system table while alive: records every block handed out and given back,
// in order, and makes chosen requests fail, so that tests can see what an operation allocates and frees and what
// it does when it cannot allocate.
#ifndef TESTS_TVCODEC_RECORDING_HEAP_H
#define TESTS_TVCODEC_RECORDING_HEAP_H

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tvcrt/tv_memmgr.h"
#include "tvcrt/tv_memmgr_testing.h"

namespace tvtest {

class RecordingHeap {
 public:
  RecordingHeap() {
    m_table = {&Alloc, &AllocDebug, &Realloc, &ReallocDebug, nullptr, nullptr, &Free, this};
    m_previous = TVMem_Testing_SetDefaultSystemMgr(&m_table);
  }
  ~RecordingHeap() { TVMem_Testing_SetDefaultSystemMgr(m_previous); }
  RecordingHeap(const RecordingHeap&) = delete;
  RecordingHeap& operator=(const RecordingHeap&) = delete;

  // Every request after this many successful ones fails.
  void FailAfter(int successes) { m_left = successes; }
  // Only the request of this number (counted from 0) fails.
  void FailOnly(int request) { m_failOnly = request; }
  // New blocks come filled with this byte instead of what the memory held (fresh pages hold zeros).
  void FillWith(uint8_t byte) {
    m_fill = byte;
    m_bFill = true;
  }

  // The blocks handed out by allocation requests (null for a failed one) and the blocks given back, in order.
  const std::vector<void*>& allocations() const { return m_allocations; }
  const std::vector<void*>& frees() const { return m_frees; }
  int failures() const { return m_failures; }
  // The largest size asked for, also by a request that failed.
  uint32_t largest() const { return m_largest; }
  // Blocks handed out (by allocation or by reallocation of null) and not given back.
  long live() const { return m_live; }
  // Reallocations of existing blocks, and the sizes they asked for added up: what reallocations that copy would
  // copy at most.
  int reallocations() const { return m_reallocations; }
  uint64_t reallocated_bytes() const { return m_reallocatedBytes; }
  // The most bytes the blocks handed out held at once (as the allocator sized them); a reallocation counts as
  // giving back the old block when it hands out the new one.
  uint64_t peak_bytes() const { return m_peakBytes; }

  // The position of a block's latest allocation; -1 when it was not allocated here.
  int AllocationIndex(const void* block) const {
    for (size_t i = m_allocations.size(); i-- > 0;)
      if (m_allocations[i] == block) return static_cast<int>(i);
    return -1;
  }
  // The position of a block's first free at or after a position of the frees; -1 when it was not freed there.
  int FreeIndex(const void* block, size_t from = 0) const {
    for (size_t i = from; i < m_frees.size(); ++i)
      if (m_frees[i] == block) return static_cast<int>(i);
    return -1;
  }

 private:
  static RecordingHeap* Self(TVMem_SystemMgr* table) { return static_cast<RecordingHeap*>(table->user); }
  bool Allowed() {
    const int request = m_requests++;
    bool allowed = request != m_failOnly;
    if (m_left == 0) allowed = false;
    if (m_left > 0) --m_left;
    if (!allowed) ++m_failures;
    return allowed;
  }
  static void* Alloc(TVMem_SystemMgr* table, uint32_t size, uint32_t) {
    RecordingHeap* self = Self(table);
    if (size > self->m_largest) self->m_largest = size;
    void* block = self->Allowed() ? std::malloc(size) : nullptr;
    if (block && self->m_bFill) std::memset(block, self->m_fill, size);
    self->m_allocations.push_back(block);
    if (block) ++self->m_live;
    self->Hold(block, 1);
    return block;
  }
  static void* AllocDebug(TVMem_SystemMgr* table, uint32_t size, uint32_t flags, const char*, int32_t) {
    return Alloc(table, size, flags);
  }
  static void* Realloc(TVMem_SystemMgr* table, void* p, uint32_t size, uint32_t) {
    RecordingHeap* self = Self(table);
    if (size > self->m_largest) self->m_largest = size;
    if (p) {
      ++self->m_reallocations;
      self->m_reallocatedBytes += size;
    }
    if (!self->Allowed()) return nullptr;
    const uint64_t old = p ? malloc_usable_size(p) : 0;
    void* block = std::realloc(p, size);
    if (block && !p) ++self->m_live;
    if (block) {
      self->m_liveBytes -= old;
      self->Hold(block, 1);
    }
    return block;
  }
  static void* ReallocDebug(TVMem_SystemMgr* table, void* p, uint32_t size, uint32_t flags, const char*, int32_t) {
    return Realloc(table, p, size, flags);
  }
  static void Free(TVMem_SystemMgr* table, void* p, uint32_t) {
    RecordingHeap* self = Self(table);
    if (p) {
      self->m_frees.push_back(p);
      --self->m_live;
      self->Hold(p, -1);
    }
    std::free(p);
  }
  // Counts a block's bytes as held (+1) or given back (-1).
  void Hold(void* block, int sign) {
    if (!block) return;
    const uint64_t bytes = malloc_usable_size(block);
    m_liveBytes = sign > 0 ? m_liveBytes + bytes : m_liveBytes - bytes;
    if (m_liveBytes > m_peakBytes) m_peakBytes = m_liveBytes;
  }

  TVMem_SystemMgr m_table;
  TVMem_SystemMgr* m_previous;
  int m_left = -1;
  int m_failOnly = -1;
  int m_requests = 0;
  int m_failures = 0;
  long m_live = 0;
  int m_reallocations = 0;
  uint64_t m_reallocatedBytes = 0;
  uint64_t m_liveBytes = 0;
  uint64_t m_peakBytes = 0;
  uint32_t m_largest = 0;
  uint8_t m_fill = 0;
  bool m_bFill = false;
  std::vector<void*> m_allocations;
  std::vector<void*> m_frees;
};

}  // namespace tvtest

#endif  // TESTS_TVCODEC_RECORDING_HEAP_H
