/*
 * Creators of the bit-mask compositors, kinds 33 to 39. Each call allocates a new object with new.
 * That object's constructor fixes the bit mask, the destination kind and the byte order. The
 * blend-type argument is unnamed and never read.
 */
#include "tvhal/tvhal_simdcomp_bitmask.h"

CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_BitMask2Graya(int32_t) { return new CTVHAL_SIMDComp_BitMask2Graya; }
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_BitMask2Gray(int32_t) { return new CTVHAL_SIMDComp_BitMask2Gray; }
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_BitMask2Mask(int32_t) { return new CTVHAL_SIMDComp_BitMask2Mask; }
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_BitMask2Argb(int32_t) { return new CTVHAL_SIMDComp_BitMask2Argb; }
// This creator makes the same 4-byte alpha compositor as the one above, but it sets rgbByteOrder,
// so red is stored first.
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_BitMask2Argb_RgbByteOrder(int32_t) {
  return new CTVHAL_SIMDComp_BitMask2Argb_RgbByteOrder;
}
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_BitMask2Rgb(int32_t) { return new CTVHAL_SIMDComp_BitMask2Rgb; }
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_BitMask2Rgb_RgbByteOrder(int32_t) {
  return new CTVHAL_SIMDComp_BitMask2Rgb_RgbByteOrder;
}
