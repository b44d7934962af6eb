/*
 * Composites rows of 3- or 4-byte colour pixels onto 3- or 4-byte colour pixels through the SSE4.1
 * kernels, in one of two shapes. The separable classes keep each row as 4-byte pixels, and the
 * non-separable classes split each row into one byte plane per colour. For every row the engine
 * calls Init once, then LoadRow, Composite and GetResult in that order. LoadRow fills the planes
 * or points them at the caller's rows, Composite blends them, and GetResult writes the destination
 * planes back. In the RgbByteOrder classes the source and destination hold red and blue in
 * opposite bytes: the separable path swaps the source into the destination's order, and the
 * non-separable path routes the destination's first and third bytes through the other colour
 * planes.
 */
#include "tvhal/tvhal_simdcomp_rgb2rgb.h"

#include "tvhal/tvhal_simd_blend.h"
#include "tvhal/tvhal_simd_blend_ops.h"
#include "tvhal/tvhal_simdcomp_color_kernels.h"
#include "tvhal/tvhal_simdcomp_kernel_ops.h"

// Returns 1 when rows of w pixels can be composited and 0 otherwise. blendType becomes -1 for the
// no-blend classes, so nothing later picks a blend for them.
int32_t CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Base::Init(int32_t blend, int32_t w, int32_t srcChannels,
                                                            int32_t dstChannels, void*) {
  // Blend types without a separable function and pixel sizes other than 3 and 4 are refused: the engine then
  // composites the call with its scalar rows. The no-blend classes blend nothing, whatever they are given.
  if (blend_ && !TVHAL_SIMD_GetSeparableBlend(blend)) return 0;
  if (!TVHAL_SIMDComp_IsPixelSize(srcChannels) || !TVHAL_SIMDComp_IsPixelSize(dstChannels)) return 0;
  blendType = blend_ ? blend : -1;
  srcChannelNum = srcChannels;
  dstChannelNum = dstChannels;
  // A width that is a multiple of 16 gets only the planes its rows are widened into. The source
  // plane is allocated when a 3-byte source is widened or a reordered one is swapped. A 3-byte
  // destination gets its colour plane, and a 4-byte destination gets a 1-byte alpha plane instead.
  // Every other width gets all four planes.
  if (w % 16 == 0) {
    TVHAL_SIMDComp_Plane planes[2];
    int32_t count = 0;
    if (srcChannels == 3 || rgbByteOrder_) planes[count++] = {&srcColorPlane, 4};
    planes[count++] =
        dstChannels == 3 ? TVHAL_SIMDComp_Plane{&destColorPlane, 4} : TVHAL_SIMDComp_Plane{&destAlphaPlane, 1};
    if (!TVHAL_SIMDComp_AllocPlanes(this, w, planes, count, 0, nullptr)) return 0;
  } else {
    const TVHAL_SIMDComp_Plane planes[4] = {
        {&destColorPlane, 4}, {&srcColorPlane, 4}, {&clipPlane, 1}, {&destAlphaPlane, 1}};
    if (!TVHAL_SIMDComp_AllocPlanes(this, w, planes, 4, 0, nullptr)) return 0;
  }
  // LoadRow later points srcColorPlane and destColorPlane at the caller's own rows when working in
  // place. The allocated planes are therefore remembered here, so each row is widened or copied
  // into them and not into whatever the planes pointed at last.
  srcScratch_ = srcColorPlane;
  destScratch_ = destColorPlane;
  clipScratch_ = clipPlane;
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Base::LoadRow(const uint8_t* src, uint8_t* dest, const uint8_t* clip) {
  // Fails without Init's scratch block or without either row. A 4-byte source still goes through
  // the widening call when rgbByteOrder_ is set, because its bytes must be reordered.
  if (!scratchBlock || !src || !dest) return 0;
  if (rgbByteOrder_ || srcChannelNum == 3) {
    // The source's blue and red are exchanged into the destination's order on the way.
    TVHAL_SIMDComp_Widen3To4(srcScratch_, src, srcChannelNum, width, rgbByteOrder_);
    srcColorPlane = srcScratch_;
  } else if (inPlace) {
    // In place, a 4-byte source in the destination's order is read where it lies, with no copy.
    srcColorPlane = TVHAL_SIMDComp_RowPlane(src);
  } else {
    TVHAL_SIMDComp_CopyBytes(srcScratch_, src, 4 * width);
    srcColorPlane = srcScratch_;
  }
  if (dstChannelNum == 3) {
    // A 3-byte destination is widened into scratch even in place, and GetResult narrows it back
    // into the caller's row.
    TVHAL_SIMDComp_Widen3To4(destScratch_, dest, 3, width, false);
    destColorPlane = destScratch_;
  } else if (inPlace) {
    // In place, the kernel writes straight into the caller's 4-byte row, so GetResult has nothing
    // to copy.
    destColorPlane = dest;
  } else {
    TVHAL_SIMDComp_CopyBytes(destScratch_, dest, 4 * width);
    destColorPlane = destScratch_;
  }
  TVHAL_SIMDComp_LoadClip(this, clipScratch_, clip);
  return 1;
}

// The blend is chosen once per row, outside the kernel's loop. A row without clip and without blending takes the
// source's colours.
int32_t CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Base::Composite() {
  return TVHAL_SIMDComp_CompositeSeparate<false, false, false>(this);
}

int32_t CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Base::GetResult(uint8_t* dest) {
  if (!scratchBlock || !dest) return 0;
  // A 4-byte destination is copied back from scratch only when it was copied in; in place, the
  // kernel already wrote it.
  if (dstChannelNum == 3)
    TVHAL_SIMDComp_Narrow4To3(dest, destColorPlane, 3, width);
  else if (!inPlace)
    TVHAL_SIMDComp_CopyBytes(dest, destColorPlane, 4 * width);
  return 1;
}

// Accepts only blend types that have a non-separable function, and pixel sizes 3 or 4. Every plane
// is one byte a pixel, whatever the pixel size.
int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Base::Init(int32_t blend, int32_t w, int32_t srcChannels,
                                                                int32_t dstChannels, void*) {
  if (!TVHAL_SIMD_GetNonSeparableBlend(blend) || !TVHAL_SIMDComp_IsPixelSize(srcChannels) ||
      !TVHAL_SIMDComp_IsPixelSize(dstChannels))
    return 0;
  blendType = blend;
  srcChannelNum = srcChannels;
  dstChannelNum = dstChannels;
  const TVHAL_SIMDComp_Plane planes[7] = {{&srcPlaneB, 1},  {&srcPlaneG, 1},  {&srcPlaneR, 1}, {&destPlaneB, 1},
                                          {&destPlaneG, 1}, {&destPlaneR, 1}, {&clipPlane, 1}};
  if (!TVHAL_SIMDComp_AllocPlanes(this, w, planes, 7, 0, nullptr)) return 0;
  clipScratch_ = clipPlane;
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Base::LoadRow(const uint8_t* src, uint8_t* dest,
                                                                   const uint8_t* clip) {
  if (!scratchBlock || !src || !dest) return 0;
  // Bytes 0, 1 and 2 are taken from each pixel of srcChannelNum bytes, so a 4-byte pixel's byte 3
  // is skipped.
  TVHAL_SIMDComp_ExtractChannel(srcPlaneB, src, srcChannelNum, 0, width);
  TVHAL_SIMDComp_ExtractChannel(srcPlaneG, src, srcChannelNum, 1, width);
  TVHAL_SIMDComp_ExtractChannel(srcPlaneR, src, srcChannelNum, 2, width);
  // With rgbByteOrder_ the destination's bytes 0 and 2 trade planes, so both rows meet in the
  // source's order.
  TVHAL_SIMDComp_ExtractChannel(rgbByteOrder_ ? destPlaneR : destPlaneB, dest, dstChannelNum, 0, width);
  TVHAL_SIMDComp_ExtractChannel(destPlaneG, dest, dstChannelNum, 1, width);
  TVHAL_SIMDComp_ExtractChannel(rgbByteOrder_ ? destPlaneB : destPlaneR, dest, dstChannelNum, 2, width);
  TVHAL_SIMDComp_LoadClip(this, clipScratch_, clip);
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Base::Composite() {
  return TVHAL_SIMDComp_CompositeNoneSeparate<false, false, false>(this);
}

// Byte 3 of a 4-byte destination is not written.
int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Base::GetResult(uint8_t* dest) {
  if (!scratchBlock || !dest) return 0;
  // The same byte-to-plane mapping as LoadRow, so a pixel the blend leaves unchanged returns to
  // the same bytes.
  TVHAL_SIMDComp_InsertChannel(dest, rgbByteOrder_ ? destPlaneR : destPlaneB, dstChannelNum, 0, width);
  TVHAL_SIMDComp_InsertChannel(dest, destPlaneG, dstChannelNum, 1, width);
  TVHAL_SIMDComp_InsertChannel(dest, rgbByteOrder_ ? destPlaneB : destPlaneR, dstChannelNum, 2, width);
  return 1;
}

// The wrapper holds the compositor that TVHAL_SIMDComp_MakeImplementation builds for blend from
// the separable and non-separable classes named here.
CTVHAL_SIMDComp_Context_Rgb2Rgb_Blend_NoClip::CTVHAL_SIMDComp_Context_Rgb2Rgb_Blend_NoClip(int32_t blend)
    : CTVHAL_SIMDComp_Context_Wrapper(
          TVHAL_SIMDComp_MakeImplementation<CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Blend_NoClip,
                                            CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Blend_NoClip>(blend)) {}

CTVHAL_SIMDComp_Context_Rgb2Rgb_Blend_Clip::CTVHAL_SIMDComp_Context_Rgb2Rgb_Blend_Clip(int32_t blend)
    : CTVHAL_SIMDComp_Context_Wrapper(
          TVHAL_SIMDComp_MakeImplementation<CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Blend_Clip,
                                            CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Blend_Clip>(blend)) {}

CTVHAL_SIMDComp_Context_Rgb2Rgb_Blend_NoClip_RgbByteOrder::CTVHAL_SIMDComp_Context_Rgb2Rgb_Blend_NoClip_RgbByteOrder(
    int32_t blend)
    : CTVHAL_SIMDComp_Context_Wrapper(
          TVHAL_SIMDComp_MakeImplementation<CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Blend_NoClip_RgbByteOrder,
                                            CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Blend_NoClip_RgbByteOrder>(
              blend)) {}

CTVHAL_SIMDComp_Context_Rgb2Rgb_Blend_Clip_RgbByteOrder::CTVHAL_SIMDComp_Context_Rgb2Rgb_Blend_Clip_RgbByteOrder(
    int32_t blend)
    : CTVHAL_SIMDComp_Context_Wrapper(
          TVHAL_SIMDComp_MakeImplementation<CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Blend_Clip_RgbByteOrder,
                                            CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Blend_Clip_RgbByteOrder>(
              blend)) {}

CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgb2Rgb_Blend_NoClip(int32_t blendType) {
  return new CTVHAL_SIMDComp_Context_Rgb2Rgb_Blend_NoClip(blendType);
}

CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgb2Rgb_Blend_Clip(int32_t blendType) {
  return new CTVHAL_SIMDComp_Context_Rgb2Rgb_Blend_Clip(blendType);
}

// The no-blend creators ignore the blend type they are given.
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgb2Rgb_NoBlend_Clip(int32_t) {
  return new CTVHAL_SIMDComp_Context_Rgb2Rgb_NoBlend_Clip;
}

CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgb2Rgb_Blend_NoClip_RgbByteOrder(int32_t blendType) {
  return new CTVHAL_SIMDComp_Context_Rgb2Rgb_Blend_NoClip_RgbByteOrder(blendType);
}

CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgb2Rgb_Blend_Clip_RgbByteOrder(int32_t blendType) {
  return new CTVHAL_SIMDComp_Context_Rgb2Rgb_Blend_Clip_RgbByteOrder(blendType);
}

CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgb2Rgb_NoBlend_Clip_RgbByteOrder(int32_t) {
  return new CTVHAL_SIMDComp_Context_Rgb2Rgb_NoBlend_Clip_RgbByteOrder;
}
