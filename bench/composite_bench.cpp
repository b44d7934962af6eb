// Compositing beside pixman, each pair in one process on the same pixels (a8r8g8b8; pixman's premultiplied
// arithmetic differs from the engine's straight-alpha arithmetic, the work per pixel is alike):
// - ARGB onto ARGB, Normal, no clip, beside OVER;
// - a solid colour through an 8-bit mask onto ARGB, beside OVER of a solid source through an a8 mask;
// - ARGB onto ARGB through an 8-bit clip, beside OVER through an a8 mask;
// - every blend mode, beside pixman's operator of the same name.
// Sources: random alpha (every value alike) or picture-like (mostly opaque, runs of clear pixels, soft edges).
// Sizes: 256x256, 1856x1080, 8000x8000. Each pair runs in turns within every iteration and reports both speeds
// and their ratio (above 1: ours faster). TV_SIMD_LEVEL=plain|sse41|avx2 picks the engine's instruction set.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tvge/ge/tv_cliprgn.h"
#include "tvge/ge/tv_dib.h"

namespace {

struct Size {
  int width, height;
};
const Size kSizes[] = {{256, 256}, {1856, 1080}, {8000, 8000}};

enum SourceKind { kRandomAlpha = 0, kPictureLike = 1 };

// The alpha of pixel i of a row: uniform, or a picture's (opaque mostly, clear runs, edges in between).
class Alphas {
 public:
  Alphas(SourceKind kind, uint32_t seed) : kind_(kind), rng_(seed) {}
  uint8_t Next() {
    if (kind_ == kRandomAlpha) return static_cast<uint8_t>(rng_());
    if (run_ == 0) {
      run_ = 8 + static_cast<int>(rng_() % 200);
      const uint32_t r = rng_() % 100;
      mode_ = r < 80 ? 0 : r < 95 ? 1 : 2;
    }
    --run_;
    return mode_ == 0 ? 255 : mode_ == 1 ? 0 : static_cast<uint8_t>(rng_());
  }

 private:
  SourceKind kind_;
  std::mt19937 rng_;
  int run_ = 0;
  int mode_ = 0;
};

std::unique_ptr<CTV_DIBitmap> MakeArgb(const Size& size, SourceKind kind, uint32_t seed) {
  std::unique_ptr<CTV_DIBitmap> bitmap(new CTV_DIBitmap);
  if (!bitmap->Create(size.width, size.height, TVDIB_Argb)) return nullptr;
  std::mt19937 rng(seed);
  Alphas alphas(kind, seed + 1);
  for (int y = 0; y < size.height; ++y) {
    uint8_t* row = bitmap->GetScanline(y);
    for (int x = 0; x < size.width; ++x) {
      const uint32_t v = static_cast<uint32_t>(rng());
      row[4 * x] = static_cast<uint8_t>(v);
      row[4 * x + 1] = static_cast<uint8_t>(v >> 8);
      row[4 * x + 2] = static_cast<uint8_t>(v >> 16);
      row[4 * x + 3] = alphas.Next();
    }
  }
  return bitmap;
}

std::unique_ptr<CTV_DIBitmap> MakeMask(const Size& size, SourceKind kind, uint32_t seed) {
  std::unique_ptr<CTV_DIBitmap> bitmap(new CTV_DIBitmap);
  if (!bitmap->Create(size.width, size.height, TVDIB_8bppMask)) return nullptr;
  Alphas alphas(kind, seed);
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) bitmap->GetScanline(y)[x] = alphas.Next();
  return bitmap;
}

// pixman's copy of an ARGB bitmap: premultiplied, in its own buffer.
struct PixmanImage {
  std::vector<uint32_t> pixels;
  pixman_image_t* image = nullptr;
  PixmanImage(const CTV_DIBitmap& from, bool premultiply) : pixels(static_cast<size_t>(from.GetWidth()) * from.GetHeight()) {
    for (int y = 0; y < from.GetHeight(); ++y) {
      const uint8_t* row = from.GetScanline(y);
      for (int x = 0; x < from.GetWidth(); ++x) {
        const uint32_t a = row[4 * x + 3];
        uint32_t c[3];
        for (int k = 0; k < 3; ++k) c[k] = premultiply ? row[4 * x + k] * a / 255 : row[4 * x + k];
        pixels[static_cast<size_t>(y) * from.GetWidth() + x] = a << 24 | c[2] << 16 | c[1] << 8 | c[0];
      }
    }
    image = pixman_image_create_bits(PIXMAN_a8r8g8b8, from.GetWidth(), from.GetHeight(), pixels.data(),
                                     from.GetWidth() * 4);
  }
  PixmanImage(const PixmanImage&) = delete;
  PixmanImage& operator=(const PixmanImage&) = delete;
  ~PixmanImage() { pixman_image_unref(image); }
};

struct MaskImage {
  pixman_image_t* image;
  explicit MaskImage(CTV_DIBitmap& mask)
      : image(pixman_image_create_bits(PIXMAN_a8, mask.GetWidth(), mask.GetHeight(),
                                       reinterpret_cast<uint32_t*>(mask.GetBuffer()), mask.GetPitch())) {}
  MaskImage(const MaskImage&) = delete;
  MaskImage& operator=(const MaskImage&) = delete;
  ~MaskImage() { pixman_image_unref(image); }
};

// One pair measured in turns inside each iteration, so that both see the same machine: "ours" and "pixman" in
// Mpix/s, and "ratio" = our speed / pixman's speed.
template <class Ours, class Theirs>
void Pair(benchmark::State& state, const Size& size, Ours ours, Theirs theirs) {
  using Clock = std::chrono::steady_clock;
  Clock::duration ours_time{}, theirs_time{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ours();
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    theirs();
    benchmark::ClobberMemory();
    ours_time += t1 - t0;
    theirs_time += Clock::now() - t1;
  }
  const double pixels = size.width * static_cast<double>(size.height) * static_cast<double>(state.iterations());
  const double ours_s = std::chrono::duration<double>(ours_time).count();
  const double theirs_s = std::chrono::duration<double>(theirs_time).count();
  state.counters["ours"] = pixels / ours_s * 1e-6;
  state.counters["pixman"] = pixels / theirs_s * 1e-6;
  state.counters["ratio"] = theirs_s / ours_s;
}

void Cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"size", "picture"});
  for (int64_t size = 0; size < 3; ++size)
    for (int64_t kind : {kRandomAlpha, kPictureLike}) b->Args({size, kind});
  b->Unit(benchmark::kMillisecond);
}

// ARGB onto ARGB, Normal, without clip or through an 8-bit clip of the same kind as the source, beside OVER (with
// the clip as an a8 mask).
void ArgbPair(benchmark::State& state, bool clipped) {
  const Size size = kSizes[state.range(0)];
  const SourceKind kind = static_cast<SourceKind>(state.range(1));
  auto src = MakeArgb(size, kind, 1);
  auto dest = MakeArgb(size, kRandomAlpha, 2);
  auto mask = MakeMask(size, kind, 3);
  CTV_DIBitmapRef coverage;
  CTV_DIBitmap* clip = coverage.New();
  if (!src || !dest || !mask || !clip || !clip->Create(size.width, size.height, TVDIB_8bppMask))
    return state.SkipWithError("no bitmaps");
  for (int y = 0; y < size.height; ++y) std::memcpy(clip->GetScanline(y), mask->GetScanline(y), size.width);
  const CTV_ClipRgn rgn({0, 0, size.width, size.height}, coverage);
  PixmanImage s(*src, true), d(*dest, true);
  MaskImage m(*mask);
  Pair(
      state, size,
      [&] { dest->CompositeBitmap(0, 0, size.width, size.height, src.get(), 0, 0, 0, clipped ? &rgn : nullptr); },
      [&] {
        pixman_image_composite32(PIXMAN_OP_OVER, s.image, clipped ? m.image : nullptr, d.image, 0, 0, 0, 0, 0, 0,
                                 size.width, size.height);
      });
}

void BM_ArgbOntoArgb_Normal(benchmark::State& state) { ArgbPair(state, false); }
void BM_ArgbOntoArgb_Clip(benchmark::State& state) { ArgbPair(state, true); }
BENCHMARK(BM_ArgbOntoArgb_Normal)->Apply(Cases);
BENCHMARK(BM_ArgbOntoArgb_Clip)->Apply(Cases);

// A solid colour (alpha 255) through an 8-bit mask of the source kind, beside OVER of a solid source through an
// a8 mask.
void BM_ColorThroughMask(benchmark::State& state) {
  const Size size = kSizes[state.range(0)];
  auto mask = MakeMask(size, static_cast<SourceKind>(state.range(1)), 4);
  auto dest = MakeArgb(size, kRandomAlpha, 5);
  if (!mask || !dest) return state.SkipWithError("no bitmaps");
  const pixman_color_t color = {0x3030, 0x8080, 0xC0C0, 0xFFFF};
  pixman_image_t* solid = pixman_image_create_solid_fill(&color);
  MaskImage m(*mask);
  PixmanImage d(*dest, true);
  Pair(
      state, size,
      [&] {
        dest->CompositeMask(0, 0, size.width, size.height, mask.get(), 0xFF3080C0u, 0, 0, 0, nullptr, false, 0,
                            nullptr);
      },
      [&] {
        pixman_image_composite32(PIXMAN_OP_OVER, solid, m.image, d.image, 0, 0, 0, 0, 0, 0, size.width, size.height);
      });
  pixman_image_unref(solid);
}
BENCHMARK(BM_ColorThroughMask)->Apply(Cases);

// Every blend mode on random alpha, beside pixman's operator of the same name.
struct Blend {
  int ours;
  pixman_op_t theirs;
};
const Blend kBlends[] = {{1, PIXMAN_OP_MULTIPLY},      {2, PIXMAN_OP_SCREEN},         {3, PIXMAN_OP_OVERLAY},
                         {4, PIXMAN_OP_DARKEN},        {5, PIXMAN_OP_LIGHTEN},        {6, PIXMAN_OP_COLOR_DODGE},
                         {7, PIXMAN_OP_COLOR_BURN},    {8, PIXMAN_OP_HARD_LIGHT},     {9, PIXMAN_OP_SOFT_LIGHT},
                         {10, PIXMAN_OP_DIFFERENCE},   {11, PIXMAN_OP_EXCLUSION},     {21, PIXMAN_OP_HSL_HUE},
                         {22, PIXMAN_OP_HSL_SATURATION}, {23, PIXMAN_OP_HSL_COLOR},   {24, PIXMAN_OP_HSL_LUMINOSITY}};

void BlendCases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"blend", "size"});
  for (const Blend& blend : kBlends)
    for (int64_t size = 0; size < 2; ++size) b->Args({blend.ours, size});
  b->Unit(benchmark::kMillisecond);
}

void BM_Blend(benchmark::State& state) {
  const Size size = kSizes[state.range(1)];
  auto src = MakeArgb(size, kRandomAlpha, 1);
  auto dest = MakeArgb(size, kRandomAlpha, 2);
  if (!src || !dest) return state.SkipWithError("no bitmaps");
  const int blend = static_cast<int>(state.range(0));
  pixman_op_t op = PIXMAN_OP_OVER;
  for (const Blend& b : kBlends)
    if (b.ours == blend) op = b.theirs;
  PixmanImage s(*src, true), d(*dest, true);
  Pair(
      state, size, [&] { dest->CompositeBitmap(0, 0, size.width, size.height, src.get(), 0, 0, blend, nullptr); },
      [&] { pixman_image_composite32(op, s.image, nullptr, d.image, 0, 0, 0, 0, 0, 0, size.width, size.height); });
}
BENCHMARK(BM_Blend)->Apply(BlendCases);

}  // namespace

BENCHMARK_MAIN();
