/*
 * Creators of the byte-mask compositors, kinds 40 to 47. Each call allocates a new object with
 * new, and its constructor fixes the byte mask, the destination kind and the byte order. The
 * blend-type argument is unnamed, so a mask fill never varies with it.
 */
#include "tvhal/tvhal_simdcomp_bytemask.h"

CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_ByteMask2Mask(int32_t) { return new CTVHAL_SIMDComp_ByteMask2Mask; }
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_ByteMask2Graya(int32_t) { return new CTVHAL_SIMDComp_ByteMask2Graya; }
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_ByteMask2Gray(int32_t) { return new CTVHAL_SIMDComp_ByteMask2Gray; }
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_ByteMask2Argb(int32_t) { return new CTVHAL_SIMDComp_ByteMask2Argb; }
// Kind 44 shares the alpha base with kind 43 but passes kDestRgba, for 3-byte pixels whose alpha
// comes from a separate row.
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_ByteMask2Rgba(int32_t) { return new CTVHAL_SIMDComp_ByteMask2Rgba; }
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_ByteMask2Argb_RgbByteOrder(int32_t) {
  return new CTVHAL_SIMDComp_ByteMask2Argb_RgbByteOrder;
}
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_ByteMask2Rgb(int32_t) { return new CTVHAL_SIMDComp_ByteMask2Rgb; }
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_ByteMask2Rgb_RgbByteOrder(int32_t) {
  return new CTVHAL_SIMDComp_ByteMask2Rgb_RgbByteOrder;
}
