#include "tvhal/tvhal_simdcomp_argb2argb.h"

#include "tvcrt/tv_assert.h"
#include "tvhal/tvhal_pixel_rows.h"
#include "tvhal/tvhal_simd_blend.h"
#include "tvhal/tvhal_simd_blend_ops.h"
#include "tvhal/tvhal_simdcomp_kernel_ops.h"

namespace {

// One colour value moved toward its blend: the blend is first mixed with the source by the destination alpha,
// then the destination moves toward that by the ratio. Normal's blend is the source, which the first mix leaves
// as it is.
template <class Op>
inline __m128i Mix(__m128i da, __m128i ratio, __m128i s, __m128i d) {
  if (Op::kTakesSource) return TVHAL_SIMDComp_Lerp(ratio, d, s);
  return TVHAL_SIMDComp_Lerp(ratio, d, TVHAL_SIMDComp_Lerp(da, s, Op::Apply(s, d)));
}

// The separable kernel over 4-byte colour planes, 16 pixels a step; byte 3 of every destination colour-plane
// pixel receives the pixel's new alpha, which is also stored into the destination alpha plane. The colour bytes of four pixels are taken as
// their even bytes and their odd bytes in 16-bit lanes (the blends and mixes work lane by lane, so the order of
// the lanes does not matter), and every pixel's alpha and ratio fill the two lanes of each of its two byte pairs.
template <class Op, bool kClip>
void SeparateKernel(const CTVHAL_SIMDContext_Base* c) {
  // Byte 4j + 3 of group k takes pixel 4k + j of a 16-byte alpha vector.
  static const int8_t kAlphaByte[4][16] = {
      {-128, -128, -128, 0, -128, -128, -128, 1, -128, -128, -128, 2, -128, -128, -128, 3},
      {-128, -128, -128, 4, -128, -128, -128, 5, -128, -128, -128, 6, -128, -128, -128, 7},
      {-128, -128, -128, 8, -128, -128, -128, 9, -128, -128, -128, 10, -128, -128, -128, 11},
      {-128, -128, -128, 12, -128, -128, -128, 13, -128, -128, -128, 14, -128, -128, -128, 15},
  };
  const __m128i zero = _mm_setzero_si128();
  const __m128i low_bytes = _mm_set1_epi16(0x00FF);
  const __m128i byte3 = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  // The planes are read into locals once: the stores below would otherwise make the compiler read them anew.
  const int32_t count = c->alignedWidth;
  uint8_t* const dest_alpha = c->destAlphaPlane;
  const uint8_t* const src_alpha = c->srcAlphaPlane;
  const uint8_t* const clip_plane = c->clipPlane;
  const uint8_t* const src_colors = c->srcColorPlane;
  uint8_t* const dest_colors = c->destColorPlane;
  for (int32_t i = 0; i < count; i += 16) {
    const __m128i da = TVHAL_SIMDComp_Load(dest_alpha + i);
    const __m128i sa = TVHAL_SIMDComp_Load(src_alpha + i);
    const uint8_t* src_color = src_colors + 4 * i;
    uint8_t* dest_color = dest_colors + 4 * i;
    if (!kClip && TVHAL_SIMD_IsAllZero(&da)) {
      // Nothing under the source: it is taken as it is.
      for (int32_t k = 0; k < 4; ++k) {
        const __m128i alpha =
            _mm_shuffle_epi8(sa, TVHAL_SIMDComp_Load(reinterpret_cast<const uint8_t*>(kAlphaByte[k])));
        TVHAL_SIMDComp_Store(dest_color + 16 * k,
                             _mm_blendv_epi8(TVHAL_SIMDComp_Load(src_color + 16 * k), alpha, byte3));
      }
      TVHAL_SIMDComp_Store(dest_alpha + i, sa);
      continue;
    }
    const __m128i clip = kClip ? TVHAL_SIMDComp_Load(clip_plane + i) : zero;
    const __m128i da_lo = TVHAL_SIMD_WidenLow(da), da_hi = TVHAL_SIMD_WidenHigh(da);
    __m128i ra_lo, ra_hi, ratio_lo, ratio_hi;
    TVHAL_SIMDComp_OntoAlpha<kClip>(da_lo, TVHAL_SIMD_WidenLow(sa), TVHAL_SIMD_WidenLow(clip), &ra_lo, &ratio_lo);
    TVHAL_SIMDComp_OntoAlpha<kClip>(da_hi, TVHAL_SIMD_WidenHigh(sa), TVHAL_SIMD_WidenHigh(clip), &ra_hi, &ratio_hi);
    for (int32_t g = 0; g < 4; ++g) {
      const __m128i ratio_half = g < 2 ? ratio_lo : ratio_hi;
      const __m128i da_half = g < 2 ? da_lo : da_hi;
      const __m128i r = g % 2 ? _mm_unpackhi_epi16(ratio_half, ratio_half) : _mm_unpacklo_epi16(ratio_half, ratio_half);
      const __m128i a = Op::kTakesSource ? zero
                        : g % 2          ? _mm_unpackhi_epi16(da_half, da_half)
                                         : _mm_unpacklo_epi16(da_half, da_half);
      const __m128i s = TVHAL_SIMDComp_Load(src_color + 16 * g);
      const __m128i d = TVHAL_SIMDComp_Load(dest_color + 16 * g);
      const __m128i even = Mix<Op>(a, r, _mm_and_si128(s, low_bytes), _mm_and_si128(d, low_bytes));
      // Byte 3 of each pixel, whose colour value means nothing, takes the result alpha, so that a row of 4-byte
      // pixels needs no second pass to receive it.
      const __m128i ra_half = g < 2 ? ra_lo : ra_hi;
      const __m128i ra = g % 2 ? _mm_unpackhi_epi16(ra_half, ra_half) : _mm_unpacklo_epi16(ra_half, ra_half);
      const __m128i odd = _mm_blend_epi16(Mix<Op>(a, r, _mm_srli_epi16(s, 8), _mm_srli_epi16(d, 8)), ra, 0xAA);
      TVHAL_SIMDComp_Store(dest_color + 16 * g, _mm_or_si128(even, _mm_slli_epi16(odd, 8)));
    }
    TVHAL_SIMDComp_Store(dest_alpha + i, _mm_packus_epi16(ra_lo, ra_hi));
  }
}

// The non-separable kernel over one-channel planes, 16 pixels a step.
template <class Op, bool kClip>
void NoneSeparateKernel(const CTVHAL_SIMDContext_Base* c) {
  const __m128i zero = _mm_setzero_si128();
  const uint8_t* const src_planes[3] = {c->srcPlaneB, c->srcPlaneG, c->srcPlaneR};
  uint8_t* const dest_planes[3] = {c->destPlaneB, c->destPlaneG, c->destPlaneR};
  const int32_t count = c->alignedWidth;
  uint8_t* const dest_alpha = c->destAlphaPlane;
  const uint8_t* const src_alpha = c->srcAlphaPlane;
  const uint8_t* const clip_plane = c->clipPlane;
  for (int32_t i = 0; i < count; i += 16) {
    const __m128i da = TVHAL_SIMDComp_Load(dest_alpha + i);
    const __m128i sa = TVHAL_SIMDComp_Load(src_alpha + i);
    const __m128i clip = kClip ? TVHAL_SIMDComp_Load(clip_plane + i) : zero;
    __m128i ra[2], ratio[2];
    for (int h = 0; h < 2; ++h)
      TVHAL_SIMDComp_OntoAlpha<kClip>(TVHAL_SIMDComp_Widen(da, h), TVHAL_SIMDComp_Widen(sa, h),
                                      TVHAL_SIMDComp_Widen(clip, h), &ra[h], &ratio[h]);
    const __m128i da_half[2] = {TVHAL_SIMD_WidenLow(da), TVHAL_SIMD_WidenHigh(da)};
    __m128i s[3][2], d[3][2], result[3][2];
    for (int k = 0; k < 3; ++k) {
      const __m128i sv = TVHAL_SIMDComp_Load(src_planes[k] + i);
      const __m128i dv = TVHAL_SIMDComp_Load(dest_planes[k] + i);
      s[k][0] = TVHAL_SIMD_WidenLow(sv);
      s[k][1] = TVHAL_SIMD_WidenHigh(sv);
      d[k][0] = TVHAL_SIMD_WidenLow(dv);
      d[k][1] = TVHAL_SIMD_WidenHigh(dv);
    }
    for (int h = 0; h < 2; ++h) {
      __m128i blended[3];
      Op::Apply(&s[0][h], &s[1][h], &s[2][h], &d[0][h], &d[1][h], &d[2][h], &blended[0], &blended[1], &blended[2]);
      for (int k = 0; k < 3; ++k) {
        result[k][h] = TVHAL_SIMDComp_Lerp(ratio[h], d[k][h], TVHAL_SIMDComp_Lerp(da_half[h], s[k][h], blended[k]));
      }
    }
    for (int k = 0; k < 3; ++k) TVHAL_SIMDComp_Store(dest_planes[k] + i, _mm_packus_epi16(result[k][0], result[k][1]));
    TVHAL_SIMDComp_Store(dest_alpha + i, _mm_packus_epi16(ra[0], ra[1]));
  }
}

}  // namespace

// The blend is chosen once per row, outside the kernel's loop; a blend type without an operation composites
// nothing (Init refuses such types, so this is not reached through the factory).
int32_t CTVHAL_SIMDComp_Context_Separate_Argb2Argb_Base::Composite() {
  const bool clipped = clipPlane != nullptr;
  TVHAL_SIMD_WithSeparableOp(blendType, [&](auto op) {
    using Op = decltype(op);
    if (clipped) SeparateKernel<Op, true>(this);
    else SeparateKernel<Op, false>(this);
  });
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb_Base::Composite() {
  const bool clipped = clipPlane != nullptr;
  TVHAL_SIMD_WithNonSeparableOp(blendType, [&](auto op) {
    using Op = decltype(op);
    if (clipped) NoneSeparateKernel<Op, true>(this);
    else NoneSeparateKernel<Op, false>(this);
  });
  return 1;
}

// Kind 1, separable: 4-byte colour planes; a 4-byte row is the colour plane itself in place.

int32_t CTVHAL_SIMDComp_Context_Separate_Argb2Argb::Init(int32_t blend, int32_t w, int32_t srcChannels,
                                                         int32_t dstChannels, void*) {
  // Blend types without a function and pixel sizes other than 3 and 4 are refused: the engine then composites
  // the call with its scalar rows.
  if (!TVHAL_SIMD_IsKnownBlend(blend) || !TVHAL_SIMDComp_IsPixelSize(srcChannels) ||
      !TVHAL_SIMDComp_IsPixelSize(dstChannels))
    return 0;
  blendType = blend;
  srcChannelNum = srcChannels;
  dstChannelNum = dstChannels;
  rowKernel = srcChannels == 4 && dstChannels == 4 ? TVHAL_PixelRows().argbOverArgb : nullptr;
  if (w % 16 == 0) {
    const TVHAL_SIMDComp_Plane planes[2] = {
        srcChannels == 3 ? TVHAL_SIMDComp_Plane{&srcColorPlane, 4} : TVHAL_SIMDComp_Plane{&srcAlphaPlane, 1},
        dstChannels == 3 ? TVHAL_SIMDComp_Plane{&destColorPlane, 4} : TVHAL_SIMDComp_Plane{&destAlphaPlane, 1}};
    return TVHAL_SIMDComp_AllocPlanes(this, w, planes, 2, 0, nullptr);
  }
  const TVHAL_SIMDComp_Plane planes[5] = {
      {&srcColorPlane, 4}, {&destColorPlane, 4}, {&destAlphaPlane, 1}, {&srcAlphaPlane, 1}, {&clipPlane, 1}};
  if (!TVHAL_SIMDComp_AllocPlanes(this, w, planes, 5, 0, nullptr)) return 0;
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
  if (rowKernel) return 1;
  return TVHAL_SIMDComp_StoreAlphaDest(this, dest, destExtraAlpha);
}

int32_t CTVHAL_SIMDComp_Context_Separate_Argb2Argb::Composite() {
  if (!rowKernel) return CTVHAL_SIMDComp_Context_Separate_Argb2Argb_Base::Composite();
  if (destColorPlane && srcColorPlane) rowKernel(destColorPlane, srcColorPlane, width, clipPlane, blendType);
  return 1;
}

// Kind 1, non-separable: one plane per colour channel; alpha from the extra-alpha rows when given, else from
// byte 3 of 4-byte pixels.

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb::Init(int32_t blend, int32_t w, int32_t srcChannels,
                                                             int32_t dstChannels, void*) {
  if (!TVHAL_SIMD_IsKnownBlend(blend) || !TVHAL_SIMDComp_IsPixelSize(srcChannels) ||
      !TVHAL_SIMDComp_IsPixelSize(dstChannels))
    return 0;
  blendType = blend;
  srcChannelNum = srcChannels;
  dstChannelNum = dstChannels;
  rowKernel = srcChannels == 4 && dstChannels == 4 ? TVHAL_PixelRows().argbOverArgb : nullptr;
  TVHAL_SIMDComp_Plane planes[9] = {{&srcPlaneB, 1}, {&srcPlaneG, 1}, {&srcPlaneR, 1},
                                    {&destPlaneB, 1}, {&destPlaneG, 1}, {&destPlaneR, 1}};
  int32_t count = 6;
  const bool in_place = w % 16 == 0;
  if (!in_place || srcChannels == 4) planes[count++] = {&srcAlphaPlane, 1};
  if (!in_place || dstChannels == 4) planes[count++] = {&destAlphaPlane, 1};
  if (!in_place) planes[count++] = {&clipPlane, 1};
  if (!TVHAL_SIMDComp_AllocPlanes(this, w, planes, count, 0, nullptr)) return 0;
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
  if (rowKernel && !srcExtraAlpha && !destExtraAlpha) {
    srcColorPlane = TVHAL_SIMDComp_RowPlane(src);
    destColorPlane = dest;
    clipPlane = TVHAL_SIMDComp_RowPlane(clip);
    return 1;
  }
  srcColorPlane = nullptr;
  destColorPlane = nullptr;
  TVHAL_SIMDComp_ExtractChannel(srcPlaneB, src, srcChannelNum, 0, width);
  TVHAL_SIMDComp_ExtractChannel(srcPlaneG, src, srcChannelNum, 1, width);
  TVHAL_SIMDComp_ExtractChannel(srcPlaneR, src, srcChannelNum, 2, width);
  TVHAL_SIMDComp_ExtractChannel(destPlaneB, dest, dstChannelNum, 0, width);
  TVHAL_SIMDComp_ExtractChannel(destPlaneG, dest, dstChannelNum, 1, width);
  TVHAL_SIMDComp_ExtractChannel(destPlaneR, dest, dstChannelNum, 2, width);
  if (srcExtraAlpha && inPlace) {
    srcAlphaPlane = TVHAL_SIMDComp_RowPlane(srcExtraAlpha);
  } else {
    srcAlphaPlane = srcAlphaScratch;
    if (srcExtraAlpha) TVHAL_SIMDComp_CopyBytes(srcAlphaPlane, srcExtraAlpha, width);
    else TVHAL_SIMDComp_ExtractChannel(srcAlphaPlane, src, 4, 3, width);
  }
  if (destExtraAlpha && inPlace) {
    destAlphaPlane = destExtraAlpha;
  } else {
    destAlphaPlane = destAlphaScratch;
    if (destExtraAlpha) TVHAL_SIMDComp_CopyBytes(destAlphaPlane, destExtraAlpha, width);
    else TVHAL_SIMDComp_ExtractChannel(destAlphaPlane, dest, 4, 3, width);
  }
  TVHAL_SIMDComp_LoadClip(this, clipScratch, clip);
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb::GetResultWithAlpha(uint8_t* dest,
                                                                           uint8_t* destExtraAlpha) {
  if (!scratchBlock || !dest || (dstChannelNum == 3 && !inPlace && !destExtraAlpha)) return 0;
  if (destColorPlane) return 1;
  TVHAL_SIMDComp_InsertChannel(dest, destPlaneB, dstChannelNum, 0, width);
  TVHAL_SIMDComp_InsertChannel(dest, destPlaneG, dstChannelNum, 1, width);
  TVHAL_SIMDComp_InsertChannel(dest, destPlaneR, dstChannelNum, 2, width);
  if (dstChannelNum == 4) TVHAL_SIMDComp_InsertChannel(dest, destAlphaPlane, 4, 3, width);
  else if (!inPlace) TVHAL_SIMDComp_CopyBytes(destExtraAlpha, destAlphaPlane, width);
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb::Composite() {
  if (!destColorPlane) return CTVHAL_SIMDComp_Context_NoneSeparate_Argb2Argb_Base::Composite();
  if (srcColorPlane) rowKernel(destColorPlane, srcColorPlane, width, clipPlane, blendType);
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
  TVHAL_SIMDComp_Widen3To4(srcColorPlane, src, 4, width, true);
  TVHAL_SIMDComp_ExtractChannel(srcAlphaPlane, src, 4, 3, width);
  TVHAL_SIMDComp_ExtractChannel(destAlphaPlane, dest, 4, 3, width);
  TVHAL_SIMDComp_LoadColorRow(this, &destColorPlane, dest);
  TVHAL_SIMDComp_LoadClip(this, clipScratch, clip);
  return 1;
}

int32_t CTVHAL_SIMDComp_Context_Separate_Argb2Argb_RgbByteOrder::GetResult(uint8_t* dest) {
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
