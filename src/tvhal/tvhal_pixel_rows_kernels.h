// The pixel-row kernels of tvhal_pixel_rows.h, written once over a vector V of 16 or 32 bytes with the lane
// operations of tvhal_simd_lanes.h and the blends of tvhal_simd_blend_ops.h. Included only by
// tvhal_pixel_rows_sse41.cpp (TVHAL_PIXEL_ROWS_WIDE 0) and tvhal_pixel_rows_avx2.cpp (1); everything here has
// internal linkage, so that no code built for one instruction set is shared with another source.
//
// Layout: a vector holds kPixels whole pixels. Per-pixel values (alphas, the source's share) are worked in 32-bit
// lanes, one pixel a lane; the channel arithmetic in 16-bit lanes after widening the bytes, low and high halves
// alike. Every value stays within 0..65025 where 16 bits are used, so no step wraps.
#ifndef TVHAL_TVHAL_PIXEL_ROWS_KERNELS_H
#define TVHAL_TVHAL_PIXEL_ROWS_KERNELS_H

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "tvhal/tvhal_pixel_rows.h"
#include "tvhal/tvhal_simd_blend_ops.h"
#include "tvhal/tvhal_simd_lanes.h"

// Every helper is forced inline, so that vectors and groups of vectors stay in registers.
#define TVHAL_PIXEL_ROWS_INLINE inline __attribute__((always_inline))

namespace {

using namespace tvhal_lanes;

#if TVHAL_PIXEL_ROWS_WIDE
typedef __m256i V;
constexpr int kPixels = 8;
constexpr uint32_t kAllLanes = 0xFFFFFFFFu;
#else
typedef __m128i V;
constexpr int kPixels = 4;
constexpr uint32_t kAllLanes = 0xFFFFu;
#endif

// The whole-pixel blends, on kPixels pixels at a time with one channel a 32-bit lane, in the engine's integer
// arithmetic: luminosity (30 r + 59 g + 11 b) / 100, divisions truncating toward zero (single precision gives the
// integer quotient for these operands, all below 2^23 in magnitude). Every operation that this needs exists in
// 16-byte and 32-byte forms alike.
struct Rgb {
  V r, g, b;
};

TVHAL_PIXEL_ROWS_INLINE Rgb Channels(V pixels) {
  const V low = C32<V, 0xFF>();
  return {And(Srl32<16>(pixels), low), And(Srl32<8>(pixels), low), And(pixels, low)};
}

TVHAL_PIXEL_ROWS_INLINE V Truncated(V num, V den) { return FromF(DivF(ToF(num), ToF(den))); }

// The luminosity of channels 0..255: t / 100 for t up to 25500 is t * 5243 >> 19.
TVHAL_PIXEL_ROWS_INLINE V Lum(const Rgb& c) {
  const V t = Add32(Add32(Mul32(c.r, C32<V, 30>()), Mul32(c.g, C32<V, 59>())), Mul32(c.b, C32<V, 11>()));
  return Srl32<19>(Mul32(t, C32<V, 5243>()));
}

TVHAL_PIXEL_ROWS_INLINE V Sat(const Rgb& c) { return Sub32(Max32(Max32(c.r, c.g), c.b), Min32(Min32(c.r, c.g), c.b)); }

// Channels below 0 pulled up toward the luminosity l, then channels above 255 pulled down toward it (with the
// minimum and maximum of the input). l is the luminosity of c: channels 0..255 moved by l - Lum(them) have the
// luminosity l exactly, their weighted sum staying at or above 0.
TVHAL_PIXEL_ROWS_INLINE Rgb ClipColor(const Rgb& c, V l) {
  const V n = Min32(Min32(c.r, c.g), c.b);
  const V x = Max32(Max32(c.r, c.g), c.b);
  const V below = CmpGt32(Zero<V>(), n);
  const V above = CmpGt32(x, C32<V, 255>());
  const V l_minus_n = Sub32(l, n);
  const V headroom = Sub32(C32<V, 255>(), l);
  const V x_minus_l = Sub32(x, l);
  auto clip = [&](V v) {
    v = Blend(v, Add32(l, Truncated(Mul32(Sub32(v, l), l), l_minus_n)), below);
    return Blend(v, Add32(l, Truncated(Mul32(Sub32(v, l), headroom), x_minus_l)), above);
  };
  return {clip(c.r), clip(c.g), clip(c.b)};
}

TVHAL_PIXEL_ROWS_INLINE Rgb SetLum(const Rgb& c, V l) {
  const V d = Sub32(l, Lum(c));
  return ClipColor({Add32(c.r, d), Add32(c.g, d), Add32(c.b, d)}, l);
}

// The largest channel (the first of equals, red, green, blue) becomes s, the smallest 0, the middle one
// (mid - min) * s / (max - min); three equal channels become 0.
TVHAL_PIXEL_ROWS_INLINE Rgb SetSat(const Rgb& c, V s) {
  const V g_above_r = CmpGt32(c.g, c.r);
  const V max_rg = Blend(c.r, c.g, g_above_r);
  const V max_is_b = CmpGt32(c.b, max_rg);
  const V g_below_r = CmpGt32(c.r, c.g);
  const V min_rg = Blend(c.r, c.g, g_below_r);
  const V min_is_b = CmpGt32(min_rg, c.b);
  const V max_v = Blend(max_rg, c.b, max_is_b);
  const V min_v = Blend(min_rg, c.b, min_is_b);
  const V mid_v = Sub32(Sub32(Add32(Add32(c.r, c.g), c.b), max_v), min_v);
  const V spread = Sub32(max_v, min_v);
  const V flat = CmpEq32(spread, Zero<V>());
  const V mid = Truncated(Mul32(Sub32(mid_v, min_v), s), Or(spread, Srl32<31>(flat)));
  const V is_max_r = AndNot(Or(max_is_b, g_above_r), C32<V, 0xFFFFFFFFu>());
  const V is_max_g = AndNot(max_is_b, g_above_r);
  const V is_min_r = AndNot(Or(min_is_b, g_below_r), C32<V, 0xFFFFFFFFu>());
  const V is_min_g = AndNot(min_is_b, g_below_r);
  auto channel = [&](V is_max, V is_min) {
    return AndNot(flat, Blend(Blend(mid, Zero<V>(), is_min), s, is_max));
  };
  return {channel(is_max_r, is_min_r), channel(is_max_g, is_min_g), channel(max_is_b, min_is_b)};
}

TVHAL_PIXEL_ROWS_INLINE V Pixels(const Rgb& c) {
  const V zero = Zero<V>(), k255 = C32<V, 255>();
  auto byte = [&](V v) { return Min32(Max32(v, zero), k255); };
  return Or(Or(byte(c.b), Sll32<8>(byte(c.g))), Sll32<16>(byte(c.r)));
}

// The whole-pixel operations: expr of the source channels cs and the backdrop channels cb.
#define TVHAL_PIXEL_ROWS_WHOLE_OP(name, expr)                  \
  struct name {                                                \
    static constexpr bool kTakesSource = false;                \
    static constexpr bool kSeparable = false;                  \
    static TVHAL_PIXEL_ROWS_INLINE V ApplyPixels(V s, V b) {   \
      const Rgb cs = Channels(s), cb = Channels(b);            \
      return Pixels(expr);                                     \
    }                                                          \
  };
TVHAL_PIXEL_ROWS_WHOLE_OP(OpHue, SetLum(SetSat(cs, Sat(cb)), Lum(cb)))
TVHAL_PIXEL_ROWS_WHOLE_OP(OpSaturation, SetLum(SetSat(cb, Sat(cs)), Lum(cb)))
TVHAL_PIXEL_ROWS_WHOLE_OP(OpColor, SetLum(cs, Lum(cb)))
TVHAL_PIXEL_ROWS_WHOLE_OP(OpLuminosity, SetLum(cb, Lum(cs)))
#undef TVHAL_PIXEL_ROWS_WHOLE_OP

// Calls fn with the operation of a blend number: the separable ones of tvhal_simd_blend_ops.h, the whole-pixel
// ones above, and Normal for the numbers without a blend of their own.
template <class Fn>
void WithOp(int32_t blend, Fn&& fn) {
  if (TVHAL_SIMD_WithSeparableOp(blend, fn)) return;
  switch (blend) {
    case TVDIB_BLEND_HUE:
      return fn(OpHue());
    case TVDIB_BLEND_SATURATION:
      return fn(OpSaturation());
    case TVDIB_BLEND_COLOR:
      return fn(OpColor());
    case TVDIB_BLEND_LUMINOSITY:
      return fn(OpLuminosity());
    default: return fn(TVHAL_SIMD_OpNormal());
  }
}

// Where the source of a row comes from: its own pixels, or one colour through a byte mask.
struct PixelSource {
  const uint8_t* src;
};
struct MaskSource {
  const uint8_t* mask;
  V color;   // the colour in bytes 0..2 of every pixel, 0 in byte 3
  V alpha;   // the mask alpha in every 32-bit lane
};

// The source colours and the source alpha (times the clip) of pixels i .. i + kPixels - 1.
template <bool kClip>
TVHAL_PIXEL_ROWS_INLINE void LoadSource(const PixelSource& from, const uint8_t* clip, int32_t i, V* s, V* sa) {
  *s = Ld<V>(from.src + 4 * i);
  *sa = Srl32<24>(*s);
  if (kClip) *sa = Div255(Mul16(Bytes32<V>(clip + i), *sa));
}

template <bool kClip>
TVHAL_PIXEL_ROWS_INLINE void LoadSource(const MaskSource& from, const uint8_t* clip, int32_t i, V* s, V* sa) {
  *s = from.color;
  const V m = Bytes32<V>(from.mask + i);
  if (kClip) {
    const V product = Mul32(Mul16(Bytes32<V>(clip + i), m), from.alpha);
    *sa = FromF(DivF(ToF(product), ToF(Set32<V>(65025))));
  } else {
    *sa = Div255(Mul16(m, from.alpha));
  }
}

// The colour bytes of the pixels mixed toward the blend of source and backdrop by the per-pixel share r (32-bit
// lanes, 0..255): the blend is first mixed with the source by the backdrop alpha (over an opaque backdrop it stays
// as it is).
template <class Op, bool kOpaqueBack>
TVHAL_PIXEL_ROWS_INLINE V Mix(V s, V d, V r) {
  const V zero = Zero<V>();
  static const int8_t kSpread[16] = {0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12};
  const V r8 = Shuf8(r, Bytes16<V>(kSpread));
  V s_lo = UnpLo8(s, zero), s_hi = UnpHi8(s, zero);
  const V d_lo = UnpLo8(d, zero), d_hi = UnpHi8(d, zero);
  V b_lo, b_hi;
  if constexpr (!Op::kSeparable) {
    const V blended = Op::ApplyPixels(s, d);
    b_lo = UnpLo8(blended, zero);
    b_hi = UnpHi8(blended, zero);
  } else {
    b_lo = Op::Apply(s_lo, d_lo);
    b_hi = Op::Apply(s_hi, d_hi);
  }
  if (kOpaqueBack) {
    s_lo = b_lo;
    s_hi = b_hi;
  } else {
    static const int8_t kAlphas[16] = {3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15};
    const V a8 = Shuf8(d, Bytes16<V>(kAlphas));
    s_lo = Lerp(UnpLo8(a8, zero), s_lo, b_lo);
    s_hi = Lerp(UnpHi8(a8, zero), s_hi, b_hi);
  }
  return PackUs16(Lerp(UnpLo8(r8, zero), d_lo, s_lo), Lerp(UnpHi8(r8, zero), d_hi, s_hi));
}

// One group of kPixels pixels at dest under a blend (i: the group's first pixel for the source's rows).
template <class Op, bool kClip, class Source>
TVHAL_PIXEL_ROWS_INLINE void Group(uint8_t* dest, const Source& from, const uint8_t* clip, int32_t i) {
  const V zero = Zero<V>();
  const V colour = C32<V, 0x00FFFFFF>();
  const V k255 = C32<V, 255>();
  V s, sa;
  LoadSource<kClip>(from, clip, i, &s, &sa);
  const V d = Ld<V>(dest);
  const V opaque = C32<V, 0xFF000000u>();
  // Uncovered over pixels that all have alpha: nothing changes.
  if (NoneSet(sa, sa) && Lanes(CmpEq32(And(d, opaque), zero)) == 0) return;
  // An opaque backdrop stays opaque (result alpha 255) and the source's share is its alpha.
  if (AllSet(d, opaque)) {
    St(dest, Or(Mix<Op, true>(s, d, sa), opaque));
    return;
  }
  const V ba = Srl32<24>(d);
  const V back_clear = CmpEq32(ba, zero);
  const uint32_t clear_lanes = Lanes(back_clear);
  // Nothing underneath: the pixels take the source colour and the source alpha, whatever the blend.
  if (clear_lanes == kAllLanes) {
    St(dest, Or(And(s, colour), Sll32<24>(sa)));
    return;
  }
  const V ra = Sub32(Add32(sa, ba), Div255(Mul16(ba, sa)));
  const V ra_nonzero = Or(ra, Srl32<31>(CmpEq32(ra, zero)));
  const V share = FromF(DivF(ToF(Mul16(sa, k255)), ToF(ra_nonzero)));
  const V ratio = Blend(share, k255, back_clear);
  St(dest, Or(And(Mix<Op, false>(s, d, ratio), colour), Sll32<24>(ra)));
}

// Whole groups in place under a blend (width a multiple of kPixels).
template <class Op, bool kClip, class Source>
void BlendRow(uint8_t* dest, const Source from, int32_t width, const uint8_t* clip) {
  for (int32_t i = 0; i < width; i += kPixels) Group<Op, kClip>(dest + 4 * i, from, clip, i);
}

// Normal, and the blend numbers that composite as Normal. The share of the source is r = sa * 255 / ra and every
// colour byte becomes (d * (255 - r) + s * r) / 255. Over a backdrop that is all opaque the result alpha is 255
// and the share is sa, with no division; otherwise every pixel goes through one formula without a branch on its
// backdrop, whose special cases come out of the arithmetic itself: over a transparent backdrop the share is 255
// (the source colour and the source alpha); with no alpha on either side sa * 255 / ra is 0 / 0, whose truncated
// single-precision quotient is the integer indefinite value 0x80000000, which the unsigned minimum with 255 turns
// into 255 as well.
//
// A row is worked in blocks of four groups and two passes: first the shares and result alphas of the block, then
// its colours, so that the division's long chain of dependent steps runs beside the other groups' work instead of
// holding up the mixing of its own group. Blocks whose sources are all opaque, or all uncovered over pixels that
// all have alpha, are stored or skipped at once; next to such blocks (and through a clip, where the four-group
// tests, which read the source alone, do not apply) the groups are tested one by one, so that sources of mixed
// alpha pay no test per group while the edges of opaque and clear runs are still caught group by group.

// The constant vectors of the Normal rows, loaded once a row and held in registers: the compiler is not shown
// their values, which it would otherwise build again from immediates in every block.
struct NormalConstants {
  V k255 = Held(C32<V, 255>());
  V opaque = Held(C32<V, 0xFF000000u>());
  V reciprocal = Held(C16<V, 0x8081>());  // Div255
  V offset = Held(C16<V, 128 * 255>());   // brings the mix of bytes moved to -128..127 back
  V bias = Held(C32<V, 0x80808080u>());   // moves bytes to -128..127
  V ones = Held(C32<V, 0xFFFFFFFFu>());
  V spread;                            // byte 0 of each pixel into its four bytes
  NormalConstants() {
    static const int8_t kSpread[16] = {0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12};
    spread = Held(Bytes16<V>(kSpread));
  }
  static TVHAL_PIXEL_ROWS_INLINE V Held(V v) {
    __asm__("" : "+x"(v));
    return v;
  }
};

// (d * (255 - r) + s * r) / 255 for every byte, r the share of each byte. With d and s moved to -128..127 the two
// products and their sum fit a signed 16-bit lane (one multiply-add of bytes), and 128 * 255 moves the sum back.
TVHAL_PIXEL_ROWS_INLINE V MixBytes(V d, V s, V r, const NormalConstants& k) {
  const V back = Xor(d, k.bias), src = Xor(s, k.bias);
  const V r_inverse = Xor(r, k.ones);
  const V lo = Div255(Add16(MulAddUS8(UnpLo8(r_inverse, r), UnpLo8(back, src)), k.offset), k.reciprocal);
  const V hi = Div255(Add16(MulAddUS8(UnpHi8(r_inverse, r), UnpHi8(back, src)), k.offset), k.reciprocal);
  return PackUs16(lo, hi);
}

// The pixels d mixed toward the source colours s by the shares r | ra << 24 of NormalShares, with the result
// alphas ra in byte 3.
TVHAL_PIXEL_ROWS_INLINE V NormalMix(V d, V s, V shares, const NormalConstants& k) {
  return Blend(MixBytes(d, s, Shuf8(shares, k.spread), k), shares, k.opaque);
}

// The same over an opaque backdrop, where the share is sa and the result alpha 255.
TVHAL_PIXEL_ROWS_INLINE V OpaqueMix(V d, V s, V sa, const NormalConstants& k) {
  return Or(MixBytes(d, s, Shuf8(sa, k.spread), k), k.opaque);
}

// r | ra << 24 in each 32-bit lane, for source alphas sa over the pixels d.
TVHAL_PIXEL_ROWS_INLINE V NormalShares(V d, V sa, const NormalConstants& k) {
  const V ba = Srl32<24>(d);
  const V ra = Sub32(Add32(sa, ba), Div255(Mul16(ba, sa), k.reciprocal));
  const V r = MinU32(FromF(DivF(ToF(Mul16(sa, k.k255)), ToF(ra))), k.k255);
  return Or(r, Sll32<24>(ra));
}

TVHAL_PIXEL_ROWS_INLINE V SourceColors(const PixelSource& from, int32_t i) { return Ld<V>(from.src + 4 * i); }
TVHAL_PIXEL_ROWS_INLINE V SourceColors(const MaskSource& from, int32_t) { return from.color; }

// With kCheck, whether a group's sources are all opaque (*stored: the group is stored at once) or all uncovered
// (*stored: when the pixels d all have alpha, so that nothing changes there); sa is 255 exactly where its low
// byte is all ones.
template <bool kCheck>
TVHAL_PIXEL_ROWS_INLINE bool Uniform(uint8_t* dest, V s, V sa, V d, const NormalConstants& k, bool* stored) {
  *stored = false;
  if constexpr (kCheck) {
    if (AllSet(sa, k.k255)) {
      St(dest, Or(s, k.opaque));
      *stored = true;
      return true;
    }
    if (NoneSet(sa, sa)) {
      *stored = NoneSet(CmpEq32(And(d, k.opaque), Zero<V>()), k.opaque);
      return true;
    }
  }
  return false;
}

// One group on its own. The result tells whether its sources were all opaque or all uncovered.
template <bool kClip, bool kCheck, class Source>
TVHAL_PIXEL_ROWS_INLINE bool NormalGroup(uint8_t* dest, const Source& from, const uint8_t* clip, int32_t i,
                                         const NormalConstants& k) {
  V s, sa;
  LoadSource<kClip>(from, clip, i, &s, &sa);
  const V d = Ld<V>(dest);
  bool stored;
  const bool uniform = Uniform<kCheck>(dest, s, sa, d, k, &stored);
  if (stored) return uniform;
  if (AllSet(d, k.opaque)) St(dest, OpaqueMix(d, s, sa, k));
  else St(dest, NormalMix(d, s, NormalShares(d, sa, k), k));
  return uniform;
}

// The first pass over four groups: each group's sources tested (kCheck), then over an opaque backdrop
// (kOpaqueBacks) the group mixed at once, otherwise its shares worked out for the second pass; done[g] tells
// whether group g is finished.
template <bool kClip, bool kCheck, bool kOpaqueBacks, class Source>
TVHAL_PIXEL_ROWS_INLINE bool FirstPass(uint8_t* dest, const Source& from, const uint8_t* clip, int32_t i,
                                       const NormalConstants& k, V* shares, bool* done) {
  bool uniform = false;
#pragma GCC unroll 4
  for (int g = 0; g < 4; ++g) {
    uint8_t* p = dest + 4 * kPixels * g;
    V s, sa;
    LoadSource<kClip>(from, clip, i + kPixels * g, &s, &sa);
    const V d = Ld<V>(p);
    uniform |= Uniform<kCheck>(p, s, sa, d, k, &done[g]);
    if (!kOpaqueBacks) shares[g] = NormalShares(d, sa, k);
    else if (!done[g]) St(p, OpaqueMix(d, s, sa, k));
  }
  return uniform;
}

// Four groups in two passes (over an opaque backdrop in one). The result tells whether the sources of one of them
// were all opaque or all uncovered.
template <bool kClip, bool kCheck, class Source>
TVHAL_PIXEL_ROWS_INLINE bool NormalBlock(uint8_t* dest, const Source& from, const uint8_t* clip, int32_t i,
                                         const NormalConstants& k) {
  V shares[4];
  bool done[4];
  const V backs = And(And(Ld<V>(dest), Ld<V>(dest + 4 * kPixels)),
                      And(Ld<V>(dest + 8 * kPixels), Ld<V>(dest + 12 * kPixels)));
  if (AllSet(backs, k.opaque)) return FirstPass<kClip, kCheck, true>(dest, from, clip, i, k, shares, done);
  const bool uniform = FirstPass<kClip, kCheck, false>(dest, from, clip, i, k, shares, done);
#pragma GCC unroll 4
  for (int g = 0; g < 4; ++g) {
    if (kCheck && done[g]) continue;
    uint8_t* p = dest + 4 * kPixels * g;
    St(p, NormalMix(Ld<V>(p), SourceColors(from, i + kPixels * g), shares[g], k));
  }
  return uniform;
}

// Whether the sources of four groups in a row are all opaque (a mask: all covered at full alpha), so that they
// are stored at once.
TVHAL_PIXEL_ROWS_INLINE bool FourOpaque(const PixelSource& from, int32_t i) {
  const uint8_t* p = from.src + 4 * i;
  const V all = And(And(Ld<V>(p), Ld<V>(p + 4 * kPixels)), And(Ld<V>(p + 8 * kPixels), Ld<V>(p + 12 * kPixels)));
  return AllSet(all, C32<V, 0xFF000000u>());
}
TVHAL_PIXEL_ROWS_INLINE void StoreFourOpaque(uint8_t* dest, const PixelSource& from, int32_t i) {
  const uint8_t* p = from.src + 4 * i;
  const V opaque = C32<V, 0xFF000000u>();
  for (int g = 0; g < 4; ++g) St(dest + 4 * kPixels * g, Or(Ld<V>(p + 4 * kPixels * g), opaque));
}
TVHAL_PIXEL_ROWS_INLINE bool FourOpaque(const MaskSource& from, int32_t i) {
  if (!AllSet(from.alpha, C32<V, 255>())) return false;
  return AllSet(Ld<V>(from.mask + i), C32<V, 0xFFFFFFFFu>());
}
TVHAL_PIXEL_ROWS_INLINE void StoreFourOpaque(uint8_t* dest, const MaskSource& from, int32_t) {
  const V opaque = Or(from.color, C32<V, 0xFF000000u>());
  for (int g = 0; g < 4; ++g) St(dest + 4 * kPixels * g, opaque);
}

// Whether four groups in a row are uncovered over pixels that all have alpha, so that nothing changes there.
TVHAL_PIXEL_ROWS_INLINE bool AllHaveAlpha(const uint8_t* dest) {
  const V alpha = C32<V, 0xFF000000u>();
  V clear = Zero<V>();
  for (int g = 0; g < 4; ++g) clear = Or(clear, CmpEq32(And(Ld<V>(dest + 4 * kPixels * g), alpha), Zero<V>()));
  return NoneSet(clear, clear);
}
TVHAL_PIXEL_ROWS_INLINE bool FourUncovered(const uint8_t* dest, const PixelSource& from, int32_t i) {
  const uint8_t* p = from.src + 4 * i;
  const V any = Or(Or(Ld<V>(p), Ld<V>(p + 4 * kPixels)), Or(Ld<V>(p + 8 * kPixels), Ld<V>(p + 12 * kPixels)));
  return NoneSet(any, C32<V, 0xFF000000u>()) && AllHaveAlpha(dest);
}
TVHAL_PIXEL_ROWS_INLINE bool FourUncovered(const uint8_t* dest, const MaskSource& from, int32_t i) {
  return NoneSet(Ld<V>(from.mask + i), C32<V, 0xFFFFFFFFu>()) && AllHaveAlpha(dest);
}

// Whole groups in place under Normal (width a multiple of kPixels).
template <bool kClip, class Source>
void NormalRow(uint8_t* dest, const Source from, int32_t width, const uint8_t* clip) {
  const NormalConstants k;
  // Without clip, whether the last block was stored or skipped at once or held a group of all opaque or all
  // uncovered sources.
  bool near_run = true;
  int32_t i = 0;
  for (; i + 4 * kPixels <= width; i += 4 * kPixels) {
    if (!kClip) {
      if (FourOpaque(from, i)) {
        StoreFourOpaque(dest + 4 * i, from, i);
        near_run = true;
        continue;
      }
      if (FourUncovered(dest + 4 * i, from, i)) {
        near_run = true;
        continue;
      }
    }
    if (kClip || near_run) near_run = NormalBlock<kClip, true>(dest + 4 * i, from, clip, i, k);
    else NormalBlock<kClip, false>(dest + 4 * i, from, clip, i, k);
  }
  for (; i < width; i += kPixels) NormalGroup<kClip, true>(dest + 4 * i, from, clip, i, k);
}

// Whole groups of a row in place, under Normal or a blend.
template <class Op, bool kClip, class Source>
TVHAL_PIXEL_ROWS_INLINE void Groups(uint8_t* dest, const Source& from, int32_t width, const uint8_t* clip) {
  if constexpr (Op::kTakesSource) NormalRow<kClip>(dest, from, width, clip);
  else BlendRow<Op, kClip>(dest, from, width, clip);
}

// Fewer than kPixels pixels through one group of copies padded with zeros: the same arithmetic as in place, and
// nothing outside the rows read or written.
// The first n (0..8) bytes at p in the low bytes of a word, the others 0.
TVHAL_PIXEL_ROWS_INLINE uint64_t LdBytes(const uint8_t* p, int32_t n) {
  uint64_t word = 0;
  for (int32_t j = 0; j < n; ++j) word |= static_cast<uint64_t>(p[j]) << (8 * j);
  return word;
}
// The padded bytes of a clip row (up to 8 of them a word).
TVHAL_PIXEL_ROWS_INLINE void PadBytes(uint8_t (&to)[8], const uint8_t* from, int32_t count) {
  const uint64_t word = LdBytes(from, count);
  std::memcpy(to, &word, 8);
}

template <class Op, bool kClip>
void PaddedGroup(uint8_t* dest, const PixelSource& from, const uint8_t* clip, int32_t count) {
  alignas(32) uint8_t d[4 * kPixels], s[4 * kPixels];
  uint8_t c[8] = {};
  St(d, LdPixels<V>(dest, count));
  St(s, LdPixels<V>(from.src, count));
  if (kClip) PadBytes(c, clip, count);
  Groups<Op, kClip>(d, PixelSource{s}, kPixels, c);
  StPixels(dest, Ld<V>(d), count);
}

template <class Op, bool kClip>
void PaddedGroup(uint8_t* dest, const MaskSource& from, const uint8_t* clip, int32_t count) {
  alignas(32) uint8_t d[4 * kPixels];
  uint8_t m[8], c[8] = {};
  St(d, LdPixels<V>(dest, count));
  PadBytes(m, from.mask, count);
  if (kClip) PadBytes(c, clip, count);
  Groups<Op, kClip>(d, MaskSource{m, from.color, from.alpha}, kPixels, c);
  StPixels(dest, Ld<V>(d), count);
}

TVHAL_PIXEL_ROWS_INLINE PixelSource Advance(const PixelSource& from, int32_t n) { return PixelSource{from.src + 4 * n}; }
TVHAL_PIXEL_ROWS_INLINE MaskSource Advance(const MaskSource& from, int32_t n) { return MaskSource{from.mask + n, from.color, from.alpha}; }
// The same source a number of bytes further on (the next row of an area).
TVHAL_PIXEL_ROWS_INLINE PixelSource Skip(const PixelSource& from, intptr_t bytes) {
  return PixelSource{from.src + bytes};
}
TVHAL_PIXEL_ROWS_INLINE MaskSource Skip(const MaskSource& from, intptr_t bytes) {
  return MaskSource{from.mask + bytes, from.color, from.alpha};
}

// From this width on, a row's stores are aligned first: below it, the padded group that aligns them costs more
// than the unaligned stores it saves.
constexpr int32_t kAlignFrom = 1024;

// A row: long rows first the pixels up to a vector-aligned destination, then whole groups, then the rest, the
// first and last pixels through padded groups.
template <class Op, bool kClip, class Source>
void AlignedRow(uint8_t* dest, const Source& from, int32_t width, const uint8_t* clip) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(dest);
  int32_t head = width >= kAlignFrom && address % 4 == 0
                     ? static_cast<int32_t>((sizeof(V) - address % sizeof(V)) % sizeof(V) / 4)
                     : 0;
  if (head > width) head = width;
  if (head > 0) PaddedGroup<Op, kClip>(dest, from, clip, head);
  const int32_t body = (width - head) - (width - head) % kPixels;
  Groups<Op, kClip>(dest + 4 * head, Advance(from, head), body, kClip ? clip + head : clip);
  const int32_t rest = width - head - body;
  if (rest > 0)
    PaddedGroup<Op, kClip>(dest + 4 * (head + body), Advance(from, head + body), kClip ? clip + head + body : clip,
                           rest);
}

// The rows of an area, the blend and the clip chosen once.
template <class Op, bool kClip, class Source>
void AreaRows(const TVHAL_PixelArea& area, Source from) {
  uint8_t* dest = area.dest;
  const uint8_t* clip = area.clip;
  for (int32_t y = 0; y < area.height; ++y) {
    AlignedRow<Op, kClip>(dest, from, area.width, clip);
    dest += area.destPitch;
    from = Skip(from, area.srcPitch);
    if (kClip) clip += area.clipPitch;
  }
}

void ArgbOverArgb(const TVHAL_PixelArea& area, int32_t blend) {
  if (area.width <= 0) return;
  WithOp(blend, [&](auto op) {
    using Op = decltype(op);
    if (area.clip) AreaRows<Op, true>(area, PixelSource{area.src});
    else AreaRows<Op, false>(area, PixelSource{area.src});
  });
}

void MaskOverArgb(const TVHAL_PixelArea& area, int32_t mask_alpha, const uint8_t* color, int32_t blend) {
  if (area.width <= 0) return;
  const V colour = Set32<V>(static_cast<int32_t>(color[0] | color[1] << 8 | color[2] << 16));
  const V alpha = Set32<V>(mask_alpha);
  WithOp(blend, [&](auto op) {
    using Op = decltype(op);
    if (area.clip) AreaRows<Op, true>(area, MaskSource{area.src, colour, alpha});
    else AreaRows<Op, false>(area, MaskSource{area.src, colour, alpha});
  });
}

// Opaque destinations: 4-byte pixels whose fourth byte is kept, or 3-byte pixels. A group of kPixels of them is
// held as 4-byte pixels (the fourth byte 0 for 3-byte ones) while it is worked on.
template <int kBpp>
struct OpaqueDest;

template <>
struct OpaqueDest<4> {
  static TVHAL_PIXEL_ROWS_INLINE V Load(const uint8_t* p) { return Ld<V>(p); }
  // The colour bytes of `colours` with the fourth bytes of `old`.
  static TVHAL_PIXEL_ROWS_INLINE void Store(uint8_t* p, V old, V colours) {
    St(p, Blend(colours, old, C32<V, 0xFF000000u>()));
  }
  static TVHAL_PIXEL_ROWS_INLINE void StoreColours(uint8_t* p, V colours) { Store(p, Ld<V>(p), colours); }
};

template <>
struct OpaqueDest<3> {
  // Byte i of every three moved into pixel lanes, and back.
  static TVHAL_PIXEL_ROWS_INLINE V Spread() {
    static const int8_t kSpread[16] = {0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1};
    return Bytes16<V>(kSpread);
  }
  static TVHAL_PIXEL_ROWS_INLINE V Pack() {
    static const int8_t kPack[16] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1};
    return Bytes16<V>(kPack);
  }
#if TVHAL_PIXEL_ROWS_WIDE
  // 24 bytes: the first four pixels in the low half, the next four in the high half.
  static TVHAL_PIXEL_ROWS_INLINE V Load(const uint8_t* p) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
    return Shuf8(_mm256_set_m128i(_mm_alignr_epi8(hi, lo, 12), lo), Spread());
  }
  static TVHAL_PIXEL_ROWS_INLINE void StoreColours(uint8_t* p, V colours) {
    const V packed = Shuf8(colours, Pack());
    const __m128i a = _mm256_castsi256_si128(packed), b = _mm256_extracti128_si256(packed, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm_srli_si128(b, 4));
  }
#else
  // 12 bytes.
  static TVHAL_PIXEL_ROWS_INLINE V Load(const uint8_t* p) {
    int32_t last;
    std::memcpy(&last, p + 8, 4);
    return Shuf8(_mm_insert_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), last, 2), Spread());
  }
  static TVHAL_PIXEL_ROWS_INLINE void StoreColours(uint8_t* p, V colours) {
    const V packed = Shuf8(colours, Pack());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
    const int32_t last = _mm_extract_epi32(packed, 2);
    std::memcpy(p + 8, &last, 4);
  }
#endif
  static TVHAL_PIXEL_ROWS_INLINE void Store(uint8_t* p, V, V colours) { StoreColours(p, colours); }
};

// One group of kPixels source pixels (at src, clip + i) over an opaque destination group at dest: each colour
// becomes (d (255 - a) + B a) / 255 with a the source alpha (times the clip / 255), B the blend of the source
// over d (the source itself under Normal).
template <class Op, bool kClip, int kDestBpp>
TVHAL_PIXEL_ROWS_INLINE void OpaqueGroup(uint8_t* dest, const uint8_t* src, const uint8_t* clip, int32_t i) {
  const V s = Ld<V>(src);
  V sa = Srl32<24>(s);
  if (kClip) sa = Div255(Mul16(Bytes32<V>(clip + i), sa));
  // Uncovered: nothing changes.
  if (NoneSet(sa, sa)) return;
  const V d = OpaqueDest<kDestBpp>::Load(dest);
  // Opaque under Normal: the source colours.
  if (Op::kTakesSource && AllSet(sa, C32<V, 255>())) {
    OpaqueDest<kDestBpp>::Store(dest, d, s);
    return;
  }
  OpaqueDest<kDestBpp>::Store(dest, d, Mix<Op, true>(s, d, sa));
}

// Whole groups (width a multiple of kPixels); under Normal without clip, runs of four opaque groups are copied
// and runs of four uncovered groups skipped.
template <class Op, bool kClip, int kDestBpp>
void OpaqueRow(uint8_t* dest, const uint8_t* src, int32_t width, const uint8_t* clip) {
  int32_t i = 0;
  if (Op::kTakesSource && !kClip) {
    const V alpha = C32<V, 0xFF000000u>();
    for (; i + 4 * kPixels <= width; i += 4 * kPixels) {
      const uint8_t* p = src + 4 * i;
      const V s0 = Ld<V>(p), s1 = Ld<V>(p + 4 * kPixels), s2 = Ld<V>(p + 8 * kPixels), s3 = Ld<V>(p + 12 * kPixels);
      uint8_t* d = dest + kDestBpp * i;
      if (AllSet(And(And(s0, s1), And(s2, s3)), alpha)) {
        OpaqueDest<kDestBpp>::StoreColours(d, s0);
        OpaqueDest<kDestBpp>::StoreColours(d + kDestBpp * kPixels, s1);
        OpaqueDest<kDestBpp>::StoreColours(d + 2 * kDestBpp * kPixels, s2);
        OpaqueDest<kDestBpp>::StoreColours(d + 3 * kDestBpp * kPixels, s3);
        continue;
      }
      if (NoneSet(Or(Or(s0, s1), Or(s2, s3)), alpha)) continue;
      for (int g = 0; g < 4; ++g)
        OpaqueGroup<Op, kClip, kDestBpp>(d + kDestBpp * kPixels * g, p + 4 * kPixels * g, clip, i + g * kPixels);
    }
  }
  for (; i + kPixels <= width; i += kPixels) OpaqueGroup<Op, kClip, kDestBpp>(dest + kDestBpp * i, src + 4 * i, clip, i);
}

// Fewer than kPixels pixels through one group of copies padded with uncovered pixels.
template <class Op, bool kClip, int kDestBpp>
void OpaquePaddedGroup(uint8_t* dest, const uint8_t* src, const uint8_t* clip, int32_t count) {
  uint8_t d[4 * kPixels] = {}, s[4 * kPixels] = {}, c[kPixels] = {};
  std::memcpy(d, dest, static_cast<size_t>(kDestBpp * count));
  std::memcpy(s, src, static_cast<size_t>(4 * count));
  if (kClip) std::memcpy(c, clip, static_cast<size_t>(count));
  OpaqueGroup<Op, kClip, kDestBpp>(d, s, c, 0);
  std::memcpy(dest, d, static_cast<size_t>(kDestBpp * count));
}

// A row: 4-byte destinations first up to a vector-aligned pixel, then whole groups, then the rest.
template <class Op, bool kClip, int kDestBpp>
void OpaqueAlignedRow(uint8_t* dest, const uint8_t* src, int32_t width, const uint8_t* clip) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(dest);
  int32_t head = kDestBpp == 4 && address % 4 == 0
                     ? static_cast<int32_t>((sizeof(V) - address % sizeof(V)) % sizeof(V) / 4)
                     : 0;
  if (head > width) head = width;
  if (head > 0) OpaquePaddedGroup<Op, kClip, kDestBpp>(dest, src, clip, head);
  const int32_t body = (width - head) - (width - head) % kPixels;
  OpaqueRow<Op, kClip, kDestBpp>(dest + kDestBpp * head, src + 4 * head, body, kClip ? clip + head : clip);
  const int32_t done = head + body;
  if (done < width)
    OpaquePaddedGroup<Op, kClip, kDestBpp>(dest + kDestBpp * done, src + 4 * done, kClip ? clip + done : clip,
                                           width - done);
}

void ArgbOverRgb(uint8_t* dest, const uint8_t* src, int32_t width, int32_t dest_bytes, const uint8_t* clip,
                 int32_t blend) {
  WithOp(blend, [&](auto op) {
    using Op = decltype(op);
    if (dest_bytes == 3) {
      if (clip) OpaqueAlignedRow<Op, true, 3>(dest, src, width, clip);
      else OpaqueAlignedRow<Op, false, 3>(dest, src, width, clip);
    } else {
      if (clip) OpaqueAlignedRow<Op, true, 4>(dest, src, width, clip);
      else OpaqueAlignedRow<Op, false, 4>(dest, src, width, clip);
    }
  });
}

// One group of kPixels source pixels over opaque 4-byte pixels under Normal, fourth bytes cleared: uncovered
// pixels keep their colours, opaque ones take the source's.
TVHAL_PIXEL_ROWS_INLINE void ClearingGroup(uint8_t* dest, const uint8_t* src) {
  const V colour = C32<V, 0x00FFFFFFu>();
  const V s = Ld<V>(src);
  const V sa = Srl32<24>(s);
  const V d = And(Ld<V>(dest), colour);
  if (NoneSet(sa, sa)) {
    St(dest, d);
  } else if (AllSet(sa, C32<V, 255>())) {
    St(dest, And(s, colour));
  } else {
    St(dest, And(Mix<TVHAL_SIMD_OpNormal, true>(s, d, sa), colour));
  }
}

void ArgbOverRgbClearing(uint8_t* dest, const uint8_t* src, int32_t width) {
  int32_t i = 0;
  for (; i + kPixels <= width; i += kPixels) ClearingGroup(dest + 4 * i, src + 4 * i);
  if (i < width) {
    // The rest through one group of copies padded with uncovered pixels.
    uint8_t d[4 * kPixels] = {}, s[4 * kPixels] = {};
    const size_t bytes = static_cast<size_t>(4 * (width - i));
    std::memcpy(d, dest + 4 * i, bytes);
    std::memcpy(s, src + 4 * i, bytes);
    ClearingGroup(d, s);
    std::memcpy(dest + 4 * i, d, bytes);
  }
}

const TVHAL_PixelRowKernels kKernels = {ArgbOverArgb, MaskOverArgb, ArgbOverRgb, ArgbOverRgbClearing};

}  // namespace

#endif  // TVHAL_TVHAL_PIXEL_ROWS_KERNELS_H
