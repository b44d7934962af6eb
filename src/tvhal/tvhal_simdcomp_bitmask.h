// The compositors that paint the set bits of a mask of one bit per pixel in one colour or gray level, at the
// mask alpha and an optional clip row: kinds 33 (gray with an alpha row), 34 (gray), 35 (onto a mask), 36 (4-byte
// pixels with alpha), 37 (as 36, stored red first), 38 (3- or 4-byte pixels without alpha) and 39 (as 38, red
// first). Pixels of clear bits keep their values.
#ifndef TVHAL_TVHAL_SIMDCOMP_BITMASK_H
#define TVHAL_TVHAL_SIMDCOMP_BITMASK_H

#include <cstdint>

#include "tvhal/tvhal_simdcomp.h"
#include "tvhal/tvhal_simdcomp_maskfill.h"

class CTVHAL_SIMDComp_BitMask2Graya : public CTVHAL_SIMDComp_MaskFill {
 public:
  CTVHAL_SIMDComp_BitMask2Graya() : CTVHAL_SIMDComp_MaskFill(kBitMask, kDestGraya, false) {}
};

class CTVHAL_SIMDComp_BitMask2Gray : public CTVHAL_SIMDComp_MaskFill {
 public:
  CTVHAL_SIMDComp_BitMask2Gray() : CTVHAL_SIMDComp_MaskFill(kBitMask, kDestGray, false) {}
};

class CTVHAL_SIMDComp_BitMask2Mask : public CTVHAL_SIMDComp_MaskFill {
 public:
  CTVHAL_SIMDComp_BitMask2Mask() : CTVHAL_SIMDComp_MaskFill(kBitMask, kDestMask, false) {}
};

// 4-byte destinations with alpha in byte 3 (kinds 36 and 37).
class CTVHAL_SIMDComp_BitMask2Argb_Base : public CTVHAL_SIMDComp_MaskFill {
 protected:
  explicit CTVHAL_SIMDComp_BitMask2Argb_Base(bool rgbByteOrder)
      : CTVHAL_SIMDComp_MaskFill(kBitMask, kDestArgb, rgbByteOrder) {}
};

class CTVHAL_SIMDComp_BitMask2Argb : public CTVHAL_SIMDComp_BitMask2Argb_Base {
 public:
  CTVHAL_SIMDComp_BitMask2Argb() : CTVHAL_SIMDComp_BitMask2Argb_Base(false) {}
};

class CTVHAL_SIMDComp_BitMask2Argb_RgbByteOrder : public CTVHAL_SIMDComp_BitMask2Argb_Base {
 public:
  CTVHAL_SIMDComp_BitMask2Argb_RgbByteOrder() : CTVHAL_SIMDComp_BitMask2Argb_Base(true) {}
};

// Opaque destinations (kinds 38 and 39).
class CTVHAL_SIMDComp_BitMask2Rgb_Base : public CTVHAL_SIMDComp_MaskFill {
 protected:
  explicit CTVHAL_SIMDComp_BitMask2Rgb_Base(bool rgbByteOrder)
      : CTVHAL_SIMDComp_MaskFill(kBitMask, kDestRgb, rgbByteOrder) {}
};

class CTVHAL_SIMDComp_BitMask2Rgb : public CTVHAL_SIMDComp_BitMask2Rgb_Base {
 public:
  CTVHAL_SIMDComp_BitMask2Rgb() : CTVHAL_SIMDComp_BitMask2Rgb_Base(false) {}
};

class CTVHAL_SIMDComp_BitMask2Rgb_RgbByteOrder : public CTVHAL_SIMDComp_BitMask2Rgb_Base {
 public:
  CTVHAL_SIMDComp_BitMask2Rgb_RgbByteOrder() : CTVHAL_SIMDComp_BitMask2Rgb_Base(true) {}
};

// The creators of kinds 33 to 39.
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_BitMask2Graya(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_BitMask2Gray(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_BitMask2Mask(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_BitMask2Argb(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_BitMask2Argb_RgbByteOrder(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_BitMask2Rgb(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_BitMask2Rgb_RgbByteOrder(int32_t blendType);

#endif  // TVHAL_TVHAL_SIMDCOMP_BITMASK_H
