#include "tvhal/tvhal_simdcomp_rect.h"

#include "tvhal/tvhal_simdcomp_fill_kernels.h"
#include "tvhal/tvhal_simdcomp_frame.h"

using namespace tvhal_fill;

int32_t CTVHAL_SIMDComp_DIBitmapCompositeRect::Init(int32_t, int32_t w, int32_t, int32_t dstChannels, void*) {
  dstChannelNum = dstChannels;
  // One 4-byte colour plane, whose byte 3 carries the destination alpha through the kernel; in place, 4-byte rows
  // are composited in the caller's row and only a small block marks the context as initialised.
  const TVHAL_SIMDComp_Plane planes[2] = {{&colorScratch_, 4}, {&alphaScratch_, 1}};
  if (w % 16 == 0 && dstChannels == 4) return TVHAL_SIMDComp_AllocPlanes(this, w, planes + 1, 1, 0, nullptr);
  return TVHAL_SIMDComp_AllocPlanes(this, w, planes, 1, 0, nullptr);
}

int32_t CTVHAL_SIMDComp_DIBitmapCompositeRect::Release() {
  colorScratch_ = alphaScratch_ = nullptr;
  lineSet_ = false;
  return CTVHAL_SIMDContext_Base::Release();
}

int32_t CTVHAL_SIMDComp_DIBitmapCompositeRect::SetRectLine(const uint8_t* color, uint8_t* dest,
                                                          uint8_t* destExtraAlpha, const void* alphaSwitch,
                                                          const void*, int32_t alpha) {
  lineSet_ = false;
  if (!scratchBlock || !color || !dest || (alphaSwitch && dstChannelNum != 4 && !destExtraAlpha)) return 0;
  color0 = color[0];
  color1 = color[1];
  color2 = color[2];
  maskAlpha = alpha;
  destAlphaSwitch = alphaSwitch;
  LoadPixelRow(this, dest, colorScratch_, alphaSwitch && dstChannelNum != 4 ? destExtraAlpha : nullptr);
  lineSet_ = true;
  return 1;
}

int32_t CTVHAL_SIMDComp_DIBitmapCompositeRect::Composite() {
  if (!lineSet_) return 0;
  if (destAlphaSwitch) SeparateKernel<TVHAL_SIMD_OpNormal, kCoverFull, false, kByte3Alpha, true, false>(this);
  else SeparateKernel<TVHAL_SIMD_OpNormal, kCoverFull, false, kByte3Opaque, false, false>(this);
  return 1;
}

int32_t CTVHAL_SIMDComp_DIBitmapCompositeRect::GetResultWithAlpha(uint8_t* dest, uint8_t* destExtraAlpha) {
  if (!lineSet_ || !dest || (destAlphaSwitch && dstChannelNum != 4 && !destExtraAlpha)) return 0;
  // The kernel has written each pixel's alpha, or 255, into byte 3 of the plane.
  StorePixelRow(this, dest, destAlphaSwitch && dstChannelNum != 4 ? destExtraAlpha : nullptr);
  return 1;
}

CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_DIBitmapCompositeRect(int32_t) {
  return new CTVHAL_SIMDComp_DIBitmapCompositeRect;
}
