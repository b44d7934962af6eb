/*
 * Composites a source with alpha onto a destination without alpha, as kinds 9, 11, 20 and 22. The
 * separable and no-blend classes share one base, which holds InitPlanes, LoadRow, Composite and
 * GetResult. They differ only in the flags they pass: whether a given alpha row wins over the
 * pixels' own alpha, and whether blue and red are exchanged while loading. The non-separable
 * classes share a base that splits each row into blue, green and red planes, blends them, and
 * joins them back. Each row goes through SetLine or SetArgb2RgbLine, then Composite, then
 * GetResult.
 */
#include "tvhal/tvhal_simdcomp_argb2rgb.h"

#include "tvcrt/tv_assert.h"
#include "tvhal/tvhal_simd_blend.h"
#include "tvhal/tvhal_simd_blend_ops.h"
#include "tvhal/tvhal_simdcomp_color_kernels.h"
#include "tvhal/tvhal_simdcomp_kernel_ops.h"

// The kernel is chosen once per row, outside its loop: by blending or not, by the blend type, and by the clip.
int32_t CTVHAL_SIMDComp_Context_Separate_Argb2Rgb_Base::Composite() {
  return TVHAL_SIMDComp_CompositeSeparate<true, false, false>(this);
}

// A 3-byte destination is narrowed from its 4-byte scratch plane back into the row.
int32_t CTVHAL_SIMDComp_Context_Separate_Argb2Rgb_Base::GetResult(uint8_t* dest) {
  if (!scratchBlock || !dest) return 0;
  // A 4-byte destination's fourth byte is still in the plane as it came (the kernel gives it coverage 0); in
  // place the plane is the row itself.
  if (dstChannelNum == 3) TVHAL_SIMDComp_Narrow4To3(dest, destColorPlane, 3, width);
  else if (!inPlace) TVHAL_SIMDComp_CopyBytes(dest, destColorPlane, 4 * width);
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_Separate_Argb2Rgb_Base::InitPlanes(int32_t blend, int32_t w, int32_t srcChannels,
                                                                   int32_t dstChannels, bool swap) {
  if (!TVHAL_SIMDComp_TakeColorFormat(this, blend, srcChannels, dstChannels, true)) return 0;
  // No clip plane is allocated here. Example: a 4-byte source onto a 3-byte destination without
  // swap gets srcAlphaPlane and destColorPlane, so n = 2.
  if (w % 16 == 0) {
    // In place the 4-byte rows are the colour planes; only converted planes lie in scratch.
    TVHAL_SIMDComp_Plane planes[3];
    int32_t n = 0;
    if (srcChannels == 3 || swap) planes[n++] = {&srcColorPlane, 4};
    planes[n++] = {&srcAlphaPlane, 1};
    if (dstChannels == 3) planes[n++] = {&destColorPlane, 4};
    if (!TVHAL_SIMDComp_AllocPlanes(this, w, planes, n, 0, nullptr)) return 0;
  } else {
    // At other widths all four planes lie in scratch, whatever the pixel sizes.
    const TVHAL_SIMDComp_Plane planes[4] = {{&destColorPlane, 4}, {&srcColorPlane, 4}, {&srcAlphaPlane, 1},
                                            {&clipPlane, 1}};
    if (!TVHAL_SIMDComp_AllocPlanes(this, w, planes, 4, 0, nullptr)) return 0;
  }
  // LoadRow can point srcAlphaPlane at the caller's alpha row, so the scratch address is kept so
  // that later rows can return to it.
  srcAlphaScratch = srcAlphaPlane;
  clipScratch = clipPlane;
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_Separate_Argb2Rgb_Base::LoadRow(const uint8_t* src, uint8_t* dest,
                                                                const uint8_t* clip, const uint8_t* srcExtraAlpha,
                                                                bool alphaRowFirst, bool swap) {
  if (!scratchBlock || !src || !dest) return 0;
  // alpha_row says whether the alpha comes from srcExtraAlpha. With alphaRowFirst, a 4-byte source
  // with a given row takes the row and ignores byte 3. Without alphaRowFirst, a 4-byte source
  // always uses byte 3, even when a row is given.
  const bool alpha_row = alphaRowFirst ? srcExtraAlpha != nullptr : srcChannelNum == 3;
  // A 3-byte source has no alpha of its own: without its alpha row it is refused.
  if (alpha_row ? !srcExtraAlpha : srcChannelNum != 4) return 0;
  // Only an unswapped 4-byte source is loaded as it is; a 3-byte or swapped source is converted
  // into the 4-byte scratch plane.
  if (srcChannelNum == 4 && !swap) TVHAL_SIMDComp_LoadColorRow(this, &srcColorPlane, src);
  else TVHAL_SIMDComp_Widen3To4(srcColorPlane, src, srcChannelNum, width, swap);
  if (alpha_row && inPlace) {
    srcAlphaPlane = TVHAL_SIMDComp_RowPlane(srcExtraAlpha);
  } else {
    // Reset every row: an earlier row in place may have left this pointing at the caller's alpha
    // row, which the copy or extraction below would then overwrite.
    srcAlphaPlane = srcAlphaScratch;
    if (alpha_row) TVHAL_SIMDComp_CopyBytes(srcAlphaPlane, srcExtraAlpha, width);
    else TVHAL_SIMDComp_ExtractChannel(srcAlphaPlane, src, 4, 3, width);
  }
  // A 3-byte destination is widened so the kernel sees 4-byte pixels; GetResult narrows it back.
  if (dstChannelNum == 3) TVHAL_SIMDComp_Widen3To4(destColorPlane, dest, 3, width, false);
  else TVHAL_SIMDComp_LoadColorRow(this, &destColorPlane, dest);
  TVHAL_SIMDComp_LoadClip(this, clipScratch, clip);
  return 1;
}

// Kind 11, separable: the alpha row wins where it is given.

int32_t CTVHAL_SIMDComp_Context_Separate_Argb2Rgb_Blend::Init(int32_t blend, int32_t w, int32_t srcChannels,
                                                              int32_t dstChannels, void*) {
  // Blend types without a function are refused, so the engine composites the call with its scalar rows.
  if (blend < 0) return 0;
  return InitPlanes(blend, w, srcChannels, dstChannels, false);
}

int32_t CTVHAL_SIMDComp_Context_Separate_Argb2Rgb_Blend::SetArgb2RgbLine(const uint8_t* src, uint8_t* dest,
                                                                         const uint8_t* clip,
                                                                         const uint8_t* srcExtraAlpha) {
  return LoadRow(src, dest, clip, srcExtraAlpha, true, false);
}

// Kind 9: the source mixed in as it is; the alpha by the source's pixel size.

int32_t CTVHAL_SIMDComp_Context_Argb2Rgb_NoBlend::Init(int32_t, int32_t w, int32_t srcChannels, int32_t dstChannels,
                                                       void*) {
  // The requested blend type is ignored.
  return InitPlanes(TVHAL_SIMDCOMP_NO_BLEND, w, srcChannels, dstChannels, false);
}

int32_t CTVHAL_SIMDComp_Context_Argb2Rgb_NoBlend::SetArgb2RgbLine(const uint8_t* src, uint8_t* dest,
                                                                  const uint8_t* clip, const uint8_t* srcExtraAlpha) {
  return LoadRow(src, dest, clip, srcExtraAlpha, false, false);
}

// Kinds 20 and 22: a 4-byte source brought into the destination's red-first order while loading.

int32_t CTVHAL_SIMDComp_Context_Separate_Argb2Rgb_Blend_RgbByteOrder::Init(int32_t blend, int32_t w,
                                                                           int32_t srcChannels, int32_t dstChannels,
                                                                           void*) {
  // Stored before the check, which reads the member.
  srcChannelNum = srcChannels;
  // Rows of other pixel sizes would be read past their ends: refused after the report.
  if (!TV_ASSERT(srcChannelNum == 4, kTVHAL_SIMDCompFile) || blend < 0) return 0;
  // With swap, the source is always converted into a scratch plane, even in place.
  return InitPlanes(blend, w, srcChannels, dstChannels, true);
}

int32_t CTVHAL_SIMDComp_Context_Separate_Argb2Rgb_Blend_RgbByteOrder::SetLine(const uint8_t* src, uint8_t* dest,
                                                                              const uint8_t* clip) {
  // With no alpha row given, the alpha always comes from byte 3 of the 4-byte source.
  return LoadRow(src, dest, clip, nullptr, false, true);
}

int32_t CTVHAL_SIMDComp_Context_Argb2Rgb_NoBlend_RgbByteOrder::Init(int32_t, int32_t w, int32_t srcChannels,
                                                                    int32_t dstChannels, void*) {
  srcChannelNum = srcChannels;
  if (!TV_ASSERT(srcChannelNum == 4, kTVHAL_SIMDCompFile)) return 0;
  return InitPlanes(TVHAL_SIMDCOMP_NO_BLEND, w, srcChannels, dstChannels, true);
}

int32_t CTVHAL_SIMDComp_Context_Argb2Rgb_NoBlend_RgbByteOrder::SetLine(const uint8_t* src, uint8_t* dest,
                                                                       const uint8_t* clip) {
  return LoadRow(src, dest, clip, nullptr, false, true);
}

// The non-separable implementations: every channel plane in scratch; in place only the clip and a given alpha
// row are the caller's own.

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Base::Composite() {
  return TVHAL_SIMDComp_CompositeNoneSeparate<true, false, false>(this);
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Base::InitPlanes(int32_t blend, int32_t w,
                                                                       int32_t srcChannels, int32_t dstChannels) {
  if (!TVHAL_SIMDComp_TakeColorFormat(this, blend, srcChannels, dstChannels)) return 0;
  // All eight planes lie in scratch whatever the width; there is no destination alpha plane.
  const TVHAL_SIMDComp_Plane planes[8] = {{&srcPlaneB, 1},  {&srcPlaneG, 1},  {&srcPlaneR, 1},
                                          {&destPlaneB, 1}, {&destPlaneG, 1}, {&destPlaneR, 1},
                                          {&srcAlphaPlane, 1}, {&clipPlane, 1}};
  if (!TVHAL_SIMDComp_AllocPlanes(this, w, planes, 8, 0, nullptr)) return 0;
  // LoadAlphaPlane receives the address of srcAlphaPlane, so the scratch addresses are kept apart.
  srcAlphaScratch = srcAlphaPlane;
  clipScratch = clipPlane;
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Base::LoadRow(const uint8_t* src, uint8_t* dest,
                                                                    const uint8_t* clip,
                                                                    const uint8_t* srcExtraAlpha, bool rgbOrder) {
  // An alpha taken from the pixels needs 4-byte pixels.
  if (!scratchBlock || !src || !dest || (!srcExtraAlpha && srcChannelNum != 4)) return 0;
  // The source is always split blue first and only the destination follows rgbOrder, so each plane
  // holds one colour on both sides.
  TVHAL_SIMDComp_SplitChannels(srcPlaneB, srcPlaneG, srcPlaneR, src, srcChannelNum, false, width);
  TVHAL_SIMDComp_SplitChannels(destPlaneB, destPlaneG, destPlaneR, dest, dstChannelNum, rgbOrder, width);
  TVHAL_SIMDComp_LoadAlphaPlane(this, &srcAlphaPlane, srcAlphaScratch, srcExtraAlpha, src);
  TVHAL_SIMDComp_LoadClip(this, clipScratch, clip);
  return 1;
}

// Only the three colour bytes go back; a 4-byte destination's fourth byte is not touched.
int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Base::StoreRow(uint8_t* dest, bool rgbOrder) {
  if (!scratchBlock || !dest) return 0;
  // rgbOrder must match the value given to LoadRow, or red and blue would come back exchanged.
  TVHAL_SIMDComp_JoinChannels(dest, destPlaneB, destPlaneG, destPlaneR, dstChannelNum, rgbOrder, width);
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Blend::Init(int32_t blend, int32_t w, int32_t srcChannels,
                                                                  int32_t dstChannels, void*) {
  return InitPlanes(blend, w, srcChannels, dstChannels);
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Blend::SetArgb2RgbLine(const uint8_t* src, uint8_t* dest,
                                                                             const uint8_t* clip,
                                                                             const uint8_t* srcExtraAlpha) {
  return LoadRow(src, dest, clip, srcExtraAlpha, false);
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Blend::GetResult(uint8_t* dest) {
  return StoreRow(dest, false);
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Blend_RgbByteOrder::Init(int32_t blend, int32_t w,
                                                                               int32_t srcChannels,
                                                                               int32_t dstChannels, void*) {
  // srcChannelNum is set before the check, which reads the member.
  srcChannelNum = srcChannels;
  if (!TV_ASSERT(srcChannelNum == 4, kTVHAL_SIMDCompFile)) return 0;
  return InitPlanes(blend, w, srcChannels, dstChannels);
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Blend_RgbByteOrder::SetLine(const uint8_t* src,
                                                                                  uint8_t* dest,
                                                                                  const uint8_t* clip) {
  // With rgbOrder set, the destination is read red first.
  return LoadRow(src, dest, clip, nullptr, true);
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Blend_RgbByteOrder::GetResult(uint8_t* dest) {
  return StoreRow(dest, true);
}

CTVHAL_SIMDComp_Context_Argb2Rgb_Blend::CTVHAL_SIMDComp_Context_Argb2Rgb_Blend(int32_t blend)
    : CTVHAL_SIMDComp_Context_Wrapper(
          TVHAL_SIMDComp_MakeImplementation<CTVHAL_SIMDComp_Context_Separate_Argb2Rgb_Blend,
                                            CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Blend>(blend)) {}

CTVHAL_SIMDComp_Context_Argb2Rgb_Blend_RgbByteOrder::CTVHAL_SIMDComp_Context_Argb2Rgb_Blend_RgbByteOrder(
    int32_t blend)
    : CTVHAL_SIMDComp_Context_Wrapper(
          TVHAL_SIMDComp_MakeImplementation<CTVHAL_SIMDComp_Context_Separate_Argb2Rgb_Blend_RgbByteOrder,
                                            CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Rgb_Blend_RgbByteOrder>(
              blend)) {}

// The blend type is ignored, and the no-blend kinds are built without a wrapper.
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Argb2Rgb_NoBlend(int32_t) {
  return new CTVHAL_SIMDComp_Context_Argb2Rgb_NoBlend;
}

CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Argb2Rgb_Blend(int32_t blendType) {
  return new CTVHAL_SIMDComp_Context_Argb2Rgb_Blend(blendType);
}

CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Argb2Rgb_Blend_RgbByteOrder(int32_t blendType) {
  return new CTVHAL_SIMDComp_Context_Argb2Rgb_Blend_RgbByteOrder(blendType);
}

CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Argb2Rgb_NoBlend_RgbByteOrder(int32_t) {
  return new CTVHAL_SIMDComp_Context_Argb2Rgb_NoBlend_RgbByteOrder;
}
