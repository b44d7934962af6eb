// The compositors onto 8-bit masks: the source's coverage (its alpha, or full for an opaque source) joined to the
// mask as a + d - a d / 255, scaled by the clip row when one is given. Kinds 2 (alpha row that may be absent),
// 3 (alpha in byte 3 of 4-byte pixels), 4 (alpha row) and 5 (opaque source).
#ifndef TVHAL_TVHAL_SIMDCOMP_MASK_H
#define TVHAL_TVHAL_SIMDCOMP_MASK_H

#include <cstdint>

#include "tvhal/tvhal_simdcomp.h"

// What the four share: the planes (mask, clip, source alpha), the kernels and the write-back.
class CTVHAL_SIMDComp_Context_Mask : public CTVHAL_SIMDContext_Base {
 public:
  int32_t Init(int32_t blendType, int32_t width, int32_t srcChannelNum, int32_t dstChannelNum,
               void* param) override;
  int32_t Composite() override;
  int32_t GetResult(uint8_t* dest) override;

 protected:
  // Points the mask, clip and source alpha planes at this row's data: the caller's rows in place, the scratch
  // copies otherwise; a null row leaves its plane null. Returns 0 without a mask row.
  int32_t LoadRows(const uint8_t* srcAlpha, uint8_t* dest, const uint8_t* clip);

  uint8_t* srcAlphaScratch = nullptr;
  uint8_t* destAlphaScratch = nullptr;
  uint8_t* clipScratch = nullptr;
};

class CTVHAL_SIMDComp_Comtext_Cmyka2Mask : public CTVHAL_SIMDComp_Context_Mask {
 public:
  int32_t SetLine(const uint8_t* srcAlpha, uint8_t* dest, const uint8_t* clip) override;
};

class CTVHAL_SIMDComp_Context_Argb2Mask : public CTVHAL_SIMDComp_Context_Mask {
 public:
  int32_t SetLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip) override;
};

class CTVHAL_SIMDComp_Context_Rgba2Mask : public CTVHAL_SIMDComp_Context_Mask {
 public:
  int32_t SetLine(const uint8_t* srcAlpha, uint8_t* dest, const uint8_t* clip) override;
};

class CTVHAL_SIMDComp_Context_Rgb2Mask : public CTVHAL_SIMDComp_Context_Mask {
 public:
  int32_t SetRgb2MaskLine(uint8_t* dest, const uint8_t* clip) override;
};

// The creators of kinds 2 to 5.
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Cmyka2Mask(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Argb2Mask(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgba2Mask(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgb2Mask(int32_t blendType);

#endif  // TVHAL_TVHAL_SIMDCOMP_MASK_H
