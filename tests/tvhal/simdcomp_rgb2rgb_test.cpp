// The Rgb2Rgb compositors (kinds 12, 13, 14, 21, 24, 26): composites of opaque sources onto opaque destinations
// through the engine with the SIMD layer equal the engine's scalar rows byte for byte; and the compositors' own
// rules seen directly.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "simdcomp_engine_compare.h"
#include "tvge/ge/tv_dib.h"
#include "tvhal/tvhal_simdcomp.h"
#include "tvhal/tvhal_simdcomp_rgb2rgb.h"
#include "tvisa/tv_isa.h"

namespace {

using tvhaltest::CompareWithScalar;
using tvhaltest::Context;
using tvhaltest::kBlends;

// Builds the label attached to each failed expectation, so a mismatch names the source and
// destination formats, the width, the blend type and whether a clip row was used.
std::string Describe(TVDIB_Format src, TVDIB_Format dest, int width, int blend, bool clipped) {
  return "src " + std::to_string(src) + " dest " + std::to_string(dest) + " width " + std::to_string(width) +
         " blend " + std::to_string(blend) + (clipped ? " clipped" : "");
}

// Runs every format pair over both byte orders, four widths, every blend type in kBlends and both
// clip settings. 640 and 1920 divide by 16, while 641 and 655 leave a remainder, so the ends of
// the rows are compared as well as their bodies.
TEST(Rgb2RgbCompositor, EngineCompositesEqualTheScalarRows) {
  REQUIRE_SSE42();
  const struct {
    TVDIB_Format src, dest;
  } kPairs[] = {{TVDIB_Rgb, TVDIB_Rgb},     {TVDIB_Rgb, TVDIB_Rgb32}, {TVDIB_Rgb32, TVDIB_Rgb},
                {TVDIB_Rgb32, TVDIB_Rgb32}, {TVDIB_Cmyk, TVDIB_Rgb},  {TVDIB_Cmyk, TVDIB_Rgb32}};
  // Incremented on every call, so each combination composites different random rows.
  uint32_t seed = 1;
  for (const bool rgb_order : {false, true}) {
    for (const auto& pair : kPairs) {
      // CMYK sources are not composited in RGB byte order.
      if (rgb_order && pair.src == TVDIB_Cmyk) continue;
      for (const int width : {640, 641, 655, 1920}) {
        for (const int blend : kBlends) {
          for (const bool clipped : {false, true}) {
            const std::string what =
                Describe(pair.src, pair.dest, width, blend, clipped) + (rgb_order ? " rgb order" : "");
            // The kind list names the compositors emptied for the scalar run; used is true only
            // when the engine asked for one of them during this composite.
            const bool used = CompareWithScalar(pair.src, pair.dest, width, blend, clipped, rgb_order, seed++, what,
                                                {12, 13, 14, 21, 24, 26});
            // Normal without clip is a copy, which the engine does itself.
            EXPECT_EQ(used, blend != TVDIB_BLEND_NORMAL || clipped) << what;
          }
        }
      }
    }
  }
}

// One row of pixels of the given size, and a clip row.
struct Row {
  // The clip row starts at 255 everywhere, so a Line call whose clip the test leaves alone
  // composites at full coverage.
  std::vector<uint8_t> src, dest, clip;
  Row(int width, int src_bytes, int dest_bytes)
      : src(static_cast<size_t>(width) * src_bytes), dest(static_cast<size_t>(width) * dest_bytes), clip(width, 255) {}
};

TEST(Rgb2RgbCompositor, PinnedValues) {
  REQUIRE_SSE42();
  // Normal: the colour bytes are the source's, the fourth byte stays.
  {
    // A 3-byte source over a 4-byte destination, so the source never supplies the fourth
    // destination byte.
    Context c(TVHAL_SIMDCOMP_RGB2RGB_BLEND_NOCLIP, TVDIB_BLEND_NORMAL, 640, 3, 4);
    ASSERT_NE(c.ctx, nullptr);
    Row row(640, 3, 4);
    for (int x = 0; x < 640; ++x) {
      row.src[x * 3] = 1, row.src[x * 3 + 1] = 2, row.src[x * 3 + 2] = 3;
      // The fourth byte carries x truncated to 8 bits (pixel 300 holds 44), so a shifted or
      // overwritten pixel shows.
      row.dest[x * 4 + 3] = static_cast<uint8_t>(x);
    }
    ASSERT_EQ(TVHAL_SIMDComp_LineNoClip(c.ctx, row.src.data(), row.dest.data()), 1);
    for (int x = 0; x < 640; ++x)
      ASSERT_EQ(std::vector<uint8_t>(row.dest.begin() + x * 4, row.dest.begin() + x * 4 + 4),
                (std::vector<uint8_t>{1, 2, 3, static_cast<uint8_t>(x)}))
          << x;
  }
  // Multiply by 255 and Screen by 0 leave the destination.
  for (const int blend : {TVDIB_BLEND_MULTIPLY, TVDIB_BLEND_SCREEN}) {
    // Width 641 does not end on a multiple of 16.
    Context c(TVHAL_SIMDCOMP_RGB2RGB_BLEND_NOCLIP, blend, 641, 3, 3);
    Row row(641, 3, 3);
    for (size_t i = 0; i < row.src.size(); ++i) {
      // Multiply by 255 gives d*255/255 = d, and Screen by 0 gives d+0-0 = d, so the destination
      // must come back unchanged.
      row.src[i] = blend == TVDIB_BLEND_MULTIPLY ? 255 : 0;
      // Destination bytes are i*7 mod 256 (0, 7, 14, ..., 252, 3), so neighbouring channels
      // differ.
      row.dest[i] = static_cast<uint8_t>(i * 7);
    }
    const std::vector<uint8_t> before = row.dest;
    ASSERT_EQ(TVHAL_SIMDComp_LineNoClip(c.ctx, row.src.data(), row.dest.data()), 1);
    EXPECT_EQ(row.dest, before) << blend;
  }
  // Clip 0 leaves the pixel, 255 gives the blend, 128 over 0 with a Normal source of 255 gives 128.
  for (const int kind : {TVHAL_SIMDCOMP_RGB2RGB_BLEND_CLIP, TVHAL_SIMDCOMP_RGB2RGB_NOBLEND_CLIP}) {
    // Both classes get blend type 0. A white source over a black destination makes each result
    // byte equal to the coverage.
    Context c(kind, 0, 640, 3, 3);
    Row row(640, 3, 3);
    for (size_t i = 0; i < row.src.size(); ++i) row.src[i] = 255, row.dest[i] = 0;
    // Pixel 0 keeps 0, pixel 1 takes 255, and pixel 2 gets 255*128/255 = 128 per channel; the rest
    // of the clip row stays 255.
    row.clip[0] = 0, row.clip[1] = 255, row.clip[2] = 128;
    ASSERT_EQ(TVHAL_SIMDComp_Line(c.ctx, row.src.data(), row.dest.data(), row.clip.data()), 1);
    EXPECT_EQ(std::vector<uint8_t>(row.dest.begin(), row.dest.begin() + 9),
              (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 128, 128, 128}))
        << kind;
  }
  // Red-first destinations: B 10, G 20, R 30 lands as 30, 20, 10.
  for (const int dest_bytes : {3, 4}) {
    Context c(TVHAL_SIMDCOMP_RGB2RGB_BLEND_CLIP_RGBBYTEORDER, TVDIB_BLEND_NORMAL, 656, 3, dest_bytes);
    Row row(656, 3, dest_bytes);
    // Only pixel 0 is set; the rest of the source stays 0.
    row.src[0] = 10, row.src[1] = 20, row.src[2] = 30;
    // 77 marks the fourth destination byte, which must come back as it was.
    if (dest_bytes == 4) row.dest[3] = 77;
    ASSERT_EQ(TVHAL_SIMDComp_Line(c.ctx, row.src.data(), row.dest.data(), row.clip.data()), 1);
    EXPECT_EQ(row.dest[0], 30);
    EXPECT_EQ(row.dest[1], 20);
    EXPECT_EQ(row.dest[2], 10);
    if (dest_bytes == 4) {
      EXPECT_EQ(row.dest[3], 77);
    }
  }
}

// The context is made for 700 pixels while the rows hold 720, so the 20 trailing destination
// pixels show any write past the width.
TEST(Rgb2RgbCompositor, CopiedRowsLeaveThePixelsPastTheWidthAlone) {
  REQUIRE_SSE42();
  for (const int kind : {TVHAL_SIMDCOMP_RGB2RGB_BLEND_NOCLIP, TVHAL_SIMDCOMP_RGB2RGB_BLEND_CLIP_RGBBYTEORDER,
                         TVHAL_SIMDCOMP_RGB2RGB_NOBLEND_CLIP_RGBBYTEORDER}) {
    for (const int blend : {TVDIB_BLEND_MULTIPLY, TVDIB_BLEND_SATURATION}) {
      Context c(kind, blend, 700, 4, 4);
      ASSERT_NE(c.ctx, nullptr);
      Row row(720, 4, 4);
      // Destination bytes repeat 40, 41, 42, 43 in every pixel, so the fourth byte of each pixel
      // is 43.
      for (size_t i = 0; i < row.src.size(); ++i) row.src[i] = 90, row.dest[i] = static_cast<uint8_t>(40 + i % 4);
      const int32_t done = kind == TVHAL_SIMDCOMP_RGB2RGB_BLEND_NOCLIP
                               ? TVHAL_SIMDComp_LineNoClip(c.ctx, row.src.data(), row.dest.data())
                               : TVHAL_SIMDComp_Line(c.ctx, row.src.data(), row.dest.data(), row.clip.data());
      ASSERT_EQ(done, 1);
      // Every pixel had the same input, so the last composited one equals the first.
      for (int b = 0; b < 3; ++b) EXPECT_EQ(row.dest[699 * 4 + b], row.dest[b]) << kind << " " << blend;
      // The no-blend kind keeps no blend type, so only the blending kinds are held to the Multiply
      // value: byte 0 is 40*90/255 = 3600/255 = 14.
      if (blend == TVDIB_BLEND_MULTIPLY && kind != TVHAL_SIMDCOMP_RGB2RGB_NOBLEND_CLIP_RGBBYTEORDER) {
        EXPECT_EQ(row.dest[0], 40 * 90 / 255);
      }
      for (int x = 0; x < 700; ++x) ASSERT_EQ(row.dest[x * 4 + 3], 43) << x;
      // The bytes past 700 pixels must keep their pattern of 40 + i % 4.
      for (size_t i = 700 * 4; i < row.dest.size(); ++i) ASSERT_EQ(row.dest[i], 40 + i % 4) << i;
    }
  }
}

// Separable classes are expected at or below TVDIB_BLEND_EXCLUSION and non-separable ones above
// it; Difference and Saturation are each checked against that boundary.
TEST(Rgb2RgbCompositor, WrappersPickTheirImplementationByBlendTypeAndNoBlendStoresMinusOne) {
  // On the plain path the factory makes no compositor, so there is nothing to inspect.
  if (TV_ActiveIsa() == TV_Isa::Plain) GTEST_SKIP() << "TV_SIMD_LEVEL=plain";
  for (const int blend : {TVDIB_BLEND_DIFFERENCE, TVDIB_BLEND_SATURATION}) {
    CTVHAL_SIMDContext* ctx =
        TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_RGB2RGB_BLEND_CLIP, blend, 640, 3, 3, nullptr);
    ASSERT_NE(ctx, nullptr);
    // The factory returns a wrapper; its implementation member is the class that composites.
    auto* impl = static_cast<CTVHAL_SIMDComp_Context_Wrapper*>(ctx)->implementation;
    EXPECT_EQ(dynamic_cast<CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Base*>(impl) != nullptr,
              blend <= TVDIB_BLEND_EXCLUSION);
    EXPECT_EQ(dynamic_cast<CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Base*>(impl) != nullptr,
              blend > TVDIB_BLEND_EXCLUSION);
    // Release comes before delete, as in the Context helper, so the scratch block is freed.
    ctx->Release();
    delete ctx;
  }
  Context c(TVHAL_SIMDCOMP_RGB2RGB_NOBLEND_CLIP, TVDIB_BLEND_LIGHTEN, 640, 3, 3);
  ASSERT_NE(c.ctx, nullptr);
  // The no-blend kind stores TVHAL_SIMDCOMP_NO_BLEND whatever blend type it was given, here
  // Lighten.
  EXPECT_EQ(static_cast<CTVHAL_SIMDContext_Base*>(c.ctx)->blendType, TVHAL_SIMDCOMP_NO_BLEND);
  // Blend types without a function and other pixel sizes are refused, so the engine keeps its own rows.
  for (const int blend : {-1, TVDIB_BLEND_EXCLUSION + 1, TVDIB_BLEND_HUE - 1, TVDIB_BLEND_LUMINOSITY + 1})
    EXPECT_EQ(TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_RGB2RGB_BLEND_NOCLIP, blend, 640, 3, 3, nullptr), nullptr);
  // A 2-byte source is refused.
  EXPECT_EQ(TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_RGB2RGB_BLEND_NOCLIP_RGBBYTEORDER, TVDIB_BLEND_MULTIPLY, 640, 2,
                                         3, nullptr),
            nullptr);
  // A 5-byte destination is refused.
  EXPECT_EQ(TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_RGB2RGB_NOBLEND_CLIP_RGBBYTEORDER, TVDIB_BLEND_NORMAL, 640, 3,
                                         5, nullptr),
            nullptr);
}

}  // namespace
