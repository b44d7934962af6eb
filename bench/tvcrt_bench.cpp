// Core runtime throughput: allocation through the memory manager beside the C heap.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "tvcrt/tv_memmgr.h"

static void BM_TV_AllocFree(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    void* p = TV_Alloc(size, 1, 0);
    benchmark::DoNotOptimize(p);
    TV_Free(p, 0);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TV_AllocFree)->Arg(16)->Arg(4096);

static void BM_MallocFree(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* p = std::malloc(size);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MallocFree)->Arg(16)->Arg(4096);

BENCHMARK_MAIN();
