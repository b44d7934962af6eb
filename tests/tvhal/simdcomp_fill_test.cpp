// The compositors of masks painted in one colour (kinds 33 to 47), of a solid rectangle (48) and of palette
// sources (49 to 62): composites through the engine with the SIMD layer equal the engine's scalar rows byte for
// byte, over destination formats, blend types, clip or none, both byte orders, widths in place and copied and
// bit offsets, except where the SIMD rows have rules of their own (tested directly); and the rules of each kind
// seen directly on one row.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "blend_list.h"
#include "composite_compare.h"
#include "tvge/ge/tv_cliprgn.h"
#include "tvge/ge/tv_dib.h"
#include "tvhal/tvhal_cpu.h"
#include "tvhal/tvhal_simdcomp.h"
#include "tvhal/tvhal_simdcomp_bitmask.h"
#include "tvhal/tvhal_simdcomp_bytemask.h"
#include "tvhal/tvhal_simdcomp_palette.h"
#include "tvhal/tvhal_simdcomp_rect.h"
#include "tvhal/tvhal_simdcomp_testing.h"
#include "tvisa/tv_isa.h"

namespace {

using tvhal_test::Bitmap;
using tvhal_test::Bytes;
using tvhal_test::CopyInto;

using tvhal_test::kBlends;
const int kFirstKind = TVHAL_SIMDCOMP_BITMASK2GRAYA, kLastKind = TVHAL_SIMDCOMP_8BPPRGB2RGB_NOBLEND_RGBBYTEORDER;

// The factory's creators of kinds 33..62, and which kind the engine last asked for.
TVHAL_SIMDComp_Creator g_real[kLastKind + 1];
int g_asked = TVHAL_SIMDCOMP_NONE;
template <int kKind>
CTVHAL_SIMDContext* Counting(int32_t blend) {
  g_asked = kKind;
  return g_real[kKind] ? g_real[kKind](blend) : nullptr;
}
template <int... kKinds>
void InstallCounting(std::integer_sequence<int, kKinds...>) {
  ((g_real[kFirstKind + kKinds] = TVHAL_SIMDComp_Testing_SetCreator(kFirstKind + kKinds, Counting<kFirstKind + kKinds>)),
   ...);
}
void EmptyKinds() {
  for (int k = kFirstKind; k <= kLastKind; ++k) TVHAL_SIMDComp_Testing_SetCreator(k, nullptr);
}
void RestoreKinds() {
  for (int k = kFirstKind; k <= kLastKind; ++k) TVHAL_SIMDComp_Testing_SetCreator(k, g_real[k]);
}

// A mask painted in colour, or a palette source (mask_format then 1bppRgb, 8bppRgb or 8bppRgba) composited.
struct Case {
  TVDIB_Format mask_format, dest_format;
  int width, blend;
  bool clipped, rgb_order;
  int src_left;
  uint32_t color, seed;
  int clip_max = 255;
};

std::string Describe(const Case& c) {
  return "mask " + std::to_string(c.mask_format) + " dest " + std::to_string(c.dest_format) + " width " +
         std::to_string(c.width) + " blend " + std::to_string(c.blend) + (c.clipped ? " clipped" : "") +
         (c.rgb_order ? " rgb-order" : "") + " src_left " + std::to_string(c.src_left) +
         (c.clip_max < 255 ? " clip below " + std::to_string(c.clip_max + 1) : "");
}

// Paints the mask or composites the source twice, through the SIMD compositors and with kinds 33..62 emptied
// (scalar rows), compares
// every byte of the destination and its alpha mask, and returns the kind the engine asked for (none, when it asked
// for none).
int CompareWithScalar(const Case& c) {
  const std::string what = Describe(c);
  const int rows = 3, dest_left = 5;
  Bitmap mask, simd, scalar;
  EXPECT_TRUE(mask.p->Create(c.width + c.src_left + 9, rows + 1, c.mask_format)) << what;
  EXPECT_TRUE(simd.p->Create(c.width + dest_left + 4, rows + 2, c.dest_format)) << what;
  EXPECT_TRUE(scalar.p->Create(c.width + dest_left + 4, rows + 2, c.dest_format)) << what;
  tvhal_test::FillEdgy(*mask.p, c.seed);
  tvhal_test::FillEdgy(*simd.p, c.seed + 1);
  CopyInto(*scalar.p, *simd.p);

  CTV_DIBitmapRef coverage;
  const TV_RECT box = {dest_left - 1, 0, dest_left + c.width + 2, rows + 2};
  if (c.clipped) {
    CTV_DIBitmap* clip = coverage.New();
    EXPECT_TRUE(clip->Create(box.right - box.left, box.bottom - box.top, TVDIB_8bppMask));
    tvhal_test::FillEdgy(*clip, c.seed + 2);
    for (int y = 0; y < clip->GetHeight(); ++y)
      for (int x = 0; x < clip->GetWidth(); ++x)
        if (clip->GetScanline(y)[x] > c.clip_max) clip->GetScanline(y)[x] = static_cast<uint8_t>(c.clip_max);
  }
  CTV_ClipRgn rgn(box, coverage);
  const bool palette = !mask.p->IsAlphaMask();
  if (palette) {
    std::mt19937 rng(c.seed + 3);
    for (int i = 0; i < (c.mask_format == TVDIB_1bppRgb ? 2 : 256); ++i)
      mask.p->SetPaletteEntry(i, static_cast<uint32_t>(rng()));
  }
  auto composite = [&](CTV_DIBitmap& dest) {
    if (palette)
      return dest.CompositeBitmap(dest_left, 1, c.width, rows, mask.p, c.src_left, 1, c.blend,
                                  c.clipped ? &rgn : nullptr, c.rgb_order);
    return dest.CompositeMask(dest_left, 1, c.width, rows, mask.p, c.color, c.src_left, 1, c.blend,
                              c.clipped ? &rgn : nullptr, c.rgb_order);
  };

  InstallCounting(std::make_integer_sequence<int, kLastKind - kFirstKind + 1>());
  g_asked = TVHAL_SIMDCOMP_NONE;
  EXPECT_TRUE(composite(*simd.p)) << what;
  const int asked = g_asked;
  EmptyKinds();
  EXPECT_TRUE(composite(*scalar.p)) << what;
  RestoreKinds();

  const std::vector<uint8_t> a = Bytes(*simd.p), b = Bytes(*scalar.p);
  EXPECT_EQ(a.size(), b.size());
  size_t first = 0;
  while (first < a.size() && a[first] == b[first]) ++first;
  EXPECT_EQ(first, a.size()) << what << ": first difference at byte " << first;
  return asked;
}

// The kind the engine asks for an 8-bpp mask onto a destination, or none where it keeps its own rows.
int ByteMaskKind(TVDIB_Format dest, bool rgb_order, int blend, bool clipped) {
  switch (dest) {
    case TVDIB_8bppMask:
      return TVHAL_SIMDCOMP_BYTEMASK2MASK;
    case TVDIB_8bppRgba:
    case TVDIB_8bppCmyka:
      return TVHAL_SIMDCOMP_BYTEMASK2GRAYA;
    case TVDIB_8bppRgb:
    case TVDIB_8bppCmyk:
      return TVHAL_SIMDCOMP_BYTEMASK2GRAY;
    case TVDIB_Argb:
      if (rgb_order) return TVHAL_SIMDCOMP_BYTEMASK2ARGB_RGBBYTEORDER;
      return blend == TVDIB_BLEND_NORMAL && !clipped ? TVHAL_SIMDCOMP_NONE : TVHAL_SIMDCOMP_BYTEMASK2ARGB;
    case TVDIB_Rgba:
      return rgb_order ? TVHAL_SIMDCOMP_BYTEMASK2RGB_RGBBYTEORDER : TVHAL_SIMDCOMP_BYTEMASK2RGBA;
    default:
      return rgb_order ? TVHAL_SIMDCOMP_BYTEMASK2RGB_RGBBYTEORDER : TVHAL_SIMDCOMP_BYTEMASK2RGB;
  }
}

// The kind the engine asks for a 1-bpp mask onto a destination, or none where it keeps its own rows.
int BitMaskKind(TVDIB_Format dest, bool rgb_order, int blend, bool clipped) {
  switch (dest) {
    case TVDIB_8bppMask:
      return TVHAL_SIMDCOMP_BITMASK2MASK;
    case TVDIB_8bppRgba:
    case TVDIB_8bppCmyka:
      return TVHAL_SIMDCOMP_BITMASK2GRAYA;
    case TVDIB_8bppRgb:
    case TVDIB_8bppCmyk:
      return clipped ? TVHAL_SIMDCOMP_BITMASK2GRAY : TVHAL_SIMDCOMP_NONE;
    case TVDIB_Argb:
      return rgb_order ? TVHAL_SIMDCOMP_BITMASK2ARGB_RGBBYTEORDER : TVHAL_SIMDCOMP_BITMASK2ARGB;
    case TVDIB_Rgba:
      return TVHAL_SIMDCOMP_NONE;
    default:
      if (!rgb_order) return TVHAL_SIMDCOMP_BITMASK2RGB;
      return blend > TVDIB_BLEND_NORMAL ? TVHAL_SIMDCOMP_BITMASK2RGB_RGBBYTEORDER : TVHAL_SIMDCOMP_NONE;
  }
}

// Masks of both kinds onto every destination the engine paints them on: gray and mask destinations (which
// ignore the blend type) with two colours, RGB destinations with every blend type in both byte orders; 1-bpp
// masks start at various bit offsets.
TEST(MaskCompositors, EngineCompositesEqualTheScalarRows) {
  REQUIRE_SSE42();
  const TVDIB_Format kDests[] = {TVDIB_8bppMask, TVDIB_8bppRgba, TVDIB_8bppRgb, TVDIB_8bppCmyka, TVDIB_8bppCmyk,
                                 TVDIB_Argb,     TVDIB_Rgba,     TVDIB_Rgb,     TVDIB_Rgb32};
  uint32_t seed = 1;
  for (const TVDIB_Format mask : {TVDIB_8bppMask, TVDIB_1bppMask}) {
    for (const TVDIB_Format dest : kDests) {
      const bool gray = (dest & 0xff) == 8;
      for (const bool rgb_order : {false, true}) {
        // The engine has no byte-order rows for 3-byte pixels with an alpha row.
        if (rgb_order && (gray || dest == TVDIB_Rgba)) continue;
        for (const int width : {640, 641, 655, 1920}) {
          for (const bool clipped : {false, true}) {
            for (const int blend : kBlends) {
              if (gray && blend > TVDIB_BLEND_MULTIPLY) continue;
              std::mt19937 rng(seed);
              const uint32_t color = (static_cast<uint32_t>(rng()) & 0x00FFFFFFu) | (1u + rng() % 255) << 24;
              const int src_left = mask == TVDIB_1bppMask ? static_cast<int>(seed % 11) : 1;
              const Case c = {mask, dest, width, blend, clipped, rgb_order, src_left, color, seed};
              ++seed;
              const int kind = mask == TVDIB_1bppMask ? BitMaskKind(dest, rgb_order, blend, clipped)
                                                      : ByteMaskKind(dest, rgb_order, blend, clipped);
              EXPECT_EQ(CompareWithScalar(c), kind) << Describe(c);
            }
          }
        }
      }
    }
  }
}



class Context {
 public:
  Context(int kind, int blend, int width, int dest_channels)
      : ctx(TVHAL_SIMDComp_CreateContext(kind, blend, width, 1, dest_channels, nullptr)) {}
  ~Context() {
    if (ctx) {
      ctx->Release();
      delete ctx;
    }
  }
  CTVHAL_SIMDContext* ctx;
};

TEST(ByteMaskCompositor, CoverageOntoMasksAndGray) {
  REQUIRE_SSE42();
  for (const int width : {640, 641}) {
    // Kind 40: 0 + 255 = 255; under a clip of 128 the coverage is 255 * 255 * 128 / 65025 = 128.
    Context mask(TVHAL_SIMDCOMP_BYTEMASK2MASK, TVDIB_BLEND_NORMAL, width, 1);
    ASSERT_NE(mask.ctx, nullptr);
    std::vector<uint8_t> m(width, 255), d(width, 0), clip(width, 128);
    ASSERT_EQ(TVHAL_SIMDComp_ByteMask2MaskLine(mask.ctx, m.data(), d.data(), nullptr, 255), 1);
    EXPECT_EQ(d[0], 255);
    d.assign(width, 0);
    ASSERT_EQ(TVHAL_SIMDComp_ByteMask2MaskLine(mask.ctx, m.data(), d.data(), clip.data(), 255), 1);
    EXPECT_EQ(d[width - 1], 128);
    // Kind 42: an uncovered pixel keeps its value.
    Context gray(TVHAL_SIMDCOMP_BYTEMASK2GRAY, TVDIB_BLEND_NORMAL, width, 1);
    std::vector<uint8_t> none(width, 0), g(width, 77);
    ASSERT_EQ(TVHAL_SIMDComp_ByteMask2GrayLine(gray.ctx, none.data(), g.data(), nullptr, 200, 255), 1);
    EXPECT_EQ(g, std::vector<uint8_t>(width, 77));
    // Kind 41: a transparent pixel takes the gray level and stays transparent where uncovered.
    Context graya(TVHAL_SIMDCOMP_BYTEMASK2GRAYA, TVDIB_BLEND_NORMAL, width, 1);
    std::vector<uint8_t> a(width, 0);
    ASSERT_EQ(TVHAL_SIMDComp_ByteMask2GrayaLine(graya.ctx, none.data(), g.data(), nullptr, a.data(), 200, 255), 1);
    EXPECT_EQ(g, std::vector<uint8_t>(width, 200));
    EXPECT_EQ(a, std::vector<uint8_t>(width, 0));
  }
}

// Kind 43 without clip under a separable blend goes 16 pixels at a time: a step of transparent pixels takes the
// colour at the coverage's alpha, and a step without coverage is left whole, transparent pixels included (the
// engine's rows give those the colour).
TEST(ByteMaskCompositor, StepsOfSixteenTransparentOrUncoveredPixels) {
  REQUIRE_SSE42();
  for (const int width : {640, 641}) {
    Context c(TVHAL_SIMDCOMP_BYTEMASK2ARGB, TVDIB_BLEND_MULTIPLY, width, 4);
    ASSERT_NE(c.ctx, nullptr);
    std::vector<uint8_t> mask(width, 0), dest(width * 4, 0);
    for (int x = 0; x < 16; ++x) mask[x] = 255;
    // Pixels 16..31: mixed alphas, nothing covered.
    for (int x = 16; x < 32; ++x) {
      dest[x * 4] = 9;
      dest[x * 4 + 3] = x % 2 ? 0 : 100;
    }
    const std::vector<uint8_t> before = dest;
    ASSERT_EQ(TVHAL_SIMDComp_ByteMask2RgbLine(c.ctx, mask.data(), dest.data(), nullptr, 255, 10, 20, 30), 1);
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(std::vector<uint8_t>(dest.begin() + 4 * x, dest.begin() + 4 * x + 4),
                (std::vector<uint8_t>{30, 20, 10, 255}))
          << x;
    EXPECT_EQ(std::vector<uint8_t>(dest.begin() + 64, dest.begin() + 128),
              std::vector<uint8_t>(before.begin() + 64, before.begin() + 128));
  }
}

TEST(ByteMaskCompositor, FourthBytesAndRowsPastTheWidthAreKept) {
  REQUIRE_SSE42();
  for (const int blend : {TVDIB_BLEND_NORMAL, TVDIB_BLEND_SOFTLIGHT, TVDIB_BLEND_SATURATION}) {
    for (const int width : {640, 650}) {
      Context c(TVHAL_SIMDCOMP_BYTEMASK2RGB, blend, width, 4);
      ASSERT_NE(c.ctx, nullptr);
      std::vector<uint8_t> mask(width + 16, 200), dest((width + 16) * 4);
      for (size_t i = 0; i < dest.size(); ++i) dest[i] = static_cast<uint8_t>(i * 7);
      const std::vector<uint8_t> before = dest;
      ASSERT_EQ(TVHAL_SIMDComp_ByteMask2RgbLine(c.ctx, mask.data(), dest.data(), nullptr, 255, 1, 2, 3), 1);
      for (int x = 0; x < width; ++x) ASSERT_EQ(dest[x * 4 + 3], before[x * 4 + 3]) << x;
      EXPECT_NE(dest[(width - 1) * 4], before[(width - 1) * 4]);
      for (size_t i = width * 4; i < dest.size(); ++i) ASSERT_EQ(dest[i], before[i]) << i;
    }
  }
  // Kind 44 copied: the alpha row receives the new alphas and nothing past the width.
  Context c(TVHAL_SIMDCOMP_BYTEMASK2RGBA, TVDIB_BLEND_NORMAL, 650, 3);
  std::vector<uint8_t> mask(650, 255), dest(660 * 3, 50), alpha(660, 0);
  ASSERT_EQ(TVHAL_SIMDComp_ByteMask2RgbaLine(c.ctx, mask.data(), dest.data(), nullptr, alpha.data(), 128, 1, 2, 3), 1);
  EXPECT_EQ(std::vector<uint8_t>(alpha.begin(), alpha.begin() + 650), std::vector<uint8_t>(650, 128));
  EXPECT_EQ(std::vector<uint8_t>(alpha.begin() + 650, alpha.end()), std::vector<uint8_t>(10, 0));
  EXPECT_EQ(std::vector<uint8_t>(dest.begin(), dest.begin() + 3), (std::vector<uint8_t>{3, 2, 1}));
}

TEST(ByteMaskCompositor, RefusedSetupsLeaveTheEngineItsRows) {
  if (TV_ActiveIsa() == TV_Isa::Plain) GTEST_SKIP() << "TV_SIMD_LEVEL=plain";
  // Blend types without a function and pixel sizes that do not fit the destination.
  for (const int kind :
       {TVHAL_SIMDCOMP_BYTEMASK2ARGB, TVHAL_SIMDCOMP_BYTEMASK2RGBA, TVHAL_SIMDCOMP_BYTEMASK2ARGB_RGBBYTEORDER,
        TVHAL_SIMDCOMP_BYTEMASK2RGB, TVHAL_SIMDCOMP_BYTEMASK2RGB_RGBBYTEORDER})
    for (const int blend : {-1, TVDIB_BLEND_EXCLUSION + 1, TVDIB_BLEND_HUE - 1, TVDIB_BLEND_LUMINOSITY + 1})
      EXPECT_EQ(TVHAL_SIMDComp_CreateContext(kind, blend, 640, 1, 4, nullptr), nullptr);
  EXPECT_EQ(TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_BYTEMASK2ARGB, TVDIB_BLEND_NORMAL, 640, 1, 3, nullptr),
            nullptr);
  EXPECT_EQ(TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_BYTEMASK2RGBA, TVDIB_BLEND_NORMAL, 640, 1, 4, nullptr),
            nullptr);
  EXPECT_EQ(TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_BYTEMASK2RGB, TVDIB_BLEND_NORMAL, 640, 1, 1, nullptr), nullptr);
  EXPECT_EQ(TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_BYTEMASK2MASK, TVDIB_BLEND_NORMAL, 640, 1, 4, nullptr),
            nullptr);
  EXPECT_EQ(TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_BYTEMASK2GRAY, TVDIB_BLEND_NORMAL, 0, 1, 1, nullptr), nullptr);
  // In place the gray classes need no scratch; the blend type means nothing to them.
  Context gray(TVHAL_SIMDCOMP_BYTEMASK2GRAY, 99, 640, 1);
  ASSERT_NE(gray.ctx, nullptr);
  EXPECT_EQ(static_cast<CTVHAL_SIMDContext_Base*>(gray.ctx)->scratchBlock, nullptr);
  // A missing alpha row, and the result operation of the other family, answer 0.
  Context graya(TVHAL_SIMDCOMP_BYTEMASK2GRAYA, TVDIB_BLEND_NORMAL, 640, 1);
  std::vector<uint8_t> mask(640, 255), dest(640, 0);
  EXPECT_EQ(TVHAL_SIMDComp_ByteMask2GrayaLine(graya.ctx, mask.data(), dest.data(), nullptr, nullptr, 0, 255), 0);
  EXPECT_EQ(graya.ctx->GetResult(dest.data()), 0);
  EXPECT_EQ(gray.ctx->GetResultWithAlpha(dest.data(), dest.data()), 0);
}




TEST(BitMaskCompositor, SetBitsTakeTheColourAndClearBitsKeepTheirPixels) {
  REQUIRE_SSE42();
  for (const int width : {640, 641}) {
    // Bit offset 3: pixel 0 is bit 4 of byte 0, pixel 5 bit 7 of byte 1.
    std::vector<uint8_t> bits((width + 3 + 7) / 8, 0);
    bits[0] = 0x10;
    bits[1] = 0x80;
    Context gray(TVHAL_SIMDCOMP_BITMASK2GRAY, TVDIB_BLEND_NORMAL, width, 1);
    ASSERT_NE(gray.ctx, nullptr);
    std::vector<uint8_t> g(width, 100);
    ASSERT_EQ(TVHAL_SIMDComp_BitMask2GrayLine(gray.ctx, bits.data(), g.data(), nullptr, 0, 3, 255), 1);
    std::vector<uint8_t> want(width, 100);
    want[0] = want[5] = 0;
    EXPECT_EQ(g, want);
    // Kind 35: 128 joined with 128 gives 192.
    Context mask(TVHAL_SIMDCOMP_BITMASK2MASK, TVDIB_BLEND_NORMAL, width, 1);
    std::vector<uint8_t> m(width, 128);
    ASSERT_EQ(TVHAL_SIMDComp_BitMask2MaskLine(mask.ctx, bits.data(), m.data(), nullptr, 3, 128), 1);
    EXPECT_EQ(m[0], 192);
    EXPECT_EQ(m[1], 128);
    // Kind 33: a transparent pixel takes the gray and the coverage; an opaque one under no coverage keeps both.
    Context graya(TVHAL_SIMDCOMP_BITMASK2GRAYA, TVDIB_BLEND_NORMAL, width, 1);
    std::vector<uint8_t> d(width, 50), a(width, 200);
    a[0] = 0;
    ASSERT_EQ(TVHAL_SIMDComp_BitMask2GrayaLine(graya.ctx, bits.data(), d.data(), nullptr, a.data(), 9, 3, 77), 1);
    EXPECT_EQ(d[0], 9);
    EXPECT_EQ(a[0], 77);
    // Pixel 5 (alpha 200) under a set bit at mask alpha 0 keeps both.
    const uint8_t d5 = d[5], a5 = a[5];
    ASSERT_EQ(TVHAL_SIMDComp_BitMask2GrayaLine(graya.ctx, bits.data(), d.data(), nullptr, a.data(), 9, 3, 0), 1);
    EXPECT_EQ(d[5], d5);
    EXPECT_EQ(a[5], a5);
    EXPECT_EQ(a5, 200 + 77 - 200 * 77 / 255);
    // Kind 36, Normal, opaque backdrop, full alpha: the colour exactly; transparent backdrop under Multiply: the
    // colour at the coverage's alpha.
    for (const int blend : {TVDIB_BLEND_NORMAL, TVDIB_BLEND_MULTIPLY}) {
      Context argb(TVHAL_SIMDCOMP_BITMASK2ARGB, blend, width, 4);
      std::vector<uint8_t> px(width * 4, 0);
      px[3] = blend == TVDIB_BLEND_NORMAL ? 255 : 0;
      ASSERT_EQ(TVHAL_SIMDComp_BitMask2RgbLine(argb.ctx, bits.data(), px.data(), nullptr, 3, blend ? 90 : 255, 10,
                                               20, 30),
                1);
      EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.begin() + 4),
                (std::vector<uint8_t>{30, 20, 10, static_cast<uint8_t>(blend ? 90 : 255)}));
      EXPECT_EQ(std::vector<uint8_t>(px.begin() + 4, px.begin() + 8), std::vector<uint8_t>(4, 0));
    }
  }
}

TEST(BitMaskCompositor, BitsPastTheRowAreNeverRead) {
  REQUIRE_SSE42();
  // 641 pixels from bit 7: the row ends with the byte that holds the last pixel, exactly where a tool would
  // catch a read past it.
  for (const int offset : {0, 7}) {
    const int width = 641;
    const size_t bytes = static_cast<size_t>((offset + width + 7) / 8);
    std::vector<uint8_t> storage(bytes, 0xFF);
    std::vector<uint8_t> dest(width + 15, 0);
    Context mask(TVHAL_SIMDCOMP_BITMASK2MASK, TVDIB_BLEND_NORMAL, width, 1);
    ASSERT_EQ(TVHAL_SIMDComp_BitMask2MaskLine(mask.ctx, storage.data(), dest.data(), nullptr, offset, 255), 1);
    EXPECT_EQ(std::vector<uint8_t>(dest.begin(), dest.begin() + width), std::vector<uint8_t>(width, 255));
    EXPECT_EQ(std::vector<uint8_t>(dest.begin() + width, dest.end()), std::vector<uint8_t>(15, 0));
  }
}

// Kind 48 driven row by row, as a caller that fills a rectangle would.
struct RectRow {
  std::vector<uint8_t> dest, alpha;
  int width, bytes;
  RectRow(int w, int b, uint8_t fill, uint8_t a) : dest((w + 8) * b, fill), alpha(w + 8, a), width(w), bytes(b) {}
  int32_t Run(CTVHAL_SIMDContext* ctx, bool with_alpha, int32_t a) {
    const uint8_t color[3] = {10, 20, 30};
    static const int kSwitch = 1;
    if (!ctx->SetRectLine(color, dest.data(), alpha.data(), with_alpha ? &kSwitch : nullptr, nullptr, a)) return 0;
    if (!ctx->Composite()) return 0;
    return ctx->GetResultWithAlpha(dest.data(), alpha.data());
  }
  std::vector<uint8_t> Pixel(int x) const {
    return std::vector<uint8_t>(dest.begin() + x * bytes, dest.begin() + x * bytes + bytes);
  }
};

TEST(RectCompositor, ColourAtOneAlphaOverRowsWithAndWithoutAlpha) {
  REQUIRE_SSE42();
  for (const int width : {640, 700}) {
    Context c(TVHAL_SIMDCOMP_DIBITMAPCOMPOSITERECT, TVDIB_BLEND_NORMAL, width, 4);
    ASSERT_NE(c.ctx, nullptr);
    // Transparent pixels take the colour at the alpha; opaque ones move toward it by the alpha.
    RectRow clear(width, 4, 0, 0);
    ASSERT_EQ(clear.Run(c.ctx, true, 128), 1);
    EXPECT_EQ(clear.Pixel(width - 1), (std::vector<uint8_t>{10, 20, 30, 128}));
    RectRow opaque(width, 4, 200, 0);
    for (int x = 0; x < width; ++x) opaque.dest[x * 4 + 3] = 255;
    ASSERT_EQ(opaque.Run(c.ctx, true, 128), 1);
    const uint8_t mixed = static_cast<uint8_t>((200 * 127 + 10 * 128) / 255);
    EXPECT_EQ(opaque.Pixel(0), (std::vector<uint8_t>{mixed, static_cast<uint8_t>((200 * 127 + 20 * 128) / 255),
                                                     static_cast<uint8_t>((200 * 127 + 30 * 128) / 255), 255}));
    // Alpha 0: transparent pixels take the colour and stay transparent, the others stay as they were.
    RectRow mixed_row(width, 4, 77, 0);
    for (int x = 0; x < width; ++x) mixed_row.dest[x * 4 + 3] = x % 2 ? 0 : 90;
    ASSERT_EQ(mixed_row.Run(c.ctx, true, 0), 1);
    EXPECT_EQ(mixed_row.Pixel(0), (std::vector<uint8_t>{77, 77, 77, 90}));
    EXPECT_EQ(mixed_row.Pixel(1), (std::vector<uint8_t>{10, 20, 30, 0}));
    // Without the switch every fourth byte becomes 255; only width pixels change.
    RectRow plain(width, 4, 100, 0);
    ASSERT_EQ(plain.Run(c.ctx, false, 255), 1);
    EXPECT_EQ(plain.Pixel(width - 1), (std::vector<uint8_t>{10, 20, 30, 255}));
    EXPECT_EQ(plain.Pixel(width), (std::vector<uint8_t>{100, 100, 100, 100}));
    EXPECT_EQ(c.ctx->GetResult(plain.dest.data()), 0);
  }
  for (const int width : {640, 700}) {
    Context c(TVHAL_SIMDCOMP_DIBITMAPCOMPOSITERECT, TVDIB_BLEND_NORMAL, width, 3);
    ASSERT_NE(c.ctx, nullptr);
    RectRow with(width, 3, 0, 0);
    ASSERT_EQ(with.Run(c.ctx, true, 200), 1);
    EXPECT_EQ(with.Pixel(width - 1), (std::vector<uint8_t>{10, 20, 30}));
    EXPECT_EQ(with.alpha[width - 1], 200);
    EXPECT_EQ(with.alpha[width], 0);
    // Without the switch the alpha row is not touched.
    RectRow without(width, 3, 0, 33);
    ASSERT_EQ(without.Run(c.ctx, false, 255), 1);
    EXPECT_EQ(without.Pixel(0), (std::vector<uint8_t>{10, 20, 30}));
    EXPECT_EQ(without.alpha, std::vector<uint8_t>(width + 8, 33));
  }
}

// The kind the engine asks for a palette source onto a destination.
int PaletteKind(TVDIB_Format src, TVDIB_Format dest, bool rgb_order) {
  const bool one = src == TVDIB_1bppRgb;
  switch (dest) {
    case TVDIB_8bppRgba:
      return one ? TVHAL_SIMDCOMP_1BPPPAL2GRAYA : TVHAL_SIMDCOMP_8BPPPAL2GRAYA;
    case TVDIB_8bppRgb:
      return one ? TVHAL_SIMDCOMP_1BPPPAL2GRAY : TVHAL_SIMDCOMP_8BPPPAL2GRAY;
    case TVDIB_Argb:
      if (rgb_order)
        return one ? TVHAL_SIMDCOMP_1BPPRGB2ARGB_NOBLEND_RGBBYTEORDER
                   : TVHAL_SIMDCOMP_8BPPRGB2ARGB_NOBLEND_RGBBYTEORDER;
      return one ? TVHAL_SIMDCOMP_1BPPRGB2ARGB_NOBLEND : TVHAL_SIMDCOMP_8BPPRGB2ARGB_NOBLEND;
    case TVDIB_Rgba:
      return one ? TVHAL_SIMDCOMP_1BPPRGB2RGBA_NOBLEND : TVHAL_SIMDCOMP_8BPPRGB2RGBA_NOBLEND;
    default:
      if (rgb_order)
        return one ? TVHAL_SIMDCOMP_1BPPRGB2RGB_NOBLEND_RGBBYTEORDER : TVHAL_SIMDCOMP_8BPPRGB2RGB_NOBLEND_RGBBYTEORDER;
      return one ? TVHAL_SIMDCOMP_1BPPRGB2RGB_NOBLEND : TVHAL_SIMDCOMP_8BPPRGB2RGB_NOBLEND;
  }
}

// 1-bpp and 8-bpp palette sources, the latter with and without an alpha mask, onto gray and RGB destinations.
TEST(PaletteCompositors, EngineCompositesEqualTheScalarRows) {
  REQUIRE_SSE42();
  uint32_t seed = 9000;
  const TVDIB_Format kDests[] = {TVDIB_8bppRgba, TVDIB_8bppRgb, TVDIB_Argb, TVDIB_Rgba, TVDIB_Rgb, TVDIB_Rgb32};
  for (const TVDIB_Format src : {TVDIB_1bppRgb, TVDIB_8bppRgb, TVDIB_8bppRgba}) {
    for (const TVDIB_Format dest : kDests) {
      const bool gray = dest == TVDIB_8bppRgba || dest == TVDIB_8bppRgb;
      for (const bool rgb_order : {false, true}) {
        // In RGB byte order the engine has no gray or alpha-row destinations, and reads no source alpha.
        if (rgb_order && (gray || dest == TVDIB_Rgba || src == TVDIB_8bppRgba)) continue;
        for (const int width : {640, 641, 655, 1920}) {
          for (const bool clipped : {false, true}) {
            for (const int blend : kBlends) {
              // The colour rows never blend.
              if (!gray && blend > TVDIB_BLEND_MULTIPLY) continue;
              // Gray with alpha under the clip alone: a fully covered pixel takes the source gray whatever the
              // blend (the engine's row blends it), so other blends are compared under clips below 255.
              const bool full_differs = dest == TVDIB_8bppRgba && src != TVDIB_8bppRgba &&
                                        blend != TVDIB_BLEND_NORMAL && blend != TVDIB_BLEND_LUMINOSITY;
              if (full_differs && !clipped) continue;
              Case c = {src, dest, width, blend, clipped, rgb_order, static_cast<int>(seed % 13), 0, seed};
              if (full_differs) c.clip_max = 254;
              ++seed;
              EXPECT_EQ(CompareWithScalar(c), PaletteKind(src, dest, rgb_order)) << Describe(c);
            }
          }
        }
      }
    }
  }
}


// Kind 49 drives one row: fully covered pixels take the source gray, and a row without clip becomes the source
// gray, opaque, whatever the blend; Hue leaves partly covered grays alone.
TEST(OneBppPaletteCompositor, GrayWithAlphaTakesTheSourceWhereFullyCovered) {
  REQUIRE_SSE42();
  for (const int width : {640, 650}) {
    const uint8_t grays[2] = {40, 200};
    std::vector<uint8_t> bits((width + 7) / 8, 0xAA), dest(width, 100), alpha(width, 0), clip(width, 128);
    for (const int blend : {TVDIB_BLEND_MULTIPLY, TVDIB_BLEND_HUE}) {
      Context c(TVHAL_SIMDCOMP_1BPPPAL2GRAYA, blend, width, 1);
      ASSERT_NE(c.ctx, nullptr);
      dest.assign(width, 100);
      alpha.assign(width, 0);
      clip[0] = 255;
      ASSERT_EQ(TVHAL_SIMDComp_1bppPal2GrayaLine(c.ctx, bits.data(), dest.data(), clip.data(), alpha.data(), grays, 0),
                1);
      // Pixel 0 (bit set, clip 255): the source gray; pixel 1 (clip 128 over alpha 0): Multiply of 40 over 100,
      // or for Hue the backdrop.
      EXPECT_EQ(dest[0], 200) << blend;
      EXPECT_EQ(alpha[0], 255) << blend;
      EXPECT_EQ(dest[1], blend == TVDIB_BLEND_MULTIPLY ? 40 * 100 / 255 : 100) << blend;
      EXPECT_EQ(alpha[1], 128) << blend;
      EXPECT_EQ(dest[width - 1], blend == TVDIB_BLEND_MULTIPLY ? 40 * 100 / 255 : 100) << blend;
      ASSERT_EQ(TVHAL_SIMDComp_1bppPal2GrayaLine(c.ctx, bits.data(), dest.data(), nullptr, alpha.data(), grays, 0), 1);
      EXPECT_EQ(dest[0], 200);
      EXPECT_EQ(dest[1], 40);
      EXPECT_EQ(alpha, std::vector<uint8_t>(width, 255));
    }
  }
}

TEST(OneBppPaletteCompositor, ColourRowsBitOffsetsAndMissingPalettes) {
  REQUIRE_SSE42();
  for (const int width : {640, 650}) {
    // Bit offset 13: pixel 0 is bit 0x04 of byte 1.
    std::vector<uint8_t> bits((width + 13 + 7) / 8, 0);
    bits[1] = 0x04;
    const uint32_t palette[2] = {0x00102030u, 0x00A0B0C0u};
    Context argb(TVHAL_SIMDCOMP_1BPPRGB2ARGB_NOBLEND, TVDIB_BLEND_NORMAL, width, 4);
    std::vector<uint8_t> dest((width + 4) * 4, 9);
    ASSERT_EQ(TVHAL_SIMDComp_1bppRgb2RgbLine(argb.ctx, bits.data(), dest.data(), nullptr, palette, 13), 1);
    EXPECT_EQ(std::vector<uint8_t>(dest.begin(), dest.begin() + 8), (std::vector<uint8_t>{0xC0, 0xB0, 0xA0, 255,
                                                                                           0x30, 0x20, 0x10, 255}));
    EXPECT_EQ(std::vector<uint8_t>(dest.begin() + 4 * width, dest.end()), std::vector<uint8_t>(16, 9));
    // Kind 54 on 4-byte pixels keeps every fourth byte, with and without a clip row.
    Context rgb(TVHAL_SIMDCOMP_1BPPRGB2RGB_NOBLEND, TVDIB_BLEND_NORMAL, width, 4);
    std::vector<uint8_t> clip(width, 255);
    for (const bool clipped : {false, true}) {
      dest.assign((width + 4) * 4, 9);
      ASSERT_EQ(TVHAL_SIMDComp_1bppRgb2RgbLine(rgb.ctx, bits.data(), dest.data(), clipped ? clip.data() : nullptr,
                                               palette, 13),
                1);
      EXPECT_EQ(std::vector<uint8_t>(dest.begin(), dest.begin() + 4), (std::vector<uint8_t>{0xC0, 0xB0, 0xA0, 9}));
      for (int x = 0; x < width; ++x) ASSERT_EQ(dest[x * 4 + 3], 9) << x;
    }
    // Kinds 52 and 55 without a palette: clear bits black, set bits white.
    Context order(TVHAL_SIMDCOMP_1BPPRGB2RGB_NOBLEND_RGBBYTEORDER, TVDIB_BLEND_NORMAL, width, 3);
    std::vector<uint8_t> rgb3(width * 3, 9);
    ASSERT_EQ(TVHAL_SIMDComp_1bppRgb2RgbLineRgbByteOrder(order.ctx, bits.data(), rgb3.data(), nullptr, nullptr, 13), 1);
    EXPECT_EQ(std::vector<uint8_t>(rgb3.begin(), rgb3.begin() + 6), (std::vector<uint8_t>{255, 255, 255, 0, 0, 0}));
    // Clip 0 leaves a pixel and its alpha alone, even a transparent one.
    Context rgba(TVHAL_SIMDCOMP_1BPPRGB2RGBA_NOBLEND, TVDIB_BLEND_NORMAL, width, 3);
    std::vector<uint8_t> alpha(width, 0);
    clip.assign(width, 0);
    rgb3.assign(width * 3, 9);
    ASSERT_EQ(TVHAL_SIMDComp_1bppRgb2RgbaLine(rgba.ctx, bits.data(), rgb3.data(), clip.data(), palette, alpha.data(), 13),
              1);
    EXPECT_EQ(rgb3, std::vector<uint8_t>(width * 3, 9));
    EXPECT_EQ(alpha, std::vector<uint8_t>(width, 0));
  }
}



TEST(EightBppPaletteCompositor, SourceAlphaRules) {
  REQUIRE_SSE42();
  for (const int width : {640, 1000}) {
    uint8_t grays[256];
    for (int i = 0; i < 256; ++i) grays[i] = static_cast<uint8_t>(255 - i);
    std::vector<uint8_t> src(width, 5), dest(width, 100), alpha(width, 80), src_alpha(width, 0);
    // Kind 56: source alpha 0 leaves gray and alpha; source alpha 200 over alpha 0 takes the source gray.
    Context graya(TVHAL_SIMDCOMP_8BPPPAL2GRAYA, TVDIB_BLEND_MULTIPLY, width, 1);
    ASSERT_NE(graya.ctx, nullptr);
    alpha[1] = 0;
    src_alpha[1] = 200;
    ASSERT_EQ(TVHAL_SIMDComp_8bppPal2GrayaLine(graya.ctx, src.data(), dest.data(), nullptr, grays, alpha.data(),
                                               src_alpha.data()),
              1);
    EXPECT_EQ(dest[0], 100);
    EXPECT_EQ(alpha[0], 80);
    EXPECT_EQ(dest[1], 250);
    EXPECT_EQ(alpha[1], 200);
    // Kind 57: a source alpha of 0 leaves the pixel as it is.
    Context gray(TVHAL_SIMDCOMP_8BPPPAL2GRAY, TVDIB_BLEND_MULTIPLY, width, 1);
    dest.assign(width, 100);
    src_alpha.assign(width, 0);
    ASSERT_EQ(TVHAL_SIMDComp_8bppPal2GrayLine(gray.ctx, src.data(), dest.data(), nullptr, grays, src_alpha.data()), 1);
    EXPECT_EQ(dest, std::vector<uint8_t>(width, 100));
    // Kind 57 with Hue leaves the row alone.
    Context hue(TVHAL_SIMDCOMP_8BPPPAL2GRAY, TVDIB_BLEND_HUE, width, 1);
    ASSERT_EQ(TVHAL_SIMDComp_8bppPal2GrayLine(hue.ctx, src.data(), dest.data(), nullptr, grays, nullptr), 1);
    EXPECT_EQ(dest, std::vector<uint8_t>(width, 100));
    // Kind 58: source alpha 0 over alpha 0 takes the colour and stays transparent; over alpha 80 it stays.
    const uint32_t palette[256] = {0, 0, 0, 0, 0, 0x00112233u};
    Context argb(TVHAL_SIMDCOMP_8BPPRGB2ARGB_NOBLEND, TVDIB_BLEND_NORMAL, width, 4);
    std::vector<uint8_t> px(width * 4, 7);
    px[3] = 0;
    px[7] = 80;
    ASSERT_EQ(TVHAL_SIMDComp_8bppRgb2RgbLine(argb.ctx, src.data(), px.data(), nullptr, palette, src_alpha.data()), 1);
    EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.begin() + 8), (std::vector<uint8_t>{0x33, 0x22, 0x11, 0, 7, 7, 7, 80}));
    // Kinds 59 and 62 without a palette: index 17 is (17, 17, 17); only the width changes.
    Context order(TVHAL_SIMDCOMP_8BPPRGB2RGB_NOBLEND_RGBBYTEORDER, TVDIB_BLEND_NORMAL, width, 3);
    std::vector<uint8_t> index(width + 5, 17), rgb((width + 5) * 3, 9);
    ASSERT_EQ(TVHAL_SIMDComp_8bppRgb2RgbLineRgbByteOrder(order.ctx, index.data(), rgb.data(), nullptr, nullptr), 1);
    EXPECT_EQ(std::vector<uint8_t>(rgb.begin(), rgb.begin() + 3 * width), std::vector<uint8_t>(3 * width, 17));
    EXPECT_EQ(std::vector<uint8_t>(rgb.begin() + 3 * width, rgb.end()), std::vector<uint8_t>(15, 9));
  }
}

}  // namespace
