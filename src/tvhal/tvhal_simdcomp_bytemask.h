// The compositors that paint a mask of one byte per pixel (the coverage) in one colour or gray level: kinds 40
// (onto a mask), 41 (gray with an alpha row), 42 (gray), 43 (4-byte pixels with alpha), 44 (3-byte pixels with an
// alpha row), 45 (as 43, stored red first), 46 (3- or 4-byte pixels without alpha) and 47 (as 46, red first).
// Every pixel takes its result: an uncovered pixel keeps its values, except that a transparent one takes the
// colour (or gray level) and stays transparent.
#ifndef TVHAL_TVHAL_SIMDCOMP_BYTEMASK_H
#define TVHAL_TVHAL_SIMDCOMP_BYTEMASK_H

#include <cstdint>

#include "tvhal/tvhal_simdcomp.h"
#include "tvhal/tvhal_simdcomp_maskfill.h"

class CTVHAL_SIMDComp_ByteMask2Mask : public CTVHAL_SIMDComp_MaskFill {
 public:
  CTVHAL_SIMDComp_ByteMask2Mask() : CTVHAL_SIMDComp_MaskFill(kByteMask, kDestMask, false) {}
};

class CTVHAL_SIMDComp_ByteMask2Graya : public CTVHAL_SIMDComp_MaskFill {
 public:
  CTVHAL_SIMDComp_ByteMask2Graya() : CTVHAL_SIMDComp_MaskFill(kByteMask, kDestGraya, false) {}
};

class CTVHAL_SIMDComp_ByteMask2Gray : public CTVHAL_SIMDComp_MaskFill {
 public:
  CTVHAL_SIMDComp_ByteMask2Gray() : CTVHAL_SIMDComp_MaskFill(kByteMask, kDestGray, false) {}
};

// Destinations with alpha (kinds 43 to 45).
class CTVHAL_SIMDComp_ByteMask2Argb_Base : public CTVHAL_SIMDComp_MaskFill {
 protected:
  CTVHAL_SIMDComp_ByteMask2Argb_Base(Dest dest, bool rgbByteOrder)
      : CTVHAL_SIMDComp_MaskFill(kByteMask, dest, rgbByteOrder) {}
};

class CTVHAL_SIMDComp_ByteMask2Argb : public CTVHAL_SIMDComp_ByteMask2Argb_Base {
 public:
  CTVHAL_SIMDComp_ByteMask2Argb() : CTVHAL_SIMDComp_ByteMask2Argb_Base(kDestArgb, false) {}
};

class CTVHAL_SIMDComp_ByteMask2Rgba : public CTVHAL_SIMDComp_ByteMask2Argb_Base {
 public:
  CTVHAL_SIMDComp_ByteMask2Rgba() : CTVHAL_SIMDComp_ByteMask2Argb_Base(kDestRgba, false) {}
};

class CTVHAL_SIMDComp_ByteMask2Argb_RgbByteOrder : public CTVHAL_SIMDComp_ByteMask2Argb_Base {
 public:
  CTVHAL_SIMDComp_ByteMask2Argb_RgbByteOrder() : CTVHAL_SIMDComp_ByteMask2Argb_Base(kDestArgb, true) {}
};

// Opaque destinations (kinds 46 and 47).
class CTVHAL_SIMDComp_ByteMask2Rgb_Base : public CTVHAL_SIMDComp_MaskFill {
 protected:
  explicit CTVHAL_SIMDComp_ByteMask2Rgb_Base(bool rgbByteOrder)
      : CTVHAL_SIMDComp_MaskFill(kByteMask, kDestRgb, rgbByteOrder) {}
};

class CTVHAL_SIMDComp_ByteMask2Rgb : public CTVHAL_SIMDComp_ByteMask2Rgb_Base {
 public:
  CTVHAL_SIMDComp_ByteMask2Rgb() : CTVHAL_SIMDComp_ByteMask2Rgb_Base(false) {}
};

class CTVHAL_SIMDComp_ByteMask2Rgb_RgbByteOrder : public CTVHAL_SIMDComp_ByteMask2Rgb_Base {
 public:
  CTVHAL_SIMDComp_ByteMask2Rgb_RgbByteOrder() : CTVHAL_SIMDComp_ByteMask2Rgb_Base(true) {}
};

// The creators of kinds 40 to 47.
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_ByteMask2Mask(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_ByteMask2Graya(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_ByteMask2Gray(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_ByteMask2Argb(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_ByteMask2Rgba(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_ByteMask2Argb_RgbByteOrder(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_ByteMask2Rgb(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_ByteMask2Rgb_RgbByteOrder(int32_t blendType);

#endif  // TVHAL_TVHAL_SIMDCOMP_BYTEMASK_H
