// Stretching ARGB pictures, beside pixman scaling the same pixels: bilinear, nearest (and the quick path) and
// bicubic at 256 x 256 and 1920 x 1080 up 1.5 times and 2000 x 1500 up twice; area averaging of 4000 x 3000
// down four times; the peak memory of a twofold enlargement of 4000 x 3000. Each of ours runs with the row
// kernels and, for comparison, with the general per-tap loops ("general:1"). Pictures with clear and translucent
// pixels (a soft shadow, random alpha, an icon, bands) are stretched 1920 x 1080 up 1.5 times and down to 0.75
// (BM_StretchAlpha beside BM_PixmanAlpha). Counter: destination megapixels per second. The picture drawn into a
// window through the compositing road is in tvge_bench (BM_DrawArgb*).
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tvge/ge/tv_bitmap_storer.h"
#include "tvge/ge/tv_dib.h"
#include "tvge/ge/tv_image_stretcher.h"
#include "tvge/ge/tv_stretch_engine.h"
#include "tvge/ge/tv_stretch_kernels.h"

namespace {

struct Size {
  int src_w, src_h, dst_w, dst_h;
};

// The sizes measured: 256 x 256 and 1920 x 1080 up 1.5 times, 2000 x 1500 up twice, 4000 x 3000 down to a
// quarter, 1920 x 1080 fitted into 1280 x 720 (the picture drawn into a window), 1920 x 1080 down 2.4 times
// (three or four source pixels averaged a destination pixel) and down to 0.75.
const Size kSizes[] = {{256, 256, 384, 384},    {1920, 1080, 2880, 1620}, {2000, 1500, 4000, 3000},
                       {4000, 3000, 1000, 750}, {1920, 1080, 1280, 720},  {1920, 1080, 800, 450},
                       {1920, 1080, 1440, 810}};

// Smooth gradients with a little noise and a soft alpha edge, as pictures have; premultiplied when pixman
// takes them.
void FillArgb(uint8_t* pixels, int width, int height, int pitch, bool premultiplied) {
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = pixels + static_cast<size_t>(y) * pitch;
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      const int a = (x + y) % 97 < 8 ? 255 * ((x + y) % 97) / 8 : 255;
      for (int k = 0; k < 3; ++k) {
        const int v = ((x * (k + 1) + y * (3 - k)) / 16 + static_cast<int>((noise >> (8 * k)) & 15)) & 0xFF;
        row[x * 4 + k] = static_cast<uint8_t>(premultiplied ? v * a / 255 : v);
      }
      row[x * 4 + 3] = static_cast<uint8_t>(a);
    }
  }
}

// The picture of FillArgb in diagonal bands 37 pixels wide, eight of every ten opaque, one clear (alpha 0, its
// colour bytes kept) and one of other alphas (1 to 254), as pictures with clear and translucent areas have.
void FillBands(uint8_t* pixels, int width, int height, int pitch, bool premultiplied) {
  FillArgb(pixels, width, height, pitch, false);
  uint32_t noise = 54321;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = pixels + static_cast<size_t>(y) * pitch;
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      const int band = (x + y) / 37 % 10;
      const int a = band < 8 ? 255 : band == 8 ? 0 : 1 + static_cast<int>((noise >> 16) % 254);
      row[x * 4 + 3] = static_cast<uint8_t>(a);
      for (int k = 0; k < 3 && premultiplied; ++k) row[x * 4 + k] = static_cast<uint8_t>(row[x * 4 + k] * a / 255);
    }
  }
}

// Writes the colour bytes of a pixel of alpha a, premultiplied by it when asked.
inline void PutPixel(uint8_t* p, int b, int g, int r, int a, bool premultiplied) {
  const int c[3] = {b, g, r};
  for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(premultiplied ? c[k] * a / 255 : c[k]);
  p[3] = static_cast<uint8_t>(a);
}

// A soft shadow: every pixel translucent (alpha 1 to 254), alpha and colour changing smoothly across the picture,
// darkest and most opaque near a point above its middle.
void FillShadow(uint8_t* pixels, int width, int height, int pitch, bool premultiplied) {
  const int64_t cx = width / 2, cy = height * 2 / 5;
  // Past the farthest corner, so that alpha stays above 1.
  const int64_t reach = cx * cx + (height - cy) * (height - cy) + 1;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = pixels + static_cast<size_t>(y) * pitch;
    for (int x = 0; x < width; ++x) {
      const int64_t d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      const int a = 254 - static_cast<int>(253 * d / reach);
      PutPixel(row + x * 4, 20 + 60 * x / width, 10 + 40 * y / height, 30 + 50 * (x + y) / (width + height), a,
               premultiplied);
    }
  }
}

// The picture of FillArgb with a random alpha (0 to 255) at each pixel.
void FillRandomAlpha(uint8_t* pixels, int width, int height, int pitch, bool premultiplied) {
  FillArgb(pixels, width, height, pitch, false);
  uint32_t noise = 777;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = pixels + static_cast<size_t>(y) * pitch;
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      uint8_t* p = row + x * 4;
      PutPixel(p, p[0], p[1], p[2], static_cast<int>(noise >> 24), premultiplied);
    }
  }
}

// An icon: an opaque disc in the middle with an anti-aliased rim (its alpha the share of the pixel inside), clear
// pixels of colour 0 around it.
void FillIcon(uint8_t* pixels, int width, int height, int pitch, bool premultiplied) {
  FillArgb(pixels, width, height, pitch, false);
  const double cx = width / 2.0, cy = height / 2.0, radius = 0.45 * (width < height ? width : height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = pixels + static_cast<size_t>(y) * pitch;
    for (int x = 0; x < width; ++x) {
      const double d = std::sqrt((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy));
      const double inside = radius - d + 0.5;
      const int a = inside >= 1.0 ? 255 : inside <= 0.0 ? 0 : static_cast<int>(inside * 255.0 + 0.5);
      uint8_t* p = row + x * 4;
      if (a == 0) {
        PutPixel(p, 0, 0, 0, 0, premultiplied);
      } else {
        PutPixel(p, p[0], p[1], p[2], a, premultiplied);
      }
    }
  }
}

using FillFn = void (*)(uint8_t* pixels, int width, int height, int pitch, bool premultiplied);

// The pictures of BM_StretchAlpha and BM_PixmanAlpha by their "picture" argument.
const FillFn kAlphaPictures[] = {FillShadow, FillRandomAlpha, FillIcon, FillBands};

void SetRate(benchmark::State& state, const Size& size) {
  state.counters["dst Mpix/s"] = benchmark::Counter(size.dst_w * static_cast<double>(size.dst_h) * 1e-6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

// Receives the stretched rows into a destination made once, as pixman's is, and lets the stretch build them
// there.
class RowSink final : public ITV_ScanlineComposer {
 public:
  bool SetInfo(int32_t width, int32_t height, TVDIB_Format format, const uint32_t*) override {
    m_Pitch = static_cast<size_t>((width * (format & 0xFF) + 31) / 32 * 4);
    if (m_Rows.size() < m_Pitch * height) m_Rows.resize(m_Pitch * height, 0);
    return true;
  }
  void ComposeScanline(int32_t line, const uint8_t* scanline, const uint8_t*) override {
    uint8_t* row = m_Rows.data() + m_Pitch * line;
    if (row != scanline) std::memcpy(row, scanline, m_Pitch);
  }
  uint8_t* GetScanlineBuffer(int32_t line) override { return m_Rows.data() + m_Pitch * line; }

 private:
  std::vector<uint8_t> m_Rows;
  size_t m_Pitch = 0;
};

// Ours: the picture at a size (index) with stretch flags, by the general loops or the row kernels.
void StretchPicture(benchmark::State& state, FillFn fill, int64_t size_index, int64_t flag_bits, int64_t general) {
  const Size& size = kSizes[size_index];
  const uint32_t flags = static_cast<uint32_t>(flag_bits);
  const bool was_general = TV_SetStretchGeneralForTesting(general != 0);
  CTV_DIBitmap bitmap;
  if (!bitmap.Create(size.src_w, size.src_h, TVDIB_Argb)) return state.SkipWithError("no bitmap");
  fill(bitmap.GetBuffer(), size.src_w, size.src_h, bitmap.GetPitch(), false);
  RowSink sink;
  sink.SetInfo(size.dst_w, size.dst_h, TVDIB_Argb, nullptr);
  const TV_RECT clip = {0, 0, size.dst_w, size.dst_h};
  for (auto _ : state) {
    CTV_ImageStretcher stretcher;
    if (stretcher.Start(&sink, &bitmap, size.dst_w, size.dst_h, clip, flags)) stretcher.Continue(nullptr);
    if (!stretcher.IsComplete()) return state.SkipWithError("stretch failed");
    benchmark::ClobberMemory();
  }
  TV_SetStretchGeneralForTesting(was_general);
  SetRate(state, size);
}

void BM_Stretch(benchmark::State& state) {
  StretchPicture(state, FillArgb, state.range(0), state.range(1), state.range(2));
}
// Flags: 0x20 bilinear, 0x100 nearest, 0x04 quick, 0x80 bicubic; 0 averages areas when shrinking.
BENCHMARK(BM_Stretch)
    ->ArgNames({"size", "flags", "general"})
    ->ArgsProduct({{0, 1, 2}, {0x20, 0x100, 0x04, 0x80}, {0, 1}})
    ->Args({3, 0, 0})
    ->Args({3, 0, 1})
    ->Args({4, 0, 0})
    ->Args({4, 0x20, 0})
    ->Args({5, 0, 0})
    ->Args({5, 0, 1})
    ->Unit(benchmark::kMillisecond);

// The pictures with clear and translucent pixels (0 soft shadow, 1 random alpha, 2 icon, 3 bands), 1920 x 1080 up
// 1.5 times and down to 0.75: bilinear (area averaging when shrinking), nearest and the quick path.
void BM_StretchAlpha(benchmark::State& state) {
  StretchPicture(state, kAlphaPictures[state.range(0)], state.range(1), state.range(2), state.range(3));
}
BENCHMARK(BM_StretchAlpha)
    ->ArgNames({"picture", "size", "flags", "general"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 6}, {0x20, 0x100, 0x04}, {0}})
    ->Args({0, 1, 0x20, 1})
    ->Args({0, 1, 0x100, 1})
    ->Unit(benchmark::kMillisecond);

// The same through CTV_DIBSource::StretchTo, which makes a new bitmap each time.
void BM_StretchTo(benchmark::State& state) {
  const Size& size = kSizes[state.range(0)];
  const uint32_t flags = static_cast<uint32_t>(state.range(1));
  CTV_DIBitmap bitmap;
  if (!bitmap.Create(size.src_w, size.src_h, TVDIB_Argb)) return state.SkipWithError("no bitmap");
  FillArgb(bitmap.GetBuffer(), size.src_w, size.src_h, bitmap.GetPitch(), false);
  for (auto _ : state) {
    CTV_DIBitmap* out = bitmap.StretchTo(size.dst_w, size.dst_h, flags);
    if (!out) return state.SkipWithError("stretch failed");
    benchmark::DoNotOptimize(out->GetBuffer());
    delete out;
  }
  SetRate(state, size);
}
BENCHMARK(BM_StretchTo)->ArgNames({"size", "flags"})->ArgsProduct({{0, 1, 2}, {0x20, 0x100}})->Unit(benchmark::kMillisecond);

// pixman scaling the premultiplied picture at a size (index) with a filter: 0 nearest, 1 bilinear, 2 separable
// cubic convolution, 3 separable box (area) convolution.
void PixmanPicture(benchmark::State& state, FillFn fill, int64_t size_index, int64_t filter) {
  const Size& size = kSizes[size_index];
  std::vector<uint32_t> src(static_cast<size_t>(size.src_w) * size.src_h);
  std::vector<uint32_t> dst(static_cast<size_t>(size.dst_w) * size.dst_h);
  fill(reinterpret_cast<uint8_t*>(src.data()), size.src_w, size.src_h, size.src_w * 4, true);
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, size.src_w, size.src_h, src.data(), size.src_w * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, size.dst_w, size.dst_h, dst.data(), size.dst_w * 4);
  const double sx = static_cast<double>(size.src_w) / size.dst_w, sy = static_cast<double>(size.src_h) / size.dst_h;
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
  pixman_image_set_transform(s, &t);
  switch (filter) {
    case 0:
      pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
      break;
    case 1:
      pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
      break;
    default: {
      const bool cubic = filter == 2;
      int n = 0;
      pixman_fixed_t* params = pixman_filter_create_separable_convolution(
          &n, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy), cubic ? PIXMAN_KERNEL_CUBIC : PIXMAN_KERNEL_BOX,
          cubic ? PIXMAN_KERNEL_CUBIC : PIXMAN_KERNEL_BOX, cubic ? PIXMAN_KERNEL_IMPULSE : PIXMAN_KERNEL_BOX,
          cubic ? PIXMAN_KERNEL_IMPULSE : PIXMAN_KERNEL_BOX, 4, 4);
      pixman_image_set_filter(s, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
      free(params);
      break;
    }
  }
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, size.dst_w, size.dst_h);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
  SetRate(state, size);
}

void BM_Pixman(benchmark::State& state) { PixmanPicture(state, FillArgb, state.range(0), state.range(1)); }
BENCHMARK(BM_Pixman)
    ->ArgNames({"size", "filter"})
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}})
    ->Args({3, 3})
    ->Args({4, 1})
    ->Args({4, 3})
    ->Args({5, 1})
    ->Args({5, 3})
    ->Unit(benchmark::kMillisecond);

// pixman scaling the pictures of BM_StretchAlpha, premultiplied: nearest and bilinear.
void BM_PixmanAlpha(benchmark::State& state) {
  PixmanPicture(state, kAlphaPictures[state.range(0)], state.range(1), state.range(2));
}
BENCHMARK(BM_PixmanAlpha)
    ->ArgNames({"picture", "size", "filter"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 6}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Peak memory of CTV_DIBSource::StretchTo enlarging a 4000 x 3000 ARGB picture twice (bilinear), measured in a
// child process as its highest resident size above what it held before the call. Counters in megabytes: the
// peak above the start, and the output bitmap's own size.
void BM_PeakMemoryUpscale(benchmark::State& state) {
  const bool general = state.range(0) != 0;
  CTV_DIBitmap bitmap;
  if (!bitmap.Create(4000, 3000, TVDIB_Argb)) return state.SkipWithError("no bitmap");
  FillArgb(bitmap.GetBuffer(), 4000, 3000, bitmap.GetPitch(), false);
  double peak_mb = 0;
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) return state.SkipWithError("no pipe");
    const pid_t child = fork();
    if (child == 0) {
      TV_SetStretchGeneralForTesting(general);
      rusage before;
      getrusage(RUSAGE_SELF, &before);
      CTV_DIBitmap* out = bitmap.StretchTo(8000, 6000, TVDIB_STRETCH_BILINEAR);
      rusage after;
      getrusage(RUSAGE_SELF, &after);
      const double mb = out ? (after.ru_maxrss - before.ru_maxrss) / 1024.0 : -1.0;
      if (write(fds[1], &mb, sizeof(mb)) != static_cast<ssize_t>(sizeof(mb))) _exit(1);
      _exit(0);
    }
    close(fds[1]);
    if (read(fds[0], &peak_mb, sizeof(peak_mb)) != static_cast<ssize_t>(sizeof(peak_mb))) peak_mb = -1;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
  }
  if (peak_mb < 0) return state.SkipWithError("stretch failed");
  state.counters["peak MB"] = peak_mb;
  state.counters["output MB"] = 8000.0 * 6000 * 4 / (1024.0 * 1024.0);
}
BENCHMARK(BM_PeakMemoryUpscale)->ArgName("general")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
