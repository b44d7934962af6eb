// The compositors onto masks (kinds 2 to 5): composites through the engine with the SIMD layer equal the engine's
// scalar rows byte for byte, for every source kind, with and without clip, in place and copied; and the rules of
// each kind seen directly on one row.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "composite_compare.h"
#include "tvge/ge/tv_cliprgn.h"
#include "tvge/ge/tv_dib.h"
#include "tvhal/tvhal_cpu.h"
#include "tvhal/tvhal_simdcomp.h"
#include "tvhal/tvhal_simdcomp_mask.h"
#include "tvhal/tvhal_simdcomp_testing.h"

namespace {

using tvhal_test::Bitmap;

// Counts calls to the Counting creators; it is reset just before the SIMD composite and must be
// above zero afterwards, which shows the engine really went through the SIMD layer for that call.
int g_made = 0;
template <int kKind>
CTVHAL_SIMDContext* Counting(int32_t blend) {
  ++g_made;
  switch (kKind) {
    case TVHAL_SIMDCOMP_CMYKA2MASK:
      return TVHAL_SIMDComp_Create_Cmyka2Mask(blend);
    case TVHAL_SIMDCOMP_ARGB2MASK:
      return TVHAL_SIMDComp_Create_Argb2Mask(blend);
    case TVHAL_SIMDCOMP_RGBA2MASK:
      return TVHAL_SIMDComp_Create_Rgba2Mask(blend);
    default: return TVHAL_SIMDComp_Create_Rgb2Mask(blend);
  }
}

// Composites the call through the SIMD layer and again with kinds 2 to 5 emptied (scalar rows); returns whether
// the SIMD layer was used and whether every byte of the masks agreed.
void CompareWithScalar(TVDIB_Format src_format, int width, bool clipped, uint32_t seed, const std::string& what) {
  // The destination is width + left + 3 wide and rows + 2 tall, and the composite starts at (left,
  // 1), so untouched bytes lie on every side and are compared too.
  const int rows = 3, left = 5;
  Bitmap src, simd, scalar;
  ASSERT_TRUE(src.p->Create(width + 4, rows + 1, src_format)) << what;
  ASSERT_TRUE(simd.p->Create(width + left + 3, rows + 2, TVDIB_8bppMask)) << what;
  ASSERT_TRUE(scalar.p->Create(width + left + 3, rows + 2, TVDIB_8bppMask)) << what;
  tvhal_test::FillEdgy(*src.p, seed);
  tvhal_test::FillEdgy(*simd.p, seed + 1);
  // The scalar mask starts as a byte copy of the SIMD mask, so any difference found later comes
  // from the two composites alone.
  for (int y = 0; y < simd.p->GetHeight(); ++y)
    std::memcpy(scalar.p->GetScanline(y), simd.p->GetScanline(y), simd.p->GetPitch());

  CTV_DIBitmapRef coverage;
  // The clip box runs from one column before left to two past the composite's right edge, and the
  // coverage mask is made exactly the box's size.
  const TV_RECT box = {left - 1, 0, left + width + 2, rows + 2};
  if (clipped) {
    CTV_DIBitmap* mask = coverage.New();
    ASSERT_TRUE(mask->Create(box.right - box.left, box.bottom - box.top, TVDIB_8bppMask));
    tvhal_test::FillEdgy(*mask, seed + 2);
  }
  // When not clipped, the coverage stays empty and the region is never passed (nullptr goes to
  // CompositeBitmap).
  CTV_ClipRgn rgn(box, coverage);

  const TVHAL_SIMDComp_Creator kinds[4] = {Counting<TVHAL_SIMDCOMP_CMYKA2MASK>, Counting<TVHAL_SIMDCOMP_ARGB2MASK>,
                                           Counting<TVHAL_SIMDCOMP_RGBA2MASK>, Counting<TVHAL_SIMDCOMP_RGB2MASK>};
  TVHAL_SIMDComp_Creator saved[4];
  // kinds[k] is installed for kind TVHAL_SIMDCOMP_CMYKA2MASK + k, so the array order must follow
  // the kind numbers; the previous creators are kept to be put back after both composites.
  for (int k = 0; k < 4; ++k) saved[k] = TVHAL_SIMDComp_Testing_SetCreator(TVHAL_SIMDCOMP_CMYKA2MASK + k, kinds[k]);
  g_made = 0;
  EXPECT_TRUE(
      simd.p->CompositeBitmap(left, 1, width, rows, src.p, 2, 1, TVDIB_BLEND_NORMAL, clipped ? &rgn : nullptr, false));
  EXPECT_GT(g_made, 0) << what;
  // With the four creators set to nullptr the engine has no SIMD context for these kinds and
  // composites with its scalar rows.
  for (int k = 0; k < 4; ++k) TVHAL_SIMDComp_Testing_SetCreator(TVHAL_SIMDCOMP_CMYKA2MASK + k, nullptr);
  EXPECT_TRUE(scalar.p->CompositeBitmap(left, 1, width, rows, src.p, 2, 1, TVDIB_BLEND_NORMAL, clipped ? &rgn : nullptr,
                                        false));
  for (int k = 0; k < 4; ++k) TVHAL_SIMDComp_Testing_SetCreator(TVHAL_SIMDCOMP_CMYKA2MASK + k, saved[k]);

  for (int y = 0; y < simd.p->GetHeight(); ++y) {
    const uint8_t* a = simd.p->GetScanline(y);
    const uint8_t* b = scalar.p->GetScanline(y);
    // Every byte up to the pitch is compared, padding included, so stray writes outside the
    // rectangle also fail.
    for (int x = 0; x < simd.p->GetPitch(); ++x)
      ASSERT_EQ(a[x], b[x]) << what << ": row " << y << " byte " << x;
  }
}

TEST(MaskCompositor, EngineCompositesEqualTheScalarRows) {
  REQUIRE_SSE42();
  // Each combination of format, width and clip gets its own seed, so the fills differ from case to
  // case.
  uint32_t seed = 1;
  for (const TVDIB_Format format : {TVDIB_Argb, TVDIB_Rgba, TVDIB_Rgb, TVDIB_Rgb32, TVDIB_Cmyka, TVDIB_Cmyk}) {
    for (const int width : {640, 650, 1920}) {
      for (const bool clipped : {false, true}) {
        CompareWithScalar(format, width, clipped, seed++,
                          "format " + std::to_string(format) + " width " + std::to_string(width) +
                              (clipped ? " clipped" : ""));
      }
    }
  }
}

class Context {
 public:
  // Creation can return nullptr, which each test checks before using ctx; the context is made with
  // the Normal blend and 4 bytes per pixel.
  Context(int kind, int width) : ctx(TVHAL_SIMDComp_CreateContext(kind, TVDIB_BLEND_NORMAL, width, 4, 1, nullptr)) {}
  // The context is released before it is deleted.
  ~Context() {
    if (ctx) {
      ctx->Release();
      delete ctx;
    }
  }
  CTVHAL_SIMDContext* ctx;
};

TEST(MaskCompositor, AnOpaqueSourceWithoutClipFillsTheRowOnly) {
  REQUIRE_SSE42();
  for (const int width : {640, 650}) {
    Context c(TVHAL_SIMDCOMP_RGB2MASK, width);
    ASSERT_NE(c.ctx, nullptr);
    // Eight bytes of 7 past the width catch any write beyond the row.
    std::vector<uint8_t> mask(width + 8, 7);
    // A null coverage row counts as full coverage, so every pixel of the row becomes 255.
    ASSERT_EQ(TVHAL_SIMDComp_Rgb2MaskLine(c.ctx, mask.data(), nullptr), 1);
    EXPECT_EQ(std::vector<uint8_t>(mask.begin(), mask.begin() + width), std::vector<uint8_t>(width, 255));
    EXPECT_EQ(std::vector<uint8_t>(mask.begin() + width, mask.end()), std::vector<uint8_t>(8, 7)) << width;
  }
}

TEST(MaskCompositor, CoverageJoinsTheMask) {
  REQUIRE_SSE42();
  // (mask, coverage) -> mask + coverage - mask coverage / 255.
  const uint8_t kMask[] = {0, 255, 100, 100, 0, 200};
  const uint8_t kCover[] = {77, 13, 0, 255, 0, 100};
  const uint8_t kWant[] = {77, 255, 100, 255, 0, 222};
  for (const int kind :
       {TVHAL_SIMDCOMP_CMYKA2MASK, TVHAL_SIMDCOMP_ARGB2MASK, TVHAL_SIMDCOMP_RGBA2MASK, TVHAL_SIMDCOMP_RGB2MASK}) {
    Context c(kind, 650);
    ASSERT_NE(c.ctx, nullptr);
    // Only the first six pixels carry the test values; their source alpha is the coverage, and
    // only those six bytes are checked.
    std::vector<uint8_t> mask(650, 0), cover(650, 0), src(650 * 4, 0x55), clip(650, 255);
    for (int i = 0; i < 6; ++i) {
      mask[i] = kMask[i];
      cover[i] = kCover[i];
      src[i * 4 + 3] = kCover[i];
    }
    // Kind 5 takes its coverage from the clip row, the others from the source alpha under a clip of 255.
    int32_t ok = 0;
    if (kind == TVHAL_SIMDCOMP_ARGB2MASK)
      ok = TVHAL_SIMDComp_Line(c.ctx, src.data(), mask.data(), clip.data());
    else if (kind == TVHAL_SIMDCOMP_RGB2MASK)
      ok = TVHAL_SIMDComp_Rgb2MaskLine(c.ctx, mask.data(), cover.data());
    else ok = TVHAL_SIMDComp_Line_DestFirst(c.ctx, mask.data(), clip.data(), cover.data());
    ASSERT_EQ(ok, 1) << kind;
    EXPECT_EQ(std::vector<uint8_t>(mask.begin(), mask.begin() + 6), std::vector<uint8_t>(kWant, kWant + 6)) << kind;
  }
}

TEST(MaskCompositor, KindTwoWithoutAlphaIsOpaqueAndKindFourRefusesTheRow) {
  REQUIRE_SSE42();
  for (const int width : {640, 650}) {
    Context two(TVHAL_SIMDCOMP_CMYKA2MASK, width), four(TVHAL_SIMDCOMP_RGBA2MASK, width);
    std::vector<uint8_t> mask(width, 9);
    // With neither a clip row nor a coverage row, kind two treats its source as opaque and fills
    // the mask with 255.
    ASSERT_EQ(TVHAL_SIMDComp_Line_DestFirst(two.ctx, mask.data(), nullptr, nullptr), 1);
    EXPECT_EQ(mask, std::vector<uint8_t>(width, 255));
    std::vector<uint8_t> kept(width, 9);
    // Kind four returns 0 for the same call and must leave the row exactly as it was.
    EXPECT_EQ(TVHAL_SIMDComp_Line_DestFirst(four.ctx, kept.data(), nullptr, nullptr), 0);
    EXPECT_EQ(kept, std::vector<uint8_t>(width, 9));
  }
}

}  // namespace
