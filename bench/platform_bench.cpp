// GDI stand-in throughput: StretchDIBits of a 1920x1080 32-bit image into a memory device context at unit scale
// (HALFTONE, as the GDI drivers draw an image at its own size) and doubled (COLORONCOLOR, as they draw an image at
// four times its area), beside pixman doing the same copies. Counters are destination megapixels per second.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <vector>

#include "windows.h"

namespace {

const int kW = 1920, kH = 1080;

// The negative height makes a top-down DIB, so row 0 is the top row. The memset leaves compression
// at BI_RGB (0) and no colour table.
BITMAPINFO Info32(int w, int h) {
  BITMAPINFO info;
  std::memset(&info, 0, sizeof(info));
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  return info;
}

// The destructor selects the previous bitmap back before deleting, because GDI cannot delete a
// bitmap that is still selected into a DC.
struct Target {
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ previous;
  Target(int w, int h) {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info = Info32(w, h);
    void* bits = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    previous = SelectObject(dc, bitmap);
  }
  ~Target() {
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

std::vector<uint32_t> SourcePixels() {
  std::vector<uint32_t> p(static_cast<size_t>(kW) * kH);
  // Gives deterministic contents that vary from pixel to pixel. Both benchmarks build the same
  // pixels.
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint32_t>(i * 2654435761u);
  return p;
}

void BM_StretchDIBits(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  const int mode = static_cast<int>(state.range(1));
  std::vector<uint32_t> src = SourcePixels();
  BITMAPINFO info = Info32(kW, kH);
  Target target(kW * scale, kH * scale);
  // The mode picks the filter StretchDIBits uses. HALFTONE averages source pixels, while
  // COLORONCOLOR drops or repeats them.
  SetStretchBltMode(target.dc, mode);
  for (auto _ : state) {
    StretchDIBits(target.dc, 0, 0, kW * scale, kH * scale, 0, 0, kW, kH, src.data(), &info, DIB_RGB_COLORS,
                  SRCCOPY);
    benchmark::ClobberMemory();
  }
  // Counts destination pixels. At scale 2 each iteration writes 3840 x 2160 = 8,294,400 pixels,
  // four times the 2,073,600 source pixels.
  state.counters["MPix/s"] = benchmark::Counter(static_cast<double>(kW) * kH * scale * scale * state.iterations() / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StretchDIBits)->Args({1, HALFTONE})->Args({1, COLORONCOLOR})->Args({2, COLORONCOLOR})->Args({2, HALFTONE})
    ->Unit(benchmark::kMillisecond);

void BM_PixmanScale(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  std::vector<uint32_t> src = SourcePixels();
  std::vector<uint32_t> dst(static_cast<size_t>(kW) * kH * scale * scale);
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, src.data(), kW * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW * scale, kH * scale, dst.data(), kW * scale * 4);
  pixman_transform_t t;
  // pixman maps destination coordinates back into the source, so the factor is inverted. At scale
  // 2 it is 0.5, and each source pixel is read twice along each axis.
  pixman_transform_init_scale(&t, pixman_double_to_fixed(1.0 / scale), pixman_double_to_fixed(1.0 / scale));
  pixman_image_set_transform(s, &t);
  // Nearest filtering repeats pixels as COLORONCOLOR does; pixman here has no counterpart of the
  // HALFTONE runs.
  pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
  for (auto _ : state) {
    // PIXMAN_OP_SRC copies without blending, like SRCCOPY. With x8r8g8b8 the top byte carries no
    // alpha.
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, kW * scale, kH * scale);
    benchmark::ClobberMemory();
  }
  state.counters["MPix/s"] = benchmark::Counter(static_cast<double>(kW) * kH * scale * scale * state.iterations() / 1e6,
                                                benchmark::Counter::kIsRate);
  pixman_image_unref(s);
  pixman_image_unref(d);
}
BENCHMARK(BM_PixmanScale)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
