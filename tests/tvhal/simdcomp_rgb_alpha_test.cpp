// The compositors between a source and a destination of which only one has alpha: Argb2Rgb (kinds 9, 11, 20,
// 22) and Rgb2Argb (kinds 6, 7, 10, 19, 23, 25). Composites through the engine with the SIMD layer equal the
// engine's scalar rows byte for byte, over every blend type, with and without clip, in place and copied, for 3-
// and 4-byte pixels and both byte orders; and the rules of the kinds seen directly on rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "simdcomp_engine_compare.h"
#include "tvge/ge/tv_cliprgn.h"
#include "tvge/ge/tv_dib.h"
#include "tvhal/tvhal_cpu.h"
#include "tvhal/tvhal_simdcomp.h"
#include "tvhal/tvhal_simdcomp_argb2rgb.h"
#include "tvhal/tvhal_simdcomp_rgb2argb.h"
#include "tvhal/tvhal_simdcomp_testing.h"
#include "tvisa/tv_isa.h"

namespace {

using tvhaltest::kBlends;

// Composites the same call through the SIMD layer and with the kinds of this file emptied (scalar rows), and
// compares every byte; returns whether the engine asked for one of the kinds.
bool CompareWithScalar(TVDIB_Format src_format, TVDIB_Format dest_format, int width, int blend, bool clipped,
                       bool rgb_order, uint32_t seed, const std::string& what) {
  // Forwards to the shared comparison, naming the ten Argb2Rgb and Rgb2Argb kinds in both byte
  // orders as the ones emptied for the scalar run.
  return tvhaltest::CompareWithScalar(
      src_format, dest_format, width, blend, clipped, rgb_order, seed, what,
      {TVHAL_SIMDCOMP_RGB2ARGB_BLEND_NOCLIP, TVHAL_SIMDCOMP_RGB2ARGB_BLEND_CLIP, TVHAL_SIMDCOMP_ARGB2RGB_NOBLEND,
       TVHAL_SIMDCOMP_RGB2ARGB_NOBLEND_CLIP, TVHAL_SIMDCOMP_ARGB2RGB_BLEND,
       TVHAL_SIMDCOMP_RGB2ARGB_BLEND_NOCLIP_RGBBYTEORDER, TVHAL_SIMDCOMP_ARGB2RGB_BLEND_RGBBYTEORDER,
       TVHAL_SIMDCOMP_ARGB2RGB_NOBLEND_RGBBYTEORDER, TVHAL_SIMDCOMP_RGB2ARGB_BLEND_CLIP_RGBBYTEORDER,
       TVHAL_SIMDCOMP_RGB2ARGB_NOBLEND_CLIP_RGBBYTEORDER});
}

// The label of the shared comparison, with the byte order appended.
std::string Describe(TVDIB_Format src, TVDIB_Format dest, int width, int blend, bool clipped, bool rgb_order) {
  return "src " + std::to_string(src) + " dest " + std::to_string(dest) + " width " + std::to_string(width) +
         " blend " + std::to_string(blend) + (clipped ? " clipped" : "") + (rgb_order ? " rgb order" : "");
}

// One format pair and whether the composite uses red-first byte order.
struct Case {
  TVDIB_Format src, dest;
  bool rgb_order;
};

TEST(Argb2RgbCompositor, EngineCompositesEqualTheScalarRows) {
  REQUIRE_SSE42();
  // Argb and Rgba sources over 3- and 4-byte opaque destinations; the red-first cases use Argb
  // sources only.
  const Case kCases[] = {{TVDIB_Argb, TVDIB_Rgb, false}, {TVDIB_Argb, TVDIB_Rgb32, false},
                         {TVDIB_Rgba, TVDIB_Rgb, false}, {TVDIB_Rgba, TVDIB_Rgb32, false},
                         {TVDIB_Argb, TVDIB_Rgb, true},  {TVDIB_Argb, TVDIB_Rgb32, true}};
  // Grows with every call, so each combination composites its own random rows.
  uint32_t seed = 1;
  for (const Case& c : kCases) {
    for (const int width : {640, 641, 655, 1920}) {
      for (const int blend : kBlends) {
        for (const bool clipped : {false, true}) {
          const std::string what = Describe(c.src, c.dest, width, blend, clipped, c.rgb_order);
          const bool used = CompareWithScalar(c.src, c.dest, width, blend, clipped, c.rgb_order, seed++, what);
          // Without blending the engine keeps its own rows, but for a source with an alpha mask under a clip.
          const bool expected = c.rgb_order || blend != TVDIB_BLEND_NORMAL || (clipped && c.src == TVDIB_Rgba);
          EXPECT_EQ(used, expected) << what;
        }
      }
    }
  }
}

TEST(Rgb2ArgbCompositor, EngineCompositesEqualTheScalarRows) {
  REQUIRE_SSE42();
  // The mirror image of the Argb2Rgb cases: opaque 3- and 4-byte sources over Argb or Rgba
  // destinations, with the red-first cases on Argb only.
  const Case kCases[] = {{TVDIB_Rgb, TVDIB_Argb, false}, {TVDIB_Rgb32, TVDIB_Argb, false},
                         {TVDIB_Rgb, TVDIB_Rgba, false}, {TVDIB_Rgb32, TVDIB_Rgba, false},
                         {TVDIB_Rgb, TVDIB_Argb, true},  {TVDIB_Rgb32, TVDIB_Argb, true}};
  uint32_t seed = 1000;
  for (const Case& c : kCases) {
    for (const int width : {640, 641, 655, 1920}) {
      for (const int blend : kBlends) {
        for (const bool clipped : {false, true}) {
          const std::string what = Describe(c.src, c.dest, width, blend, clipped, c.rgb_order);
          const bool used = CompareWithScalar(c.src, c.dest, width, blend, clipped, c.rgb_order, seed++, what);
          // Normal without clip is a plain copy that the engine keeps.
          EXPECT_EQ(used, blend != TVDIB_BLEND_NORMAL || clipped) << what;
        }
      }
    }
  }
}

// CMYK sources reach the same kinds with their rows converted to 3-byte pixels by the engine.
TEST(RgbAlphaCompositors, CmykSourcesCompositeAsTheScalarRows) {
  REQUIRE_SSE42();
  uint32_t seed = 2000;
  // Counts the combinations in which the engine used one of the kinds. At 0, every comparison
  // would have been scalar against scalar.
  int used = 0;
  // 2 sources × 4 destinations × 2 widths × 4 blend types × 2 clip settings make 128 composites.
  for (const TVDIB_Format src : {TVDIB_Cmyk, TVDIB_Cmyka}) {
    for (const TVDIB_Format dest : {TVDIB_Rgb, TVDIB_Rgb32, TVDIB_Argb, TVDIB_Rgba}) {
      for (const int width : {640, 641}) {
        for (const int blend :
             {TVDIB_BLEND_NORMAL, TVDIB_BLEND_MULTIPLY, TVDIB_BLEND_SOFTLIGHT, TVDIB_BLEND_SATURATION}) {
          for (const bool clipped : {false, true}) {
            used += CompareWithScalar(src, dest, width, blend, clipped, false, seed++,
                                      Describe(src, dest, width, blend, clipped, false));
          }
        }
      }
    }
  }
  EXPECT_GT(used, 0);
}

// A context driven directly.
class Context {
 public:
  // Owns what the factory returns, which is null when the kind, blend type or pixel sizes are
  // refused.
  Context(int kind, int blend, int width, int src_channels, int dest_channels)
      : ctx(TVHAL_SIMDComp_CreateContext(kind, blend, width, src_channels, dest_channels, nullptr)) {}
  // The null check lets a refused context go out of scope; Release runs before delete so the
  // compositor frees its scratch block.
  ~Context() {
    if (ctx) {
      ctx->Release();
      delete ctx;
    }
  }
  // Public, so the tests pass it straight to the per-row functions.
  CTVHAL_SIMDContext* ctx;
};

// Repeats one pixel width times, taking the first bytes values of the list, which must hold at
// least that many. For example, Pixels(2, 3, {10, 20, 30}) gives 10 20 30 10 20 30.
std::vector<uint8_t> Pixels(int width, int bytes, std::initializer_list<int> pixel) {
  std::vector<uint8_t> row;
  for (int x = 0; x < width; ++x)
    for (int i = 0; i < bytes; ++i) row.push_back(static_cast<uint8_t>(pixel.begin()[i]));
  return row;
}

TEST(Argb2RgbCompositor, CoverageAndTheFourthByte) {
  REQUIRE_SSE42();
  // 640 divides by 16, and 650 leaves 10 pixels over.
  for (const int width : {640, 650}) {
    // Alpha 128, no blending: a source byte 255 over 0 gives 128; the fourth destination byte comes back.
    Context nb(TVHAL_SIMDCOMP_ARGB2RGB_NOBLEND, TVDIB_BLEND_NORMAL, width, 4, 4);
    ASSERT_NE(nb.ctx, nullptr);
    std::vector<uint8_t> src = Pixels(width, 4, {255, 255, 255, 128});
    // Ten extra pixels (40 bytes) follow the row, so a write past the width shows.
    std::vector<uint8_t> dest = Pixels(width + 10, 4, {0, 0, 0, 77});
    // Both the clip row and the alpha row are null; the 4-byte source carries its alpha in its
    // fourth byte.
    ASSERT_EQ(TVHAL_SIMDComp_Argb2RgbLine(nb.ctx, src.data(), dest.data(), nullptr, nullptr), 1);
    EXPECT_EQ(std::vector<uint8_t>(dest.begin(), dest.begin() + 4), (std::vector<uint8_t>{128, 128, 128, 77}));
    // Bytes end-44 to end-40 are pixel width-1, the last one written.
    EXPECT_EQ(std::vector<uint8_t>(dest.end() - 44, dest.end() - 40), (std::vector<uint8_t>{128, 128, 128, 77}));
    // Exactly width pixels are written.
    EXPECT_EQ(std::vector<uint8_t>(dest.end() - 40, dest.end()), Pixels(10, 4, {0, 0, 0, 77}));
    // Alpha 255 under a clip of 128: coverage 128.
    Context bl(TVHAL_SIMDCOMP_ARGB2RGB_BLEND, TVDIB_BLEND_NORMAL, width, 4, 3);
    src = Pixels(width, 4, {255, 255, 255, 255});
    dest = Pixels(width, 3, {0, 0, 0});
    const std::vector<uint8_t> clip(width, 128);
    ASSERT_EQ(TVHAL_SIMDComp_Argb2RgbLine(bl.ctx, src.data(), dest.data(), clip.data(), nullptr), 1);
    EXPECT_EQ(dest, Pixels(width, 3, {128, 128, 128}));
  }
}

TEST(Argb2RgbCompositor, NormalBlendEqualsNoBlendAndAlphaRowsEqualAlphaBytes) {
  REQUIRE_SSE42();
  // A fixed seed keeps a failure reproducible.
  std::mt19937 rng(5);
  const int width = 656;
  std::vector<uint8_t> argb(width * 4), rgb(width * 3), alpha(width), dest(width * 3), clip(width);
  for (int x = 0; x < width; ++x) {
    // The same colour bytes go into the 4-byte source and the 3-byte source.
    for (int i = 0; i < 3; ++i) argb[x * 4 + i] = rgb[x * 3 + i] = static_cast<uint8_t>(rng());
    // The alpha goes into the fourth source byte and into the separate alpha row alike, so all
    // three paths see one coverage per pixel.
    argb[x * 4 + 3] = alpha[x] = tvhaltest::RandomAlpha(rng);
    clip[x] = tvhaltest::RandomAlpha(rng);
  }
  for (auto& v : dest) v = static_cast<uint8_t>(rng());
  // Each path starts from its own copy of one destination.
  std::vector<uint8_t> by_blend = dest, by_noblend = dest, by_row = dest;
  Context blend(TVHAL_SIMDCOMP_ARGB2RGB_BLEND, TVDIB_BLEND_NORMAL, width, 4, 3),
      noblend(TVHAL_SIMDCOMP_ARGB2RGB_NOBLEND, TVDIB_BLEND_NORMAL, width, 4, 3),
      row(TVHAL_SIMDCOMP_ARGB2RGB_BLEND, TVDIB_BLEND_NORMAL, width, 3, 3);
  ASSERT_EQ(TVHAL_SIMDComp_Argb2RgbLine(blend.ctx, argb.data(), by_blend.data(), clip.data(), nullptr), 1);
  ASSERT_EQ(TVHAL_SIMDComp_Argb2RgbLine(noblend.ctx, argb.data(), by_noblend.data(), clip.data(), nullptr), 1);
  ASSERT_EQ(TVHAL_SIMDComp_Argb2RgbLine(row.ctx, rgb.data(), by_row.data(), clip.data(), alpha.data()), 1);
  // The Normal-blend class, the no-blend class and the 3-byte source with its alpha row must agree
  // byte for byte.
  EXPECT_EQ(by_blend, by_noblend);
  EXPECT_EQ(by_blend, by_row);
  // A 3-byte source without its alpha row is refused.
  EXPECT_EQ(TVHAL_SIMDComp_Argb2RgbLine(row.ctx, rgb.data(), by_row.data(), clip.data(), nullptr), 0);
}

TEST(Argb2RgbCompositor, RgbByteOrderPutsRedFirst) {
  REQUIRE_SSE42();
  for (const int kind : {TVHAL_SIMDCOMP_ARGB2RGB_BLEND_RGBBYTEORDER, TVHAL_SIMDCOMP_ARGB2RGB_NOBLEND_RGBBYTEORDER}) {
    for (const int width : {640, 641}) {
      // Blend type 0 with a 4-byte source at alpha 255 and no clip, so each destination pixel is
      // the source colour with its outer bytes swapped.
      Context c(kind, 0, width, 4, 3);
      ASSERT_NE(c.ctx, nullptr);
      const std::vector<uint8_t> src = Pixels(width, 4, {10, 20, 30, 255});
      // Prefilled with 99, so any unwritten byte shows.
      std::vector<uint8_t> dest(width * 3, 99);
      ASSERT_EQ(TVHAL_SIMDComp_Line(c.ctx, src.data(), dest.data(), nullptr), 1);
      EXPECT_EQ(dest, Pixels(width, 3, {30, 20, 10})) << kind << " " << width;
    }
  }
}

TEST(Rgb2ArgbCompositor, AlphaWithAndWithoutClip) {
  REQUIRE_SSE42();
  for (const int width : {640, 641}) {
    // Without clip every pixel ends opaque: a clear one takes the source, an opaque one the blend.
    Context noclip(TVHAL_SIMDCOMP_RGB2ARGB_BLEND_NOCLIP, TVDIB_BLEND_MULTIPLY, width, 3, 4);
    std::vector<uint8_t> src = Pixels(width, 3, {200, 100, 50});
    std::vector<uint8_t> dest = Pixels(width, 4, {100, 100, 100, 0});
    // Odd pixels become opaque; even pixels stay at alpha 0.
    for (int x = 1; x < width; x += 2) dest[x * 4 + 3] = 255;
    ASSERT_EQ(TVHAL_SIMDComp_Rgb2ArgbLine_NoClip(noclip.ctx, src.data(), dest.data(), nullptr), 1);
    for (int x = 0; x < width; ++x) {
      const std::vector<uint8_t> want =
          x % 2 ? std::vector<uint8_t>{78, 39, 19, 255} : std::vector<uint8_t>{200, 100, 50, 255};
      ASSERT_EQ(std::vector<uint8_t>(dest.begin() + x * 4, dest.begin() + x * 4 + 4), want) << x;
    }
    // With clip: a clip of 0 leaves an opaque-ish pixel alone in every class; a clear pixel takes the source
    // colour with the clip as alpha (in the no-blend class only where the clip is above 0).
    for (const int kind : {TVHAL_SIMDCOMP_RGB2ARGB_BLEND_CLIP, TVHAL_SIMDCOMP_RGB2ARGB_NOBLEND_CLIP}) {
      // Both classes get blend type 0. The source's fourth byte, 9, appears in no expected pixel.
      Context clipped(kind, 0, width, 4, 4);
      src = Pixels(width, 4, {200, 100, 50, 9});
      dest = Pixels(width, 4, {1, 2, 3, 0});
      std::vector<uint8_t> clip(width, 0);
      // Three pixel classes by x % 3: 0 is clear under clip 0, 1 has alpha 60 under clip 0, and 2
      // is clear under clip 70.
      for (int x = 0; x < width; ++x) {
        if (x % 3 == 1) dest[x * 4 + 3] = 60;
        if (x % 3 == 2) clip[x] = 70;
      }
      ASSERT_EQ(TVHAL_SIMDComp_Rgb2ArgbLine_ClipAlpha(clipped.ctx, src.data(), dest.data(), clip.data(), nullptr), 1);
      for (int x = 0; x < width; ++x) {
        std::vector<uint8_t> want = {1, 2, 3, 0};
        // Under clip 0, a clear pixel takes the source colour with alpha 0 in the blend class
        // only; the no-blend class leaves it at 1, 2, 3, 0.
        if (x % 3 == 0 && kind == TVHAL_SIMDCOMP_RGB2ARGB_BLEND_CLIP) want = {200, 100, 50, 0};
        if (x % 3 == 1) want = {1, 2, 3, 60};
        if (x % 3 == 2) want = {200, 100, 50, 70};
        ASSERT_EQ(std::vector<uint8_t>(dest.begin() + x * 4, dest.begin() + x * 4 + 4), want) << kind << " " << x;
      }
    }
  }
}

TEST(Rgb2ArgbCompositor, FullClipOverHalfAlphaTakesTheSourceAndRgbOrderPutsRedFirst) {
  REQUIRE_SSE42();
  for (const int width : {640, 641}) {
    for (const int src_bytes : {3, 4}) {
      for (const int kind :
           {TVHAL_SIMDCOMP_RGB2ARGB_BLEND_CLIP_RGBBYTEORDER, TVHAL_SIMDCOMP_RGB2ARGB_NOBLEND_CLIP_RGBBYTEORDER}) {
        // Kinds 23 and 25 over a destination with alpha 128 at clip 255: the result is the source
        // colour, red-first, with alpha 255, for 3- and 4-byte sources alike.
        Context c(kind, 0, width, src_bytes, 4);
        ASSERT_NE(c.ctx, nullptr);
        const std::vector<uint8_t> src =
            src_bytes == 3 ? Pixels(width, 3, {10, 20, 30}) : Pixels(width, 4, {10, 20, 30, 1});
        std::vector<uint8_t> dest = Pixels(width, 4, {5, 6, 7, 128});
        const std::vector<uint8_t> clip(width, 255);
        ASSERT_EQ(TVHAL_SIMDComp_Line(c.ctx, src.data(), dest.data(), clip.data()), 1);
        EXPECT_EQ(dest, Pixels(width, 4, {30, 20, 10, 255})) << kind << " " << width << " " << src_bytes;
      }
    }
  }
}

TEST(Rgb2ArgbCompositor, AlphaRowsReceiveWhatTheFourthByteWould) {
  REQUIRE_SSE42();
  std::mt19937 rng(9);
  for (const int width : {640, 641}) {
    for (const int kind : {TVHAL_SIMDCOMP_RGB2ARGB_BLEND_NOCLIP, TVHAL_SIMDCOMP_RGB2ARGB_BLEND_CLIP,
                           TVHAL_SIMDCOMP_RGB2ARGB_NOBLEND_CLIP}) {
      for (const int blend : {TVDIB_BLEND_MULTIPLY, TVDIB_BLEND_COLOR}) {
        std::vector<uint8_t> src(width * 3), dest4(width * 4), dest3(width * 3), alpha(width), clip(width);
        for (auto& v : src) v = static_cast<uint8_t>(rng());
        for (int x = 0; x < width; ++x) {
          for (int i = 0; i < 3; ++i) dest4[x * 4 + i] = dest3[x * 3 + i] = static_cast<uint8_t>(rng());
          // The destination alpha goes into the fourth byte of dest4 and into the separate alpha
          // row alike.
          dest4[x * 4 + 3] = alpha[x] = tvhaltest::RandomAlpha(rng);
          clip[x] = tvhaltest::RandomAlpha(rng);
        }
        // four keeps alpha in its fourth destination byte; three gets the same pixels split into
        // 3-byte colour and an alpha row.
        Context four(kind, blend, width, 3, 4), three(kind, blend, width, 3, 3);
        // No alpha row is passed, since the 4-byte destination holds the alpha.
        ASSERT_EQ(TVHAL_SIMDComp_Rgb2ArgbLine_ClipAlpha(four.ctx, src.data(), dest4.data(), clip.data(), nullptr), 1);
        ASSERT_EQ(TVHAL_SIMDComp_Rgb2ArgbLine_ClipAlpha(three.ctx, src.data(), dest3.data(), clip.data(), alpha.data()),
                  1);
        for (int x = 0; x < width; ++x) {
          ASSERT_EQ(dest3[x * 3], dest4[x * 4]) << kind << " " << x;
          ASSERT_EQ(dest3[x * 3 + 2], dest4[x * 4 + 2]) << kind << " " << x;
          // The alpha row must end up holding what four wrote into its fourth bytes.
          ASSERT_EQ(alpha[x], dest4[x * 4 + 3]) << kind << " " << x;
        }
        // A 3-byte destination without its alpha row is refused.
        EXPECT_EQ(TVHAL_SIMDComp_Rgb2ArgbLine_ClipAlpha(three.ctx, src.data(), dest3.data(), clip.data(), nullptr), 0);
      }
    }
  }
}

// A row without clip given to a class that takes one is composited as under full coverage, as the engine's
// scalar rows do: the no-clip result at alpha 255.
TEST(Rgb2ArgbCompositor, ARowWithoutClipIsFullyCovered) {
  REQUIRE_SSE42();
  std::mt19937 rng(11);
  for (const int width : {640, 641}) {
    std::vector<uint8_t> src(width * 4), dest(width * 4);
    for (auto& v : src) v = static_cast<uint8_t>(rng());
    // Every destination byte, colour and alpha alike, comes from RandomAlpha.
    for (auto& v : dest) v = tvhaltest::RandomAlpha(rng);
    std::vector<uint8_t> by_clip = dest, by_noclip = dest, by_noblend = dest;
    Context clip(TVHAL_SIMDCOMP_RGB2ARGB_BLEND_CLIP, TVDIB_BLEND_LIGHTEN, width, 4, 4),
        noclip(TVHAL_SIMDCOMP_RGB2ARGB_BLEND_NOCLIP, TVDIB_BLEND_LIGHTEN, width, 4, 4),
        noblend(TVHAL_SIMDCOMP_RGB2ARGB_NOBLEND_CLIP, TVDIB_BLEND_NORMAL, width, 4, 4);
    // All three are driven through the no-clip row function, so the two clip classes run without a
    // clip row.
    ASSERT_EQ(TVHAL_SIMDComp_Rgb2ArgbLine_NoClip(clip.ctx, src.data(), by_clip.data(), nullptr), 1);
    ASSERT_EQ(TVHAL_SIMDComp_Rgb2ArgbLine_NoClip(noclip.ctx, src.data(), by_noclip.data(), nullptr), 1);
    ASSERT_EQ(TVHAL_SIMDComp_Rgb2ArgbLine_NoClip(noblend.ctx, src.data(), by_noblend.data(), nullptr), 1);
    // The blending clip class without a clip row equals the no-clip class with the same blend
    // type.
    EXPECT_EQ(by_clip, by_noclip);
    for (int x = 0; x < width; ++x) {
      // Setting the source alpha to 255 in place turns src into the expected no-blend result: the
      // source colour, fully opaque.
      src[x * 4 + 3] = 255;
      ASSERT_EQ(by_noclip[x * 4 + 3], 255);
    }
    EXPECT_EQ(by_noblend, src);
  }
}

TEST(RgbAlphaCompositors, WrappersPickTheirImplementationByBlendType) {
  for (const int blend : {TVDIB_BLEND_MULTIPLY, TVDIB_BLEND_LUMINOSITY}) {
    // Multiply is expected at or below TVDIB_BLEND_EXCLUSION and Luminosity above it.
    const bool separate = blend <= TVDIB_BLEND_EXCLUSION;
    // These creators are called directly, without the factory or Init.
    CTVHAL_SIMDContext* argb2rgb = TVHAL_SIMDComp_Create_Argb2Rgb_Blend(blend);
    CTVHAL_SIMDContext* rgb2argb = TVHAL_SIMDComp_Create_Rgb2Argb_Blend_Clip_RgbByteOrder(blend);
    ASSERT_NE(argb2rgb, nullptr);
    ASSERT_NE(rgb2argb, nullptr);
    // Each creator returns a wrapper whose implementation member is the class that composites.
    CTVHAL_SIMDContext_Base* a = static_cast<CTVHAL_SIMDComp_Context_Wrapper*>(argb2rgb)->implementation;
    CTVHAL_SIMDContext_Base* r = static_cast<CTVHAL_SIMDComp_Context_Wrapper*>(rgb2argb)->implementation;
    EXPECT_EQ(dynamic_cast<CTVHAL_SIMDComp_Context_Separate_Argb2Rgb_Base*>(a) != nullptr, separate);
    EXPECT_EQ(dynamic_cast<CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Base*>(a) != nullptr, !separate);
    EXPECT_EQ(dynamic_cast<CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Basse*>(r) != nullptr, separate);
    EXPECT_EQ(dynamic_cast<CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Base*>(r) != nullptr, !separate);
    delete argb2rgb;
    delete rgb2argb;
  }
}

TEST(RgbAlphaCompositors, PixelSizesAndBlendTypesTheyCannotTakeAreRefused) {
  // On the plain path the factory makes no compositor, so the refusals could not be told apart.
  if (TV_ActiveIsa() == TV_Isa::Plain) GTEST_SKIP() << "TV_SIMD_LEVEL=plain";
  // Collects the reports raised while contexts are refused, so their count and text can be
  // checked.
  tvtest::ScopedAssertCapture reports;
  // Red-first kinds: a source (Argb2Rgb) or destination (Rgb2Argb) other than 4 bytes, with a report.
  const struct {
    int kind, blend, src, dest;
  } kReported[] = {{20, 1, 3, 3},  {20, 21, 3, 4}, {22, 0, 3, 3}, {19, 1, 3, 3},
                   {19, 21, 4, 3}, {23, 1, 4, 3},  {25, 0, 3, 3}};
  for (const auto& c : kReported)
    EXPECT_EQ(TVHAL_SIMDComp_CreateContext(c.kind, c.blend, 640, c.src, c.dest, nullptr), nullptr) << c.kind;
  // One report per refused entry.
  ASSERT_EQ(reports.count(), 7u);
  EXPECT_EQ(reports.reports()[0].expression, "srcChannelNum == 4");
  EXPECT_EQ(reports.reports()[3].expression, "dstChannelNum == 4");
  EXPECT_EQ(reports.reports()[0].file, "../../src/tvhal/tvhal_simdcomp");
  // Without a report: the non-separable kind 23 class, other pixel sizes, unknown blend types, no width.
  EXPECT_EQ(TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_RGB2ARGB_BLEND_CLIP_RGBBYTEORDER, TVDIB_BLEND_HUE, 640, 4, 3,
                                         nullptr),
            nullptr);
  EXPECT_EQ(TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_ARGB2RGB_BLEND, TVDIB_BLEND_MULTIPLY, 640, 2, 3, nullptr),
            nullptr);
  EXPECT_EQ(
      TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_RGB2ARGB_BLEND_NOCLIP, TVDIB_BLEND_MULTIPLY, 640, 3, 5, nullptr),
      nullptr);
  EXPECT_EQ(TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_ARGB2RGB_BLEND, 15, 640, 4, 3, nullptr), nullptr);
  EXPECT_EQ(TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_RGB2ARGB_BLEND_CLIP, -1, 640, 4, 4, nullptr), nullptr);
  EXPECT_EQ(TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_ARGB2RGB_NOBLEND, TVDIB_BLEND_NORMAL, 0, 4, 4, nullptr),
            nullptr);
  // The count is still 7, so none of the refusals since the first count added a report.
  EXPECT_EQ(reports.count(), 7u);
}

}  // namespace
