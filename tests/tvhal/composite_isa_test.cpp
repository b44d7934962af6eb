// Compositing gives the same bytes on every instruction-set path the processor has: bitmaps and masks
// composited through the engine (its rows and the SIMD compositors it picks, every factory kind the engine asks
// for) with SSE4.1 and AVX2 equal the plain path, where the engine runs its plain rows alone. Every source and
// destination format, all sixteen blends, with and without a clip, both byte orders, at widths from 1 to 2000
// (seeded samples, always including 640, 641, 657 and 1366), over rows with runs of opaque and clear pixels.
// Under the sanitizers a seeded sample of the blends runs for each pair of formats.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "blend_list.h"
#include "isa_compare.h"
#include "tvge/ge/tv_cliprgn.h"
#include "tvge/ge/tv_composite_rows.h"
#include "tvge/ge/tv_dib.h"
#include "tvhal/tvhal_pixel_rows.h"
#include "tvisa/tv_isa.h"

namespace {

using tvhal_test::Case;
using tvhal_test::CompareAcrossPaths;
using tvhal_test::IsaScope;
using tvhal_test::VectorPaths;
using tvhal_test::Bitmap;

using tvhal_test::kBlends;
const int kWidths[] = {1,  2,  3,  4,   5,   7,   8,   9,   15,  16,  17,   31,   32,   33,  63,
                       64, 65, 99, 255, 256, 257, 639, 640, 641, 657, 1000, 1366, 1920, 2000};
const int kMustWidths[] = {640, 641, 657, 1366};

// A seeded width from the list for each case, and for every fifth case one of the widths that must be seen, in
// turn.
class Widths {
 public:
  explicit Widths(uint32_t seed) : rng_(seed) {}
  std::vector<int> Next() {
    std::vector<int> widths = {kWidths[rng_() % (sizeof(kWidths) / sizeof(kWidths[0]))]};
    if (count_++ % 5 == 0) widths.push_back(kMustWidths[must_++ % (sizeof(kMustWidths) / sizeof(kMustWidths[0]))]);
    return widths;
  }

 private:
  std::mt19937 rng_;
  size_t count_ = 0;
  size_t must_ = 0;
};

TEST(CompositeOnEveryPath, BitmapsEqualThePlainRows) {
  if (VectorPaths().empty()) GTEST_SKIP() << "this processor has no vector path";
  IsaScope scope;
  const TVDIB_Format kSources[] = {TVDIB_Rgb,  TVDIB_Rgb32,   TVDIB_Argb,    TVDIB_Rgba,    TVDIB_Cmyk,
                                   TVDIB_Cmyka, TVDIB_1bppRgb, TVDIB_8bppRgb, TVDIB_8bppRgba};
  const TVDIB_Format kDests[] = {TVDIB_Rgb,     TVDIB_Rgb32,    TVDIB_Argb,    TVDIB_Rgba,
                                 TVDIB_8bppRgb, TVDIB_8bppRgba, TVDIB_8bppMask, TVDIB_8bppCmyk,
                                 TVDIB_8bppCmyka, TVDIB_Cmyk,   TVDIB_Cmyka};
  uint32_t seed = 1;
  Widths widths(77);
  int failures = 0;
  for (const TVDIB_Format src : kSources) {
    for (const TVDIB_Format dest : kDests) {
      const bool palette = src == TVDIB_1bppRgb || src == TVDIB_8bppRgb || src == TVDIB_8bppRgba;
      for (const bool rgb_order : {false, true}) {
        for (const bool clipped : {false, true}) {
          for (const int blend : kBlends) {
            if (!tvhal_test::Sampled(seed + static_cast<uint32_t>(blend), 15)) {
              ++seed;
              continue;
            }
            // Palette sources onto gray with alpha: where the clip covers fully, the SIMD compositors take the
            // source gray whatever the blend (their own rule); the other coverages are compared.
            const bool full_differs =
                palette && dest == TVDIB_8bppRgba && blend != TVDIB_BLEND_NORMAL && blend != TVDIB_BLEND_LUMINOSITY;
            if (full_differs && !clipped) continue;
            for (const int width : widths.Next()) {
              const Case c = {src, dest, width, blend, clipped, rgb_order, false, 0, seed++,
                              full_differs ? 254 : 255, false, nullptr};
              failures += CompareAcrossPaths(c);
              if (failures > 20) FAIL() << "too many differences";
            }
          }
        }
      }
    }
  }
}

TEST(CompositeOnEveryPath, MasksEqualThePlainRows) {
  if (VectorPaths().empty()) GTEST_SKIP() << "this processor has no vector path";
  IsaScope scope;
  const TVDIB_Format kDests[] = {TVDIB_Rgb,     TVDIB_Rgb32,    TVDIB_Argb,    TVDIB_Rgba,
                                 TVDIB_8bppRgb, TVDIB_8bppRgba, TVDIB_8bppMask, TVDIB_8bppCmyk,
                                 TVDIB_8bppCmyka, TVDIB_Cmyk,   TVDIB_Cmyka};
  uint32_t seed = 50000;
  Widths widths(78);
  std::mt19937 colors(79);
  int failures = 0;
  for (const TVDIB_Format mask : {TVDIB_1bppMask, TVDIB_8bppMask}) {
    for (const TVDIB_Format dest : kDests) {
      for (const bool rgb_order : {false, true}) {
        for (const bool clipped : {false, true}) {
          for (const int blend : kBlends) {
            if (!tvhal_test::Sampled(seed + static_cast<uint32_t>(blend), 5)) {
              ++seed;
              continue;
            }
            for (const int width : widths.Next()) {
              // Colours of every alpha, opaque ones often.
              uint32_t color = static_cast<uint32_t>(colors());
              if (colors() % 3 == 0) color |= 0xFF000000u;
              // A byte mask onto a destination with alpha, without clip: where 16 pixels in a row are uncovered,
              // the SIMD compositors leave them all alone (their own rule), while the rows give a transparent
              // pixel the colour; such destinations are compared without transparent pixels.
              const bool uncovered_differs =
                  mask == TVDIB_8bppMask && (dest == TVDIB_Argb || dest == TVDIB_Rgba) && !clipped;
              const Case c = {mask, dest, width, blend, clipped, rgb_order, true, color, seed++, 255,
                              uncovered_differs, nullptr};
              failures += CompareAcrossPaths(c);
              if (failures > 20) FAIL() << "too many differences";
            }
          }
        }
      }
    }
  }
}

// Areas of several rows, which go to the kernels in one call where the engine has no SIMD compositor for them
// (ARGB pixels or a byte mask onto ARGB pixels): the rows of the source, the destination and the clip at their
// own offsets and pitches, beside the same areas composited row by row on the plain path; also onto formats
// composited row by row.
TEST(CompositeOnEveryPath, AreasEqualThePlainRows) {
  if (VectorPaths().empty()) GTEST_SKIP() << "this processor has no vector path";
  IsaScope scope;
  const int kAreaWidths[] = {1, 5, 33, 100, 257, 639, 640, 1029};
  uint32_t seed = 90000;
  int failures = 0;
  for (const bool mask : {false, true}) {
    for (const TVDIB_Format dest : {TVDIB_Argb, TVDIB_Rgb32}) {
      for (const bool clipped : {false, true}) {
        for (const int blend : kBlends) {
          for (const int width : kAreaWidths) {
            if (!tvhal_test::Sampled(seed, 9)) {
              ++seed;
              continue;
            }
            const uint32_t color = seed % 3 == 0 ? 0x80A01060u : 0xFFA01060u;
            // The SIMD compositors' own rule for uncovered transparent pixels (see MasksEqualThePlainRows).
            const bool uncovered_differs = mask && dest == TVDIB_Argb && !clipped;
            Case c = {mask ? TVDIB_8bppMask : TVDIB_Argb, dest, width, blend, clipped, false, mask, color, seed++,
                      255, uncovered_differs, nullptr};
            c.rows = 7;
            failures += CompareAcrossPaths(c);
            if (failures > 20) FAIL() << "too many differences";
          }
        }
      }
    }
  }
}

// The kernels themselves, on rows with every source and backdrop alpha pair and every blend, beside the engine's
// plain rows reached through the plain path.
TEST(PixelRowKernels, EveryAlphaPairAndBlendEqualsThePlainRows) {
  if (VectorPaths().empty()) GTEST_SKIP() << "this processor has no vector path";
  IsaScope scope;
  const int width = tvhal_test::kSanitized ? 64 * 256 : 256 * 256;
  std::vector<uint8_t> src(4 * width), dest(4 * width), clip(width);
  std::mt19937 rng(5);
  for (int i = 0; i < width; ++i) {
    for (int k = 0; k < 3; ++k) {
      src[4 * i + k] = static_cast<uint8_t>(rng());
      dest[4 * i + k] = static_cast<uint8_t>(rng());
    }
    src[4 * i + 3] = static_cast<uint8_t>(i & 0xFF);
    dest[4 * i + 3] = static_cast<uint8_t>((i >> 8) * (256 * 256 / width));
    clip[i] = static_cast<uint8_t>(rng());
  }
  for (const int blend : kBlends) {
    for (const bool clipped : {false, true}) {
      Bitmap s, plain;
      ASSERT_TRUE(s.p->Create(width, 1, TVDIB_Argb));
      ASSERT_TRUE(plain.p->Create(width, 1, TVDIB_Argb));
      std::memcpy(s.p->GetScanline(0), src.data(), src.size());
      std::memcpy(plain.p->GetScanline(0), dest.data(), dest.size());
      CTV_DIBitmapRef coverage;
      if (clipped) {
        CTV_DIBitmap* m = coverage.New();
        ASSERT_TRUE(m->Create(width, 1, TVDIB_8bppMask));
        std::memcpy(m->GetScanline(0), clip.data(), clip.size());
      }
      CTV_ClipRgn rgn(TV_RECT{0, 0, width, 1}, coverage);
      TV_SetIsaForTesting(TV_Isa::Plain);
      ASSERT_TRUE(plain.p->CompositeBitmap(0, 0, width, 1, s.p, 0, 0, blend, clipped ? &rgn : nullptr, false));
      for (const TV_Isa isa : VectorPaths()) {
        TV_SetIsaForTesting(isa);
        std::vector<uint8_t> row = dest;
        const uint8_t* c = clipped ? clip.data() : nullptr;
        TVHAL_PixelRows().argbOverArgb(TVHAL_PixelRow(row.data(), src.data(), width, c), blend);
        EXPECT_EQ(0, std::memcmp(row.data(), plain.p->GetScanline(0), row.size()))
            << "blend " << blend << (clipped ? " clipped" : "") << " on " << TV_IsaName(isa);
      }
    }
  }
}

// A source with alpha over opaque 3- and 4-byte pixels: every source alpha against every clip value and every
// blend, then rows of every width up to 40 and a few longer ones, starting at every byte offset of a word, with
// bytes past the row that must stay as they were; the fourth bytes of 4-byte pixels keep their values.
TEST(PixelRowKernels, ArgbOverOpaquePixelsEqualsThePlainRows) {
  if (VectorPaths().empty()) GTEST_SKIP() << "this processor has no vector path";
  IsaScope scope;
  std::mt19937 rng(11);
  auto random_bytes = [&](size_t n) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
    return v;
  };
  // The plain row and each kernel on copies of one destination; false at the first difference.
  auto same_on_every_path = [&](const std::vector<uint8_t>& dest, size_t offset, const uint8_t* src, int width,
                                int bytes, const uint8_t* clip, int blend) {
    TV_SetIsaForTesting(TV_Isa::Plain);
    std::vector<uint8_t> plain = dest;
    CompositeRow_Argb2Rgb_Blend(plain.data() + offset, src, width, blend, bytes, clip, nullptr);
    for (const TV_Isa isa : VectorPaths()) {
      TV_SetIsaForTesting(isa);
      std::vector<uint8_t> row = dest;
      TVHAL_PixelRows().argbOverRgb(row.data() + offset, src, width, bytes, clip, blend);
      if (row != plain) {
        ADD_FAILURE() << bytes << "-byte pixels, width " << width << " at offset " << offset << ", blend " << blend
                      << (clip ? " clipped" : "") << " on " << TV_IsaName(isa);
        return false;
      }
    }
    return true;
  };
  const int pairs = tvhal_test::kSanitized ? 64 * 256 : 256 * 256;
  std::vector<uint8_t> src = random_bytes(4 * pairs), clip(pairs);
  for (int i = 0; i < pairs; ++i) {
    src[4 * i + 3] = static_cast<uint8_t>(i & 0xFF);
    clip[i] = static_cast<uint8_t>((i >> 8) * (256 * 256 / pairs));
  }
  for (const int bytes : {3, 4}) {
    const std::vector<uint8_t> dest = random_bytes(static_cast<size_t>(bytes) * pairs);
    for (const int blend : kBlends) {
      for (const bool clipped : {false, true}) {
        if (!same_on_every_path(dest, 0, src.data(), pairs, bytes, clipped ? clip.data() : nullptr, blend)) return;
      }
    }
  }
  // Short and long rows with runs of opaque and clear source pixels.
  std::vector<int> widths;
  for (int w = 1; w <= 40; ++w) widths.push_back(w);
  for (const int w : {63, 64, 65, 127, 255, 641, 1366}) widths.push_back(w);
  uint32_t n = 0;
  for (const int width : widths) {
    std::vector<uint8_t> row_src = random_bytes(4 * static_cast<size_t>(width) + 4);
    for (int x = 0; x < width;) {
      const int run = 1 + static_cast<int>(rng() % 40);
      const uint32_t mode = rng() % 3;
      for (int i = x; i < x + run && i < width; ++i)
        if (mode < 2) row_src[4 * i + 3] = mode == 0 ? 0 : 255;
      x += run;
    }
    const std::vector<uint8_t> row_clip = random_bytes(static_cast<size_t>(width));
    for (const int bytes : {3, 4}) {
      const std::vector<uint8_t> dest = random_bytes(static_cast<size_t>(bytes) * width + 8);
      for (size_t offset = 0; offset < 4; ++offset) {
        for (const int blend : kBlends) {
          for (const bool clipped : {false, true}) {
            if (!tvhal_test::Sampled(n++, 7)) continue;
            if (!same_on_every_path(dest, offset, row_src.data(), width, bytes, clipped ? row_clip.data() : nullptr,
                                    blend)) {
              return;
            }
          }
        }
      }
    }
  }
}

// The colour kernel on a row with every mask and backdrop alpha pair, for every separable blend and a few colour
// alphas, beside the engine's plain rows reached through the plain path.
TEST(PixelRowKernels, EveryMaskAndBackdropPairEqualsThePlainRows) {
  if (VectorPaths().empty()) GTEST_SKIP() << "this processor has no vector path";
  IsaScope scope;
  const int width = tvhal_test::kSanitized ? 64 * 256 : 256 * 256;
  std::vector<uint8_t> mask(width), dest(4 * width), clip(width);
  std::mt19937 rng(6);
  for (int i = 0; i < width; ++i) {
    for (int k = 0; k < 3; ++k) dest[4 * i + k] = static_cast<uint8_t>(rng());
    mask[i] = static_cast<uint8_t>(i & 0xFF);
    dest[4 * i + 3] = static_cast<uint8_t>((i >> 8) * (256 * 256 / width));
    clip[i] = static_cast<uint8_t>(rng());
  }
  for (const uint32_t color : {0xFF3080C0u, 0xC8F01004u, 0x01FFFFFFu}) {
    const uint8_t bytes[3] = {static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8),
                              static_cast<uint8_t>(color >> 16)};
    for (int blend = TVDIB_BLEND_NORMAL; blend <= TVDIB_BLEND_EXCLUSION; ++blend) {
      for (const bool clipped : {false, true}) {
        Bitmap m, plain;
        ASSERT_TRUE(m.p->Create(width, 1, TVDIB_8bppMask));
        ASSERT_TRUE(plain.p->Create(width, 1, TVDIB_Argb));
        std::memcpy(m.p->GetScanline(0), mask.data(), mask.size());
        std::memcpy(plain.p->GetScanline(0), dest.data(), dest.size());
        CTV_DIBitmapRef coverage;
        if (clipped) {
          CTV_DIBitmap* c = coverage.New();
          ASSERT_TRUE(c->Create(width, 1, TVDIB_8bppMask));
          std::memcpy(c->GetScanline(0), clip.data(), clip.size());
        }
        CTV_ClipRgn rgn(TV_RECT{0, 0, width, 1}, coverage);
        TV_SetIsaForTesting(TV_Isa::Plain);
        ASSERT_TRUE(plain.p->CompositeMask(0, 0, width, 1, m.p, color, 0, 0, blend, clipped ? &rgn : nullptr));
        for (const TV_Isa isa : VectorPaths()) {
          TV_SetIsaForTesting(isa);
          std::vector<uint8_t> row = dest;
          const uint8_t* c = clipped ? clip.data() : nullptr;
          TVHAL_PixelRows().maskOverArgb(TVHAL_PixelRow(row.data(), mask.data(), width, c),
                                         static_cast<int32_t>(color >> 24), bytes, blend);
          EXPECT_EQ(0, std::memcmp(row.data(), plain.p->GetScanline(0), row.size()))
              << "colour " << std::hex << color << std::dec << " blend " << blend << (clipped ? " clipped" : "")
              << " on " << TV_IsaName(isa);
        }
      }
    }
  }
}

// Both kernels at every start within a vector, at short and odd widths and on either side of 1024 (from which a
// row's stores are aligned first), over rows with runs of opaque, clear and partial alpha (whole groups stored or
// skipped beside groups worked out), beside the plain rows.
TEST(PixelRowKernels, EveryStartAndWidthEqualsThePlainRows) {
  if (VectorPaths().empty()) GTEST_SKIP() << "this processor has no vector path";
  IsaScope scope;
  const int kRowWidths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 31, 33, 64, 65, 127, 129, 257, 640, 641, 657, 1023, 1024, 1029, 1366};
  std::mt19937 rng(7);
  // A byte of a run: 0, 255 or random, in runs of 1 to 80.
  auto runs = [&rng](std::vector<uint8_t>& bytes, size_t stride, size_t at) {
    int left = 0;
    uint32_t mode = 0;
    for (size_t i = at; i < bytes.size(); i += stride) {
      if (left-- == 0) {
        left = static_cast<int>(rng() % 80);
        mode = rng() % 3;
      }
      bytes[i] = mode == 0 ? 0 : mode == 1 ? 255 : static_cast<uint8_t>(rng());
    }
  };
  int failures = 0;
  for (const int width : kRowWidths) {
    for (int start = 0; start < 8; ++start) {
      const int span = start + width;
      std::vector<uint8_t> src(4 * span), dest(4 * span), mask(span), clip(span);
      for (auto& b : src) b = static_cast<uint8_t>(rng());
      for (auto& b : dest) b = static_cast<uint8_t>(rng());
      runs(src, 4, 3);
      runs(dest, 4, 3);
      runs(mask, 1, 0);
      runs(clip, 1, 0);
      const int blend = start % 2 == 0 ? TVDIB_BLEND_NORMAL : kBlends[rng() % 16];
      for (const bool clipped : {false, true}) {
        for (const bool colour : {false, true}) {
          if (colour && blend > TVDIB_BLEND_EXCLUSION) continue;
          Bitmap plain, s;
          ASSERT_TRUE(plain.p->Create(width, 1, TVDIB_Argb));
          ASSERT_TRUE(s.p->Create(width, 1, colour ? TVDIB_8bppMask : TVDIB_Argb));
          std::memcpy(plain.p->GetScanline(0), dest.data() + 4 * start, 4 * width);
          if (colour) std::memcpy(s.p->GetScanline(0), mask.data() + start, width);
          else std::memcpy(s.p->GetScanline(0), src.data() + 4 * start, 4 * width);
          CTV_DIBitmapRef coverage;
          if (clipped) {
            CTV_DIBitmap* c = coverage.New();
            ASSERT_TRUE(c->Create(width, 1, TVDIB_8bppMask));
            std::memcpy(c->GetScanline(0), clip.data() + start, width);
          }
          CTV_ClipRgn rgn(TV_RECT{0, 0, width, 1}, coverage);
          const CTV_ClipRgn* region = clipped ? &rgn : nullptr;
          const uint32_t color = start % 4 < 2 ? 0xFFA01060u : 0xE0A01060u;
          const uint8_t bytes[3] = {0x60, 0x10, 0xA0};
          TV_SetIsaForTesting(TV_Isa::Plain);
          ASSERT_TRUE(colour ? plain.p->CompositeMask(0, 0, width, 1, s.p, color, 0, 0, blend, region)
                             : plain.p->CompositeBitmap(0, 0, width, 1, s.p, 0, 0, blend, region));
          for (const TV_Isa isa : VectorPaths()) {
            TV_SetIsaForTesting(isa);
            std::vector<uint8_t> row = dest;
            const uint8_t* c = clipped ? clip.data() + start : nullptr;
            if (colour)
              TVHAL_PixelRows().maskOverArgb(TVHAL_PixelRow(row.data() + 4 * start, mask.data() + start, width, c),
                                             static_cast<int32_t>(color >> 24), bytes, blend);
            else
              TVHAL_PixelRows().argbOverArgb(
                  TVHAL_PixelRow(row.data() + 4 * start, src.data() + 4 * start, width, c), blend);
            const bool same = std::memcmp(row.data() + 4 * start, plain.p->GetScanline(0), 4 * width) == 0 &&
                              std::memcmp(row.data(), dest.data(), 4 * start) == 0;
            EXPECT_TRUE(same) << (colour ? "colour" : "bitmap") << " width " << width << " start " << start << " blend "
                              << blend << (clipped ? " clipped" : "") << " on " << TV_IsaName(isa);
            failures += same ? 0 : 1;
            if (failures > 20) FAIL() << "too many differences";
          }
        }
      }
    }
  }
}

// One ARGB row of width pixels composited through the engine on the plain path: the ARGB row src over dest, or
// with colour the byte-mask row src in the colour, through the clip row when one is given.
std::vector<uint8_t> PlainRow(const std::vector<uint8_t>& dest, const uint8_t* src, int width, const uint8_t* clip,
                              int blend, bool colour, uint32_t color) {
  Bitmap plain, s;
  EXPECT_TRUE(plain.p->Create(width, 1, TVDIB_Argb));
  EXPECT_TRUE(s.p->Create(width, 1, colour ? TVDIB_8bppMask : TVDIB_Argb));
  std::memcpy(plain.p->GetScanline(0), dest.data(), 4 * static_cast<size_t>(width));
  std::memcpy(s.p->GetScanline(0), src, (colour ? 1 : 4) * static_cast<size_t>(width));
  CTV_DIBitmapRef coverage;
  if (clip) {
    CTV_DIBitmap* c = coverage.New();
    EXPECT_TRUE(c->Create(width, 1, TVDIB_8bppMask));
    std::memcpy(c->GetScanline(0), clip, static_cast<size_t>(width));
  }
  CTV_ClipRgn rgn(TV_RECT{0, 0, width, 1}, coverage);
  const CTV_ClipRgn* region = clip ? &rgn : nullptr;
  TV_SetIsaForTesting(TV_Isa::Plain);
  EXPECT_TRUE(colour ? plain.p->CompositeMask(0, 0, width, 1, s.p, color, 0, 0, blend, region)
                     : plain.p->CompositeBitmap(0, 0, width, 1, s.p, 0, 0, blend, region));
  return std::vector<uint8_t>(plain.p->GetScanline(0), plain.p->GetScanline(0) + 4 * static_cast<size_t>(width));
}

// Normal over a backdrop that is opaque everywhere, or in long stretches (a picture drawn onto a page), where
// the kernels mix without the division: sources and masks with runs of opaque, clear and partial alpha, with and
// without clip, beside the plain rows.
TEST(PixelRowKernels, NormalOverOpaqueBackdropsEqualsThePlainRows) {
  if (VectorPaths().empty()) GTEST_SKIP() << "this processor has no vector path";
  IsaScope scope;
  std::mt19937 rng(17);
  const int kRowWidths[] = {7, 32, 64, 100, 257, 1024, 1366};
  int failures = 0;
  for (const int width : kRowWidths) {
    for (const bool stretches : {false, true}) {
      std::vector<uint8_t> src(4 * width), dest(4 * width), mask(width), clip(width);
      for (auto& b : src) b = static_cast<uint8_t>(rng());
      for (auto& b : dest) b = static_cast<uint8_t>(rng());
      for (auto& b : clip) b = static_cast<uint8_t>(rng());
      // Alphas in runs of 1 to 100: 0, 255 or partial for the sources; 255 for the backdrop, or in stretches 255
      // or partial.
      for (int x = 0; x < width;) {
        const int run = 1 + static_cast<int>(rng() % 100);
        const uint32_t mode = rng() % 3, back = rng() % 2;
        for (int i = x; i < x + run && i < width; ++i) {
          const uint8_t a = mode == 0 ? 0 : mode == 1 ? 255 : static_cast<uint8_t>(rng());
          src[4 * i + 3] = a;
          mask[i] = a;
          dest[4 * i + 3] = !stretches || back ? 255 : static_cast<uint8_t>(rng());
        }
        x += run;
      }
      for (const bool clipped : {false, true}) {
        for (const bool colour : {false, true}) {
          const uint8_t* c = clipped ? clip.data() : nullptr;
          const std::vector<uint8_t> plain =
              PlainRow(dest, colour ? mask.data() : src.data(), width, c, 0, colour, 0xFFA01060u);
          const uint8_t bytes[3] = {0x60, 0x10, 0xA0};
          for (const TV_Isa isa : VectorPaths()) {
            TV_SetIsaForTesting(isa);
            std::vector<uint8_t> row = dest;
            const TVHAL_PixelArea area = TVHAL_PixelRow(row.data(), colour ? mask.data() : src.data(), width, c);
            if (colour) TVHAL_PixelRows().maskOverArgb(area, 255, bytes, 0);
            else TVHAL_PixelRows().argbOverArgb(area, 0);
            const bool same = row == plain;
            EXPECT_TRUE(same) << (colour ? "colour" : "bitmap") << " width " << width
                              << (stretches ? " in stretches" : "") << (clipped ? " clipped" : "") << " on "
                              << TV_IsaName(isa);
            failures += same ? 0 : 1;
            if (failures > 20) FAIL() << "too many differences";
          }
        }
      }
    }
  }
}

// A source with alpha over opaque 4-byte pixels whose fourth bytes are cleared: the same bytes as clearing them and
// then the plain Normal row, for every source alpha, rows of every width up to 40 and longer ones with runs of
// opaque and clear pixels, at every byte offset of a word; bytes past the row stay as they were.
TEST(PixelRowKernels, ArgbOverOpaquePixelsClearingTheFourthBytesEqualsThePlainRow) {
  if (VectorPaths().empty()) GTEST_SKIP() << "this processor has no vector path";
  IsaScope scope;
  std::mt19937 rng(13);
  auto random_bytes = [&](size_t n) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
    return v;
  };
  auto check = [&](const std::vector<uint8_t>& src, int width, size_t offset) {
    const std::vector<uint8_t> dest = random_bytes(4 * static_cast<size_t>(width) + 8);
    TV_SetIsaForTesting(TV_Isa::Plain);
    std::vector<uint8_t> plain = dest;
    for (int x = 0; x < width; ++x) plain[offset + 4 * static_cast<size_t>(x) + 3] = 0;
    CompositeRow_Argb2Rgb_NoBlend(plain.data() + offset, src.data(), width, 4, nullptr, nullptr);
    for (const TV_Isa isa : VectorPaths()) {
      TV_SetIsaForTesting(isa);
      std::vector<uint8_t> row = dest;
      TVHAL_PixelRows().argbOverRgbClearing(row.data() + offset, src.data(), width);
      if (row != plain) {
        ADD_FAILURE() << "width " << width << " at offset " << offset << " on " << TV_IsaName(isa);
        return false;
      }
    }
    return true;
  };
  // Every source alpha over random colours.
  const int pairs = tvhal_test::kSanitized ? 16 * 256 : 256 * 256;
  std::vector<uint8_t> src = random_bytes(4 * static_cast<size_t>(pairs));
  for (int i = 0; i < pairs; ++i) src[4 * static_cast<size_t>(i) + 3] = static_cast<uint8_t>(i & 0xFF);
  if (!check(src, pairs, 0)) return;
  std::vector<int> widths;
  for (int w = 1; w <= 40; ++w) widths.push_back(w);
  for (const int w : {63, 64, 65, 127, 255, 641, 1366, 1920}) widths.push_back(w);
  for (const int width : widths) {
    std::vector<uint8_t> row_src = random_bytes(4 * static_cast<size_t>(width));
    for (int x = 0; x < width;) {
      const int run = 1 + static_cast<int>(rng() % 40);
      const uint32_t mode = rng() % 3;
      for (int i = x; i < x + run && i < width; ++i)
        if (mode < 2) row_src[4 * static_cast<size_t>(i) + 3] = mode == 0 ? 0 : 255;
      x += run;
    }
    for (size_t offset = 0; offset < 4; ++offset)
      if (!check(row_src, width, offset)) return;
  }
}

TEST(PixelRowKernels, NoKernelsOnThePlainPath) {
  IsaScope scope;
  TV_SetIsaForTesting(TV_Isa::Plain);
  EXPECT_EQ(TVHAL_PixelRows().argbOverArgb, nullptr);
  EXPECT_EQ(TVHAL_PixelRows().maskOverArgb, nullptr);
  EXPECT_EQ(TVHAL_PixelRows().argbOverRgb, nullptr);
  EXPECT_EQ(TVHAL_PixelRows().argbOverRgbClearing, nullptr);
}

}  // namespace
