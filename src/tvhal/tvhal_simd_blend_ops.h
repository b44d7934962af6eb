// The blend modes as inline operations, so that a kernel compiled for one blend type computes its blend in
// registers instead of calling through the blend table once per group of pixels. Each separable operation
// works lane by lane on eight 16-bit channel values of the source s and the backdrop b; each non-separable one
// on eight whole pixels given as one vector per colour channel. The table functions of tvhal_simd_blend.h are
// built from these same operations, so both give the same values.
//
// SSE4.1 instructions: only the *_sse41.cpp sources of this library (and tests that check the processor first)
// may include this header.
#ifndef TVHAL_TVHAL_SIMD_BLEND_OPS_H
#define TVHAL_TVHAL_SIMD_BLEND_OPS_H

#include <cstdint>

#include "tvhal/tvhal_simd_lanes.h"

inline __m128i TVHAL_SIMD_MultiplyLanes(__m128i s, __m128i b) {
  const __m128i product = _mm_mullo_epi16(s, b);
  return TVHAL_SIMD_DivideBy255(&product);
}

inline __m128i TVHAL_SIMD_ScreenLanes(__m128i s, __m128i b) {
  return _mm_sub_epi16(_mm_add_epi16(s, b), TVHAL_SIMD_MultiplyLanes(s, b));
}

// s < 128: 2 s b / 255; otherwise the Screen of 2 s - 255 and b.
inline __m128i TVHAL_SIMD_HardLightLanes(__m128i s, __m128i b) {
  const __m128i below = _mm_cmpgt_epi16(_mm_set1_epi16(128), s);
  const __m128i twice = _mm_add_epi16(s, s);
  const __m128i multiplied = TVHAL_SIMD_MultiplyLanes(twice, b);
  const __m128i screened = TVHAL_SIMD_ScreenLanes(_mm_subs_epu16(twice, TVHAL_SIMD_255()), b);
  return _mm_adds_epu16(_mm_and_si128(below, multiplied), _mm_andnot_si128(below, screened));
}

// Where s is 255 the result is 255; elsewhere min(b * 255 / (255 - s), 255).
inline __m128i TVHAL_SIMD_ColorDodgeLanes(__m128i s, __m128i b) {
  const __m128i k255 = TVHAL_SIMD_255();
  const __m128i num = _mm_mullo_epi16(b, k255);
  const __m128i den = _mm_sub_epi16(k255, s);
  const __m128i quotient = _mm_min_epi16(TVHAL_SIMD_Divide(&num, &den), k255);
  const __m128i full = _mm_cmpeq_epi8(s, k255);
  return _mm_and_si128(_mm_or_si128(full, quotient), k255);
}

// Where s is 0 the result is 0; elsewhere 255 - min((255 - b) * 255 / s, 255).
inline __m128i TVHAL_SIMD_ColorBurnLanes(__m128i s, __m128i b) {
  const __m128i k255 = TVHAL_SIMD_255();
  const __m128i num = _mm_mullo_epi16(_mm_sub_epi16(k255, b), k255);
  const __m128i quotient = _mm_min_epi16(TVHAL_SIMD_Divide(&num, &s), k255);
  const __m128i none = _mm_cmpeq_epi8(s, _mm_setzero_si128());
  return _mm_and_si128(_mm_andnot_si128(none, _mm_sub_epi16(k255, quotient)), k255);
}

// s < 128: b - b (255 - b) (255 - 2 s) / 255 / 255; otherwise b + (2 s - 255) (D(b) - b) / 255.
inline __m128i TVHAL_SIMD_SoftLightLanes(__m128i s, __m128i b) {
  const __m128i k255 = TVHAL_SIMD_255();
  const __m128i below = _mm_cmpgt_epi16(_mm_set1_epi16(128), s);
  const __m128i twice = _mm_add_epi16(s, s);
  const __m128i spread = _mm_mullo_epi16(b, _mm_sub_epi16(k255, b));
  const __m128i darkness = _mm_sub_epi16(k255, twice);
  const __m128i darker = _mm_subs_epu16(b, TVHAL_SIMD_MulTwoDiv255Squared(&spread, &darkness));
  const __m128i d = TVHAL_SIMD_SoftLightLookup(&b);
  const __m128i lift = _mm_mullo_epi16(_mm_subs_epu16(twice, k255), _mm_subs_epu16(d, b));
  const __m128i lighter = _mm_add_epi16(b, TVHAL_SIMD_DivideBy255(&lift));
  return _mm_or_si128(_mm_and_si128(below, darker), _mm_andnot_si128(below, lighter));
}

inline __m128i TVHAL_SIMD_DifferenceLanes(__m128i s, __m128i b) {
  return _mm_subs_epu16(_mm_max_epi16(s, b), _mm_min_epi16(s, b));
}

// s + b - 2 s b / 255: the doubled quotient is twice s b / 255 plus one where the remainder is 128 or more.
inline __m128i TVHAL_SIMD_ExclusionLanes(__m128i s, __m128i b) {
  const __m128i product = _mm_mullo_epi16(s, b);
  const __m128i quotient = TVHAL_SIMD_DivideBy255(&product);
  const __m128i remainder = _mm_sub_epi16(product, _mm_mullo_epi16(quotient, TVHAL_SIMD_255()));
  const __m128i twice =
      _mm_sub_epi16(_mm_add_epi16(quotient, quotient), _mm_cmpgt_epi16(remainder, _mm_set1_epi16(127)));
  return _mm_sub_epi16(_mm_add_epi16(s, b), twice);
}

// The separable operations. kTakesSource marks Normal, whose blend is the source itself: mixing it with the
// source by any alpha gives the source again, so kernels skip that step.
#define TVHAL_SIMD_SEPARABLE_OP(name, expr, takesSource)                        \
  struct name {                                                                  \
    static constexpr bool kTakesSource = takesSource;                            \
    static __m128i Apply(__m128i s, __m128i b) { return expr; }                  \
  };
TVHAL_SIMD_SEPARABLE_OP(TVHAL_SIMD_OpNormal, ((void)b, s), true)
TVHAL_SIMD_SEPARABLE_OP(TVHAL_SIMD_OpMultiply, TVHAL_SIMD_MultiplyLanes(s, b), false)
TVHAL_SIMD_SEPARABLE_OP(TVHAL_SIMD_OpScreen, TVHAL_SIMD_ScreenLanes(s, b), false)
TVHAL_SIMD_SEPARABLE_OP(TVHAL_SIMD_OpOverlay, TVHAL_SIMD_HardLightLanes(b, s), false)
TVHAL_SIMD_SEPARABLE_OP(TVHAL_SIMD_OpDarken, _mm_min_epi16(s, b), false)
TVHAL_SIMD_SEPARABLE_OP(TVHAL_SIMD_OpLighten, _mm_max_epi16(s, b), false)
TVHAL_SIMD_SEPARABLE_OP(TVHAL_SIMD_OpColorDodge, TVHAL_SIMD_ColorDodgeLanes(s, b), false)
TVHAL_SIMD_SEPARABLE_OP(TVHAL_SIMD_OpColorBurn, TVHAL_SIMD_ColorBurnLanes(s, b), false)
TVHAL_SIMD_SEPARABLE_OP(TVHAL_SIMD_OpHardLight, TVHAL_SIMD_HardLightLanes(s, b), false)
TVHAL_SIMD_SEPARABLE_OP(TVHAL_SIMD_OpSoftLight, TVHAL_SIMD_SoftLightLanes(s, b), false)
TVHAL_SIMD_SEPARABLE_OP(TVHAL_SIMD_OpDifference, TVHAL_SIMD_DifferenceLanes(s, b), false)
TVHAL_SIMD_SEPARABLE_OP(TVHAL_SIMD_OpExclusion, TVHAL_SIMD_ExclusionLanes(s, b), false)
#undef TVHAL_SIMD_SEPARABLE_OP

// The non-separable operations: (srcB, srcG, srcR, backB, backG, backR) in, blended blue, green, red out.
struct TVHAL_SIMD_OpColor {
  static void Apply(const __m128i* srcB, const __m128i* srcG, const __m128i* srcR, const __m128i* backB,
                    const __m128i* backG, const __m128i* backR, __m128i* outB, __m128i* outG, __m128i* outR) {
    __m128i lum;
    TVHAL_SIMD_Luminosity16(backR, backB, backG, &lum);
    TVHAL_SIMD_SetLuminosity(srcR, srcG, srcB, &lum, outB, outG, outR);
  }
};

struct TVHAL_SIMD_OpLuminosity {
  static void Apply(const __m128i* srcB, const __m128i* srcG, const __m128i* srcR, const __m128i* backB,
                    const __m128i* backG, const __m128i* backR, __m128i* outB, __m128i* outG, __m128i* outR) {
    TVHAL_SIMD_OpColor::Apply(backB, backG, backR, srcB, srcG, srcR, outB, outG, outR);
  }
};

struct TVHAL_SIMD_OpHue {
  static void Apply(const __m128i* srcB, const __m128i* srcG, const __m128i* srcR, const __m128i* backB,
                    const __m128i* backG, const __m128i* backR, __m128i* outB, __m128i* outG, __m128i* outR) {
    __m128i sat, lum, b, g, r;
    TVHAL_SIMD_Saturation(backR, backG, backB, &sat);
    TVHAL_SIMD_SetSaturation(&sat, srcR, srcG, srcB, &b, &g, &r);
    TVHAL_SIMD_Luminosity16(backR, backB, backG, &lum);
    TVHAL_SIMD_SetLuminosity(&r, &g, &b, &lum, outB, outG, outR);
  }
};

struct TVHAL_SIMD_OpSaturation {
  static void Apply(const __m128i* srcB, const __m128i* srcG, const __m128i* srcR, const __m128i* backB,
                    const __m128i* backG, const __m128i* backR, __m128i* outB, __m128i* outG, __m128i* outR) {
    __m128i sat, lum, b, g, r;
    TVHAL_SIMD_Saturation(srcR, srcG, srcB, &sat);
    TVHAL_SIMD_SetSaturation(&sat, backR, backG, backB, &b, &g, &r);
    TVHAL_SIMD_Luminosity16(backR, backB, backG, &lum);
    TVHAL_SIMD_SetLuminosity(&r, &g, &b, &lum, outB, outG, outR);
  }
};

// Calls fn with the operation of a separable blend number (0..11); false for any other number.
template <class Fn>
bool TVHAL_SIMD_WithSeparableOp(int32_t blendType, Fn&& fn) {
  switch (blendType) {
    case 0: fn(TVHAL_SIMD_OpNormal()); return true;
    case 1: fn(TVHAL_SIMD_OpMultiply()); return true;
    case 2: fn(TVHAL_SIMD_OpScreen()); return true;
    case 3: fn(TVHAL_SIMD_OpOverlay()); return true;
    case 4: fn(TVHAL_SIMD_OpDarken()); return true;
    case 5: fn(TVHAL_SIMD_OpLighten()); return true;
    case 6: fn(TVHAL_SIMD_OpColorDodge()); return true;
    case 7: fn(TVHAL_SIMD_OpColorBurn()); return true;
    case 8: fn(TVHAL_SIMD_OpHardLight()); return true;
    case 9: fn(TVHAL_SIMD_OpSoftLight()); return true;
    case 10: fn(TVHAL_SIMD_OpDifference()); return true;
    case 11: fn(TVHAL_SIMD_OpExclusion()); return true;
    default: return false;
  }
}

// Calls fn with the operation of a non-separable blend number (21..24); false for any other number.
template <class Fn>
bool TVHAL_SIMD_WithNonSeparableOp(int32_t blendType, Fn&& fn) {
  switch (blendType) {
    case 21: fn(TVHAL_SIMD_OpHue()); return true;
    case 22: fn(TVHAL_SIMD_OpSaturation()); return true;
    case 23: fn(TVHAL_SIMD_OpColor()); return true;
    case 24: fn(TVHAL_SIMD_OpLuminosity()); return true;
    default: return false;
  }
}

#endif  // TVHAL_TVHAL_SIMD_BLEND_OPS_H
