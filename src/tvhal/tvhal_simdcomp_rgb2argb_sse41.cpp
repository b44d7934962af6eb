/*
 * Defines the compositors declared for an opaque source over a destination with alpha. Each
 * concrete Init checks its arguments and calls its base's InitPlanes, which allocates the scratch
 * planes; a width that is a multiple of 16 selects an in-place layout in which some of the
 * caller's rows serve directly as planes. For every row, SetRgb2ArgbLine, SetLine or SetLineNoClip
 * calls LoadRow to point or fill the planes, Composite runs the kernel over them, and GetResult or
 * GetResultWithAlpha calls StoreRow to write the row back, in that order. The blending kinds are
 * wrappers whose implementation is picked by blend type.
 */
#include "tvhal/tvhal_simdcomp_rgb2argb.h"

#include "tvcrt/tv_assert.h"
#include "tvhal/tvhal_simd_blend.h"
#include "tvhal/tvhal_simd_blend_ops.h"
#include "tvhal/tvhal_simdcomp_color_kernels.h"
#include "tvhal/tvhal_simdcomp_kernel_ops.h"

// The kernel is chosen once per row, outside its loop. A row without clip (the only kind the no-clip classes
// see) is composited as under full coverage, which the kernel without clip computes: the source colour, or the
// blend mixed in by the destination alpha, at alpha 255.
int32_t CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Basse::Composite() {
  return TVHAL_SIMDComp_CompositeSeparate<false, true, true>(this);
}

int32_t CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Basse::InitPlanes(int32_t blend, int32_t w, int32_t srcChannels,
                                                                    int32_t dstChannels, bool clipped, bool swap) {
  // The format is taken before any plane is allocated, so a rejected format or blend type fails
  // Init with nothing to release.
  if (!TVHAL_SIMDComp_TakeColorFormat(this, blend, srcChannels, dstChannels, true)) return 0;
  // A width that is a multiple of 16 selects the in-place layout; any other width copies every
  // plane into scratch.
  if (w % 16 == 0) {
    // In place the 4-byte rows are the colour planes and a 3-byte destination's alpha row its alpha plane.
    TVHAL_SIMDComp_Plane planes[2];
    int32_t n = 0;
    // A scratch source plane is needed only when the source must be rebuilt: a 3-byte source is
    // widened to 4 bytes, and a red-first kind exchanges blue and red. A 4-byte source in default
    // order is used as it stands.
    if (srcChannels == 3 || swap) planes[n++] = {&srcColorPlane, 4};
    // A 3-byte destination needs a 4-byte colour plane, and its alpha row is the alpha plane. A
    // 4-byte destination is its own colour plane but still needs a 1-byte alpha plane, because the
    // kernels write alpha there as well as into byte 3. Example: w=32 with a 3-byte source and a
    // 4-byte destination gives n=2, the source plane and the alpha plane.
    planes[n++] =
        dstChannels == 3 ? TVHAL_SIMDComp_Plane{&destColorPlane, 4} : TVHAL_SIMDComp_Plane{&destAlphaPlane, 1};
    // No clip plane is allocated in this branch and clipScratch is not set here, so the caller's
    // clip row is what LoadRow hands to LoadClip.
    return TVHAL_SIMDComp_AllocPlanes(this, w, planes, n, 0, nullptr);
  }
  // The clip plane is placed last so that a count of 3 drops it for the no-clip classes while
  // keeping the other three.
  const TVHAL_SIMDComp_Plane planes[4] = {{&destColorPlane, 4}, {&srcColorPlane, 4}, {&destAlphaPlane, 1},
                                          {&clipPlane, 1}};
  if (!TVHAL_SIMDComp_AllocPlanes(this, w, planes, clipped ? 4 : 3, 0, nullptr)) return 0;
  // The clip plane's address is kept so that LoadRow can pass it to LoadClip on every row.
  clipScratch = clipPlane;
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Basse::LoadRow(const uint8_t* src, uint8_t* dest,
                                                                 const uint8_t* clip, uint8_t* destExtraAlpha,
                                                                 bool swap) {
  // A 3-byte destination keeps its alpha in its alpha row: without it the row is refused.
  if (!scratchBlock || !src || !dest || (dstChannelNum == 3 && !destExtraAlpha)) return 0;
  // Only a 4-byte source in default order can be loaded directly. Every other case goes through
  // Widen3To4, which is given srcChannelNum so that a 4-byte source that needs swapping is also
  // handled there.
  if (srcChannelNum == 4 && !swap) TVHAL_SIMDComp_LoadColorRow(this, &srcColorPlane, src);
  else TVHAL_SIMDComp_Widen3To4(srcColorPlane, src, srcChannelNum, width, swap);
  // The destination is loaded after the source; a 3-byte destination also brings in its alpha row
  // through destExtraAlpha.
  TVHAL_SIMDComp_LoadAlphaDest(this, dest, destExtraAlpha);
  TVHAL_SIMDComp_LoadClip(this, clipScratch, clip);
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Basse::StoreRow(uint8_t* dest, uint8_t* destExtraAlpha) {
  if (!scratchBlock || !dest) return 0;
  // StoreAlphaDest writes back both the colours and the alpha the kernel left in the planes.
  return TVHAL_SIMDComp_StoreAlphaDest(this, dest, destExtraAlpha);
}

// Kinds 6, 7 and 10 in the default byte order. Blend types without a function are refused, so the engine
// composites the call with its scalar rows.

int32_t CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Blend_NoClip::Init(int32_t blend, int32_t w, int32_t srcChannels,
                                                                     int32_t dstChannels, void*) {
  // A negative blend type is refused here because InitPlanes reads -1 as no blending, which would
  // turn a blending kind into the no-blend one.
  if (blend < 0) return 0;
  return InitPlanes(blend, w, srcChannels, dstChannels, false, false);
}

int32_t CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Blend_NoClip::SetRgb2ArgbLine(const uint8_t* src, uint8_t* dest,
                                                                                const uint8_t*,
                                                                                uint8_t* destExtraAlpha) {
  // The clip argument is ignored and nullptr is passed in its place, so every row of this kind is
  // composited as under full coverage.
  return LoadRow(src, dest, nullptr, destExtraAlpha, false);
}

int32_t CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Blend_NoClip::GetResultWithAlpha(uint8_t* dest,
                                                                                   uint8_t* destExtraAlpha) {
  return StoreRow(dest, destExtraAlpha);
}

int32_t CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Blend_Clip::Init(int32_t blend, int32_t w, int32_t srcChannels,
                                                                   int32_t dstChannels, void*) {
  if (blend < 0) return 0;
  return InitPlanes(blend, w, srcChannels, dstChannels, true, false);
}

int32_t CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Blend_Clip::SetRgb2ArgbLine(const uint8_t* src, uint8_t* dest,
                                                                              const uint8_t* clip,
                                                                              uint8_t* destExtraAlpha) {
  return LoadRow(src, dest, clip, destExtraAlpha, false);
}

int32_t CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Blend_Clip::GetResultWithAlpha(uint8_t* dest,
                                                                                 uint8_t* destExtraAlpha) {
  return StoreRow(dest, destExtraAlpha);
}

int32_t CTVHAL_SIMDComp_Context_Rgb2Argb_NoBlend_Clip::Init(int32_t, int32_t w, int32_t srcChannels,
                                                            int32_t dstChannels, void*) {
  // The blend type argument is ignored: this kind always mixes the source in unchanged, whatever
  // blend the caller names.
  return InitPlanes(TVHAL_SIMDCOMP_NO_BLEND, w, srcChannels, dstChannels, true, false);
}

int32_t CTVHAL_SIMDComp_Context_Rgb2Argb_NoBlend_Clip::SetRgb2ArgbLine(const uint8_t* src, uint8_t* dest,
                                                                       const uint8_t* clip, uint8_t* destExtraAlpha) {
  return LoadRow(src, dest, clip, destExtraAlpha, false);
}

int32_t CTVHAL_SIMDComp_Context_Rgb2Argb_NoBlend_Clip::GetResultWithAlpha(uint8_t* dest, uint8_t* destExtraAlpha) {
  return StoreRow(dest, destExtraAlpha);
}

// Kinds 19, 23 and 25: the source's blue and red exchanged into the destination's red-first order while
// loading. Destinations of other pixel sizes would be read past their ends: refused after the report.

int32_t CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Blend_NoClip_RgbByteOrder::Init(int32_t blend, int32_t w,
                                                                                  int32_t srcChannels,
                                                                                  int32_t dstChannels, void*) {
  // dstChannelNum is stored before the assertion because TV_ASSERT reads the member rather than
  // the argument.
  dstChannelNum = dstChannels;
  if (!TV_ASSERT(dstChannelNum == 4, kTVHAL_SIMDCompFile) || blend < 0) return 0;
  return InitPlanes(blend, w, srcChannels, dstChannels, false, true);
}

int32_t CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Blend_NoClip_RgbByteOrder::SetLineNoClip(const uint8_t* src,
                                                                                          uint8_t* dest) {
  // destExtraAlpha is passed as nullptr; this is accepted because Init admitted only 4-byte
  // destinations, and LoadRow demands the alpha row only for 3-byte ones.
  return LoadRow(src, dest, nullptr, nullptr, true);
}

int32_t CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Blend_NoClip_RgbByteOrder::GetResult(uint8_t* dest) {
  return StoreRow(dest, nullptr);
}

int32_t CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Blend_Clip_RgbByteOrder::Init(int32_t blend, int32_t w,
                                                                                int32_t srcChannels,
                                                                                int32_t dstChannels, void*) {
  dstChannelNum = dstChannels;
  if (!TV_ASSERT(dstChannelNum == 4, kTVHAL_SIMDCompFile) || blend < 0) return 0;
  return InitPlanes(blend, w, srcChannels, dstChannels, true, true);
}

int32_t CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Blend_Clip_RgbByteOrder::SetLine(const uint8_t* src, uint8_t* dest,
                                                                                  const uint8_t* clip) {
  return LoadRow(src, dest, clip, nullptr, true);
}

int32_t CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Blend_Clip_RgbByteOrder::GetResult(uint8_t* dest) {
  return StoreRow(dest, nullptr);
}

int32_t CTVHAL_SIMDComp_Context_Rgb2Argb_NoBlend_Clip_RgbByteOrder::Init(int32_t, int32_t w, int32_t srcChannels,
                                                                        int32_t dstChannels, void*) {
  dstChannelNum = dstChannels;
  // Unlike the blending red-first kinds, no blend-type check is made here, since the blend type is
  // replaced by TVHAL_SIMDCOMP_NO_BLEND below.
  if (!TV_ASSERT(dstChannelNum == 4, kTVHAL_SIMDCompFile)) return 0;
  return InitPlanes(TVHAL_SIMDCOMP_NO_BLEND, w, srcChannels, dstChannels, true, true);
}

int32_t CTVHAL_SIMDComp_Context_Rgb2Argb_NoBlend_Clip_RgbByteOrder::SetLine(const uint8_t* src, uint8_t* dest,
                                                                           const uint8_t* clip) {
  return LoadRow(src, dest, clip, nullptr, true);
}

int32_t CTVHAL_SIMDComp_Context_Rgb2Argb_NoBlend_Clip_RgbByteOrder::GetResult(uint8_t* dest) {
  return StoreRow(dest, nullptr);
}

// The non-separable implementations: every channel plane in scratch; in place only the clip and a 3-byte
// destination's alpha row are the caller's own.

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Base::Composite() {
  return TVHAL_SIMDComp_CompositeNoneSeparate<false, true, true>(this);
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Base::InitPlanes(int32_t blend, int32_t w,
                                                                       int32_t srcChannels, int32_t dstChannels,
                                                                       bool clipped) {
  // TakeColorFormat is called here without the trailing true that the separable base passes.
  if (!TVHAL_SIMDComp_TakeColorFormat(this, blend, srcChannels, dstChannels)) return 0;
  // Eight slots are declared but only the six channel planes are always used; the last two are
  // filled only as the layout requires.
  TVHAL_SIMDComp_Plane planes[8] = {{&destPlaneB, 1}, {&destPlaneG, 1}, {&destPlaneR, 1},
                                    {&srcPlaneB, 1},  {&srcPlaneG, 1},  {&srcPlaneR, 1}};
  int32_t n = 6;
  const bool in_place = w % 16 == 0;
  // A dest alpha plane is needed when not in place, or for a 4-byte destination, whose alpha must
  // be pulled out of byte 3. An in-place 3-byte destination uses the caller's alpha row instead.
  // Example: w=30, 4-byte destination, clipped gives n=8; w=32, 3-byte destination gives n=6.
  if (!in_place || dstChannels == 4) planes[n++] = {&destAlphaPlane, 1};
  if (!in_place && clipped) planes[n++] = {&clipPlane, 1};
  if (!TVHAL_SIMDComp_AllocPlanes(this, w, planes, n, 0, nullptr)) return 0;
  // The scratch address is kept because LoadRow may repoint destAlphaPlane at the caller's alpha
  // row. Without this copy, a later row could not get the scratch plane back.
  destAlphaScratch = destAlphaPlane;
  clipScratch = clipPlane;
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Base::LoadRow(const uint8_t* src, uint8_t* dest,
                                                                    const uint8_t* clip, uint8_t* destExtraAlpha,
                                                                    bool rgbOrder) {
  if (!scratchBlock || !src || !dest || (dstChannelNum == 3 && !destExtraAlpha)) return 0;
  // The source is always split in default order; only the destination's order depends on rgbOrder.
  TVHAL_SIMDComp_SplitChannels(srcPlaneB, srcPlaneG, srcPlaneR, src, srcChannelNum, false, width);
  TVHAL_SIMDComp_SplitChannels(destPlaneB, destPlaneG, destPlaneR, dest, dstChannelNum, rgbOrder, width);
  if (dstChannelNum == 4) {
    // destAlphaPlane is reset on every row, because an earlier row may have left it pointing at a
    // caller's alpha row.
    destAlphaPlane = destAlphaScratch;
    // The destination's byte 3 is copied into the alpha plane, so StoreRow must insert it back
    // before the row is complete.
    TVHAL_SIMDComp_ExtractChannel(destAlphaPlane, dest, 4, 3, width);
  } else if (inPlace) {
    // In place, the kernel reads and writes the caller's 3-byte destination alpha row directly, so
    // no copy is made.
    destAlphaPlane = destExtraAlpha;
  } else {
    destAlphaPlane = destAlphaScratch;
    // When not in place, the alpha row is copied into scratch, and StoreRow copies it back out.
    TVHAL_SIMDComp_CopyBytes(destAlphaPlane, destExtraAlpha, width);
  }
  TVHAL_SIMDComp_LoadClip(this, clipScratch, clip);
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Base::StoreRow(uint8_t* dest, uint8_t* destExtraAlpha,
                                                                     bool rgbOrder) {
  // destExtraAlpha is required only for a 3-byte destination that is not in place. In place, the
  // kernel has already written that alpha row.
  if (!scratchBlock || !dest || (dstChannelNum == 3 && !inPlace && !destExtraAlpha)) return 0;
  // The three channel planes are merged back into the caller's row, in red-first order when
  // rgbOrder is set.
  TVHAL_SIMDComp_JoinChannels(dest, destPlaneB, destPlaneG, destPlaneR, dstChannelNum, rgbOrder, width);
  // A 4-byte destination takes its new alpha back into byte 3. A 3-byte destination not in place
  // has its alpha plane copied to destExtraAlpha.
  if (dstChannelNum == 4) TVHAL_SIMDComp_InsertChannel(dest, destAlphaPlane, 4, 3, width);
  else if (!inPlace) TVHAL_SIMDComp_CopyBytes(destExtraAlpha, destAlphaPlane, width);
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Blend_NoClip::Init(int32_t blend, int32_t w,
                                                                         int32_t srcChannels, int32_t dstChannels,
                                                                         void*) {
  // No blend-type check is made here; the format and blend type are judged by TakeColorFormat in
  // InitPlanes.
  return InitPlanes(blend, w, srcChannels, dstChannels, false);
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Blend_NoClip::SetRgb2ArgbLine(const uint8_t* src,
                                                                                    uint8_t* dest, const uint8_t*,
                                                                                    uint8_t* destExtraAlpha) {
  return LoadRow(src, dest, nullptr, destExtraAlpha, false);
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Blend_NoClip::GetResultWithAlpha(uint8_t* dest,
                                                                                       uint8_t* destExtraAlpha) {
  return StoreRow(dest, destExtraAlpha, false);
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Blend_Clip::Init(int32_t blend, int32_t w,
                                                                       int32_t srcChannels, int32_t dstChannels,
                                                                       void*) {
  return InitPlanes(blend, w, srcChannels, dstChannels, true);
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Blend_Clip::SetRgb2ArgbLine(const uint8_t* src,
                                                                                  uint8_t* dest,
                                                                                  const uint8_t* clip,
                                                                                  uint8_t* destExtraAlpha) {
  return LoadRow(src, dest, clip, destExtraAlpha, false);
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Blend_Clip::GetResultWithAlpha(uint8_t* dest,
                                                                                     uint8_t* destExtraAlpha) {
  return StoreRow(dest, destExtraAlpha, false);
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Blend_NoClip_RgbByteOrder::Init(int32_t blend, int32_t w,
                                                                                      int32_t srcChannels,
                                                                                      int32_t dstChannels, void*) {
  dstChannelNum = dstChannels;
  // Same order as the separable red-first kinds: dstChannelNum is stored first so that the
  // assertion sees it.
  if (!TV_ASSERT(dstChannelNum == 4, kTVHAL_SIMDCompFile)) return 0;
  return InitPlanes(blend, w, srcChannels, dstChannels, false);
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Blend_NoClip_RgbByteOrder::SetLineNoClip(const uint8_t* src,
                                                                                              uint8_t* dest) {
  // No alpha row is passed; Init admitted only 4-byte destinations, which keep their alpha in byte
  // 3.
  return LoadRow(src, dest, nullptr, nullptr, true);
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Blend_NoClip_RgbByteOrder::GetResult(uint8_t* dest) {
  return StoreRow(dest, nullptr, true);
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Blend_Clip_RgbByteOrder::Init(int32_t blend, int32_t w,
                                                                                    int32_t srcChannels,
                                                                                    int32_t dstChannels, void*) {
  // Refused without a report: a destination of other pixel sizes would be read past its end.
  if (dstChannels != 4) return 0;
  return InitPlanes(blend, w, srcChannels, dstChannels, true);
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Blend_Clip_RgbByteOrder::SetLine(const uint8_t* src,
                                                                                      uint8_t* dest,
                                                                                      const uint8_t* clip) {
  return LoadRow(src, dest, clip, nullptr, true);
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Blend_Clip_RgbByteOrder::GetResult(uint8_t* dest) {
  return StoreRow(dest, nullptr, true);
}

// The first template argument is the separable implementation and the second the non-separable
// one. MakeImplementation picks between them by blend, and the wrapper forwards calls to the one
// chosen.
CTVHAL_SIMDComp_Context_Rgb2Argb_Blend_NoClip::CTVHAL_SIMDComp_Context_Rgb2Argb_Blend_NoClip(int32_t blend)
    : CTVHAL_SIMDComp_Context_Wrapper(
          TVHAL_SIMDComp_MakeImplementation<CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Blend_NoClip,
                                            CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Blend_NoClip>(blend)) {}

CTVHAL_SIMDComp_Context_Rgb2Argb_Blend_Clip::CTVHAL_SIMDComp_Context_Rgb2Argb_Blend_Clip(int32_t blend)
    : CTVHAL_SIMDComp_Context_Wrapper(
          TVHAL_SIMDComp_MakeImplementation<CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Blend_Clip,
                                            CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Blend_Clip>(blend)) {}

// Same choice as the default-order wrappers, made between the red-first implementations.
CTVHAL_SIMDComp_Context_Rgb2Argb_Blend_NoClip_RgbByteOrder::CTVHAL_SIMDComp_Context_Rgb2Argb_Blend_NoClip_RgbByteOrder(
    int32_t blend)
    : CTVHAL_SIMDComp_Context_Wrapper(
          TVHAL_SIMDComp_MakeImplementation<CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Blend_NoClip_RgbByteOrder,
                                            CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Blend_NoClip_RgbByteOrder>(
              blend)) {}

CTVHAL_SIMDComp_Context_Rgb2Argb_Blend_Clip_RgbByteOrder::CTVHAL_SIMDComp_Context_Rgb2Argb_Blend_Clip_RgbByteOrder(
    int32_t blend)
    : CTVHAL_SIMDComp_Context_Wrapper(
          TVHAL_SIMDComp_MakeImplementation<CTVHAL_SIMDComp_Context_Separate_Rgb2Argb_Blend_Clip_RgbByteOrder,
                                            CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Argb_Blend_Clip_RgbByteOrder>(
              blend)) {}

CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgb2Argb_Blend_NoClip(int32_t blendType) {
  // The new context is returned from the heap; its Init must succeed before any row is loaded.
  return new CTVHAL_SIMDComp_Context_Rgb2Argb_Blend_NoClip(blendType);
}

CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgb2Argb_Blend_Clip(int32_t blendType) {
  return new CTVHAL_SIMDComp_Context_Rgb2Argb_Blend_Clip(blendType);
}

CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgb2Argb_NoBlend_Clip(int32_t) {
  // The blend type is ignored and no wrapper is built, since the no-blend kind has a single
  // implementation.
  return new CTVHAL_SIMDComp_Context_Rgb2Argb_NoBlend_Clip;
}

CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgb2Argb_Blend_NoClip_RgbByteOrder(int32_t blendType) {
  return new CTVHAL_SIMDComp_Context_Rgb2Argb_Blend_NoClip_RgbByteOrder(blendType);
}

CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgb2Argb_Blend_Clip_RgbByteOrder(int32_t blendType) {
  return new CTVHAL_SIMDComp_Context_Rgb2Argb_Blend_Clip_RgbByteOrder(blendType);
}

CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_Rgb2Argb_NoBlend_Clip_RgbByteOrder(int32_t) {
  // The red-first no-blend kind is likewise built directly, without a wrapper, and ignores the
  // blend type.
  return new CTVHAL_SIMDComp_Context_Rgb2Argb_NoBlend_Clip_RgbByteOrder;
}
