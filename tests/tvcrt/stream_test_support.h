// Helpers of the stream and file-access tests: a temporary folder and an allocator that counts what it hands out.
#ifndef TESTS_TVCRT_STREAM_TEST_SUPPORT_H
#define TESTS_TVCRT_STREAM_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tvcrt/tv_memmgr.h"

namespace tvtest {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tv-stream-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempFolder() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  bool ok() const { return !path_.empty(); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

  static void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
};

// An allocator over the C heap that records the sizes it is asked for, knows its live blocks, and can be told to
// refuse after a number of further requests.
struct CountingAllocator {
  // The table the streams see, with the way back to its allocator.
  struct Handle {
    ITV_Allocator table;
    CountingAllocator* owner;
  };
  Handle handle;
  std::mutex mutex;
  std::map<void*, uint32_t> live;
  std::vector<uint32_t> allocs;    // sizes of Alloc requests, in order
  std::vector<uint32_t> reallocs;  // sizes of Realloc requests, in order
  int frees = 0;
  int failAfter = -1;  // -1: never refuse

  CountingAllocator() {
    ITV_Allocator& table = handle.table;
    handle.owner = this;
    table.m_AllocDebug = [](ITV_Allocator* self, uint32_t size, const char*, int32_t) { return Alloc(self, size); };
    table.m_Alloc = &Alloc;
    table.m_ReallocDebug = [](ITV_Allocator* self, void* p, uint32_t size, const char*, int32_t) {
      return Realloc(self, p, size);
    };
    table.m_Realloc = &Realloc;
    table.m_Free = &Free;
  }
  ~CountingAllocator() {
    for (auto& block : live) std::free(block.first);
  }
  ITV_Allocator* get() { return &handle.table; }

  static CountingAllocator* Of(ITV_Allocator* self) { return reinterpret_cast<Handle*>(self)->owner; }
  bool Refuse() {
    if (failAfter < 0) return false;
    if (failAfter == 0) return true;
    --failAfter;
    return false;
  }
  static void* Alloc(ITV_Allocator* self, uint32_t size) {
    CountingAllocator* a = Of(self);
    std::lock_guard<std::mutex> lock(a->mutex);
    a->allocs.push_back(size);
    if (a->Refuse()) return nullptr;
    void* p = std::malloc(size ? size : 1);
    if (p) a->live[p] = size;
    return p;
  }
  static void* Realloc(ITV_Allocator* self, void* old, uint32_t size) {
    CountingAllocator* a = Of(self);
    std::lock_guard<std::mutex> lock(a->mutex);
    a->reallocs.push_back(size);
    if (a->Refuse()) return nullptr;
    if (old) {
      EXPECT_EQ(a->live.count(old), 1u) << "realloc of a block this allocator does not hold";
    }
    void* p = std::realloc(old, size ? size : 1);
    if (p) {
      a->live.erase(old);
      a->live[p] = size;
    }
    return p;
  }
  static void Free(ITV_Allocator* self, void* p) {
    CountingAllocator* a = Of(self);
    std::lock_guard<std::mutex> lock(a->mutex);
    if (!p) return;
    EXPECT_EQ(a->live.count(p), 1u) << "free of a block this allocator does not hold";
    a->live.erase(p);
    a->frees++;
    std::free(p);
  }
  size_t LiveCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return live.size();
  }
  bool Holds(void* p) {
    std::lock_guard<std::mutex> lock(mutex);
    return live.count(p) != 0;
  }
};

}  // namespace tvtest

#endif  // TESTS_TVCRT_STREAM_TEST_SUPPORT_H
