#include "tvhal/tvhal_simdcomp_palette.h"

#include <cstring>

#include "tvhal/tvhal_simd_blend.h"
#include "tvhal/tvhal_simd_blend_ops.h"
#include "tvhal/tvhal_simdcomp_fill_kernels.h"
#include "tvhal/tvhal_simdcomp_frame.h"

namespace {

using namespace tvhal_fill;

// The blend of the whole-pixel types other than Luminosity on gray: the backdrop itself.
struct OpBackdrop {
  static constexpr bool kTakesSource = false;
  static __m128i Apply(__m128i, __m128i b) { return b; }
};

// A looked-up gray row over a gray row, 16 pixels a step, c being the coverage (255 without one). With kAlpha
// (an alpha row): the alphas unite and the blend is mixed in at the share c * 255 / (joined alpha), 0 where c is
// 0; then, when the coverage is the clip alone, a fully covered pixel takes the source gray whatever the blend,
// and when it includes a source alpha (kSourceAlpha), a transparent destination pixel takes the source gray and
// an uncovered one stays. Without an alpha row the blend is mixed in at c.
template <class Op, bool kAlpha, bool kClip, bool kSourceAlpha>
void GrayKernel(const CTVHAL_SIMDContext_Base* c) {
  const int32_t count = c->alignedWidth;
  const uint8_t* const src = c->srcColorPlane;
  const uint8_t* const clip = c->clipPlane;
  uint8_t* const dest = c->destColorPlane;
  uint8_t* const dest_alpha = c->destAlphaPlane;
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi8(-1);
  for (int32_t i = 0; i < count; i += 16) {
    const __m128i s8 = Load(src + i);
    const __m128i d8 = Load(dest + i);
    const __m128i c8 = kClip ? Load(clip + i) : full;
    const __m128i s[2] = {TVHAL_SIMD_WidenLow(s8), TVHAL_SIMD_WidenHigh(s8)};
    const __m128i d[2] = {TVHAL_SIMD_WidenLow(d8), TVHAL_SIMD_WidenHigh(d8)};
    const __m128i cv[2] = {TVHAL_SIMD_WidenLow(c8), TVHAL_SIMD_WidenHigh(c8)};
    __m128i out[2], ra[2];
    __m128i da8 = zero;
    if (kAlpha) da8 = Load(dest_alpha + i);
    for (int h = 0; h < 2; ++h) {
      const __m128i blended = Op::kTakesSource ? s[h] : Op::Apply(s[h], d[h]);
      __m128i share = cv[h];
      if (kAlpha) {
        const __m128i da = h ? TVHAL_SIMD_WidenHigh(da8) : TVHAL_SIMD_WidenLow(da8);
        ra[h] = Union(da, cv[h]);
        share = ShareOf(cv[h], ra[h]);
      }
      out[h] = Lerp(share, d[h], blended);
    }
    __m128i g = Pack(out[0], out[1]);
    if (kAlpha && kSourceAlpha) {
      g = _mm_blendv_epi8(g, s8, _mm_cmpeq_epi8(da8, zero));
      g = _mm_blendv_epi8(g, d8, _mm_cmpeq_epi8(c8, zero));
    } else if (kAlpha) {
      g = _mm_blendv_epi8(g, s8, _mm_cmpeq_epi8(c8, full));
    }
    if (kAlpha) Store(dest_alpha + i, Pack(ra[0], ra[1]));
    Store(dest + i, g);
  }
}

template <bool kAlpha, bool kClip, bool kSourceAlpha>
void RunGrayKernel(const CTVHAL_SIMDContext_Base* c) {
  if (c->blendType == TVDIB_BLEND_LUMINOSITY) {
    GrayKernel<TVHAL_SIMD_OpNormal, kAlpha, kClip, kSourceAlpha>(c);
  } else if (c->blendType > TVDIB_BLEND_EXCLUSION) {
    // Hue, Saturation and Color leave a gray as it is: only the alphas and the pixels that take the source gray
    // change.
    if (kAlpha) GrayKernel<OpBackdrop, kAlpha, kClip, kSourceAlpha>(c);
  } else {
    TVHAL_SIMD_WithSeparableOp(c->blendType,
                               [&](auto op) { GrayKernel<decltype(op), kAlpha, kClip, kSourceAlpha>(c); });
  }
}

// The entry (0 or 1) each bit selects, 16 pixels a step: one byte per pixel, or a 4-byte pixel.
void LookUpGray(uint8_t* plane, const uint8_t* bits, uint8_t gray0, uint8_t gray1, int32_t count) {
  const __m128i e0 = _mm_set1_epi8(static_cast<char>(gray0)), e1 = _mm_set1_epi8(static_cast<char>(gray1));
  for (int32_t i = 0; i < count; i += 16)
    Store(plane + i, _mm_blendv_epi8(e0, e1, _mm_cmpgt_epi8(Load(bits + i), _mm_setzero_si128())));
}

void LookUpColor(uint8_t* plane, const uint8_t* bits, uint32_t pixel0, uint32_t pixel1, int32_t count) {
  const __m128i e0 = _mm_set1_epi32(static_cast<int32_t>(pixel0)), e1 = _mm_set1_epi32(static_cast<int32_t>(pixel1));
  for (int32_t i = 0; i < count; i += 16) {
    const __m128i set = _mm_cmpgt_epi8(Load(bits + i), _mm_setzero_si128());
    for (int k = 0; k < 4; ++k) Store(plane + 4 * i + 16 * k, _mm_blendv_epi8(e0, e1, _mm_shuffle_epi8(set, Quad(k))));
  }
}

// Bytes 0..2 of count 4-byte plane pixels into 4-byte row pixels whose byte 3 stays.
void CopyKeepingByte3(uint8_t* row, const uint8_t* plane, int32_t count) {
  const __m128i byte3 = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) Store(row + 4 * i, _mm_blendv_epi8(Load(plane + 4 * i), Load(row + 4 * i), byte3));
  for (; i < count; ++i) std::memcpy(row + 4 * i, plane + 4 * i, 3);
}

// The colour each index byte selects, one pixel at a time.
void LookUpColorBytes(uint8_t* plane, const uint8_t* index, const uint32_t* table, int32_t count) {
  for (int32_t i = 0; i < count; ++i) std::memcpy(plane + 4 * i, &table[index[i]], 4);
}

// a * c / 255 for two rows of count bytes.
void ScaleBytes(uint8_t* out, const uint8_t* a, const uint8_t* c, int32_t count) {
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i x = Load(a + i), y = Load(c + i);
    const __m128i lo = Div255(_mm_mullo_epi16(TVHAL_SIMD_WidenLow(x), TVHAL_SIMD_WidenLow(y)));
    const __m128i hi = Div255(_mm_mullo_epi16(TVHAL_SIMD_WidenHigh(x), TVHAL_SIMD_WidenHigh(y)));
    Store(out + i, Pack(lo, hi));
  }
  for (; i < count; ++i) out[i] = static_cast<uint8_t>(a[i] * c[i] / 255);
}

// A palette entry 0xAARRGGBB as a plane pixel: blue, green, red (red first in RGB byte order) and 255.
uint32_t PlanePixel(uint32_t entry, bool rgbByteOrder) {
  const uint32_t b = entry & 0xFF, g = (entry >> 8) & 0xFF, r = (entry >> 16) & 0xFF;
  return rgbByteOrder ? (0xFF000000u | b << 16 | g << 8 | r) : (0xFF000000u | r << 16 | g << 8 | b);
}

}  // namespace

int32_t CTVHAL_SIMDComp_Palette::Init(int32_t blend, int32_t w, int32_t, int32_t dstChannels, void*) {
  if (w < 1) return 0;
  if (IsGray()) {
    // A blend type without a function is refused, and the engine composites the call with its own rows.
    if (dstChannels != 1 || !TVHAL_SIMD_IsKnownBlend(blend)) return 0;
    blendType = blend;
  } else {
    // Rows of other pixel sizes would be read and written past their ends.
    const bool fits = dest_ == kDestArgb ? dstChannels == 4
                      : dest_ == kDestRgba ? dstChannels == 3
                                           : dstChannels == 3 || dstChannels == 4;
    if (!fits) return 0;
  }
  dstChannelNum = dstChannels;
  const bool in_place = w % 16 == 0;
  // The expanded bits and the looked-up source; the coverage (the clip, the source alpha or their product) when
  // it is copied or computed; the destination and its alpha row when rows are copied; the 4-byte destination
  // plane of 3-byte rows; and the colour palette as plane pixels.
  TVHAL_SIMDComp_Plane planes[6];
  int32_t count = 0;
  if (index_ == kIndexBits) planes[count++] = {&bitsScratch_, 1};
  planes[count++] = {&srcColorPlane, IsGray() ? 1 : 4};
  if (!in_place || index_ == kIndexBytes) planes[count++] = {&coverageScratch_, 1};
  if (IsGray()) {
    if (!in_place) planes[count++] = {&destScratch_, 1};
    if (dest_ == kDestGraya && !in_place) planes[count++] = {&alphaScratch_, 1};
  } else if (!in_place || dstChannels == 3) {
    planes[count++] = {&destScratch_, 4};
  }
  const bool table = index_ == kIndexBytes && !IsGray();
  uint8_t* extra = nullptr;
  if (!TVHAL_SIMDComp_AllocPlanes(this, w, planes, count, table ? 256 * sizeof(uint32_t) : 0, &extra)) return 0;
  if (table) pixelTable_ = reinterpret_cast<uint32_t*>(extra);
  ready_ = true;
  return 1;
}

int32_t CTVHAL_SIMDComp_Palette::Release() {
  ready_ = rowSet_ = rowDone_ = false;
  bitsScratch_ = coverageScratch_ = destScratch_ = alphaScratch_ = nullptr;
  pixelTable_ = nullptr;
  return CTVHAL_SIMDContext_Base::Release();
}

// Points the clip plane, which the kernels read as the coverage, at the row's coverage: the clip, the source
// alpha, or their product; null when neither row is given.
void CTVHAL_SIMDComp_Palette::LoadCoverage(const uint8_t* clip, const uint8_t* srcExtraAlpha) {
  sourceAlpha_ = srcExtraAlpha != nullptr;
  if (clip && srcExtraAlpha) {
    clipPlane = coverageScratch_;
    ScaleBytes(clipPlane, srcExtraAlpha, clip, width);
    return;
  }
  clipPlane = RowOrCopy(this, clip ? clip : srcExtraAlpha, coverageScratch_);
}

int32_t CTVHAL_SIMDComp_Palette::SetPalGrayLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                                                uint8_t* destExtraAlpha, const uint8_t* srcExtraAlpha,
                                                const uint8_t* palette, int32_t srcBitOffset) {
  if (!IsGray()) return 0;
  return SetGrayRow(src, dest, clip, destExtraAlpha, srcExtraAlpha, palette, srcBitOffset);
}

int32_t CTVHAL_SIMDComp_Palette::SetPalRgbLine(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                                               uint8_t* destExtraAlpha, const uint8_t* srcExtraAlpha,
                                               const uint32_t* palette, int32_t srcBitOffset) {
  if (IsGray() || rgbByteOrder_ || !palette) return 0;
  return SetColorRow(src, dest, clip, destExtraAlpha, srcExtraAlpha, palette, srcBitOffset);
}

int32_t CTVHAL_SIMDComp_Palette::SetPalRgbLineRgbByteOrder(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                                                           const uint32_t* palette, int32_t srcBitOffset) {
  if (IsGray() || !rgbByteOrder_) return 0;
  // Without a palette the index is a gray level: black and white for one bit, the ramp for a byte.
  static const uint32_t kBlackWhite[2] = {0xFF000000u, 0xFFFFFFFFu};
  static const struct Ramp {
    uint32_t entries[256];
    Ramp() {
      for (uint32_t i = 0; i < 256; ++i) entries[i] = 0xFF000000u | i * 0x010101u;
    }
  } kRamp;
  if (!palette) palette = index_ == kIndexBits ? kBlackWhite : kRamp.entries;
  return SetColorRow(src, dest, clip, nullptr, nullptr, palette, srcBitOffset);
}

int32_t CTVHAL_SIMDComp_Palette::SetGrayRow(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                                            uint8_t* destExtraAlpha, const uint8_t* srcExtraAlpha,
                                            const uint8_t* palette, int32_t srcBitOffset) {
  rowSet_ = rowDone_ = false;
  if (!ready_ || !src || !dest || !palette || (HasAlphaRow() && !destExtraAlpha)) return 0;
  if (index_ == kIndexBits) {
    if (srcBitOffset < 0) return 0;
    ExpandBits(bitsScratch_, src, srcBitOffset, width);
    LookUpGray(srcColorPlane, bitsScratch_, palette[0], palette[1], width);
  } else {
    for (int32_t i = 0; i < width; ++i) srcColorPlane[i] = palette[src[i]];
  }
  if (index_ == kIndexBits) srcExtraAlpha = nullptr;
  if (!clip && !srcExtraAlpha && dest_ == kDestGraya) {
    // Fully covered: the source gray, opaque, whatever the blend.
    TVHAL_SIMDComp_CopyBytes(dest, srcColorPlane, width);
    std::memset(destExtraAlpha, 255, static_cast<size_t>(width));
    rowDone_ = rowSet_ = true;
    return 1;
  }
  LoadCoverage(clip, srcExtraAlpha);
  if (inPlace) {
    destColorPlane = dest;
    destAlphaPlane = destExtraAlpha;
  } else {
    destColorPlane = destScratch_;
    TVHAL_SIMDComp_CopyBytes(destColorPlane, dest, width);
    if (dest_ == kDestGraya) {
      destAlphaPlane = alphaScratch_;
      TVHAL_SIMDComp_CopyBytes(destAlphaPlane, destExtraAlpha, width);
    }
  }
  rowSet_ = true;
  return 1;
}

int32_t CTVHAL_SIMDComp_Palette::SetColorRow(const uint8_t* src, uint8_t* dest, const uint8_t* clip,
                                             uint8_t* destExtraAlpha, const uint8_t* srcExtraAlpha,
                                             const uint32_t* palette, int32_t srcBitOffset) {
  rowSet_ = rowDone_ = false;
  if (!ready_ || !src || !dest || (HasAlphaRow() && !destExtraAlpha)) return 0;
  if (index_ == kIndexBits) {
    if (srcBitOffset < 0) return 0;
    ExpandBits(bitsScratch_, src, srcBitOffset, width);
    LookUpColor(srcColorPlane, bitsScratch_, PlanePixel(palette[0], rgbByteOrder_),
                PlanePixel(palette[1], rgbByteOrder_), width);
    srcExtraAlpha = nullptr;
  } else {
    for (int32_t i = 0; i < 256; ++i) pixelTable_[i] = PlanePixel(palette[i], rgbByteOrder_);
    LookUpColorBytes(srcColorPlane, src, pixelTable_, width);
  }
  if (!clip && !srcExtraAlpha) {
    // Fully covered: the palette colours, opaque where the destination has alpha.
    if (dest_ == kDestArgb) {
      TVHAL_SIMDComp_CopyBytes(dest, srcColorPlane, 4 * width);
    } else if (dstChannelNum == 4) {
      CopyKeepingByte3(dest, srcColorPlane, width);
    } else {
      TVHAL_SIMDComp_Narrow4To3(dest, srcColorPlane, 3, width);
      if (dest_ == kDestRgba) std::memset(destExtraAlpha, 255, static_cast<size_t>(width));
    }
    rowDone_ = rowSet_ = true;
    return 1;
  }
  maskAlpha = 255;
  LoadCoverage(clip, srcExtraAlpha);
  LoadPixelRow(this, dest, destScratch_, dest_ == kDestRgba ? destExtraAlpha : nullptr);
  rowSet_ = true;
  return 1;
}

int32_t CTVHAL_SIMDComp_Palette::Composite() {
  if (!rowSet_) return 0;
  if (rowDone_) return 1;
  const bool clipped = clipPlane != nullptr;
  switch (dest_) {
    case kDestGraya:
      if (sourceAlpha_) RunGrayKernel<true, true, true>(this);
      else RunGrayKernel<true, true, false>(this);
      break;
    case kDestGray:
      // A source alpha of 0 leaves the pixel as it is, as a clip of 0 does.
      if (clipped) RunGrayKernel<false, true, false>(this);
      else RunGrayKernel<false, false, false>(this);
      break;
    case kDestArgb:
    case kDestRgba:
      // With a source alpha a transparent destination pixel takes the colour even where uncovered.
      if (sourceAlpha_) SeparateKernel<TVHAL_SIMD_OpNormal, kCoverFull, true, kByte3Alpha, false, false, true, true>(this);
      else SeparateKernel<TVHAL_SIMD_OpNormal, kCoverFull, true, kByte3Alpha, false, false, true, false>(this);
      break;
    case kDestRgb:
      SeparateKernel<TVHAL_SIMD_OpNormal, kCoverFull, true, kByte3Keep, false, false, true>(this);
      break;
  }
  return 1;
}

void CTVHAL_SIMDComp_Palette::WriteBack(uint8_t* dest, uint8_t* destExtraAlpha) {
  if (rowDone_) return;
  if (IsGray()) {
    if (inPlace) return;
    TVHAL_SIMDComp_CopyBytes(dest, destColorPlane, width);
    if (dest_ == kDestGraya) TVHAL_SIMDComp_CopyBytes(destExtraAlpha, destAlphaPlane, width);
    return;
  }
  // The kernel has written byte 3 (the joined alpha, or the kept fourth byte) into the plane's pixels.
  StorePixelRow(this, dest, dest_ == kDestRgba ? destExtraAlpha : nullptr);
}

int32_t CTVHAL_SIMDComp_Palette::GetResult(uint8_t* dest) {
  if (!rowSet_ || !dest || HasAlphaRow()) return 0;
  WriteBack(dest, nullptr);
  return 1;
}

int32_t CTVHAL_SIMDComp_Palette::GetResultWithAlpha(uint8_t* dest, uint8_t* destExtraAlpha) {
  if (!rowSet_ || !dest || !destExtraAlpha || !HasAlphaRow()) return 0;
  WriteBack(dest, destExtraAlpha);
  return 1;
}

CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_1bppPal2Graya(int32_t) { return new CTVHAL_SIMDComp_1bppPal2Graya; }
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_1bppPal2Gray(int32_t) { return new CTVHAL_SIMDComp_1bppPal2Gray; }
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_1bppRgb2Argb_NoBlend(int32_t) {
  return new CTVHAL_SIMDComp_1bppRgb2Argb_NoBlend;
}
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_1bppRgb2Argb_NoBlend_RgbByteOrder(int32_t) {
  return new CTVHAL_SIMDComp_1bppRgb2Argb_NoBlend_RgbByteOrder;
}
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_1bppRgb2Rgba_NoBlend(int32_t) {
  return new CTVHAL_SIMDComp_1bppRgb2Rgba_NoBlend;
}
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_1bppRgb2Rgb_NoBlend(int32_t) { return new CTVHAL_SIMDComp_1bppRgb2Rgb_NoBlend; }
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_1bppRgb2Rgb_NoBlend_RgbByteOrder(int32_t) {
  return new CTVHAL_SIMDComp_1bppRgb2Rgb_NoBlend_RgbByteOrder;
}
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_8bppPal2Graya(int32_t) { return new CTVHAL_SIMDComp_8bppPal2Graya; }
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_8bppPal2Gray(int32_t) { return new CTVHAL_SIMDComp_8bppPal2Gray; }
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_8bppRgb2Argb_NoBlend(int32_t) {
  return new CTVHAL_SIMDComp_8bppRgb2Argb_NoBlend;
}
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_8bppRgb2Argb_NoBlend_RgbByteOrder(int32_t) {
  return new CTVHAL_SIMDComp_8bppRgb2Argb_NoBlend_RgbByteOrder;
}
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_8bppRgb2Rgba_NoBlend(int32_t) {
  return new CTVHAL_SIMDComp_8bppRgb2Rgba_NoBlend;
}
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_8bppRgb2Rgb_NoBlend(int32_t) { return new CTVHAL_SIMDComp_8bppRgb2Rgb_NoBlend; }
CTVHAL_SIMDContext* TVHAL_SIMDComp_Create_8bppRgb2Rgb_NoBlend_RgbByteOrder(int32_t) {
  return new CTVHAL_SIMDComp_8bppRgb2Rgb_NoBlend_RgbByteOrder;
}
