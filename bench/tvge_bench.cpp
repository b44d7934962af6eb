// Bitmap throughput in megapixels per second: Clear, Clone, FlipImage and SwapXY per format, each beside a plain
// loop doing the same work on a raw buffer; stretching down (4000 x 3000 to 1000 x 750) and up (twice the size)
// by every method beside pixman's nearest, bilinear and box filters; format conversion; compositing beside
// pixman; drawing a picture into a window by each road of the display driver, beside pixman. Ratios can be read
// from one run.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tvge/ge/tv_blend.h"
#include "tvge/ge/tv_cliprgn.h"
#include "standin/gdiplus.h"
#include "standin/module.h"
#include "tvge/ge/tv_dib.h"
#include "tvge/ge/tv_dib_convert.h"
#include "tvge/ge/tv_bitmap_storer.h"
#include "tvge/ge/tv_image_stretcher.h"
#include "tvge/ge/tv_stretch_engine.h"
#include "tvge/ge/tv_ge_module.h"
#include "tvge/windows/tv_win32_platform.h"
#include "tvge/windows/tv_windows_device.h"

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

// Stretching. Counters: source and destination megapixels per second.
constexpr int kStretchWidth = 4000;
constexpr int kStretchHeight = 3000;

void SetStretchRate(benchmark::State& state, int dest_width, int dest_height) {
  state.counters["src Mpix/s"] = benchmark::Counter(kStretchWidth * static_cast<double>(kStretchHeight) * 1e-6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
  state.counters["dst Mpix/s"] = benchmark::Counter(dest_width * static_cast<double>(dest_height) * 1e-6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

// Pixels that vary smoothly with a little noise, as photographs do.
void FillPicture(uint8_t* pixels, int width, int height, int pitch, int bytes_pp) {
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = pixels + static_cast<size_t>(y) * pitch;
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      for (int k = 0; k < bytes_pp; ++k)
        row[x * bytes_pp + k] = static_cast<uint8_t>((x * (k + 1) + y * (3 - k)) / 16 + ((noise >> (8 * k)) & 15));
      if (bytes_pp == 4) row[x * 4 + 3] = 255;
    }
  }
}

// A 4000 x 3000 picture in the format.
bool MakePicture(CTV_DIBitmap* bitmap, TVDIB_Format format) {
  if (!bitmap->Create(kStretchWidth, kStretchHeight, format)) return false;
  FillPicture(bitmap->GetBuffer(), kStretchWidth, kStretchHeight, bitmap->GetPitch(), bitmap->GetBPP() / 8);
  return true;
}

// The arguments of a stretch benchmark: format, scale in quarters (1 = down to a quarter, 8 = up to twice),
// stretch flags.
struct StretchArgs {
  explicit StretchArgs(const benchmark::State& state)
      : format(static_cast<TVDIB_Format>(state.range(0))),
        dest_width(kStretchWidth * static_cast<int>(state.range(1)) / 4),
        dest_height(kStretchHeight * static_cast<int>(state.range(1)) / 4),
        flags(static_cast<uint32_t>(state.range(2))) {}
  TVDIB_Format format;
  int dest_width;
  int dest_height;
  uint32_t flags;
};

void BM_StretchTo(benchmark::State& state) {
  const StretchArgs args(state);
  CTV_DIBitmap bitmap;
  if (!MakePicture(&bitmap, args.format)) return state.SkipWithError("no bitmap");
  for (auto _ : state) {
    CTV_DIBitmap* out = bitmap.StretchTo(args.dest_width, args.dest_height, args.flags);
    if (!out) return state.SkipWithError("stretch failed");
    benchmark::DoNotOptimize(out->GetBuffer());
    delete out;
  }
  SetStretchRate(state, args.dest_width, args.dest_height);
}
// Flags: 0 area averaging down and the default rule up; 0x100 nearest; 0x20 bilinear; 0x80 bicubic; 0x04 quick.
BENCHMARK(BM_StretchTo)
    ->ArgNames({"format", "quarters", "flags"})
    ->ArgsProduct({{TVDIB_Argb, TVDIB_Rgb}, {1, 8}, {0, 0x100, 0x20, 0x80, 0x04}})
    ->Unit(benchmark::kMillisecond);

// Receives stretched rows into a buffer made once, as pixman's destination is, so that the stretch itself is
// measured without the allocation of a new bitmap.
class RowSink final : public ITV_ScanlineComposer {
 public:
  bool SetInfo(int32_t width, int32_t height, TVDIB_Format format, const uint32_t*) override {
    m_Pitch = static_cast<size_t>((width * (format & 0xFF) + 31) / 32 * 4);
    // The rows are made and touched once, before the first run.
    if (m_Rows.size() < m_Pitch * height) m_Rows.resize(m_Pitch * height, 0);
    return true;
  }
  void ComposeScanline(int32_t line, const uint8_t* scanline, const uint8_t*) override {
    std::memcpy(m_Rows.data() + m_Pitch * line, scanline, m_Pitch);
  }

 private:
  std::vector<uint8_t> m_Rows;
  size_t m_Pitch = 0;
};

// The same stretches through the image stretcher into rows kept from one run to the next.
void BM_ImageStretcher(benchmark::State& state) {
  const StretchArgs args(state);
  const int dest_width = args.dest_width, dest_height = args.dest_height;
  CTV_DIBitmap bitmap;
  if (!MakePicture(&bitmap, args.format)) return state.SkipWithError("no bitmap");
  RowSink sink;
  sink.SetInfo(dest_width, dest_height, CTV_ImageStretcher::GetStretchedFormat(&bitmap), nullptr);
  const TV_RECT clip = {0, 0, dest_width, dest_height};
  for (auto _ : state) {
    CTV_ImageStretcher stretcher;
    if (stretcher.Start(&sink, &bitmap, dest_width, dest_height, clip, args.flags)) stretcher.Continue(nullptr);
    if (!stretcher.IsComplete()) return state.SkipWithError("stretch failed");
    benchmark::ClobberMemory();
  }
  SetStretchRate(state, dest_width, dest_height);
}
BENCHMARK(BM_ImageStretcher)
    ->ArgNames({"format", "quarters", "flags"})
    ->ArgsProduct({{TVDIB_Argb, TVDIB_Rgb}, {1, 8}, {0, 0x100, 0x20, 0x80, 0x04}})
    ->Unit(benchmark::kMillisecond);

// pixman scaling the same 32-bit picture with one of its filters.
void BM_PixmanScale(benchmark::State& state) {
  const int dest_width = kStretchWidth * static_cast<int>(state.range(0)) / 4;
  const int dest_height = kStretchHeight * static_cast<int>(state.range(0)) / 4;
  const pixman_filter_t filter = static_cast<pixman_filter_t>(state.range(1));
  std::vector<uint32_t> src(static_cast<size_t>(kStretchWidth) * kStretchHeight);
  std::vector<uint32_t> dst(static_cast<size_t>(dest_width) * dest_height);
  FillPicture(reinterpret_cast<uint8_t*>(src.data()), kStretchWidth, kStretchHeight, kStretchWidth * 4, 4);
  pixman_image_t* s =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kStretchWidth, kStretchHeight, src.data(), kStretchWidth * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, dest_width, dest_height, dst.data(), dest_width * 4);
  const double scale = 4.0 / static_cast<double>(state.range(0));
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(scale), pixman_double_to_fixed(scale));
  pixman_image_set_transform(s, &t);
  if (filter == PIXMAN_FILTER_SEPARABLE_CONVOLUTION) {
    // A box over each destination pixel's footprint: area averaging.
    int n = 0;
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(
        &n, pixman_double_to_fixed(scale), pixman_double_to_fixed(scale), PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX,
        PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 1, 1);
    pixman_image_set_filter(s, filter, params, n);
    free(params);
  } else {
    pixman_image_set_filter(s, filter, nullptr, 0);
  }
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, dest_width, dest_height);
    benchmark::ClobberMemory();
  }
  SetStretchRate(state, dest_width, dest_height);
  pixman_image_unref(s);
  pixman_image_unref(d);
}
BENCHMARK(BM_PixmanScale)
    ->ArgNames({"quarters", "filter"})
    ->ArgsProduct({{1, 8}, {PIXMAN_FILTER_NEAREST, PIXMAN_FILTER_BILINEAR, PIXMAN_FILTER_SEPARABLE_CONVOLUTION}})
    ->Unit(benchmark::kMillisecond);

// Format conversion of a 4000 x 3000 picture into a buffer made once. Counter: megapixels per second.
void SetConvertRate(benchmark::State& state) {
  state.counters["Mpix/s"] = benchmark::Counter(kStretchWidth * static_cast<double>(kStretchHeight) * 1e-6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// Arguments: source format, destination format.
void BM_ConvertBuffer(benchmark::State& state) {
  const TVDIB_Format src_format = static_cast<TVDIB_Format>(state.range(0));
  const TVDIB_Format dest_format = static_cast<TVDIB_Format>(state.range(1));
  CTV_DIBitmap src;
  if (!MakePicture(&src, src_format)) return state.SkipWithError("no bitmap");
  const int32_t pitch = ((dest_format & 0xFF) * kStretchWidth + 31) / 32 * 4;
  std::vector<uint8_t> dest(static_cast<size_t>(pitch) * kStretchHeight, 0xFF);
  for (auto _ : state) {
    if (!TV_ConvertBuffer(dest_format, dest.data(), pitch, kStretchWidth, kStretchHeight, &src, 0, 0, nullptr,
                          nullptr))
      return state.SkipWithError("conversion failed");
    benchmark::ClobberMemory();
  }
  SetConvertRate(state);
}
BENCHMARK(BM_ConvertBuffer)
    ->ArgNames({"src", "dest"})
    ->Args({TVDIB_Rgb, TVDIB_Argb})
    ->Args({TVDIB_Argb, TVDIB_Rgb})
    ->Args({TVDIB_Cmyk, TVDIB_Rgb})
    ->Unit(benchmark::kMillisecond);

// pixman copying between its 24-bit and 32-bit formats: 0 RGB to ARGB, 1 ARGB to RGB.
void BM_PixmanConvert(benchmark::State& state) {
  const bool to_rgb = state.range(0) != 0;
  std::vector<uint8_t> rgb(static_cast<size_t>((kStretchWidth * 3 + 3) / 4 * 4) * kStretchHeight);
  std::vector<uint32_t> argb(static_cast<size_t>(kStretchWidth) * kStretchHeight);
  const int rgb_pitch = (kStretchWidth * 3 + 3) / 4 * 4;
  FillPicture(rgb.data(), kStretchWidth, kStretchHeight, rgb_pitch, 3);
  FillPicture(reinterpret_cast<uint8_t*>(argb.data()), kStretchWidth, kStretchHeight, kStretchWidth * 4, 4);
  pixman_image_t* r = pixman_image_create_bits(PIXMAN_r8g8b8, kStretchWidth, kStretchHeight,
                                               reinterpret_cast<uint32_t*>(rgb.data()), rgb_pitch);
  pixman_image_t* a = pixman_image_create_bits(PIXMAN_a8r8g8b8, kStretchWidth, kStretchHeight, argb.data(),
                                               kStretchWidth * 4);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, to_rgb ? a : r, nullptr, to_rgb ? r : a, 0, 0, 0, 0, 0, 0, kStretchWidth,
                             kStretchHeight);
    benchmark::ClobberMemory();
  }
  SetConvertRate(state);
  pixman_image_unref(r);
  pixman_image_unref(a);
}
BENCHMARK(BM_PixmanConvert)->ArgName("to_rgb")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// CompositeBitmap of a 1920x1080 ARGB bitmap onto RGB and ARGB, Normal and Multiply, with and without a clip
// mask, beside pixman's OVER and MULTIPLY on the same pixels (its premultiplied arithmetic differs from the
// engine's, the work per pixel is alike). Run with PIXMAN_DISABLE="mmx sse2 ssse3 avx2" to compare with pixman's
// C path. Arguments: destination format, blend type, clip (0 or 1).
constexpr int kCompW = 1920;
constexpr int kCompH = 1080;

void SetCompositeRate(benchmark::State& state) {
  state.counters["Mpix/s"] = benchmark::Counter(kCompW * static_cast<double>(kCompH) * 1e-6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// A bitmap of the composite size filled with pseudo-random bytes.
CTV_DIBitmap* MakeRandomBitmap(TVDIB_Format format, uint32_t seed) {
  CTV_DIBitmap* bitmap = new CTV_DIBitmap;
  if (!bitmap || !bitmap->Create(kCompW, kCompH, format)) {
    delete bitmap;
    return nullptr;
  }
  std::mt19937 rng(seed);
  uint8_t* p = bitmap->GetBuffer();
  for (size_t i = 0; i < static_cast<size_t>(bitmap->GetPitch()) * kCompH; ++i) p[i] = static_cast<uint8_t>(rng());
  return bitmap;
}

// Destination ARGB or RGB, blend Normal or Multiply, clip mask or none.
void CompositeCases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"dest", "blend", "clip"});
  for (const int64_t dest : {TVDIB_Rgb, TVDIB_Argb})
    for (const int64_t blend : {TVDIB_BLEND_NORMAL, TVDIB_BLEND_MULTIPLY})
      for (const int64_t clip : {0, 1}) b->Args({dest, blend, clip});
}

void BM_CompositeBitmap(benchmark::State& state) {
  const TVDIB_Format dest_format = static_cast<TVDIB_Format>(state.range(0));
  const int32_t blend = static_cast<int32_t>(state.range(1));
  const std::unique_ptr<CTV_DIBitmap> src(MakeRandomBitmap(TVDIB_Argb, 1));
  const std::unique_ptr<CTV_DIBitmap> dest(MakeRandomBitmap(dest_format, 2));
  // A coverage mask of pseudo-random bytes over the whole area.
  CTV_DIBitmapRef mask;
  CTV_DIBitmap* coverage = mask.New();
  if (!src || !dest || !coverage || !coverage->Create(kCompW, kCompH, TVDIB_8bppMask))
    return state.SkipWithError("no bitmaps");
  std::mt19937 rng(3);
  for (int y = 0; y < kCompH; ++y)
    for (int x = 0; x < kCompW; ++x) coverage->GetScanline(y)[x] = static_cast<uint8_t>(rng());
  const CTV_ClipRgn clip({0, 0, kCompW, kCompH}, mask);
  const CTV_ClipRgn* clip_rgn = state.range(2) ? &clip : nullptr;
  if (clip_rgn) state.counters["clip"] = 1;
  for (auto _ : state) {
    dest->CompositeBitmap(0, 0, kCompW, kCompH, src.get(), 0, 0, blend, clip_rgn);
    benchmark::ClobberMemory();
  }
  SetCompositeRate(state);
}
BENCHMARK(BM_CompositeBitmap)->Apply(CompositeCases);

void BM_CompositePixman(benchmark::State& state) {
  const TVDIB_Format dest_format = static_cast<TVDIB_Format>(state.range(0));
  const pixman_op_t op = state.range(1) == TVDIB_BLEND_MULTIPLY ? PIXMAN_OP_MULTIPLY : PIXMAN_OP_OVER;
  CTV_DIBitmap* src = MakeRandomBitmap(TVDIB_Argb, 1);
  CTV_DIBitmap* dest = MakeRandomBitmap(dest_format, 2);
  CTV_DIBitmap* coverage = MakeRandomBitmap(TVDIB_8bppMask, 3);
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kCompW, kCompH,
                                               reinterpret_cast<uint32_t*>(src->GetBuffer()), src->GetPitch());
  pixman_image_t* d = pixman_image_create_bits(dest_format == TVDIB_Rgb ? PIXMAN_r8g8b8 : PIXMAN_a8r8g8b8, kCompW,
                                               kCompH, reinterpret_cast<uint32_t*>(dest->GetBuffer()),
                                               dest->GetPitch());
  pixman_image_t* m = state.range(2) ? pixman_image_create_bits(PIXMAN_a8, kCompW, kCompH,
                                                                reinterpret_cast<uint32_t*>(coverage->GetBuffer()),
                                                                coverage->GetPitch())
                                     : nullptr;
  if (m) state.counters["clip"] = 1;
  for (auto _ : state) {
    pixman_image_composite32(op, s, m, d, 0, 0, 0, 0, 0, 0, kCompW, kCompH);
    benchmark::ClobberMemory();
  }
  SetCompositeRate(state);
  if (m) pixman_image_unref(m);
  pixman_image_unref(d);
  pixman_image_unref(s);
  delete coverage;
  delete dest;
  delete src;
}
BENCHMARK(BM_CompositePixman)->Apply(CompositeCases);

// CompositeMask of a 1920x1080 8-bpp coverage mask in one colour onto ARGB (Normal, no clip), beside pixman's OVER
// of a solid source through an a8 mask on the same pixels. Argument: the colour's alpha.
void BM_CompositeMask(benchmark::State& state) {
  const uint32_t color = static_cast<uint32_t>(state.range(0)) << 24 | 0x3080C0u;
  CTV_DIBitmap* mask = MakeRandomBitmap(TVDIB_8bppMask, 4);
  CTV_DIBitmap* dest = MakeRandomBitmap(TVDIB_Argb, 5);
  for (auto _ : state) {
    dest->CompositeMask(0, 0, kCompW, kCompH, mask, color, 0, 0, TVDIB_BLEND_NORMAL, nullptr, false, 0, nullptr);
    benchmark::ClobberMemory();
  }
  SetCompositeRate(state);
  delete dest;
  delete mask;
}
BENCHMARK(BM_CompositeMask)->ArgName("alpha")->Arg(255)->Arg(128);

void BM_CompositeMaskPixman(benchmark::State& state) {
  const uint16_t alpha = static_cast<uint16_t>(state.range(0) * 0x101);
  // pixman's solid colours are premultiplied.
  const pixman_color_t color = {static_cast<uint16_t>(0x30 * alpha / 255), static_cast<uint16_t>(0x80 * alpha / 255),
                                static_cast<uint16_t>(0xC0 * alpha / 255), alpha};
  CTV_DIBitmap* mask = MakeRandomBitmap(TVDIB_8bppMask, 4);
  CTV_DIBitmap* dest = MakeRandomBitmap(TVDIB_Argb, 5);
  pixman_image_t* s = pixman_image_create_solid_fill(&color);
  pixman_image_t* m = pixman_image_create_bits(PIXMAN_a8, kCompW, kCompH,
                                               reinterpret_cast<uint32_t*>(mask->GetBuffer()), mask->GetPitch());
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kCompW, kCompH,
                                               reinterpret_cast<uint32_t*>(dest->GetBuffer()), dest->GetPitch());
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, s, m, d, 0, 0, 0, 0, 0, 0, kCompW, kCompH);
    benchmark::ClobberMemory();
  }
  SetCompositeRate(state);
  pixman_image_unref(d);
  pixman_image_unref(m);
  pixman_image_unref(s);
  delete dest;
  delete mask;
}
BENCHMARK(BM_CompositeMaskPixman)->ArgName("alpha")->Arg(255)->Arg(128);

// Drawing a decoded picture into a window: a 1920 x 1080 bitmap onto a window-sized memory device context
// through the Windows device, at its own size and fitted into a 1280 x 720 window, by each road the display
// driver takes (GDI for an opaque bitmap, GDI+ for ARGB, and, with GDI+ absent, the engine's own stretch,
// read-back and composite), beside pixman compositing the same premultiplied image over the window's pixels.
// Megapixels of the bitmap per second.
constexpr int kPictureWidth = 1920;
constexpr int kPictureHeight = 1080;

void SetPictureRate(benchmark::State& state) {
  state.counters["Mpix/s"] = benchmark::Counter(kPictureWidth * static_cast<double>(kPictureHeight) * 1e-6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// A window's memory device context: a top-down 32-bit DIB section selected into a memory context.
class WindowDC {
 public:
  WindowDC(int width, int height) {
    dc_ = CreateCompatibleDC(nullptr);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    pixels_ = static_cast<uint32_t*>(bits);
    previous_ = SelectObject(dc_, bitmap_);
    if (pixels_) std::fill(pixels_, pixels_ + static_cast<size_t>(width) * height, 0xFFF0F0F0u);
  }
  ~WindowDC() {
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  uint32_t* pixels() const { return pixels_; }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ previous_;
  uint32_t* pixels_ = nullptr;
};

// A picture with a soft diagonal gradient and, for ARGB, partly transparent pixels.
CTV_DIBitmap* MakePicture(TVDIB_Format format) {
  CTV_DIBitmap* bitmap = new CTV_DIBitmap;
  if (!bitmap || !bitmap->Create(kPictureWidth, kPictureHeight, format)) {
    delete bitmap;
    return nullptr;
  }
  const int bytes = bitmap->GetBPP() / 8;
  for (int y = 0; y < kPictureHeight; ++y) {
    uint8_t* row = bitmap->GetScanline(y);
    for (int x = 0; x < kPictureWidth; ++x) {
      uint8_t* p = row + x * bytes;
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>(x + y);
      if (bytes == 4) p[3] = static_cast<uint8_t>((x / 8 + y / 8) % 2 ? 255 : 96 + x % 128);
    }
  }
  return bitmap;
}

enum class Road { kGdi, kGdiplus, kComposite };

void DrawPicture(benchmark::State& state, Road road) {
  standin::RegisterGdiplus();
  if (road == Road::kComposite) standin::HideExport("GDIPLUS.DLL", "GdipDrawImagePointsI", true);
  CTV_GEModule::Create();
  const bool gdiplus = CTV_GEModule::Get() && CTV_GEModule::Get()->GetPlatformData() &&
                       CTV_GEModule::Get()->GetPlatformData()->m_GdiplusExt.IsAvailable();
  CTV_DIBitmap* picture = MakePicture(road == Road::kGdi ? TVDIB_Rgb : TVDIB_Argb);
  const int width = static_cast<int>(state.range(0));
  const int height = width * kPictureHeight / kPictureWidth;
  {
    WindowDC window(width, height);
    if (!picture || !window.pixels() || (road != Road::kGdi && gdiplus != (road == Road::kGdiplus))) {
      state.SkipWithError("no picture, window or expected GDI+");
    } else {
      CTV_WindowsDevice device(window.dc());
      for (auto _ : state) {
        if (!device.StretchDIBits(picture, 0, 0, width, height)) state.SkipWithError("drawing failed");
        benchmark::ClobberMemory();
      }
      SetPictureRate(state);
    }
  }
  delete picture;
  CTV_GEModule::Destroy();
  standin::UnhideAllModules();
}

void BM_DrawOpaqueThroughGdi(benchmark::State& state) { DrawPicture(state, Road::kGdi); }
BENCHMARK(BM_DrawOpaqueThroughGdi)->Arg(1920)->Arg(1280)->Unit(benchmark::kMillisecond);

void BM_DrawArgbThroughGdiplus(benchmark::State& state) { DrawPicture(state, Road::kGdiplus); }
BENCHMARK(BM_DrawArgbThroughGdiplus)->Arg(1920)->Arg(1280)->Unit(benchmark::kMillisecond);

void BM_DrawArgbByCompositing(benchmark::State& state) { DrawPicture(state, Road::kComposite); }
BENCHMARK(BM_DrawArgbByCompositing)->Arg(1920)->Arg(1280)->Unit(benchmark::kMillisecond);

// The peer: pixman composites the premultiplied picture over the window, bilinear when it is scaled.
void BM_DrawArgbPixmanPeer(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = width * kPictureHeight / kPictureWidth;
  std::vector<uint32_t> source(static_cast<size_t>(kPictureWidth) * kPictureHeight);
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      const uint32_t a = (x / 8 + y / 8) % 2 ? 255 : 96 + x % 128;
      const uint32_t b = (x & 0xFF) * a / 255, g = (y & 0xFF) * a / 255, r = ((x + y) & 0xFF) * a / 255;
      source[static_cast<size_t>(y) * kPictureWidth + x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
  std::vector<uint32_t> window(static_cast<size_t>(width) * height, 0xFFF0F0F0u);
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kPictureWidth, kPictureHeight, source.data(),
                                                 kPictureWidth * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, width, height, window.data(), width * 4);
  if (width != kPictureWidth) {
    pixman_transform_t scale;
    pixman_transform_init_scale(&scale, pixman_double_to_fixed(double(kPictureWidth) / width),
                                pixman_double_to_fixed(double(kPictureHeight) / height));
    pixman_image_set_transform(src, &scale);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  }
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, width, height);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
  SetPictureRate(state);
}
BENCHMARK(BM_DrawArgbPixmanPeer)->Arg(1920)->Arg(1280)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
