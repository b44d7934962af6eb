/*
 * Paints one colour or gray level through a mask row onto a destination row, with each pixel's
 * coverage built from the mask, the mask alpha and an optional clip row. Init checks the pixel
 * size and blend type and has the scratch planes set up that the destination needs. Before
 * Composite, each row needs a SetMaskLine call. That call sets the alpha, gray and colour fields,
 * points the plane pointers at the caller's rows or at copies, and expands a bit mask to one byte
 * per pixel. Composite picks a kernel by mask kind, clip, destination and blend type. GetResult or
 * GetResultWithAlpha then passes the planes through WriteBack into the caller's rows.
 */
#include "tvhal/tvhal_simdcomp_maskfill.h"

#include "tvhal/tvhal_simd_blend.h"
#include "tvhal/tvhal_simd_blend_ops.h"
#include "tvhal/tvhal_simdcomp_fill_kernels.h"
#include "tvhal/tvhal_simdcomp_frame.h"

namespace {

using namespace tvhal_fill;

// Mask, gray and gray-with-alpha destinations on planes of one byte per pixel.
template <CTVHAL_SIMDComp_MaskFill::Dest kDest, Cover kCover, bool kClip>
void GrayKernel(const CTVHAL_SIMDContext_Base* c) {
  // With a bit mask, only pixels whose expanded mask byte is nonzero (cover.selected) take a
  // result; the others keep their destination bytes.
  constexpr bool kBits = kCover == kCoverBits;
  const int32_t count = c->alignedWidth;
  const uint8_t* const mask = c->srcColorPlane;
  const uint8_t* const clip = c->clipPlane;
  uint8_t* const dest = c->destColorPlane;
  uint8_t* const dest_alpha = c->destAlphaPlane;
  // Only the low byte of maskAlpha and gray is used, widened to 16-bit lanes so that a product of
  // two bytes, at most 65025, fits in a lane.
  const __m128i alpha = _mm_set1_epi16(static_cast<int16_t>(c->maskAlpha & 0xFF));
  const __m128i gray = _mm_set1_epi16(static_cast<int16_t>(c->gray & 0xFF));
  // The planes are read and written in whole 16-byte steps up to alignedWidth, not width.
  for (int32_t i = 0; i < count; i += 16) {
    const Coverage<kCover, kClip> cover(mask + i, kClip ? clip + i : nullptr, alpha);
    const __m128i d = Load(dest + i);
    const __m128i sa[2] = {cover.lo, cover.hi};
    const __m128i dh[2] = {TVHAL_SIMD_WidenLow(d), TVHAL_SIMD_WidenHigh(d)};
    __m128i out[2];
    // The new alpha is the union of the destination alpha and the coverage. Where the destination
    // alpha is 0 the share is 255, so a transparent pixel takes the gray outright.
    if (kDest == CTVHAL_SIMDComp_MaskFill::kDestGraya) {
      const __m128i da = Load(dest_alpha + i);
      const __m128i dah[2] = {TVHAL_SIMD_WidenLow(da), TVHAL_SIMD_WidenHigh(da)};
      __m128i ra[2];
      for (int h = 0; h < 2; ++h) {
        ra[h] = Union(dah[h], sa[h]);
        out[h] = Lerp(Share(dah[h], sa[h], ra[h], TVHAL_SIMD_255()), dh[h], gray);
      }
      __m128i new_alpha = Pack(ra[0], ra[1]);
      if (kBits) new_alpha = _mm_blendv_epi8(da, new_alpha, cover.selected);
      Store(dest_alpha + i, new_alpha);
    } else {
      // A mask destination joins the coverage with its value as an alpha union; a gray destination
      // moves toward the gray by the coverage.
      for (int h = 0; h < 2; ++h)
        out[h] = kDest == CTVHAL_SIMDComp_MaskFill::kDestMask ? Union(dh[h], sa[h]) : Lerp(sa[h], dh[h], gray);
    }
    // Packing saturates the 16-bit lanes to bytes.
    __m128i result = Pack(out[0], out[1]);
    if (kBits) result = _mm_blendv_epi8(d, result, cover.selected);
    Store(dest + i, result);
  }
}

// A non-separable blend onto one plane per colour channel (and an alpha plane with kAlpha), 16 pixels a step.
// With alpha, a transparent pixel takes the colour, and the others move toward the blend by the share, the blend
// not being mixed with the colour first.
template <class Op, Cover kCover, bool kClip, bool kAlpha>
void NoneSeparateKernel(const CTVHAL_SIMDContext_Base* c) {
  constexpr bool kBits = kCover == kCoverBits;
  const int32_t count = c->alignedWidth;
  const uint8_t* const mask = c->srcColorPlane;
  const uint8_t* const clip = c->clipPlane;
  // The order blue, green, red matches color0, color1 and color2 as SetMaskLine stores them for
  // the non-separable blends.
  uint8_t* const planes[3] = {c->destPlaneB, c->destPlaneG, c->destPlaneR};
  uint8_t* const dest_alpha = c->destAlphaPlane;
  const __m128i alpha = _mm_set1_epi16(static_cast<int16_t>(c->maskAlpha & 0xFF));
  const __m128i field[3] = {_mm_set1_epi16(static_cast<int16_t>(c->color0 & 0xFF)),
                            _mm_set1_epi16(static_cast<int16_t>(c->color1 & 0xFF)),
                            _mm_set1_epi16(static_cast<int16_t>(c->color2 & 0xFF))};
  // The colour as bytes, written over the pixels whose alpha is 0.
  const __m128i field8[3] = {Pack(field[0], field[0]), Pack(field[1], field[1]), Pack(field[2], field[2])};
  for (int32_t i = 0; i < count; i += 16) {
    const Coverage<kCover, kClip> cover(mask + i, kClip ? clip + i : nullptr, alpha);
    const __m128i sa[2] = {cover.lo, cover.hi};
    __m128i d8[3], d[3][2];
    for (int k = 0; k < 3; ++k) {
      d8[k] = Load(planes[k] + i);
      d[k][0] = TVHAL_SIMD_WidenLow(d8[k]);
      d[k][1] = TVHAL_SIMD_WidenHigh(d8[k]);
    }
    __m128i share[2], ra[2], da8 = _mm_setzero_si128();
    if (kAlpha) {
      da8 = Load(dest_alpha + i);
      const __m128i da[2] = {TVHAL_SIMD_WidenLow(da8), TVHAL_SIMD_WidenHigh(da8)};
      for (int h = 0; h < 2; ++h) {
        ra[h] = Union(da[h], sa[h]);
        // The share is 0 where the destination alpha is 0, so the lerp leaves those pixels
        // unchanged; the clear blend below then gives them the colour.
        share[h] = Share(da[h], sa[h], ra[h], _mm_setzero_si128());
      }
    } else {
      share[0] = sa[0];
      share[1] = sa[1];
    }
    __m128i out[3][2];
    for (int h = 0; h < 2; ++h) {
      __m128i blended[3];
      // A non-separable blend needs all three channels of the colour and of the destination at
      // once, so it runs per half-vector rather than per channel.
      Op::Apply(&field[0], &field[1], &field[2], &d[0][h], &d[1][h], &d[2][h], &blended[0], &blended[1],
                &blended[2]);
      for (int k = 0; k < 3; ++k) out[k][h] = Lerp(share[h], d[k][h], blended[k]);
    }
    const __m128i clear = kAlpha ? _mm_cmpeq_epi8(da8, _mm_setzero_si128()) : _mm_setzero_si128();
    for (int k = 0; k < 3; ++k) {
      __m128i result = Pack(out[k][0], out[k][1]);
      // The clear blend comes before the bit-mask blend, so an unselected transparent pixel still
      // keeps its old channels.
      if (kAlpha) result = _mm_blendv_epi8(result, field8[k], clear);
      if (kBits) result = _mm_blendv_epi8(d8[k], result, cover.selected);
      Store(planes[k] + i, result);
    }
    if (kAlpha) {
      __m128i new_alpha = Pack(ra[0], ra[1]);
      if (kBits) new_alpha = _mm_blendv_epi8(da8, new_alpha, cover.selected);
      Store(dest_alpha + i, new_alpha);
    }
  }
}

// Gray destinations always report true; colour destinations report what the blend dispatchers
// return, which is false when no function answers the blend type.
template <Cover kCover, bool kClip>
bool RunKernel(const CTVHAL_SIMDContext_Base* c, CTVHAL_SIMDComp_MaskFill::Dest dest) {
  switch (dest) {
    case CTVHAL_SIMDComp_MaskFill::kDestMask:
      GrayKernel<CTVHAL_SIMDComp_MaskFill::kDestMask, kCover, kClip>(c);
      return true;
    case CTVHAL_SIMDComp_MaskFill::kDestGray:
      GrayKernel<CTVHAL_SIMDComp_MaskFill::kDestGray, kCover, kClip>(c);
      return true;
    case CTVHAL_SIMDComp_MaskFill::kDestGraya:
      GrayKernel<CTVHAL_SIMDComp_MaskFill::kDestGraya, kCover, kClip>(c);
      return true;
    default:
      break;
  }
  // Argb and Rgba carry an alpha, in byte 3 or in a row; Rgb does not.
  const bool with_alpha = dest != CTVHAL_SIMDComp_MaskFill::kDestRgb;
  // Blend types up to TVDIB_BLEND_EXCLUSION work on 4-byte pixels channel by channel; the rest
  // work on channel planes.
  if (c->blendType <= TVDIB_BLEND_EXCLUSION) {
    return TVHAL_SIMD_WithSeparableOp(c->blendType, [&](auto op) {
      using Op = decltype(op);
      // The shortcuts belong to byte masks without clip.
      constexpr bool kShortcuts = kCover == kCoverBytes && !kClip;
      if (with_alpha) SeparateKernel<Op, kCover, kClip, kByte3Alpha, kShortcuts, kShortcuts>(c);
      else SeparateKernel<Op, kCover, kClip, kByte3Keep, false, false>(c);
    });
  }
  return TVHAL_SIMD_WithNonSeparableOp(c->blendType, [&](auto op) {
    using Op = decltype(op);
    if (with_alpha) NoneSeparateKernel<Op, kCover, kClip, true>(c);
    else NoneSeparateKernel<Op, kCover, kClip, false>(c);
  });
}

}  // namespace

int32_t CTVHAL_SIMDComp_MaskFill::Init(int32_t blend, int32_t w, int32_t, int32_t dstChannels, void*) {
  if (w < 1) return 0;
  // Rows of other pixel sizes would be read and written past their ends; a blend type without a function would
  // leave every row as it was. Both are refused, and the engine then composites the call with its own rows.
  if (IsColor()) {
    // Argb must have 4-byte pixels, and Rgba 3-byte pixels with its alpha in a separate row; Rgb
    // takes either size.
    const bool fits = dest_ == kDestArgb ? dstChannels == 4
                      : dest_ == kDestRgba ? dstChannels == 3
                                           : dstChannels == 3 || dstChannels == 4;
    if (!fits || !TVHAL_SIMD_IsKnownBlend(blend)) return 0;
  } else if (dstChannels != 1) {
    return 0;
  }
  blendType = blend;
  dstChannelNum = dstChannels;
  // A width that is a multiple of 16 lets the kernels' 16-pixel steps run on the caller's rows
  // without running past them.
  const bool in_place = w % 16 == 0;
  // The planes this kind fills: the expanded bits, or a copy of the byte mask when the rows are copied; the
  // clip; the destination as 4-byte pixels for the separable blends (unless it is the caller's row itself) or
  // as one plane per colour channel for the others; and an alpha plane where the alpha is not in the pixels.
  TVHAL_SIMDComp_Plane planes[7];
  int32_t count = 0;
  // A bit mask always needs a plane to expand into, even in place.
  if (source_ == kBitMask || !in_place) planes[count++] = {&maskScratch_, 1};
  if (!in_place) planes[count++] = {&clipScratch_, 1};
  if (!IsColor()) {
    if (!in_place) planes[count++] = {&destScratch_, 1};
    if (dest_ == kDestGraya && !in_place) planes[count++] = {&alphaScratch_, 1};
  } else if (Separable()) {
    // 3-byte pixels are always widened into a 4-byte plane, even when the width is a multiple of
    // 16.
    if (!in_place || dstChannels == 3) planes[count++] = {&destScratch_, 4};
  } else {
    // Non-separable blends always need channel planes because the pixels are interleaved.
    planes[count++] = {&destPlaneB, 1};
    planes[count++] = {&destPlaneG, 1};
    planes[count++] = {&destPlaneR, 1};
    // Argb's alpha sits in byte 3 and must always be pulled out; Rgba's alpha row is used directly
    // when in place.
    if (dest_ == kDestArgb || (dest_ == kDestRgba && !in_place)) planes[count++] = {&alphaScratch_, 1};
  }
  if (count > 0) {
    if (!TVHAL_SIMDComp_AllocPlanes(this, w, planes, count, 0, nullptr)) return 0;
  } else {
    // For example, w = 32 with a byte mask and a gray destination gives count 0, and the kernels
    // run on the caller's rows.
    width = w;
    alignedWidth = w;
    inPlace = 1;
  }
  ready_ = true;
  return 1;
}

int32_t CTVHAL_SIMDComp_MaskFill::Release() {
  // From here on, SetMaskLine, Composite and the result calls answer 0 until the next Init.
  ready_ = false;
  maskScratch_ = clipScratch_ = destScratch_ = alphaScratch_ = nullptr;
  return CTVHAL_SIMDContext_Base::Release();
}

int32_t CTVHAL_SIMDComp_MaskFill::SetMaskLine(const uint8_t* mask, uint8_t* dest, const uint8_t* clip,
                                              uint8_t* destExtraAlpha, int32_t grayValue, int32_t alpha,
                                              int32_t srcBitOffset, int32_t c0, int32_t c1, int32_t c2) {
  // Destinations with an alpha row cannot run without destExtraAlpha.
  if (!ready_ || !mask || !dest || (HasAlphaRow() && !destExtraAlpha)) return 0;
  if (source_ == kBitMask && srcBitOffset < 0) return 0;
  maskAlpha = alpha;
  gray = grayValue;
  // Separable blends find in field k the channel of byte k of a destination pixel; the others blue, green, red.
  if (IsColor() && rgbByteOrder_ && Separable()) {
    color0 = c0;
    color1 = c1;
    color2 = c2;
  } else {
    color0 = c2;
    color1 = c1;
    color2 = c0;
  }

  if (source_ == kBitMask) {
    srcColorPlane = maskScratch_;
    // The bits from srcBitOffset onward, width of them, become bytes of 1 or 0 in the scratch
    // plane.
    ExpandBits(srcColorPlane, mask, srcBitOffset, width);
  } else {
    srcColorPlane = RowOrCopy(this, mask, maskScratch_);
  }
  // Composite uses the clipped kernels only when clipPlane is not null.
  clipPlane = RowOrCopy(this, clip, clipScratch_);

  if (!IsColor()) {
    // In place, the kernels write the caller's rows, so WriteBack copies nothing back for these
    // destinations.
    if (inPlace) {
      destColorPlane = dest;
      destAlphaPlane = destExtraAlpha;
      return 1;
    }
    destColorPlane = destScratch_;
    TVHAL_SIMDComp_CopyBytes(destColorPlane, dest, width);
    if (dest_ == kDestGraya) {
      destAlphaPlane = alphaScratch_;
      TVHAL_SIMDComp_CopyBytes(destAlphaPlane, destExtraAlpha, width);
    }
    return 1;
  }
  if (Separable()) {
    // Only Rgba passes its alpha row; the other colour destinations have their alpha in the pixels
    // or have none.
    LoadPixelRow(this, dest, destScratch_, dest_ == kDestRgba ? destExtraAlpha : nullptr);
    return 1;
  }
  // The channels are pulled into planes on every row, in place or not.
  TVHAL_SIMDComp_ExtractChannel(destPlaneB, dest, dstChannelNum, BlueAt(), width);
  TVHAL_SIMDComp_ExtractChannel(destPlaneG, dest, dstChannelNum, 1, width);
  TVHAL_SIMDComp_ExtractChannel(destPlaneR, dest, dstChannelNum, RedAt(), width);
  if (dest_ == kDestArgb) {
    destAlphaPlane = alphaScratch_;
    TVHAL_SIMDComp_ExtractChannel(destAlphaPlane, dest, 4, 3, width);
  } else if (dest_ == kDestRgba) {
    if (inPlace) {
      destAlphaPlane = destExtraAlpha;
    } else {
      destAlphaPlane = alphaScratch_;
      TVHAL_SIMDComp_CopyBytes(destAlphaPlane, destExtraAlpha, width);
    }
  }
  return 1;
}

int32_t CTVHAL_SIMDComp_MaskFill::Composite() {
  if (!ready_ || !srcColorPlane) return 0;
  // Whether to clip is decided per row, from the last SetMaskLine.
  const bool clipped = clipPlane != nullptr;
  bool done;
  if (source_ == kBitMask) {
    done = clipped ? RunKernel<kCoverBits, true>(this, dest_) : RunKernel<kCoverBits, false>(this, dest_);
  } else {
    done = clipped ? RunKernel<kCoverBytes, true>(this, dest_) : RunKernel<kCoverBytes, false>(this, dest_);
  }
  // 0 means the blend type found no function and no pixel was written.
  return done ? 1 : 0;
}

void CTVHAL_SIMDComp_MaskFill::WriteBack(uint8_t* dest, uint8_t* destExtraAlpha) {
  if (!IsColor()) {
    if (inPlace) return;
    TVHAL_SIMDComp_CopyBytes(dest, destColorPlane, width);
    if (dest_ == kDestGraya) TVHAL_SIMDComp_CopyBytes(destExtraAlpha, destAlphaPlane, width);
    return;
  }
  if (Separable()) {
    // The kernel has written byte 3 (the alpha, or the kept fourth byte) into the plane's pixels.
    StorePixelRow(this, dest, dest_ == kDestRgba ? destExtraAlpha : nullptr);
    return;
  }
  // Each channel plane is scattered back into its byte of the pixels. When in place, Rgba's alpha
  // was written straight into the caller's row.
  TVHAL_SIMDComp_InsertChannel(dest, destPlaneB, dstChannelNum, BlueAt(), width);
  TVHAL_SIMDComp_InsertChannel(dest, destPlaneG, dstChannelNum, 1, width);
  TVHAL_SIMDComp_InsertChannel(dest, destPlaneR, dstChannelNum, RedAt(), width);
  if (dest_ == kDestArgb) TVHAL_SIMDComp_InsertChannel(dest, destAlphaPlane, 4, 3, width);
  else if (dest_ == kDestRgba && !inPlace) TVHAL_SIMDComp_CopyBytes(destExtraAlpha, destAlphaPlane, width);
}

int32_t CTVHAL_SIMDComp_MaskFill::GetResult(uint8_t* dest) {
  // Destinations with an alpha row answer only GetResultWithAlpha.
  if (!ready_ || !dest || HasAlphaRow() || !srcColorPlane) return 0;
  WriteBack(dest, nullptr);
  return 1;
}

int32_t CTVHAL_SIMDComp_MaskFill::GetResultWithAlpha(uint8_t* dest, uint8_t* destExtraAlpha) {
  if (!ready_ || !dest || !destExtraAlpha || !HasAlphaRow() || !srcColorPlane) return 0;
  WriteBack(dest, destExtraAlpha);
  return 1;
}
