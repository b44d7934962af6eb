// The compositors of a source with alpha onto a destination without alpha: kinds 9 and 11 (default byte order; a
// 4-byte source, or a 3-byte one with its alpha row; a 3- or 4-byte destination whose fourth byte comes back as
// it was) and kinds 20 and 22 (a 4-byte source onto a destination stored red first). The blending kinds 11 and 20
// are wrappers holding a separable implementation for blend types below 12 and a non-separable one otherwise;
// the no-blend kinds 9 and 22 mix the source in as it is.
#ifndef TVHAL_TVHAL_SIMDCOMP_ARGB2RGB_H
#define TVHAL_TVHAL_SIMDCOMP_ARGB2RGB_H

#include <cstdint>

#include "tvhal/tvhal_simdcomp.h"
#include "tvhal/tvhal_simdcomp_frame.h"

// The separable and no-blend implementations: 4-byte colour planes in the destination's byte order, the
// coverage from the source alpha plane (and the clip). They share one Composite and one GetResult.
class CTVHAL_SIMDComp_Context_Separate_Argb2Rgb_Base : public CTVHAL_SIMDContext_Base {
 public:
  int32_t Composite() override;
  int32_t GetResult(uint8_t* dest) override;

 protected:
  // Sets the compositor up: blend (or -1 without blending), the pixel sizes, and planes for a source whose
  // colours must be converted (3-byte pixels, or the exchange of blue and red when swap).
  int32_t InitPlanes(int32_t blend, int32_t w, int32_t srcChannels, int32_t dstChannels, bool swap);
  // Loads one row; the source alpha comes from srcExtraAlpha when alphaRowFirst and it is given, otherwise from
  // the pixels when they have 4 bytes and from srcExtraAlpha when they have 3.
  int32_t LoadRow(const uint8_t* src, uint8_t* dest, const uint8_t* clip, const uint8_t* srcExtraAlpha,
                  bool alphaRowFirst, bool swap);

  uint8_t* srcAlphaScratch = nullptr;
  uint8_t* clipScratch = nullptr;
};

// The non-separable implementations: one plane per colour channel, blue, green, red, whatever the destination's
// byte order.
class CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Base : public CTVHAL_SIMDContext_Base {
 public:
  int32_t Composite() override;

 protected:
  int32_t InitPlanes(int32_t blend, int32_t w, int32_t srcChannels, int32_t dstChannels);
  int32_t LoadRow(const uint8_t* src, uint8_t* dest, const uint8_t* clip, const uint8_t* srcExtraAlpha,
                  bool rgbOrder);
  int32_t StoreRow(uint8_t* dest, bool rgbOrder);

  uint8_t* srcAlphaScratch = nullptr;
  uint8_t* clipScratch = nullptr;
};

class CTVHAL_SIMDComp_Context_Separate_Argb2Rgb_Blend : public CTVHAL_SIMDComp_Context_Separate_Argb2Rgb_Base {
 public:
  int32_t Init(int32_t blendType, int32_t width, int32_t srcChannelNum, int32_t dstChannelNum,
               void* param) override;
  int32_t SetArgb2RgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                          const uint8_t* srcExtraAlpha) override;
};

class CTVHAL_SIMDComp_Context_Argb2Rgb_NoBlend : public CTVHAL_SIMDComp_Context_Separate_Argb2Rgb_Base {
 public:
  int32_t Init(int32_t blendType, int32_t width, int32_t srcChannelNum, int32_t dstChannelNum,
               void* param) override;
  int32_t SetArgb2RgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                          const uint8_t* srcExtraAlpha) override;
};

class CTVHAL_SIMDComp_Context_Separate_Argb2Rgb_Blend_RgbByteOrder
    : public CTVHAL_SIMDComp_Context_Separate_Argb2Rgb_Base {
 public:
  int32_t Init(int32_t blendType, int32_t width, int32_t srcChannelNum, int32_t dstChannelNum,
               void* param) override;
  int32_t SetLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip) override;
};

class CTVHAL_SIMDComp_Context_Argb2Rgb_NoBlend_RgbByteOrder : public CTVHAL_SIMDComp_Context_Separate_Argb2Rgb_Base {
 public:
  int32_t Init(int32_t blendType, int32_t width, int32_t srcChannelNum, int32_t dstChannelNum,
               void* param) override;
  int32_t SetLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip) override;
};

class CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Blend : public CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Base {
 public:
  int32_t Init(int32_t blendType, int32_t width, int32_t srcChannelNum, int32_t dstChannelNum,
               void* param) override;
  int32_t SetArgb2RgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                          const uint8_t* srcExtraAlpha) override;
  int32_t GetResult(uint8_t* dest) override;
};

class CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Blend_RgbByteOrder
    : public CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Base {
 public:
  int32_t Init(int32_t blendType, int32_t width, int32_t srcChannelNum, int32_t dstChannelNum,
               void* param) override;
  int32_t SetLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip) override;
  int32_t GetResult(uint8_t* dest) override;
};

class CTVHAL_SIMDComp_Context_Argb2Rgb_Blend : public CTVHAL_SIMDComp_Context_Wrapper {
 public:
  explicit CTVHAL_SIMDComp_Context_Argb2Rgb_Blend(int32_t blendType);
};

class CTVHAL_SIMDComp_Context_Argb2Rgb_Blend_RgbByteOrder : public CTVHAL_SIMDComp_Context_Wrapper {
 public:
  explicit CTVHAL_SIMDComp_Context_Argb2Rgb_Blend_RgbByteOrder(int32_t blendType);
};

// The creators of kinds 9, 11, 20 and 22.
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Argb2Rgb_NoBlend(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Argb2Rgb_Blend(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Argb2Rgb_Blend_RgbByteOrder(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Argb2Rgb_NoBlend_RgbByteOrder(int32_t blendType);

#endif  // TVHAL_TVHAL_SIMDCOMP_ARGB2RGB_H
