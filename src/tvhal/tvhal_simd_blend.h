// The SIMD layer's sixteen blend functions and the table that reaches them by blend number. A separable function
// works lane by lane on two source and two backdrop vectors of eight 16-bit channel values; a non-separable one
// on eight whole pixels given as one vector per colour channel. Every function gives exactly what the engine's
// scalar blend of the same number gives for channel values 0..255.
//
// The functions use SSE4.1 instructions: call them only where the processor check allows the SIMD layer.
#ifndef TVHAL_TVHAL_SIMD_BLEND_H
#define TVHAL_TVHAL_SIMD_BLEND_H

#include <emmintrin.h>

#include <cstdint>

#include "tvhal/tvhal_composite_numbers.h"

typedef void (*TVHAL_SIMD_SeparableBlendFn)(const __m128i* srcLow, const __m128i* srcHigh, const __m128i* backLow,
                                            const __m128i* backHigh, __m128i* outLow, __m128i* outHigh);
typedef void (*TVHAL_SIMD_NonSeparableBlendFn)(const __m128i* srcB, const __m128i* srcG, const __m128i* srcR,
                                               const __m128i* backB, const __m128i* backG, const __m128i* backR,
                                               __m128i* outB, __m128i* outG, __m128i* outR);

#define TVHAL_SIMD_SEPARABLE_BLEND(name)                                                                          \
  void name(const __m128i* srcLow, const __m128i* srcHigh, const __m128i* backLow, const __m128i* backHigh,      \
            __m128i* outLow, __m128i* outHigh)
#define TVHAL_SIMD_NONSEPARABLE_BLEND(name)                                                                      \
  void name(const __m128i* srcB, const __m128i* srcG, const __m128i* srcR, const __m128i* backB,                 \
            const __m128i* backG, const __m128i* backR, __m128i* outB, __m128i* outG, __m128i* outR)

TVHAL_SIMD_SEPARABLE_BLEND(TVHAL_SIMD_BlendNormal);
TVHAL_SIMD_SEPARABLE_BLEND(TVHAL_SIMD_BlendMultiply);
TVHAL_SIMD_SEPARABLE_BLEND(TVHAL_SIMD_BlendScreen);
// HardLight with source and backdrop exchanged.
TVHAL_SIMD_SEPARABLE_BLEND(TVHAL_SIMD_BlendOverlay);
TVHAL_SIMD_SEPARABLE_BLEND(TVHAL_SIMD_BlendDarken);
TVHAL_SIMD_SEPARABLE_BLEND(TVHAL_SIMD_BlendLighten);
TVHAL_SIMD_SEPARABLE_BLEND(TVHAL_SIMD_BlendColorDodge);
TVHAL_SIMD_SEPARABLE_BLEND(TVHAL_SIMD_BlendColorBurn);
TVHAL_SIMD_SEPARABLE_BLEND(TVHAL_SIMD_BlendHardLight);
TVHAL_SIMD_SEPARABLE_BLEND(TVHAL_SIMD_BlendSoftLight);
TVHAL_SIMD_SEPARABLE_BLEND(TVHAL_SIMD_BlendDifference);
TVHAL_SIMD_SEPARABLE_BLEND(TVHAL_SIMD_BlendExclusion);
TVHAL_SIMD_NONSEPARABLE_BLEND(TVHAL_SIMD_BlendHue);
TVHAL_SIMD_NONSEPARABLE_BLEND(TVHAL_SIMD_BlendSaturation);
TVHAL_SIMD_NONSEPARABLE_BLEND(TVHAL_SIMD_BlendColor);
TVHAL_SIMD_NONSEPARABLE_BLEND(TVHAL_SIMD_BlendLuminosity);

// One entry of the blend table: the entries up to Exclusion's hold the separable functions of the blend numbers
// Normal to Exclusion, the entries after them the non-separable functions of Hue to Luminosity; the other member
// stays null.
struct TVHAL_SIMD_BlendEntry {
  TVHAL_SIMD_SeparableBlendFn separable;
  TVHAL_SIMD_NonSeparableBlendFn nonSeparable;
};

enum : int32_t {
  // The entry of Hue, the first non-separable type.
  TVHAL_SIMD_BLEND_HUE_ENTRY = TVDIB_BLEND_EXCLUSION + 1,
  TVHAL_SIMD_BLEND_ENTRIES = TVHAL_SIMD_BLEND_HUE_ENTRY + TVDIB_BLEND_LUMINOSITY - TVDIB_BLEND_HUE + 1,
};
static_assert(TVHAL_SIMD_BLEND_ENTRIES == 16, "twelve separable and four non-separable blend functions");
extern const TVHAL_SIMD_BlendEntry TVHAL_SIMD_BlendFunctions[TVHAL_SIMD_BLEND_ENTRIES];

// The separable function of a blend number, or null when the number has none (anything outside Normal to
// Exclusion).
TVHAL_SIMD_SeparableBlendFn TVHAL_SIMD_GetSeparableBlend(int32_t blendType);
// The non-separable function of a blend number, or null when the number has none (anything outside Hue to
// Luminosity).
TVHAL_SIMD_NonSeparableBlendFn TVHAL_SIMD_GetNonSeparableBlend(int32_t blendType);

// 1 for the blend numbers that have a function (0..11 and 21..24).
int32_t TVHAL_SIMD_IsKnownBlend(int32_t blendType);

#endif  // TVHAL_TVHAL_SIMD_BLEND_H
