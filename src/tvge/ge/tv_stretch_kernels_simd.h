// The stretch row kernels written once over a vector V with the lane operations of tvhal_simd_lanes.h: 16-byte
// vectors (four pixels) in tv_stretch_kernels_sse41.cpp (TV_STRETCH_KERNELS_WIDE 0), 32-byte vectors (eight) in
// tv_stretch_kernels_avx2.cpp (1), 64-byte vectors (sixteen) in tv_stretch_kernels_avx512.cpp (2). They give the
// bytes of the plain kernels of tv_stretch_kernels.cpp, which also take the columns and bytes past the last whole
// vector. Included only by those sources; everything here has internal linkage.
#ifndef TVGE_GE_TV_STRETCH_KERNELS_SIMD_H
#define TVGE_GE_TV_STRETCH_KERNELS_SIMD_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "tvge/ge/tv_stretch_kernels.h"
#include "tvhal/tvhal_simd_lanes.h"

namespace {

using namespace tvhal_lanes;

#if TV_STRETCH_KERNELS_WIDE == 2
typedef __m512i V;
typedef __m512 F;
#elif TV_STRETCH_KERNELS_WIDE
typedef __m256i V;
typedef __m256 F;
#else
typedef __m128i V;
typedef __m128 F;
#endif

// The kernels at width V: static functions over its vectors (kN pixels a vector).
struct StretchSimd {
  static constexpr int32_t kN = sizeof(V) / 4;

  static TVHAL_LANE V Opaque() { return Set32<V>(static_cast<int32_t>(0xFF000000u)); }

  // Whether every pixel of p has alpha 255.
  static TVHAL_LANE bool AllOpaque(V p) { return AllSet(p, Opaque()); }

  // Whether every pixel of p has alpha 0.
  static TVHAL_LANE bool AllClear(V p) { return NoneSet(p, Opaque()); }

  static TVHAL_LANE void StorePixels(uint8_t* dest, int32_t c, V v) { St(dest + static_cast<size_t>(c) * 4, v); }

  // Pixel index[i] (0 .. 2N - 1, or -1 for a lane of weight 0) of the 2N pixels from s; `last` holds N - 1.
  static TVHAL_LANE V PickOfTwo(const uint8_t* s, V index, V last) {
    const V lo = Ld<V>(s);
    const V hi = Ld<V>(s + 4 * kN);
    return PermuteOfTwo32(lo, hi, index, last);
  }
  static TVHAL_LANE V PickOfTwo(const uint8_t* s, V index) { return PickOfTwo(s, index, Set32<V>(kN - 1)); }

  // Pixels by their planned places (TV_StretchTaps::rel0): in a vector, and of the two vectors from s. Places in
  // groups of four lanes are byte shuffles, the upper vector's from 0x13121110 on.
  static TVHAL_LANE V PlannedPermute(V v, V place) {
    if constexpr (kN == 4) {
      return Shuf8(v, place);
    } else {
      return Permute32(v, place);
    }
  }
  // `last` holds the place of the lower vector's last pixel (PlannedLast).
  static TVHAL_LANE V PlannedPickOfTwo(const uint8_t* s, V place, V last) {
    if constexpr (kN == 4) {
      return Blend(Shuf8(Ld<V>(s), place), Shuf8(Ld<V>(s + 16), place), CmpGt32(place, last));
    } else {
      return PickOfTwo(s, place, last);
    }
  }
  static TVHAL_LANE V PlannedLast() { return Set32<V>(kN == 4 ? 0x0F0E0D0C : kN - 1); }

  // The pixels of taps x0 (and x1) of the N columns from c, for a row from column `begin`: where the planned
  // groups of the taps say so, whole vectors loaded and permuted (the columns taking their pixels from a stretch
  // of the row one or two vectors long: enlarging, or shrinking up to about twice), else pixel by pixel.
  class ColumnTaps {
   public:
    ColumnTaps(const uint8_t* src, const TV_StretchTaps& t, int32_t begin)
        : m_Src(src),
          m_Taps(t),
          m_bPlanned(t.group_lanes == kN && begin % kN == 0),
          m_OneVectorEnd(m_bPlanned ? t.one_vector_end : 0),
          m_TwoVectorEnd(m_bPlanned ? t.two_vector_end : 0) {}

    // The kernels' taps are this copy, which stays in registers: the rows' stores could alias the caller's, which
    // would then be read again after each.
    TVHAL_LANE const TV_StretchTaps& Taps() const { return m_Taps; }

    TVHAL_LANE void Both(int32_t c, V* p0, V* p1) const {
      if (m_bPlanned) {
        const int32_t* group = m_Taps.groups + 2 * (static_cast<uint32_t>(c) / kN);
        const uint8_t* s = m_Src + static_cast<size_t>(group[0]) * 4;
        // A column of one tap (x1 = x0 = base) has place -1 in the x1 vector and takes whatever pixel that gives:
        // its weight is 0.
        if (group[1] == 1) {
          BothOfOneVector(s, c, p0, p1);
          return;
        }
        if (group[1] == 2) {
          *p0 = PlannedPickOfTwo(s, Ld<V>(m_Taps.rel0 + c), PlannedLast());
          *p1 = PlannedPickOfTwo(s + 4, Ld<V>(m_Taps.rel1 + c), PlannedLast());
          return;
        }
      }
      *p0 = Gather32(m_Src, Ld<V>(m_Taps.x0 + c));
      *p1 = Gather32(m_Src, Ld<V>(m_Taps.x1 + c));
    }

    TVHAL_LANE V First(int32_t c) const {
      if (m_bPlanned) {
        const int32_t* group = m_Taps.groups + 2 * (static_cast<uint32_t>(c) / kN);
        const uint8_t* s = m_Src + static_cast<size_t>(group[0]) * 4;
        if (group[1] == 1) return PlannedPermute(Ld<V>(s), Ld<V>(m_Taps.rel0 + c));
        if (group[1] == 2) return PlannedPickOfTwo(s, Ld<V>(m_Taps.rel0 + c), PlannedLast());
      }
      return Gather32(m_Src, Ld<V>(m_Taps.x0 + c));
    }

    // First for columns whose group loads one vector from s (before the planned one_vector_end).
    TVHAL_LANE V FirstOfOneVector(const uint8_t* s, int32_t c) const {
      return PlannedPermute(Ld<V>(s), Ld<V>(m_Taps.rel0 + c));
    }

    // First for columns whose group loads two vectors from s (from the planned one_vector_end to two_vector_end);
    // `last` holds PlannedLast.
    TVHAL_LANE V FirstOfTwoVectors(const uint8_t* s, int32_t c, V last) const {
      return PlannedPickOfTwo(s, Ld<V>(m_Taps.rel0 + c), last);
    }

    // Both for columns whose group loads one vector from s.
    TVHAL_LANE void BothOfOneVector(const uint8_t* s, int32_t c, V* p0, V* p1) const {
      *p0 = PlannedPermute(Ld<V>(s), Ld<V>(m_Taps.rel0 + c));
      *p1 = PlannedPermute(Ld<V>(s + 4), Ld<V>(m_Taps.rel1 + c));
    }

    // The pixels of the group of column c in the planned runs.
    TVHAL_LANE const uint8_t* GroupPixels(int32_t c) const {
      return m_Src + static_cast<size_t>(m_Taps.groups[2 * (static_cast<uint32_t>(c) / kN)]) * 4;
    }

    // Asks for the row's pixels some way ahead of those of a group at s: the kernels take a row faster than the
    // processor fetches it on its own, which stops at each page of memory.
    static TVHAL_LANE void FetchAhead(const uint8_t* s) { __builtin_prefetch(s + 2048); }

    // body(c, First(c)) for the whole vectors of columns from c to end; the column after them. Over the groups
    // of the planned runs of one kind the loop makes no choice per group.
    template <class Body>
    TVHAL_LANE int32_t EachFirst(int32_t c, int32_t end, Body body) const {
      const int32_t one_vector_end = m_OneVectorEnd < end ? m_OneVectorEnd : end;
      const int32_t two_vector_end = m_TwoVectorEnd < end ? m_TwoVectorEnd : end;
      for (; c + kN <= one_vector_end; c += kN) {
        const uint8_t* s = GroupPixels(c);
        FetchAhead(s);
        body(c, FirstOfOneVector(s, c));
      }
      const V last = Held(PlannedLast());
      for (; c + kN <= two_vector_end; c += kN) {
        const uint8_t* s = GroupPixels(c);
        FetchAhead(s);
        body(c, FirstOfTwoVectors(s, c, last));
      }
      for (; c + kN <= end; c += kN) body(c, First(c));
      return c;
    }

    // body(c, p0, p1) with the pixels of Both(c), likewise.
    template <class Body>
    TVHAL_LANE int32_t EachBoth(int32_t c, int32_t end, Body body) const {
      const int32_t one_vector_end = m_OneVectorEnd < end ? m_OneVectorEnd : end;
      const int32_t two_vector_end = m_TwoVectorEnd < end ? m_TwoVectorEnd : end;
      for (; c + kN <= one_vector_end; c += kN) {
        const uint8_t* s = GroupPixels(c);
        FetchAhead(s);
        V p0, p1;
        BothOfOneVector(s, c, &p0, &p1);
        body(c, p0, p1);
      }
      const V last = Held(PlannedLast());
      for (; c + kN <= two_vector_end; c += kN) {
        const uint8_t* s = GroupPixels(c);
        FetchAhead(s);
        body(c, PlannedPickOfTwo(s, Ld<V>(m_Taps.rel0 + c), last),
             PlannedPickOfTwo(s + 4, Ld<V>(m_Taps.rel1 + c), last));
      }
      for (; c + kN <= end; c += kN) {
        V p0, p1;
        Both(c, &p0, &p1);
        body(c, p0, p1);
      }
      return c;
    }

   private:
    const uint8_t* m_Src;
    const TV_StretchTaps m_Taps;
    bool m_bPlanned;
    int32_t m_OneVectorEnd;
    int32_t m_TwoVectorEnd;
  };

  static TVHAL_LANE V Channel(V p, int k) { return And(Srl32(p, 8 * k), Set32<V>(0xFF)); }

  // alpha x weight / 255 per lane from the split weight (w / 255 low, w % 255 high): a x (w / 255) +
  // (a x (w % 255)) / 255, the last division exact as (y + 1 + (y >> 8)) >> 8 for y < 65025.
  static TVHAL_LANE V AlphaWeights(V pixels, V qr) {
    const V a = Srl32<24>(pixels);
    const V prod = Mul16(Or(a, Sll32<16>(a)), qr);
    const V aq = And(prod, Set32<V>(0xFFFF));
    const V y = Srl32<16>(prod);
    return Add32(aq, Srl32<8>(Add32(Add32(y, Set32<V>(1)), Srl32<8>(y))));
  }

  // min(sum >> 16, 255) of non-negative sums.
  static TVHAL_LANE V SumBytes(V sum) { return Min32(Srl32<16>(sum), Set32<V>(255)); }

  // The alpha byte of an alpha sum of weights: 255 from 65536 on, else sum x 255 >> 16.
  static TVHAL_LANE V AlphaSumBytes(V alpha_sum) {
    return Srl32<16>(Mul32(Min32(alpha_sum, Set32<V>(65536)), Set32<V>(255)));
  }

  static TVHAL_LANE V Join(V c0, V c1, V c2, V c3) {
    return Or(Or(c0, Sll32<8>(c1)), Or(Sll32<16>(c2), Sll32<24>(c3)));
  }

  static TVHAL_LANE V Weigh(V p0, V p1, V w0, V w1, int k) {
    return SumBytes(Add32(Mul32(Channel(p0, k), w0), Mul32(Channel(p1, k), w1)));
  }

  // Whether every column from c has weights that add up to 65536.
  static TVHAL_LANE bool UnitColumns(const TV_StretchTaps& t, int32_t c) {
    return t.unit || Lanes(CmpEq32(Ld<V>(t.sel + c), Set32<V>(1))) == 0;
  }

  // The bytes of columns whose weights add up to 65536 (TV_StretchTaps::near): the byte of the tap that sel
  // names plus the 16-bit high half of the difference of the taps' bytes times the signed low half of w1.
  static TVHAL_LANE V WeighUnit(V p0, V p1, const TV_StretchTaps& t, int32_t c) {
    const V base = Blend(p0, p1, Ld<V>(t.sel + c));
    const V near = Ld<V>(t.near + c);
    const V zero = Zero<V>();
    // Each pixel's weight for its four bytes, in the order the bytes were widened.
    const V lo = MulHi16(Sub16(UnpLo8(p1, zero), UnpLo8(p0, zero)), UnpLo32(near, near));
    const V hi = MulHi16(Sub16(UnpHi8(p1, zero), UnpHi8(p0, zero)), UnpHi32(near, near));
    return PackUs16(Add16(UnpLo8(base, zero), lo), Add16(UnpHi8(base, zero), hi));
  }

  // The constants of the two-tap ARGB kernel, made once before its loop.
  struct TwoTapConstants {
    TwoTapConstants()
        : opaque(Held(Opaque())),
          one16(Held(Set16<V>(1))),
          reciprocal(Held(Set16<V>(0x8081))),
          tap0_low(Held(Bytes16<V>(kTap0Low))),
          tap0_high(Held(Bytes16<V>(kTap0High))),
          tap1_low(Held(Bytes16<V>(kTap1Low))),
          tap1_high(Held(Bytes16<V>(kTap1High))) {}
    // Each pixel's weight in the four lanes of its widened bytes: pixels 0 and 1 of a block, then 2 and 3.
    static constexpr int8_t kTap0Low[16] = {0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3};
    static constexpr int8_t kTap0High[16] = {4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7};
    static constexpr int8_t kTap1Low[16] = {8, 9, 8, 9, 8, 9, 8, 9, 10, 11, 10, 11, 10, 11, 10, 11};
    static constexpr int8_t kTap1High[16] = {12, 13, 12, 13, 12, 13, 12, 13, 14, 15, 14, 15, 14, 15, 14, 15};
    V opaque, one16, reciprocal, tap0_low, tap0_high, tap1_low, tap1_high;
  };

  // (c0 x w0 + c1 x w1) >> 16 per 16-bit lane: the high halves of the products plus the carry of their low halves.
  static TVHAL_LANE V TwoTapSum16(V c0, V w0, V c1, V w1, const TwoTapConstants& k) {
    const V low0 = Mul16(c0, w0);
    const V low = Add16(low0, Mul16(c1, w1));
    const V high = Add16(MulHiU16(c0, w0), MulHiU16(c1, w1));
    // The low halves carry where their sum wrapped below the first.
    return AddOneBelowU16(high, low, low0, k.one16);
  }

  // Columns of two taps of ARGB pixels with weights below 65536 split into q = w / 255 and r = w % 255 (the
  // layout of TV_StretchTaps::q16 and r16), in 16-bit lanes: the taps' alpha weights (a q + (a r) / 255, below
  // 65536, the division by the multiplier of Div255) and the bytes of the pixels weighted by them, the alpha bytes
  // taken as 255 so that the fourth byte comes out as the alpha byte of the weights' sum (255 from 65536 on, by the
  // saturating pack).
  static TVHAL_LANE V WeighAlpha16(V p0, V p1, V q, V r, const TwoTapConstants& k) {
    // Each block: the alphas of four columns' tap 0, then of their tap 1.
    const V a = PackUs32(Srl32<24>(p0), Srl32<24>(p1));
    const V pw = Add16(Mul16(a, q), Div255(Mul16(a, r), k.reciprocal));
    const V zero = Zero<V>();
    const V b0 = Or(p0, k.opaque), b1 = Or(p1, k.opaque);
    const V low = TwoTapSum16(UnpLo8(b0, zero), Shuf8(pw, k.tap0_low), UnpLo8(b1, zero), Shuf8(pw, k.tap1_low), k);
    const V high = TwoTapSum16(UnpHi8(b0, zero), Shuf8(pw, k.tap0_high), UnpHi8(b1, zero), Shuf8(pw, k.tap1_high), k);
    return PackUs16(low, high);
  }

  static void HorzArgb(uint8_t* dest, const uint8_t* src, int32_t src_width, const TV_StretchTaps& row_taps,
                       int32_t begin, int32_t end) {
    const ColumnTaps taps(src, row_taps, begin);
    const TV_StretchTaps& t = taps.Taps();
    const TwoTapConstants k;
    // Columns from a multiple of four have their weights in 16 bits where every weight fits.
    const int32_t narrow_begin = t.q16 && begin % 4 == 0 ? t.narrow_begin : 0;
    const int32_t narrow_end = t.q16 && begin % 4 == 0 ? t.narrow_end : 0;
    const int32_t c =
        taps.EachBoth(begin, end, [dest, &t, &k, narrow_begin, narrow_end](int32_t at, V p0, V p1) TVHAL_LANE_BODY {
          V pw0, pw1;
          if (AllSet(And(p0, p1), k.opaque)) {
            // Opaque taps weigh their weights: bytes in 16 bits where the weights add up to one, the alpha byte
            // coming out 255 as the alpha sum's does.
            if (t.sel && UnitColumns(t, at)) return StorePixels(dest, at, WeighUnit(p0, p1, t, at));
            pw0 = Ld<V>(t.w0 + at);
            pw1 = Ld<V>(t.w1 + at);
          } else if (NoneSet(Or(p0, p1), k.opaque)) {
            // Taps without alpha weigh nothing: every sum is 0.
            return StorePixels(dest, at, Zero<V>());
          } else if (at >= narrow_begin && at + kN <= narrow_end) {
            return StorePixels(dest, at, WeighAlpha16(p0, p1, Ld<V>(t.q16 + 2 * at), Ld<V>(t.r16 + 2 * at), k));
          } else {
            pw0 = AlphaWeights(p0, Ld<V>(t.qr0 + at));
            pw1 = AlphaWeights(p1, Ld<V>(t.qr1 + at));
          }
          StorePixels(dest, at,
                      Join(Weigh(p0, p1, pw0, pw1, 0), Weigh(p0, p1, pw0, pw1, 1), Weigh(p0, p1, pw0, pw1, 2),
                           AlphaSumBytes(Add32(pw0, pw1))));
        });
    if (c < end) TV_StretchKernelsPlain()->horz_argb(dest, src, src_width, t, c, end);
  }

  // One tap of weight 65536 of ARGB pixels: the premultiplied colour and the alpha byte (65536 / 255 = 257
  // remainder 1).
  static TVHAL_LANE V PremultiplyOneTap(V p) {
    const V pw = AlphaWeights(p, Set32<V>(257 | 1 << 16));
    return Join(SumBytes(Mul32(Channel(p, 0), pw)), SumBytes(Mul32(Channel(p, 1), pw)),
                SumBytes(Mul32(Channel(p, 2), pw)), AlphaSumBytes(pw));
  }

  static void HorzArgbNearest(uint8_t* dest, const uint8_t* src, int32_t src_width, const TV_StretchTaps& row_taps,
                              int32_t begin, int32_t end) {
    const ColumnTaps taps(src, row_taps, begin);
    const TV_StretchTaps& t = taps.Taps();
    // Opaque pixels come out as they are.
    const int32_t c = taps.EachFirst(begin, end, [dest](int32_t at, V p) TVHAL_LANE_BODY {
      StorePixels(dest, at, AllOpaque(p) ? p : PremultiplyOneTap(p));
    });
    if (c < end) TV_StretchKernelsPlain()->horz_argb_nearest(dest, src, src_width, t, c, end);
  }

  static void HorzBytes4(uint8_t* dest, const uint8_t* src, int32_t src_width, const TV_StretchTaps& row_taps,
                         int32_t begin, int32_t end) {
    const ColumnTaps taps(src, row_taps, begin);
    const TV_StretchTaps& t = taps.Taps();
    const int32_t c = taps.EachBoth(begin, end, [dest, &t](int32_t at, V p0, V p1) TVHAL_LANE_BODY {
      if (t.sel && UnitColumns(t, at)) return StorePixels(dest, at, WeighUnit(p0, p1, t, at));
      const V w0 = Ld<V>(t.w0 + at);
      const V w1 = Ld<V>(t.w1 + at);
      StorePixels(dest, at,
                  Join(Weigh(p0, p1, w0, w1, 0), Weigh(p0, p1, w0, w1, 1), Weigh(p0, p1, w0, w1, 2),
                       Weigh(p0, p1, w0, w1, 3)));
    });
    if (c < end) TV_StretchKernelsPlain()->horz_bytes4(dest, src, src_width, t, c, end);
  }

  static void HorzBytes4Nearest(uint8_t* dest, const uint8_t* src, int32_t src_width, const TV_StretchTaps& row_taps,
                                int32_t begin, int32_t end) {
    const ColumnTaps taps(src, row_taps, begin);
    const TV_StretchTaps& t = taps.Taps();
    const int32_t c =
        taps.EachFirst(begin, end, [dest](int32_t at, V p) TVHAL_LANE_BODY { StorePixels(dest, at, p); });
    if (c < end) TV_StretchKernelsPlain()->horz_bytes4_nearest(dest, src, src_width, t, c, end);
  }

  // A pair of 16.16 weights as the 16-bit pairs that multiply a byte pair (row 0, row 1): w = 256 x high + low.
  // Weights of one in all weigh a byte pair (a, b) as the columns of TV_StretchTaps::near do: a plus the 16-bit
  // high half of (b - a) times w1 for w1 below 32768, else b plus that of (b - a) times w1 - 65536 (`near`, the
  // signed 16-bit reading of w1).
  //
  // Weights of one in all also weigh the pairs in one multiply-add: with the larger weight less 65536 (-32768 to
  // 0) and the smaller one (0 to 32767) as signed 16-bit numbers, plus 65536 times the byte of the larger one's row,
  // which is the pair's 32-bit lane shifted, or masked (`signed_pair`; not when both weights are 32768).
  struct WeightPairs {
    WeightPairs(int32_t w0, int32_t w1)
        : high(Set32<V>(static_cast<int32_t>(static_cast<uint32_t>(w1 >> 8) << 16 | static_cast<uint32_t>(w0 >> 8)))),
          low(Set32<V>(static_cast<int32_t>(static_cast<uint32_t>(w1 & 255) << 16 | static_cast<uint32_t>(w0 & 255)))),
          unit(w0 + w1 == 65536 && w0 >= 0 && w1 >= 0),
          from_row1(w1 > 32767),
          signed_sum(unit && (w0 < 32768 || w1 < 32768)),
          near(Set16<V>(w1 & 0xFFFF)),
          signed_pair(Set32<V>(static_cast<int32_t>(static_cast<uint32_t>(w1 - (from_row1 ? 65536 : 0)) << 16 |
                                                    (static_cast<uint32_t>(w0 - (from_row1 ? 0 : 65536)) & 0xFFFF)))),
          row1_mask(Held(Set32<V>(static_cast<int32_t>(0xFFFF0000u)))) {}
    // w0 x a + w1 x b for the 16-bit pairs (a, b).
    TVHAL_LANE V Sum(V pairs) const { return Add32(Sll32<8>(MulAdd16(pairs, high)), MulAdd16(pairs, low)); }
    // The same in the form kForm (ByForm).
    template <int kForm>
    TVHAL_LANE V SumOf(V pairs) const {
      if constexpr (kForm == 0) return Add32(MulAdd16(pairs, signed_pair), Sll32<16>(pairs));
      if constexpr (kForm == 1) return Add32(MulAdd16(pairs, signed_pair), And(pairs, row1_mask));
      return Sum(pairs);
    }
    // body(form), the form a std::integral_constant: 0 for weights of one in all from row 0, 1 from row 1, 3 for
    // weights of 32768 each, 2 for other weights; the kernels' loops are made for each, so that they choose once a
    // row.
    template <class Body>
    void ByForm(Body body) const {
      if (!unit) return body(std::integral_constant<int, 2>());
      if (!signed_sum) return body(std::integral_constant<int, 3>());
      if (from_row1) return body(std::integral_constant<int, 1>());
      body(std::integral_constant<int, 0>());
    }
    V high;
    V low;
    bool unit;
    bool from_row1;
    bool signed_sum;
    V near;
    V signed_pair;
    V row1_mask;
  };

  // A vector of bytes of two rows weighted in the form kForm of w (WeightPairs::ByForm), each sum >> 16 saturated.
  template <int kForm>
  static TVHAL_LANE V VertVector(V a, V b, const WeightPairs& w) {
    if constexpr (kForm == 3) return VertVector<1>(a, b, w);
    const V zero = Zero<V>();
    if constexpr (kForm != 2) {
      const V a_lo = UnpLo8(a, zero), a_hi = UnpHi8(a, zero);
      const V b_lo = UnpLo8(b, zero), b_hi = UnpHi8(b, zero);
      const V lo = Add16(kForm == 1 ? b_lo : a_lo, MulHi16(Sub16(b_lo, a_lo), w.near));
      const V hi = Add16(kForm == 1 ? b_hi : a_hi, MulHi16(Sub16(b_hi, a_hi), w.near));
      return PackUs16(lo, hi);
    }
    const V lo = UnpLo8(a, b);
    const V hi = UnpHi8(a, b);
    const V s0 = Sra32<16>(w.Sum(UnpLo8(lo, zero)));
    const V s1 = Sra32<16>(w.Sum(UnpHi8(lo, zero)));
    const V s2 = Sra32<16>(w.Sum(UnpLo8(hi, zero)));
    const V s3 = Sra32<16>(w.Sum(UnpHi8(hi, zero)));
    // The packs work within each block, as the unpacks did, which keeps the byte order.
    return PackUs16(PackS32(s0, s1), PackS32(s2, s3));
  }

  static void VertBytes(uint8_t* dest, const uint8_t* row0, const uint8_t* row1, int32_t w0, int32_t w1, size_t count) {
    constexpr size_t kBytes = sizeof(V);
    const WeightPairs w(w0, w1);
    const size_t vectors = count / kBytes * kBytes;
    w.ByForm([&](auto form) {
      for (size_t i = 0; i < vectors; i += kBytes)
        St(dest + i, VertVector<decltype(form)::value>(Ld<V>(row0 + i), Ld<V>(row1 + i), w));
    });
    if (vectors < count)
      TV_StretchKernelsPlain()->vert_bytes(dest + vectors, row0 + vectors, row1 + vectors, w0, w1, count - vectors);
  }

  static void VertRgb32(uint8_t* dest, const uint8_t* row0, const uint8_t* row1, int32_t w0, int32_t w1, size_t count) {
    const WeightPairs w(w0, w1);
    const size_t vectors = count / kN * kN;
    w.ByForm([&](auto form) {
      for (size_t i = 0; i < vectors; i += kN)
        St(dest + i * 4, Or(VertVector<decltype(form)::value>(Ld<V>(row0 + i * 4), Ld<V>(row1 + i * 4), w), Opaque()));
    });
    if (vectors < count) {
      const size_t at = vectors * 4;
      TV_StretchKernelsPlain()->vert_rgb32(dest + at, row0 + at, row1 + at, w0, w1, count - vectors);
    }
  }

  // floor(sum x 255 / alpha) saturated to 0..255 per lane (0 <= sum, 0 < alpha, both below 2^25), from
  // `reciprocal`, (255 - 2^-13) / alpha in single precision: below 255 / alpha by 2^-13 / 255, just over 2^-21, of
  // itself. The estimate sum x reciprocal then lies below the quotient x (its three roundings, of at most 2^-24
  // each, cannot make up for the 2^-21) and, wherever x is below 257, less than one below it: truncated, it is the
  // quotient or one less. The remainder sum x 255 - estimate x alpha, within [0, 2 alpha) and so exact in wrapping
  // 32-bit arithmetic, says which. Larger estimates (2^31 for those past the 32-bit range) come out 255.
  static TVHAL_LANE V Unpremultiply(V sums, V alpha, V alpha_less_one, F reciprocal, V max) {
    const V q = FromF(MulF(ToF(sums), reciprocal));
    const V remainder = Sub32(Sub32(Sll32<8>(sums), sums), Mul32(q, alpha));
    // A remainder of alpha or more adds one.
    return MinU32(IncrementGt32(q, remainder, alpha_less_one), max);
  }

  // The constants of the vertical ARGB kernels, made once before their loops.
  struct DivideConstants {
    DivideConstants()
        : by_channel(Held(ByChannel())),
          one(Held(Set32<V>(1))),
          byte(Held(Set32<V>(255))),
          full(Held(Set32<V>(0xFF0000))),
          colour(Held(Set32<V>(0xFFFFFF))),
          dividend(Held(SetF<V>(255.0f - 0x1p-13f))),
          coarse_dividend(Held(SetF<V>(255.0f + 0x1p-12f))) {}
    V by_channel, one, byte, full, colour;
    F dividend, coarse_dividend;
  };

  // ARGB pixels from their weighted channel sums (of weights 0..65536, so not negative): the alpha sum's byte and
  // the colour divided by the alpha sum; pixels whose alpha sum is 0 keep the colour bytes of `prev`. With
  // kFullAsked, vectors of full coverage everywhere (alpha sums of 255 x 65536) take the sums' bytes, which the
  // division gives too.
  //
  // With kCoarse, the sums come from weights that are multiples of 8192 adding up to at most 65536: the alpha sum
  // is then 8192 times a whole number D of at most 2040, and a quotient that is not whole lies at least 1 / D below
  // the next whole number. The single-precision estimate sum x (255 + 2^-12) / alpha lies above the quotient (by
  // about 2^-20 of it, more than its three roundings of at most 2^-24 each) and, for quotients up to 256, less
  // than 2^-11.5 above: truncated, it is the quotient, without the remainder's correction.
  template <bool kFullAsked, bool kCoarse = false>
  static TVHAL_LANE V ArgbFromSums(V sb, V sg, V sr, V sa, const uint8_t* prev, const DivideConstants& k) {
    const V alpha_bytes = Min32(Srl32<16>(sa), k.byte);
    if (kFullAsked && AllEq32(sa, k.full)) return Join(SumBytes(sb), SumBytes(sg), SumBytes(sr), alpha_bytes);
    const V divisor = Max32(sa, k.one);
    V bytes;
    if constexpr (kCoarse) {
      const F reciprocal = DivF(k.coarse_dividend, ToF(divisor));
      const auto quotient = [&](V sums) TVHAL_LANE_BODY { return MinU32(FromF(MulF(ToF(sums), reciprocal)), k.byte); };
      bytes = PackUs16(PackUs32(quotient(sb), quotient(sg)), PackUs32(quotient(sr), alpha_bytes));
    } else {
      const V less_one = Sub32(divisor, k.one);
      const F reciprocal = DivF(k.dividend, ToF(divisor));
      // Blue and green, red and alpha packed to 16 bits, then to bytes grouped by channel in each block.
      bytes = PackUs16(PackUs32(Unpremultiply(sb, divisor, less_one, reciprocal, k.byte),
                                Unpremultiply(sg, divisor, less_one, reciprocal, k.byte)),
                       PackUs32(Unpremultiply(sr, divisor, less_one, reciprocal, k.byte), alpha_bytes));
    }
    // Without any alpha the colour bytes keep what the row held, and the alpha byte is 0.
    return SelectGt32(And(Ld<V>(prev), k.colour), Shuf8(bytes, k.by_channel), sa, Zero<V>());
  }

  // Bytes of each block's four pixels regrouped by channel: four blues, four greens, four reds, four alphas.
  static TVHAL_LANE V ByChannel() {
    static constexpr int8_t kOrder[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    return Bytes16<V>(kOrder);
  }

  static void VertArgb(uint8_t* dest, const uint8_t* prev, const uint8_t* row0, const uint8_t* row1, int32_t w0,
                       int32_t w1, size_t count) {
    const WeightPairs w(w0, w1);
    const size_t vectors = count / kN * kN;
    const DivideConstants k;
    const V opaque = Opaque();
    const bool coarse = w0 >= 0 && w1 >= 0 && w0 % 8192 == 0 && w1 % 8192 == 0 && w0 + w1 <= 65536;
    w.ByForm([&](auto form) {
      if (coarse) return VertArgbRow<decltype(form)::value, true>(dest, prev, row0, row1, w, k, opaque, vectors);
      VertArgbRow<decltype(form)::value, false>(dest, prev, row0, row1, w, k, opaque, vectors);
    });
    if (vectors < count) {
      const size_t at = vectors * 4;
      TV_StretchKernelsPlain()->vert_argb(dest + at, prev + at, row0 + at, row1 + at, w0, w1, count - vectors);
    }
  }

  // The whole vectors of vert_argb in the form kForm of w (WeightPairs::ByForm), the weights coarse (ArgbFromSums)
  // or not.
  template <int kForm, bool kCoarse>
  static TVHAL_LANE void VertArgbRow(uint8_t* dest, const uint8_t* prev, const uint8_t* row0, const uint8_t* row1,
                                     const WeightPairs& w, const DivideConstants& k, V opaque, size_t vectors) {
    const V zero = Zero<V>();
    for (size_t i = 0; i < vectors; i += kN) {
      uint8_t* d = dest + i * 4;
      const V ra = Ld<V>(row0 + i * 4);
      const V rb = Ld<V>(row1 + i * 4);
      // Weights of one in all: opaque taps give an alpha sum of 255 x 65536 and the bytes' weighted sums.
      if (kForm != 2 && AllSet(And(ra, rb), opaque)) {
        St(d, VertVector<kForm>(ra, rb, w));
        continue;
      }
      if (NoneSet(Or(ra, rb), opaque)) {
        // Without any alpha the colour bytes keep what the row held.
        St(d, And(Ld<V>(prev + i * 4), k.colour));
        continue;
      }
      const V a = Shuf8(ra, k.by_channel);
      const V b = Shuf8(rb, k.by_channel);
      // Blue and green pairs of the rows; red and alpha pairs. The division gives the bytes of full coverage
      // too, whose common case, opaque taps of weights adding up to one, is taken above.
      const V bg = UnpLo8(a, b);
      const V ra_pairs = UnpHi8(a, b);
      St(d, ArgbFromSums<false, kCoarse>(w.template SumOf<kForm>(UnpLo8(bg, zero)),
                                         w.template SumOf<kForm>(UnpHi8(bg, zero)),
                                         w.template SumOf<kForm>(UnpLo8(ra_pairs, zero)),
                                         w.template SumOf<kForm>(UnpHi8(ra_pairs, zero)), prev + i * 4, k));
    }
  }

  // ARGB pixels of a row of weight 65536 leaving their premultiplied form: floor(c x 255 / a), saturated, as
  // (c x R) >> 16 with R = floor(255 x 65536 / a) + 1, which gives the quotient for every byte c (c x a is below
  // 65536; NearestOfTranslucent says why) and a larger one where it passes 255. The single-precision quotient
  // truncates to floor(255 x 65536 / a). Pixels without alpha take the colour bytes of `old`. `one` holds 1 and
  // `dividend` 255 x 65536.
  static TVHAL_LANE V UnpremultiplyOneRow(V p, V old, V one, F dividend) {
    const V a = Srl32<24>(p);
    const V r = Add32(FromF(DivF(dividend, ToF(Max32(a, one)))), one);
    const V max = Set32<V>(255);
    const V out = Join(MinU32(Srl32<16>(Mul32(Channel(p, 0), r)), max), MinU32(Srl32<16>(Mul32(Channel(p, 1), r)), max),
                       MinU32(Srl32<16>(Mul32(Channel(p, 2), r)), max), a);
    return SelectEq32(out, And(old, Set32<V>(0xFFFFFF)), a, Zero<V>());
  }

  static void VertArgbNearest(uint8_t* dest, const uint8_t* prev, const uint8_t* row0, const uint8_t* row1, int32_t w0,
                              int32_t w1, size_t count) {
    const V one = Held(Set32<V>(1));
    const F dividend = Held(SetF<V>(255.0f * 65536.0f));
    size_t i = 0;
    for (; i + kN <= count; i += kN) {
      uint8_t* d = dest + i * 4;
      const V p = Ld<V>(row0 + i * 4);
      if (AllOpaque(p)) {
        if (d != row0 + i * 4) St(d, p);
        continue;
      }
      St(d, UnpremultiplyOneRow(p, Ld<V>(prev + i * 4), one, dividend));
    }
    if (i < count)
      TV_StretchKernelsPlain()->vert_argb_nearest(dest + i * 4, prev + i * 4, row0 + i * 4, row1 + i * 4, w0, w1,
                                                  count - i);
  }

  // The constants of the nearest kernels, made once before a row's loop: inside the loop's branches the
  // compiler would make them again at each use.
  struct NearestConstants {
    NearestConstants()
        : alpha_low(Held(Bytes16<V>(kAlphaLow))),
          alpha_high(Held(Bytes16<V>(kAlphaHigh))),
          low_low(Held(Bytes16<V>(kLowLow))),
          high_low(Held(Bytes16<V>(kHighLow))),
          low_high(Held(Bytes16<V>(kLowHigh))),
          high_high(Held(Bytes16<V>(kHighHigh))),
          one(Held(Set32<V>(1))),
          top_one(Held(Set32<V>(0x01000001))),
          dividend(Held(SetF<V>(255.0f * 65536.0f))),
          opaque(Held(Opaque())),
          below_two(Held(Set32<V>(0x02000000))),
          tolerance(Held(Set32<V>(static_cast<int32_t>(0xFC000000u)))),
          clear(Held(Set32<V>(static_cast<int32_t>(0xFE000000u)))),
          colour(Held(Set32<V>(0xFFFFFF))),
          two(Held(Set32<V>(2))),
          full(Held(Set32<V>(255))) {}
    // The pixels' alpha bytes in both bytes of each 16-bit lane (257 a): pixels 0 and 1 of each block, then 2 and 3.
    static constexpr int8_t kAlphaLow[16] = {3, 3, 3, 3, 3, 3, 3, 3, 7, 7, 7, 7, 7, 7, 7, 7};
    static constexpr int8_t kAlphaHigh[16] = {11, 11, 11, 11, 11, 11, 11, 11, 15, 15, 15, 15, 15, 15, 15, 15};
    // R's low halves for the colour lanes and 0 for the alpha lane; R's third byte for the colour lanes and its top
    // byte (1) for the alpha lane.
    static constexpr int8_t kLowLow[16] = {0, 1, 0, 1, 0, 1, -1, -1, 4, 5, 4, 5, 4, 5, -1, -1};
    static constexpr int8_t kHighLow[16] = {2, -1, 2, -1, 2, -1, 3, -1, 6, -1, 6, -1, 6, -1, 7, -1};
    static constexpr int8_t kLowHigh[16] = {8, 9, 8, 9, 8, 9, -1, -1, 12, 13, 12, 13, 12, 13, -1, -1};
    static constexpr int8_t kHighHigh[16] = {10, -1, 10, -1, 10, -1, 11, -1, 14, -1, 14, -1, 14, -1, 15, -1};
    V alpha_low, alpha_high, low_low, high_low, low_high, high_high, one, top_one;
    F dividend;
    V opaque, below_two, tolerance, clear, colour, two, full;
  };

  // ARGB pixels as a nearest row makes them from one source pixel each, for alphas a of 2 to 254. The tap of
  // weight 65536 weighs a as 257 a, so each colour byte c is premultiplied as c' = (c x 257 a) >> 16, at most
  // a - 1, and the alpha byte comes out a - 1; the colour leaves its premultiplied form as floor(c' x 255 /
  // (a - 1)). With R = floor(255 x 65536 / (a - 1)) + 1 that quotient is (c' x R) >> 16 for every c' up to a - 1
  // (c' x R / 65536 exceeds c' x 255 / (a - 1) by at most c' / 65536, less than the 1 / (a - 1) that lies
  // between a quotient that is not whole and the next whole number), and the single-precision quotient truncates
  // to floor(255 x 65536 / (a - 1)): it is whole, or lies at least 1 / (a - 1) from a whole number, farther than
  // its rounding moves it. R is below 2^24, so its top byte is free: it takes a 1 there, and the bytes are worked
  // in 16-bit lanes, c' x R >> 16 as c' x (R >> 16) plus the high half of c' x (R & 0xFFFF), the alpha lanes
  // weighing 255 x 257 a >> 16 = a - 1 by 1 x 65536 + 0.
  static TVHAL_LANE V NearestOfTranslucent(V p, const NearestConstants& k) {
    const V alpha_less_one = Sub32(Srl32<24>(p), k.one);
    const V r = Add32(FromF(DivF(k.dividend, ToF(Max32(alpha_less_one, k.one)))), k.top_one);
    // The colour bytes, and 255 in the alpha byte, widened to 16 bits.
    const V bytes = Or(p, k.opaque);
    const V zero = Zero<V>();
    const V low = MulHiU16(UnpLo8(bytes, zero), Shuf8(p, k.alpha_low));
    const V high = MulHiU16(UnpHi8(bytes, zero), Shuf8(p, k.alpha_high));
    return PackUs16(Add16(Mul16(low, Shuf8(r, k.high_low)), MulHiU16(low, Shuf8(r, k.low_low))),
                    Add16(Mul16(high, Shuf8(r, k.high_high)), MulHiU16(high, Shuf8(r, k.low_high))));
  }

  // Whether any pixel of p has alpha 0, 1 or 255: (a - 2) mod 256, less 252 with saturation, is not 0 only for
  // those.
  static TVHAL_LANE bool AnyClearOrOpaque(V p, const NearestConstants& k) {
    return !NoneSet(SubsU8(Sub32(p, k.below_two), k.tolerance), k.opaque);
  }

  // Vectors of a row with clear or opaque pixels among translucent ones after which NearestOfPixels stops asking
  // for them: where they are that common (alpha changing from pixel to pixel), the selections cost less than a
  // branch that guesses wrong.
  static constexpr int32_t kMixedEnough = 8;

  // Pixels of any alpha as a nearest row makes them: opaque pixels as they are, pixels of alpha 0 or 1 with the
  // colour of `old` and alpha 0, the others through NearestOfTranslucent. `mixed` counts the row's vectors with
  // clear or opaque pixels among translucent ones (up to kMixedEnough).
  static TVHAL_LANE V NearestOfPixels(V p, const uint8_t* old, const NearestConstants& k, int32_t* mixed) {
    if (AllSet(p, k.opaque)) return p;
    if (*mixed < kMixedEnough) {
      if (!AnyClearOrOpaque(p, k)) return NearestOfTranslucent(p, k);
      ++*mixed;
    }
    const V kept = And(Ld<V>(old), k.colour);
    if (NoneSet(p, k.clear)) return kept;
    const V a = Srl32<24>(p);
    const V out = SelectGt32(NearestOfTranslucent(p, k), kept, k.two, a);
    return SelectEq32(out, p, a, k.full);
  }

  static void ArgbNearestRow(uint8_t* dest, const uint8_t* prev, const uint8_t* src, int32_t src_width,
                             const TV_StretchTaps& row_taps, int32_t width) {
    const NearestConstants k;
    const ColumnTaps taps(src, row_taps, 0);
    const TV_StretchTaps& t = taps.Taps();
    int32_t mixed = 0;
    const int32_t c = taps.EachFirst(0, width, [dest, prev, &k, &mixed](int32_t at, V p) TVHAL_LANE_BODY {
      StorePixels(dest, at, NearestOfPixels(p, prev + static_cast<size_t>(at) * 4, k, &mixed));
    });
    if (c < width) {
      uint8_t* d = dest + static_cast<size_t>(c) * 4;
      TV_StretchKernelsPlain()->horz_argb_nearest(dest, src, src_width, t, c, width);
      TV_StretchKernelsPlain()->vert_argb_nearest(d, prev + static_cast<size_t>(c) * 4, d, d, 65536, 0,
                                                  static_cast<size_t>(width - c));
    }
  }

  // Three or four taps: the pixels of the taps of the N columns from c. Where the columns take their pixels from
  // 2N neighbours (shrinking up to about 1.6 times), two loads and permutations replace loading pixel by pixel.
  template <int kTaps>
  static TVHAL_LANE void LoadTaps(const uint8_t* src, int32_t src_width, const TV_StretchTaps& t, int32_t c, V* p) {
    constexpr int32_t n = kN;
    const int32_t* first = t.xn[0] + c;
    const int32_t* last = t.xn[kTaps - 1] + c;
    const int32_t lo = first[0] < first[n - 1] ? first[0] : first[n - 1];
    const int32_t hi = last[0] < last[n - 1] ? last[n - 1] : last[0];
    if (t.ordered && hi - lo <= 2 * n - 1 && lo + 2 * n <= src_width) {
      const uint8_t* s = src + static_cast<size_t>(lo) * 4;
      const V base = Set32<V>(lo);
#pragma GCC unroll 4
      for (int k = 0; k < kTaps; ++k) p[k] = PickOfTwo(s, Sub32(Ld<V>(t.xn[k] + c), base));
      return;
    }
    const int32_t hi_first = first[0] < first[n - 1] ? first[n - 1] : first[0];
    if (t.ordered && lo >= 0 && hi_first + 4 <= src_width) {
      // Further apart: the four pixels from each column's first tap on, in one load a column, turned into one
      // vector a tap. A tap past a column's last has weight 0, so whichever pixel it reads adds nothing.
      V col[4];
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i)
        col[i] = LdBlocks<V>([&](int b) { return src + static_cast<size_t>(first[i + 4 * b]) * 4; });
      const V t01lo = UnpLo32(col[0], col[1]), t01hi = UnpHi32(col[0], col[1]);
      const V t23lo = UnpLo32(col[2], col[3]), t23hi = UnpHi32(col[2], col[3]);
      p[0] = UnpLo64(t01lo, t23lo);
      p[1] = UnpHi64(t01lo, t23lo);
      p[2] = UnpLo64(t01hi, t23hi);
      if (kTaps == 4) p[kTaps - 1] = UnpHi64(t01hi, t23hi);
      return;
    }
#pragma GCC unroll 4
    for (int k = 0; k < kTaps; ++k) p[k] = Gather32(src, Ld<V>(t.xn[k] + c));
  }

  template <int kTaps, bool kAlpha>
  static void HorzTaps(uint8_t* dest, const uint8_t* src, int32_t src_width, const TV_StretchTaps& row_taps,
                       int32_t begin, int32_t end) {
    const ColumnTaps taps(src, row_taps, begin);
    const TV_StretchTaps& t = taps.Taps();
    int32_t c = begin;
    for (; c + kN <= end; c += kN) {
      V p[kTaps];
      LoadTaps<kTaps>(src, src_width, t, c, p);
      V pw[kTaps];
      bool weights = !kAlpha;
      if (kAlpha) {
        V all = p[0];
#pragma GCC unroll 4
        for (int k = 1; k < kTaps; ++k) all = And(all, p[k]);
        // Opaque taps weigh their weights.
        weights = AllOpaque(all);
      }
#pragma GCC unroll 4
      for (int k = 0; k < kTaps; ++k) pw[k] = weights ? Ld<V>(t.wn[k] + c) : AlphaWeights(p[k], Ld<V>(t.qrn[k] + c));
      V sums[4];
#pragma GCC unroll 4
      for (int ch = 0; ch < (kAlpha ? 3 : 4); ++ch) {
        sums[ch] = Mul32(Channel(p[0], ch), pw[0]);
#pragma GCC unroll 4
        for (int k = 1; k < kTaps; ++k) sums[ch] = Add32(sums[ch], Mul32(Channel(p[k], ch), pw[k]));
      }
      V last;
      if (kAlpha) {
        V alpha_sum = pw[0];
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
    TVHAL_LANE V Row(int k, size_t offset) const { return Ld<V>(row[k] + offset); }
    // The sums of 16-bit pairs of rows 0 and 1 and of rows 2 and 3.
    TVHAL_LANE V Sum(V pairs01, V pairs23) const { return Add32(w01.Sum(pairs01), w23.Sum(pairs23)); }
    const uint8_t* row[4];
    WeightPairs w01;
    WeightPairs w23;
  };

  // A vector of bytes of four rows weighted, each sum >> 16 saturated.
  static TVHAL_LANE V VertVectorTaps(const FourRows& r, size_t offset) {
    const V a = r.Row(0, offset), b = r.Row(1, offset), c = r.Row(2, offset), d = r.Row(3, offset);
    const V lo01 = UnpLo8(a, b), hi01 = UnpHi8(a, b);
    const V lo23 = UnpLo8(c, d), hi23 = UnpHi8(c, d);
    const V zero = Zero<V>();
    const V s0 = Sra32<16>(r.Sum(UnpLo8(lo01, zero), UnpLo8(lo23, zero)));
    const V s1 = Sra32<16>(r.Sum(UnpHi8(lo01, zero), UnpHi8(lo23, zero)));
    const V s2 = Sra32<16>(r.Sum(UnpLo8(hi01, zero), UnpLo8(hi23, zero)));
    const V s3 = Sra32<16>(r.Sum(UnpHi8(hi01, zero), UnpHi8(hi23, zero)));
    return PackUs16(PackS32(s0, s1), PackS32(s2, s3));
  }

  static void VertBytesTaps(uint8_t* dest, const uint8_t* prev, const uint8_t* const* rows, const int32_t* weights,
                            int32_t n, size_t count) {
    constexpr size_t kBytes = sizeof(V);
    const FourRows r(rows, weights, n);
    size_t i = 0;
    for (; i + kBytes <= count; i += kBytes) St(dest + i, VertVectorTaps(r, i));
    if (i < count) {
      const uint8_t* tail[4] = {r.row[0] + i, r.row[1] + i, r.row[2] + i, r.row[3] + i};
      TV_StretchKernelsPlain()->vert_bytes_taps(dest + i, prev, tail, weights, n, count - i);
    }
  }

  static void VertRgb32Taps(uint8_t* dest, const uint8_t* prev, const uint8_t* const* rows, const int32_t* weights,
                            int32_t n, size_t count) {
    const FourRows r(rows, weights, n);
    size_t i = 0;
    for (; i + kN <= count; i += kN) St(dest + i * 4, Or(VertVectorTaps(r, i * 4), Opaque()));
    if (i < count) {
      const uint8_t* tail[4] = {r.row[0] + i * 4, r.row[1] + i * 4, r.row[2] + i * 4, r.row[3] + i * 4};
      TV_StretchKernelsPlain()->vert_rgb32_taps(dest + i * 4, prev, tail, weights, n, count - i);
    }
  }

  static void VertArgbTaps(uint8_t* dest, const uint8_t* prev, const uint8_t* const* rows, const int32_t* weights,
                           int32_t n, size_t count) {
    const FourRows r(rows, weights, n);
    const DivideConstants k;
    const V zero = Zero<V>();
    size_t i = 0;
    for (; i + kN <= count; i += kN) {
      V g[4];
#pragma GCC unroll 4
      for (int row = 0; row < 4; ++row) g[row] = Shuf8(r.Row(row, i * 4), k.by_channel);
      // Blue and green pairs of rows 0 and 1 and of rows 2 and 3; red and alpha pairs.
      const V bg01 = UnpLo8(g[0], g[1]), ra01 = UnpHi8(g[0], g[1]);
      const V bg23 = UnpLo8(g[2], g[3]), ra23 = UnpHi8(g[2], g[3]);
      const V sb = r.Sum(UnpLo8(bg01, zero), UnpLo8(bg23, zero));
      const V sg = r.Sum(UnpHi8(bg01, zero), UnpHi8(bg23, zero));
      const V sr = r.Sum(UnpLo8(ra01, zero), UnpLo8(ra23, zero));
      const V sa = r.Sum(UnpHi8(ra01, zero), UnpHi8(ra23, zero));
      St(dest + i * 4, ArgbFromSums<true>(sb, sg, sr, sa, prev + i * 4, k));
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
