// The stretch kernels with SSE4.1, four pixels per vector; the same bytes as the plain kernels.
#include <smmintrin.h>

#include <cstring>

#include "tvge/ge/tv_stretch_kernels.h"

namespace {

inline int32_t Load32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Pixels x[c..c+3] of a row of 32-bit pixels.
inline __m128i Gather4(const uint8_t* src, const int32_t* x) {
  return _mm_setr_epi32(Load32(src + static_cast<size_t>(x[0]) * 4), Load32(src + static_cast<size_t>(x[1]) * 4),
                        Load32(src + static_cast<size_t>(x[2]) * 4), Load32(src + static_cast<size_t>(x[3]) * 4));
}

// The pixels of taps x0 (and x1) of columns c..c+3. Where the columns take their pixels from five neighbours
// (enlarging), two loads and a byte shuffle replace the single loads.
class Taps4 {
 public:
  Taps4(const uint8_t* src, int32_t src_width, const TV_StretchTaps& t) : m_Src(src), m_Width(src_width), m_Taps(t) {}

  __attribute__((always_inline)) void Both(int32_t c, __m128i* p0, __m128i* p1) const {
    const int32_t* x0 = m_Taps.x0 + c;
    const int32_t* x1 = m_Taps.x1 + c;
    const int32_t lo = x0[0] < x0[3] ? x0[0] : x0[3];
    const int32_t hi0 = x0[0] < x0[3] ? x0[3] : x0[0];
    const int32_t hi1 = x1[0] < x1[3] ? x1[3] : x1[0];
    if (m_Taps.ordered && hi0 - lo <= 3 && hi1 - lo <= 4 && lo + 5 <= m_Width) {
      const __m128i base = _mm_set1_epi32(lo);
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_Src + static_cast<size_t>(lo) * 4));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_Src + static_cast<size_t>(lo) * 4 + 4));
      *p0 = _mm_shuffle_epi8(a, Control(_mm_sub_epi32(LoadIdx(x0), base)));
      // A one-tap column (x1 = x0 = lo) has index -1 here and takes zeros: its weight is 0.
      *p1 = _mm_shuffle_epi8(b, Control(_mm_sub_epi32(LoadIdx(x1), _mm_add_epi32(base, _mm_set1_epi32(1)))));
      return;
    }
    *p0 = Gather4(m_Src, x0);
    *p1 = Gather4(m_Src, x1);
  }

  __attribute__((always_inline)) __m128i First(int32_t c) const {
    const int32_t* x0 = m_Taps.x0 + c;
    const int32_t lo = x0[0] < x0[3] ? x0[0] : x0[3];
    const int32_t hi = x0[0] < x0[3] ? x0[3] : x0[0];
    if (m_Taps.ordered && hi - lo <= 3 && lo + 4 <= m_Width) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_Src + static_cast<size_t>(lo) * 4));
      return _mm_shuffle_epi8(a, Control(_mm_sub_epi32(LoadIdx(x0), _mm_set1_epi32(lo))));
    }
    return Gather4(m_Src, x0);
  }

 private:
  static __m128i LoadIdx(const int32_t* x) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(x)); }
  // The byte shuffle that takes pixel i of a vector into each lane (no byte for i = -1).
  static __m128i Control(__m128i index) {
    return _mm_add_epi32(_mm_mullo_epi32(index, _mm_set1_epi32(0x04040404)), _mm_set1_epi32(0x03020100));
  }

  const uint8_t* m_Src;
  int32_t m_Width;
  const TV_StretchTaps& m_Taps;
};

inline __m128i Channel(__m128i p, int k) { return _mm_and_si128(_mm_srli_epi32(p, 8 * k), _mm_set1_epi32(0xFF)); }

// alpha x weight / 255 per lane, from the weight split into w / 255 (low half) and w % 255 (high half):
// a x (w / 255) + (a x (w % 255)) / 255, the last division exact as (y + 1 + (y >> 8)) >> 8 for y < 65025.
inline __m128i AlphaWeights(__m128i pixels, __m128i qr) {
  const __m128i a = _mm_srli_epi32(pixels, 24);
  const __m128i prod = _mm_mullo_epi16(_mm_or_si128(a, _mm_slli_epi32(a, 16)), qr);
  const __m128i aq = _mm_and_si128(prod, _mm_set1_epi32(0xFFFF));
  const __m128i y = _mm_srli_epi32(prod, 16);
  const __m128i d = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(y, _mm_set1_epi32(1)), _mm_srli_epi32(y, 8)), 8);
  return _mm_add_epi32(aq, d);
}

// min(sum >> 16, 255) of non-negative sums.
inline __m128i SumBytes(__m128i sum) { return _mm_min_epi32(_mm_srli_epi32(sum, 16), _mm_set1_epi32(255)); }

// The alpha byte of an alpha sum of weights: 255 from 65536 on, else sum x 255 >> 16.
inline __m128i AlphaSumBytes(__m128i alpha_sum) {
  return _mm_srli_epi32(_mm_mullo_epi32(_mm_min_epi32(alpha_sum, _mm_set1_epi32(65536)), _mm_set1_epi32(255)), 16);
}

inline __m128i Join(__m128i c0, __m128i c1, __m128i c2, __m128i c3) {
  return _mm_or_si128(_mm_or_si128(c0, _mm_slli_epi32(c1, 8)),
                      _mm_or_si128(_mm_slli_epi32(c2, 16), _mm_slli_epi32(c3, 24)));
}

// Weighted colour bytes of two taps of pixels with the given weights.
inline __m128i Weigh(__m128i p0, __m128i p1, __m128i w0, __m128i w1, int k) {
  return SumBytes(_mm_add_epi32(_mm_mullo_epi32(Channel(p0, k), w0), _mm_mullo_epi32(Channel(p1, k), w1)));
}

void HorzArgb(uint8_t* dest, const uint8_t* src, int32_t src_width, const TV_StretchTaps& t, int32_t begin,
              int32_t end) {
  const __m128i opaque = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const Taps4 taps(src, src_width, t);
  int32_t c = begin;
  for (; c + 4 <= end; c += 4) {
    __m128i p0, p1;
    taps.Both(c, &p0, &p1);
    __m128i pw0, pw1;
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(_mm_and_si128(p0, p1), opaque), opaque)) == 0xFFFF) {
      // Opaque taps weigh their weights.
      pw0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.w0 + c));
      pw1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.w1 + c));
    } else {
      pw0 = AlphaWeights(p0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.qr0 + c)));
      pw1 = AlphaWeights(p1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.qr1 + c)));
    }
    const __m128i out = Join(Weigh(p0, p1, pw0, pw1, 0), Weigh(p0, p1, pw0, pw1, 1), Weigh(p0, p1, pw0, pw1, 2),
                             AlphaSumBytes(_mm_add_epi32(pw0, pw1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + static_cast<size_t>(c) * 4), out);
  }
  if (c < end) TV_StretchKernelsPlain()->horz_argb(dest, src, src_width, t, c, end);
}

void HorzArgbNearest(uint8_t* dest, const uint8_t* src, int32_t src_width, const TV_StretchTaps& t, int32_t begin,
                     int32_t end) {
  // One tap of weight 65536: 65536 / 255 = 257 remainder 1.
  const __m128i qr = _mm_set1_epi32(257 | 1 << 16);
  const __m128i opaque = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const Taps4 taps(src, src_width, t);
  int32_t c = begin;
  for (; c + 4 <= end; c += 4) {
    const __m128i p = taps.First(c);
    __m128i out = p;
    // Opaque pixels come out as they are.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(p, opaque), opaque)) != 0xFFFF) {
      const __m128i pw = AlphaWeights(p, qr);
      out = Join(SumBytes(_mm_mullo_epi32(Channel(p, 0), pw)), SumBytes(_mm_mullo_epi32(Channel(p, 1), pw)),
                 SumBytes(_mm_mullo_epi32(Channel(p, 2), pw)), AlphaSumBytes(pw));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + static_cast<size_t>(c) * 4), out);
  }
  if (c < end) TV_StretchKernelsPlain()->horz_argb_nearest(dest, src, src_width, t, c, end);
}

void HorzBytes4(uint8_t* dest, const uint8_t* src, int32_t src_width, const TV_StretchTaps& t, int32_t begin,
               int32_t end) {
  const Taps4 taps(src, src_width, t);
  int32_t c = begin;
  for (; c + 4 <= end; c += 4) {
    __m128i p0, p1;
    taps.Both(c, &p0, &p1);
    const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.w0 + c));
    const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.w1 + c));
    const __m128i out =
        Join(Weigh(p0, p1, w0, w1, 0), Weigh(p0, p1, w0, w1, 1), Weigh(p0, p1, w0, w1, 2), Weigh(p0, p1, w0, w1, 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + static_cast<size_t>(c) * 4), out);
  }
  if (c < end) TV_StretchKernelsPlain()->horz_bytes4(dest, src, src_width, t, c, end);
}

void HorzBytes4Nearest(uint8_t* dest, const uint8_t* src, int32_t src_width, const TV_StretchTaps& t, int32_t begin,
                      int32_t end) {
  const Taps4 taps(src, src_width, t);
  int32_t c = begin;
  for (; c + 4 <= end; c += 4) {
    const __m128i p = taps.First(c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + static_cast<size_t>(c) * 4), p);
  }
  if (c < end) TV_StretchKernelsPlain()->horz_bytes4_nearest(dest, src, src_width, t, c, end);
}

// A 16.16 weight as the 16-bit pairs that multiply a byte pair (row 0, row 1): w = 256 x high + low.
struct WeightPairs {
  WeightPairs(int32_t w0, int32_t w1)
      : high(_mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(w1 >> 8) << 16 | static_cast<uint32_t>(w0 >> 8)))),
        low(_mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(w1 & 255) << 16 | static_cast<uint32_t>(w0 & 255)))),
        unit(w0 + w1 == 65536 && w0 >= 0 && w1 >= 0),
        from_row1(w1 > 32767),
        half(w0 == 32768),
        near(_mm_set1_epi16(static_cast<int16_t>(w1 > 32767 ? (w0 > 32767 ? 0 : w0) : w1))) {}
  // w0 x a + w1 x b for four 16-bit pairs (a, b).
  __m128i Sum(__m128i pairs) const {
    return _mm_add_epi32(_mm_slli_epi32(_mm_madd_epi16(pairs, high), 8), _mm_madd_epi16(pairs, low));
  }
  __m128i high;
  __m128i low;
  // Weights of one in all: w0 a + w1 b = 65536 a + w1 (b - a) = 65536 b + w0 (a - b), so the sum's byte is the
  // row of the larger weight plus the 16-bit high half of the other's difference times the smaller weight (the
  // halves of two weights of 32768 are a shift).
  bool unit;
  bool from_row1;
  bool half;
  __m128i near;
};

// Sixteen bytes of two rows weighted, each sum >> 16 saturated.
inline __m128i Vert16(__m128i a, __m128i b, const WeightPairs& w) {
  if (w.unit) {
    const __m128i base = w.from_row1 ? b : a;
    const __m128i other = w.from_row1 ? a : b;
    const __m128i zero16 = _mm_setzero_si128();
    const __m128i base_lo = _mm_unpacklo_epi8(base, zero16);
    const __m128i base_hi = _mm_unpackhi_epi8(base, zero16);
    const __m128i diff_lo = _mm_sub_epi16(_mm_unpacklo_epi8(other, zero16), base_lo);
    const __m128i diff_hi = _mm_sub_epi16(_mm_unpackhi_epi8(other, zero16), base_hi);
    const __m128i share_lo = w.half ? _mm_srai_epi16(diff_lo, 1) : _mm_mulhi_epi16(diff_lo, w.near);
    const __m128i share_hi = w.half ? _mm_srai_epi16(diff_hi, 1) : _mm_mulhi_epi16(diff_hi, w.near);
    return _mm_packus_epi16(_mm_add_epi16(base_lo, share_lo), _mm_add_epi16(base_hi, share_hi));
  }
  const __m128i lo = _mm_unpacklo_epi8(a, b);
  const __m128i hi = _mm_unpackhi_epi8(a, b);
  const __m128i zero = _mm_setzero_si128();
  const __m128i s0 = _mm_srai_epi32(w.Sum(_mm_unpacklo_epi8(lo, zero)), 16);
  const __m128i s1 = _mm_srai_epi32(w.Sum(_mm_unpackhi_epi8(lo, zero)), 16);
  const __m128i s2 = _mm_srai_epi32(w.Sum(_mm_unpacklo_epi8(hi, zero)), 16);
  const __m128i s3 = _mm_srai_epi32(w.Sum(_mm_unpackhi_epi8(hi, zero)), 16);
  return _mm_packus_epi16(_mm_packs_epi32(s0, s1), _mm_packs_epi32(s2, s3));
}

void VertBytes(uint8_t* dest, const uint8_t* row0, const uint8_t* row1, int32_t w0, int32_t w1, size_t count) {
  const WeightPairs w(w0, w1);
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), Vert16(a, b, w));
  }
  if (i < count) TV_StretchKernelsPlain()->vert_bytes(dest + i, row0 + i, row1 + i, w0, w1, count - i);
}

void VertRgb32(uint8_t* dest, const uint8_t* row0, const uint8_t* row1, int32_t w0, int32_t w1, size_t count) {
  const WeightPairs w(w0, w1);
  const __m128i filler = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + i * 4));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + i * 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i * 4), _mm_or_si128(Vert16(a, b, w), filler));
  }
  if (i < count) TV_StretchKernelsPlain()->vert_rgb32(dest + i * 4, row0 + i * 4, row1 + i * 4, w0, w1, count - i);
}

// floor(sum x 255 / alpha) saturated to 0..255 for two lanes, from the reciprocal 255 / alpha in double precision:
// the quotients that matter are below 512 and a non-integral one lies at least 1 / alpha (alpha < 2^25) below the
// next integer, while the two roundings move it by less than 2^-43; the bias of 2^-32 lifts exact integers that
// the roundings put just below themselves.
inline __m128i Unpremultiply2(__m128i sums, __m128d reciprocal) {
  const __m128d q = _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(sums), reciprocal), _mm_set1_pd(0x1p-32));
  return _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(q, _mm_setzero_pd()), _mm_set1_pd(255.0)));
}

inline __m128i Unpremultiply4(__m128i sums, __m128d rec_lo, __m128d rec_hi) {
  return _mm_unpacklo_epi64(Unpremultiply2(sums, rec_lo), Unpremultiply2(_mm_srli_si128(sums, 8), rec_hi));
}

// Four ARGB pixels from their weighted channel sums: the alpha sum's byte and the colour divided by the alpha
// sum; pixels whose alpha sum is 0 keep the colour bytes of `prev`.
__attribute__((always_inline)) inline __m128i ArgbFromSums(__m128i sb, __m128i sg, __m128i sr, __m128i sa, const uint8_t* prev) {
  const __m128i alpha_bytes = SumBytes(sa);
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, _mm_set1_epi32(0xFF0000))) == 0xFFFF) {
    // Full coverage everywhere: sum x 255 / (255 x 65536) is the sum's byte.
    return Join(SumBytes(sb), SumBytes(sg), SumBytes(sr), alpha_bytes);
  }
  const __m128i positive = _mm_cmpgt_epi32(sa, _mm_setzero_si128());
  const __m128i divisor = _mm_blendv_epi8(_mm_set1_epi32(1), sa, positive);
  const __m128d rec_lo = _mm_div_pd(_mm_set1_pd(255.0), _mm_cvtepi32_pd(divisor));
  const __m128d rec_hi = _mm_div_pd(_mm_set1_pd(255.0), _mm_cvtepi32_pd(_mm_srli_si128(divisor, 8)));
  const __m128i out = Join(Unpremultiply4(sb, rec_lo, rec_hi), Unpremultiply4(sg, rec_lo, rec_hi),
                           Unpremultiply4(sr, rec_lo, rec_hi), alpha_bytes);
  // Without any alpha the colour bytes keep what the row held.
  const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev));
  const __m128i kept = _mm_or_si128(_mm_and_si128(old, _mm_set1_epi32(0xFFFFFF)), _mm_slli_epi32(alpha_bytes, 24));
  return _mm_blendv_epi8(kept, out, positive);
}

void VertArgb(uint8_t* dest, const uint8_t* prev, const uint8_t* row0, const uint8_t* row1, int32_t w0, int32_t w1,
              size_t count) {
  const WeightPairs w(w0, w1);
  // Bytes of four pixels regrouped by channel: four blues, four greens, four reds, four alphas.
  const __m128i by_channel = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m128i opaque = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  // Weights of one in all: opaque taps give an alpha sum of 255 x 65536 and the bytes' weighted sums.
  const bool unit = w0 + w1 == 65536;
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    uint8_t* d = dest + i * 4;
    const __m128i ra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + i * 4));
    const __m128i rb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + i * 4));
    if (unit && _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(_mm_and_si128(ra, rb), opaque), opaque)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), Vert16(ra, rb, w));
      continue;
    }
    const __m128i a = _mm_shuffle_epi8(ra, by_channel);
    const __m128i b = _mm_shuffle_epi8(rb, by_channel);
    const __m128i bg = _mm_unpacklo_epi8(a, b);
    const __m128i ralpha = _mm_unpackhi_epi8(a, b);
    const __m128i sb = w.Sum(_mm_cvtepu8_epi16(bg));
    const __m128i sg = w.Sum(_mm_cvtepu8_epi16(_mm_srli_si128(bg, 8)));
    const __m128i sr = w.Sum(_mm_cvtepu8_epi16(ralpha));
    const __m128i sa = w.Sum(_mm_cvtepu8_epi16(_mm_srli_si128(ralpha, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), ArgbFromSums(sb, sg, sr, sa, prev + i * 4));
  }
  if (i < count) TV_StretchKernelsPlain()->vert_argb(dest + i * 4, prev + i * 4, row0 + i * 4, row1 + i * 4, w0, w1, count - i);
}

void VertArgbNearest(uint8_t* dest, const uint8_t* prev, const uint8_t* row0, const uint8_t* row1, int32_t w0,
                     int32_t w1, size_t count) {
  const __m128i opaque = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const uint32_t* table = TV_AlphaReciprocals.value;
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    uint8_t* d = dest + i * 4;
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + i * 4));
    __m128i out = p;
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(p, opaque), opaque)) != 0xFFFF) {
      const __m128i a = _mm_srli_epi32(p, 24);
      const __m128i r = _mm_setr_epi32(static_cast<int32_t>(table[row0[i * 4 + 3]]),
                                       static_cast<int32_t>(table[row0[i * 4 + 7]]),
                                       static_cast<int32_t>(table[row0[i * 4 + 11]]),
                                       static_cast<int32_t>(table[row0[i * 4 + 15]]));
      const __m128i max = _mm_set1_epi32(255);
      out = Join(_mm_min_epu32(_mm_srli_epi32(_mm_mullo_epi32(Channel(p, 0), r), 16), max),
                 _mm_min_epu32(_mm_srli_epi32(_mm_mullo_epi32(Channel(p, 1), r), 16), max),
                 _mm_min_epu32(_mm_srli_epi32(_mm_mullo_epi32(Channel(p, 2), r), 16), max), a);
      // Without any alpha the colour bytes keep what the row held.
      const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i * 4));
      const __m128i clear = _mm_cmpeq_epi32(a, _mm_setzero_si128());
      out = _mm_blendv_epi8(out, _mm_and_si128(old, _mm_set1_epi32(0xFFFFFF)), clear);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
  }
  if (i < count) TV_StretchKernelsPlain()->vert_argb_nearest(dest + i * 4, prev + i * 4, row0 + i * 4, row1 + i * 4, w0, w1, count - i);
}

// Three or four taps of 32-bit pixels, four columns a vector.
template <int kTaps, bool kAlpha>
void HorzTaps(uint8_t* dest, const uint8_t* src, int32_t /*src_width*/, const TV_StretchTaps& t, int32_t begin,
              int32_t end) {
  const __m128i opaque = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  int32_t c = begin;
  for (; c + 4 <= end; c += 4) {
    __m128i p[kTaps];
    for (int k = 0; k < kTaps; ++k) p[k] = Gather4(src, t.xn[k] + c);
    __m128i pw[kTaps];
    bool weights = !kAlpha;
    if (kAlpha) {
      __m128i all = p[0];
      for (int k = 1; k < kTaps; ++k) all = _mm_and_si128(all, p[k]);
      // Opaque taps weigh their weights.
      weights = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(all, opaque), opaque)) == 0xFFFF;
    }
    for (int k = 0; k < kTaps; ++k) {
      pw[k] = weights ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.wn[k] + c))
                      : AlphaWeights(p[k], _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.qrn[k] + c)));
    }
    __m128i sums[4];
    for (int ch = 0; ch < 4; ++ch) {
      if (kAlpha && ch == 3) break;
      sums[ch] = _mm_mullo_epi32(Channel(p[0], ch), pw[0]);
      for (int k = 1; k < kTaps; ++k) sums[ch] = _mm_add_epi32(sums[ch], _mm_mullo_epi32(Channel(p[k], ch), pw[k]));
    }
    __m128i last;
    if (kAlpha) {
      __m128i alpha_sum = pw[0];
      for (int k = 1; k < kTaps; ++k) alpha_sum = _mm_add_epi32(alpha_sum, pw[k]);
      last = AlphaSumBytes(alpha_sum);
    } else {
      last = SumBytes(sums[3]);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + static_cast<size_t>(c) * 4),
                     Join(SumBytes(sums[0]), SumBytes(sums[1]), SumBytes(sums[2]), last));
  }
  if (c < end) {
    const TV_StretchKernels* plain = TV_StretchKernelsPlain();
    (kAlpha ? plain->horz_argb_taps : plain->horz_bytes4_taps)(dest, src, 0, t, c, end);
  }
}

void HorzArgbTaps(uint8_t* dest, const uint8_t* src, int32_t src_width, const TV_StretchTaps& t, int32_t begin,
                  int32_t end) {
  if (t.count == 3) {
    HorzTaps<3, true>(dest, src, src_width, t, begin, end);
  } else {
    HorzTaps<4, true>(dest, src, src_width, t, begin, end);
  }
}

void HorzBytes4Taps(uint8_t* dest, const uint8_t* src, int32_t src_width, const TV_StretchTaps& t, int32_t begin,
                    int32_t end) {
  if (t.count == 3) {
    HorzTaps<3, false>(dest, src, src_width, t, begin, end);
  } else {
    HorzTaps<4, false>(dest, src, src_width, t, begin, end);
  }
}

// Up to four rows and weights made four: missing rows repeat the first with weight 0.
struct FourRows {
  FourRows(const uint8_t* const* r, const int32_t* w, int32_t n)
      : row{r[0], n > 1 ? r[1] : r[0], n > 2 ? r[2] : r[0], n > 3 ? r[3] : r[0]},
        w01(w[0], n > 1 ? w[1] : 0),
        w23(n > 2 ? w[2] : 0, n > 3 ? w[3] : 0) {}
  __m128i Load(int k, size_t offset) const {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row[k] + offset));
  }
  // The sums of four 16-bit pairs of rows 0 and 1 and of rows 2 and 3.
  __m128i Sum(__m128i pairs01, __m128i pairs23) const { return _mm_add_epi32(w01.Sum(pairs01), w23.Sum(pairs23)); }
  const uint8_t* row[4];
  WeightPairs w01;
  WeightPairs w23;
};

// Sixteen bytes of four rows weighted, each sum >> 16 saturated.
inline __m128i Vert16Taps(const FourRows& r, size_t offset) {
  const __m128i a = r.Load(0, offset), b = r.Load(1, offset), c = r.Load(2, offset), d = r.Load(3, offset);
  const __m128i lo01 = _mm_unpacklo_epi8(a, b), hi01 = _mm_unpackhi_epi8(a, b);
  const __m128i lo23 = _mm_unpacklo_epi8(c, d), hi23 = _mm_unpackhi_epi8(c, d);
  const __m128i zero = _mm_setzero_si128();
  const __m128i s0 = _mm_srai_epi32(r.Sum(_mm_unpacklo_epi8(lo01, zero), _mm_unpacklo_epi8(lo23, zero)), 16);
  const __m128i s1 = _mm_srai_epi32(r.Sum(_mm_unpackhi_epi8(lo01, zero), _mm_unpackhi_epi8(lo23, zero)), 16);
  const __m128i s2 = _mm_srai_epi32(r.Sum(_mm_unpacklo_epi8(hi01, zero), _mm_unpacklo_epi8(hi23, zero)), 16);
  const __m128i s3 = _mm_srai_epi32(r.Sum(_mm_unpackhi_epi8(hi01, zero), _mm_unpackhi_epi8(hi23, zero)), 16);
  return _mm_packus_epi16(_mm_packs_epi32(s0, s1), _mm_packs_epi32(s2, s3));
}

void VertBytesTaps(uint8_t* dest, const uint8_t* prev, const uint8_t* const* rows, const int32_t* weights, int32_t n,
                   size_t count) {
  const FourRows r(rows, weights, n);
  size_t i = 0;
  for (; i + 16 <= count; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), Vert16Taps(r, i));
  if (i < count) {
    const uint8_t* tail[4] = {r.row[0] + i, r.row[1] + i, r.row[2] + i, r.row[3] + i};
    TV_StretchKernelsPlain()->vert_bytes_taps(dest + i, prev, tail, weights, n, count - i);
  }
}

void VertRgb32Taps(uint8_t* dest, const uint8_t* prev, const uint8_t* const* rows, const int32_t* weights, int32_t n,
                   size_t count) {
  const FourRows r(rows, weights, n);
  const __m128i filler = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  size_t i = 0;
  for (; i + 4 <= count; i += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i * 4), _mm_or_si128(Vert16Taps(r, i * 4), filler));
  if (i < count) {
    const uint8_t* tail[4] = {r.row[0] + i * 4, r.row[1] + i * 4, r.row[2] + i * 4, r.row[3] + i * 4};
    TV_StretchKernelsPlain()->vert_rgb32_taps(dest + i * 4, prev, tail, weights, n, count - i);
  }
}

void VertArgbTaps(uint8_t* dest, const uint8_t* prev, const uint8_t* const* rows, const int32_t* weights, int32_t n,
                  size_t count) {
  const FourRows r(rows, weights, n);
  const __m128i by_channel = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128i g[4];
    for (int k = 0; k < 4; ++k) g[k] = _mm_shuffle_epi8(r.Load(k, i * 4), by_channel);
    const __m128i bg01 = _mm_unpacklo_epi8(g[0], g[1]), ra01 = _mm_unpackhi_epi8(g[0], g[1]);
    const __m128i bg23 = _mm_unpacklo_epi8(g[2], g[3]), ra23 = _mm_unpackhi_epi8(g[2], g[3]);
    const __m128i sb = r.Sum(_mm_cvtepu8_epi16(bg01), _mm_cvtepu8_epi16(bg23));
    const __m128i sg = r.Sum(_mm_cvtepu8_epi16(_mm_srli_si128(bg01, 8)), _mm_cvtepu8_epi16(_mm_srli_si128(bg23, 8)));
    const __m128i sr = r.Sum(_mm_cvtepu8_epi16(ra01), _mm_cvtepu8_epi16(ra23));
    const __m128i sa = r.Sum(_mm_cvtepu8_epi16(_mm_srli_si128(ra01, 8)), _mm_cvtepu8_epi16(_mm_srli_si128(ra23, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i * 4), ArgbFromSums(sb, sg, sr, sa, prev + i * 4));
  }
  if (i < count) {
    const uint8_t* tail[4] = {r.row[0] + i * 4, r.row[1] + i * 4, r.row[2] + i * 4, r.row[3] + i * 4};
    TV_StretchKernelsPlain()->vert_argb_taps(dest + i * 4, prev + i * 4, tail, weights, n, count - i);
  }
}

}  // namespace

const TV_StretchKernels* TV_StretchKernelsSse41() {
  static const TV_StretchKernels kernels = {HorzArgb,
                                            HorzArgbNearest,
                                            HorzBytes4,
                                            HorzBytes4Nearest,
                                            TV_StretchKernelsPlain()->horz_rgb24,
                                            TV_StretchKernelsPlain()->horz_gray,
                                            VertBytes,
                                            VertRgb32,
                                            VertArgb,
                                            VertArgbNearest,
                                            TV_StretchKernelsPlain()->argb_nearest_row,
                                            HorzArgbTaps,
                                            HorzBytes4Taps,
                                            TV_StretchKernelsPlain()->horz_rgb24_taps,
                                            TV_StretchKernelsPlain()->horz_gray_taps,
                                            VertBytesTaps,
                                            VertRgb32Taps,
                                            VertArgbTaps};
  return &kernels;
}
