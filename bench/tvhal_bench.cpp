// Throughput of the SIMD row compositors beside the engine's scalar row for the same row: one 1920-pixel ARGB row
// over an ARGB row, per blend type. Items are pixels, so items_per_second reads as pixels per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tvge/ge/tv_composite_rows.h"
#include "tvhal/tvhal_cpu.h"
#include "tvhal/tvhal_simdcomp.h"

namespace {

constexpr int kWidth = 1920;

struct Rows {
  std::vector<uint8_t> src, dest, original;
  Rows() : src(kWidth * 4), dest(kWidth * 4) {
    std::mt19937 rng(7);
    for (auto& v : src) v = static_cast<uint8_t>(rng());
    for (auto& v : dest) v = static_cast<uint8_t>(rng());
    original = dest;
  }
};

void BM_Argb2Argb_Scalar(benchmark::State& state) {
  const int blend = static_cast<int>(state.range(0));
  Rows rows;
  for (auto _ : state) {
    rows.dest = rows.original;
    CompositeRow_Argb2Argb(rows.dest.data(), rows.src.data(), kWidth, blend, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(rows.dest.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}

void BM_Argb2Argb_Simd(benchmark::State& state) {
  if (!TVHAL_CheckCpuFeatureLevel(0x40)) {
    state.SkipWithError("no SSE4.2");
    return;
  }
  const int blend = static_cast<int>(state.range(0));
  Rows rows;
  CTVHAL_SIMDContext* ctx = TVHAL_SIMDComp_CreateContext(1, blend, kWidth, 4, 4, nullptr);
  if (!ctx) {
    state.SkipWithError("no compositor");
    return;
  }
  for (auto _ : state) {
    rows.dest = rows.original;
    TVHAL_SIMDComp_ArgbLine(ctx, rows.src.data(), rows.dest.data(), nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(rows.dest.data());
  }
  ctx->Release();
  delete ctx;
  state.SetItemsProcessed(state.iterations() * kWidth);
}

// Normal (0) and Multiply (1), the two the comparison is read from; Hue (21) for the non-separable path.
BENCHMARK(BM_Argb2Argb_Scalar)->Arg(0)->Arg(1)->Arg(21);
BENCHMARK(BM_Argb2Argb_Simd)->Arg(0)->Arg(1)->Arg(21);

}  // namespace

BENCHMARK_MAIN();
