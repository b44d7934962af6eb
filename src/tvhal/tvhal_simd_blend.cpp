/*
 * Implements the separable and non-separable blend modes on SSE registers of 16-bit lanes and
 * exposes them through one table indexed by blend type. Separable modes take low and high halves
 * of source and backdrop and run the same lane-wise formula on each half. Non-separable modes take
 * blue, green and red vectors and chain the saturation and luminosity helpers. Callers fetch a
 * function by integer type through the two getters and get null when the type has no row or the
 * row's slot is empty.
 */
#include "tvhal/tvhal_simd_blend.h"

#include "tvhal/tvhal_simd_lanes.h"

// The SIMD layer's own copy of the SoftLight term D(b).
const uint8_t TVHAL_SIMD_SoftLightTable[256] = {
    0, 3, 7, 11, 15, 18, 22, 25, 29, 32, 35, 38, 41, 44, 47, 50,
    53, 55, 58, 60, 63, 65, 67, 70, 72, 74, 76, 78, 80, 82, 84, 86,
    87, 89, 91, 92, 94, 96, 97, 99, 100, 101, 103, 104, 105, 107, 108, 109,
    110, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126,
    128, 129, 130, 131, 132, 133, 134, 135, 135, 136, 137, 138, 139, 140, 141, 142,
    143, 144, 145, 145, 146, 147, 148, 149, 150, 151, 151, 152, 153, 154, 155, 156,
    156, 157, 158, 159, 160, 160, 161, 162, 163, 164, 164, 165, 166, 167, 167, 168,
    169, 170, 170, 171, 172, 173, 173, 174, 175, 176, 176, 177, 178, 179, 179, 180,
    181, 181, 182, 183, 183, 184, 185, 186, 186, 187, 188, 188, 189, 190, 190, 191,
    192, 192, 193, 194, 194, 195, 196, 196, 197, 198, 198, 199, 199, 200, 201, 201,
    202, 203, 203, 204, 204, 205, 206, 206, 207, 208, 208, 209, 209, 210, 211, 211,
    212, 212, 213, 214, 214, 215, 215, 216, 217, 217, 218, 218, 219, 220, 220, 221,
    221, 222, 222, 223, 224, 224, 225, 225, 226, 226, 227, 228, 228, 229, 229, 230,
    230, 231, 231, 232, 233, 233, 234, 234, 235, 235, 236, 236, 237, 237, 238, 238,
    239, 240, 240, 241, 241, 242, 242, 243, 243, 244, 244, 245, 245, 246, 246, 247,
    247, 248, 248, 249, 249, 250, 250, 251, 251, 252, 252, 253, 253, 254, 254, 255,
};

namespace {

// Lanes hold 0..255, so the product is at most 65025 and still fits an unsigned 16-bit lane; for
// example, 255 * 255 = 65025 divides back to 255.
inline __m128i Multiply(__m128i s, __m128i b) {
  const __m128i product = _mm_mullo_epi16(s, b);
  return TVHAL_SIMD_DivideBy255(&product);
}

// s + b - s b / 255; with s = b = 255 this gives 510 - 255 = 255.
inline __m128i Screen(__m128i s, __m128i b) { return _mm_sub_epi16(_mm_add_epi16(s, b), Multiply(s, b)); }

// s < 128: 2 s b / 255; otherwise the Screen of 2 s - 255 and b.
inline __m128i HardLight(__m128i s, __m128i b) {
  // All-ones where s is 127 or less, which selects the multiply branch below.
  const __m128i below = _mm_cmpgt_epi16(_mm_set1_epi16(128), s);
  const __m128i twice = _mm_add_epi16(s, s);
  // For s of 128 or more, 2 s can exceed 255 and this product overflows, but the mask discards
  // those lanes.
  const __m128i multiplied = Multiply(twice, b);
  // Saturating subtraction yields 0 for s below 128 and 2 s - 255 otherwise; for s = 200, b = 100
  // this is Screen(145, 100), about 245 - 56.9.
  const __m128i screened = Screen(_mm_subs_epu16(twice, TVHAL_SIMD_255()), b);
  // One masked term is always zero, so the saturating add simply selects the branch per lane.
  return _mm_adds_epu16(_mm_and_si128(below, multiplied), _mm_andnot_si128(below, screened));
}

// Where s is 255 the result is 255; elsewhere min(b * 255 / (255 - s), 255).
inline __m128i ColorDodge(__m128i s, __m128i b) {
  const __m128i k255 = TVHAL_SIMD_255();
  const __m128i num = _mm_mullo_epi16(b, k255);
  const __m128i den = _mm_sub_epi16(k255, s);
  const __m128i quotient = _mm_min_epi16(TVHAL_SIMD_Divide(&num, &den), k255);
  // Compared bytewise against 0x00FF, so every lane below 256 gets its high byte set and lanes
  // where s is 255 become 0xFFFF.
  const __m128i full = _mm_cmpeq_epi8(s, k255);
  // The final AND clears that stray high byte, leaving 255 where s is 255 and the clamped quotient
  // elsewhere.
  return _mm_and_si128(_mm_or_si128(full, quotient), k255);
}

// Where s is 0 the result is 0; elsewhere 255 - min((255 - b) * 255 / s, 255).
inline __m128i ColorBurn(__m128i s, __m128i b) {
  const __m128i k255 = TVHAL_SIMD_255();
  const __m128i num = _mm_mullo_epi16(_mm_sub_epi16(k255, b), k255);
  // For s = 200, b = 200: 55 * 255 = 14025, divided by 200 gives about 70, so the result is about
  // 185.
  const __m128i quotient = _mm_min_epi16(TVHAL_SIMD_Divide(&num, &s), k255);
  // Bytewise compare: lanes with s = 0 become 0xFFFF, the rest get only the high byte set, which
  // the closing ANDs remove.
  const __m128i none = _mm_cmpeq_epi8(s, _mm_setzero_si128());
  return _mm_and_si128(_mm_andnot_si128(none, _mm_sub_epi16(k255, quotient)), k255);
}

// s < 128: b - b (255 - b) (255 - 2 s) / 255 / 255; otherwise b + (2 s - 255) (D(b) - b) / 255.
inline __m128i SoftLight(__m128i s, __m128i b) {
  const __m128i k255 = TVHAL_SIMD_255();
  const __m128i below = _mm_cmpgt_epi16(_mm_set1_epi16(128), s);
  const __m128i twice = _mm_add_epi16(s, s);
  // b (255 - b) peaks at 127 * 128 = 16256, so it fits a 16-bit lane.
  const __m128i spread = _mm_mullo_epi16(b, _mm_sub_epi16(k255, b));
  const __m128i darkness = _mm_sub_epi16(k255, twice);
  // Unsigned saturation keeps the darkened value from going below 0.
  const __m128i darker = _mm_subs_epu16(b, TVHAL_SIMD_MulTwoDiv255Squared(&spread, &darkness));
  const __m128i d = TVHAL_SIMD_SoftLightLookup(&b);
  // Both factors saturate at 0, so lanes with s below 128, or with D(b) under b, add nothing.
  const __m128i lift = _mm_mullo_epi16(_mm_subs_epu16(twice, k255), _mm_subs_epu16(d, b));
  const __m128i lighter = _mm_add_epi16(b, TVHAL_SIMD_DivideBy255(&lift));
  // The mask picks the darker branch for s below 128 and the lighter branch otherwise.
  return _mm_or_si128(_mm_and_si128(below, darker), _mm_andnot_si128(below, lighter));
}

// Max minus min gives |s - b|; for s = 30, b = 200 the result is 170.
inline __m128i Difference(__m128i s, __m128i b) { return _mm_subs_epu16(_mm_max_epi16(s, b), _mm_min_epi16(s, b)); }

// s + b - 2 s b / 255, the doubled product divided as s b / 127.5.
inline __m128i Exclusion(__m128i s, __m128i b) {
  const __m128i product = _mm_mullo_epi16(s, b);
  const __m128 half = _mm_set1_ps(127.5f);
  // With s = b = 255: 65025 / 127.5 = 510, so the result is 510 - 510 = 0; the saturating
  // subtraction clamps at 0.
  return _mm_subs_epu16(_mm_add_epi16(s, b), TVHAL_SIMD_DivideByFloats(&product, &half));
}

}  // namespace

// The source halves are copied unchanged and the backdrop is ignored.
TVHAL_SIMD_SEPARABLE_BLEND(TVHAL_SIMD_BlendNormal) {
  (void)backLow;
  (void)backHigh;
  *outLow = *srcLow;
  *outHigh = *srcHigh;
}

// Defines a separable blend that applies op to the low halves and then to the high halves.
#define TVHAL_SIMD_LANEWISE(name, op)    \
  TVHAL_SIMD_SEPARABLE_BLEND(name) {     \
    *outLow = op(*srcLow, *backLow);     \
    *outHigh = op(*srcHigh, *backHigh);  \
  }

TVHAL_SIMD_LANEWISE(TVHAL_SIMD_BlendMultiply, Multiply)
TVHAL_SIMD_LANEWISE(TVHAL_SIMD_BlendScreen, Screen)
TVHAL_SIMD_LANEWISE(TVHAL_SIMD_BlendDarken, _mm_min_epi16)
TVHAL_SIMD_LANEWISE(TVHAL_SIMD_BlendLighten, _mm_max_epi16)
TVHAL_SIMD_LANEWISE(TVHAL_SIMD_BlendColorDodge, ColorDodge)
TVHAL_SIMD_LANEWISE(TVHAL_SIMD_BlendColorBurn, ColorBurn)
TVHAL_SIMD_LANEWISE(TVHAL_SIMD_BlendHardLight, HardLight)
TVHAL_SIMD_LANEWISE(TVHAL_SIMD_BlendSoftLight, SoftLight)
TVHAL_SIMD_LANEWISE(TVHAL_SIMD_BlendDifference, Difference)
TVHAL_SIMD_LANEWISE(TVHAL_SIMD_BlendExclusion, Exclusion)

#undef TVHAL_SIMD_LANEWISE

TVHAL_SIMD_SEPARABLE_BLEND(TVHAL_SIMD_BlendOverlay) {
  // Passes the backdrop halves in the first two argument slots and the source halves in the next
  // two.
  TVHAL_SIMD_BlendHardLight(backLow, backHigh, srcLow, srcHigh, outLow, outHigh);
}

TVHAL_SIMD_NONSEPARABLE_BLEND(TVHAL_SIMD_BlendColor) {
  __m128i lum;
  // The luminosity is taken from the backdrop channels and then applied to the source channels,
  // which are written to the outputs.
  TVHAL_SIMD_Luminosity16(backR, backB, backG, &lum);
  TVHAL_SIMD_SetLuminosity(srcR, srcG, srcB, &lum, outB, outG, outR);
}

TVHAL_SIMD_NONSEPARABLE_BLEND(TVHAL_SIMD_BlendLuminosity) {
  // Reuses BlendColor, passing the backdrop triple first and the source triple second.
  TVHAL_SIMD_BlendColor(backB, backG, backR, srcB, srcG, srcR, outB, outG, outR);
}

TVHAL_SIMD_NONSEPARABLE_BLEND(TVHAL_SIMD_BlendHue) {
  __m128i sat, lum, b, g, r;
  TVHAL_SIMD_Saturation(backR, backG, backB, &sat);
  // The backdrop's saturation is applied to the source channels, giving temporaries that then
  // receive the backdrop luminosity.
  TVHAL_SIMD_SetSaturation(&sat, srcR, srcG, srcB, &b, &g, &r);
  TVHAL_SIMD_Luminosity16(backR, backB, backG, &lum);
  TVHAL_SIMD_SetLuminosity(&r, &g, &b, &lum, outB, outG, outR);
}

TVHAL_SIMD_NONSEPARABLE_BLEND(TVHAL_SIMD_BlendSaturation) {
  __m128i sat, lum, b, g, r;
  TVHAL_SIMD_Saturation(srcR, srcG, srcB, &sat);
  // The source's saturation is applied to the backdrop channels, and then the backdrop luminosity
  // is applied to the result.
  TVHAL_SIMD_SetSaturation(&sat, backR, backG, backB, &b, &g, &r);
  TVHAL_SIMD_Luminosity16(backR, backB, backG, &lum);
  TVHAL_SIMD_SetLuminosity(&r, &g, &b, &lum, outB, outG, outR);
}

// Rows 0 to 11 fill only the separable slot and rows 12 to 15 only the non-separable slot.
const TVHAL_SIMD_BlendEntry TVHAL_SIMD_BlendFunctions[TVHAL_SIMD_BLEND_ENTRIES] = {
    {TVHAL_SIMD_BlendNormal, nullptr},     {TVHAL_SIMD_BlendMultiply, nullptr},
    {TVHAL_SIMD_BlendScreen, nullptr},     {TVHAL_SIMD_BlendOverlay, nullptr},
    {TVHAL_SIMD_BlendDarken, nullptr},     {TVHAL_SIMD_BlendLighten, nullptr},
    {TVHAL_SIMD_BlendColorDodge, nullptr}, {TVHAL_SIMD_BlendColorBurn, nullptr},
    {TVHAL_SIMD_BlendHardLight, nullptr},  {TVHAL_SIMD_BlendSoftLight, nullptr},
    {TVHAL_SIMD_BlendDifference, nullptr}, {TVHAL_SIMD_BlendExclusion, nullptr},
    {nullptr, TVHAL_SIMD_BlendHue},        {nullptr, TVHAL_SIMD_BlendSaturation},
    {nullptr, TVHAL_SIMD_BlendColor},      {nullptr, TVHAL_SIMD_BlendLuminosity},
};

TVHAL_SIMD_SeparableBlendFn TVHAL_SIMD_GetSeparableBlend(int32_t blendType) {
  // Out-of-range types return null, and so do rows 12 to 15 because their separable slot is empty;
  // type 3 returns Overlay.
  if (blendType < 0 || blendType >= TVHAL_SIMD_BLEND_ENTRIES) return nullptr;
  return TVHAL_SIMD_BlendFunctions[blendType].separable;
}

TVHAL_SIMD_NonSeparableBlendFn TVHAL_SIMD_GetNonSeparableBlend(int32_t blendType) {
  // Type numbers are shifted down by 9 to give the row, so 21 reads row 12 (Hue) and 24 reads row
  // 15 (Luminosity).
  const int32_t entry = blendType - 9;
  if (blendType < 9 || entry >= TVHAL_SIMD_BLEND_ENTRIES) return nullptr;
  return TVHAL_SIMD_BlendFunctions[entry].nonSeparable;
}

int32_t TVHAL_SIMD_IsKnownBlend(int32_t blendType) {
  // Returns 1 when either getter finds a function, so type 3 gives 1 and -1 gives 0.
  return TVHAL_SIMD_GetSeparableBlend(blendType) || TVHAL_SIMD_GetNonSeparableBlend(blendType) ? 1 : 0;
}
