// The one kernel shape of the RGB-family compositors (source with or without alpha, onto a destination with or
// without alpha, with or without clip, any blend), over the planes of the frame, 16 pixels a step; each family
// instantiates it with its differences as parameters. Per pixel, with s and d a source and a destination colour
// value, c the clip and every division truncating (the engine's row arithmetic):
// - coverage sa: the source alpha (255 for an opaque source), times c / 255 with a clip (c itself for an opaque
//   source);
// - onto a destination without alpha: d' = (d (255 - sa) + B sa) / 255, B the blend of s over d (s for Normal);
//   the fourth byte of a pixel stays as it was;
// - onto a destination with alpha da: ra = da + sa - da sa / 255, the share r = sa 255 / ra (0 where sa is 0, and
//   255 where da is 0 when kZeroBackTakesSource), B' = (s (255 - da) + B da) / 255 and d' = (d (255 - r) + B' r)
//   / 255; the new alpha ra goes to the alpha plane and to byte 3 of a colour-plane pixel.
//
// SSE4.1 instructions: only the *_sse41.cpp sources of this library may include this header.
#ifndef TVHAL_TVHAL_SIMDCOMP_COLOR_KERNELS_H
#define TVHAL_TVHAL_SIMDCOMP_COLOR_KERNELS_H

#include <cstdint>

#include "tvhal/tvhal_simd_blend_ops.h"
#include "tvhal/tvhal_simd_lanes.h"
#include "tvhal/tvhal_simdcomp.h"
#include "tvhal/tvhal_simdcomp_kernel_ops.h"

// The coverage of 16 pixels as bytes.
template <bool kSrcAlpha, bool kClip>
inline __m128i TVHAL_SIMDComp_Coverage(const CTVHAL_SIMDContext_Base* c, int32_t i) {
  const __m128i all = _mm_set1_epi8(-1);
  const __m128i sa = kSrcAlpha ? TVHAL_SIMDComp_Load(c->srcAlphaPlane + i) : all;
  if (!kClip) return sa;
  const __m128i clip = TVHAL_SIMDComp_Load(c->clipPlane + i);
  if (!kSrcAlpha) return clip;
  __m128i half[2];
  for (int h = 0; h < 2; ++h) {
    const __m128i covered = _mm_mullo_epi16(TVHAL_SIMDComp_Widen(sa, h), TVHAL_SIMDComp_Widen(clip, h));
    half[h] = TVHAL_SIMD_DivideBy255(&covered);
  }
  return _mm_packus_epi16(half[0], half[1]);
}

// The 16 pixels of a step of 4-byte colour planes, four at a time in two halves of eight 16-bit lanes (source sv,
// destination dv): fn(g, h, sv, dv) gives the new lanes of half h of group g, which are stored over the
// destination.
template <class Fn>
inline void TVHAL_SIMDComp_ForEachHalf(const uint8_t* src_color, uint8_t* dest_color, Fn&& fn) {
  for (int g = 0; g < 4; ++g) {
    const __m128i s = TVHAL_SIMDComp_Load(src_color + 16 * g);
    const __m128i d = TVHAL_SIMDComp_Load(dest_color + 16 * g);
    __m128i result[2];
    for (int h = 0; h < 2; ++h) result[h] = fn(g, h, TVHAL_SIMDComp_Widen(s, h), TVHAL_SIMDComp_Widen(d, h));
    TVHAL_SIMDComp_Store(dest_color + 16 * g, _mm_packus_epi16(result[0], result[1]));
  }
}

// The separable shape over 4-byte colour planes (srcColorPlane, destColorPlane), with srcAlphaPlane when
// kSrcAlpha, destAlphaPlane when kDestAlpha and clipPlane when kClip.
template <class Op, bool kSrcAlpha, bool kDestAlpha, bool kClip, bool kZeroBackTakesSource>
void TVHAL_SIMDComp_SeparateColorKernel(const CTVHAL_SIMDContext_Base* c) {
  // A per-pixel byte spread over the lanes of its pixel: all four lanes onto a destination with alpha (byte 3 is
  // then replaced by the alpha), the colour lanes only otherwise (byte 3 gets coverage 0 and stays as it was).
  __m128i spread[4][2];
  for (int g = 0; g < 4; ++g)
    for (int h = 0; h < 2; ++h) spread[g][h] = TVHAL_SIMDComp_PixelSpread(g, h, kDestAlpha);
  const __m128i zero = _mm_setzero_si128();
  const __m128i opaque = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const __m128i byte3 = opaque;
  const int32_t count = c->alignedWidth;
  const uint8_t* const src_colors = c->srcColorPlane;
  uint8_t* const dest_colors = c->destColorPlane;
  uint8_t* const dest_alpha = c->destAlphaPlane;
  for (int32_t i = 0; i < count; i += 16) {
    const uint8_t* src_color = src_colors + 4 * i;
    uint8_t* dest_color = dest_colors + 4 * i;
    if (kDestAlpha && !kSrcAlpha && !kClip && Op::kTakesSource) {
      // An opaque source under Normal without clip: the source colour at alpha 255.
      for (int g = 0; g < 4; ++g)
        TVHAL_SIMDComp_Store(dest_color + 16 * g, _mm_or_si128(TVHAL_SIMDComp_Load(src_color + 16 * g), opaque));
      TVHAL_SIMDComp_Store(dest_alpha + i, _mm_set1_epi8(-1));
      continue;
    }
    const __m128i sa = TVHAL_SIMDComp_Coverage<kSrcAlpha, kClip>(c, i);
    if (!kDestAlpha) {
      // Uncovered pixels keep their values.
      if (TVHAL_SIMD_IsAllZero(&sa)) continue;
      TVHAL_SIMDComp_ForEachHalf(src_color, dest_color, [&](int g, int h, __m128i sv, __m128i dv) {
        const __m128i f = Op::kTakesSource ? sv : Op::Apply(sv, dv);
        return TVHAL_SIMDComp_Lerp(_mm_shuffle_epi8(sa, spread[g][h]), dv, f);
      });
      continue;
    }
    const __m128i da = TVHAL_SIMDComp_Load(dest_alpha + i);
    if (kZeroBackTakesSource && TVHAL_SIMD_IsAllZero(&da)) {
      // Nothing underneath: the source colour at its coverage, whatever the blend.
      for (int g = 0; g < 4; ++g) {
        const __m128i alpha = _mm_shuffle_epi8(sa, TVHAL_SIMDComp_PixelByte3(g));
        TVHAL_SIMDComp_Store(dest_color + 16 * g,
                             _mm_blendv_epi8(TVHAL_SIMDComp_Load(src_color + 16 * g), alpha, byte3));
      }
      TVHAL_SIMDComp_Store(dest_alpha + i, sa);
      continue;
    }
    __m128i ra_half[2], ratio_half[2];
    for (int h = 0; h < 2; ++h)
      TVHAL_SIMDComp_OntoAlpha<false, kZeroBackTakesSource>(TVHAL_SIMDComp_Widen(da, h), TVHAL_SIMDComp_Widen(sa, h),
                                                            zero, &ra_half[h], &ratio_half[h]);
    const __m128i ra = _mm_packus_epi16(ra_half[0], ra_half[1]);
    const __m128i ratio = _mm_packus_epi16(ratio_half[0], ratio_half[1]);
    TVHAL_SIMDComp_ForEachHalf(src_color, dest_color, [&](int g, int h, __m128i sv, __m128i dv) {
      __m128i mixed = sv;
      if (!Op::kTakesSource) mixed = TVHAL_SIMDComp_Lerp(_mm_shuffle_epi8(da, spread[g][h]), sv, Op::Apply(sv, dv));
      mixed = TVHAL_SIMDComp_Lerp(_mm_shuffle_epi8(ratio, spread[g][h]), dv, mixed);
      return _mm_blend_epi16(mixed, _mm_shuffle_epi8(ra, spread[g][h]), 0x88);
    });
    TVHAL_SIMDComp_Store(dest_alpha + i, ra);
  }
}

// The non-separable shape over one-channel planes (srcPlaneB/G/R, destPlaneB/G/R), with the alpha and clip
// planes as above.
template <class Op, bool kSrcAlpha, bool kDestAlpha, bool kClip, bool kZeroBackTakesSource>
void TVHAL_SIMDComp_NoneSeparateColorKernel(const CTVHAL_SIMDContext_Base* c) {
  const __m128i zero = _mm_setzero_si128();
  const uint8_t* const src_planes[3] = {c->srcPlaneB, c->srcPlaneG, c->srcPlaneR};
  uint8_t* const dest_planes[3] = {c->destPlaneB, c->destPlaneG, c->destPlaneR};
  const int32_t count = c->alignedWidth;
  uint8_t* const dest_alpha = c->destAlphaPlane;
  for (int32_t i = 0; i < count; i += 16) {
    const __m128i sa = TVHAL_SIMDComp_Coverage<kSrcAlpha, kClip>(c, i);
    if (!kDestAlpha && TVHAL_SIMD_IsAllZero(&sa)) continue;
    const __m128i da = kDestAlpha ? TVHAL_SIMDComp_Load(dest_alpha + i) : zero;
    __m128i ra[2] = {zero, zero}, ratio[2] = {zero, zero};
    if (kDestAlpha) {
      for (int h = 0; h < 2; ++h)
        TVHAL_SIMDComp_OntoAlpha<false, kZeroBackTakesSource>(TVHAL_SIMDComp_Widen(da, h),
                                                              TVHAL_SIMDComp_Widen(sa, h), zero, &ra[h], &ratio[h]);
    }
    __m128i s[3][2], d[3][2], result[3][2];
    for (int k = 0; k < 3; ++k) {
      const __m128i sv = TVHAL_SIMDComp_Load(src_planes[k] + i);
      const __m128i dv = TVHAL_SIMDComp_Load(dest_planes[k] + i);
      for (int h = 0; h < 2; ++h) {
        s[k][h] = TVHAL_SIMDComp_Widen(sv, h);
        d[k][h] = TVHAL_SIMDComp_Widen(dv, h);
      }
    }
    for (int h = 0; h < 2; ++h) {
      __m128i blended[3];
      Op::Apply(&s[0][h], &s[1][h], &s[2][h], &d[0][h], &d[1][h], &d[2][h], &blended[0], &blended[1], &blended[2]);
      for (int k = 0; k < 3; ++k) {
        if (kDestAlpha) {
          const __m128i mixed = TVHAL_SIMDComp_Lerp(TVHAL_SIMDComp_Widen(da, h), s[k][h], blended[k]);
          result[k][h] = TVHAL_SIMDComp_Lerp(ratio[h], d[k][h], mixed);
        } else {
          result[k][h] = TVHAL_SIMDComp_Lerp(TVHAL_SIMDComp_Widen(sa, h), d[k][h], blended[k]);
        }
      }
    }
    for (int k = 0; k < 3; ++k) TVHAL_SIMDComp_Store(dest_planes[k] + i, _mm_packus_epi16(result[k][0], result[k][1]));
    if (kDestAlpha) TVHAL_SIMDComp_Store(dest_alpha + i, _mm_packus_epi16(ra[0], ra[1]));
  }
}

// A family's Composite: the shape with the operation of the context's blend type and with or without the row's
// clip plane, chosen once per row outside the kernel's loop. kZeroBackTakesSource: whether a transparent
// destination pixel takes the source colour. A negative blend type (the classes that do not blend) runs Normal,
// through a clip with transparent destination pixels left as they are where the clip leaves them uncovered.
template <bool kSrcAlpha, bool kDestAlpha, bool kZeroBackTakesSource>
int32_t TVHAL_SIMDComp_CompositeSeparate(const CTVHAL_SIMDContext_Base* c) {
  const bool clipped = c->clipPlane != nullptr;
  if (c->blendType < 0) {
    if (clipped) TVHAL_SIMDComp_SeparateColorKernel<TVHAL_SIMD_OpNormal, kSrcAlpha, kDestAlpha, true, false>(c);
    else TVHAL_SIMDComp_SeparateColorKernel<TVHAL_SIMD_OpNormal, kSrcAlpha, kDestAlpha, false, kZeroBackTakesSource>(c);
    return 1;
  }
  TVHAL_SIMD_WithSeparableOp(c->blendType, [&](auto op) {
    using Op = decltype(op);
    if (clipped) TVHAL_SIMDComp_SeparateColorKernel<Op, kSrcAlpha, kDestAlpha, true, kZeroBackTakesSource>(c);
    else TVHAL_SIMDComp_SeparateColorKernel<Op, kSrcAlpha, kDestAlpha, false, kZeroBackTakesSource>(c);
  });
  return 1;
}

template <bool kSrcAlpha, bool kDestAlpha, bool kZeroBackTakesSource>
int32_t TVHAL_SIMDComp_CompositeNoneSeparate(const CTVHAL_SIMDContext_Base* c) {
  const bool clipped = c->clipPlane != nullptr;
  TVHAL_SIMD_WithNonSeparableOp(c->blendType, [&](auto op) {
    using Op = decltype(op);
    if (clipped) TVHAL_SIMDComp_NoneSeparateColorKernel<Op, kSrcAlpha, kDestAlpha, true, kZeroBackTakesSource>(c);
    else TVHAL_SIMDComp_NoneSeparateColorKernel<Op, kSrcAlpha, kDestAlpha, false, kZeroBackTakesSource>(c);
  });
  return 1;
}

#endif  // TVHAL_TVHAL_SIMDCOMP_COLOR_KERNELS_H
