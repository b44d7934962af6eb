// Core runtime throughput, each beside the C library doing the same work.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "tvcrt/tv_extension.h"
#include "tvcrt/tv_memmgr.h"

namespace {

void BM_TV_AllocFree(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    void* p = TV_Alloc(size, 1, 0);
    benchmark::DoNotOptimize(p);
    TV_Free(p, 0);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TV_AllocFree)->Arg(16)->Arg(4096);

void BM_MallocFree(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* p = std::malloc(size);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MallocFree)->Arg(16)->Arg(4096);

// Sizes: the short copies of the engine's rows and a large block. Offset 1 makes the destination unaligned.
#define TV_PRIMITIVE_ARGS ->Args({16, 0})->Args({256, 0})->Args({256, 1})->Args({1 << 20, 0})->Args({1 << 20, 1})

void BM_TV_memcpy32(benchmark::State& state) {
  std::vector<uint8_t> src(state.range(0) + 8, 1), dst(state.range(0) + 8);
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    TV_memcpy32(dst.data() + state.range(1), src.data(), n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TV_memcpy32) TV_PRIMITIVE_ARGS;

void BM_memcpy(benchmark::State& state) {
  std::vector<uint8_t> src(state.range(0) + 8, 1), dst(state.range(0) + 8);
  const size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    std::memcpy(dst.data() + state.range(1), src.data(), n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_memcpy) TV_PRIMITIVE_ARGS;

void BM_TV_memset8(benchmark::State& state) {
  std::vector<uint8_t> dst(state.range(0) + 8);
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    TV_memset8(dst.data() + state.range(1), 0x5A, n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TV_memset8) TV_PRIMITIVE_ARGS;

void BM_TV_memset32_MixedValue(benchmark::State& state) {
  std::vector<uint8_t> dst(state.range(0) + 8);
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    TV_memset32(dst.data() + state.range(1), 0x11223344, n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TV_memset32_MixedValue) TV_PRIMITIVE_ARGS;

void BM_memset(benchmark::State& state) {
  std::vector<uint8_t> dst(state.range(0) + 8);
  const size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    std::memset(dst.data() + state.range(1), 0x5A, n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_memset) TV_PRIMITIVE_ARGS;

void BM_TV_memcmp32(benchmark::State& state) {
  std::vector<uint8_t> a(state.range(0) + 8, 3), b(state.range(0) + 8, 3);
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(TV_memcmp32(a.data() + state.range(1), b.data(), n));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TV_memcmp32) TV_PRIMITIVE_ARGS;

void BM_memcmp(benchmark::State& state) {
  std::vector<uint8_t> a(state.range(0) + 8, 3), b(state.range(0) + 8, 3);
  const size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(std::memcmp(a.data() + state.range(1), b.data(), n));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_memcmp) TV_PRIMITIVE_ARGS;

void BM_TV_memmove32_Overlap(benchmark::State& state) {
  std::vector<uint8_t> buf(state.range(0) + 16, 1);
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    TV_memmove32(buf.data() + 3 + state.range(1), buf.data(), n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TV_memmove32_Overlap) TV_PRIMITIVE_ARGS;

}  // namespace

BENCHMARK_MAIN();
