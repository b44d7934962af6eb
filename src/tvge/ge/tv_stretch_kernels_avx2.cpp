// The stretch kernels with AVX2, eight pixels per vector; the same bytes as the plain kernels.
#include <immintrin.h>

#include "tvge/ge/tv_stretch_kernels.h"

namespace {

inline __m256i LoadIdx(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// Pixels x[c..c+7] of a row of 32-bit pixels.
inline __m256i Gather8(const uint8_t* src, const int32_t* x) {
  return _mm256_i32gather_epi32(reinterpret_cast<const int*>(src), LoadIdx(x), 4);
}

// The pixels of taps x0 (and x1) of columns c..c+7. Where the columns take their pixels from nine neighbours
// (enlarging), two loads and a permutation replace the gathers.
class Taps8 {
 public:
  Taps8(const uint8_t* src, int32_t src_width, const TV_StretchTaps& t) : m_Src(src), m_Width(src_width), m_Taps(t) {}

  __attribute__((always_inline)) void Both(int32_t c, __m256i* p0, __m256i* p1) const {
    const int32_t* x0 = m_Taps.x0 + c;
    const int32_t* x1 = m_Taps.x1 + c;
    const int32_t lo = x0[0] < x0[7] ? x0[0] : x0[7];
    const int32_t hi0 = x0[0] < x0[7] ? x0[7] : x0[0];
    const int32_t hi1 = x1[0] < x1[7] ? x1[7] : x1[0];
    if (m_Taps.ordered && hi0 - lo <= 7 && hi1 - lo <= 8 && lo + 9 <= m_Width) {
      const __m256i base = _mm256_set1_epi32(lo);
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m_Src + static_cast<size_t>(lo) * 4));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m_Src + static_cast<size_t>(lo) * 4 + 4));
      *p0 = _mm256_permutevar8x32_epi32(a, _mm256_sub_epi32(LoadIdx(x0), base));
      // A one-tap column (x1 = x0 = lo) picks any pixel here: its weight is 0.
      *p1 = _mm256_permutevar8x32_epi32(b, _mm256_sub_epi32(LoadIdx(x1), _mm256_add_epi32(base, _mm256_set1_epi32(1))));
      return;
    }
    if (m_Taps.ordered && hi0 - lo <= 15 && hi1 - lo <= 16 && lo + 17 <= m_Width) {
      // Shrinking up to twice: the pixels of sixteen neighbours, in two vectors each.
      const uint8_t* s = m_Src + static_cast<size_t>(lo) * 4;
      const __m256i base = _mm256_set1_epi32(lo);
      *p0 = Pick16(s, _mm256_sub_epi32(LoadIdx(x0), base));
      *p1 = Pick16(s + 4, _mm256_sub_epi32(LoadIdx(x1), _mm256_add_epi32(base, _mm256_set1_epi32(1))));
      return;
    }
    *p0 = Gather8(m_Src, x0);
    *p1 = Gather8(m_Src, x1);
  }

  // Pixel index[i] (0..15, or -1 for a lane of weight 0) of the sixteen pixels from s.
  __attribute__((always_inline)) static __m256i Pick16(const uint8_t* s, __m256i index) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32));
    const __m256i upper = _mm256_cmpgt_epi32(index, _mm256_set1_epi32(7));
    return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(lo, index), _mm256_permutevar8x32_epi32(hi, index), upper);
  }

  __attribute__((always_inline)) __m256i First(int32_t c) const {
    const int32_t* x0 = m_Taps.x0 + c;
    const int32_t lo = x0[0] < x0[7] ? x0[0] : x0[7];
    const int32_t hi = x0[0] < x0[7] ? x0[7] : x0[0];
    if (m_Taps.ordered && hi - lo <= 7 && lo + 8 <= m_Width) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m_Src + static_cast<size_t>(lo) * 4));
      return _mm256_permutevar8x32_epi32(a, _mm256_sub_epi32(LoadIdx(x0), _mm256_set1_epi32(lo)));
    }
    if (m_Taps.ordered && hi - lo <= 15 && lo + 16 <= m_Width)
      return Pick16(m_Src + static_cast<size_t>(lo) * 4, _mm256_sub_epi32(LoadIdx(x0), _mm256_set1_epi32(lo)));
    return Gather8(m_Src, x0);
  }

 private:
  const uint8_t* m_Src;
  int32_t m_Width;
  const TV_StretchTaps& m_Taps;
};

inline __m256i Channel(__m256i p, int k) {
  return _mm256_and_si256(_mm256_srli_epi32(p, 8 * k), _mm256_set1_epi32(0xFF));
}

// alpha x weight / 255 per lane from the split weight (w / 255 low, w % 255 high): a x (w / 255) +
// (a x (w % 255)) / 255, the last division exact as (y + 1 + (y >> 8)) >> 8 for y < 65025.
inline __m256i AlphaWeights(__m256i pixels, __m256i qr) {
  const __m256i a = _mm256_srli_epi32(pixels, 24);
  const __m256i prod = _mm256_mullo_epi16(_mm256_or_si256(a, _mm256_slli_epi32(a, 16)), qr);
  const __m256i aq = _mm256_and_si256(prod, _mm256_set1_epi32(0xFFFF));
  const __m256i y = _mm256_srli_epi32(prod, 16);
  const __m256i d =
      _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(y, _mm256_set1_epi32(1)), _mm256_srli_epi32(y, 8)), 8);
  return _mm256_add_epi32(aq, d);
}

// min(sum >> 16, 255) of non-negative sums.
inline __m256i SumBytes(__m256i sum) {
  return _mm256_min_epi32(_mm256_srli_epi32(sum, 16), _mm256_set1_epi32(255));
}

// The alpha byte of an alpha sum of weights: 255 from 65536 on, else sum x 255 >> 16.
inline __m256i AlphaSumBytes(__m256i alpha_sum) {
  return _mm256_srli_epi32(
      _mm256_mullo_epi32(_mm256_min_epi32(alpha_sum, _mm256_set1_epi32(65536)), _mm256_set1_epi32(255)), 16);
}

inline __m256i Join(__m256i c0, __m256i c1, __m256i c2, __m256i c3) {
  return _mm256_or_si256(_mm256_or_si256(c0, _mm256_slli_epi32(c1, 8)),
                         _mm256_or_si256(_mm256_slli_epi32(c2, 16), _mm256_slli_epi32(c3, 24)));
}

inline __m256i Weigh(__m256i p0, __m256i p1, __m256i w0, __m256i w1, int k) {
  return SumBytes(_mm256_add_epi32(_mm256_mullo_epi32(Channel(p0, k), w0), _mm256_mullo_epi32(Channel(p1, k), w1)));
}

inline void Store8(uint8_t* dest, int32_t c, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + static_cast<size_t>(c) * 4), v);
}

// Whether every column of c..c+7 has weights that add up to 65536.
inline bool UnitColumns(const TV_StretchTaps& t, int32_t c) {
  return _mm256_movemask_epi8(_mm256_cmpeq_epi32(LoadIdx(t.sel + c), _mm256_set1_epi32(1))) == 0;
}

// The bytes of eight columns of weights adding up to 65536: the base tap's byte plus the 16-bit high half of the
// other tap's difference times the smaller weight (half the difference, rounded down, for equal weights).
inline __m256i WeighUnit(__m256i p0, __m256i p1, const TV_StretchTaps& t, int32_t c) {
  const __m256i sel = LoadIdx(t.sel + c);
  const __m256i base = _mm256_blendv_epi8(p0, p1, sel);
  const __m256i other = _mm256_blendv_epi8(p1, p0, sel);
  const __m256i near = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.near + c));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i base_lo = _mm256_unpacklo_epi8(base, zero);
  const __m256i base_hi = _mm256_unpackhi_epi8(base, zero);
  const __m256i diff_lo = _mm256_sub_epi16(_mm256_unpacklo_epi8(other, zero), base_lo);
  const __m256i diff_hi = _mm256_sub_epi16(_mm256_unpackhi_epi8(other, zero), base_hi);
  // Each pixel's weight for its four bytes, in the order the bytes were widened.
  __m256i share_lo = _mm256_mulhi_epi16(diff_lo, _mm256_unpacklo_epi32(near, near));
  __m256i share_hi = _mm256_mulhi_epi16(diff_hi, _mm256_unpackhi_epi32(near, near));
  const __m256i half = LoadIdx(t.half + c);
  if (!_mm256_testz_si256(half, half)) {
    share_lo = _mm256_blendv_epi8(share_lo, _mm256_srai_epi16(diff_lo, 1), _mm256_unpacklo_epi32(half, half));
    share_hi = _mm256_blendv_epi8(share_hi, _mm256_srai_epi16(diff_hi, 1), _mm256_unpackhi_epi32(half, half));
  }
  return _mm256_packus_epi16(_mm256_add_epi16(base_lo, share_lo), _mm256_add_epi16(base_hi, share_hi));
}

void HorzArgb(uint8_t* dest, const uint8_t* src, int32_t src_width, const TV_StretchTaps& t, int32_t begin,
              int32_t end) {
  const __m256i opaque = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const Taps8 taps(src, src_width, t);
  int32_t c = begin;
  for (; c + 8 <= end; c += 8) {
    __m256i p0, p1;
    taps.Both(c, &p0, &p1);
    __m256i pw0, pw1;
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(_mm256_and_si256(p0, p1), opaque), opaque)) == -1) {
      // Opaque taps weigh their weights: bytes in 16 bits where the weights add up to one, the alpha byte
      // coming out 255 as the alpha sum's does.
      if (t.sel && UnitColumns(t, c)) {
        Store8(dest, c, WeighUnit(p0, p1, t, c));
        continue;
      }
      pw0 = LoadIdx(t.w0 + c);
      pw1 = LoadIdx(t.w1 + c);
    } else {
      pw0 = AlphaWeights(p0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.qr0 + c)));
      pw1 = AlphaWeights(p1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.qr1 + c)));
    }
    Store8(dest, c,
           Join(Weigh(p0, p1, pw0, pw1, 0), Weigh(p0, p1, pw0, pw1, 1), Weigh(p0, p1, pw0, pw1, 2),
                AlphaSumBytes(_mm256_add_epi32(pw0, pw1))));
  }
  if (c < end) TV_StretchKernelsPlain()->horz_argb(dest, src, src_width, t, c, end);
}

// One tap of weight 65536 (w / 255 and w % 255 in `qr`) of ARGB pixels: the premultiplied colour and the alpha
// byte.
inline __m256i PremultiplyOneTap(__m256i p, __m256i qr) {
  const __m256i pw = AlphaWeights(p, qr);
  return Join(SumBytes(_mm256_mullo_epi32(Channel(p, 0), pw)), SumBytes(_mm256_mullo_epi32(Channel(p, 1), pw)),
              SumBytes(_mm256_mullo_epi32(Channel(p, 2), pw)), AlphaSumBytes(pw));
}

void HorzArgbNearest(uint8_t* dest, const uint8_t* src, int32_t src_width, const TV_StretchTaps& t, int32_t begin,
                     int32_t end) {
  // One tap of weight 65536: 65536 / 255 = 257 remainder 1.
  const __m256i qr = _mm256_set1_epi32(257 | 1 << 16);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const Taps8 taps(src, src_width, t);
  int32_t c = begin;
  for (; c + 8 <= end; c += 8) {
    const __m256i p = taps.First(c);
    // Opaque pixels come out as they are.
    const bool all_opaque = _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(p, opaque), opaque)) == -1;
    Store8(dest, c, all_opaque ? p : PremultiplyOneTap(p, qr));
  }
  if (c < end) TV_StretchKernelsPlain()->horz_argb_nearest(dest, src, src_width, t, c, end);
}

void HorzBytes4(uint8_t* dest, const uint8_t* src, int32_t src_width, const TV_StretchTaps& t, int32_t begin,
               int32_t end) {
  const Taps8 taps(src, src_width, t);
  int32_t c = begin;
  for (; c + 8 <= end; c += 8) {
    __m256i p0, p1;
    taps.Both(c, &p0, &p1);
    if (t.sel && UnitColumns(t, c)) {
      Store8(dest, c, WeighUnit(p0, p1, t, c));
      continue;
    }
    const __m256i w0 = LoadIdx(t.w0 + c);
    const __m256i w1 = LoadIdx(t.w1 + c);
    Store8(dest, c,
           Join(Weigh(p0, p1, w0, w1, 0), Weigh(p0, p1, w0, w1, 1), Weigh(p0, p1, w0, w1, 2), Weigh(p0, p1, w0, w1, 3)));
  }
  if (c < end) TV_StretchKernelsPlain()->horz_bytes4(dest, src, src_width, t, c, end);
}

void HorzBytes4Nearest(uint8_t* dest, const uint8_t* src, int32_t src_width, const TV_StretchTaps& t, int32_t begin,
                      int32_t end) {
  const Taps8 taps(src, src_width, t);
  int32_t c = begin;
  for (; c + 8 <= end; c += 8) Store8(dest, c, taps.First(c));
  if (c < end) TV_StretchKernelsPlain()->horz_bytes4_nearest(dest, src, src_width, t, c, end);
}

// A pair of 16.16 weights as the 16-bit pairs that multiply a byte pair (row 0, row 1): w = 256 x high + low.
struct WeightPairs {
  WeightPairs(int32_t w0, int32_t w1)
      : high(_mm256_set1_epi32(
            static_cast<int32_t>(static_cast<uint32_t>(w1 >> 8) << 16 | static_cast<uint32_t>(w0 >> 8)))),
        low(_mm256_set1_epi32(
            static_cast<int32_t>(static_cast<uint32_t>(w1 & 255) << 16 | static_cast<uint32_t>(w0 & 255)))),
        unit(w0 + w1 == 65536 && w0 >= 0 && w1 >= 0),
        from_row1(w1 > 32767),
        half(w0 == 32768),
        near(_mm256_set1_epi16(static_cast<int16_t>(w1 > 32767 ? (w0 > 32767 ? 0 : w0) : w1))) {}
  // w0 x a + w1 x b for eight 16-bit pairs (a, b).
  __m256i Sum(__m256i pairs) const {
    return _mm256_add_epi32(_mm256_slli_epi32(_mm256_madd_epi16(pairs, high), 8), _mm256_madd_epi16(pairs, low));
  }
  __m256i high;
  __m256i low;
  // Weights of one in all: w0 a + w1 b = 65536 a + w1 (b - a) = 65536 b + w0 (a - b), so the sum's byte is the
  // row of the larger weight plus the 16-bit high half of the other's difference times the smaller weight (the
  // halves of two weights of 32768 are a shift).
  bool unit;
  bool from_row1;
  bool half;
  __m256i near;
};

// Thirty-two bytes of two rows weighted, each sum >> 16 saturated.
inline __m256i Vert32(__m256i a, __m256i b, const WeightPairs& w) {
  if (w.unit) {
    const __m256i base = w.from_row1 ? b : a;
    const __m256i other = w.from_row1 ? a : b;
    const __m256i zero16 = _mm256_setzero_si256();
    const __m256i base_lo = _mm256_unpacklo_epi8(base, zero16);
    const __m256i base_hi = _mm256_unpackhi_epi8(base, zero16);
    const __m256i diff_lo = _mm256_sub_epi16(_mm256_unpacklo_epi8(other, zero16), base_lo);
    const __m256i diff_hi = _mm256_sub_epi16(_mm256_unpackhi_epi8(other, zero16), base_hi);
    const __m256i share_lo = w.half ? _mm256_srai_epi16(diff_lo, 1) : _mm256_mulhi_epi16(diff_lo, w.near);
    const __m256i share_hi = w.half ? _mm256_srai_epi16(diff_hi, 1) : _mm256_mulhi_epi16(diff_hi, w.near);
    return _mm256_packus_epi16(_mm256_add_epi16(base_lo, share_lo), _mm256_add_epi16(base_hi, share_hi));
  }
  const __m256i lo = _mm256_unpacklo_epi8(a, b);
  const __m256i hi = _mm256_unpackhi_epi8(a, b);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i s0 = _mm256_srai_epi32(w.Sum(_mm256_unpacklo_epi8(lo, zero)), 16);
  const __m256i s1 = _mm256_srai_epi32(w.Sum(_mm256_unpackhi_epi8(lo, zero)), 16);
  const __m256i s2 = _mm256_srai_epi32(w.Sum(_mm256_unpacklo_epi8(hi, zero)), 16);
  const __m256i s3 = _mm256_srai_epi32(w.Sum(_mm256_unpackhi_epi8(hi, zero)), 16);
  // The packs work within each 128-bit half, which keeps the byte order.
  return _mm256_packus_epi16(_mm256_packs_epi32(s0, s1), _mm256_packs_epi32(s2, s3));
}

void VertBytes(uint8_t* dest, const uint8_t* row0, const uint8_t* row1, int32_t w0, int32_t w1, size_t count) {
  const WeightPairs w(w0, w1);
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + i), Vert32(a, b, w));
  }
  if (i < count) TV_StretchKernelsPlain()->vert_bytes(dest + i, row0 + i, row1 + i, w0, w1, count - i);
}

void VertRgb32(uint8_t* dest, const uint8_t* row0, const uint8_t* row1, int32_t w0, int32_t w1, size_t count) {
  const WeightPairs w(w0, w1);
  const __m256i filler = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + i * 4));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + i * 4));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + i * 4), _mm256_or_si256(Vert32(a, b, w), filler));
  }
  if (i < count) TV_StretchKernelsPlain()->vert_rgb32(dest + i * 4, row0 + i * 4, row1 + i * 4, w0, w1, count - i);
}

// floor(sum x 255 / alpha) saturated to 0..255 for eight lanes (0 <= sum, 0 < alpha, both below 2^25), from
// `reciprocal` = 255 / alpha in single precision: the estimate sum x reciprocal, capped at 256, is within one of
// the quotient wherever that is below 257 (four roundings of at most 2^-24 each), and the remainder
// sum x 255 - estimate x alpha, which lies within (-2^26, 2^26) and so comes out exact in wrapping 32-bit
// arithmetic, corrects it; an estimate of 256 stands for any quotient from 255 on.
inline __m256i Unpremultiply8(__m256i sums, __m256i alpha, __m256 reciprocal) {
  const __m256 estimate = _mm256_min_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(sums), reciprocal), _mm256_set1_ps(256.0f));
  __m256i q = _mm256_cvttps_epi32(estimate);
  const __m256i remainder =
      _mm256_sub_epi32(_mm256_sub_epi32(_mm256_slli_epi32(sums, 8), sums), _mm256_mullo_epi32(q, alpha));
  // A negative remainder takes one off (the comparison gives -1), one of alpha or more adds one.
  q = _mm256_add_epi32(q, _mm256_cmpgt_epi32(_mm256_setzero_si256(), remainder));
  q = _mm256_sub_epi32(q, _mm256_cmpgt_epi32(remainder, _mm256_sub_epi32(alpha, _mm256_set1_epi32(1))));
  return _mm256_min_epi32(q, _mm256_set1_epi32(255));
}

// Eight ARGB pixels from their weighted channel sums: the alpha sum's byte and the colour divided by the alpha
// sum; pixels whose alpha sum is 0 keep the colour bytes of `prev`.
__attribute__((always_inline)) inline __m256i ArgbFromSums(__m256i sb, __m256i sg, __m256i sr, __m256i sa, const uint8_t* prev) {
  const __m256i alpha_bytes = SumBytes(sa);
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(sa, _mm256_set1_epi32(0xFF0000))) == -1) {
    // Full coverage everywhere: sum x 255 / (255 x 65536) is the sum's byte.
    return Join(SumBytes(sb), SumBytes(sg), SumBytes(sr), alpha_bytes);
  }
  const __m256i positive = _mm256_cmpgt_epi32(sa, _mm256_setzero_si256());
  const __m256i divisor = _mm256_blendv_epi8(_mm256_set1_epi32(1), sa, positive);
  const __m256 reciprocal = _mm256_div_ps(_mm256_set1_ps(255.0f), _mm256_cvtepi32_ps(divisor));
  const __m256i out = Join(Unpremultiply8(sb, divisor, reciprocal), Unpremultiply8(sg, divisor, reciprocal),
                           Unpremultiply8(sr, divisor, reciprocal), alpha_bytes);
  // Without any alpha the colour bytes keep what the row held.
  const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev));
  const __m256i kept =
      _mm256_or_si256(_mm256_and_si256(old, _mm256_set1_epi32(0xFFFFFF)), _mm256_slli_epi32(alpha_bytes, 24));
  return _mm256_blendv_epi8(kept, out, positive);
}

void VertArgb(uint8_t* dest, const uint8_t* prev, const uint8_t* row0, const uint8_t* row1, int32_t w0, int32_t w1,
              size_t count) {
  const WeightPairs w(w0, w1);
  // Bytes of eight pixels regrouped by channel: within each half four blues, greens, reds, alphas; then the
  // halves' groups interleaved so that eight blues, eight greens, eight reds and eight alphas follow each other.
  const __m256i by_channel = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5,
                                              9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  // Weights of one in all: opaque taps give an alpha sum of 255 x 65536 and the bytes' weighted sums.
  const bool unit = w0 + w1 == 65536;
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint8_t* d = dest + i * 4;
    const __m256i ra = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + i * 4));
    const __m256i rb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + i * 4));
    if (unit && _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(_mm256_and_si256(ra, rb), opaque), opaque)) == -1) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), Vert32(ra, rb, w));
      continue;
    }
    const __m256i a = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(ra, by_channel), order);
    const __m256i b = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(rb, by_channel), order);
    // Low half: blue pairs then green pairs; high half: red pairs then alpha pairs.
    const __m256i bgra = _mm256_unpacklo_epi8(a, b);
    const __m256i ga = _mm256_unpackhi_epi8(a, b);
    const __m256i sb = w.Sum(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(bgra)));
    const __m256i sr = w.Sum(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(bgra, 1)));
    const __m256i sg = w.Sum(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(ga)));
    const __m256i sa = w.Sum(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(ga, 1)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), ArgbFromSums(sb, sg, sr, sa, prev + i * 4));
  }
  if (i < count) TV_StretchKernelsPlain()->vert_argb(dest + i * 4, prev + i * 4, row0 + i * 4, row1 + i * 4, w0, w1, count - i);
}

// ARGB pixels of a row of weight 65536 leaving their premultiplied form by the reciprocal table; pixels without
// alpha take the colour bytes of `old`.
inline __m256i UnpremultiplyOneRow(__m256i p, __m256i old) {
  const __m256i a = _mm256_srli_epi32(p, 24);
  const __m256i r = _mm256_i32gather_epi32(reinterpret_cast<const int*>(TV_AlphaReciprocals.value), a, 4);
  const __m256i max = _mm256_set1_epi32(255);
  const __m256i out = Join(_mm256_min_epu32(_mm256_srli_epi32(_mm256_mullo_epi32(Channel(p, 0), r), 16), max),
                           _mm256_min_epu32(_mm256_srli_epi32(_mm256_mullo_epi32(Channel(p, 1), r), 16), max),
                           _mm256_min_epu32(_mm256_srli_epi32(_mm256_mullo_epi32(Channel(p, 2), r), 16), max), a);
  const __m256i clear = _mm256_cmpeq_epi32(a, _mm256_setzero_si256());
  return _mm256_blendv_epi8(out, _mm256_and_si256(old, _mm256_set1_epi32(0xFFFFFF)), clear);
}

void VertArgbNearest(uint8_t* dest, const uint8_t* prev, const uint8_t* row0, const uint8_t* row1, int32_t w0,
                     int32_t w1, size_t count) {
  const __m256i opaque = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint8_t* d = dest + i * 4;
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + i * 4));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(p, opaque), opaque)) == -1) {
      if (d != row0 + i * 4) _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), p);
      continue;
    }
    const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + i * 4));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), UnpremultiplyOneRow(p, old));
  }
  if (i < count) TV_StretchKernelsPlain()->vert_argb_nearest(dest + i * 4, prev + i * 4, row0 + i * 4, row1 + i * 4, w0, w1, count - i);
}

void ArgbNearestRow(uint8_t* dest, const uint8_t* prev, const uint8_t* src, int32_t src_width,
                    const TV_StretchTaps& t, int32_t width) {
  const __m256i qr = _mm256_set1_epi32(257 | 1 << 16);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const Taps8 taps(src, src_width, t);
  int32_t c = 0;
  for (; c + 8 <= width; c += 8) {
    const __m256i p = taps.First(c);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(p, opaque), opaque)) == -1) {
      Store8(dest, c, p);
      continue;
    }
    const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + static_cast<size_t>(c) * 4));
    Store8(dest, c, UnpremultiplyOneRow(PremultiplyOneTap(p, qr), old));
  }
  if (c < width) {
    uint8_t* d = dest + static_cast<size_t>(c) * 4;
    TV_StretchKernelsPlain()->horz_argb_nearest(dest, src, src_width, t, c, width);
    TV_StretchKernelsPlain()->vert_argb_nearest(d, prev + static_cast<size_t>(c) * 4, d, d, 65536, 0,
                                                static_cast<size_t>(width - c));
  }
}

// Three or four taps: the pixels of the taps of columns c..c+7. Where the columns take their pixels from sixteen
// neighbours (shrinking up to about 1.6 times), two loads and permutations replace the gathers.
template <int kTaps>
__attribute__((always_inline)) inline void LoadTaps8(const uint8_t* src, int32_t src_width, const TV_StretchTaps& t,
                                                     int32_t c, __m256i* p) {
  const int32_t* first = t.xn[0] + c;
  const int32_t* last = t.xn[kTaps - 1] + c;
  const int32_t lo = first[0] < first[7] ? first[0] : first[7];
  const int32_t hi = last[0] < last[7] ? last[7] : last[0];
  if (t.ordered && hi - lo <= 15 && lo + 16 <= src_width) {
    const uint8_t* s = src + static_cast<size_t>(lo) * 4;
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32));
    const __m256i base = _mm256_set1_epi32(lo);
    const __m256i seven = _mm256_set1_epi32(7);
    for (int k = 0; k < kTaps; ++k) {
      const __m256i index = _mm256_sub_epi32(LoadIdx(t.xn[k] + c), base);
      p[k] = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(a, index), _mm256_permutevar8x32_epi32(b, index),
                                _mm256_cmpgt_epi32(index, seven));
    }
    return;
  }
  const int32_t lo_first = first[0] < first[7] ? first[0] : first[7];
  const int32_t hi_first = first[0] < first[7] ? first[7] : first[0];
  if (t.ordered && lo_first >= 0 && hi_first + 4 <= src_width) {
    // Further apart: the four pixels from each column's first tap on, in one load a column, turned into one
    // vector a tap. A tap past a column's last has weight 0, so whichever pixel it reads adds nothing.
    auto pair = [&](int32_t i) {
      return _mm256_inserti128_si256(
          _mm256_castsi128_si256(
              _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + static_cast<size_t>(first[i]) * 4))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + static_cast<size_t>(first[i + 4]) * 4)), 1);
    };
    const __m256i c0 = pair(0), c1 = pair(1), c2 = pair(2), c3 = pair(3);
    const __m256i t01lo = _mm256_unpacklo_epi32(c0, c1), t01hi = _mm256_unpackhi_epi32(c0, c1);
    const __m256i t23lo = _mm256_unpacklo_epi32(c2, c3), t23hi = _mm256_unpackhi_epi32(c2, c3);
    p[0] = _mm256_unpacklo_epi64(t01lo, t23lo);
    p[1] = _mm256_unpackhi_epi64(t01lo, t23lo);
    p[2] = _mm256_unpacklo_epi64(t01hi, t23hi);
    if (kTaps == 4) p[kTaps - 1] = _mm256_unpackhi_epi64(t01hi, t23hi);
    return;
  }
  for (int k = 0; k < kTaps; ++k) p[k] = Gather8(src, t.xn[k] + c);
}

template <int kTaps, bool kAlpha>
void HorzTaps(uint8_t* dest, const uint8_t* src, int32_t src_width, const TV_StretchTaps& t, int32_t begin,
              int32_t end) {
  const __m256i opaque = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  int32_t c = begin;
  for (; c + 8 <= end; c += 8) {
    __m256i p[kTaps];
    LoadTaps8<kTaps>(src, src_width, t, c, p);
    __m256i pw[kTaps];
    bool weights = !kAlpha;
    if (kAlpha) {
      __m256i all = p[0];
      for (int k = 1; k < kTaps; ++k) all = _mm256_and_si256(all, p[k]);
      // Opaque taps weigh their weights.
      weights = _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(all, opaque), opaque)) == -1;
    }
    for (int k = 0; k < kTaps; ++k) {
      pw[k] = weights ? LoadIdx(t.wn[k] + c)
                      : AlphaWeights(p[k], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.qrn[k] + c)));
    }
    __m256i sums[4];
    for (int ch = 0; ch < 4; ++ch) {
      if (kAlpha && ch == 3) break;
      sums[ch] = _mm256_mullo_epi32(Channel(p[0], ch), pw[0]);
      for (int k = 1; k < kTaps; ++k) sums[ch] = _mm256_add_epi32(sums[ch], _mm256_mullo_epi32(Channel(p[k], ch), pw[k]));
    }
    __m256i last;
    if (kAlpha) {
      __m256i alpha_sum = pw[0];
      for (int k = 1; k < kTaps; ++k) alpha_sum = _mm256_add_epi32(alpha_sum, pw[k]);
      last = AlphaSumBytes(alpha_sum);
    } else {
      last = SumBytes(sums[3]);
    }
    Store8(dest, c, Join(SumBytes(sums[0]), SumBytes(sums[1]), SumBytes(sums[2]), last));
  }
  if (c < end) {
    const TV_StretchKernels* plain = TV_StretchKernelsPlain();
    (kAlpha ? plain->horz_argb_taps : plain->horz_bytes4_taps)(dest, src, src_width, t, c, end);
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
  __m256i Load(int k, size_t offset) const {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row[k] + offset));
  }
  // The sums of eight 16-bit pairs of rows 0 and 1 and of rows 2 and 3.
  __m256i Sum(__m256i pairs01, __m256i pairs23) const { return _mm256_add_epi32(w01.Sum(pairs01), w23.Sum(pairs23)); }
  const uint8_t* row[4];
  WeightPairs w01;
  WeightPairs w23;
};

// Thirty-two bytes of four rows weighted, each sum >> 16 saturated.
inline __m256i Vert32Taps(const FourRows& r, size_t offset) {
  const __m256i a = r.Load(0, offset), b = r.Load(1, offset), c = r.Load(2, offset), d = r.Load(3, offset);
  const __m256i lo01 = _mm256_unpacklo_epi8(a, b), hi01 = _mm256_unpackhi_epi8(a, b);
  const __m256i lo23 = _mm256_unpacklo_epi8(c, d), hi23 = _mm256_unpackhi_epi8(c, d);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i s0 =
      _mm256_srai_epi32(r.Sum(_mm256_unpacklo_epi8(lo01, zero), _mm256_unpacklo_epi8(lo23, zero)), 16);
  const __m256i s1 =
      _mm256_srai_epi32(r.Sum(_mm256_unpackhi_epi8(lo01, zero), _mm256_unpackhi_epi8(lo23, zero)), 16);
  const __m256i s2 =
      _mm256_srai_epi32(r.Sum(_mm256_unpacklo_epi8(hi01, zero), _mm256_unpacklo_epi8(hi23, zero)), 16);
  const __m256i s3 =
      _mm256_srai_epi32(r.Sum(_mm256_unpackhi_epi8(hi01, zero), _mm256_unpackhi_epi8(hi23, zero)), 16);
  return _mm256_packus_epi16(_mm256_packs_epi32(s0, s1), _mm256_packs_epi32(s2, s3));
}

void VertBytesTaps(uint8_t* dest, const uint8_t* prev, const uint8_t* const* rows, const int32_t* weights, int32_t n,
                   size_t count) {
  const FourRows r(rows, weights, n);
  size_t i = 0;
  for (; i + 32 <= count; i += 32) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + i), Vert32Taps(r, i));
  if (i < count) {
    const uint8_t* tail[4] = {r.row[0] + i, r.row[1] + i, r.row[2] + i, r.row[3] + i};
    TV_StretchKernelsPlain()->vert_bytes_taps(dest + i, prev, tail, weights, n, count - i);
  }
}

void VertRgb32Taps(uint8_t* dest, const uint8_t* prev, const uint8_t* const* rows, const int32_t* weights, int32_t n,
                   size_t count) {
  const FourRows r(rows, weights, n);
  const __m256i filler = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  size_t i = 0;
  for (; i + 8 <= count; i += 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + i * 4), _mm256_or_si256(Vert32Taps(r, i * 4), filler));
  if (i < count) {
    const uint8_t* tail[4] = {r.row[0] + i * 4, r.row[1] + i * 4, r.row[2] + i * 4, r.row[3] + i * 4};
    TV_StretchKernelsPlain()->vert_rgb32_taps(dest + i * 4, prev, tail, weights, n, count - i);
  }
}

void VertArgbTaps(uint8_t* dest, const uint8_t* prev, const uint8_t* const* rows, const int32_t* weights, int32_t n,
                  size_t count) {
  const FourRows r(rows, weights, n);
  const __m256i by_channel = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5,
                                              9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i g[4];
    for (int k = 0; k < 4; ++k) g[k] = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(r.Load(k, i * 4), by_channel), order);
    // Low half: blue pairs then green pairs; high half: red pairs then alpha pairs.
    const __m256i bgra01 = _mm256_unpacklo_epi8(g[0], g[1]), ga01 = _mm256_unpackhi_epi8(g[0], g[1]);
    const __m256i bgra23 = _mm256_unpacklo_epi8(g[2], g[3]), ga23 = _mm256_unpackhi_epi8(g[2], g[3]);
    const __m256i sb = r.Sum(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(bgra01)),
                             _mm256_cvtepu8_epi16(_mm256_castsi256_si128(bgra23)));
    const __m256i sr = r.Sum(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(bgra01, 1)),
                             _mm256_cvtepu8_epi16(_mm256_extracti128_si256(bgra23, 1)));
    const __m256i sg = r.Sum(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(ga01)),
                             _mm256_cvtepu8_epi16(_mm256_castsi256_si128(ga23)));
    const __m256i sa = r.Sum(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(ga01, 1)),
                             _mm256_cvtepu8_epi16(_mm256_extracti128_si256(ga23, 1)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + i * 4), ArgbFromSums(sb, sg, sr, sa, prev + i * 4));
  }
  if (i < count) {
    const uint8_t* tail[4] = {r.row[0] + i * 4, r.row[1] + i * 4, r.row[2] + i * 4, r.row[3] + i * 4};
    TV_StretchKernelsPlain()->vert_argb_taps(dest + i * 4, prev + i * 4, tail, weights, n, count - i);
  }
}

}  // namespace

const TV_StretchKernels* TV_StretchKernelsAvx2() {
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
                                            ArgbNearestRow,
                                            HorzArgbTaps,
                                            HorzBytes4Taps,
                                            TV_StretchKernelsPlain()->horz_rgb24_taps,
                                            TV_StretchKernelsPlain()->horz_gray_taps,
                                            VertBytesTaps,
                                            VertRgb32Taps,
                                            VertArgbTaps};
  return &kernels;
}
