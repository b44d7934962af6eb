// The kernels of the compositors that lay one colour over a row: the coverage of 16 pixels (from a mask of bits
// or bytes, or one alpha for every pixel), and the separable blend of the colour onto 4-byte pixels. Shared by
// the mask compositors and the solid-colour rectangle compositor.
//
// SSE4.1 instructions: only the *_sse41.cpp sources of this library (and tests that check the processor first)
// may include this header.
#ifndef TVHAL_TVHAL_SIMDCOMP_FILL_KERNELS_H
#define TVHAL_TVHAL_SIMDCOMP_FILL_KERNELS_H

#include <cstdint>

#include "tvhal/tvhal_simd_blend_ops.h"
#include "tvhal/tvhal_simdcomp.h"
#include "tvhal/tvhal_simdcomp_frame.h"

namespace tvhal_fill {

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Lerp(__m128i a, __m128i back, __m128i src) { return TVHAL_SIMD_AlphaLerp(&a, &back, &src); }
inline __m128i Union(__m128i a, __m128i b) { return TVHAL_SIMD_AlphaUnion(&a, &b); }
inline __m128i Div255(__m128i x) { return TVHAL_SIMD_DivideBy255(&x); }

// Bit srcBitOffset + i of a row, most significant bit first, as 1 or 0 in byte i of the plane, for count pixels.
// Sixteen pixels come from two or three whole bytes of the row; a step that would read past the row's last byte
// goes bit by bit.
inline void ExpandBits(uint8_t* plane, const uint8_t* row, int32_t offset, int32_t count) {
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

// Where the coverage of a pixel comes from: a plane of 1 or 0 per pixel (expanded bits), a plane of mask bytes,
// or the alpha alone for every pixel.
enum Cover { kCoverBits, kCoverBytes, kCoverFull };

// The coverage of 16 pixels in two halves of eight 16-bit lanes, and the bytes of the pixels that take a result
// (all of them but the clear bits of a bit mask). Byte mask: m * A / 255, or m * A * c / 65025 under a clip,
// taken as ((m A) / 255 * c + ((m A) mod 255) * c / 255) / 255, which is the same quotient in 16-bit lanes; bit
// mask and full: A, or c * A / 255 under a clip.
template <Cover kCover, bool kClip>
struct Coverage {
  __m128i lo, hi, selected;

  Coverage(const uint8_t* mask, const uint8_t* clip, __m128i alpha) {
    if (kCover != kCoverBytes) {
      selected = kCover == kCoverBits ? _mm_cmpgt_epi8(Load(mask), _mm_setzero_si128()) : _mm_set1_epi8(-1);
      if (kClip) {
        const __m128i c = Load(clip);
        lo = Div255(_mm_mullo_epi16(TVHAL_SIMD_WidenLow(c), alpha));
        hi = Div255(_mm_mullo_epi16(TVHAL_SIMD_WidenHigh(c), alpha));
      } else {
        lo = hi = alpha;
      }
      return;
    }
    const __m128i m = Load(mask);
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

// The share of the colour that coverage sa has in the joined alpha ra: sa * 255 / ra, 0 where sa is 0 (which
// covers the lanes where ra is 0).
inline __m128i ShareOf(__m128i sa, __m128i ra) {
  const __m128i num = _mm_mullo_epi16(sa, TVHAL_SIMD_255());
  return _mm_andnot_si128(_mm_cmpeq_epi16(sa, _mm_setzero_si128()), TVHAL_SIMD_Divide(&num, &ra));
}

// The same, with clear_share where the destination alpha da is 0.
inline __m128i Share(__m128i da, __m128i sa, __m128i ra, __m128i clear_share) {
  return _mm_blendv_epi8(ShareOf(sa, ra), clear_share, _mm_cmpeq_epi16(da, _mm_setzero_si128()));
}

inline __m128i Pack(__m128i lo, __m128i hi) { return _mm_packus_epi16(lo, hi); }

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

// What a kernel does with byte 3 of a 4-byte pixel: keeps it, takes it as the pixel's alpha and writes the
// joined alpha back, or writes 255.
enum Byte3 { kByte3Keep, kByte3Alpha, kByte3Opaque };

// A separable blend onto 4-byte plane pixels, 16 pixels a step in four groups of four. The colour bytes are
// taken as even and odd bytes in 16-bit lanes, each pixel's values filling the two lanes of each byte pair.
// With kByte3Alpha, kClearShortcut has a step whose 16 pixels are all transparent take the colour at the
// coverage's alpha, and kEmptyShortcut leaves a step whose 16 coverages are all 0 as it is.
//
// The colour is the one of colour fields 0..2, or with kSourcePlane each pixel's own from the 4-byte source
// plane (coverage then kCoverFull). A transparent destination pixel takes the colour outright, uncovered or not,
// with kClearTakesColour; without, an uncovered one stays as it is.
template <class Op, Cover kCover, bool kClip, Byte3 kByte3, bool kClearShortcut, bool kEmptyShortcut,
          bool kSourcePlane = false, bool kClearTakesColour = true>
void SeparateKernel(const CTVHAL_SIMDContext_Base* c) {
  constexpr bool kAlpha = kByte3 == kByte3Alpha;
  constexpr bool kBits = kCover == kCoverBits;
  static_assert(!kSourcePlane || (kCover == kCoverFull && !kClearShortcut), "a source plane has no mask");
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
    const Coverage<kCover, kClip> cover(kCover == kCoverFull ? nullptr : mask + i, kClip ? clip + i : nullptr, alpha);
    uint8_t* px = colors + 4 * i;
    __m128i v[4];
    for (int k = 0; k < 4; ++k) v[k] = Load(px + 16 * k);
    const __m128i sa8 = Pack(cover.lo, cover.hi);
    __m128i share8, da8, ra8;
    if (kAlpha) {
      da8 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v[0], GatherTop(0)), _mm_shuffle_epi8(v[1], GatherTop(1))),
                         _mm_or_si128(_mm_shuffle_epi8(v[2], GatherTop(2)), _mm_shuffle_epi8(v[3], GatherTop(3))));
      if (kClearShortcut && TVHAL_SIMD_IsAllZero(&da8)) {
        for (int k = 0; k < 4; ++k) Store(px + 16 * k, _mm_or_si128(colour_bytes, _mm_shuffle_epi8(sa8, Top(k))));
        continue;
      }
      if (kEmptyShortcut && TVHAL_SIMD_IsAllZero(&sa8)) continue;
      const __m128i da_lo = TVHAL_SIMD_WidenLow(da8), da_hi = TVHAL_SIMD_WidenHigh(da8);
      const __m128i ra_lo = Union(da_lo, cover.lo), ra_hi = Union(da_hi, cover.hi);
      if (kClearTakesColour) {
        // Where the destination is transparent the share is 255: the blend mixed by alpha 0 is the colour itself.
        share8 = Pack(Share(da_lo, cover.lo, ra_lo, TVHAL_SIMD_255()), Share(da_hi, cover.hi, ra_hi, TVHAL_SIMD_255()));
      } else {
        share8 = Pack(ShareOf(cover.lo, ra_lo), ShareOf(cover.hi, ra_hi));
      }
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
      __m128i se = s_even, so = s_odd;
      if (kSourcePlane) {
        const __m128i sv = Load(mask + 4 * i + 16 * k);
        se = _mm_and_si128(sv, low_bytes);
        so = _mm_srli_epi16(sv, 8);
      }
      const __m128i even = Mix<Op, kAlpha>(da, share, se, _mm_and_si128(d, low_bytes));
      __m128i odd = Mix<Op, kAlpha>(da, share, so, _mm_srli_epi16(d, 8));
      if (kAlpha) odd = _mm_blend_epi16(odd, _mm_shuffle_epi8(ra8, spread), 0xAA);
      __m128i out = _mm_or_si128(even, _mm_slli_epi16(odd, 8));
      if (kByte3 == kByte3Keep) out = _mm_blendv_epi8(out, d, byte3);
      if (kByte3 == kByte3Opaque) out = _mm_or_si128(out, byte3);
      if (kBits) out = _mm_blendv_epi8(d, out, _mm_shuffle_epi8(cover.selected, Quad(k)));
      Store(px + 16 * k, out);
    }
  }
}

// The plane for a row of one byte per pixel: null without a row, the row itself in place (a plane over a read-only
// row is never written), otherwise the scratch plane with the row copied into it.
inline uint8_t* RowOrCopy(const CTVHAL_SIMDContext_Base* c, const uint8_t* row, uint8_t* scratch) {
  if (!row) return nullptr;
  if (c->inPlace) return const_cast<uint8_t*>(row);
  TVHAL_SIMDComp_CopyBytes(scratch, row, c->width);
  return scratch;
}

// Points the destination colour plane at a row of 3- or 4-byte pixels (the context's dstChannelNum) for the
// 4-byte kernels: a 4-byte row itself in place, otherwise the scratch plane with the row copied, or 3-byte
// pixels widened with byte 3 taken from alphaRow when one is given.
inline void LoadPixelRow(CTVHAL_SIMDContext_Base* c, uint8_t* row, uint8_t* scratch, const uint8_t* alphaRow) {
  if (c->dstChannelNum == 4) {
    if (c->inPlace) {
      c->destColorPlane = row;
    } else {
      c->destColorPlane = scratch;
      TVHAL_SIMDComp_CopyBytes(scratch, row, 4 * c->width);
    }
    return;
  }
  c->destColorPlane = scratch;
  TVHAL_SIMDComp_Widen3To4(scratch, row, 3, c->width, false);
  if (alphaRow) TVHAL_SIMDComp_InsertChannel(scratch, alphaRow, 4, 3, c->width);
}

// The other way: the plane's pixels back into the row (nothing to do for a 4-byte row in place), and for 3-byte
// pixels byte 3 into alphaRow when one is given.
inline void StorePixelRow(const CTVHAL_SIMDContext_Base* c, uint8_t* row, uint8_t* alphaRow) {
  if (c->dstChannelNum == 4) {
    if (!c->inPlace) TVHAL_SIMDComp_CopyBytes(row, c->destColorPlane, 4 * c->width);
    return;
  }
  TVHAL_SIMDComp_Narrow4To3(row, c->destColorPlane, 3, c->width);
  if (alphaRow) TVHAL_SIMDComp_ExtractChannel(alphaRow, c->destColorPlane, 4, 3, c->width);
}

}  // namespace tvhal_fill

#endif  // TVHAL_TVHAL_SIMDCOMP_FILL_KERNELS_H
