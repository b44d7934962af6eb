/*
 * Checks that the crypto library allocates through the core memory manager by way of
 * TV_CryptoAlloc, TV_CryptoRealloc and TV_CryptoFree, and how these wrappers treat null, zero and
 * oversized requests. ScopedManagerCounter hooks the default manager's extender for its lifetime,
 * counts what arrives, and puts the previous extender back when destroyed. Tests read its counts
 * after library or wrapper calls, and a tvtest::ScopedFailingHeap is used to make allocations
 * fail.
 */
#include <gtest/gtest.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

#include "tdrm/tdrm_crypto.h"
#include "tvcrt/failing_heap.h"
#include "tvcrt/tv_memmgr.h"

namespace {

// Counts what reaches the default memory manager while alive.
class ScopedManagerCounter {
 public:
  ScopedManagerCounter() {
    s_self = this;
    // The hooks are capture-free lambdas, so they reach the counter through the static s_self;
    // only one counter may be alive at a time, and only non-null results are counted.
    m_hooks.OnAlloc = [](TVMem_Manager*, void* result, uint32_t, uint32_t) { s_self->allocs += result != nullptr; };
    m_hooks.OnAllocDebug = nullptr;
    m_hooks.OnRealloc = [](TVMem_Manager*, void*, void* result, uint32_t, uint32_t) {
      s_self->reallocs += result != nullptr;
    };
    m_hooks.OnReallocDebug = nullptr;
    m_hooks.OnFree = [](TVMem_Manager*, void*, uint32_t) { ++s_self->frees; };
    // Saved so the destructor restores whatever extender was there; copying is deleted because a
    // copy would leave s_self pointing at the original.
    m_previous = TVMem_GetDefaultManager()->m_pExtender;
    TVMem_GetDefaultManager()->m_pExtender = &m_hooks;
  }
  ~ScopedManagerCounter() {
    TVMem_GetDefaultManager()->m_pExtender = m_previous;
    s_self = nullptr;
  }
  ScopedManagerCounter(const ScopedManagerCounter&) = delete;
  ScopedManagerCounter& operator=(const ScopedManagerCounter&) = delete;

  int allocs = 0;
  int reallocs = 0;
  int frees = 0;

 private:
  static ScopedManagerCounter* s_self;
  TVMem_Extender m_hooks;
  TVMem_Extender* m_previous;
};

ScopedManagerCounter* ScopedManagerCounter::s_self = nullptr;

TEST(CryptoMemory, LibraryAllocatesThroughTheCoreMemoryManager) {
  CRYPTO_malloc_fn allocFn = nullptr;
  CRYPTO_realloc_fn reallocFn = nullptr;
  CRYPTO_free_fn freeFn = nullptr;
  CRYPTO_get_mem_functions(&allocFn, &reallocFn, &freeFn);
  // The library's memory functions are expected to be these wrappers already when the test starts.
  EXPECT_EQ(allocFn, &TV_CryptoAlloc);
  EXPECT_EQ(reallocFn, &TV_CryptoRealloc);
  EXPECT_EQ(freeFn, &TV_CryptoFree);

  ScopedManagerCounter counter;
  EVP_MD_CTX* digest = EVP_MD_CTX_new();
  ASSERT_NE(digest, nullptr);
  EXPECT_GE(counter.allocs, 1);
  EVP_MD_CTX_free(digest);
  EXPECT_GE(counter.frees, 1);
}

TEST(CryptoMemory, FailedAllocationReachesTheLibraryAsNull) {
  tvtest::ScopedFailingHeap failing;
  EXPECT_EQ(OPENSSL_malloc(64), nullptr);
  EXPECT_EQ(EVP_MD_CTX_new(), nullptr);
  // At least one failure each for the direct allocation and for the context creation.
  EXPECT_GE(failing.failures(), 2);
}

TEST(CryptoMemory, ReallocationKeepsContentsAndToZeroFrees) {
  ScopedManagerCounter counter;
  // A null block is served as a fresh allocation and counted under allocs, not reallocs.
  auto* block = static_cast<unsigned char*>(TV_CryptoRealloc(nullptr, 8, __FILE__, __LINE__));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(counter.allocs, 1) << "a null block allocates";
  std::memcpy(block, "12345678", 8);
  block = static_cast<unsigned char*>(TV_CryptoRealloc(block, 4096, __FILE__, __LINE__));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::memcmp(block, "12345678", 8), 0);
  EXPECT_EQ(counter.reallocs, 1);

  // A zero size releases the block and returns null; a null block with zero size returns null
  // without freeing, and freeing null counts nothing, so frees stays at 1.
  EXPECT_EQ(TV_CryptoRealloc(block, 0, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(counter.frees, 1) << "a reallocation to 0 bytes gives the block back";
  EXPECT_EQ(TV_CryptoRealloc(nullptr, 0, __FILE__, __LINE__), nullptr);
  TV_CryptoFree(nullptr, __FILE__, __LINE__);
  EXPECT_EQ(counter.frees, 1);
}

TEST(CryptoMemory, SizesTheManagerCannotServeAreRefused) {
  EXPECT_EQ(TV_CryptoAlloc(0, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(TV_CryptoAlloc(0x80000000u, __FILE__, __LINE__), nullptr);
  // Beyond 32 bits: refused, never cut down to a small block.
  EXPECT_EQ(TV_CryptoAlloc(static_cast<size_t>(0x100000010ull), __FILE__, __LINE__), nullptr);

  auto* block = static_cast<unsigned char*>(TV_CryptoAlloc(16, __FILE__, __LINE__));
  ASSERT_NE(block, nullptr);
  std::memset(block, 0x5E, 16);
  // A refused reallocation returns null and leaves the old block in place, so it must still be
  // freed here.
  EXPECT_EQ(TV_CryptoRealloc(block, static_cast<size_t>(0x100000010ull), __FILE__, __LINE__), nullptr);
  EXPECT_EQ(block[15], 0x5E) << "the old block stays valid";
  TV_CryptoFree(block, __FILE__, __LINE__);
}

}  // namespace
