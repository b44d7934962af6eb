// The stretch row kernels written once over a vector width V: TVHAL_Vec128 (four pixels a vector) in
// tv_stretch_kernels_sse41.cpp, TVHAL_Vec256 (eight) in tv_stretch_kernels_avx2.cpp. They give the bytes of the plain
// kernels of tv_stretch_kernels.cpp, which also take the columns and bytes past the last whole vector. Included
// only by those two sources; everything here has internal linkage.
#ifndef TVGE_GE_TV_STRETCH_KERNELS_SIMD_H
#define TVGE_GE_TV_STRETCH_KERNELS_SIMD_H

#include <cstddef>
#include <cstdint>

#include "tvge/ge/tv_stretch_kernels.h"
#include "tvhal/tvhal_simd_vector.h"

namespace {

// The kernels at width V: static functions over its registers R (N = V::kLanes32 pixels a vector).
template <class V>
struct StretchSimd {
  using R = typename V::R;
  using F = typename V::F;
  static constexpr int32_t kN = V::kLanes32;

  static TVHAL_VEC_INLINE R Opaque() { return V::Set32(static_cast<int32_t>(0xFF000000u)); }

  // Whether every pixel of p has alpha 255.
  static TVHAL_VEC_INLINE bool AllOpaque(R p) { return V::AllBytes(CmpEq32(And(p, Opaque()), Opaque())); }

  static TVHAL_VEC_INLINE void StorePixels(uint8_t* dest, int32_t c, R v) {
    Store(dest + static_cast<size_t>(c) * 4, v);
  }

  // Pixel index[i] (0 .. 2N - 1, or -1 for a lane of weight 0) of the 2N pixels from s.
  static TVHAL_VEC_INLINE R PickOfTwo(const uint8_t* s, R index) {
    const R lo = V::Load(s);
    const R hi = V::Load(s + 4 * kN);
    return Blend(Permute32(lo, index), Permute32(hi, index), CmpGt32(index, V::Set32(kN - 1)));
  }

  // Pixels by their planned places (TV_StretchTaps::rel0): in a vector, and of the two vectors from s. Places in
  // groups of four lanes are byte shuffles, the upper vector's from 0x13121110 on.
  static TVHAL_VEC_INLINE R PlannedPermute(R v, R place) {
    if constexpr (kN == 4) {
      return Shuf8(v, place);
    } else {
      return Permute32(v, place);
    }
  }
  static TVHAL_VEC_INLINE R PlannedPickOfTwo(const uint8_t* s, R place) {
    if constexpr (kN == 4) {
      return Blend(Shuf8(V::Load(s), place), Shuf8(V::Load(s + 16), place), CmpGt32(place, V::Set32(0x0F0E0D0C)));
    } else {
      return PickOfTwo(s, place);
    }
  }

  // The pixels of taps x0 (and x1) of the N columns from c, for a row from column `begin`: where the planned
  // groups of the taps say so, whole vectors loaded and permuted (the columns taking their pixels from a stretch
  // of the row one or two vectors long: enlarging, or shrinking up to about twice), else pixel by pixel.
  class ColumnTaps {
   public:
    ColumnTaps(const uint8_t* src, const TV_StretchTaps& t, int32_t begin)
        : m_Src(src), m_Taps(t), m_bPlanned(t.group_lanes == kN && begin % kN == 0) {}

    // The kernels' taps are this copy, which stays in registers: the rows' stores could alias the caller's, which
    // would then be read again after each.
    TVHAL_VEC_INLINE const TV_StretchTaps& Taps() const { return m_Taps; }

    TVHAL_VEC_INLINE void Both(int32_t c, R* p0, R* p1) const {
      if (m_bPlanned) {
        const int32_t* group = m_Taps.groups + 2 * (static_cast<uint32_t>(c) / kN);
        const uint8_t* s = m_Src + static_cast<size_t>(group[0]) * 4;
        // A column of one tap (x1 = x0 = base) has place -1 in the x1 vector and takes whatever pixel that gives:
        // its weight is 0.
        if (group[1] == 1) {
          *p0 = PlannedPermute(V::Load(s), V::Load(m_Taps.rel0 + c));
          *p1 = PlannedPermute(V::Load(s + 4), V::Load(m_Taps.rel1 + c));
          return;
        }
        if (group[1] == 2) {
          *p0 = PlannedPickOfTwo(s, V::Load(m_Taps.rel0 + c));
          *p1 = PlannedPickOfTwo(s + 4, V::Load(m_Taps.rel1 + c));
          return;
        }
      }
      *p0 = Gather32(m_Src, V::Load(m_Taps.x0 + c));
      *p1 = Gather32(m_Src, V::Load(m_Taps.x1 + c));
    }

    TVHAL_VEC_INLINE R First(int32_t c) const {
      if (m_bPlanned) {
        const int32_t* group = m_Taps.groups + 2 * (static_cast<uint32_t>(c) / kN);
        const uint8_t* s = m_Src + static_cast<size_t>(group[0]) * 4;
        if (group[1] == 1) return PlannedPermute(V::Load(s), V::Load(m_Taps.rel0 + c));
        if (group[1] == 2) return PlannedPickOfTwo(s, V::Load(m_Taps.rel0 + c));
      }
      return Gather32(m_Src, V::Load(m_Taps.x0 + c));
    }

   private:
    const uint8_t* m_Src;
    const TV_StretchTaps m_Taps;
    bool m_bPlanned;
  };

  static TVHAL_VEC_INLINE R Channel(R p, int k) { return And(Srl32(p, 8 * k), V::Set32(0xFF)); }

  // alpha x weight / 255 per lane from the split weight (w / 255 low, w % 255 high): a x (w / 255) +
  // (a x (w % 255)) / 255, the last division exact as (y + 1 + (y >> 8)) >> 8 for y < 65025.
  static TVHAL_VEC_INLINE R AlphaWeights(R pixels, R qr) {
    const R a = Srl32<24>(pixels);
    const R prod = Mul16(Or(a, Sll32<16>(a)), qr);
    const R aq = And(prod, V::Set32(0xFFFF));
    const R y = Srl32<16>(prod);
    return Add32(aq, Srl32<8>(Add32(Add32(y, V::Set32(1)), Srl32<8>(y))));
  }

  // min(sum >> 16, 255) of non-negative sums.
  static TVHAL_VEC_INLINE R SumBytes(R sum) { return Min32(Srl32<16>(sum), V::Set32(255)); }

  // The alpha byte of an alpha sum of weights: 255 from 65536 on, else sum x 255 >> 16.
  static TVHAL_VEC_INLINE R AlphaSumBytes(R alpha_sum) {
    return Srl32<16>(Mul32(Min32(alpha_sum, V::Set32(65536)), V::Set32(255)));
  }

  static TVHAL_VEC_INLINE R Join(R c0, R c1, R c2, R c3) {
    return Or(Or(c0, Sll32<8>(c1)), Or(Sll32<16>(c2), Sll32<24>(c3)));
  }

  static TVHAL_VEC_INLINE R Weigh(R p0, R p1, R w0, R w1, int k) {
    return SumBytes(Add32(Mul32(Channel(p0, k), w0), Mul32(Channel(p1, k), w1)));
  }

  // Whether every column from c has weights that add up to 65536.
  static TVHAL_VEC_INLINE bool UnitColumns(const TV_StretchTaps& t, int32_t c) {
    return V::NoBytes(CmpEq32(V::Load(t.sel + c), V::Set32(1)));
  }

  // The bytes of columns whose weights add up to 65536: the base tap's byte plus the 16-bit high half of the
  // other tap's difference times the smaller weight (half the difference, rounded down, for equal weights).
  static TVHAL_VEC_INLINE R WeighUnit(R p0, R p1, const TV_StretchTaps& t, int32_t c) {
    const R sel = V::Load(t.sel + c);
    const R base = Blend(p0, p1, sel);
    const R other = Blend(p1, p0, sel);
    const R near = V::Load(t.near + c);
    const R zero = V::Zero();
    const R base_lo = UnpLo8(base, zero);
    const R base_hi = UnpHi8(base, zero);
    const R diff_lo = Sub16(UnpLo8(other, zero), base_lo);
    const R diff_hi = Sub16(UnpHi8(other, zero), base_hi);
    // Each pixel's weight for its four bytes, in the order the bytes were widened.
    R share_lo = MulHi16(diff_lo, UnpLo32(near, near));
    R share_hi = MulHi16(diff_hi, UnpHi32(near, near));
    const R half = V::Load(t.half + c);
    if (!NoneInCommon(half, half)) {
      share_lo = Blend(share_lo, Sra16<1>(diff_lo), UnpLo32(half, half));
      share_hi = Blend(share_hi, Sra16<1>(diff_hi), UnpHi32(half, half));
    }
    return PackUs16(Add16(base_lo, share_lo), Add16(base_hi, share_hi));
  }

  // (c0 x w0 + c1 x w1) >> 16 per 16-bit lane: the high halves of the products plus the carry of their low halves.
  static TVHAL_VEC_INLINE R TwoTapSum16(R c0, R w0, R c1, R w1) {
    const R low0 = Mul16(c0, w0);
    const R low = Add16(low0, Mul16(c1, w1));
    const R high = Add16(MulHiU16(c0, w0), MulHiU16(c1, w1));
    // The low halves carry where their sum wrapped below the first; -1 here where they do not.
    const R no_carry = CmpEq16(MaxU16(low, low0), low);
    return Add16(Add16(high, V::Set16(1)), no_carry);
  }

  // Columns of two taps of ARGB pixels with weights below 65536 split into q = w / 255 and r = w % 255 (the
  // layout of TV_StretchTaps::q16 and r16), in 16-bit lanes: the taps' alpha weights (a q + (a r) / 255, below
  // 65536) and the bytes of the pixels weighted by them, the alpha bytes taken as 255 so that the fourth byte
  // comes out as the alpha byte of the weights' sum (255 from 65536 on, by the saturating pack).
  static TVHAL_VEC_INLINE R WeighAlpha16(R p0, R p1, R q, R r) {
    // Each block: the alphas of four columns' tap 0, then of their tap 1.
    const R a = PackUs32(Srl32<24>(p0), Srl32<24>(p1));
    const R ar = Mul16(a, r);
    const R pw = Add16(Mul16(a, q), Srl16<8>(Add16(Add16(ar, V::Set16(1)), Srl16<8>(ar))));
    // Each pixel's weight in the four lanes of its widened bytes: pixels 0 and 1 of a block, then 2 and 3.
    static constexpr int8_t kTap0Low[16] = {0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3};
    static constexpr int8_t kTap0High[16] = {4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7};
    static constexpr int8_t kTap1Low[16] = {8, 9, 8, 9, 8, 9, 8, 9, 10, 11, 10, 11, 10, 11, 10, 11};
    static constexpr int8_t kTap1High[16] = {12, 13, 12, 13, 12, 13, 12, 13, 14, 15, 14, 15, 14, 15, 14, 15};
    const R zero = V::Zero();
    const R b0 = Or(p0, Opaque()), b1 = Or(p1, Opaque());
    const R low = TwoTapSum16(UnpLo8(b0, zero), Shuf8(pw, V::BlockBytes(kTap0Low)), UnpLo8(b1, zero),
                              Shuf8(pw, V::BlockBytes(kTap1Low)));
    const R high = TwoTapSum16(UnpHi8(b0, zero), Shuf8(pw, V::BlockBytes(kTap0High)), UnpHi8(b1, zero),
                               Shuf8(pw, V::BlockBytes(kTap1High)));
    return PackUs16(low, high);
  }

  static void HorzArgb(uint8_t* dest, const uint8_t* src, int32_t src_width, const TV_StretchTaps& row_taps,
                       int32_t begin, int32_t end) {
    const ColumnTaps taps(src, row_taps, begin);
    const TV_StretchTaps& t = taps.Taps();
    // Columns from a multiple of four have their weights in 16 bits where every weight fits.
    const bool narrow = t.q16 && begin % 4 == 0;
    int32_t c = begin;
    for (; c + kN <= end; c += kN) {
      R p0, p1;
      taps.Both(c, &p0, &p1);
      R pw0, pw1;
      if (AllOpaque(And(p0, p1))) {
        // Opaque taps weigh their weights: bytes in 16 bits where the weights add up to one, the alpha byte
        // coming out 255 as the alpha sum's does.
        if (t.sel && UnitColumns(t, c)) {
          StorePixels(dest, c, WeighUnit(p0, p1, t, c));
          continue;
        }
        pw0 = V::Load(t.w0 + c);
        pw1 = V::Load(t.w1 + c);
      } else if (narrow) {
        StorePixels(dest, c, WeighAlpha16(p0, p1, V::Load(t.q16 + 2 * c), V::Load(t.r16 + 2 * c)));
        continue;
      } else {
        pw0 = AlphaWeights(p0, V::Load(t.qr0 + c));
        pw1 = AlphaWeights(p1, V::Load(t.qr1 + c));
      }
      StorePixels(dest, c,
                  Join(Weigh(p0, p1, pw0, pw1, 0), Weigh(p0, p1, pw0, pw1, 1), Weigh(p0, p1, pw0, pw1, 2),
                       AlphaSumBytes(Add32(pw0, pw1))));
    }
    if (c < end) TV_StretchKernelsPlain()->horz_argb(dest, src, src_width, t, c, end);
  }

  // One tap of weight 65536 of ARGB pixels: the premultiplied colour and the alpha byte (65536 / 255 = 257
  // remainder 1).
  static TVHAL_VEC_INLINE R PremultiplyOneTap(R p) {
    const R pw = AlphaWeights(p, V::Set32(257 | 1 << 16));
    return Join(SumBytes(Mul32(Channel(p, 0), pw)), SumBytes(Mul32(Channel(p, 1), pw)),
                SumBytes(Mul32(Channel(p, 2), pw)), AlphaSumBytes(pw));
  }

  static void HorzArgbNearest(uint8_t* dest, const uint8_t* src, int32_t src_width, const TV_StretchTaps& row_taps,
                              int32_t begin, int32_t end) {
    const ColumnTaps taps(src, row_taps, begin);
    const TV_StretchTaps& t = taps.Taps();
    int32_t c = begin;
    for (; c + kN <= end; c += kN) {
      const R p = taps.First(c);
      // Opaque pixels come out as they are.
      StorePixels(dest, c, AllOpaque(p) ? p : PremultiplyOneTap(p));
    }
    if (c < end) TV_StretchKernelsPlain()->horz_argb_nearest(dest, src, src_width, t, c, end);
  }

  static void HorzBytes4(uint8_t* dest, const uint8_t* src, int32_t src_width, const TV_StretchTaps& row_taps,
                         int32_t begin, int32_t end) {
    const ColumnTaps taps(src, row_taps, begin);
    const TV_StretchTaps& t = taps.Taps();
    int32_t c = begin;
    for (; c + kN <= end; c += kN) {
      R p0, p1;
      taps.Both(c, &p0, &p1);
      if (t.sel && UnitColumns(t, c)) {
        StorePixels(dest, c, WeighUnit(p0, p1, t, c));
        continue;
      }
      const R w0 = V::Load(t.w0 + c);
      const R w1 = V::Load(t.w1 + c);
      StorePixels(
          dest, c,
          Join(Weigh(p0, p1, w0, w1, 0), Weigh(p0, p1, w0, w1, 1), Weigh(p0, p1, w0, w1, 2), Weigh(p0, p1, w0, w1, 3)));
    }
    if (c < end) TV_StretchKernelsPlain()->horz_bytes4(dest, src, src_width, t, c, end);
  }

  static void HorzBytes4Nearest(uint8_t* dest, const uint8_t* src, int32_t src_width, const TV_StretchTaps& row_taps,
                                int32_t begin, int32_t end) {
    const ColumnTaps taps(src, row_taps, begin);
    const TV_StretchTaps& t = taps.Taps();
    int32_t c = begin;
    for (; c + kN <= end; c += kN) StorePixels(dest, c, taps.First(c));
    if (c < end) TV_StretchKernelsPlain()->horz_bytes4_nearest(dest, src, src_width, t, c, end);
  }

  // A pair of 16.16 weights as the 16-bit pairs that multiply a byte pair (row 0, row 1): w = 256 x high + low.
  struct WeightPairs {
    WeightPairs(int32_t w0, int32_t w1)
        : high(V::Set32(static_cast<int32_t>(static_cast<uint32_t>(w1 >> 8) << 16 | static_cast<uint32_t>(w0 >> 8)))),
          low(V::Set32(static_cast<int32_t>(static_cast<uint32_t>(w1 & 255) << 16 | static_cast<uint32_t>(w0 & 255)))),
          unit(w0 + w1 == 65536 && w0 >= 0 && w1 >= 0),
          from_row1(w1 > 32767),
          half(w0 == 32768),
          near(V::Set16(w1 > 32767 ? (w0 > 32767 ? 0 : w0) : w1)) {}
    // w0 x a + w1 x b for the 16-bit pairs (a, b).
    TVHAL_VEC_INLINE R Sum(R pairs) const { return Add32(Sll32<8>(MulAdd16(pairs, high)), MulAdd16(pairs, low)); }
    R high;
    R low;
    // Weights of one in all: w0 a + w1 b = 65536 a + w1 (b - a) = 65536 b + w0 (a - b), so the sum's byte is the
    // row of the larger weight plus the 16-bit high half of the other's difference times the smaller weight (the
    // halves of two weights of 32768 are a shift).
    bool unit;
    bool from_row1;
    bool half;
    R near;
  };

  // A vector of bytes of two rows weighted, each sum >> 16 saturated.
  static TVHAL_VEC_INLINE R VertVector(R a, R b, const WeightPairs& w) {
    const R zero = V::Zero();
    if (w.unit) {
      const R base = w.from_row1 ? b : a;
      const R other = w.from_row1 ? a : b;
      const R base_lo = UnpLo8(base, zero);
      const R base_hi = UnpHi8(base, zero);
      const R diff_lo = Sub16(UnpLo8(other, zero), base_lo);
      const R diff_hi = Sub16(UnpHi8(other, zero), base_hi);
      const R share_lo = w.half ? Sra16<1>(diff_lo) : MulHi16(diff_lo, w.near);
      const R share_hi = w.half ? Sra16<1>(diff_hi) : MulHi16(diff_hi, w.near);
      return PackUs16(Add16(base_lo, share_lo), Add16(base_hi, share_hi));
    }
    const R lo = UnpLo8(a, b);
    const R hi = UnpHi8(a, b);
    const R s0 = Sra32<16>(w.Sum(UnpLo8(lo, zero)));
    const R s1 = Sra32<16>(w.Sum(UnpHi8(lo, zero)));
    const R s2 = Sra32<16>(w.Sum(UnpLo8(hi, zero)));
    const R s3 = Sra32<16>(w.Sum(UnpHi8(hi, zero)));
    // The packs work within each block, as the unpacks did, which keeps the byte order.
    return PackUs16(Packs32(s0, s1), Packs32(s2, s3));
  }

  static void VertBytes(uint8_t* dest, const uint8_t* row0, const uint8_t* row1, int32_t w0, int32_t w1, size_t count) {
    constexpr size_t kBytes = sizeof(R);
    const WeightPairs w(w0, w1);
    size_t i = 0;
    for (; i + kBytes <= count; i += kBytes) Store(dest + i, VertVector(V::Load(row0 + i), V::Load(row1 + i), w));
    if (i < count) TV_StretchKernelsPlain()->vert_bytes(dest + i, row0 + i, row1 + i, w0, w1, count - i);
  }

  static void VertRgb32(uint8_t* dest, const uint8_t* row0, const uint8_t* row1, int32_t w0, int32_t w1, size_t count) {
    const WeightPairs w(w0, w1);
    size_t i = 0;
    for (; i + kN <= count; i += kN)
      Store(dest + i * 4, Or(VertVector(V::Load(row0 + i * 4), V::Load(row1 + i * 4), w), Opaque()));
    if (i < count) TV_StretchKernelsPlain()->vert_rgb32(dest + i * 4, row0 + i * 4, row1 + i * 4, w0, w1, count - i);
  }

  // floor(sum x 255 / alpha) saturated to 0..255 per lane (0 <= sum, 0 < alpha, both below 2^25), from
  // `reciprocal`, 255 / alpha in single precision made smaller by 2^-20 of itself (UnpremultiplyReciprocal). The
  // estimate sum x reciprocal then lies below the quotient x (its four roundings, of at most 2^-24 each, cannot
  // make up for the 2^-20) and, wherever x is below 257, less than one below it: truncated, it is the quotient or
  // one less. The remainder sum x 255 - estimate x alpha, within [0, 2 alpha) and so exact in wrapping 32-bit
  // arithmetic, says which. The estimate is capped at 256, which stands for any quotient from 255 on.
  static TVHAL_VEC_INLINE R Unpremultiply(R sums, R alpha, F reciprocal) {
    const R q = TruncToI(MinF(MulF(ToF(sums), reciprocal), V::SetF(256.0f)));
    const R remainder = Sub32(Sub32(Sll32<8>(sums), sums), Mul32(q, alpha));
    // A remainder of alpha or more adds one (the comparison gives -1).
    return Min32(Sub32(q, CmpGt32(remainder, Sub32(alpha, V::Set32(1)))), V::Set32(255));
  }

  static TVHAL_VEC_INLINE F UnpremultiplyReciprocal(R alpha) {
    return MulF(DivF(V::SetF(255.0f), ToF(alpha)), V::SetF(1.0f - 0x1p-20f));
  }

  // ARGB pixels from their weighted channel sums: the alpha sum's byte and the colour divided by the alpha sum;
  // pixels whose alpha sum is 0 keep the colour bytes of `prev`.
  static TVHAL_VEC_INLINE R ArgbFromSums(R sb, R sg, R sr, R sa, const uint8_t* prev) {
    const R alpha_bytes = SumBytes(sa);
    if (V::AllBytes(CmpEq32(sa, V::Set32(0xFF0000)))) {
      // Full coverage everywhere: sum x 255 / (255 x 65536) is the sum's byte.
      return Join(SumBytes(sb), SumBytes(sg), SumBytes(sr), alpha_bytes);
    }
    const R positive = CmpGt32(sa, V::Zero());
    const R divisor = Blend(V::Set32(1), sa, positive);
    const F reciprocal = UnpremultiplyReciprocal(divisor);
    const R out = Join(Unpremultiply(sb, divisor, reciprocal), Unpremultiply(sg, divisor, reciprocal),
                       Unpremultiply(sr, divisor, reciprocal), alpha_bytes);
    // Without any alpha the colour bytes keep what the row held.
    const R kept = Or(And(V::Load(prev), V::Set32(0xFFFFFF)), Sll32<24>(alpha_bytes));
    return Blend(kept, out, positive);
  }

  // Bytes of each block's four pixels regrouped by channel: four blues, four greens, four reds, four alphas.
  static TVHAL_VEC_INLINE R ByChannel() {
    static constexpr int8_t kOrder[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    return V::BlockBytes(kOrder);
  }

  static void VertArgb(uint8_t* dest, const uint8_t* prev, const uint8_t* row0, const uint8_t* row1, int32_t w0,
                       int32_t w1, size_t count) {
    const WeightPairs w(w0, w1);
    const R by_channel = ByChannel();
    const R zero = V::Zero();
    // Weights of one in all: opaque taps give an alpha sum of 255 x 65536 and the bytes' weighted sums.
    const bool unit = w0 + w1 == 65536;
    size_t i = 0;
    for (; i + kN <= count; i += kN) {
      uint8_t* d = dest + i * 4;
      const R ra = V::Load(row0 + i * 4);
      const R rb = V::Load(row1 + i * 4);
      if (unit && AllOpaque(And(ra, rb))) {
        Store(d, VertVector(ra, rb, w));
        continue;
      }
      const R a = Shuf8(ra, by_channel);
      const R b = Shuf8(rb, by_channel);
      // Blue and green pairs of the rows; red and alpha pairs.
      const R bg = UnpLo8(a, b);
      const R ra_pairs = UnpHi8(a, b);
      Store(d, ArgbFromSums(w.Sum(UnpLo8(bg, zero)), w.Sum(UnpHi8(bg, zero)), w.Sum(UnpLo8(ra_pairs, zero)),
                            w.Sum(UnpHi8(ra_pairs, zero)), prev + i * 4));
    }
    if (i < count)
      TV_StretchKernelsPlain()->vert_argb(dest + i * 4, prev + i * 4, row0 + i * 4, row1 + i * 4, w0, w1, count - i);
  }

  // ARGB pixels of a row of weight 65536 leaving their premultiplied form by the reciprocal table; pixels without
  // alpha take the colour bytes of `old`.
  static TVHAL_VEC_INLINE R UnpremultiplyOneRow(R p, R old) {
    const R a = Srl32<24>(p);
    const R r = Gather32(TV_AlphaReciprocals.value, a);
    const R max = V::Set32(255);
    const R out = Join(MinU32(Srl32<16>(Mul32(Channel(p, 0), r)), max), MinU32(Srl32<16>(Mul32(Channel(p, 1), r)), max),
                       MinU32(Srl32<16>(Mul32(Channel(p, 2), r)), max), a);
    return Blend(out, And(old, V::Set32(0xFFFFFF)), CmpEq32(a, V::Zero()));
  }

  static void VertArgbNearest(uint8_t* dest, const uint8_t* prev, const uint8_t* row0, const uint8_t* row1, int32_t w0,
                              int32_t w1, size_t count) {
    size_t i = 0;
    for (; i + kN <= count; i += kN) {
      uint8_t* d = dest + i * 4;
      const R p = V::Load(row0 + i * 4);
      if (AllOpaque(p)) {
        if (d != row0 + i * 4) Store(d, p);
        continue;
      }
      Store(d, UnpremultiplyOneRow(p, V::Load(prev + i * 4)));
    }
    if (i < count)
      TV_StretchKernelsPlain()->vert_argb_nearest(dest + i * 4, prev + i * 4, row0 + i * 4, row1 + i * 4, w0, w1,
                                                  count - i);
  }

  static void ArgbNearestRow(uint8_t* dest, const uint8_t* prev, const uint8_t* src, int32_t src_width,
                             const TV_StretchTaps& row_taps, int32_t width) {
    const ColumnTaps taps(src, row_taps, 0);
    const TV_StretchTaps& t = taps.Taps();
    int32_t c = 0;
    for (; c + kN <= width; c += kN) {
      const R p = taps.First(c);
      if (AllOpaque(p)) {
        StorePixels(dest, c, p);
        continue;
      }
      StorePixels(dest, c, UnpremultiplyOneRow(PremultiplyOneTap(p), V::Load(prev + static_cast<size_t>(c) * 4)));
    }
    if (c < width) {
      uint8_t* d = dest + static_cast<size_t>(c) * 4;
      TV_StretchKernelsPlain()->horz_argb_nearest(dest, src, src_width, t, c, width);
      TV_StretchKernelsPlain()->vert_argb_nearest(d, prev + static_cast<size_t>(c) * 4, d, d, 65536, 0,
                                                  static_cast<size_t>(width - c));
    }
  }

  // ARGB pixels as a nearest row makes them from one source pixel each. The tap of weight 65536 weighs an alpha a
  // below 255 as 257 a, so each colour byte is premultiplied as (c x 257 a) >> 16 and the alpha byte comes out
  // a - 1; the colour leaves its premultiplied form as floor(c' x 255 / (a - 1)), which the product with the
  // single-precision reciprocal 255 / (a - 1), lifted by 1/1024, truncates to exactly: a quotient that is not
  // whole lies at least 1/253 below the next whole number, further than the roundings and the lift move it
  // (every case is tested). Opaque pixels stay as they are; alphas 0 and 1 give alpha 0 and the colour of `old`.
  static TVHAL_VEC_INLINE R NearestOfPixels(R p, R old) {
    const R a = Srl32<24>(p);
    const R weight = Add32(Sll32<8>(a), a);
    const R alpha = Sub32(a, V::Set32(1));
    const F reciprocal = DivF(V::SetF(255.0f), ToF(Max32(alpha, V::Set32(1))));
    const F lift = V::SetF(1.0f / 1024);
    R colour[3];
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
      const R premultiplied = Srl32<16>(Mul32(Channel(p, k), weight));
      colour[k] = TruncToI(AddF(MulF(ToF(premultiplied), reciprocal), lift));
    }
    const R out = Join(colour[0], colour[1], colour[2], alpha);
    const R kept = Blend(out, And(old, V::Set32(0xFFFFFF)), CmpGt32(V::Set32(2), a));
    return Blend(kept, p, CmpEq32(a, V::Set32(255)));
  }

  static void ArgbNearestSource(uint8_t* row, const uint8_t* src, size_t count) {
    size_t i = 0;
    for (; i + kN <= count; i += kN) {
      const R p = V::Load(src + i * 4);
      Store(row + i * 4, AllOpaque(p) ? p : NearestOfPixels(p, V::Load(row + i * 4)));
    }
    if (i < count) TV_StretchKernelsPlain()->argb_nearest_source(row + i * 4, src + i * 4, count - i);
  }

  // Three or four taps: the pixels of the taps of the N columns from c. Where the columns take their pixels from
  // 2N neighbours (shrinking up to about 1.6 times), two loads and permutations replace loading pixel by pixel.
  template <int kTaps>
  static TVHAL_VEC_INLINE void LoadTaps(const uint8_t* src, int32_t src_width, const TV_StretchTaps& t, int32_t c,
                                        R* p) {
    constexpr int32_t n = kN;
    const int32_t* first = t.xn[0] + c;
    const int32_t* last = t.xn[kTaps - 1] + c;
    const int32_t lo = first[0] < first[n - 1] ? first[0] : first[n - 1];
    const int32_t hi = last[0] < last[n - 1] ? last[n - 1] : last[0];
    if (t.ordered && hi - lo <= 2 * n - 1 && lo + 2 * n <= src_width) {
      const uint8_t* s = src + static_cast<size_t>(lo) * 4;
      const R base = V::Set32(lo);
#pragma GCC unroll 4
      for (int k = 0; k < kTaps; ++k) p[k] = PickOfTwo(s, Sub32(V::Load(t.xn[k] + c), base));
      return;
    }
    const int32_t hi_first = first[0] < first[n - 1] ? first[n - 1] : first[0];
    if (t.ordered && lo >= 0 && hi_first + 4 <= src_width) {
      // Further apart: the four pixels from each column's first tap on, in one load a column, turned into one
      // vector a tap. A tap past a column's last has weight 0, so whichever pixel it reads adds nothing.
      R col[4];
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i)
        col[i] = V::LoadBlocks([&](int b) { return src + static_cast<size_t>(first[i + 4 * b]) * 4; });
      const R t01lo = UnpLo32(col[0], col[1]), t01hi = UnpHi32(col[0], col[1]);
      const R t23lo = UnpLo32(col[2], col[3]), t23hi = UnpHi32(col[2], col[3]);
      p[0] = UnpLo64(t01lo, t23lo);
      p[1] = UnpHi64(t01lo, t23lo);
      p[2] = UnpLo64(t01hi, t23hi);
      if (kTaps == 4) p[kTaps - 1] = UnpHi64(t01hi, t23hi);
      return;
    }
#pragma GCC unroll 4
    for (int k = 0; k < kTaps; ++k) p[k] = Gather32(src, V::Load(t.xn[k] + c));
  }

  template <int kTaps, bool kAlpha>
  static void HorzTaps(uint8_t* dest, const uint8_t* src, int32_t src_width, const TV_StretchTaps& row_taps,
                       int32_t begin, int32_t end) {
    const ColumnTaps taps(src, row_taps, begin);
    const TV_StretchTaps& t = taps.Taps();
    int32_t c = begin;
    for (; c + kN <= end; c += kN) {
      R p[kTaps];
      LoadTaps<kTaps>(src, src_width, t, c, p);
      R pw[kTaps];
      bool weights = !kAlpha;
      if (kAlpha) {
        R all = p[0];
#pragma GCC unroll 4
        for (int k = 1; k < kTaps; ++k) all = And(all, p[k]);
        // Opaque taps weigh their weights.
        weights = AllOpaque(all);
      }
#pragma GCC unroll 4
      for (int k = 0; k < kTaps; ++k)
        pw[k] = weights ? V::Load(t.wn[k] + c) : AlphaWeights(p[k], V::Load(t.qrn[k] + c));
      R sums[4];
#pragma GCC unroll 4
      for (int ch = 0; ch < (kAlpha ? 3 : 4); ++ch) {
        sums[ch] = Mul32(Channel(p[0], ch), pw[0]);
#pragma GCC unroll 4
        for (int k = 1; k < kTaps; ++k) sums[ch] = Add32(sums[ch], Mul32(Channel(p[k], ch), pw[k]));
      }
      R last;
      if (kAlpha) {
        R alpha_sum = pw[0];
#pragma GCC unroll 4
        for (int k = 1; k < kTaps; ++k) alpha_sum = Add32(alpha_sum, pw[k]);
        last = AlphaSumBytes(alpha_sum);
      } else {
        last = SumBytes(sums[3]);
      }
      StorePixels(dest, c, Join(SumBytes(sums[0]), SumBytes(sums[1]), SumBytes(sums[2]), last));
    }
    if (c < end) {
      const TV_StretchKernels* plain = TV_StretchKernelsPlain();
      (kAlpha ? plain->horz_argb_taps : plain->horz_bytes4_taps)(dest, src, src_width, t, c, end);
    }
  }

  static void HorzArgbTaps(uint8_t* dest, const uint8_t* src, int32_t src_width, const TV_StretchTaps& t, int32_t begin,
                           int32_t end) {
    if (t.count == 3) {
      HorzTaps<3, true>(dest, src, src_width, t, begin, end);
    } else {
      HorzTaps<4, true>(dest, src, src_width, t, begin, end);
    }
  }

  static void HorzBytes4Taps(uint8_t* dest, const uint8_t* src, int32_t src_width, const TV_StretchTaps& t,
                             int32_t begin, int32_t end) {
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
    TVHAL_VEC_INLINE R Row(int k, size_t offset) const { return V::Load(row[k] + offset); }
    // The sums of 16-bit pairs of rows 0 and 1 and of rows 2 and 3.
    TVHAL_VEC_INLINE R Sum(R pairs01, R pairs23) const { return Add32(w01.Sum(pairs01), w23.Sum(pairs23)); }
    const uint8_t* row[4];
    WeightPairs w01;
    WeightPairs w23;
  };

  // A vector of bytes of four rows weighted, each sum >> 16 saturated.
  static TVHAL_VEC_INLINE R VertVectorTaps(const FourRows& r, size_t offset) {
    const R a = r.Row(0, offset), b = r.Row(1, offset), c = r.Row(2, offset), d = r.Row(3, offset);
    const R lo01 = UnpLo8(a, b), hi01 = UnpHi8(a, b);
    const R lo23 = UnpLo8(c, d), hi23 = UnpHi8(c, d);
    const R zero = V::Zero();
    const R s0 = Sra32<16>(r.Sum(UnpLo8(lo01, zero), UnpLo8(lo23, zero)));
    const R s1 = Sra32<16>(r.Sum(UnpHi8(lo01, zero), UnpHi8(lo23, zero)));
    const R s2 = Sra32<16>(r.Sum(UnpLo8(hi01, zero), UnpLo8(hi23, zero)));
    const R s3 = Sra32<16>(r.Sum(UnpHi8(hi01, zero), UnpHi8(hi23, zero)));
    return PackUs16(Packs32(s0, s1), Packs32(s2, s3));
  }

  static void VertBytesTaps(uint8_t* dest, const uint8_t* prev, const uint8_t* const* rows, const int32_t* weights,
                            int32_t n, size_t count) {
    constexpr size_t kBytes = sizeof(R);
    const FourRows r(rows, weights, n);
    size_t i = 0;
    for (; i + kBytes <= count; i += kBytes) Store(dest + i, VertVectorTaps(r, i));
    if (i < count) {
      const uint8_t* tail[4] = {r.row[0] + i, r.row[1] + i, r.row[2] + i, r.row[3] + i};
      TV_StretchKernelsPlain()->vert_bytes_taps(dest + i, prev, tail, weights, n, count - i);
    }
  }

  static void VertRgb32Taps(uint8_t* dest, const uint8_t* prev, const uint8_t* const* rows, const int32_t* weights,
                            int32_t n, size_t count) {
    const FourRows r(rows, weights, n);
    size_t i = 0;
    for (; i + kN <= count; i += kN) Store(dest + i * 4, Or(VertVectorTaps(r, i * 4), Opaque()));
    if (i < count) {
      const uint8_t* tail[4] = {r.row[0] + i * 4, r.row[1] + i * 4, r.row[2] + i * 4, r.row[3] + i * 4};
      TV_StretchKernelsPlain()->vert_rgb32_taps(dest + i * 4, prev, tail, weights, n, count - i);
    }
  }

  static void VertArgbTaps(uint8_t* dest, const uint8_t* prev, const uint8_t* const* rows, const int32_t* weights,
                           int32_t n, size_t count) {
    const FourRows r(rows, weights, n);
    const R by_channel = ByChannel();
    const R zero = V::Zero();
    size_t i = 0;
    for (; i + kN <= count; i += kN) {
      R g[4];
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) g[k] = Shuf8(r.Row(k, i * 4), by_channel);
      // Blue and green pairs of rows 0 and 1 and of rows 2 and 3; red and alpha pairs.
      const R bg01 = UnpLo8(g[0], g[1]), ra01 = UnpHi8(g[0], g[1]);
      const R bg23 = UnpLo8(g[2], g[3]), ra23 = UnpHi8(g[2], g[3]);
      const R sb = r.Sum(UnpLo8(bg01, zero), UnpLo8(bg23, zero));
      const R sg = r.Sum(UnpHi8(bg01, zero), UnpHi8(bg23, zero));
      const R sr = r.Sum(UnpLo8(ra01, zero), UnpLo8(ra23, zero));
      const R sa = r.Sum(UnpHi8(ra01, zero), UnpHi8(ra23, zero));
      Store(dest + i * 4, ArgbFromSums(sb, sg, sr, sa, prev + i * 4));
    }
    if (i < count) {
      const uint8_t* tail[4] = {r.row[0] + i * 4, r.row[1] + i * 4, r.row[2] + i * 4, r.row[3] + i * 4};
      TV_StretchKernelsPlain()->vert_argb_taps(dest + i * 4, prev + i * 4, tail, weights, n, count - i);
    }
  }

  // The table of the kernels at this width; the 24-bit and 8-bit ones are the plain kernels.
  static const TV_StretchKernels* Table() {
    static const TV_StretchKernels kernels = {kN,
                                              HorzArgb,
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
                                              ArgbNearestSource,
                                              HorzArgbTaps,
                                              HorzBytes4Taps,
                                              TV_StretchKernelsPlain()->horz_rgb24_taps,
                                              TV_StretchKernelsPlain()->horz_gray_taps,
                                              VertBytesTaps,
                                              VertRgb32Taps,
                                              VertArgbTaps};
    return &kernels;
  }
};

}  // namespace

#endif  // TVGE_GE_TV_STRETCH_KERNELS_SIMD_H
