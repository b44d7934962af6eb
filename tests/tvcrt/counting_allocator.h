// An ITV_Allocator over the C heap for the container tests: it counts what it is asked for, keeps the blocks it
// handed out, and can be told to fail.
#ifndef TESTS_TVCRT_COUNTING_ALLOCATOR_H
#define TESTS_TVCRT_COUNTING_ALLOCATOR_H

#include <cstdlib>
#include <set>
#include <vector>

#include "tvcrt/tv_memmgr.h"

namespace tvtest {

struct CountingAllocator {
  ITV_Allocator table;  // first, so that the table pointer is the object's pointer
  int allocs = 0;
  int reallocs = 0;
  int frees = 0;        // calls of Free, with null or not
  int nullFrees = 0;
  int failAfter = -1;   // requests (Alloc or Realloc) that still succeed; -1: never fail
  bool failOnce = false;        // only the request after those fails; the later ones succeed again
  std::vector<uint32_t> sizes;  // size of every Alloc and Realloc request, in order
  std::set<void*> live;

  CountingAllocator() {
    table.m_AllocDebug = [](ITV_Allocator* self, uint32_t size, const char*, int32_t) {
      return Of(self)->Alloc(size);
    };
    table.m_Alloc = [](ITV_Allocator* self, uint32_t size) { return Of(self)->Alloc(size); };
    table.m_ReallocDebug = [](ITV_Allocator* self, void* p, uint32_t size, const char*, int32_t) {
      return Of(self)->Realloc(p, size);
    };
    table.m_Realloc = [](ITV_Allocator* self, void* p, uint32_t size) { return Of(self)->Realloc(p, size); };
    table.m_Free = [](ITV_Allocator* self, void* p) { Of(self)->Free(p); };
  }
  ~CountingAllocator() {
    for (void* p : live) std::free(p);
  }
  CountingAllocator(const CountingAllocator&) = delete;
  CountingAllocator& operator=(const CountingAllocator&) = delete;

  ITV_Allocator* get() { return &table; }

  static CountingAllocator* Of(ITV_Allocator* self) { return reinterpret_cast<CountingAllocator*>(self); }

  bool Refuse() {
    if (failAfter < 0) return false;
    if (failAfter == 0) {
      if (failOnce) failAfter = -1;
      return true;
    }
    --failAfter;
    return false;
  }
  void* Alloc(uint32_t size) {
    allocs++;
    sizes.push_back(size);
    if (Refuse()) return nullptr;
    void* p = std::malloc(size ? size : 1);
    live.insert(p);
    return p;
  }
  void* Realloc(void* p, uint32_t size) {
    reallocs++;
    sizes.push_back(size);
    if (Refuse()) return nullptr;
    if (p) live.erase(p);
    void* q = std::realloc(p, size ? size : 1);
    live.insert(q);
    return q;
  }
  void Free(void* p) {
    frees++;
    if (!p) {
      nullFrees++;
      return;
    }
    live.erase(p);
    std::free(p);
  }
};

}  // namespace tvtest

#endif  // TESTS_TVCRT_COUNTING_ALLOCATOR_H
