#include "tvhal/tvhal_simdcomp_maskfill.h"

#include "tvhal/tvhal_simd_blend.h"
#include "tvhal/tvhal_simd_blend_ops.h"
#include "tvhal/tvhal_simdcomp_frame.h"

namespace {

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// The caller's mask and clip rows are read only; planes that point at them are never written.
inline uint8_t* RowPlane(const uint8_t* row) { return const_cast<uint8_t*>(row); }

inline __m128i Lerp(__m128i a, __m128i back, __m128i src) { return TVHAL_SIMD_AlphaLerp(&a, &back, &src); }
inline __m128i Union(__m128i a, __m128i b) { return TVHAL_SIMD_AlphaUnion(&a, &b); }
inline __m128i Div255(__m128i x) { return TVHAL_SIMD_DivideBy255(&x); }

// Bit srcBitOffset + i of a row, most significant bit first, as 1 or 0 in byte i of the plane, for count pixels.
// Sixteen pixels come from two or three whole bytes of the row; a step that would read past the row's last byte
// goes bit by bit.
void ExpandBits(uint8_t* plane, const uint8_t* row, int32_t offset, int32_t count) {
  row += offset >> 3;
  const int32_t shift = offset & 7;
  const int32_t row_bytes = (shift + count + 7) >> 3;
  const int32_t needed = shift ? 3 : 2;
  const __m128i spread = _mm_setr_epi8(1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i bit = _mm_setr_epi8(static_cast<char>(0x80), 0x40, 0x20, 0x10, 8, 4, 2, 1,
                                    static_cast<char>(0x80), 0x40, 0x20, 0x10, 8, 4, 2, 1);
  const __m128i one = _mm_set1_epi8(1);
  int32_t i = 0;
  for (; i + 16 <= count && (i >> 3) + needed <= row_bytes; i += 16) {
    const uint8_t* at = row + (i >> 3);
    uint32_t v = static_cast<uint32_t>(at[0]) << 16 | static_cast<uint32_t>(at[1]) << 8;
    if (shift) v |= at[2];
    const uint32_t bits16 = ((v << shift) >> 8) & 0xFFFFu;
    const __m128i set = _mm_cmpeq_epi8(_mm_and_si128(_mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(bits16)),
                                                                      spread), bit), bit);
    Store(plane + i, _mm_and_si128(set, one));
  }
  for (; i < count; ++i) {
    const int32_t p = shift + i;
    plane[i] = static_cast<uint8_t>((row[p >> 3] >> (7 - (p & 7))) & 1);
  }
}

// The coverage of 16 pixels in two halves of eight 16-bit lanes, and the bytes of the pixels that take a result
// (all of them for a byte mask, the set bits of a bit mask). Byte mask: m * A / 255, or m * A * c / 65025 under
// a clip, taken as ((m A) / 255 * c + ((m A) mod 255) * c / 255) / 255, which is the same quotient in 16-bit
// lanes; bit mask: A, or c * A / 255 under a clip.
template <bool kBits, bool kClip>
struct Coverage {
  __m128i lo, hi, selected;

  Coverage(const uint8_t* mask, const uint8_t* clip, __m128i alpha) {
    const __m128i m = Load(mask);
    if (kBits) {
      selected = _mm_cmpgt_epi8(m, _mm_setzero_si128());
      if (kClip) {
        const __m128i c = Load(clip);
        lo = Div255(_mm_mullo_epi16(TVHAL_SIMD_WidenLow(c), alpha));
        hi = Div255(_mm_mullo_epi16(TVHAL_SIMD_WidenHigh(c), alpha));
      } else {
        lo = hi = alpha;
      }
      return;
    }
    selected = _mm_set1_epi8(-1);
    lo = Scale(TVHAL_SIMD_WidenLow(m), alpha, kClip ? TVHAL_SIMD_WidenLow(Load(clip)) : alpha);
    hi = Scale(TVHAL_SIMD_WidenHigh(m), alpha, kClip ? TVHAL_SIMD_WidenHigh(Load(clip)) : alpha);
  }

  static __m128i Scale(__m128i m, __m128i alpha, __m128i c) {
    const __m128i t = _mm_mullo_epi16(m, alpha);
    const __m128i q = Div255(t);
    if (!kClip) return q;
    const __m128i r = _mm_sub_epi16(t, _mm_mullo_epi16(q, TVHAL_SIMD_255()));
    return Div255(_mm_add_epi16(_mm_mullo_epi16(q, c), Div255(_mm_mullo_epi16(r, c))));
  }
};

// The share of the colour in a pixel of alpha da that coverage sa joins: sa * 255 / (da + sa - da sa / 255),
// 0 where sa is 0; where da is 0 the value of kClearShare.
inline __m128i Share(__m128i da, __m128i sa, __m128i ra, __m128i clear_share) {
  const __m128i num = _mm_mullo_epi16(sa, TVHAL_SIMD_255());
  __m128i share = TVHAL_SIMD_Divide(&num, &ra);
  share = _mm_andnot_si128(_mm_cmpeq_epi16(sa, _mm_setzero_si128()), share);
  return _mm_blendv_epi8(share, clear_share, _mm_cmpeq_epi16(da, _mm_setzero_si128()));
}

inline __m128i Pack(__m128i lo, __m128i hi) { return _mm_packus_epi16(lo, hi); }

// Mask, gray and gray-with-alpha destinations on planes of one byte per pixel.
template <CTVHAL_SIMDComp_MaskFill::Dest kDest, bool kBits, bool kClip>
void GrayKernel(const CTVHAL_SIMDContext_Base* c) {
  const int32_t count = c->alignedWidth;
  const uint8_t* const mask = c->srcColorPlane;
  const uint8_t* const clip = c->clipPlane;
  uint8_t* const dest = c->destColorPlane;
  uint8_t* const dest_alpha = c->destAlphaPlane;
  const __m128i alpha = _mm_set1_epi16(static_cast<int16_t>(c->maskAlpha & 0xFF));
  const __m128i gray = _mm_set1_epi16(static_cast<int16_t>(c->gray & 0xFF));
  for (int32_t i = 0; i < count; i += 16) {
    const Coverage<kBits, kClip> cover(mask + i, kClip ? clip + i : nullptr, alpha);
    const __m128i d = Load(dest + i);
    const __m128i sa[2] = {cover.lo, cover.hi};
    const __m128i dh[2] = {TVHAL_SIMD_WidenLow(d), TVHAL_SIMD_WidenHigh(d)};
    __m128i out[2];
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
      for (int h = 0; h < 2; ++h)
        out[h] = kDest == CTVHAL_SIMDComp_MaskFill::kDestMask ? Union(dh[h], sa[h]) : Lerp(sa[h], dh[h], gray);
    }
    __m128i result = Pack(out[0], out[1]);
    if (kBits) result = _mm_blendv_epi8(d, result, cover.selected);
    Store(dest + i, result);
  }
}

// Shuffles that spread byte 4k + j of a 16-byte vector over the four pixels j of group k: into the two 16-bit
// lanes 2j, 2j + 1 (Pairs), into the four bytes of pixel j (Quad), or into byte 3 of pixel j (Top).
inline __m128i Pairs(int k) {
  const char b = static_cast<char>(4 * k), z = static_cast<char>(-128);
  return _mm_setr_epi8(b, z, b, z, b + 1, z, b + 1, z, b + 2, z, b + 2, z, b + 3, z, b + 3, z);
}
inline __m128i Quad(int k) {
  const char b = static_cast<char>(4 * k);
  return _mm_setr_epi8(b, b, b, b, b + 1, b + 1, b + 1, b + 1, b + 2, b + 2, b + 2, b + 2, b + 3, b + 3, b + 3,
                       b + 3);
}
inline __m128i Top(int k) {
  const char b = static_cast<char>(4 * k), z = static_cast<char>(-128);
  return _mm_setr_epi8(z, z, z, b, z, z, z, b + 1, z, z, z, b + 2, z, z, z, b + 3);
}
// Byte 3 of the four pixels of group k into bytes 4k .. 4k + 3.
inline __m128i GatherTop(int k) {
  char m[16];
  for (int p = 0; p < 16; ++p) m[p] = static_cast<char>(p / 4 == k ? 4 * (p % 4) + 3 : -128);
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(m));
}

// One colour value moved toward its blend: with alpha, the blend is first mixed with the colour by the
// destination alpha, then the destination moves toward that by the share; Normal's blend is the colour itself.
template <class Op, bool kAlpha>
inline __m128i Mix(__m128i da, __m128i share, __m128i s, __m128i d) {
  if (Op::kTakesSource) return Lerp(share, d, s);
  if (!kAlpha) return Lerp(share, d, Op::Apply(s, d));
  return Lerp(share, d, Lerp(da, s, Op::Apply(s, d)));
}

// A separable blend onto 4-byte plane pixels, 16 pixels a step in four groups of four. The colour bytes are
// taken as even and odd bytes in 16-bit lanes, each pixel's values filling the two lanes of each byte pair. With
// kAlpha, byte 3 is the pixel's alpha and receives the joined alpha; without, byte 3 keeps its value. With
// kShortcuts, a step whose 16 pixels are all transparent takes the colour at the coverage's alpha, and a step
// whose 16 coverages are all 0 is left as it is.
template <class Op, bool kBits, bool kClip, bool kAlpha, bool kShortcuts>
void SeparateKernel(const CTVHAL_SIMDContext_Base* c) {
  const int32_t count = c->alignedWidth;
  const uint8_t* const mask = c->srcColorPlane;
  const uint8_t* const clip = c->clipPlane;
  uint8_t* const colors = c->destColorPlane;
  const __m128i alpha = _mm_set1_epi16(static_cast<int16_t>(c->maskAlpha & 0xFF));
  const int32_t f0 = c->color0 & 0xFF, f1 = c->color1 & 0xFF, f2 = c->color2 & 0xFF;
  const __m128i s_even = _mm_set1_epi32(f0 | f2 << 16);
  const __m128i s_odd = _mm_set1_epi32(f1);
  const __m128i colour_bytes = _mm_set1_epi32(f0 | f1 << 8 | f2 << 16);
  const __m128i low_bytes = _mm_set1_epi16(0x00FF);
  const __m128i byte3 = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  for (int32_t i = 0; i < count; i += 16) {
    const Coverage<kBits, kClip> cover(mask + i, kClip ? clip + i : nullptr, alpha);
    uint8_t* px = colors + 4 * i;
    __m128i v[4];
    for (int k = 0; k < 4; ++k) v[k] = Load(px + 16 * k);
    const __m128i sa8 = Pack(cover.lo, cover.hi);
    __m128i share8, da8, ra8;
    if (kAlpha) {
      da8 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v[0], GatherTop(0)), _mm_shuffle_epi8(v[1], GatherTop(1))),
                         _mm_or_si128(_mm_shuffle_epi8(v[2], GatherTop(2)), _mm_shuffle_epi8(v[3], GatherTop(3))));
      if (kShortcuts) {
        if (TVHAL_SIMD_IsAllZero(&da8)) {
          for (int k = 0; k < 4; ++k) Store(px + 16 * k, _mm_or_si128(colour_bytes, _mm_shuffle_epi8(sa8, Top(k))));
          continue;
        }
        if (TVHAL_SIMD_IsAllZero(&sa8)) continue;
      }
      const __m128i da_lo = TVHAL_SIMD_WidenLow(da8), da_hi = TVHAL_SIMD_WidenHigh(da8);
      const __m128i ra_lo = Union(da_lo, cover.lo), ra_hi = Union(da_hi, cover.hi);
      // Where the destination is transparent the share is 255: the blend mixed by alpha 0 is the colour itself.
      share8 = Pack(Share(da_lo, cover.lo, ra_lo, TVHAL_SIMD_255()), Share(da_hi, cover.hi, ra_hi, TVHAL_SIMD_255()));
      ra8 = Pack(ra_lo, ra_hi);
    } else {
      share8 = sa8;
      da8 = ra8 = _mm_setzero_si128();
    }
    for (int k = 0; k < 4; ++k) {
      const __m128i spread = Pairs(k);
      const __m128i share = _mm_shuffle_epi8(share8, spread);
      const __m128i da = kAlpha && !Op::kTakesSource ? _mm_shuffle_epi8(da8, spread) : _mm_setzero_si128();
      const __m128i d = v[k];
      const __m128i even = Mix<Op, kAlpha>(da, share, s_even, _mm_and_si128(d, low_bytes));
      __m128i odd = Mix<Op, kAlpha>(da, share, s_odd, _mm_srli_epi16(d, 8));
      if (kAlpha) odd = _mm_blend_epi16(odd, _mm_shuffle_epi8(ra8, spread), 0xAA);
      __m128i out = _mm_or_si128(even, _mm_slli_epi16(odd, 8));
      if (!kAlpha) out = _mm_blendv_epi8(out, d, byte3);
      if (kBits) out = _mm_blendv_epi8(d, out, _mm_shuffle_epi8(cover.selected, Quad(k)));
      Store(px + 16 * k, out);
    }
  }
}

// A non-separable blend onto one plane per colour channel (and an alpha plane with kAlpha), 16 pixels a step.
// With alpha, a transparent pixel takes the colour, and the others move toward the blend by the share, the blend
// not being mixed with the colour first.
template <class Op, bool kBits, bool kClip, bool kAlpha>
void NoneSeparateKernel(const CTVHAL_SIMDContext_Base* c) {
  const int32_t count = c->alignedWidth;
  const uint8_t* const mask = c->srcColorPlane;
  const uint8_t* const clip = c->clipPlane;
  uint8_t* const planes[3] = {c->destPlaneB, c->destPlaneG, c->destPlaneR};
  uint8_t* const dest_alpha = c->destAlphaPlane;
  const __m128i alpha = _mm_set1_epi16(static_cast<int16_t>(c->maskAlpha & 0xFF));
  const __m128i field[3] = {_mm_set1_epi16(static_cast<int16_t>(c->color0 & 0xFF)),
                            _mm_set1_epi16(static_cast<int16_t>(c->color1 & 0xFF)),
                            _mm_set1_epi16(static_cast<int16_t>(c->color2 & 0xFF))};
  const __m128i field8[3] = {Pack(field[0], field[0]), Pack(field[1], field[1]), Pack(field[2], field[2])};
  for (int32_t i = 0; i < count; i += 16) {
    const Coverage<kBits, kClip> cover(mask + i, kClip ? clip + i : nullptr, alpha);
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
        share[h] = Share(da[h], sa[h], ra[h], _mm_setzero_si128());
      }
    } else {
      share[0] = sa[0];
      share[1] = sa[1];
    }
    __m128i out[3][2];
    for (int h = 0; h < 2; ++h) {
      __m128i blended[3];
      Op::Apply(&field[0], &field[1], &field[2], &d[0][h], &d[1][h], &d[2][h], &blended[0], &blended[1],
                &blended[2]);
      for (int k = 0; k < 3; ++k) out[k][h] = Lerp(share[h], d[k][h], blended[k]);
    }
    const __m128i clear = kAlpha ? _mm_cmpeq_epi8(da8, _mm_setzero_si128()) : _mm_setzero_si128();
    for (int k = 0; k < 3; ++k) {
      __m128i result = Pack(out[k][0], out[k][1]);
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

template <bool kBits, bool kClip>
bool RunKernel(const CTVHAL_SIMDContext_Base* c, CTVHAL_SIMDComp_MaskFill::Dest dest) {
  switch (dest) {
    case CTVHAL_SIMDComp_MaskFill::kDestMask:
      GrayKernel<CTVHAL_SIMDComp_MaskFill::kDestMask, kBits, kClip>(c);
      return true;
    case CTVHAL_SIMDComp_MaskFill::kDestGray:
      GrayKernel<CTVHAL_SIMDComp_MaskFill::kDestGray, kBits, kClip>(c);
      return true;
    case CTVHAL_SIMDComp_MaskFill::kDestGraya:
      GrayKernel<CTVHAL_SIMDComp_MaskFill::kDestGraya, kBits, kClip>(c);
      return true;
    default:
      break;
  }
  const bool with_alpha = dest != CTVHAL_SIMDComp_MaskFill::kDestRgb;
  if (c->blendType < 12) {
    return TVHAL_SIMD_WithSeparableOp(c->blendType, [&](auto op) {
      using Op = decltype(op);
      // The shortcuts belong to byte masks without clip.
      constexpr bool kShortcuts = !kBits && !kClip;
      if (with_alpha) SeparateKernel<Op, kBits, kClip, true, kShortcuts>(c);
      else SeparateKernel<Op, kBits, kClip, false, false>(c);
    });
  }
  return TVHAL_SIMD_WithNonSeparableOp(c->blendType, [&](auto op) {
    using Op = decltype(op);
    if (with_alpha) NoneSeparateKernel<Op, kBits, kClip, true>(c);
    else NoneSeparateKernel<Op, kBits, kClip, false>(c);
  });
}

}  // namespace

int32_t CTVHAL_SIMDComp_MaskFill::Init(int32_t blend, int32_t w, int32_t, int32_t dstChannels, void*) {
  if (w < 1) return 0;
  // Rows of other pixel sizes would be read and written past their ends; a blend type without a function would
  // leave every row as it was. Both are refused, and the engine then composites the call with its own rows.
  if (IsColor()) {
    const bool fits = dest_ == kDestArgb ? dstChannels == 4
                      : dest_ == kDestRgba ? dstChannels == 3
                                           : dstChannels == 3 || dstChannels == 4;
    if (!fits || !TVHAL_SIMD_IsKnownBlend(blend)) return 0;
  } else if (dstChannels != 1) {
    return 0;
  }
  blendType = blend;
  dstChannelNum = dstChannels;
  const bool in_place = w % 16 == 0;
  // The planes this kind fills: the expanded bits, or a copy of the byte mask when the rows are copied; the
  // clip; the destination as 4-byte pixels for the separable blends (unless it is the caller's row itself) or
  // as one plane per colour channel for the others; and an alpha plane where the alpha is not in the pixels.
  TVHAL_SIMDComp_Plane planes[7];
  int32_t count = 0;
  if (source_ == kBitMask || !in_place) planes[count++] = {&maskScratch_, 1};
  if (!in_place) planes[count++] = {&clipScratch_, 1};
  if (!IsColor()) {
    if (!in_place) planes[count++] = {&destScratch_, 1};
    if (dest_ == kDestGraya && !in_place) planes[count++] = {&alphaScratch_, 1};
  } else if (Separable()) {
    if (!in_place || dstChannels == 3) planes[count++] = {&destScratch_, 4};
  } else {
    planes[count++] = {&destPlaneB, 1};
    planes[count++] = {&destPlaneG, 1};
    planes[count++] = {&destPlaneR, 1};
    if (dest_ == kDestArgb || (dest_ == kDestRgba && !in_place)) planes[count++] = {&alphaScratch_, 1};
  }
  if (count > 0) {
    if (!TVHAL_SIMDComp_AllocPlanes(this, w, planes, count, 0, nullptr)) return 0;
  } else {
    width = w;
    alignedWidth = w;
    inPlace = 1;
  }
  ready_ = true;
  return 1;
}

int32_t CTVHAL_SIMDComp_MaskFill::Release() {
  ready_ = false;
  maskScratch_ = clipScratch_ = destScratch_ = alphaScratch_ = nullptr;
  return CTVHAL_SIMDContext_Base::Release();
}

int32_t CTVHAL_SIMDComp_MaskFill::SetMaskLine(const uint8_t* mask, uint8_t* dest, const uint8_t* clip,
                                              uint8_t* destExtraAlpha, int32_t grayValue, int32_t alpha,
                                              int32_t srcBitOffset, int32_t c0, int32_t c1, int32_t c2) {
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
    ExpandBits(srcColorPlane, mask, srcBitOffset, width);
  } else if (inPlace) {
    srcColorPlane = RowPlane(mask);
  } else {
    srcColorPlane = maskScratch_;
    TVHAL_SIMDComp_CopyBytes(srcColorPlane, mask, width);
  }
  if (!clip) {
    clipPlane = nullptr;
  } else if (inPlace) {
    clipPlane = RowPlane(clip);
  } else {
    clipPlane = clipScratch_;
    TVHAL_SIMDComp_CopyBytes(clipPlane, clip, width);
  }

  if (!IsColor()) {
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
    if (dstChannelNum == 4) {
      if (inPlace) {
        destColorPlane = dest;
      } else {
        destColorPlane = destScratch_;
        TVHAL_SIMDComp_CopyBytes(destColorPlane, dest, 4 * width);
      }
    } else {
      destColorPlane = destScratch_;
      TVHAL_SIMDComp_Widen3To4(destColorPlane, dest, 3, width, false);
      if (dest_ == kDestRgba) TVHAL_SIMDComp_InsertChannel(destColorPlane, destExtraAlpha, 4, 3, width);
    }
    return 1;
  }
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
  const bool clipped = clipPlane != nullptr;
  bool done;
  if (source_ == kBitMask) done = clipped ? RunKernel<true, true>(this, dest_) : RunKernel<true, false>(this, dest_);
  else done = clipped ? RunKernel<false, true>(this, dest_) : RunKernel<false, false>(this, dest_);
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
    if (dstChannelNum == 4) {
      if (!inPlace) TVHAL_SIMDComp_CopyBytes(dest, destColorPlane, 4 * width);
    } else {
      TVHAL_SIMDComp_Narrow4To3(dest, destColorPlane, 3, width);
      if (dest_ == kDestRgba) TVHAL_SIMDComp_ExtractChannel(destExtraAlpha, destColorPlane, 4, 3, width);
    }
    return;
  }
  TVHAL_SIMDComp_InsertChannel(dest, destPlaneB, dstChannelNum, BlueAt(), width);
  TVHAL_SIMDComp_InsertChannel(dest, destPlaneG, dstChannelNum, 1, width);
  TVHAL_SIMDComp_InsertChannel(dest, destPlaneR, dstChannelNum, RedAt(), width);
  if (dest_ == kDestArgb) TVHAL_SIMDComp_InsertChannel(dest, destAlphaPlane, 4, 3, width);
  else if (dest_ == kDestRgba && !inPlace) TVHAL_SIMDComp_CopyBytes(destExtraAlpha, destAlphaPlane, width);
}

int32_t CTVHAL_SIMDComp_MaskFill::GetResult(uint8_t* dest) {
  if (!ready_ || !dest || HasAlphaRow() || !srcColorPlane) return 0;
  WriteBack(dest, nullptr);
  return 1;
}

int32_t CTVHAL_SIMDComp_MaskFill::GetResultWithAlpha(uint8_t* dest, uint8_t* destExtraAlpha) {
  if (!ready_ || !dest || !destExtraAlpha || !HasAlphaRow() || !srcColorPlane) return 0;
  WriteBack(dest, destExtraAlpha);
  return 1;
}
