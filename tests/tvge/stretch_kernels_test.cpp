// The stretch engine's row kernels and ring of intermediate rows against its general per-tap loops over a whole
// intermediate image: the same bytes for every format, scale, mirror, clip and flag, paused and not, on every
// instruction set the processor has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "dib_test_util.h"
#include "tvcrt/failing_heap.h"
#include "tvge/ge/tv_bitmap_storer.h"
#include "tvge/ge/tv_dib.h"
#include "tvge/ge/tv_image_stretcher.h"
#include "tvge/ge/tv_stretch_engine.h"
#include "tvge/ge/tv_stretch_kernels.h"
#include "tvisa/tv_isa.h"

namespace {

using tvgetest::BitmapPtr;
using tvgetest::MakeBitmap;

// Pixels in patches: random bytes, with alpha (in the pixel or the mask) fully opaque in some patches, fully
// transparent in others and random elsewhere, so that runs of opaque and clear pixels meet partial ones.
void FillPatches(CTV_DIBitmap& bitmap, uint32_t seed) {
  std::mt19937 rng(seed);
  const int bytes = bitmap.GetBPP() == 1 ? 0 : bitmap.GetBPP() / 8;
  auto alpha_at = [&](int x, int y) -> int {
    switch ((x / 5 + y / 3) % 4) {
      case 0:
        return 255;
      case 1:
        return 0;
      case 2:
        return static_cast<int>(rng() & 0xFF);
      default:
        return 255 - static_cast<int>(rng() & 3);
    }
  };
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    const int row_bytes = bytes ? bitmap.GetWidth() * bytes : (bitmap.GetWidth() + 7) / 8;
    for (int i = 0; i < row_bytes; ++i) row[i] = static_cast<uint8_t>(rng());
    if (bitmap.GetFormat() == TVDIB_Argb) {
      for (int x = 0; x < bitmap.GetWidth(); ++x) row[x * 4 + 3] = static_cast<uint8_t>(alpha_at(x, y));
    }
  }
  if (CTV_DIBitmap* mask = bitmap.GetAlphaMask()) {
    for (int y = 0; y < mask->GetHeight(); ++y) {
      uint8_t* row = mask->GetScanline(y);
      for (int x = 0; x < mask->GetWidth(); ++x) row[x] = static_cast<uint8_t>(alpha_at(x, y));
    }
  }
  if (bitmap.GetBPP() <= 8 && (bitmap.GetFormat() & 0xFF) != 0 && bitmap.GetFormat() != TVDIB_1bppMask &&
      bitmap.GetFormat() != TVDIB_8bppMask) {
    const int entries = bitmap.GetBPP() == 1 ? 2 : 256;
    for (int i = 0; i < entries; ++i) bitmap.SetPaletteEntry(i, rng());
  }
}

// Asks for a pause at every question.
class AlwaysPause : public ITV_Pause {
 public:
  bool NeedToPause() override {
    ++calls;
    return true;
  }
  int calls = 0;
};

// What a stretch produced: the rows handed to the composer, the alpha mask's rows and the pause questions.
struct Outcome {
  bool made = false;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> mask;
  int pauses = 0;
};

Outcome Capture(CTV_DIBitmap* bitmap, int pauses) {
  Outcome out;
  out.pauses = pauses;
  if (!bitmap) return out;
  out.made = true;
  const uint8_t* buffer = bitmap->GetBuffer();
  out.pixels.assign(buffer, buffer + static_cast<size_t>(bitmap->GetPitch()) * bitmap->GetHeight());
  if (const CTV_DIBitmap* mask = bitmap->GetAlphaMask()) {
    const uint8_t* m = mask->GetBuffer();
    out.mask.assign(m, m + static_cast<size_t>(mask->GetPitch()) * mask->GetHeight());
  }
  delete bitmap;
  return out;
}

// A receiver that has no rows of its own to offer: each row is copied from the stretch's buffers.
class CopyingComposer final : public ITV_ScanlineComposer {
 public:
  bool SetInfo(int32_t width, int32_t height, TVDIB_Format format, const uint32_t* palette) override {
    return m_Storer.SetInfo(width, height, format, palette);
  }
  void ComposeScanline(int32_t line, const uint8_t* scanline, const uint8_t* alpha_scanline) override {
    m_Storer.ComposeScanline(line, scanline, alpha_scanline);
  }
  CTV_DIBitmap* Detach() { return m_Storer.Detach(); }

 private:
  CTV_BitmapStorer m_Storer;
};

// Stretches through CTV_DIBSource::StretchTo (whose storer lets rows be built in place), or through the engine
// driven row by row into a copying receiver with a pause object that suspends it every time it asks (every ten
// source rows).
Outcome Stretch(const CTV_DIBitmap& src, int w, int h, const TV_RECT& clip, uint32_t flags, bool paused) {
  if (!paused || (flags & TVDIB_STRETCH_QUICK)) return Capture(src.StretchTo(w, h, flags, &clip), 0);
  TV_RECT rect = {0, 0, w < 0 ? -w : w, h < 0 ? -h : h};
  rect.Intersect(clip);
  CopyingComposer composer;
  const TVDIB_Format format = CTV_ImageStretcher::GetStretchedFormat(&src);
  if (!composer.SetInfo(rect.right - rect.left, rect.bottom - rect.top, format, nullptr)) return Outcome();
  CTV_StretchEngine engine(&composer, format, w, h, rect, &src, flags);
  if (!engine.StartStretchHorz()) return Outcome();
  AlwaysPause pause;
  int rounds = 0;
  while (engine.Continue(&pause) && ++rounds < 100000) {
  }
  if (!engine.IsComplete()) return Outcome();
  return Capture(composer.Detach(), pause.calls);
}

// Every level whose kernels the machine can run, said (and under CI=true printed) with those it cannot and why.
std::vector<TV_Isa> MachinePaths() {
  std::vector<TV_Isa> paths = {TV_Isa::Plain};
  std::vector<std::string> not_run;
  if (TV_MachineIsa() >= TV_Isa::Sse41)
    paths.push_back(TV_Isa::Sse41);
  else
    not_run.push_back("sse41 (this processor has no SSE4.1)");
  if (TV_MachineIsa() >= TV_Isa::Avx2)
    paths.push_back(TV_Isa::Avx2);
  else
    not_run.push_back("avx2 (this processor or system has no AVX2)");
  // The 512-bit stretch kernels, run uncapped.
  if (TV_MachineHas(TV_CpuFeature::Avx512Bw))
    paths.push_back(TV_Isa::Avx512);
  else
    not_run.push_back("avx512 (this processor or system has no AVX-512 BW)");
  std::vector<std::string> run;
  for (TV_Isa isa : paths) run.push_back(TV_IsaName(isa));
  tvtest::SayVectorLevels(run, not_run);
  return paths;
}

// Restores the instruction set and the engine's mode at the end of a test.
class KernelPaths : public ::testing::Test {
 protected:
  void SetUp() override { m_Isa = TV_IsaCap(); }
  void TearDown() override {
    TV_SetIsaForTesting(m_Isa);
    TV_SetStretchGeneralForTesting(false);
  }
  TV_Isa m_Isa = TV_Isa::Plain;
};

// The 512-bit kernels are compared wherever the processor has them; where it has not, the test says so and skips,
// in a CTest entry of its own that CTest reports as not run.
TEST_F(KernelPaths, The512BitKernelsAreComparedWhereTheProcessorHasThem) {
  const std::vector<TV_Isa> paths = MachinePaths();
  const bool compared = std::find(paths.begin(), paths.end(), TV_Isa::Avx512) != paths.end();
  EXPECT_EQ(compared, TV_MachineHas(TV_CpuFeature::Avx512Bw));
  if (!compared) GTEST_SKIP() << "the 512-bit stretch kernels are not run: this processor has no AVX-512 BW";
}

struct Scale {
  const char* what;
  int w;
  int h;
};

TEST_F(KernelPaths, EveryFormatScaleClipFlagAndPauseGivesTheGeneralEnginesBytes) {
  const TVDIB_Format formats[] = {TVDIB_1bppRgb, TVDIB_1bppMask, TVDIB_8bppMask, TVDIB_8bppRgb,
                                  TVDIB_8bppRgba, TVDIB_Rgb,      TVDIB_Rgba,     TVDIB_Rgb32,
                                  TVDIB_Argb,     TVDIB_Cmyk,     TVDIB_Cmyka};
  const int src_w = 29, src_h = 17;
  // "far up" passes eight times the source's area, where the default rule interpolates the nearest pixel.
  const Scale scales[] = {
      {"up", 61, 41},          {"twice", 58, 34},       {"down", 13, 8},        {"fractional", 40, 23},
      {"mirrored x", -61, 41}, {"mirrored y", 61, -41}, {"mirrored", -13, -8},  {"width only", 29, 40},
      {"far up", 90, 45},      {"a third down", 9, 17}, {"one row", 70, 1},
      {"1.5 down", 19, 11},    {"2.5 down", -12, 7},
  };
  const uint32_t flag_sets[] = {0, TVDIB_STRETCH_BILINEAR, TVDIB_STRETCH_BICUBIC, TVDIB_STRETCH_NOSMOOTH,
                                TVDIB_STRETCH_QUICK};
  const std::vector<TV_Isa> paths = MachinePaths();
  int compared = 0;
  for (TVDIB_Format format : formats) {
    BitmapPtr src = MakeBitmap(src_w, src_h, format);
    ASSERT_TRUE(src) << format;
    FillPatches(*src, 1000 + format);
    for (const Scale& scale : scales) {
      const int aw = scale.w < 0 ? -scale.w : scale.w, ah = scale.h < 0 ? -scale.h : scale.h;
      const TV_RECT clips[] = {{0, 0, aw, ah}, {aw / 5, ah / 4, aw - aw / 7, ah - ah / 3 + 1}};
      for (const TV_RECT& clip : clips) {
        for (uint32_t flags : flag_sets) {
          for (bool paused : {false, true}) {
            // The quick path asks the pause object only through the source; it is run whole.
            if (paused && (flags & TVDIB_STRETCH_QUICK)) continue;
            const std::string what = std::string(scale.what) + " format " + std::to_string(format) + " flags " +
                                     std::to_string(flags) + " clip " + std::to_string(clip.left) + "," +
                                     std::to_string(clip.top) + (paused ? " paused" : "");
            TV_SetStretchGeneralForTesting(true);
            const Outcome expected = Stretch(*src, scale.w, scale.h, clip, flags, paused);
            TV_SetStretchGeneralForTesting(false);
            ASSERT_TRUE(expected.made) << what;
            for (TV_Isa isa : paths) {
              TV_SetIsaForTesting(isa);
              const Outcome got = Stretch(*src, scale.w, scale.h, clip, flags, paused);
              ASSERT_TRUE(got.made) << what << " " << TV_IsaName(isa);
              ASSERT_EQ(got.pixels, expected.pixels) << what << " " << TV_IsaName(isa);
              ASSERT_EQ(got.mask, expected.mask) << what << " " << TV_IsaName(isa);
              ASSERT_EQ(got.pauses, expected.pauses) << what << " " << TV_IsaName(isa);
              ++compared;
            }
          }
        }
      }
    }
  }
  // Eleven formats, thirteen scales, two clips, four flags paused and not and the quick path, every path.
  EXPECT_EQ(compared, 11 * 13 * 2 * 9 * static_cast<int>(paths.size()));
}

// Stretches `src` whole to the scale with the flags by the general loops, then on every instruction set the
// processor has (also paused, with `paused_too`), expecting the same rows.
void ExpectTheGeneralEnginesBytes(const CTV_DIBitmap& src, const Scale& scale, uint32_t flags, bool paused_too,
                                  const std::string& what) {
  const TV_RECT clip = {0, 0, scale.w < 0 ? -scale.w : scale.w, scale.h < 0 ? -scale.h : scale.h};
  TV_SetStretchGeneralForTesting(true);
  const Outcome expected = Stretch(src, scale.w, scale.h, clip, flags, false);
  TV_SetStretchGeneralForTesting(false);
  ASSERT_TRUE(expected.made) << what;
  for (TV_Isa isa : MachinePaths()) {
    TV_SetIsaForTesting(isa);
    for (bool paused : {false, true}) {
      if (paused && !paused_too) continue;
      const Outcome got = Stretch(src, scale.w, scale.h, clip, flags, paused);
      ASSERT_EQ(got.pixels, expected.pixels) << what << " " << scale.what << " flags " << flags
                                             << (paused ? " paused " : " ") << TV_IsaName(isa);
    }
  }
}

// Wider rows than the table's, so that every vector width and its tail is met, with seeded alpha of every
// value.
TEST_F(KernelPaths, WideArgbRowsOfEveryAlphaGiveTheGeneralEnginesBytes) {
  // Shrinking up to about three times averages three or four source pixels a destination pixel.
  const Scale scales[] = {{"up 1.5", 201, 93},      {"down", 88, 41},         {"halved", 67, 31},
                          {"mirrored", -170, -70},  {"nearest far", 1000, 5}, {"down 2.4", 56, 26},
                          {"mirrored 1.7", -79, 36}, {"down 2.9", 46, -21}};
  for (TVDIB_Format format : {TVDIB_Argb, TVDIB_Rgb32, TVDIB_Rgb, TVDIB_8bppMask, TVDIB_Cmyk}) {
    BitmapPtr src = MakeBitmap(134, 62, format);
    ASSERT_TRUE(src);
    std::mt19937 rng(format);
    for (int y = 0; y < src->GetHeight(); ++y) {
      uint8_t* row = src->GetScanline(y);
      for (int i = 0; i < src->GetPitch(); ++i) row[i] = static_cast<uint8_t>(rng());
    }
    for (const Scale& scale : scales) {
      for (uint32_t flags : {0u, static_cast<uint32_t>(TVDIB_STRETCH_BILINEAR),
                             static_cast<uint32_t>(TVDIB_STRETCH_NOSMOOTH)}) {
        ASSERT_NO_FATAL_FAILURE(
            ExpectTheGeneralEnginesBytes(*src, scale, flags, false, "format " + std::to_string(format)));
      }
    }
  }
}

// The kernels themselves over every alpha and weight pairing that a row of the vertical ARGB pass can meet: the
// division by the alpha sum is exact wherever it lands, also for weights that are multiples of 8192 (whose
// quotients the kernels take without correcting them).
TEST_F(KernelPaths, VerticalArgbDivisionIsExactForEveryAlphaPair) {
  const TV_StretchKernels* plain = TV_StretchKernelsPlain();
  std::vector<uint8_t> row0(256 * 4), row1(256 * 4);
  std::mt19937 rng(7);
  for (int32_t w1 : {0, 1, 8192, 16384, 24576, 32767, 32768, 32769, 40960, 57344, 65535, 65536}) {
    const int32_t w0 = 65536 - w1;
    for (int a0 = 0; a0 < 256; ++a0) {
      for (int i = 0; i < 256; ++i) {
        // Premultiplied colours at and just past their alpha, as the horizontal pass can leave them.
        const int a1 = i;
        row0[i * 4 + 3] = static_cast<uint8_t>(a0);
        row1[i * 4 + 3] = static_cast<uint8_t>(a1);
        for (int k = 0; k < 3; ++k) {
          // Odd alphas get colours of any value, so that quotients far past 255 are met too.
          row0[i * 4 + k] = static_cast<uint8_t>(a0 % 2 ? rng() : (a0 + (rng() % 3)) > 255 ? 255 : a0 + rng() % 3);
          row1[i * 4 + k] = static_cast<uint8_t>(a0 % 2 ? rng() : rng() % (a1 + 1));
        }
      }
      // Clear pixels take their colour from the row made before, which is a row of its own or the
      // destination itself.
      std::vector<uint8_t> prev(256 * 4);
      for (uint8_t& b : prev) b = static_cast<uint8_t>(rng());
      for (bool in_place : {false, true}) {
        std::vector<uint8_t> expected = in_place ? prev : std::vector<uint8_t>(256 * 4, 0x5A);
        plain->vert_argb(expected.data(), in_place ? expected.data() : prev.data(), row0.data(), row1.data(), w0,
                         w1, 256);
        for (TV_Isa isa : MachinePaths()) {
          TV_SetIsaForTesting(isa);
          std::vector<uint8_t> got = in_place ? prev : std::vector<uint8_t>(256 * 4, 0x5A);
          TV_GetStretchKernels().vert_argb(got.data(), in_place ? got.data() : prev.data(), row0.data(), row1.data(),
                                           w0, w1, 256);
          ASSERT_EQ(got, expected) << "alpha " << a0 << " weight " << w1 << " " << TV_IsaName(isa);
          if (w1 == 0) {
            got = in_place ? prev : std::vector<uint8_t>(256 * 4, 0x5A);
            TV_GetStretchKernels().vert_argb_nearest(got.data(), in_place ? got.data() : prev.data(), row0.data(),
                                                     row0.data(), w0, w1, 256);
            ASSERT_EQ(got, expected) << "one row, alpha " << a0 << " " << TV_IsaName(isa);
          }
        }
      }
    }
  }
}

// A vertical step of one row of weight 65536 over every colour byte with every alpha, onto rows whose colours clear
// pixels keep: the colour leaves its premultiplied form as the plain kernel takes it out, quotients past 255 (colours
// above their alpha) included.
TEST_F(KernelPaths, OneRowOfEveryColourAndAlphaLeavesItsPremultipliedFormAsThePlainKernelDoes) {
  const TV_StretchKernels* plain = TV_StretchKernelsPlain();
  const size_t count = 256 * 256 + 5;
  std::mt19937 rng(43);
  std::vector<uint8_t> row(count * 4), prev(count * 4);
  for (size_t i = 0; i < count; ++i) {
    row[i * 4 + 3] = static_cast<uint8_t>(i / 256);
    // Blue takes every value with every alpha; green and red are seeded.
    row[i * 4] = static_cast<uint8_t>(i % 256);
    row[i * 4 + 1] = static_cast<uint8_t>(rng());
    row[i * 4 + 2] = static_cast<uint8_t>(rng());
  }
  for (uint8_t& b : prev) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> expected(row.size(), 0x5A);
  plain->vert_argb_nearest(expected.data(), prev.data(), row.data(), row.data(), 65536, 0, count);
  for (TV_Isa isa : MachinePaths()) {
    TV_SetIsaForTesting(isa);
    std::vector<uint8_t> got(row.size(), 0x5A);
    TV_GetStretchKernels().vert_argb_nearest(got.data(), prev.data(), row.data(), row.data(), 65536, 0, count);
    ASSERT_EQ(got, expected) << TV_IsaName(isa);
    // In place, as the rows of one source row each are made.
    got = row;
    std::vector<uint8_t> in_place = row;
    plain->vert_argb_nearest(in_place.data(), prev.data(), in_place.data(), in_place.data(), 65536, 0, count);
    TV_GetStretchKernels().vert_argb_nearest(got.data(), prev.data(), got.data(), got.data(), 65536, 0, count);
    ASSERT_EQ(got, in_place) << "in place " << TV_IsaName(isa);
  }
}

// Quotients of the vertical ARGB division far past the 32-bit range (colour sums of nearly 255 x 65536 over alpha
// sums of 1) saturate to 255 as the smaller ones past 255 do, on every path.
TEST_F(KernelPaths, VerticalArgbQuotientsPastTheIntegerRangeSaturate) {
  const TV_StretchKernels* plain = TV_StretchKernelsPlain();
  const size_t count = 19;
  struct Case {
    int a0, a1, w1;
  };
  const Case cases[] = {{1, 0, 65535}, {2, 0, 65535}, {1, 0, 65000}, {0, 1, 1}, {3, 1, 65534}};
  for (const Case& c : cases) {
    std::vector<uint8_t> row0(count * 4), row1(count * 4), prev(count * 4, 0x33);
    for (size_t i = 0; i < count; ++i) {
      row0[i * 4 + 3] = static_cast<uint8_t>(c.a0);
      row1[i * 4 + 3] = static_cast<uint8_t>(c.a1);
      for (int k = 0; k < 3; ++k) {
        row0[i * 4 + k] = static_cast<uint8_t>(255 - i - k);
        row1[i * 4 + k] = static_cast<uint8_t>(255 - k * i);
      }
    }
    std::vector<uint8_t> expected(count * 4);
    plain->vert_argb(expected.data(), prev.data(), row0.data(), row1.data(), 65536 - c.w1, c.w1, count);
    for (TV_Isa isa : MachinePaths()) {
      TV_SetIsaForTesting(isa);
      std::vector<uint8_t> got(count * 4);
      TV_GetStretchKernels().vert_argb(got.data(), prev.data(), row0.data(), row1.data(), 65536 - c.w1, c.w1, count);
      ASSERT_EQ(got, expected) << "alphas " << c.a0 << ", " << c.a1 << " weight " << c.w1 << " " << TV_IsaName(isa);
    }
  }
}

// The taps of nearest columns [0, width): column c takes source pixel column[c], with groups planned for `lanes`
// (none when lanes is 1).
struct NearestColumns {
  NearestColumns(const std::vector<int32_t>& column, int32_t src_width, int32_t lanes)
      : x(column), ones(column.size(), 65536), zeros(column.size(), 0) {
    const int32_t width = static_cast<int32_t>(column.size());
    storage.resize(TV_StretchGroupStorage(width, lanes) + 1);
    const uint32_t* qr = reinterpret_cast<const uint32_t*>(zeros.data());
    taps = TV_TwoTapColumns(x.data(), x.data(), ones.data(), zeros.data(), qr, qr, true);
    TV_PlanStretchGroups(&taps, width, src_width, lanes, storage.data());
  }
  std::vector<int32_t> x, ones, zeros, storage;
  TV_StretchTaps taps;
};

// ARGB nearest rows over every colour byte with every alpha, onto rows whose colours clear pixels keep, from
// columns that take each source pixel once, one and a half times and (skipping every fourth) three times in four,
// in widths that meet every vector width and its tail, with the columns' groups planned and not.
TEST_F(KernelPaths, NearestRowsOfEveryColourAndAlphaGiveThePlainBytes) {
  const TV_StretchKernels* plain = TV_StretchKernelsPlain();
  const int32_t src_width = 256 * 256;
  std::mt19937 rng(31);
  std::vector<uint8_t> src(static_cast<size_t>(src_width) * 4);
  for (size_t i = 0; i < static_cast<size_t>(src_width); ++i) {
    src[i * 4 + 3] = static_cast<uint8_t>(i / 256);
    // Blue takes every value with every alpha; green and red are seeded.
    src[i * 4] = static_cast<uint8_t>(i % 256);
    src[i * 4 + 1] = static_cast<uint8_t>(rng());
    src[i * 4 + 2] = static_cast<uint8_t>(rng());
  }
  struct Columns {
    int32_t width;
    int32_t step;  // in thirds of a source pixel
  };
  for (const Columns& cols : {Columns{src_width, 3}, Columns{src_width * 3 / 2, 2}, Columns{13, 3},
                              Columns{1000 - 3, 3}, Columns{src_width * 3 / 4, 4}}) {
    const int32_t width = cols.width;
    std::vector<int32_t> column(static_cast<size_t>(width));
    for (int32_t c = 0; c < width; ++c)
      column[c] = static_cast<int32_t>(static_cast<int64_t>(c) * cols.step / 3 % src_width);
    std::vector<uint8_t> prev(static_cast<size_t>(width) * 4);
    for (uint8_t& b : prev) b = static_cast<uint8_t>(rng());
    const NearestColumns unplanned(column, src_width, 1);
    std::vector<uint8_t> expected(prev.size());
    plain->argb_nearest_row(expected.data(), prev.data(), src.data(), src_width, unplanned.taps, width);
    // The row is the horizontal and then the vertical nearest step.
    std::vector<uint8_t> steps(prev.size());
    plain->horz_argb_nearest(steps.data(), src.data(), src_width, unplanned.taps, 0, width);
    plain->vert_argb_nearest(steps.data(), prev.data(), steps.data(), steps.data(), 65536, 0,
                             static_cast<size_t>(width));
    ASSERT_EQ(expected, steps) << width << " columns";
    for (TV_Isa isa : MachinePaths()) {
      TV_SetIsaForTesting(isa);
      const TV_StretchKernels& k = TV_GetStretchKernels();
      for (int32_t lanes : {1, k.lanes}) {
        const NearestColumns columns(column, src_width, lanes);
        const std::string what = std::to_string(width) + " columns, lanes " + std::to_string(lanes) + " " +
                                 TV_IsaName(isa);
        std::vector<uint8_t> got(prev.size(), 0x5A);
        k.argb_nearest_row(got.data(), prev.data(), src.data(), src_width, columns.taps, width);
        ASSERT_EQ(got, expected) << what;
      }
    }
  }
}

// ARGB pixels in runs as pictures with clear and translucent areas have them: opaque, alpha 0, alpha 1 (which a
// nearest row also makes clear), alphas 0 and 1 mixed, and seeded alphas, each run long enough to fill whole
// vectors and starting anywhere; colour bytes seeded everywhere, clear pixels included.
void FillArgbRuns(CTV_DIBitmap& bitmap, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    int kind = 0, left = 0;
    for (int x = 0; x < bitmap.GetWidth(); ++x) {
      if (left == 0) {
        kind = static_cast<int>(rng() % 5);
        left = 1 + static_cast<int>(rng() % 40);
      }
      --left;
      for (int k = 0; k < 3; ++k) row[x * 4 + k] = static_cast<uint8_t>(rng());
      const int alphas[] = {255, 0, 1, static_cast<int>(rng() % 2), static_cast<int>(rng() % 256)};
      row[x * 4 + 3] = static_cast<uint8_t>(alphas[kind]);
    }
  }
}

// Runs of clear, translucent and opaque pixels through every ARGB road: nearest rows (clear pixels keep the
// colour of the row before), linear interpolation and area averaging, enlarged, shrunk and mirrored, on every
// instruction set the processor has.
TEST_F(KernelPaths, ArgbRunsOfClearTranslucentAndOpaquePixelsGiveTheGeneralEnginesBytes) {
  BitmapPtr src = MakeBitmap(156, 38, TVDIB_Argb);
  ASSERT_TRUE(src);
  FillArgbRuns(*src, 77);
  const Scale scales[] = {{"up 1.5", 234, 57}, {"up 2.3", 361, 87},  {"mirrored", -234, -57},
                          {"down", 101, 25},   {"halved", 78, 19},   {"one row taller", 156, 39}};
  const uint32_t flag_sets[] = {TVDIB_STRETCH_NOSMOOTH, TVDIB_STRETCH_BILINEAR, 0};
  for (const Scale& scale : scales) {
    for (uint32_t flags : flag_sets)
      ASSERT_NO_FATAL_FAILURE(ExpectTheGeneralEnginesBytes(*src, scale, flags, true, "runs"));
  }
}

// The kernels over rows in such runs: whole vectors of clear pixels (in both rows of a vertical step) keep the
// colour of the row made before and get alpha 0, here and in place, as the plain kernels do.
TEST_F(KernelPaths, ClearRunsInTheKernelsKeepTheColourOfTheRowBefore) {
  const TV_StretchKernels* plain = TV_StretchKernelsPlain();
  const int32_t width = 203;
  BitmapPtr rows = MakeBitmap(width, 3, TVDIB_Argb);
  ASSERT_TRUE(rows);
  for (uint32_t seed = 0; seed < 8; ++seed) {
    FillArgbRuns(*rows, 100 + seed);
    const uint8_t* row0 = rows->GetScanline(0);
    const uint8_t* row1 = seed % 2 ? rows->GetScanline(1) : row0;
    const std::vector<uint8_t> prev(rows->GetScanline(2), rows->GetScanline(2) + width * 4);
    std::vector<int32_t> column(static_cast<size_t>(width));
    for (int32_t c = 0; c < width; ++c) column[c] = c * 2 / 3;
    const NearestColumns unplanned(column, width, 1);
    std::vector<uint8_t> nearest(prev.size());
    plain->argb_nearest_row(nearest.data(), prev.data(), row0, width, unplanned.taps, width);
    for (int32_t w1 : {0, 10923, 32768, 54613}) {
      for (bool in_place : {false, true}) {
        std::vector<uint8_t> expected = in_place ? prev : std::vector<uint8_t>(prev.size(), 0x5A);
        plain->vert_argb(expected.data(), in_place ? expected.data() : prev.data(), row0, row1, 65536 - w1, w1,
                         static_cast<size_t>(width));
        for (TV_Isa isa : MachinePaths()) {
          TV_SetIsaForTesting(isa);
          const TV_StretchKernels& k = TV_GetStretchKernels();
          const std::string what = "seed " + std::to_string(seed) + " weight " + std::to_string(w1) +
                                   (in_place ? " in place " : " ") + TV_IsaName(isa);
          std::vector<uint8_t> got = in_place ? prev : std::vector<uint8_t>(prev.size(), 0x5A);
          k.vert_argb(got.data(), in_place ? got.data() : prev.data(), row0, row1, 65536 - w1, w1,
                      static_cast<size_t>(width));
          ASSERT_EQ(got, expected) << what;
          const NearestColumns columns(column, width, k.lanes);
          got.assign(prev.size(), 0x5A);
          k.argb_nearest_row(got.data(), prev.data(), row0, width, columns.taps, width);
          ASSERT_EQ(got, nearest) << what;
        }
      }
    }
  }
}

// The vertical kernels of three and four rows over seeded rows of every alpha, weights adding up to one, to a
// little less or more, and with taps of weight 0, in lengths that meet every vector width and its tail.
TEST_F(KernelPaths, VerticalKernelsOfFourRowsGiveThePlainBytes) {
  const TV_StretchKernels* plain = TV_StretchKernelsPlain();
  const size_t count = 45;
  std::mt19937 rng(29);
  std::vector<uint8_t> rows[4];
  for (std::vector<uint8_t>& row : rows) row.resize(count * 4);
  const int32_t weight_sets[][4] = {{21845, 43691, 0, 0},     {10923, 43690, 10923, 0}, {16384, 16384, 16384, 16384},
                                    {30000, 30000, 5537, 1},  {0, 65536, 0, 0},         {43000, 0, 22000, 600},
                                    {65536, 65536, 0, 0},     {3, 65533, 0, 0}};
  for (int round = 0; round < 64; ++round) {
    for (int k = 0; k < 4; ++k) {
      for (size_t i = 0; i < count; ++i) {
        // Alpha opaque, clear or anything, the colour premultiplied by it or not quite.
        const uint32_t pick = rng() % 4;
        const uint8_t alpha = static_cast<uint8_t>(pick == 0 ? 255 : pick == 1 ? 0 : rng());
        rows[k][i * 4 + 3] = round % 2 ? static_cast<uint8_t>(rng()) : alpha;
        for (int c = 0; c < 3; ++c)
          rows[k][i * 4 + c] = static_cast<uint8_t>(round % 2 ? rng() : rng() % (alpha + 1u));
      }
    }
    const uint8_t* row_ptrs[4] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data()};
    std::vector<uint8_t> prev(count * 4);
    for (uint8_t& b : prev) b = static_cast<uint8_t>(rng());
    for (const int32_t* weights : weight_sets) {
      for (int32_t n = 1; n <= 4; ++n) {
        std::vector<uint8_t> argb(count * 4, 0x5A), bytes(count * 4, 0x5A), rgb32(count * 4, 0x5A);
        plain->vert_argb_taps(argb.data(), prev.data(), row_ptrs, weights, n, count);
        plain->vert_bytes_taps(bytes.data(), nullptr, row_ptrs, weights, n, count * 4 - 3);
        plain->vert_rgb32_taps(rgb32.data(), nullptr, row_ptrs, weights, n, count);
        for (TV_Isa isa : MachinePaths()) {
          TV_SetIsaForTesting(isa);
          const TV_StretchKernels& k = TV_GetStretchKernels();
          const std::string what = "round " + std::to_string(round) + " weights " + std::to_string(weights[0]) +
                                   " taps " + std::to_string(n) + " " + TV_IsaName(isa);
          std::vector<uint8_t> got(count * 4, 0x5A);
          k.vert_argb_taps(got.data(), prev.data(), row_ptrs, weights, n, count);
          ASSERT_EQ(got, argb) << what;
          got.assign(count * 4, 0x5A);
          k.vert_bytes_taps(got.data(), nullptr, row_ptrs, weights, n, count * 4 - 3);
          ASSERT_EQ(got, bytes) << what;
          got.assign(count * 4, 0x5A);
          k.vert_rgb32_taps(got.data(), nullptr, row_ptrs, weights, n, count);
          ASSERT_EQ(got, rgb32) << what;
        }
      }
    }
  }
}

// The allocations a stretch of `src` makes, `before` having run first each time: the successes it needs to
// finish under a heap that fails after them.
template <class Before>
int AllocationsOf(const CTV_DIBitmap& src, int w, int h, uint32_t flags, Before before) {
  for (int successes = 0; successes < 1000; ++successes) {
    before();
    CTV_DIBitmap* out;
    int failures;
    {
      tvtest::ScopedFailingHeap heap(successes);
      out = src.StretchTo(w, h, flags);
      failures = heap.failures();
    }
    delete out;
    if (failures == 0) return successes;
  }
  return -1;
}

// A stretch of the sizes, clip, flags and pixel layout of the one before it takes over the weight tables and
// columns that one made, and gives the general engine's bytes for other pixels, into the receiver's rows or
// through copies, paused or not, on every path; it allocates less than a stretch that makes its own.
TEST_F(KernelPaths, AStretchLikeTheOneBeforeTakesOverItsPlan) {
  struct Case {
    TVDIB_Format format;
    int w;
    int h;
    uint32_t flags;
  };
  const Case cases[] = {{TVDIB_Argb, 61, 41, TVDIB_STRETCH_NOSMOOTH}, {TVDIB_Argb, -61, 41, 0},
                        {TVDIB_Rgb32, 13, 8, 0},                     {TVDIB_Cmyk, 90, -45, TVDIB_STRETCH_NOSMOOTH},
                        {TVDIB_8bppMask, 40, 23, 0},                 {TVDIB_Rgb, 19, 11, TVDIB_STRETCH_BILINEAR}};
  for (const Case& c : cases) {
    BitmapPtr first = MakeBitmap(29, 17, c.format);
    BitmapPtr second = MakeBitmap(29, 17, c.format);
    ASSERT_TRUE(first && second);
    FillPatches(*first, 40 + c.format);
    FillPatches(*second, 50 + c.format);
    const TV_RECT clip = {c.w < 0 ? 3 : 0, 2, c.w < 0 ? -c.w : c.w, c.h < 0 ? -c.h : c.h};
    for (bool paused : {false, true}) {
      const std::string what = "format " + std::to_string(c.format) + " flags " + std::to_string(c.flags) +
                               (paused ? " paused" : "");
      TV_SetStretchGeneralForTesting(true);
      const Outcome expected = Stretch(*second, c.w, c.h, clip, c.flags, paused);
      TV_SetStretchGeneralForTesting(false);
      ASSERT_TRUE(expected.made) << what;
      for (TV_Isa isa : MachinePaths()) {
        TV_SetIsaForTesting(isa);
        ASSERT_TRUE(Stretch(*first, c.w, c.h, clip, c.flags, false).made) << what;
        const Outcome got = Stretch(*second, c.w, c.h, clip, c.flags, paused);
        ASSERT_EQ(got.pixels, expected.pixels) << what << " " << TV_IsaName(isa);
        ASSERT_EQ(got.pauses, expected.pauses) << what << " " << TV_IsaName(isa);
      }
    }
  }
  // Stretches one after the other, each differing from the one before in one thing that its plan follows from.
  struct Step {
    TVDIB_Format format;
    int src_w;
    int src_h;
    int w;
    int h;
    TV_RECT clip;
    uint32_t flags;
  };
  const Step steps[] = {
      {TVDIB_Argb, 29, 17, 61, 41, {0, 0, 61, 41}, TVDIB_STRETCH_NOSMOOTH},
      {TVDIB_Argb, 29, 17, 61, 41, {0, 0, 61, 41}, 0},
      {TVDIB_Argb, 29, 17, 61, 41, {0, 0, 61, 41}, TVDIB_STRETCH_BICUBIC},
      {TVDIB_Argb, 29, 17, 61, 41, {0, 0, 61, 41}, TVDIB_STRETCH_NOSMOOTH},
      {TVDIB_Argb, 29, 17, 62, 41, {0, 0, 61, 41}, TVDIB_STRETCH_NOSMOOTH},
      {TVDIB_Argb, 29, 17, 62, 41, {0, 0, 61, 40}, TVDIB_STRETCH_NOSMOOTH},
      {TVDIB_Argb, 29, 17, 62, 40, {0, 0, 61, 40}, TVDIB_STRETCH_NOSMOOTH},
      {TVDIB_Argb, 29, 17, -62, 40, {0, 0, 61, 40}, TVDIB_STRETCH_NOSMOOTH},
      {TVDIB_Argb, 29, 17, -62, 40, {1, 0, 61, 40}, TVDIB_STRETCH_NOSMOOTH},
      {TVDIB_Argb, 29, 17, -62, 40, {1, 3, 61, 40}, TVDIB_STRETCH_NOSMOOTH},
      {TVDIB_Argb, 30, 17, -62, 40, {1, 3, 61, 40}, TVDIB_STRETCH_NOSMOOTH},
      {TVDIB_Argb, 30, 18, -62, 40, {1, 3, 61, 40}, TVDIB_STRETCH_NOSMOOTH},
      {TVDIB_Rgb32, 30, 18, -62, 40, {1, 3, 61, 40}, TVDIB_STRETCH_NOSMOOTH},
      {TVDIB_Cmyk, 30, 18, -62, 40, {1, 3, 61, 40}, TVDIB_STRETCH_NOSMOOTH},
      {TVDIB_Cmyka, 30, 18, -62, 40, {1, 3, 61, 40}, TVDIB_STRETCH_NOSMOOTH},
      {TVDIB_8bppRgb, 30, 18, -62, 40, {1, 3, 61, 40}, TVDIB_STRETCH_NOSMOOTH},
      {TVDIB_Rgb, 30, 18, -62, 40, {1, 3, 61, 40}, TVDIB_STRETCH_NOSMOOTH},
      {TVDIB_8bppMask, 30, 18, -62, 40, {1, 3, 61, 40}, TVDIB_STRETCH_NOSMOOTH},
      {TVDIB_8bppMask, 30, 18, 13, 8, {0, 0, 13, 8}, 0},
      {TVDIB_8bppMask, 30, 18, 13, 8, {0, 0, 13, 8}, TVDIB_STRETCH_NOSMOOTH},
  };
  std::vector<BitmapPtr> sources;
  std::vector<Outcome> expected;
  TV_SetStretchGeneralForTesting(true);
  for (const Step& step : steps) {
    sources.push_back(MakeBitmap(step.src_w, step.src_h, step.format));
    ASSERT_TRUE(sources.back());
    FillPatches(*sources.back(), 60 + static_cast<uint32_t>(sources.size()));
    expected.push_back(Stretch(*sources.back(), step.w, step.h, step.clip, step.flags, false));
    ASSERT_TRUE(expected.back().made);
  }
  TV_SetStretchGeneralForTesting(false);
  for (TV_Isa isa : MachinePaths()) {
    TV_SetIsaForTesting(isa);
    for (size_t i = 0; i < sources.size(); ++i) {
      const Outcome got = Stretch(*sources[i], steps[i].w, steps[i].h, steps[i].clip, steps[i].flags, false);
      ASSERT_EQ(got.pixels, expected[i].pixels) << "step " << i << " " << TV_IsaName(isa);
      ASSERT_EQ(got.mask, expected[i].mask) << "step " << i << " " << TV_IsaName(isa);
    }
  }

  BitmapPtr src = MakeBitmap(30, 20, TVDIB_Argb);
  ASSERT_TRUE(src);
  FillPatches(*src, 8);
  const int fresh = AllocationsOf(*src, 47, 33, TVDIB_STRETCH_NOSMOOTH,
                                  [&] { BitmapPtr other(src->StretchTo(45, 33, TVDIB_STRETCH_NOSMOOTH)); });
  const int again = AllocationsOf(*src, 47, 33, TVDIB_STRETCH_NOSMOOTH,
                                  [&] { BitmapPtr same(src->StretchTo(47, 33, TVDIB_STRETCH_NOSMOOTH)); });
  ASSERT_GT(fresh, 0);
  ASSERT_GT(again, 0);
  EXPECT_LT(again, fresh);
}

// Whichever allocation fails, a stretch through the row kernels fails as a whole or gives the whole result.
TEST_F(KernelPaths, AFailedAllocationGivesNoPartialResult) {
  BitmapPtr src = MakeBitmap(30, 20, TVDIB_Argb);
  ASSERT_TRUE(src);
  FillPatches(*src, 8);
  for (uint32_t flags : {0u, static_cast<uint32_t>(TVDIB_STRETCH_NOSMOOTH), static_cast<uint32_t>(TVDIB_STRETCH_QUICK)}) {
    BitmapPtr expected(src->StretchTo(47, 33, flags));
    ASSERT_TRUE(expected);
    for (int successes = 0;; ++successes) {
      SCOPED_TRACE(successes);
      CTV_DIBitmap* out;
      int failures;
      {
        tvtest::ScopedFailingHeap heap(successes);
        out = src->StretchTo(47, 33, flags);
        failures = heap.failures();
      }
      BitmapPtr result(out);
      if (failures == 0) {
        ASSERT_TRUE(result);
        tvgetest::ExpectEqualBitmaps(*result, *expected);
        break;
      }
      EXPECT_FALSE(result) << "flags " << flags;
    }
  }
}

// The bytes past the pixels of a stretched row are zero on every road, the quick one included.
TEST_F(KernelPaths, RowsEndInZeroBytes) {
  BitmapPtr src = MakeBitmap(29, 17, TVDIB_8bppMask);
  ASSERT_TRUE(src);
  FillPatches(*src, 9);
  for (bool general : {true, false}) {
    TV_SetStretchGeneralForTesting(general);
    for (uint32_t flags : {0u, static_cast<uint32_t>(TVDIB_STRETCH_NOSMOOTH), static_cast<uint32_t>(TVDIB_STRETCH_QUICK)}) {
      BitmapPtr out(src->StretchTo(45, 30, flags));
      ASSERT_TRUE(out);
      ASSERT_EQ(out->GetPitch(), 48);
      for (int y = 0; y < out->GetHeight(); ++y) {
        for (int x = 45; x < 48; ++x) ASSERT_EQ(out->GetScanline(y)[x], 0) << "flags " << flags << " row " << y;
      }
    }
  }
}

}  // namespace
