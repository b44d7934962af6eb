// The compositor that lays a solid colour at one alpha over one RGB row at a time (kind 48), the row-by-row form
// of filling a rectangle with a translucent colour. It is fed through SetRectLine and answers only
// GetResultWithAlpha; the engine's own composites do not ask for it.
#ifndef TVHAL_TVHAL_SIMDCOMP_RECT_H
#define TVHAL_TVHAL_SIMDCOMP_RECT_H

#include <cstdint>

#include "tvhal/tvhal_simdcomp.h"

class CTVHAL_SIMDComp_DIBitmapCompositeRect : public CTVHAL_SIMDContext_Base {
 public:
  // dstChannelNum 4 means 4-byte pixels, any other value 3-byte pixels.
  int32_t Init(int32_t blendType, int32_t width, int32_t srcChannelNum, int32_t dstChannelNum,
               void* param) override;
  int32_t Release() override;
  // color: three bytes that go into bytes 0..2 of each pixel, in the destination's byte order. With
  // destAlphaSwitch present the destination's alpha (byte 3, or destExtraAlpha for 3-byte pixels) takes part and
  // is written back; without, 4-byte pixels come out opaque.
  int32_t SetRectLine(const uint8_t* color, uint8_t* dest, uint8_t* destExtraAlpha, const void* destAlphaSwitch,
                      const void* unused, int32_t alpha) override;
  int32_t Composite() override;
  int32_t GetResultWithAlpha(uint8_t* dest, uint8_t* destExtraAlpha) override;

  const void* destAlphaSwitch = nullptr;

 private:
  uint8_t* colorScratch_ = nullptr;
  uint8_t* alphaScratch_ = nullptr;
  bool lineSet_ = false;
};

CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_DIBitmapCompositeRect(int32_t blendType);

#endif  // TVHAL_TVHAL_SIMDCOMP_RECT_H
