// The Argb2Argb compositors (kinds 1 and 18): composites through the engine with the SIMD layer equal the
// engine's scalar rows byte for byte, over every blend type, with and without clip, for widths in place and
// copied; and the compositors' own rules (planes, modes, wrappers, write-back) seen directly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "simdcomp_engine_compare.h"
#include "tvge/ge/tv_blend.h"
#include "tvge/ge/tv_cliprgn.h"
#include "tvge/ge/tv_dib.h"
#include "tvhal/tvhal_cpu.h"
#include "tvhal/tvhal_simdcomp.h"
#include "tvhal/tvhal_simdcomp_argb2argb.h"
#include "tvhal/tvhal_simdcomp_testing.h"

namespace {

using tvhaltest::CompareWithScalar;
using tvhaltest::Context;
using tvhaltest::kBlends;

// Four format pairs are tried, with widths at and just past 640, one short of 656, and two wider
// widths. Each case gets its own seed, so no two cases share data.
TEST(Argb2ArgbCompositor, EngineCompositesEqualTheScalarRows) {
  REQUIRE_SSE42();
  const struct {
    TVDIB_Format src, dest;
  } kPairs[] = {{TVDIB_Argb, TVDIB_Argb}, {TVDIB_Argb, TVDIB_Rgba}, {TVDIB_Rgba, TVDIB_Argb}, {TVDIB_Rgba, TVDIB_Rgba}};
  uint32_t seed = 1;
  for (const auto& pair : kPairs) {
    for (const int width : {640, 641, 655, 700, 1920}) {
      for (const int blend : kBlends) {
        for (const bool clipped : {false, true}) {
          const std::string what = "src " + std::to_string(pair.src) + " dest " + std::to_string(pair.dest) +
                                   " width " + std::to_string(width) + " blend " + std::to_string(blend) +
                                   (clipped ? " clipped" : "");
          const bool used = CompareWithScalar(pair.src, pair.dest, width, blend, clipped, false, seed++, what,
                                              {TVHAL_SIMDCOMP_ARGB2ARGB, TVHAL_SIMDCOMP_ARGB2ARGB_RGBBYTEORDER});
          // The engine keeps 4-byte pairs without clip in Normal, Darken and ColorDodge on its own rows.
          const bool engine_keeps =
              pair.src == TVDIB_Argb && pair.dest == TVDIB_Argb && !clipped &&
              (blend == TVDIB_BLEND_NORMAL || blend == TVDIB_BLEND_DARKEN || blend == TVDIB_BLEND_COLORDODGE);
          // CompareWithScalar reports whether the SIMD layer ran. It must run in exactly the cases
          // the engine does not keep for itself.
          EXPECT_EQ(used, !engine_keeps) << what;
        }
      }
    }
  }
}

TEST(Argb2ArgbCompositor, RgbByteOrderCompositesEqualTheScalarRows) {
  REQUIRE_SSE42();
  uint32_t seed = 500;
  for (const int width : {640, 641, 700}) {
    for (const int blend : kBlends) {
      for (const bool clipped : {false, true}) {
        const std::string what = "width " + std::to_string(width) + " blend " + std::to_string(blend) +
                                 (clipped ? " clipped" : "");
        // Here the sixth argument is true, and no case is kept by the engine, so every case must
        // go through the SIMD layer.
        EXPECT_TRUE(CompareWithScalar(TVDIB_Argb, TVDIB_Argb, width, blend, clipped, true, seed++, what,
                                      {TVHAL_SIMDCOMP_ARGB2ARGB, TVHAL_SIMDCOMP_ARGB2ARGB_RGBBYTEORDER}))
            << what;
      }
    }
  }
}

// A context of the kind driven directly over one row of 4-byte pixels.
struct Row {
  std::vector<uint8_t> src, dest, clip;
  // The clip row starts at 255, full coverage, for every pixel.
  explicit Row(int width) : src(width * 4), dest(width * 4), clip(width, 255) {}
  // The bytes are written in B, G, R, A order at offset x * 4.
  void Pixel(std::vector<uint8_t>& row, int x, int b, int g, int r, int a) {
    row[x * 4] = static_cast<uint8_t>(b);
    row[x * 4 + 1] = static_cast<uint8_t>(g);
    row[x * 4 + 2] = static_cast<uint8_t>(r);
    row[x * 4 + 3] = static_cast<uint8_t>(a);
  }
};


TEST(Argb2ArgbCompositor, PinnedValues) {
  REQUIRE_SSE42();
  for (const int blend : {TVDIB_BLEND_NORMAL, TVDIB_BLEND_MULTIPLY}) {
    Context c(TVHAL_SIMDCOMP_ARGB2ARGB, blend, 640);
    ASSERT_NE(c.ctx, nullptr);
    Row row(640);
    row.Pixel(row.src, 0, 200, 200, 200, 128);
    row.Pixel(row.dest, 0, 100, 100, 100, 128);
    // Only the first pixel's blue byte and its alpha are checked afterwards.
    ASSERT_EQ(TVHAL_SIMDComp_ArgbLine(c.ctx, row.src.data(), row.dest.data(), nullptr, nullptr, nullptr), 1);
    // Ra = 192, ratio 170; Normal: 166; Multiply: Bl 78, Bl' 138, 125.
    EXPECT_EQ(row.dest[0], blend == TVDIB_BLEND_NORMAL ? 166 : 125) << blend;
    EXPECT_EQ(row.dest[3], 192) << blend;
  }
  // Kind 18, Normal: a pixel B 10, G 20, R 30, A 255 lands red first.
  Context c(TVHAL_SIMDCOMP_ARGB2ARGB_RGBBYTEORDER, TVDIB_BLEND_NORMAL, 641);
  ASSERT_NE(c.ctx, nullptr);
  Row row(641);
  // With width 641 this pixel is the last one, the only one past 640. The opaque source must
  // replace the destination, alpha included, with its colour bytes reversed.
  row.Pixel(row.src, 640, 10, 20, 30, 255);
  row.Pixel(row.dest, 640, 1, 2, 3, 99);
  ASSERT_EQ(TVHAL_SIMDComp_Line(c.ctx, row.src.data(), row.dest.data(), nullptr), 1);
  EXPECT_EQ(std::vector<uint8_t>(row.dest.begin() + 640 * 4, row.dest.end()), (std::vector<uint8_t>{30, 20, 10, 255}));
}

TEST(Argb2ArgbCompositor, ClearBackdropsTakeTheSourceWithOrWithoutAClipOfFullCoverage) {
  REQUIRE_SSE42();
  for (const bool clipped : {false, true}) {
    Context c(TVHAL_SIMDCOMP_ARGB2ARGB, TVDIB_BLEND_SOFTLIGHT, 640);
    Row row(640);
    std::mt19937 rng(3);
    for (auto& v : row.src) v = static_cast<uint8_t>(rng());
    for (auto& v : row.dest) v = static_cast<uint8_t>(rng());
    // A destination alpha of 0 in every pixel must yield the source byte for byte, alpha included,
    // whether or not a clip row of all 255 is given.
    for (int x = 0; x < 640; ++x) row.dest[x * 4 + 3] = 0;
    ASSERT_EQ(TVHAL_SIMDComp_ArgbLine(c.ctx, row.src.data(), row.dest.data(), clipped ? row.clip.data() : nullptr,
                                      nullptr, nullptr),
              1);
    EXPECT_EQ(row.dest, row.src) << clipped;
  }
}

TEST(Argb2ArgbCompositor, ATransparentOrUncoveredSourceLeavesAPixelAlone) {
  REQUIRE_SSE42();
  for (const int blend : kBlends) {
    Context c(TVHAL_SIMDCOMP_ARGB2ARGB, blend, 656);
    Row row(656);
    for (int x = 0; x < 656; ++x) {
      // Odd pixels have a transparent source under full clip. Even pixels have an opaque-ish
      // source under a zero clip. Under every blend type, neither kind may change.
      row.Pixel(row.src, x, x, 2 * x, 3 * x, x % 2 ? 0 : 200);
      row.Pixel(row.dest, x, 50, 60, 70, 1 + x % 255);
      row.clip[x] = x % 2 ? 255 : 0;
    }
    const std::vector<uint8_t> before = row.dest;
    ASSERT_EQ(TVHAL_SIMDComp_ArgbLine(c.ctx, row.src.data(), row.dest.data(), row.clip.data(), nullptr, nullptr), 1);
    EXPECT_EQ(row.dest, before) << blend;
  }
}

TEST(Argb2ArgbCompositor, CopiedRowsLeaveThePixelsPastTheWidthAlone) {
  REQUIRE_SSE42();
  for (const int blend : {TVDIB_BLEND_MULTIPLY, TVDIB_BLEND_SATURATION}) {
    // These are 3-byte pixels with separate alpha rows. The buffers are 720 pixels wide while the
    // context is 700, so the extra 20 pixels act as guards.
    Context c(TVHAL_SIMDCOMP_ARGB2ARGB, blend, 700, 3, 3);
    ASSERT_NE(c.ctx, nullptr);
    std::vector<uint8_t> src(720 * 3, 90), dest(720 * 3, 40), src_alpha(720, 200), dest_alpha(720, 100);
    // The argument order here is clip, then destination alpha row, then source alpha row.
    ASSERT_EQ(TVHAL_SIMDComp_ArgbLine(c.ctx, src.data(), dest.data(), nullptr, dest_alpha.data(), src_alpha.data()),
              1);
    // The last pixel inside the width did change, which shows the guard checks below are not
    // passing merely because nothing was written.
    EXPECT_NE(dest[699 * 3], 40);
    EXPECT_NE(dest_alpha[699], 100);
    for (int i = 700 * 3; i < 720 * 3; ++i) ASSERT_EQ(dest[i], 40) << i;
    for (int i = 700; i < 720; ++i) ASSERT_EQ(dest_alpha[i], 100) << i;
  }
}

TEST(Argb2ArgbCompositor, ARowWithoutClipAfterClippedRowsIsNotClipped) {
  REQUIRE_SSE42();
  for (const int width : {640, 641}) {
    Context c(TVHAL_SIMDCOMP_ARGB2ARGB, TVDIB_BLEND_NORMAL, width);
    Row clipped(width), open(width);
    for (int x = 0; x < width; ++x) {
      clipped.Pixel(clipped.src, x, 200, 200, 200, 255);
      clipped.Pixel(clipped.dest, x, 10, 10, 10, 255);
      clipped.clip[x] = 0;
    }
    // The copy is taken before any composite, so both rows start from the same pixels and the same
    // zero clip.
    open = clipped;
    ASSERT_EQ(TVHAL_SIMDComp_ArgbLine(c.ctx, clipped.src.data(), clipped.dest.data(), clipped.clip.data(), nullptr,
                                      nullptr),
              1);
    EXPECT_EQ(clipped.dest[0], 10);
    // A null clip must mean full coverage even though the previous row on this context was clipped
    // to zero. Both ends of the row must take the source.
    ASSERT_EQ(TVHAL_SIMDComp_ArgbLine(c.ctx, open.src.data(), open.dest.data(), nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(open.dest[0], 200);
    EXPECT_EQ(open.dest[(width - 1) * 4], 200);
    ASSERT_EQ(TVHAL_SIMDComp_ArgbLine(c.ctx, clipped.src.data(), clipped.dest.data(), clipped.clip.data(), nullptr,
                                      nullptr),
              1);
    // Clipping must then apply again on the next clipped row, checked at the last pixel, including
    // past 640 for width 641.
    EXPECT_EQ(clipped.dest[(width - 1) * 4], 10);
  }
}

TEST(Argb2ArgbCompositor, ModesAndPlanes) {
  REQUIRE_SSE42();
  for (const int width : {640, 641}) {
    CTVHAL_SIMDContext* ctx = TVHAL_SIMDComp_Create_Argb2Argb(9);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(ctx->Init(9, width, 4, 4, nullptr), 1);
    auto* impl = static_cast<CTVHAL_SIMDComp_Context_Wrapper*>(ctx)->implementation;
    EXPECT_NE(dynamic_cast<CTVHAL_SIMDComp_Context_Separate_Argb2Argb*>(impl), nullptr);
    // Width 640 is worked in place. Width 641 is rounded up to the next multiple of 16 (656) and
    // is not worked in place.
    EXPECT_EQ(impl->inPlace, width == 640 ? 1 : 0);
    EXPECT_EQ(impl->alignedWidth, width == 640 ? 640 : 656);
    Row row(width);
    ASSERT_EQ(TVHAL_SIMDComp_ArgbLine(ctx, row.src.data(), row.dest.data(), nullptr, nullptr, nullptr), 1);
    // The 4-byte destination row is the colour plane itself, at any width.
    EXPECT_EQ(impl->destColorPlane, row.dest.data());
    // Release frees the scratch block and returns 1. A second Release must also return 1 before
    // the wrapper is deleted.
    EXPECT_EQ(ctx->Release(), 1);
    EXPECT_EQ(impl->scratchBlock, nullptr);
    EXPECT_EQ(ctx->Release(), 1);
    delete ctx;
  }
}

TEST(Argb2ArgbCompositor, WrappersPickTheirImplementationByBlendType) {
  const struct {
    int blend;
    bool separate;
  } kCases[] = {{0, true}, {3, true}, {9, true}, {11, true}, {12, false}, {21, false}, {23, false}, {-1, true}};
  for (const auto& c : kCases) {
    for (const int kind : {TVHAL_SIMDCOMP_ARGB2ARGB, TVHAL_SIMDCOMP_ARGB2ARGB_RGBBYTEORDER}) {
      CTVHAL_SIMDContext* ctx = kind == TVHAL_SIMDCOMP_ARGB2ARGB
                                    ? TVHAL_SIMDComp_Create_Argb2Argb(c.blend)
                                    : TVHAL_SIMDComp_Create_Argb2Argb_RgbByteOrder(c.blend);
      ASSERT_NE(ctx, nullptr);
      CTVHAL_SIMDContext_Base* impl = static_cast<CTVHAL_SIMDComp_Context_Wrapper*>(ctx)->implementation;
      EXPECT_EQ(dynamic_cast<CTVHAL_SIMDComp_Context_Separate_Argb2Argb_Base*>(impl) != nullptr, c.separate)
          << c.blend << " kind " << kind;
      EXPECT_EQ(dynamic_cast<CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb_Base*>(impl) != nullptr, !c.separate)
          << c.blend << " kind " << kind;
      delete ctx;
    }
  }
}

TEST(Argb2ArgbCompositor, BlendTypesWithoutAFunctionAreRefusedSoTheEngineKeepsItsRows) {
  // Each of these numbers lacks a function, including 15. A null context leaves the row to the
  // engine, for both kinds.
  for (const int blend : {-1, TVDIB_BLEND_EXCLUSION + 1, 15, TVDIB_BLEND_HUE - 1, TVDIB_BLEND_LUMINOSITY + 1, 100}) {
    EXPECT_EQ(TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_ARGB2ARGB, blend, 640, 4, 4, nullptr), nullptr) << blend;
    EXPECT_EQ(TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_ARGB2ARGB_RGBBYTEORDER, blend, 640, 4, 4, nullptr), nullptr)
        << blend;
  }
  // Pixel sizes other than 3 and 4, and widths below 1, are refused as well.
  EXPECT_EQ(TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_ARGB2ARGB, TVDIB_BLEND_NORMAL, 640, 2, 4, nullptr), nullptr);
  EXPECT_EQ(TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_ARGB2ARGB, TVDIB_BLEND_SATURATION, 640, 4, 5, nullptr),
            nullptr);
  EXPECT_EQ(TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_ARGB2ARGB, TVDIB_BLEND_NORMAL, 0, 4, 4, nullptr), nullptr);
  // A zero width and this very large width are both refused as well.
  EXPECT_EQ(TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_ARGB2ARGB, TVDIB_BLEND_NORMAL, 0x7FFFFFF0, 4, 4, nullptr),
            nullptr);
}

TEST(Argb2ArgbCompositor, RgbByteOrderReportsAndRefusesRowsOfOtherPixelSizes) {
  REQUIRE_SSE42();
  // The capture collects assertion reports instead of letting them escape, so their count and
  // contents can be checked.
  tvtest::ScopedAssertCapture reports;
  EXPECT_EQ(
      TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_ARGB2ARGB_RGBBYTEORDER, TVDIB_BLEND_MULTIPLY, 640, 3, 4, nullptr),
      nullptr);
  // A 3-byte source for the RGB-byte-order kind must raise exactly one report, naming the channel
  // condition and the source file.
  ASSERT_EQ(reports.count(), 1u);
  EXPECT_EQ(reports.reports()[0].expression, "srcChannels == 4 && dstChannels == 4");
  EXPECT_EQ(reports.reports()[0].file, "../../src/tvhal/tvhal_simdcomp");
  // The non-separable implementation refuses without a report.
  EXPECT_EQ(TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_ARGB2ARGB_RGBBYTEORDER, TVDIB_BLEND_HUE, 640, 4, 3, nullptr),
            nullptr);
  // The count stays at one, so the Hue refusal adds no report.
  EXPECT_EQ(reports.count(), 1u);
}

TEST(Argb2ArgbCompositor, MissingRowsAreRefused) {
  REQUIRE_SSE42();
  Context c(TVHAL_SIMDCOMP_ARGB2ARGB, TVDIB_BLEND_NORMAL, 640, 3, 4);
  std::vector<uint8_t> src(640 * 3), dest(640 * 4);
  // A 3-byte source without its alpha row.
  EXPECT_EQ(TVHAL_SIMDComp_ArgbLine(c.ctx, src.data(), dest.data(), nullptr, nullptr, nullptr), 0);
  Context n(TVHAL_SIMDCOMP_ARGB2ARGB, TVDIB_BLEND_SATURATION, 641, 3, 4);
  // The same refusal holds for the non-separable implementation, at a width that is not a multiple
  // of 16.
  EXPECT_EQ(TVHAL_SIMDComp_ArgbLine(n.ctx, src.data(), dest.data(), nullptr, nullptr, nullptr), 0);
}

}  // namespace
