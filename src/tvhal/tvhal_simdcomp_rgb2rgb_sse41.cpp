#include "tvhal/tvhal_simdcomp_rgb2rgb.h"

#include "tvhal/tvhal_simd_blend.h"
#include "tvhal/tvhal_simd_blend_ops.h"
#include "tvhal/tvhal_simdcomp_kernel_ops.h"

namespace {

// The separable kernel over 4-byte colour planes, 16 pixels a step: each colour byte becomes the blend of the
// source byte over the destination byte (kBlend) or the source byte, moved from the destination by the clip value
// of its pixel (kClip). Byte 3 of every destination pixel keeps its value, so that a 4-byte row that is the plane
// itself needs no second pass to restore it.
template <class Op, bool kBlend, bool kClip>
void SeparateKernel(const CTVHAL_SIMDContext_Base* c) {
  // Bytes 4j..4j+3 of group k take clip value 4k + j.
  static const int8_t kSpread[4][16] = {
      {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3},
      {4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7},
      {8, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10, 11, 11, 11, 11},
      {12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15},
  };
  const __m128i byte3 = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const int32_t count = c->alignedWidth;
  const uint8_t* const src_colors = c->srcColorPlane;
  uint8_t* const dest_colors = c->destColorPlane;
  const uint8_t* const clip_plane = c->clipPlane;
  for (int32_t i = 0; i < count; i += 16) {
    const __m128i clip = kClip ? TVHAL_SIMDComp_Load(clip_plane + i) : _mm_setzero_si128();
    for (int32_t k = 0; k < 4; ++k) {
      const __m128i s = TVHAL_SIMDComp_Load(src_colors + 4 * i + 16 * k);
      uint8_t* const at = dest_colors + 4 * i + 16 * k;
      const __m128i d = TVHAL_SIMDComp_Load(at);
      __m128i out;
      if (!kClip && (!kBlend || Op::kTakesSource)) {
        out = s;
      } else {
        const __m128i sl = TVHAL_SIMD_WidenLow(s), sh = TVHAL_SIMD_WidenHigh(s);
        const __m128i dl = TVHAL_SIMD_WidenLow(d), dh = TVHAL_SIMD_WidenHigh(d);
        __m128i vl = kBlend ? Op::Apply(sl, dl) : sl;
        __m128i vh = kBlend ? Op::Apply(sh, dh) : sh;
        if (kClip) {
          const __m128i cv = _mm_shuffle_epi8(clip, TVHAL_SIMDComp_Load(reinterpret_cast<const uint8_t*>(kSpread[k])));
          vl = TVHAL_SIMDComp_Lerp(TVHAL_SIMD_WidenLow(cv), dl, vl);
          vh = TVHAL_SIMDComp_Lerp(TVHAL_SIMD_WidenHigh(cv), dh, vh);
        }
        out = _mm_packus_epi16(vl, vh);
      }
      TVHAL_SIMDComp_Store(at, _mm_blendv_epi8(out, d, byte3));
    }
  }
}

// The non-separable kernel over one-channel planes, 16 pixels a step.
template <class Op, bool kClip>
void NoneSeparateKernel(const CTVHAL_SIMDContext_Base* c) {
  const uint8_t* const src_planes[3] = {c->srcPlaneB, c->srcPlaneG, c->srcPlaneR};
  uint8_t* const dest_planes[3] = {c->destPlaneB, c->destPlaneG, c->destPlaneR};
  const int32_t count = c->alignedWidth;
  const uint8_t* const clip_plane = c->clipPlane;
  for (int32_t i = 0; i < count; i += 16) {
    __m128i s[3][2], d[3][2], result[3][2];
    for (int k = 0; k < 3; ++k) {
      const __m128i sv = TVHAL_SIMDComp_Load(src_planes[k] + i);
      const __m128i dv = TVHAL_SIMDComp_Load(dest_planes[k] + i);
      s[k][0] = TVHAL_SIMD_WidenLow(sv);
      s[k][1] = TVHAL_SIMD_WidenHigh(sv);
      d[k][0] = TVHAL_SIMD_WidenLow(dv);
      d[k][1] = TVHAL_SIMD_WidenHigh(dv);
    }
    const __m128i clip = kClip ? TVHAL_SIMDComp_Load(clip_plane + i) : _mm_setzero_si128();
    for (int h = 0; h < 2; ++h) {
      Op::Apply(&s[0][h], &s[1][h], &s[2][h], &d[0][h], &d[1][h], &d[2][h], &result[0][h], &result[1][h],
                &result[2][h]);
      if (kClip) {
        const __m128i cv = h ? TVHAL_SIMD_WidenHigh(clip) : TVHAL_SIMD_WidenLow(clip);
        for (int k = 0; k < 3; ++k) result[k][h] = TVHAL_SIMDComp_Lerp(cv, d[k][h], result[k][h]);
      }
    }
    for (int k = 0; k < 3; ++k) TVHAL_SIMDComp_Store(dest_planes[k] + i, _mm_packus_epi16(result[k][0], result[k][1]));
  }
}

}  // namespace

int32_t CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Base::Init(int32_t blend, int32_t w, int32_t srcChannels,
                                                            int32_t dstChannels, void*) {
  // Blend types without a separable function and pixel sizes other than 3 and 4 are refused: the engine then
  // composites the call with its scalar rows. The no-blend classes blend nothing, whatever they are given.
  if (blend_ && !TVHAL_SIMD_GetSeparableBlend(blend)) return 0;
  if (!TVHAL_SIMDComp_IsPixelSize(srcChannels) || !TVHAL_SIMDComp_IsPixelSize(dstChannels)) return 0;
  blendType = blend_ ? blend : -1;
  srcChannelNum = srcChannels;
  dstChannelNum = dstChannels;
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
  srcScratch_ = srcColorPlane;
  destScratch_ = destColorPlane;
  clipScratch_ = clipPlane;
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Base::LoadRow(const uint8_t* src, uint8_t* dest, const uint8_t* clip) {
  if (!scratchBlock || !src || !dest) return 0;
  if (rgbByteOrder_ || srcChannelNum == 3) {
    // The source's blue and red are exchanged into the destination's order on the way.
    TVHAL_SIMDComp_Widen3To4(srcScratch_, src, srcChannelNum, width, rgbByteOrder_);
    srcColorPlane = srcScratch_;
  } else if (inPlace) {
    srcColorPlane = TVHAL_SIMDComp_RowPlane(src);
  } else {
    TVHAL_SIMDComp_CopyBytes(srcScratch_, src, 4 * width);
    srcColorPlane = srcScratch_;
  }
  if (dstChannelNum == 3) {
    TVHAL_SIMDComp_Widen3To4(destScratch_, dest, 3, width, false);
    destColorPlane = destScratch_;
  } else if (inPlace) {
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
  const bool clipped = clipPlane != nullptr;
  if (blendType < 0) {
    if (clipped)
      SeparateKernel<TVHAL_SIMD_OpNormal, false, true>(this);
    else
      SeparateKernel<TVHAL_SIMD_OpNormal, false, false>(this);
    return 1;
  }
  TVHAL_SIMD_WithSeparableOp(blendType, [&](auto op) {
    using Op = decltype(op);
    if (clipped)
      SeparateKernel<Op, true, true>(this);
    else
      SeparateKernel<Op, true, false>(this);
  });
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_Separate_Rgb2Rgb_Base::GetResult(uint8_t* dest) {
  if (!scratchBlock || !dest) return 0;
  if (dstChannelNum == 3)
    TVHAL_SIMDComp_Narrow4To3(dest, destColorPlane, 3, width);
  else if (!inPlace)
    TVHAL_SIMDComp_CopyBytes(dest, destColorPlane, 4 * width);
  return 1;
}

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
  TVHAL_SIMDComp_ExtractChannel(srcPlaneB, src, srcChannelNum, 0, width);
  TVHAL_SIMDComp_ExtractChannel(srcPlaneG, src, srcChannelNum, 1, width);
  TVHAL_SIMDComp_ExtractChannel(srcPlaneR, src, srcChannelNum, 2, width);
  TVHAL_SIMDComp_ExtractChannel(rgbByteOrder_ ? destPlaneR : destPlaneB, dest, dstChannelNum, 0, width);
  TVHAL_SIMDComp_ExtractChannel(destPlaneG, dest, dstChannelNum, 1, width);
  TVHAL_SIMDComp_ExtractChannel(rgbByteOrder_ ? destPlaneB : destPlaneR, dest, dstChannelNum, 2, width);
  TVHAL_SIMDComp_LoadClip(this, clipScratch_, clip);
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Base::Composite() {
  const bool clipped = clipPlane != nullptr;
  TVHAL_SIMD_WithNonSeparableOp(blendType, [&](auto op) {
    using Op = decltype(op);
    if (clipped)
      NoneSeparateKernel<Op, true>(this);
    else
      NoneSeparateKernel<Op, false>(this);
  });
  return 1;
}

// Byte 3 of a 4-byte destination is not written.
int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Rgb2Rgb_Base::GetResult(uint8_t* dest) {
  if (!scratchBlock || !dest) return 0;
  TVHAL_SIMDComp_InsertChannel(dest, rgbByteOrder_ ? destPlaneR : destPlaneB, dstChannelNum, 0, width);
  TVHAL_SIMDComp_InsertChannel(dest, destPlaneG, dstChannelNum, 1, width);
  TVHAL_SIMDComp_InsertChannel(dest, rgbByteOrder_ ? destPlaneB : destPlaneR, dstChannelNum, 2, width);
  return 1;
}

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
