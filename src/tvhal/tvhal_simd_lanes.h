// The lane arithmetic that every SIMD compositor computes with: vectors of eight 16-bit lanes (channel and alpha
// values 0..255) or four signed 32-bit lanes, with divisions done in single precision and truncated. Operands are
// passed by pointer and results returned or stored through an out pointer.
//
// These are inline so that the kernels keep their operands in registers. They use SSE4.1 instructions, so only
// sources compiled for SSE4.1 (the *_sse41.cpp kernel sources of this library) may include this header, and their
// code runs only after the run-time choice of instruction set has found SSE4.1.
#ifndef TVHAL_TVHAL_SIMD_LANES_H
#define TVHAL_TVHAL_SIMD_LANES_H

#if !defined(__SSE4_1__) || !defined(__SSSE3__)
#error "tvhal_simd_lanes.h belongs to sources compiled for SSE4.1"
#endif

#include <smmintrin.h>

#include <cstdint>

// D(b) of the SoftLight blend, b = 0..255.
extern const uint8_t TVHAL_SIMD_SoftLightTable[256];

// Constant vectors: all zero, and eight 16-bit lanes of 255.
inline __m128i TVHAL_SIMD_Zero() { return _mm_setzero_si128(); }
inline __m128i TVHAL_SIMD_255() { return _mm_set1_epi16(255); }

// Bytes 0..7 and 8..15 of a 16-byte vector as eight zero-extended 16-bit lanes each.
inline __m128i TVHAL_SIMD_WidenLow(__m128i bytes) { return _mm_cvtepu8_epi16(bytes); }
inline __m128i TVHAL_SIMD_WidenHigh(__m128i bytes) { return _mm_unpackhi_epi8(bytes, _mm_setzero_si128()); }

// 1 when all 16 bytes of v are zero.
inline int TVHAL_SIMD_IsAllZero(const __m128i* v) { return _mm_testz_si128(*v, *v) ? 1 : 0; }

// num / den per 16-bit lane, both read unsigned: converted to floats, divided, truncated toward zero and packed
// with signed saturation. A zero denominator gives -32768 in its lane.
inline __m128i TVHAL_SIMD_Divide(const __m128i* num, const __m128i* den) {
  const __m128i zero = _mm_setzero_si128();
  const __m128 nl = _mm_cvtepi32_ps(_mm_unpacklo_epi16(*num, zero));
  const __m128 nh = _mm_cvtepi32_ps(_mm_unpackhi_epi16(*num, zero));
  const __m128 dl = _mm_cvtepi32_ps(_mm_unpacklo_epi16(*den, zero));
  const __m128 dh = _mm_cvtepi32_ps(_mm_unpackhi_epi16(*den, zero));
  return _mm_packs_epi32(_mm_cvttps_epi32(_mm_div_ps(nl, dl)), _mm_cvttps_epi32(_mm_div_ps(nh, dh)));
}

inline void TVHAL_SIMD_DivideInto(const __m128i* num, const __m128i* den, __m128i* out) {
  *out = TVHAL_SIMD_Divide(num, den);
}

// out1 = b / c and out2 = a / d.
inline void TVHAL_SIMD_DividePair(const __m128i* a, const __m128i* b, const __m128i* c, const __m128i* d,
                                  __m128i* out1, __m128i* out2) {
  *out1 = TVHAL_SIMD_Divide(b, c);
  *out2 = TVHAL_SIMD_Divide(a, d);
}

// x / 255 truncated for every unsigned 16-bit lane (at most 257). The multiply-high form gives the quotient of
// the floating-point division for all 65536 values and is cheaper.
inline __m128i TVHAL_SIMD_DivideBy255(const __m128i* x) {
  return _mm_srli_epi16(_mm_mulhi_epu16(*x, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

// Lanes 0..3 divided by f[0..3], lanes 4..7 by f[0..3] too; truncated and packed with signed saturation.
inline __m128i TVHAL_SIMD_DivideByFloats(const __m128i* x, const __m128* f) {
  const __m128i zero = _mm_setzero_si128();
  const __m128 lo = _mm_cvtepi32_ps(_mm_unpacklo_epi16(*x, zero));
  const __m128 hi = _mm_cvtepi32_ps(_mm_unpackhi_epi16(*x, zero));
  return _mm_packs_epi32(_mm_cvttps_epi32(_mm_div_ps(lo, *f)), _mm_cvttps_epi32(_mm_div_ps(hi, *f)));
}

// A 32-bit product divided by 255 twice in single precision, truncated and packed with signed saturation.
inline __m128i TVHAL_SIMD_Div255SquaredOf32(__m128i lo, __m128i hi) {
  const __m128 k255 = _mm_set1_ps(255.0f);
  const __m128 ql = _mm_div_ps(_mm_div_ps(_mm_cvtepi32_ps(lo), k255), k255);
  const __m128 qh = _mm_div_ps(_mm_div_ps(_mm_cvtepi32_ps(hi), k255), k255);
  return _mm_packs_epi32(_mm_cvttps_epi32(ql), _mm_cvttps_epi32(qh));
}

// a * b / 255 / 255 per lane (32-bit product of the zero-extended lanes).
inline __m128i TVHAL_SIMD_MulTwoDiv255Squared(const __m128i* a, const __m128i* b) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_mullo_epi32(_mm_unpacklo_epi16(*a, zero), _mm_unpacklo_epi16(*b, zero));
  const __m128i hi = _mm_mullo_epi32(_mm_unpackhi_epi16(*a, zero), _mm_unpackhi_epi16(*b, zero));
  return TVHAL_SIMD_Div255SquaredOf32(lo, hi);
}

// a * b * c / 255 / 255 per lane (32-bit products, low 32 bits kept).
inline __m128i TVHAL_SIMD_MulThreeDiv255Squared(const __m128i* a, const __m128i* b, const __m128i* c) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_mullo_epi32(_mm_mullo_epi32(_mm_unpacklo_epi16(*a, zero), _mm_unpacklo_epi16(*b, zero)),
                                     _mm_unpacklo_epi16(*c, zero));
  const __m128i hi = _mm_mullo_epi32(_mm_mullo_epi32(_mm_unpackhi_epi16(*a, zero), _mm_unpackhi_epi16(*b, zero)),
                                     _mm_unpackhi_epi16(*c, zero));
  return TVHAL_SIMD_Div255SquaredOf32(lo, hi);
}

// (back * (255 - alpha) + src * alpha) / 255: products keep 16 bits, the sum saturates at 65535.
inline __m128i TVHAL_SIMD_AlphaLerp(const __m128i* alpha, const __m128i* back, const __m128i* src) {
  const __m128i u = _mm_mullo_epi16(*back, _mm_sub_epi16(TVHAL_SIMD_255(), *alpha));
  const __m128i v = _mm_mullo_epi16(*src, *alpha);
  const __m128i t = _mm_adds_epu16(u, v);
  return TVHAL_SIMD_DivideBy255(&t);
}

inline void TVHAL_SIMD_AlphaLerpInto(const __m128i* alpha, const __m128i* back, const __m128i* src, __m128i* out) {
  *out = TVHAL_SIMD_AlphaLerp(alpha, back, src);
}

// a + b - a * b / 255, in wrapping 16-bit arithmetic.
inline __m128i TVHAL_SIMD_AlphaUnion(const __m128i* a, const __m128i* b) {
  const __m128i product = _mm_mullo_epi16(*a, *b);
  return _mm_sub_epi16(_mm_add_epi16(*a, *b), TVHAL_SIMD_DivideBy255(&product));
}

// Lane i becomes the SoftLight table's entry for the low byte of lane i.
inline __m128i TVHAL_SIMD_SoftLightLookup(const __m128i* v) {
  alignas(16) uint16_t lanes[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), *v);
  for (uint16_t& lane : lanes) lane = TVHAL_SIMD_SoftLightTable[lane & 0xFF];
  return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
}

// (30 r + 59 g + 11 b) / 100 in 16-bit lanes; note the operand order red, blue, green.
inline void TVHAL_SIMD_Luminosity16(const __m128i* r, const __m128i* b, const __m128i* g, __m128i* out) {
  const __m128i t = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(*r, _mm_set1_epi16(30)),
                                                _mm_mullo_epi16(*g, _mm_set1_epi16(59))),
                                  _mm_mullo_epi16(*b, _mm_set1_epi16(11)));
  const __m128i hundred = _mm_set1_epi16(100);
  TVHAL_SIMD_DivideInto(&t, &hundred, out);
}

// max(a, b, c) - min(a, b, c): signed maximum and minimum, unsigned saturating subtraction.
inline void TVHAL_SIMD_Saturation(const __m128i* a, const __m128i* b, const __m128i* c, __m128i* out) {
  const __m128i mx = _mm_max_epi16(_mm_max_epi16(*a, *b), *c);
  const __m128i mn = _mm_min_epi16(_mm_min_epi16(*a, *b), *c);
  *out = _mm_subs_epu16(mx, mn);
}

// The three channels c0, c1, c2 moved to saturation s: the largest becomes s, the smallest 0 and the middle one
// (mid - min) * s / (max - min); three equal channels all become 0.
inline void TVHAL_SIMD_SetSaturation(const __m128i* s, const __m128i* c2, const __m128i* c1, const __m128i* c0,
                                     __m128i* out0, __m128i* out1, __m128i* out2) {
  const __m128i mn = _mm_min_epi16(_mm_min_epi16(*c0, *c1), *c2);
  const __m128i mx = _mm_max_epi16(_mm_max_epi16(*c0, *c1), *c2);
  const __m128i mid = _mm_sub_epi16(_mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(*c0, *c1), *c2), mn), mx);
  const __m128i num = _mm_mullo_epi16(_mm_sub_epi16(mid, mn), *s);
  const __m128i den = _mm_sub_epi16(mx, mn);
  const __m128i scaled = TVHAL_SIMD_Divide(&num, &den);
  const __m128i* channels[3] = {c0, c1, c2};
  __m128i* outs[3] = {out0, out1, out2};
  for (int k = 0; k < 3; ++k) {
    const __m128i c = *channels[k];
    const __m128i is_max = _mm_cmpeq_epi16(c, mx);
    const __m128i is_min = _mm_cmpeq_epi16(c, mn);
    const __m128i is_mid = _mm_cmpeq_epi16(c, mid);
    const __m128i value = _mm_or_si128(_mm_and_si128(is_max, *s), _mm_and_si128(is_mid, scaled));
    *outs[k] = _mm_andnot_si128(_mm_and_si128(is_max, is_min), value);
  }
}

// a / b per signed 32-bit lane through single precision, truncated toward zero, no saturation.
inline __m128i TVHAL_SIMD_DivideInt32(const __m128i* a, const __m128i* b) {
  return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(*a), _mm_cvtepi32_ps(*b)));
}

// (30 r + 59 g + 11 b) / 100 on signed 32-bit lanes; operand order red, blue, green.
inline __m128i TVHAL_SIMD_Luminosity32(const __m128i* r, const __m128i* b, const __m128i* g) {
  const __m128i t = _mm_add_epi32(_mm_add_epi32(_mm_mullo_epi32(*r, _mm_set1_epi32(30)),
                                                _mm_mullo_epi32(*g, _mm_set1_epi32(59))),
                                  _mm_mullo_epi32(*b, _mm_set1_epi32(11)));
  const __m128i hundred = _mm_set1_epi32(100);
  return TVHAL_SIMD_DivideInt32(&t, &hundred);
}

// Brings the channels of each 32-bit lane back into 0..255 around their luminosity: towards it from below where
// the minimum is negative, from above where the maximum exceeds 255.
inline void TVHAL_SIMD_ClipColor32(const __m128i* r, const __m128i* g, const __m128i* b, __m128i* outB,
                                   __m128i* outG, __m128i* outR) {
  const __m128i l = TVHAL_SIMD_Luminosity32(r, b, g);
  const __m128i n = _mm_min_epi32(_mm_min_epi32(*r, *g), *b);
  const __m128i x = _mm_max_epi32(_mm_max_epi32(*r, *g), *b);
  const __m128i below = _mm_cmpgt_epi32(_mm_setzero_si128(), n);
  const __m128i above = _mm_cmpgt_epi32(x, _mm_set1_epi32(255));
  const __m128i keep = _mm_andnot_si128(_mm_or_si128(below, above), _mm_set1_epi32(-1));
  const __m128i l_minus_n = _mm_sub_epi32(l, n);
  const __m128i x_minus_l = _mm_sub_epi32(x, l);
  const __m128i headroom = _mm_sub_epi32(_mm_set1_epi32(255), l);
  const __m128i* channels[3] = {b, g, r};
  __m128i* outs[3] = {outB, outG, outR};
  for (int k = 0; k < 3; ++k) {
    const __m128i c = *channels[k];
    const __m128i offset = _mm_sub_epi32(c, l);
    const __m128i p1 = _mm_mullo_epi32(offset, l);
    const __m128i p2 = _mm_mullo_epi32(offset, headroom);
    const __m128i c1 = _mm_add_epi32(l, TVHAL_SIMD_DivideInt32(&p1, &l_minus_n));
    const __m128i c2 = _mm_add_epi32(l, TVHAL_SIMD_DivideInt32(&p2, &x_minus_l));
    *outs[k] = _mm_add_epi32(_mm_add_epi32(_mm_and_si128(below, c1), _mm_and_si128(above, c2)),
                             _mm_and_si128(keep, c));
  }
}

// The channels moved by target - luminosity and clipped back into range; eight pixels per vector.
inline void TVHAL_SIMD_SetLuminosity(const __m128i* r, const __m128i* g, const __m128i* b, const __m128i* target,
                                     __m128i* outB, __m128i* outG, __m128i* outR) {
  __m128i lum;
  TVHAL_SIMD_Luminosity16(r, b, g, &lum);
  const __m128i zero = _mm_setzero_si128();
  const __m128i d_lo = _mm_sub_epi32(_mm_unpacklo_epi16(*target, zero), _mm_unpacklo_epi16(lum, zero));
  const __m128i d_hi = _mm_sub_epi32(_mm_unpackhi_epi16(*target, zero), _mm_unpackhi_epi16(lum, zero));
  const __m128i r_lo = _mm_add_epi32(_mm_unpacklo_epi16(*r, zero), d_lo);
  const __m128i g_lo = _mm_add_epi32(_mm_unpacklo_epi16(*g, zero), d_lo);
  const __m128i b_lo = _mm_add_epi32(_mm_unpacklo_epi16(*b, zero), d_lo);
  const __m128i r_hi = _mm_add_epi32(_mm_unpackhi_epi16(*r, zero), d_hi);
  const __m128i g_hi = _mm_add_epi32(_mm_unpackhi_epi16(*g, zero), d_hi);
  const __m128i b_hi = _mm_add_epi32(_mm_unpackhi_epi16(*b, zero), d_hi);
  __m128i ob_lo, og_lo, or_lo, ob_hi, og_hi, or_hi;
  TVHAL_SIMD_ClipColor32(&r_lo, &g_lo, &b_lo, &ob_lo, &og_lo, &or_lo);
  TVHAL_SIMD_ClipColor32(&r_hi, &g_hi, &b_hi, &ob_hi, &og_hi, &or_hi);
  *outB = _mm_packs_epi32(ob_lo, ob_hi);
  *outG = _mm_packs_epi32(og_lo, og_hi);
  *outR = _mm_packs_epi32(or_lo, or_hi);
}

#endif  // TVHAL_TVHAL_SIMD_LANES_H
