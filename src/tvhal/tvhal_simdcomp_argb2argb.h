// The compositors of a source with alpha over a destination with alpha, with any blend type and an optional clip
// row: kind 1 (default byte order, 3- or 4-byte pixels on either side with separate alpha rows for 3-byte ones)
// and kind 18 (4-byte pixels, the destination stored red first). Each kind is a wrapper holding a separable
// implementation for blend types below 12 and a non-separable one otherwise.
#ifndef TVHAL_TVHAL_SIMDCOMP_ARGB2ARGB_H
#define TVHAL_TVHAL_SIMDCOMP_ARGB2ARGB_H

#include <cstdint>

#include "tvhal/tvhal_pixel_rows.h"
#include "tvhal/tvhal_simdcomp.h"
#include "tvhal/tvhal_simdcomp_frame.h"

// The separable implementations share one Composite: 4-byte colour planes blended byte by byte.
class CTVHAL_SIMDComp_Context_Separate_Argb2Argb_Base : public CTVHAL_SIMDContext_Base {
 public:
  int32_t Composite() override;
};

// The non-separable implementations share one Composite: one plane per colour channel, blended pixel by pixel.
class CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb_Base : public CTVHAL_SIMDContext_Base {
 public:
  int32_t Composite() override;
};

// 4-byte rows on both sides are composited where they lie, at any width, by the pixel-row kernel of the
// instruction set in use (tvhal_pixel_rows.h): the colour planes are the rows themselves.
class CTVHAL_SIMDComp_Context_Separate_Argb2Argb : public CTVHAL_SIMDComp_Context_Separate_Argb2Argb_Base {
 public:
  int32_t Init(int32_t blendType, int32_t width, int32_t srcChannelNum, int32_t dstChannelNum,
               void* param) override;
  int32_t SetArgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* destExtraAlpha,
                      const uint8_t* srcExtraAlpha) override;
  int32_t GetResultWithAlpha(uint8_t* dest, uint8_t* destExtraAlpha) override;
  int32_t Composite() override;

 private:
  uint8_t* clipScratch = nullptr;
  TVHAL_ArgbOverArgbFn rowKernel = nullptr;
};

// As the separable class, 4-byte rows on both sides are composited where they lie by the pixel-row kernel.
class CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb : public CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb_Base {
 public:
  int32_t Init(int32_t blendType, int32_t width, int32_t srcChannelNum, int32_t dstChannelNum,
               void* param) override;
  int32_t SetArgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* destExtraAlpha,
                      const uint8_t* srcExtraAlpha) override;
  int32_t GetResultWithAlpha(uint8_t* dest, uint8_t* destExtraAlpha) override;
  int32_t Composite() override;

 private:
  TVHAL_ArgbOverArgbFn rowKernel = nullptr;
  uint8_t* srcAlphaScratch = nullptr;
  uint8_t* destAlphaScratch = nullptr;
  uint8_t* clipScratch = nullptr;
};

class CTVHAL_SIMDComp_Context_Separate_Argb2Argb_RgbByteOrder
    : public CTVHAL_SIMDComp_Context_Separate_Argb2Argb_Base {
 public:
  int32_t Init(int32_t blendType, int32_t width, int32_t srcChannelNum, int32_t dstChannelNum,
               void* param) override;
  int32_t SetLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip) override;
  int32_t GetResult(uint8_t* dest) override;

 private:
  uint8_t* clipScratch = nullptr;
};

class CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb_RgbByteOrder
    : public CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb_Base {
 public:
  int32_t Init(int32_t blendType, int32_t width, int32_t srcChannelNum, int32_t dstChannelNum,
               void* param) override;
  int32_t SetLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip) override;
  int32_t GetResult(uint8_t* dest) override;

 private:
  uint8_t* clipScratch = nullptr;
};

class CTVHAL_SIMDComp_Context_Argb2Argb : public CTVHAL_SIMDComp_Context_Wrapper {
 public:
  explicit CTVHAL_SIMDComp_Context_Argb2Argb(int32_t blendType);
};

class CTVHAL_SIMDComp_Context_Argb2Argb_RgbByteOrder : public CTVHAL_SIMDComp_Context_Wrapper {
 public:
  explicit CTVHAL_SIMDComp_Context_Argb2Argb_RgbByteOrder(int32_t blendType);
};

// The creators of kinds 1 and 18.
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Argb2Argb(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Argb2Argb_RgbByteOrder(int32_t blendType);

#endif  // TVHAL_TVHAL_SIMDCOMP_ARGB2ARGB_H
