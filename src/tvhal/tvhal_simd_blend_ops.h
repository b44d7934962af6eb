// The blend modes as inline operations, so that a kernel compiled for one blend type computes its blend in
// registers instead of calling through the blend table once per group of pixels. Each separable operation is
// written once over the vector type (16 or 32 bytes) and works lane by lane on 16-bit channel values of the
// source s and the backdrop b; each non-separable one on eight whole pixels given as one vector per colour
// channel. The table functions of tvhal_simd_blend.h are built from these same operations, and so are the
// compositors and the row kernels of every width, so all give the same values: the engine's integer results for
// channel values 0..255.
//
// SSE4.1 or AVX2 instructions, with internal linkage: only the *_sse41.cpp and *_avx2.cpp sources of this library
// (and tests that check the processor first) may include this header.
#ifndef TVHAL_TVHAL_SIMD_BLEND_OPS_H
#define TVHAL_TVHAL_SIMD_BLEND_OPS_H

#include <cstdint>

#include "tvhal/tvhal_composite_numbers.h"
#include "tvhal/tvhal_simd_lanes.h"

namespace tvhal_lanes {
namespace {

template <class V>
TVHAL_LANE V Multiply(V s, V b) {
  return Div255(Mul16(s, b));
}

template <class V>
TVHAL_LANE V Screen(V s, V b) {
  return Sub16(Add16(s, b), Multiply(s, b));
}

// s < 128: 2 s b / 255; otherwise the Screen of 2 s - 255 and b.
template <class V>
TVHAL_LANE V HardLight(V s, V b) {
  const V below = CmpGt16(C16<V, 128>(), s);
  const V twice = Add16(s, s);
  return Blend(Screen(SubsU16(twice, C16<V, 255>()), b), Multiply(twice, b), below);
}

// 255 where s is 255, else min(b * 255 / (255 - s), 255).
template <class V>
TVHAL_LANE V ColorDodge(V s, V b) {
  const V k255 = C16<V, 255>();
  const V q = MinU16(Quotient16(Mul16(b, k255), Sub16(k255, s)), k255);
  return Blend(q, k255, CmpEq16(s, k255));
}

// 0 where s is 0, else 255 - min((255 - b) * 255 / s, 255).
template <class V>
TVHAL_LANE V ColorBurn(V s, V b) {
  const V k255 = C16<V, 255>();
  const V q = MinU16(Quotient16(Mul16(Sub16(k255, b), k255), s), k255);
  return AndNot(CmpEq16(s, Zero<V>()), Sub16(k255, q));
}

// s < 128: b - (255 - 2 s) (255 - b) b / 65025 (two truncating divisions by 255 are one by 65025); otherwise
// b + (2 s - 255) (D(b) - b) / 255.
template <class V>
TVHAL_LANE V SoftLight(V s, V b) {
  const V zero = Zero<V>();
  const V k255 = C16<V, 255>();
  const V below = CmpGt16(C16<V, 128>(), s);
  const V twice = Add16(s, s);
  const V spread = Mul16(b, Sub16(k255, b));
  const V darkness = And(Sub16(k255, twice), C16<V, 0xFF>());
  const auto k65025 = ToF(Set32<V>(65025));
  const V lo = FromF(DivF(ToF(Mul32(UnpLo16(spread, zero), UnpLo16(darkness, zero))), k65025));
  const V hi = FromF(DivF(ToF(Mul32(UnpHi16(spread, zero), UnpHi16(darkness, zero))), k65025));
  const V darker = Sub16(b, PackUs32(lo, hi));
  const V d = PackUs32(SoftLight32(UnpLo16(b, zero)), SoftLight32(UnpHi16(b, zero)));
  const V lighter = Add16(b, Div255(Mul16(SubsU16(twice, k255), Sub16(d, b))));
  return Blend(lighter, darker, below);
}

template <class V>
TVHAL_LANE V Difference(V s, V b) {
  return Sub16(MaxU16(s, b), MinU16(s, b));
}

// s + b - 2 s b / 255, the doubled quotient taken from s b / 255 and its remainder.
template <class V>
TVHAL_LANE V Exclusion(V s, V b) {
  const V product = Mul16(s, b);
  const V q = Div255(product);
  const V remainder = Sub16(product, Mul16(q, C16<V, 255>()));
  const V twice = Sub16(Add16(q, q), CmpGt16(remainder, C16<V, 127>()));
  return Sub16(Add16(s, b), twice);
}

}  // namespace
}  // namespace tvhal_lanes

namespace {

// The separable operations. kTakesSource marks Normal, whose blend is the source itself: mixing it with the
// source by any alpha gives the source again, so kernels skip that step.
#define TVHAL_SIMD_SEPARABLE_OP(name, expr, takesSource) \
  struct name {                                           \
    static constexpr bool kTakesSource = takesSource;     \
    static constexpr bool kSeparable = true;              \
    template <class V>                                    \
    static TVHAL_LANE V Apply(V s, V b) {                 \
      return expr;                                        \
    }                                                     \
  };
TVHAL_SIMD_SEPARABLE_OP(TVHAL_SIMD_OpNormal, ((void)b, s), true)
TVHAL_SIMD_SEPARABLE_OP(TVHAL_SIMD_OpMultiply, tvhal_lanes::Multiply(s, b), false)
TVHAL_SIMD_SEPARABLE_OP(TVHAL_SIMD_OpScreen, tvhal_lanes::Screen(s, b), false)
TVHAL_SIMD_SEPARABLE_OP(TVHAL_SIMD_OpOverlay, tvhal_lanes::HardLight(b, s), false)
TVHAL_SIMD_SEPARABLE_OP(TVHAL_SIMD_OpDarken, tvhal_lanes::MinU16(s, b), false)
TVHAL_SIMD_SEPARABLE_OP(TVHAL_SIMD_OpLighten, tvhal_lanes::MaxU16(s, b), false)
TVHAL_SIMD_SEPARABLE_OP(TVHAL_SIMD_OpColorDodge, tvhal_lanes::ColorDodge(s, b), false)
TVHAL_SIMD_SEPARABLE_OP(TVHAL_SIMD_OpColorBurn, tvhal_lanes::ColorBurn(s, b), false)
TVHAL_SIMD_SEPARABLE_OP(TVHAL_SIMD_OpHardLight, tvhal_lanes::HardLight(s, b), false)
TVHAL_SIMD_SEPARABLE_OP(TVHAL_SIMD_OpSoftLight, tvhal_lanes::SoftLight(s, b), false)
TVHAL_SIMD_SEPARABLE_OP(TVHAL_SIMD_OpDifference, tvhal_lanes::Difference(s, b), false)
TVHAL_SIMD_SEPARABLE_OP(TVHAL_SIMD_OpExclusion, tvhal_lanes::Exclusion(s, b), false)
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

// The channels c (red, green, blue) given the saturation of the channels t, then the luminosity of the backdrop.
inline void TVHAL_SIMD_SaturationThenLuminosity(const __m128i* tR, const __m128i* tG, const __m128i* tB,
                                                const __m128i* cR, const __m128i* cG, const __m128i* cB,
                                                const __m128i* backB, const __m128i* backG, const __m128i* backR,
                                                __m128i* outB, __m128i* outG, __m128i* outR) {
  __m128i sat, lum, b, g, r;
  TVHAL_SIMD_Saturation(tR, tG, tB, &sat);
  TVHAL_SIMD_SetSaturation(&sat, cR, cG, cB, &b, &g, &r);
  TVHAL_SIMD_Luminosity16(backR, backB, backG, &lum);
  TVHAL_SIMD_SetLuminosity(&r, &g, &b, &lum, outB, outG, outR);
}

struct TVHAL_SIMD_OpHue {
  static void Apply(const __m128i* srcB, const __m128i* srcG, const __m128i* srcR, const __m128i* backB,
                    const __m128i* backG, const __m128i* backR, __m128i* outB, __m128i* outG, __m128i* outR) {
    TVHAL_SIMD_SaturationThenLuminosity(backR, backG, backB, srcR, srcG, srcB, backB, backG, backR, outB, outG, outR);
  }
};

struct TVHAL_SIMD_OpSaturation {
  static void Apply(const __m128i* srcB, const __m128i* srcG, const __m128i* srcR, const __m128i* backB,
                    const __m128i* backG, const __m128i* backR, __m128i* outB, __m128i* outG, __m128i* outR) {
    TVHAL_SIMD_SaturationThenLuminosity(srcR, srcG, srcB, backR, backG, backB, backB, backG, backR, outB, outG, outR);
  }
};

// Calls fn with the operation of a separable blend number (0..11); false for any other number.
template <class Fn>
bool TVHAL_SIMD_WithSeparableOp(int32_t blendType, Fn&& fn) {
  switch (blendType) {
    case TVDIB_BLEND_NORMAL:
      fn(TVHAL_SIMD_OpNormal());
      return true;
    case TVDIB_BLEND_MULTIPLY:
      fn(TVHAL_SIMD_OpMultiply());
      return true;
    case TVDIB_BLEND_SCREEN:
      fn(TVHAL_SIMD_OpScreen());
      return true;
    case TVDIB_BLEND_OVERLAY:
      fn(TVHAL_SIMD_OpOverlay());
      return true;
    case TVDIB_BLEND_DARKEN:
      fn(TVHAL_SIMD_OpDarken());
      return true;
    case TVDIB_BLEND_LIGHTEN:
      fn(TVHAL_SIMD_OpLighten());
      return true;
    case TVDIB_BLEND_COLORDODGE:
      fn(TVHAL_SIMD_OpColorDodge());
      return true;
    case TVDIB_BLEND_COLORBURN:
      fn(TVHAL_SIMD_OpColorBurn());
      return true;
    case TVDIB_BLEND_HARDLIGHT:
      fn(TVHAL_SIMD_OpHardLight());
      return true;
    case TVDIB_BLEND_SOFTLIGHT:
      fn(TVHAL_SIMD_OpSoftLight());
      return true;
    case TVDIB_BLEND_DIFFERENCE:
      fn(TVHAL_SIMD_OpDifference());
      return true;
    case TVDIB_BLEND_EXCLUSION:
      fn(TVHAL_SIMD_OpExclusion());
      return true;
    default: return false;
  }
}

// Calls fn with the operation of a non-separable blend number (21..24); false for any other number.
template <class Fn>
bool TVHAL_SIMD_WithNonSeparableOp(int32_t blendType, Fn&& fn) {
  switch (blendType) {
    case TVDIB_BLEND_HUE:
      fn(TVHAL_SIMD_OpHue());
      return true;
    case TVDIB_BLEND_SATURATION:
      fn(TVHAL_SIMD_OpSaturation());
      return true;
    case TVDIB_BLEND_COLOR:
      fn(TVHAL_SIMD_OpColor());
      return true;
    case TVDIB_BLEND_LUMINOSITY:
      fn(TVHAL_SIMD_OpLuminosity());
      return true;
    default: return false;
  }
}

}  // namespace

#endif  // TVHAL_TVHAL_SIMD_BLEND_OPS_H
