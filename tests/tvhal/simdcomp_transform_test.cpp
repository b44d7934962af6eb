// The compositors through an ICC transform (kinds 15 to 17, and the gray kinds 27 to 32 with a transform) give
// the engine's transform rows byte for byte: composites through the engine with the SIMD compositors on every
// vector path equal the plain path, where the engine runs its rows alone, with an ICC module whose transforms
// are known per-pixel maps. Kind 17, which the engine never asks for, is driven directly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "../tvge/icc_stand_in.h"
#include "blend_list.h"
#include "common/test_support.h"
#include "isa_compare.h"
#include "tvge/ge/tv_composite_rows.h"
#include "tvhal/tvhal_simdcomp.h"
#include "tvhal/tvhal_simdcomp_testing.h"
#include "tvhal/tvhal_simdcomp_transform.h"
#include "tvisa/tv_isa.h"

namespace {

using tvhal_test::Case;
using tvhal_test::CompareAcrossPaths;
using tvhal_test::IsaScope;
using tvhal_test::VectorPaths;

// Transform handles of the stand-in module: B, G, R to B, G, R; B, G, R to one gray; C, M, Y, K to one gray.
CCodec_IccTransform* const kToRgb = reinterpret_cast<CCodec_IccTransform*>(uintptr_t{0x10});
CCodec_IccTransform* const kToGray = reinterpret_cast<CCodec_IccTransform*>(uintptr_t{0x20});
CCodec_IccTransform* const kCmykToGray = reinterpret_cast<CCodec_IccTransform*>(uintptr_t{0x30});

// Per-pixel maps that no channel order or packing mistake would reproduce; translating in place works.
class MapIccModule : public tvgetest::ScanlineIccModule {
 public:
  void TranslateScanline(CCodec_IccTransform* transform, uint8_t* dest, const uint8_t* src, int32_t pixels) override {
    ++calls;
    for (int32_t i = 0; i < pixels; ++i) {
      if (transform == kToRgb) {
        const uint8_t b = src[3 * i], g = src[3 * i + 1], r = src[3 * i + 2];
        dest[3 * i] = static_cast<uint8_t>(255 - r);
        dest[3 * i + 1] = static_cast<uint8_t>(g * 3 + b);
        dest[3 * i + 2] = static_cast<uint8_t>(b ^ 0x5A);
      } else if (transform == kToGray) {
        dest[i] = static_cast<uint8_t>(src[3 * i] / 2 + src[3 * i + 2] / 3 + 7 * src[3 * i + 1] / 16);
      } else if (transform == kCmykToGray) {
        dest[i] = static_cast<uint8_t>(255 - (src[4 * i] + src[4 * i + 1] + src[4 * i + 2] + src[4 * i + 3]) / 4);
      }
    }
  }
  int calls = 0;
};

// The kinds the factory made during a scope.
std::set<int> g_made;
TVHAL_SIMDComp_Creator g_real[TVHAL_SIMDCOMP_KIND_COUNT];
template <int kKind>
CTVHAL_SIMDContext* Recording(int32_t blend) {
  g_made.insert(kKind);
  return g_real[kKind](blend);
}
// The kinds recorded: the transform kinds to the CMYK gray ones.
constexpr int kFirstKind = TVHAL_SIMDCOMP_ARGB2ARGB_TRANSFORM, kLastKind = TVHAL_SIMDCOMP_CMYKA2GRAY;
template <int... kKinds>
void Record(std::integer_sequence<int, kKinds...>) {
  ((g_real[kFirstKind + kKinds] =
        TVHAL_SIMDComp_Testing_SetCreator(kFirstKind + kKinds, Recording<kFirstKind + kKinds>)),
   ...);
}
void StopRecording() {
  for (int k = kFirstKind; k <= kLastKind; ++k) TVHAL_SIMDComp_Testing_SetCreator(k, g_real[k]);
}

using tvhal_test::kBlends;

TEST(TransformCompositors, EngineCompositesEqualItsTransformRowsOnEveryPath) {
  if (VectorPaths().empty()) GTEST_SKIP() << "this processor has no vector path";
  IsaScope scope;
  MapIccModule icc;
  tvgetest::EngineWithIccModule engine(&icc);
  ASSERT_TRUE(engine.ok());
  struct Pair {
    TVDIB_Format src, dest;
    CCodec_IccTransform* transform;
  };
  const Pair kPairs[] = {
      {TVDIB_Argb, TVDIB_Rgba, kToRgb},       {TVDIB_Argb, TVDIB_Rgb, kToRgb},      {TVDIB_Argb, TVDIB_Rgb32, kToRgb},
      {TVDIB_Rgba, TVDIB_Rgb, kToRgb},        {TVDIB_Argb, TVDIB_Argb, kToRgb},     {TVDIB_Rgb32, TVDIB_Rgba, kToRgb},
      {TVDIB_Argb, TVDIB_8bppRgba, kToGray},  {TVDIB_Argb, TVDIB_8bppRgb, kToGray}, {TVDIB_Rgba, TVDIB_8bppRgb, kToGray},
      {TVDIB_Rgb, TVDIB_8bppRgba, kToGray},   {TVDIB_Rgb32, TVDIB_8bppRgb, kToGray},
      {TVDIB_Cmyka, TVDIB_8bppRgba, kCmykToGray}, {TVDIB_Cmyk, TVDIB_8bppRgb, kCmykToGray},
      {TVDIB_Cmyk, TVDIB_8bppRgba, kCmykToGray}};
  g_made.clear();
  Record(std::make_integer_sequence<int, kLastKind - kFirstKind + 1>());
  uint32_t seed = 700;
  for (const Pair& pair : kPairs) {
    for (const int width : {640, 641, 657, 1366, 37}) {
      for (const bool clipped : {false, true}) {
        for (const int blend : kBlends) {
          if (!tvhal_test::Sampled(seed + static_cast<uint32_t>(blend), 15)) {
            ++seed;
            continue;
          }
          const Case c = {pair.src, pair.dest, width, blend, clipped, false, false, 0, seed++, 255, false,
                          pair.transform};
          CompareAcrossPaths(c);
        }
      }
    }
  }
  StopRecording();
  for (const int kind : {TVHAL_SIMDCOMP_ARGB2ARGB_TRANSFORM, TVHAL_SIMDCOMP_ARGB2RGB_BLEND_TRANSFORM,
                         TVHAL_SIMDCOMP_ARGB2GRAYA, TVHAL_SIMDCOMP_ARGB2GRAY, TVHAL_SIMDCOMP_RGB2GRAYA,
                         TVHAL_SIMDCOMP_RGB2GRAY, TVHAL_SIMDCOMP_CMYKA2GRAYA, TVHAL_SIMDCOMP_CMYKA2GRAY})
    EXPECT_EQ(g_made.count(kind), 1u) << "kind " << kind;
  EXPECT_GT(icc.calls, 0);
}

// Kind 17 against the engine's row of the same name; a 4-byte source row goes to the transform in one call.
TEST(TransformCompositors, NoBlendKindEqualsTheEngineRow) {
  if (VectorPaths().empty() || TV_ActiveIsa() == TV_Isa::Plain) GTEST_SKIP() << "no vector path in use";
  MapIccModule icc;
  tvgetest::EngineWithIccModule engine(&icc);
  ASSERT_TRUE(engine.ok());
  std::mt19937 rng(3);
  for (const int width : {640, 657}) {
    for (const int dest_bytes : {3, 4}) {
      for (const bool clipped : {false, true}) {
        std::vector<uint8_t> src(4 * width), dest(dest_bytes * width + 8), clip(width), scratch(dest_bytes * width + 4);
        for (auto& v : src) v = static_cast<uint8_t>(rng());
        for (auto& v : dest) v = static_cast<uint8_t>(rng());
        for (auto& v : clip) v = tvhal_test::Edgy(rng);
        std::vector<uint8_t> expected = dest;
        CompositeRow_Argb2Rgb_NoBlend_Transform(expected.data(), src.data(), width, dest_bytes,
                                                clipped ? clip.data() : nullptr, nullptr, scratch.data(), kToRgb);
        CTVHAL_SIMDContext* ctx = TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_ARGB2RGB_NOBLEND_TRANSFORM,
                                                               TVDIB_BLEND_NORMAL, width, 4, dest_bytes, kToRgb);
        ASSERT_NE(ctx, nullptr);
        const int before = icc.calls;
        EXPECT_EQ(TVHAL_SIMDComp_ArgbLine_NoDestAlpha(ctx, src.data(), dest.data(), clipped ? clip.data() : nullptr,
                                                      nullptr),
                  1);
        EXPECT_EQ(icc.calls, before + 1);
        EXPECT_EQ(dest, expected) << "width " << width << " dest bytes " << dest_bytes << (clipped ? " clipped" : "");
        ctx->Release();
        delete ctx;
      }
    }
  }
}

// The transform kinds take only the pixel sizes they can read: the report is made and Init refuses.
TEST(TransformCompositors, OtherPixelSizesAreReportedAndRefused) {
  if (VectorPaths().empty() || TV_ActiveIsa() == TV_Isa::Plain) GTEST_SKIP() << "no vector path in use";
  tvtest::ScopedAssertCapture reports;
  EXPECT_EQ(TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_ARGB2ARGB_TRANSFORM, TVDIB_BLEND_NORMAL, 640, 4, 4, kToRgb),
            nullptr);
  EXPECT_EQ(TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_ARGB2ARGB_TRANSFORM, TVDIB_BLEND_SATURATION, 640, 3, 3, kToRgb),
            nullptr);
  EXPECT_EQ(
      TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_ARGB2RGB_BLEND_TRANSFORM, TVDIB_BLEND_MULTIPLY, 640, 3, 3, kToRgb),
      nullptr);
  EXPECT_EQ(
      TVHAL_SIMDComp_CreateContext(TVHAL_SIMDCOMP_ARGB2RGB_NOBLEND_TRANSFORM, TVDIB_BLEND_NORMAL, 640, 3, 4, kToRgb),
      nullptr);
  EXPECT_EQ(reports.count(), 4u);
}

// A context freed without Release frees its scratch all the same (the allocator ends with nothing outstanding
// under the leak checker).
TEST(TransformCompositors, DeletingWithoutReleaseFreesTheScratch) {
  if (VectorPaths().empty() || TV_ActiveIsa() == TV_Isa::Plain) GTEST_SKIP() << "no vector path in use";
  for (const int kind :
       {TVHAL_SIMDCOMP_ARGB2ARGB, TVHAL_SIMDCOMP_ARGB2ARGB_TRANSFORM, TVHAL_SIMDCOMP_ARGB2RGB_BLEND_TRANSFORM,
        TVHAL_SIMDCOMP_ARGB2RGB_NOBLEND_TRANSFORM, TVHAL_SIMDCOMP_ARGB2GRAYA, TVHAL_SIMDCOMP_BYTEMASK2ARGB}) {
    CTVHAL_SIMDContext* ctx = TVHAL_SIMDComp_CreateContext(kind, TVDIB_BLEND_MULTIPLY, 641, 4,
                                                           kind == TVHAL_SIMDCOMP_ARGB2ARGB_TRANSFORM ? 3 : 4, nullptr);
    ASSERT_NE(ctx, nullptr) << "kind " << kind;
    delete ctx;
  }
}

}  // namespace
