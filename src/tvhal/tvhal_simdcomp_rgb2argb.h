// The compositors of an opaque source (3-byte pixels, or 4-byte ones whose fourth byte is not read) onto a
// destination with alpha: kinds 6, 7 and 10 (default byte order; a 4-byte destination, or a 3-byte one with its
// alpha row) and kinds 19, 23 and 25 (a 4-byte destination stored red first). Kinds 6 and 19 take no clip, the
// others a clip row with every row. The blending kinds are wrappers holding a separable implementation for blend
// types below 12 and a non-separable one otherwise; the no-blend kinds 10 and 25 mix the source in as it is.
#ifndef TVHAL_TVHAL_SIMDCOMP_RGB2ARGB_H
#define TVHAL_TVHAL_SIMDCOMP_RGB2ARGB_H

#include <cstdint>

#include "tvhal/tvhal_simdcomp.h"
#include "tvhal/tvhal_simdcomp_frame.h"

// The separable and no-blend implementations: 4-byte colour planes in the destination's byte order and the
// destination alpha plane. They share one Composite; the kernels put each pixel's new alpha both into byte 3 of
// the destination colour plane and into the alpha plane, so every class writes back the same way.
class CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Basse : public CTVHAL_SIMDContext_Base {
 public:
  int32_t Composite() override;

 protected:
  // blend is -1 without blending; clipped: the class takes a clip row; swap: the source's blue and red are
  // exchanged into the destination's red-first order.
  int32_t InitPlanes(int32_t blend, int32_t w, int32_t srcChannels, int32_t dstChannels, bool clipped, bool swap);
  int32_t LoadRow(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* destExtraAlpha, bool swap);
  int32_t StoreRow(uint8_t* dest, uint8_t* destExtraAlpha);

  uint8_t* clipScratch = nullptr;
};

// The non-separable implementations: one plane per colour channel, blue, green, red, whatever the destination's
// byte order.
class CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Base : public CTVHAL_SIMDContext_Base {
 public:
  int32_t Composite() override;

 protected:
  int32_t InitPlanes(int32_t blend, int32_t w, int32_t srcChannels, int32_t dstChannels, bool clipped);
  int32_t LoadRow(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* destExtraAlpha, bool rgbOrder);
  int32_t StoreRow(uint8_t* dest, uint8_t* destExtraAlpha, bool rgbOrder);

  uint8_t* destAlphaScratch = nullptr;
  uint8_t* clipScratch = nullptr;
};

#define TVHAL_SIMDCOMP_RGB2ARGB_CLASS(name, base, rowSlot, resultSlot) \
  class name : public base {                                           \
   public:                                                             \
    int32_t Init(int32_t blendType, int32_t width, int32_t srcChannelNum, int32_t dstChannelNum, \
                 void* param) override;                                \
    rowSlot override;                                                  \
    resultSlot override;                                               \
  };
#define TVHAL_SIMDCOMP_RGB2ARGB_ROW \
  int32_t SetRgb2ArgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip, uint8_t* destExtraAlpha)
#define TVHAL_SIMDCOMP_LINE_ROW int32_t SetLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip)
#define TVHAL_SIMDCOMP_LINE_NOCLIP_ROW int32_t SetLineNoClip(const uint8_t* src, uint8_t* dest)
#define TVHAL_SIMDCOMP_WITH_ALPHA_RESULT int32_t GetResultWithAlpha(uint8_t* dest, uint8_t* destExtraAlpha)
#define TVHAL_SIMDCOMP_RESULT int32_t GetResult(uint8_t* dest)

TVHAL_SIMDCOMP_RGB2ARGB_CLASS(CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Blend_NoClip,
                              CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Basse, TVHAL_SIMDCOMP_RGB2ARGB_ROW,
                              TVHAL_SIMDCOMP_WITH_ALPHA_RESULT)
TVHAL_SIMDCOMP_RGB2ARGB_CLASS(CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Blend_Clip,
                              CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Basse, TVHAL_SIMDCOMP_RGB2ARGB_ROW,
                              TVHAL_SIMDCOMP_WITH_ALPHA_RESULT)
TVHAL_SIMDCOMP_RGB2ARGB_CLASS(CTVHAL_SIMDComp_Context_Rgb2Argb_NoBlend_Clip,
                              CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Basse, TVHAL_SIMDCOMP_RGB2ARGB_ROW,
                              TVHAL_SIMDCOMP_WITH_ALPHA_RESULT)
TVHAL_SIMDCOMP_RGB2ARGB_CLASS(CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Blend_NoClip_RgbByteOrder,
                              CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Basse, TVHAL_SIMDCOMP_LINE_NOCLIP_ROW,
                              TVHAL_SIMDCOMP_RESULT)
TVHAL_SIMDCOMP_RGB2ARGB_CLASS(CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Blend_Clip_RgbByteOrder,
                              CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Basse, TVHAL_SIMDCOMP_LINE_ROW,
                              TVHAL_SIMDCOMP_RESULT)
TVHAL_SIMDCOMP_RGB2ARGB_CLASS(CTVHAL_SIMDComp_Context_Rgb2Argb_NoBlend_Clip_RgbByteOrder,
                              CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Basse, TVHAL_SIMDCOMP_LINE_ROW,
                              TVHAL_SIMDCOMP_RESULT)
TVHAL_SIMDCOMP_RGB2ARGB_CLASS(CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Blend_NoClip,
                              CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Base, TVHAL_SIMDCOMP_RGB2ARGB_ROW,
                              TVHAL_SIMDCOMP_WITH_ALPHA_RESULT)
TVHAL_SIMDCOMP_RGB2ARGB_CLASS(CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Blend_Clip,
                              CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Base, TVHAL_SIMDCOMP_RGB2ARGB_ROW,
                              TVHAL_SIMDCOMP_WITH_ALPHA_RESULT)
TVHAL_SIMDCOMP_RGB2ARGB_CLASS(CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Blend_NoClip_RgbByteOrder,
                              CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Base, TVHAL_SIMDCOMP_LINE_NOCLIP_ROW,
                              TVHAL_SIMDCOMP_RESULT)
TVHAL_SIMDCOMP_RGB2ARGB_CLASS(CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Blend_Clip_RgbByteOrder,
                              CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Base, TVHAL_SIMDCOMP_LINE_ROW,
                              TVHAL_SIMDCOMP_RESULT)

#undef TVHAL_SIMDCOMP_RGB2ARGB_CLASS
#undef TVHAL_SIMDCOMP_RGB2ARGB_ROW
#undef TVHAL_SIMDCOMP_LINE_ROW
#undef TVHAL_SIMDCOMP_LINE_NOCLIP_ROW
#undef TVHAL_SIMDCOMP_WITH_ALPHA_RESULT
#undef TVHAL_SIMDCOMP_RESULT

class CTVHAL_SIMDComp_Context_Rgb2Argb_Blend_NoClip : public CTVHAL_SIMDComp_Context_Wrapper {
 public:
  explicit CTVHAL_SIMDComp_Context_Rgb2Argb_Blend_NoClip(int32_t blendType);
};

class CTVHAL_SIMDComp_Context_Rgb2Argb_Blend_Clip : public CTVHAL_SIMDComp_Context_Wrapper {
 public:
  explicit CTVHAL_SIMDComp_Context_Rgb2Argb_Blend_Clip(int32_t blendType);
};

class CTVHAL_SIMDComp_Context_Rgb2Argb_Blend_NoClip_RgbByteOrder : public CTVHAL_SIMDComp_Context_Wrapper {
 public:
  explicit CTVHAL_SIMDComp_Context_Rgb2Argb_Blend_NoClip_RgbByteOrder(int32_t blendType);
};

class CTVHAL_SIMDComp_Context_Rgb2Argb_Blend_Clip_RgbByteOrder : public CTVHAL_SIMDComp_Context_Wrapper {
 public:
  explicit CTVHAL_SIMDComp_Context_Rgb2Argb_Blend_Clip_RgbByteOrder(int32_t blendType);
};

// The creators of kinds 6, 7, 10, 19, 23 and 25.
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgb2Argb_Blend_NoClip(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgb2Argb_Blend_Clip(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgb2Argb_NoBlend_Clip(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgb2Argb_Blend_NoClip_RgbByteOrder(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgb2Argb_Blend_Clip_RgbByteOrder(int32_t blendType);
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgb2Argb_NoBlend_Clip_RgbByteOrder(int32_t blendType);

#endif  // TVHAL_TVHAL_SIMDCOMP_RGB2ARGB_H
