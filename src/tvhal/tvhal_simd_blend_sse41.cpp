/*
 * Builds the sixteen table blend functions from the inline operations of tvhal_simd_blend_ops.h,
 * fills the blend table and maps blend numbers to its entries. Separable functions apply their
 * operation to the low and high vectors in turn, while non-separable ones hand all nine channel
 * pointers to theirs unchanged. The two lookups check a number's range before indexing, so an
 * unknown number gives null instead of a read outside the table. The SoftLight table that the lane
 * header declares extern is defined here.
 */
#include "tvhal/tvhal_simd_blend.h"

#include "tvhal/tvhal_simd_blend_ops.h"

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

// The low and high halves go through the operation separately, so no lane of one half affects the
// other.
#define TVHAL_SIMD_LANEWISE(name, op)           \
  TVHAL_SIMD_SEPARABLE_BLEND(name) {            \
    *outLow = op::Apply(*srcLow, *backLow);     \
    *outHigh = op::Apply(*srcHigh, *backHigh);  \
  }

// Overlay is left out of this list and defined below from HardLight.
TVHAL_SIMD_LANEWISE(TVHAL_SIMD_BlendNormal, TVHAL_SIMD_OpNormal)
TVHAL_SIMD_LANEWISE(TVHAL_SIMD_BlendMultiply, TVHAL_SIMD_OpMultiply)
TVHAL_SIMD_LANEWISE(TVHAL_SIMD_BlendScreen, TVHAL_SIMD_OpScreen)
TVHAL_SIMD_LANEWISE(TVHAL_SIMD_BlendDarken, TVHAL_SIMD_OpDarken)
TVHAL_SIMD_LANEWISE(TVHAL_SIMD_BlendLighten, TVHAL_SIMD_OpLighten)
TVHAL_SIMD_LANEWISE(TVHAL_SIMD_BlendColorDodge, TVHAL_SIMD_OpColorDodge)
TVHAL_SIMD_LANEWISE(TVHAL_SIMD_BlendColorBurn, TVHAL_SIMD_OpColorBurn)
TVHAL_SIMD_LANEWISE(TVHAL_SIMD_BlendHardLight, TVHAL_SIMD_OpHardLight)
TVHAL_SIMD_LANEWISE(TVHAL_SIMD_BlendSoftLight, TVHAL_SIMD_OpSoftLight)
TVHAL_SIMD_LANEWISE(TVHAL_SIMD_BlendDifference, TVHAL_SIMD_OpDifference)
TVHAL_SIMD_LANEWISE(TVHAL_SIMD_BlendExclusion, TVHAL_SIMD_OpExclusion)

#undef TVHAL_SIMD_LANEWISE

TVHAL_SIMD_SEPARABLE_BLEND(TVHAL_SIMD_BlendOverlay) {
  // Passing the backdrop pair where HardLight takes the source, and the source pair where it takes
  // the backdrop, gives Overlay: the same HardLight(b, s) as TVHAL_SIMD_OpOverlay.
  TVHAL_SIMD_BlendHardLight(backLow, backHigh, srcLow, srcHigh, outLow, outHigh);
}

// The function only forwards its pointers, so the operation's channel order (blue, green, red) is
// the table's.
#define TVHAL_SIMD_PIXELWISE(name, op)                                                 \
  TVHAL_SIMD_NONSEPARABLE_BLEND(name) {                                                \
    op::Apply(srcB, srcG, srcR, backB, backG, backR, outB, outG, outR);                \
  }

TVHAL_SIMD_PIXELWISE(TVHAL_SIMD_BlendHue, TVHAL_SIMD_OpHue)
TVHAL_SIMD_PIXELWISE(TVHAL_SIMD_BlendSaturation, TVHAL_SIMD_OpSaturation)
TVHAL_SIMD_PIXELWISE(TVHAL_SIMD_BlendColor, TVHAL_SIMD_OpColor)
TVHAL_SIMD_PIXELWISE(TVHAL_SIMD_BlendLuminosity, TVHAL_SIMD_OpLuminosity)

#undef TVHAL_SIMD_PIXELWISE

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
  // Entry index equals blend number for 0..11; without this check, 12..15 would reach entries
  // whose separable member is null, and other numbers would read outside the table.
  if (blendType < TVDIB_BLEND_NORMAL || blendType > TVDIB_BLEND_EXCLUSION) return nullptr;
  return TVHAL_SIMD_BlendFunctions[blendType].separable;
}

TVHAL_SIMD_NonSeparableBlendFn TVHAL_SIMD_GetNonSeparableBlend(int32_t blendType) {
  if (blendType < TVDIB_BLEND_HUE || blendType > TVDIB_BLEND_LUMINOSITY) return nullptr;
  // Non-separable numbers are shifted down onto the entries after Exclusion's: Hue 21 gives 21 -
  // 21 + 12 = 12, and Luminosity 24 gives 15, the last entry.
  return TVHAL_SIMD_BlendFunctions[blendType - TVDIB_BLEND_HUE + TVHAL_SIMD_BLEND_HUE_ENTRY].nonSeparable;
}

int32_t TVHAL_SIMD_IsKnownBlend(int32_t blendType) {
  // The two ranges do not overlap, so at most one lookup succeeds; 15, for example, fails both and
  // gives 0.
  return TVHAL_SIMD_GetSeparableBlend(blendType) || TVHAL_SIMD_GetNonSeparableBlend(blendType) ? 1 : 0;
}
