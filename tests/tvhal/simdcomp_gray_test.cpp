// The gray-destination compositors (kinds 27 to 32): composites of RGB, ARGB and CMYK sources onto gray through
// the engine with the SIMD layer equal the engine's scalar rows byte for byte; and the compositors' own rules seen
// directly.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "simdcomp_engine_compare.h"
#include "tvcodec/codec/codec_cmyk.h"
#include "tvge/ge/tv_dib.h"
#include "tvhal/tvhal_simdcomp.h"

namespace {

using tvhaltest::CompareWithScalar;
using tvhaltest::Context;
using tvhaltest::kBlends;

TEST(GrayCompositor, EngineCompositesEqualTheScalarRows) {
  REQUIRE_SSE42();
  const TVDIB_Format kSources[] = {TVDIB_Argb, TVDIB_Rgba, TVDIB_Rgb, TVDIB_Rgb32, TVDIB_Cmyk, TVDIB_Cmyka};
  const TVDIB_Format kDests[] = {TVDIB_8bppRgb, TVDIB_8bppRgba, TVDIB_8bppCmyk, TVDIB_8bppCmyka};
  uint32_t seed = 1;
  for (const TVDIB_Format src : kSources) {
    for (const TVDIB_Format dest : kDests) {
      // The engine composites only CMYK sources onto the CMYK gray formats.
      if ((dest & 0x400) && !(src & 0x400)) continue;
      for (const int width : {640, 641, 655, 1920}) {
        for (const int blend : kBlends) {
          for (const bool clipped : {false, true}) {
            const std::string what = "src " + std::to_string(src) + " dest " + std::to_string(dest) + " width " +
                                     std::to_string(width) + " blend " + std::to_string(blend) +
                                     (clipped ? " clipped" : "");
            EXPECT_TRUE(
                CompareWithScalar(src, dest, width, blend, clipped, false, seed++, what, {27, 28, 29, 30, 31, 32}))
                << what;
          }
        }
      }
    }
  }
}

// One row of width pixels of src_bytes each, a gray row with its alpha, a source alpha row and a clip row.
struct Row {
  std::vector<uint8_t> src, dest, dest_alpha, src_alpha, clip;
  Row(int width, int src_bytes)
      : src(static_cast<size_t>(width) * src_bytes),
        dest(width),
        dest_alpha(width),
        src_alpha(width, 255),
        clip(width, 255) {}
};

TEST(GrayCompositor, WorkedValues) {
  REQUIRE_SSE42();
  // Kind 27: g 200 over d 50, Da 100, source alpha 200.
  for (const int blend : {TVDIB_BLEND_NORMAL, TVDIB_BLEND_MULTIPLY}) {
    Context c(TVHAL_SIMDCOMP_ARGB2GRAYA, blend, 640);
    ASSERT_NE(c.ctx, nullptr);
    Row row(640, 4);
    for (int x = 0; x < 640; ++x) {
      row.src[x * 4] = row.src[x * 4 + 1] = row.src[x * 4 + 2] = 200;
      row.src[x * 4 + 3] = 200;
      row.dest[x] = 50;
      row.dest_alpha[x] = 100;
    }
    ASSERT_EQ(TVHAL_SIMDComp_ArgbLine(c.ctx, row.src.data(), row.dest.data(), row.clip.data(), row.dest_alpha.data(),
                                      nullptr),
              1);
    EXPECT_EQ(row.dest[639], blend == TVDIB_BLEND_NORMAL ? 184 : 40) << blend;
    EXPECT_EQ(row.dest_alpha[639], 222) << blend;
  }
  // Kind 30: clip 100, Normal.
  {
    Context c(TVHAL_SIMDCOMP_RGB2GRAY, TVDIB_BLEND_NORMAL, 641, 3);
    Row row(641, 3);
    for (int x = 0; x < 641; ++x) row.src[x * 3] = row.src[x * 3 + 1] = row.src[x * 3 + 2] = 200, row.dest[x] = 50;
    for (auto& v : row.clip) v = 100;
    ASSERT_EQ(TVHAL_SIMDComp_Line(c.ctx, row.src.data(), row.dest.data(), row.clip.data()), 1);
    EXPECT_EQ(row.dest[640], 108);
  }
  // Kind 28: red 255 (g 76), source alpha 128 over 10; Luminosity gives 43, Hue 10.
  for (const int blend : {TVDIB_BLEND_LUMINOSITY, TVDIB_BLEND_HUE}) {
    Context c(TVHAL_SIMDCOMP_ARGB2GRAY, blend, 640);
    Row row(640, 4);
    for (int x = 0; x < 640; ++x) row.src[x * 4 + 2] = 255, row.src[x * 4 + 3] = 128, row.dest[x] = 10;
    ASSERT_EQ(TVHAL_SIMDComp_ArgbLine_NoDestAlpha(c.ctx, row.src.data(), row.dest.data(), nullptr, nullptr), 1);
    EXPECT_EQ(row.dest[0], blend == TVDIB_BLEND_LUMINOSITY ? 43 : 10) << blend;
  }
  // Kind 30 without clip: white gives 255, pure blue 28.
  {
    Context c(TVHAL_SIMDCOMP_RGB2GRAY, TVDIB_BLEND_NORMAL, 640, 3);
    Row row(640, 3);
    for (int x = 0; x < 640; ++x) row.src[x * 3] = 255, row.src[x * 3 + 1] = row.src[x * 3 + 2] = x % 2 ? 255 : 0;
    ASSERT_EQ(TVHAL_SIMDComp_Line(c.ctx, row.src.data(), row.dest.data(), nullptr), 1);
    EXPECT_EQ(row.dest[0], 28);
    EXPECT_EQ(row.dest[1], 255);
  }
}

// An opaque source over a clear gray-with-alpha backdrop: under a blend the backdrop takes the source gray and
// the coverage as its alpha, as the engine's rows do, whatever the coverage.
TEST(GrayCompositor, OpaqueSourceOverAClearBackdropTakesTheGrayAndTheCoverage) {
  REQUIRE_SSE42();
  for (const int blend : {TVDIB_BLEND_NORMAL, TVDIB_BLEND_MULTIPLY, TVDIB_BLEND_LUMINOSITY}) {
    for (const int kind : {TVHAL_SIMDCOMP_RGB2GRAYA, TVHAL_SIMDCOMP_CMYKA2GRAY}) {
      Context c(kind, blend, 640, kind == TVHAL_SIMDCOMP_RGB2GRAYA ? 3 : 4);
      ASSERT_NE(c.ctx, nullptr);
      Row row(640, kind == TVHAL_SIMDCOMP_RGB2GRAYA ? 3 : 4);
      uint8_t r = 0, g = 0, b = 0;
      Codec_CmykToRgbTable(0, 0, 0, 55, &r, &g, &b);
      for (int x = 0; x < 640; ++x) {
        if (kind == TVHAL_SIMDCOMP_RGB2GRAYA)
          row.src[x * 3] = row.src[x * 3 + 1] = row.src[x * 3 + 2] = 200;
        else
          row.src[x * 4 + 3] = 55;
        row.dest[x] = 9;
        row.clip[x] = x % 2 ? 200 : 0;
      }
      const int gray = kind == TVHAL_SIMDCOMP_RGB2GRAYA ? 200 : (30 * r + 59 * g + 11 * b) / 100;
      ASSERT_EQ(TVHAL_SIMDComp_ArgbLine(c.ctx, row.src.data(), row.dest.data(), row.clip.data(), row.dest_alpha.data(),
                                        nullptr),
                1);
      EXPECT_EQ(row.dest[1], gray) << kind << " " << blend;
      EXPECT_EQ(row.dest_alpha[1], 200) << kind << " " << blend;
      // Uncovered: Normal leaves the pixel, a blend gives the source gray and the alpha stays 0.
      EXPECT_EQ(row.dest[0], blend == TVDIB_BLEND_NORMAL ? 9 : gray) << kind << " " << blend;
      EXPECT_EQ(row.dest_alpha[0], 0) << kind << " " << blend;
    }
  }
}

TEST(GrayCompositor, CmykRowWithoutItsAlphaRowOntoGrayWithAlpha) {
  REQUIRE_SSE42();
  uint8_t r = 0, g = 0, b = 0;
  Codec_CmykToRgbTable(10, 20, 30, 40, &r, &g, &b);
  const int gray = (30 * r + 59 * g + 11 * b) / 100;
  for (const bool clipped : {false, true}) {
    Context c(TVHAL_SIMDCOMP_CMYKA2GRAYA, TVDIB_BLEND_MULTIPLY, 641);
    ASSERT_NE(c.ctx, nullptr);
    Row row(641, 4);
    for (int x = 0; x < 641; ++x) {
      row.src[x * 4] = 10, row.src[x * 4 + 1] = 20, row.src[x * 4 + 2] = 30, row.src[x * 4 + 3] = 40;
      row.dest[x] = 100;
      row.dest_alpha[x] = 100;
      row.clip[x] = 128;
    }
    ASSERT_EQ(TVHAL_SIMDComp_ArgbLine(c.ctx, row.src.data(), row.dest.data(), clipped ? row.clip.data() : nullptr,
                                      row.dest_alpha.data(), nullptr),
              1);
    if (!clipped) {
      // Full coverage takes the source gray, not its Multiply.
      EXPECT_EQ(row.dest[640], gray);
      EXPECT_EQ(row.dest_alpha[640], 255);
    } else {
      const int ra = 100 + 128 - 100 * 128 / 255;
      const int ratio = 128 * 255 / ra;
      const int multiplied = gray * 100 / 255;
      EXPECT_EQ(row.dest_alpha[640], ra);
      EXPECT_EQ(row.dest[640], (100 * (255 - ratio) + multiplied * ratio) / 255);
    }
  }
}

TEST(GrayCompositor, CopiedRowsLeaveThePixelsPastTheWidthAlone) {
  REQUIRE_SSE42();
  Context c(TVHAL_SIMDCOMP_ARGB2GRAYA, TVDIB_BLEND_SCREEN, 700);
  ASSERT_NE(c.ctx, nullptr);
  EXPECT_EQ(static_cast<CTVHAL_SIMDContext_Base*>(c.ctx)->alignedWidth, 704);
  Row row(720, 4);
  for (auto& v : row.src) v = 200;
  for (auto& v : row.dest) v = 40;
  for (auto& v : row.dest_alpha) v = 30;
  ASSERT_EQ(TVHAL_SIMDComp_ArgbLine(c.ctx, row.src.data(), row.dest.data(), nullptr, row.dest_alpha.data(), nullptr),
            1);
  EXPECT_NE(row.dest[699], 40);
  EXPECT_NE(row.dest_alpha[699], 30);
  for (int x = 700; x < 720; ++x) {
    ASSERT_EQ(row.dest[x], 40) << x;
    ASSERT_EQ(row.dest_alpha[x], 30) << x;
  }
}

TEST(GrayCompositor, RefusedSoTheEngineKeepsItsRows) {
  REQUIRE_SSE42();
  // Blend types without a function, pixel sizes the class cannot read.
  for (const int blend : {-1, TVDIB_BLEND_EXCLUSION + 1, TVDIB_BLEND_HUE - 1, TVDIB_BLEND_LUMINOSITY + 1})
    EXPECT_EQ(TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_ARGB2GRAY, blend, 640, 4, 1, nullptr), nullptr);
  EXPECT_EQ(TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_CMYKA2GRAYA, TVDIB_BLEND_NORMAL, 640, 3, 1, nullptr), nullptr);
  EXPECT_EQ(TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_RGB2GRAYA, TVDIB_BLEND_NORMAL, 640, 2, 1, nullptr), nullptr);
  // Rows that are missing: a 3-byte ARGB source without its alpha row, gray with alpha without the alpha row.
  Context argb(TVHAL_SIMDCOMP_ARGB2GRAY, TVDIB_BLEND_NORMAL, 640, 3);
  Row row(640, 4);
  EXPECT_EQ(TVHAL_SIMDComp_ArgbLine_NoDestAlpha(argb.ctx, row.src.data(), row.dest.data(), nullptr, nullptr), 0);
  Context graya(TVHAL_SIMDCOMP_RGB2GRAYA, TVDIB_BLEND_NORMAL, 640, 3);
  EXPECT_EQ(TVHAL_SIMDComp_ArgbLine_NoSrcAlpha(graya.ctx, row.src.data(), row.dest.data(), nullptr, nullptr), 0);
}

}  // namespace
