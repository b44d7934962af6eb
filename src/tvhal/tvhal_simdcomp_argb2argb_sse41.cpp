/*
 * Composites a source with alpha over a destination with alpha, as kinds 1 and 18. Each row goes
 * through SetLine or SetArgbLine, then Composite, then GetResult or GetResultWithAlpha. Init
 * allocates scratch planes for what the rows cannot supply themselves, and fewer when the width is
 * a multiple of 16. When both sides of kind 1 have 4-byte pixels, the rows go to a pixel-row
 * kernel that blends the destination row directly, so loading and storing are skipped. Otherwise
 * rows are split or widened into planes, blended there and written back.
 */
#include "tvhal/tvhal_simdcomp_argb2argb.h"

#include "tvcrt/tv_assert.h"
#include "tvhal/tvhal_pixel_rows.h"
#include "tvhal/tvhal_simd_blend.h"
#include "tvhal/tvhal_simd_blend_ops.h"
#include "tvhal/tvhal_simdcomp_color_kernels.h"
#include "tvhal/tvhal_simdcomp_kernel_ops.h"

// The blend is chosen once per row, outside the kernel's loop; a blend type without an operation composites
// nothing (Init refuses such types, so this is not reached through the factory).
int32_t CTVHAL_SIMDComp_Context_Separate_Argb2Argb_Base::Composite() {
  return TVHAL_SIMDComp_CompositeSeparate<true, true, true>(this);
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb_Base::Composite() {
  return TVHAL_SIMDComp_CompositeNoneSeparate<true, true, true>(this);
}

// Kind 1, separable: 4-byte colour planes; a 4-byte row is the colour plane itself in place.

int32_t CTVHAL_SIMDComp_Context_Separate_Argb2Argb::Init(int32_t blend, int32_t w, int32_t srcChannels,
                                                         int32_t dstChannels, void*) {
  // Blend types without a function and pixel sizes other than 3 and 4 are refused: the engine then composites
  // the call with its scalar rows.
  if (!TVHAL_SIMDComp_TakeColorFormat(this, blend, srcChannels, dstChannels)) return 0;
  // The kernel needs 4-byte pixels on both sides; with a 3-byte side every row takes the plane
  // path in SetArgbLine.
  rowKernel = srcChannels == 4 && dstChannels == 4 ? TVHAL_PixelRows().argbOverArgb : nullptr;
  // Scratch then holds only a 3-byte side's widened colour plane or a 4-byte side's alpha plane,
  // and no clip plane. Example: a 4-byte source over a 3-byte destination gets srcAlphaPlane and
  // destColorPlane.
  if (w % 16 == 0) {
    const TVHAL_SIMDComp_Plane planes[2] = {
        srcChannels == 3 ? TVHAL_SIMDComp_Plane{&srcColorPlane, 4} : TVHAL_SIMDComp_Plane{&srcAlphaPlane, 1},
        dstChannels == 3 ? TVHAL_SIMDComp_Plane{&destColorPlane, 4} : TVHAL_SIMDComp_Plane{&destAlphaPlane, 1}};
    return TVHAL_SIMDComp_AllocPlanes(this, w, planes, 2, 0, nullptr);
  }
  // At other widths every plane lies in scratch: 4 bytes per pixel for each colour plane, 1 for
  // each alpha plane and for the clip.
  const TVHAL_SIMDComp_Plane planes[5] = {
      {&srcColorPlane, 4}, {&destColorPlane, 4}, {&destAlphaPlane, 1}, {&srcAlphaPlane, 1}, {&clipPlane, 1}};
  if (!TVHAL_SIMDComp_AllocPlanes(this, w, planes, 5, 0, nullptr)) return 0;
  // clipPlane can be repointed at the caller's row, as the kernel branch of SetArgbLine does, so
  // the scratch address is kept apart for LoadClip.
  clipScratch = clipPlane;
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_Separate_Argb2Argb::SetArgbLine(const uint8_t* src, uint8_t* dest,
                                                                const uint8_t* clip, uint8_t* destExtraAlpha,
                                                                const uint8_t* srcExtraAlpha) {
  // A 3-byte row needs its alpha row.
  if (!scratchBlock || !src || !dest || (srcChannelNum == 3 && !srcExtraAlpha) ||
      (dstChannelNum == 3 && !destExtraAlpha))
    return 0;
  // Nothing is copied on the kernel path: the planes point at the caller's rows, so Composite
  // writes into dest and the extra-alpha rows go unused.
  if (rowKernel) {
    srcColorPlane = TVHAL_SIMDComp_RowPlane(src);
    destColorPlane = dest;
    clipPlane = TVHAL_SIMDComp_RowPlane(clip);
    return 1;
  }
  if (srcChannelNum == 4) {
    TVHAL_SIMDComp_LoadColorRow(this, &srcColorPlane, src);
    TVHAL_SIMDComp_ExtractChannel(srcAlphaPlane, src, 4, 3, width);
  } else {
    // A 3-byte row is widened into the 4-byte scratch plane; its alpha is taken straight from the
    // alpha row in place, or copied into scratch otherwise.
    TVHAL_SIMDComp_Widen3To4(srcColorPlane, src, 3, width, false);
    if (inPlace) srcAlphaPlane = TVHAL_SIMDComp_RowPlane(srcExtraAlpha);
    else TVHAL_SIMDComp_CopyBytes(srcAlphaPlane, srcExtraAlpha, width);
  }
  TVHAL_SIMDComp_LoadAlphaDest(this, dest, destExtraAlpha);
  TVHAL_SIMDComp_LoadClip(this, clipScratch, clip);
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_Separate_Argb2Argb::GetResultWithAlpha(uint8_t* dest, uint8_t* destExtraAlpha) {
  if (!scratchBlock || !dest) return 0;
  // On the kernel path Composite has already written the result into dest.
  if (rowKernel) return 1;
  return TVHAL_SIMDComp_StoreAlphaDest(this, dest, destExtraAlpha);
}

int32_t CTVHAL_SIMDComp_Context_Separate_Argb2Argb::Composite() {
  if (!rowKernel) return CTVHAL_SIMDComp_Context_Separate_Argb2Argb_Base::Composite();
  // If either colour plane is null the kernel is skipped, yet the row still reports success.
  if (destColorPlane && srcColorPlane) rowKernel(TVHAL_PixelRow(destColorPlane, srcColorPlane, width, clipPlane), blendType);
  return 1;
}

// Kind 1, non-separable: one plane per colour channel; alpha from the extra-alpha rows when given, else from
// byte 3 of 4-byte pixels.

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb::Init(int32_t blend, int32_t w, int32_t srcChannels,
                                                             int32_t dstChannels, void*) {
  if (!TVHAL_SIMDComp_TakeColorFormat(this, blend, srcChannels, dstChannels)) return 0;
  // Even with the kernel, SetArgbLine falls back to planes whenever an alpha row is given.
  rowKernel = srcChannels == 4 && dstChannels == 4 ? TVHAL_PixelRows().argbOverArgb : nullptr;
  // The array has room for nine planes: the six channel planes always, plus up to three from the
  // conditions below.
  TVHAL_SIMDComp_Plane planes[9] = {{&srcPlaneB, 1}, {&srcPlaneG, 1}, {&srcPlaneR, 1},
                                    {&destPlaneB, 1}, {&destPlaneG, 1}, {&destPlaneR, 1}};
  int32_t count = 6;
  // Example: a 3-byte source over a 4-byte destination allocates 7 planes at width 32 (the six
  // plus destAlphaPlane) and all 9 at width 30.
  const bool in_place = w % 16 == 0;
  if (!in_place || srcChannels == 4) planes[count++] = {&srcAlphaPlane, 1};
  if (!in_place || dstChannels == 4) planes[count++] = {&destAlphaPlane, 1};
  if (!in_place) planes[count++] = {&clipPlane, 1};
  if (!TVHAL_SIMDComp_AllocPlanes(this, w, planes, count, 0, nullptr)) return 0;
  // The kernel branch repoints clipPlane, and LoadAlphaPlane receives the alpha planes' addresses,
  // so the scratch addresses are kept apart.
  srcAlphaScratch = srcAlphaPlane;
  destAlphaScratch = destAlphaPlane;
  clipScratch = clipPlane;
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb::SetArgbLine(const uint8_t* src, uint8_t* dest,
                                                                    const uint8_t* clip, uint8_t* destExtraAlpha,
                                                                    const uint8_t* srcExtraAlpha) {
  // An alpha taken from the pixels needs 4-byte pixels and a plane to take it into.
  if (!scratchBlock || !src || !dest || (!srcExtraAlpha && (srcChannelNum != 4 || !srcAlphaScratch)) ||
      (!destExtraAlpha && (dstChannelNum != 4 || !destAlphaScratch)))
    return 0;
  // The kernel gets only the two rows and the clip, so it is used only when neither alpha row is
  // given.
  if (rowKernel && !srcExtraAlpha && !destExtraAlpha) {
    srcColorPlane = TVHAL_SIMDComp_RowPlane(src);
    destColorPlane = dest;
    clipPlane = TVHAL_SIMDComp_RowPlane(clip);
    return 1;
  }
  // Clearing these pointers marks the row as planar for Composite and GetResultWithAlpha;
  // otherwise a previous kernel row's pointers would be blended again.
  srcColorPlane = nullptr;
  destColorPlane = nullptr;
  // Channels are split in blue, green, red order from bytes 0, 1 and 2 of either pixel size.
  TVHAL_SIMDComp_SplitChannels(srcPlaneB, srcPlaneG, srcPlaneR, src, srcChannelNum, false, width);
  TVHAL_SIMDComp_SplitChannels(destPlaneB, destPlaneG, destPlaneR, dest, dstChannelNum, false, width);
  TVHAL_SIMDComp_LoadAlphaPlane(this, &srcAlphaPlane, srcAlphaScratch, srcExtraAlpha, src);
  TVHAL_SIMDComp_LoadAlphaPlane(this, &destAlphaPlane, destAlphaScratch, destExtraAlpha, dest);
  TVHAL_SIMDComp_LoadClip(this, clipScratch, clip);
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb::GetResultWithAlpha(uint8_t* dest,
                                                                           uint8_t* destExtraAlpha) {
  // A 3-byte destination that is not in place needs its alpha row to receive the blended alpha.
  if (!scratchBlock || !dest || (dstChannelNum == 3 && !inPlace && !destExtraAlpha)) return 0;
  // A non-null destColorPlane means the kernel has already blended dest.
  if (destColorPlane) return 1;
  TVHAL_SIMDComp_InsertChannel(dest, destPlaneB, dstChannelNum, 0, width);
  TVHAL_SIMDComp_InsertChannel(dest, destPlaneG, dstChannelNum, 1, width);
  TVHAL_SIMDComp_InsertChannel(dest, destPlaneR, dstChannelNum, 2, width);
  if (dstChannelNum == 4) TVHAL_SIMDComp_InsertChannel(dest, destAlphaPlane, 4, 3, width);
  else if (!inPlace) TVHAL_SIMDComp_CopyBytes(destExtraAlpha, destAlphaPlane, width);
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb::Composite() {
  // This class allocates no colour plane, so destColorPlane is set only in the kernel branch of
  // SetArgbLine, which requires rowKernel.
  if (!destColorPlane) return CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb_Base::Composite();
  if (srcColorPlane) rowKernel(TVHAL_PixelRow(destColorPlane, srcColorPlane, width, clipPlane), blendType);
  return 1;
}

// Kind 18, separable: the source's blue and red exchanged into the destination's order; the destination row is
// the colour plane in place.

int32_t CTVHAL_SIMDComp_Context_Separate_Argb2Argb_RgbByteOrder::Init(int32_t blend, int32_t w,
                                                                      int32_t srcChannels, int32_t dstChannels,
                                                                      void*) {
  // Rows of other pixel sizes would be read past their ends: refused after the report.
  if (!TV_ASSERT(srcChannels == 4 && dstChannels == 4, kTVHAL_SIMDCompFile)) return 0;
  if (!TVHAL_SIMD_IsKnownBlend(blend)) return 0;
  blendType = blend;
  // At this width the destination row is its own colour plane, so scratch holds only the swapped
  // source and the two alpha planes. Other widths also get the destination colour plane and the
  // clip.
  if (w % 16 == 0) {
    const TVHAL_SIMDComp_Plane planes[3] = {{&srcColorPlane, 4}, {&srcAlphaPlane, 1}, {&destAlphaPlane, 1}};
    return TVHAL_SIMDComp_AllocPlanes(this, w, planes, 3, 0, nullptr);
  }
  const TVHAL_SIMDComp_Plane planes[5] = {
      {&destColorPlane, 4}, {&srcColorPlane, 4}, {&clipPlane, 1}, {&srcAlphaPlane, 1}, {&destAlphaPlane, 1}};
  if (!TVHAL_SIMDComp_AllocPlanes(this, w, planes, 5, 0, nullptr)) return 0;
  clipScratch = clipPlane;
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_Separate_Argb2Argb_RgbByteOrder::SetLine(const uint8_t* src, uint8_t* dest,
                                                                         const uint8_t* clip) {
  if (!scratchBlock || !src || !dest) return 0;
  // The source is copied as 4-byte pixels with blue and red exchanged; the alpha of both sides
  // comes from byte 3.
  TVHAL_SIMDComp_Widen3To4(srcColorPlane, src, 4, width, true);
  TVHAL_SIMDComp_ExtractChannel(srcAlphaPlane, src, 4, 3, width);
  TVHAL_SIMDComp_ExtractChannel(destAlphaPlane, dest, 4, 3, width);
  TVHAL_SIMDComp_LoadColorRow(this, &destColorPlane, dest);
  TVHAL_SIMDComp_LoadClip(this, clipScratch, clip);
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_Separate_Argb2Argb_RgbByteOrder::GetResult(uint8_t* dest) {
  // When not in place, the blended scratch plane of 4 * width bytes (40 for a width of 10)
  // replaces the destination row.
  if (!scratchBlock || !dest) return 0;
  // The kernel has put each pixel's alpha into byte 3 of the colour plane, which in place is the row itself.
  if (!inPlace) TVHAL_SIMDComp_CopyBytes(dest, destColorPlane, 4 * width);
  return 1;
}

// Kind 18, non-separable: all planes in scratch; the destination's channels are read red first.

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb_RgbByteOrder::Init(int32_t blend, int32_t w,
                                                                          int32_t srcChannels,
                                                                          int32_t dstChannels, void*) {
  // Rows of other pixel sizes would be read past their ends.
  if (srcChannels != 4 || dstChannels != 4 || !TVHAL_SIMD_IsKnownBlend(blend)) return 0;
  blendType = blend;
  // Every plane lies in scratch whatever the width: nine planes of one byte per pixel.
  const TVHAL_SIMDComp_Plane planes[9] = {{&srcPlaneB, 1},  {&srcPlaneG, 1},  {&srcPlaneR, 1},
                                          {&destPlaneB, 1}, {&destPlaneG, 1}, {&destPlaneR, 1},
                                          {&clipPlane, 1},  {&srcAlphaPlane, 1}, {&destAlphaPlane, 1}};
  if (!TVHAL_SIMDComp_AllocPlanes(this, w, planes, 9, 0, nullptr)) return 0;
  clipScratch = clipPlane;
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb_RgbByteOrder::SetLine(const uint8_t* src, uint8_t* dest,
                                                                             const uint8_t* clip) {
  if (!scratchBlock || !src || !dest) return 0;
  // Source bytes 0, 1 and 2 go to the blue, green and red planes. Destination byte 0 goes to red
  // and byte 2 to blue, so each plane holds the same colour on both sides.
  TVHAL_SIMDComp_ExtractChannel(srcPlaneB, src, 4, 0, width);
  TVHAL_SIMDComp_ExtractChannel(srcPlaneG, src, 4, 1, width);
  TVHAL_SIMDComp_ExtractChannel(srcPlaneR, src, 4, 2, width);
  TVHAL_SIMDComp_ExtractChannel(srcAlphaPlane, src, 4, 3, width);
  TVHAL_SIMDComp_ExtractChannel(destPlaneR, dest, 4, 0, width);
  TVHAL_SIMDComp_ExtractChannel(destPlaneG, dest, 4, 1, width);
  TVHAL_SIMDComp_ExtractChannel(destPlaneB, dest, 4, 2, width);
  TVHAL_SIMDComp_ExtractChannel(destAlphaPlane, dest, 4, 3, width);
  TVHAL_SIMDComp_LoadClip(this, clipScratch, clip);
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb_RgbByteOrder::GetResult(uint8_t* dest) {
  if (!scratchBlock || !dest) return 0;
  // Written back in the same red-first order they were read in.
  TVHAL_SIMDComp_InsertChannel(dest, destPlaneR, 4, 0, width);
  TVHAL_SIMDComp_InsertChannel(dest, destPlaneG, 4, 1, width);
  TVHAL_SIMDComp_InsertChannel(dest, destPlaneB, 4, 2, width);
  TVHAL_SIMDComp_InsertChannel(dest, destAlphaPlane, 4, 3, width);
  return 1;
}

CTVHAL_SIMDComp_Context_Argb2Argb::CTVHAL_SIMDComp_Context_Argb2Argb(int32_t blend)
    : CTVHAL_SIMDComp_Context_Wrapper(
          TVHAL_SIMDComp_MakeImplementation<CTVHAL_SIMDComp_Context_Separate_Argb2Argb,
                                            CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb>(blend)) {}

CTVHAL_SIMDComp_Context_Argb2Argb_RgbByteOrder::CTVHAL_SIMDComp_Context_Argb2Argb_RgbByteOrder(int32_t blend)
    : CTVHAL_SIMDComp_Context_Wrapper(
          TVHAL_SIMDComp_MakeImplementation<CTVHAL_SIMDComp_Context_Separate_Argb2Argb_RgbByteOrder,
                                            CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb_RgbByteOrder>(blend)) {}

CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Argb2Argb(int32_t blendType) {
  return new CTVHAL_SIMDComp_Context_Argb2Argb(blendType);
}

CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Argb2Argb_RgbByteOrder(int32_t blendType) {
  return new CTVHAL_SIMDComp_Context_Argb2Argb_RgbByteOrder(blendType);
}
