// The SIMD lane arithmetic and the sixteen blend functions: the edge cases the compositors rely on, and every
// blend function against the engine's scalar blend of the same number. This file is built for SSE4.2; its tests
// skip on processors without it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "simd_lanes_width_checks.h"
#include "tvge/ge/tv_blend.h"
#include "tvhal/tvhal_cpu.h"
#include "tvhal/tvhal_simd_blend.h"
#include "tvhal/tvhal_simd_lanes.h"

namespace {

// The tests that only compare tables or pointers do not use this macro, so they run on any
// processor.
#define REQUIRE_SSE42()                                                                 \
  do {                                                                                  \
    if (!TVHAL_CheckCpuFeatureLevel(0x40)) GTEST_SKIP() << "this processor has no SSE4.2"; \
  } while (0)

// _mm_load_si128 and _mm_store_si128 need 16-byte alignment, hence the alignas on the eight 16-bit
// lanes.
struct Lanes {
  alignas(16) int16_t v[8];
};

__m128i Vec(const Lanes& l) { return _mm_load_si128(reinterpret_cast<const __m128i*>(l.v)); }
Lanes Get(__m128i v) {
  Lanes l;
  _mm_store_si128(reinterpret_cast<__m128i*>(l.v), v);
  return l;
}
// The int is narrowed to 16 bits first, so 65025 and -511 give the same lanes.
__m128i Splat(int value) { return _mm_set1_epi16(static_cast<int16_t>(value)); }

TEST(SimdLanes, DivisionsTruncateAndAZeroDivisorGivesTheMostNegativeLane) {
  REQUIRE_SSE42();
  // The numerators are read as unsigned. Lane 5 is 65535 and lane 6 is 65025, so 65025 / 255 =
  // 255. Lane 5 gives 65535 / 1, which is held at 32767. Lanes 1 and 7 divide by zero and give
  // -32768.
  const Lanes num = {{100, 7, 0, 255, 1000, -1 /* 65535 */, 65025 - 65536, 5}};
  const Lanes den = {{3, 0, 9, 255, 7, 1, 255, 0}};
  const __m128i n = Vec(num), d = Vec(den);
  const Lanes q = Get(TVHAL_SIMD_Divide(&n, &d));
  const int16_t expected[8] = {33, -32768, 0, 1, 142, 32767, 255, -32768};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(q.v[i], expected[i]) << i;
}

TEST(SimdLanes, DivideBy255MatchesTheFloatingPointQuotientForEveryValue) {
  REQUIRE_SSE42();
  const __m128i k255 = Splat(255);
  // All 65536 values are covered, eight per step. _mm_setr_epi16 puts 0 in lane 0, so lane i holds
  // x + i. Values above 32767 sit in the lanes as negative int16, yet their quotients (at most
  // 257) must match plain integer division.
  for (int x = 0; x < 65536; x += 8) {
    const __m128i v = _mm_add_epi16(Splat(x), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
    const Lanes fast = Get(TVHAL_SIMD_DivideBy255(&v));
    const Lanes slow = Get(TVHAL_SIMD_Divide(&v, &k255));
    for (int i = 0; i < 8; ++i) {
      ASSERT_EQ(fast.v[i], slow.v[i]) << x + i;
      ASSERT_EQ(fast.v[i], (x + i) / 255) << x + i;
    }
  }
}

TEST(SimdLanes, AlphaLerpEndsAndAlphaUnion) {
  REQUIRE_SSE42();
  // Every backdrop is paired with every source value. Alpha 0 must return the backdrop exactly and
  // alpha 255 must return the source exactly, with no rounding drift at either end.
  for (int back = 0; back < 256; ++back) {
    for (int src = 0; src < 256; src += 8) {
      const __m128i b = Splat(back);
      const __m128i s = _mm_add_epi16(Splat(src), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
      const __m128i zero = Splat(0), full = Splat(255);
      const Lanes none = Get(TVHAL_SIMD_AlphaLerp(&zero, &b, &s));
      const Lanes all = Get(TVHAL_SIMD_AlphaLerp(&full, &b, &s));
      for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(none.v[i], back);
        ASSERT_EQ(all.v[i], src + i);
      }
      const Lanes u = Get(TVHAL_SIMD_AlphaUnion(&b, &s));
      // Union is b + s - b*s/255 with truncating division. For example, back 100 and src 200 give
      // 300 - 20000/255 = 300 - 78 = 222.
      for (int i = 0; i < 8; ++i) ASSERT_EQ(u.v[i], back + src + i - back * (src + i) / 255);
    }
  }
  // At 0 the union is the other alpha unchanged (77). At 255 it is 255 + 77 - 77 = 255.
  const __m128i zero = Splat(0), full = Splat(255), a = Splat(77);
  EXPECT_EQ(Get(TVHAL_SIMD_AlphaUnion(&zero, &a)).v[3], 77);
  EXPECT_EQ(Get(TVHAL_SIMD_AlphaUnion(&full, &a)).v[3], 255);
}

TEST(SimdLanes, AllZeroLooksAtEveryByte) {
  REQUIRE_SSE42();
  // A single 1 bit in any one of the 16 bytes must make the result 0, so no byte position can be
  // skipped.
  for (int byte = 0; byte < 16; ++byte) {
    alignas(16) uint8_t bytes[16] = {};
    bytes[byte] = 1;
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
    EXPECT_EQ(TVHAL_SIMD_IsAllZero(&v), 0) << byte;
  }
  const __m128i zero = _mm_setzero_si128();
  EXPECT_EQ(TVHAL_SIMD_IsAllZero(&zero), 1);
}

TEST(SimdLanes, SetSaturationOfEqualChannelsIsZero) {
  REQUIRE_SSE42();
  // With all three channels equal there is no spread between the largest and smallest channel, so
  // even saturation 200 must give 0 in every lane.
  const __m128i c = Splat(90), s = Splat(200);
  __m128i o0, o1, o2;
  TVHAL_SIMD_SetSaturation(&s, &c, &c, &c, &o0, &o1, &o2);
  EXPECT_EQ(Get(o0).v[0], 0);
  EXPECT_EQ(Get(o1).v[4], 0);
  EXPECT_EQ(Get(o2).v[7], 0);
}

// The operations shared with the 32- and 64-byte vectors (simd_lanes_avx2_test.cpp, simd_lanes_avx512_test.cpp), at
// 16 bytes.
TEST(SimdLanes, SignedArithmeticAndShiftsPerLane) {
  REQUIRE_SSE42();
  simd_lanes_checks::CheckSignedArithmetic<__m128i>();
}

TEST(SimdLanes, InterleavesAndPacksWithinBlocks) {
  REQUIRE_SSE42();
  simd_lanes_checks::CheckBlockMoves<__m128i>();
}

TEST(SimdLanes, SinglePrecisionLanes) {
  REQUIRE_SSE42();
  simd_lanes_checks::CheckFloats<__m128i>();
}

TEST(SimdLanes, AllBytesLooksAtEveryByte) {
  REQUIRE_SSE42();
  simd_lanes_checks::CheckAllBytes<__m128i>();
}

TEST(SimdLanes, ComparesBlendsAndSelections) {
  REQUIRE_SSE42();
  simd_lanes_checks::CheckMasks<__m128i>();
}

TEST(SimdLanes, PermutesGathersAndBlockLoads) {
  REQUIRE_SSE42();
  simd_lanes_checks::CheckWholeVectorMoves<__m128i>();
  // At 16 bytes an index of -1 gives 0.
  const __m128i v = _mm_set1_epi32(-7);
  // Each 32-bit result lane is read as two 16-bit halves. Lane 0 (index -1) is v[0..1], lane 1
  // (index 0) starts at v[2], lane 2 (index -1) starts at v[4], and lane 3 (index 3) starts at
  // v[6]. The low half of -7 as a 32-bit value is -7 as int16.
  const Lanes zero = Get(tvhal_lanes::Permute32(v, _mm_setr_epi32(-1, 0, -1, 3)));
  EXPECT_EQ(zero.v[0], 0);
  EXPECT_EQ(zero.v[1], 0);
  EXPECT_EQ(zero.v[2], -7);
  EXPECT_EQ(zero.v[4], 0);
  EXPECT_EQ(zero.v[6], -7);
}

TEST(SimdLanes, TheSoftLightTableIsTheEngines) {
  // This is a byte comparison over 256 bytes, so it needs no SIMD and no skip.
  EXPECT_EQ(std::memcmp(TVHAL_SIMD_SoftLightTable, TV_SoftLightTable, 256), 0);
}

TEST(SimdLanes, TheBlendTableReachesEveryBlendNumber) {
  // The range starts below zero and runs past both blend ranges, so numbers outside both are
  // checked too. A number may have at most one kind of function, and IsKnownBlend must equal the
  // union of the two.
  for (int t = -3; t < 30; ++t) {
    const bool separable = t >= TVDIB_BLEND_NORMAL && t <= TVDIB_BLEND_EXCLUSION;
    const bool whole = t >= TVDIB_BLEND_HUE && t <= TVDIB_BLEND_LUMINOSITY;
    EXPECT_EQ(TVHAL_SIMD_GetSeparableBlend(t) != nullptr, separable) << t;
    EXPECT_EQ(TVHAL_SIMD_GetNonSeparableBlend(t) != nullptr, whole) << t;
    EXPECT_EQ(TVHAL_SIMD_IsKnownBlend(t), separable || whole ? 1 : 0) << t;
  }
  EXPECT_EQ(TVHAL_SIMD_BlendFunctions[TVDIB_BLEND_OVERLAY].separable, &TVHAL_SIMD_BlendOverlay);
  // The non-separable entries are looked up here by their raw indices 12 and 15.
  EXPECT_EQ(TVHAL_SIMD_BlendFunctions[12].nonSeparable, &TVHAL_SIMD_BlendHue);
  EXPECT_EQ(TVHAL_SIMD_BlendFunctions[15].nonSeparable, &TVHAL_SIMD_BlendLuminosity);
}

// Every separable function over every source and backdrop value 0..255 gives the engine's scalar blend.
TEST(SimdBlend, SeparableFunctionsEqualTheScalarBlendForEveryPair) {
  REQUIRE_SSE42();
  for (int t = TVDIB_BLEND_NORMAL; t <= TVDIB_BLEND_EXCLUSION; ++t) {
    const TVHAL_SIMD_SeparableBlendFn blend = TVHAL_SIMD_GetSeparableBlend(t);
    ASSERT_NE(blend, nullptr);
    int mismatches = 0;
    // For each backdrop, sources are taken sixteen at a time. s_lo holds s0..s0+7 and s_hi holds
    // s0+8..s0+15, and the same backdrop vector serves as both halves.
    for (int b = 0; b < 256; ++b) {
      for (int s0 = 0; s0 < 256; s0 += 16) {
        const __m128i s_lo = _mm_add_epi16(Splat(s0), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
        const __m128i s_hi = _mm_add_epi16(s_lo, Splat(8));
        const __m128i back = Splat(b);
        __m128i lo, hi;
        blend(&s_lo, &s_hi, &back, &back, &lo, &hi);
        const Lanes l = Get(lo), h = Get(hi);
        for (int i = 0; i < 16; ++i) {
          const int got = i < 8 ? l.v[i] : h.v[i - 8];
          // Every mismatch is counted, but only the first four are reported, so a badly broken
          // function does not flood the log.
          if (got != TV_BlendChannel(t, b, s0 + i) && ++mismatches < 5)
            ADD_FAILURE() << "blend " << t << " s " << s0 + i << " b " << b << ": " << got << " vs "
                          << TV_BlendChannel(t, b, s0 + i);
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << "blend " << t;
  }
}

TEST(SimdBlend, SeparableEdgeValues) {
  REQUIRE_SSE42();
  // The same vector is passed as both halves, so any lane of either output holds the result. Lane
  // 5 of the high half is the one read.
  auto one = [](int t, int s, int b) {
    const __m128i sv = Splat(s), bv = Splat(b);
    __m128i lo, hi;
    TVHAL_SIMD_GetSeparableBlend(t)(&sv, &sv, &bv, &bv, &lo, &hi);
    return static_cast<int>(Get(hi).v[5]);
  };
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(one(TVDIB_BLEND_COLORDODGE, 255, b), 255);
    EXPECT_EQ(one(TVDIB_BLEND_COLORBURN, 0, b), 0);
    // A source of 127 is still on the multiply side: 2*s*b/255. A source of 128 gives 2s - 255 = 1
    // on the screen side, which is 1 + b - b/255 (1 for b 0, 255 for b 255).
    EXPECT_EQ(one(TVDIB_BLEND_HARDLIGHT, 127, b), 2 * 127 * b / 255);
    EXPECT_EQ(one(TVDIB_BLEND_HARDLIGHT, 128, b), 1 + b - b / 255);
    // Soft light leaves a backdrop of 0 or 255 unchanged whatever the source.
    EXPECT_EQ(one(TVDIB_BLEND_SOFTLIGHT, b, 255), 255);
    EXPECT_EQ(one(TVDIB_BLEND_SOFTLIGHT, b, 0), 0);
  }
  EXPECT_EQ(one(TVDIB_BLEND_EXCLUSION, 255, 255), 0);
  EXPECT_EQ(one(TVDIB_BLEND_EXCLUSION, 255, 0), 255);
  // Overlay is hard light with source and backdrop swapped, so the swapped pairs must agree.
  EXPECT_EQ(one(TVDIB_BLEND_OVERLAY, 200, 50), one(TVDIB_BLEND_HARDLIGHT, 50, 200));
}

// Eight pixels through a non-separable function and through the engine's scalar blend.
void CheckWhole(int t, const uint8_t (*src)[3], const uint8_t (*back)[3], int* mismatches) {
  // The eight pixels are transposed into one vector per channel index, so lane i of each vector
  // belongs to pixel i.
  Lanes s[3], b[3];
  for (int i = 0; i < 8; ++i) {
    for (int k = 0; k < 3; ++k) {
      s[k].v[i] = src[i][k];
      b[k].v[i] = back[i][k];
    }
  }
  const __m128i sb = Vec(s[0]), sg = Vec(s[1]), sr = Vec(s[2]), bb = Vec(b[0]), bg = Vec(b[1]), br = Vec(b[2]);
  __m128i ob, og, orr;
  TVHAL_SIMD_GetNonSeparableBlend(t)(&sb, &sg, &sr, &bb, &bg, &br, &ob, &og, &orr);
  const Lanes out[3] = {Get(ob), Get(og), Get(orr)};
  for (int i = 0; i < 8; ++i) {
    int expected[3];
    TV_BlendNonSeparable(t, src[i], back[i], expected);
    for (int k = 0; k < 3; ++k) {
      if (out[k].v[i] != expected[k] && ++*mismatches < 5)
        ADD_FAILURE() << "blend " << t << " src " << int(src[i][0]) << "," << int(src[i][1]) << ","
                      << int(src[i][2]) << " back " << int(back[i][0]) << "," << int(back[i][1]) << ","
                      << int(back[i][2]) << " channel " << k << ": " << out[k].v[i] << " vs " << expected[k];
    }
  }
}

// The non-separable functions over many random pixel pairs, pairs with ties and extremes, and grays.
TEST(SimdBlend, NonSeparableFunctionsEqualTheScalarBlend) {
  REQUIRE_SSE42();
  // A fixed seed makes any failing pixel pair repeat from run to run.
  std::mt19937 rng(2024);
  static const uint8_t kEdges[] = {0, 1, 2, 127, 128, 254, 255};
  auto pick = [&](bool edge) {
    // The elements are uint8_t, so sizeof gives the number of edge values.
    return edge ? kEdges[rng() % sizeof(kEdges)] : static_cast<uint8_t>(rng());
  };
  for (int t = TVDIB_BLEND_HUE; t <= TVDIB_BLEND_LUMINOSITY; ++t) {
    int mismatches = 0;
    for (int round = 0; round < 60000; ++round) {
      uint8_t src[8][3], back[8][3];
      for (int i = 0; i < 8; ++i) {
        // The shape follows round + i, so each batch of eight pixels mixes all four shapes rather
        // than being all of one kind.
        const int shape = (round + i) % 4;  // random, edges, ties, gray
        for (int k = 0; k < 3; ++k) {
          src[i][k] = pick(shape == 1);
          back[i][k] = pick(shape == 1);
        }
        if (shape == 2) {
          // Copying one channel onto another, possibly itself, makes two channels tie. Ties test
          // how the functions pick between equal channels.
          src[i][rng() % 3] = src[i][rng() % 3];
          back[i][rng() % 3] = back[i][rng() % 3];
        }
        if (shape == 3) {
          // Gray pixels have all three channels equal.
          src[i][1] = src[i][2] = src[i][0];
          back[i][1] = back[i][2] = back[i][0];
        }
      }
      CheckWhole(t, src, back, &mismatches);
    }
    EXPECT_EQ(mismatches, 0) << "blend " << t;
  }
}

}  // namespace
