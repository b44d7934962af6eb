// Small pieces that the compositor kernels share: unaligned plane loads and stores, the alpha mix, and the
// result alpha and source share of a source over a destination with alpha.
//
// SSE4.1 instructions: only the *_sse41.cpp sources of this library (and tests that check the processor first)
// may include this header.
#ifndef TVHAL_TVHAL_SIMDCOMP_KERNEL_OPS_H
#define TVHAL_TVHAL_SIMDCOMP_KERNEL_OPS_H

#include <cstdint>

#include "tvhal/tvhal_simd_lanes.h"

inline __m128i TVHAL_SIMDComp_Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void TVHAL_SIMDComp_Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// (back (255 - a) + src a) / 255 per 16-bit lane.
inline __m128i TVHAL_SIMDComp_Lerp(__m128i a, __m128i back, __m128i src) {
  return TVHAL_SIMD_AlphaLerp(&a, &back, &src);
}

// A shuffle that spreads one value a pixel (16 bytes, pixels 0..15) over the 16-bit lanes of half h (0: the low
// eight bytes, 1: the high eight) of group g (pixels 4g..4g+3) of a 4-byte colour plane: lanes 0..2 and 4..6 take
// their pixel's value, lanes 3 and 7 (byte 3 of each pixel) take it too when withFourth, else 0.
inline __m128i TVHAL_SIMDComp_PixelSpread(int g, int h, bool withFourth) {
  int8_t m[16];
  for (int lane = 0; lane < 8; ++lane) {
    const int pixel = 4 * g + 2 * h + lane / 4;
    m[2 * lane] = static_cast<int8_t>(withFourth || lane % 4 != 3 ? pixel : -128);
    m[2 * lane + 1] = -128;
  }
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(m));
}

// A shuffle that puts pixel 4g + j of a 16-byte vector (one value a pixel) into byte 4j + 3, the other bytes 0.
inline __m128i TVHAL_SIMDComp_PixelByte3(int g) {
  int8_t m[16];
  for (int j = 0; j < 16; ++j) m[j] = static_cast<int8_t>(j % 4 == 3 ? 4 * g + j / 4 : -128);
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(m));
}

// Bytes 0..7 (h 0) or 8..15 (h 1) of v as eight 16-bit lanes.
inline __m128i TVHAL_SIMDComp_Widen(__m128i v, int h) {
  return h ? TVHAL_SIMD_WidenHigh(v) : TVHAL_SIMD_WidenLow(v);
}

// Result alpha and the source's share of the colour for eight pixels of destination alpha da and source alpha
// sa (times the clip coverage when clipped): ra = da + sa - da sa / 255; the share is sa 255 / ra, 0 where sa is
// 0, and 255 where da is 0 when kZeroBackTakesSource (otherwise such a pixel keeps its colour where sa is 0).
template <bool kClip, bool kZeroBackTakesSource = true>
inline void TVHAL_SIMDComp_OntoAlpha(__m128i da, __m128i sa, __m128i clip, __m128i* ra, __m128i* ratio) {
  if (kClip) {
    const __m128i covered = _mm_mullo_epi16(clip, sa);
    sa = TVHAL_SIMD_DivideBy255(&covered);
  }
  *ra = TVHAL_SIMD_AlphaUnion(&da, &sa);
  const __m128i k255 = TVHAL_SIMD_255();
  const __m128i num = _mm_mullo_epi16(sa, k255);
  __m128i share = TVHAL_SIMD_Divide(&num, ra);
  share = _mm_andnot_si128(_mm_cmpeq_epi16(sa, _mm_setzero_si128()), share);
  if (!kZeroBackTakesSource) {
    *ratio = share;
    return;
  }
  const __m128i clear_back = _mm_cmpeq_epi16(da, _mm_setzero_si128());
  *ratio = _mm_or_si128(_mm_and_si128(clear_back, k255), _mm_andnot_si128(clear_back, share));
}

#endif  // TVHAL_TVHAL_SIMDCOMP_KERNEL_OPS_H
