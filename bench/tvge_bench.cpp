// Bitmap throughput in megapixels per second: Clear, Clone, FlipImage and SwapXY per format, each beside a plain
// loop doing the same work on a raw buffer, so that the ratio can be read from one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tvge/ge/tv_dib.h"

namespace {

constexpr int kWidth = 2000;
constexpr int kHeight = 1500;

void SetRate(benchmark::State& state) {
  state.counters["Mpix/s"] =
      benchmark::Counter(kWidth * static_cast<double>(kHeight) * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

// A bitmap of the benchmark's size with pixels that are not all alike.
CTV_DIBitmap* MakeBitmap(TVDIB_Format format) {
  CTV_DIBitmap* bitmap = new CTV_DIBitmap;
  if (!bitmap || !bitmap->Create(kWidth, kHeight, format)) return nullptr;
  uint8_t* p = bitmap->GetBuffer();
  for (size_t i = 0; i < static_cast<size_t>(bitmap->GetPitch()) * kHeight; ++i) p[i] = static_cast<uint8_t>(i * 31);
  return bitmap;
}

#define TVGE_FORMATS ->Arg(TVDIB_1bppRgb)->Arg(TVDIB_8bppRgb)->Arg(TVDIB_Rgb)->Arg(TVDIB_Argb)

void BM_Clear(benchmark::State& state) {
  CTV_DIBitmap* bitmap = MakeBitmap(static_cast<TVDIB_Format>(state.range(0)));
  if (!bitmap) return state.SkipWithError("no bitmap");
  for (auto _ : state) {
    bitmap->Clear(0xFF102030);
    benchmark::ClobberMemory();
  }
  SetRate(state);
  delete bitmap;
}
BENCHMARK(BM_Clear) TVGE_FORMATS;

void BM_ClearPlainLoop32(benchmark::State& state) {
  std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
  for (auto _ : state) {
    std::fill(pixels.begin(), pixels.end(), 0xFF102030u);
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
BENCHMARK(BM_ClearPlainLoop32);

void BM_Clone(benchmark::State& state) {
  CTV_DIBitmap* bitmap = MakeBitmap(static_cast<TVDIB_Format>(state.range(0)));
  if (!bitmap) return state.SkipWithError("no bitmap");
  for (auto _ : state) {
    CTV_DIBitmap* copy = bitmap->Clone();
    benchmark::DoNotOptimize(copy);
    delete copy;
  }
  SetRate(state);
  delete bitmap;
}
BENCHMARK(BM_Clone) TVGE_FORMATS;

void BM_CloneShifted1bpp(benchmark::State& state) {
  CTV_DIBitmap* bitmap = MakeBitmap(TVDIB_1bppRgb);
  if (!bitmap) return state.SkipWithError("no bitmap");
  const TV_RECT clip = {3, 0, kWidth, kHeight};
  for (auto _ : state) {
    CTV_DIBitmap* copy = bitmap->Clone(&clip);
    benchmark::DoNotOptimize(copy);
    delete copy;
  }
  SetRate(state);
  delete bitmap;
}
BENCHMARK(BM_CloneShifted1bpp);

void BM_ClonePlainLoop32(benchmark::State& state) {
  std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight, 7);
  for (auto _ : state) {
    std::vector<uint32_t> copy(pixels);
    benchmark::DoNotOptimize(copy.data());
  }
  SetRate(state);
}
BENCHMARK(BM_ClonePlainLoop32);

void BM_FlipImage(benchmark::State& state) {
  CTV_DIBitmap* bitmap = MakeBitmap(static_cast<TVDIB_Format>(state.range(0)));
  if (!bitmap) return state.SkipWithError("no bitmap");
  for (auto _ : state) {
    CTV_DIBitmap* copy = bitmap->FlipImage(state.range(1) != 0, true);
    benchmark::DoNotOptimize(copy);
    delete copy;
  }
  SetRate(state);
  delete bitmap;
}
BENCHMARK(BM_FlipImage)
    ->ArgsProduct({{TVDIB_1bppRgb, TVDIB_8bppRgb, TVDIB_Rgb, TVDIB_Argb}, {0, 1}});

void BM_FlipPlainLoop32(benchmark::State& state) {
  std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight, 7);
  for (auto _ : state) {
    std::vector<uint32_t> copy(pixels.size());
    for (int y = 0; y < kHeight; ++y) {
      const uint32_t* s = pixels.data() + static_cast<size_t>(y) * kWidth;
      std::reverse_copy(s, s + kWidth, copy.data() + static_cast<size_t>(kHeight - 1 - y) * kWidth);
    }
    benchmark::DoNotOptimize(copy.data());
  }
  SetRate(state);
}
BENCHMARK(BM_FlipPlainLoop32);

void BM_SwapXY(benchmark::State& state) {
  CTV_DIBitmap* bitmap = MakeBitmap(static_cast<TVDIB_Format>(state.range(0)));
  if (!bitmap) return state.SkipWithError("no bitmap");
  for (auto _ : state) {
    CTV_DIBitmap* copy = bitmap->SwapXY(true, false);
    benchmark::DoNotOptimize(copy);
    delete copy;
  }
  SetRate(state);
  delete bitmap;
}
BENCHMARK(BM_SwapXY) TVGE_FORMATS;

// The textbook transpose: one destination pixel at a time along each destination row.
void BM_SwapPlainLoop32(benchmark::State& state) {
  std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight, 7);
  for (auto _ : state) {
    std::vector<uint32_t> copy(pixels.size());
    for (int y = 0; y < kWidth; ++y)
      for (int x = 0; x < kHeight; ++x)
        copy[static_cast<size_t>(y) * kHeight + x] = pixels[static_cast<size_t>(kHeight - 1 - x) * kWidth + y];
    benchmark::DoNotOptimize(copy.data());
  }
  SetRate(state);
}
BENCHMARK(BM_SwapPlainLoop32);

}  // namespace

BENCHMARK_MAIN();
