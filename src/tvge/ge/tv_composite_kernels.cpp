/*
 * Compositing arithmetic for one chunk of planar pixels, where ColorPlanes holds three colour
 * planes and an alpha plane of kChunk 16-bit values. SeparableBlendPlanes picks a per-mode
 * function that fills a blended plane set from backdrop and source. OntoAlphaArithmetic and
 * OntoOpaqueArithmetic pick the routine that mixes the source, or the blended planes when the
 * blended flag is set, into the destination. Every runtime flag is resolved into a template
 * instantiation, so the per-value loops carry no flag branches.
 */
#include "tvge/ge/tv_composite_kernels.h"

namespace tvge_composite {

namespace {

// The blend of one channel value b of the backdrop with s of the source: the engine's TV_BlendChannel, and for
// Multiply, Screen, Darken, Lighten, Difference and Exclusion branch-free 16-bit forms of the same values, so that
// the loops over the planes vectorise.
template <int kBlend>
struct Channel {
  // Modes without a specialisation call the engine's per-channel blend directly.
  static uint16_t Blend(uint16_t b, uint16_t s) { return static_cast<uint16_t>(TV_BlendChannel(kBlend, b, s)); }
};

inline uint16_t Min(uint16_t a, uint16_t b) { return Select(a < b, a, b); }
inline uint16_t Max(uint16_t a, uint16_t b) { return Select(a > b, a, b); }

template <>
struct Channel<TVDIB_BLEND_MULTIPLY> {
  static uint16_t Blend(uint16_t b, uint16_t s) { return Mul255(b, s); }
};
template <>
struct Channel<TVDIB_BLEND_SCREEN> {
  // Computes b + s - bs/255. With b = s = 255 this gives 255 + 255 - 255 = 255, and with either
  // input 0 it returns the other, so the result stays within 0..255.
  static uint16_t Blend(uint16_t b, uint16_t s) { return static_cast<uint16_t>(b + s - Mul255(b, s)); }
};
template <>
struct Channel<TVDIB_BLEND_DARKEN> {
  static uint16_t Blend(uint16_t b, uint16_t s) { return Min(b, s); }
};
template <>
struct Channel<TVDIB_BLEND_LIGHTEN> {
  static uint16_t Blend(uint16_t b, uint16_t s) { return Max(b, s); }
};
template <>
struct Channel<TVDIB_BLEND_DIFFERENCE> {
  static uint16_t Blend(uint16_t b, uint16_t s) { return static_cast<uint16_t>(Max(b, s) - Min(b, s)); }
};
// b - 2*b*s/255 + s; 2*b*s reaches 130050, so the product is halved first: (2bs)/255 = bs/255*2 + (bs%255*2)/255.
template <>
struct Channel<TVDIB_BLEND_EXCLUSION> {
  static uint16_t Blend(uint16_t b, uint16_t s) {
    // b*s peaks at 65025, which still fits in 16 bits; only the doubled product would not.
    const uint16_t product = static_cast<uint16_t>(b * s);
    const uint16_t quotient = Div255(product);
    const uint16_t remainder = static_cast<uint16_t>(product - quotient * 255);
    // Example: b 200 and s 100 give product 20000, quotient 78 and remainder 110. Since 220 is
    // under 255, twice is 156 and the result is 200 + 100 - 156 = 144.
    const uint16_t twice = static_cast<uint16_t>(quotient * 2 + (remainder * 2 >= 255));
    return static_cast<uint16_t>(b + s - twice);
  }
};

template <int kBlend>
void BlendPlanes(const ColorPlanes& back, const ColorPlanes& src, ColorPlanes& blended) {
  // All kChunk entries are processed, including those past the last live pixel of a short chunk,
  // so every plane must be a full kChunk long.
  for (int i = 0; i < kChunk; ++i) {
    blended.c0[i] = Channel<kBlend>::Blend(back.c0[i], src.c0[i]);
    blended.c1[i] = Channel<kBlend>::Blend(back.c1[i], src.c1[i]);
    blended.c2[i] = Channel<kBlend>::Blend(back.c2[i], src.c2[i]);
  }
}

// The source alpha of each plane value, times the clip coverage; 255 throughout for an opaque source without a
// clip. Formed in a loop of its own, which keeps the arithmetic loops simple enough to vectorise.
template <bool kSrcAlpha, bool kClip>
inline void SourceAlphaPlane(const ColorPlanes& src, const uint16_t* clip, uint16_t* alpha) {
  for (int i = 0; i < kChunk; ++i) {
    uint16_t sa = kSrcAlpha ? src.a[i] : 255;
    if constexpr (kClip) sa = kSrcAlpha ? Mul255(clip[i], sa) : clip[i];
    alpha[i] = sa;
  }
}

template <bool kBlended, bool kSrcAlpha, bool kClip, bool kZeroBackTakesSource>
void OntoAlpha(const ColorPlanes& src, const ColorPlanes* blended, const uint16_t* clip, ColorPlanes& dest) {
  uint16_t alpha[kChunk];
  SourceAlphaPlane<kSrcAlpha, kClip>(src, clip, alpha);
  for (int i = 0; i < kChunk; ++i) {
    const uint16_t sa = alpha[i];
    const uint16_t ba = dest.a[i];
    uint16_t s0 = src.c0[i], s1 = src.c1[i], s2 = src.c2[i];
    if constexpr (kBlended) {
      // Over a transparent backdrop (ba 0) the colour used is the plain source, and over an opaque
      // one (ba 255) it is the blended value. In between, ba mixes the two.
      s0 = Lerp(s0, blended->c0[i], ba);
      s1 = Lerp(s1, blended->c1[i], ba);
      s2 = Lerp(s2, blended->c2[i], ba);
    }
    // The result alpha is the union of source and backdrop alpha. ratio is the source's share of
    // it, and moves each colour from backdrop toward source.
    const uint16_t ra = UnionAlpha(sa, ba);
    uint16_t ratio = SourceShare(sa, ra);
    // Where set, a transparent backdrop takes the source colour outright, whatever the coverage.
    if constexpr (kZeroBackTakesSource) ratio = Select(ba == 0, 255, ratio);
    dest.c0[i] = Lerp(dest.c0[i], s0, ratio);
    dest.c1[i] = Lerp(dest.c1[i], s1, ratio);
    dest.c2[i] = Lerp(dest.c2[i], s2, ratio);
    dest.a[i] = ra;
  }
}

template <bool kBlended, bool kSrcAlpha, bool kClip>
void OntoOpaque(const ColorPlanes& src, const ColorPlanes* blended, const uint16_t* clip, ColorPlanes& dest) {
  // The destination alpha plane is never touched here. Only the colours move toward the source or
  // blended values, by the coverage.
  const ColorPlanes& x = kBlended ? *blended : src;
  uint16_t alpha[kChunk];
  SourceAlphaPlane<kSrcAlpha, kClip>(src, clip, alpha);
  for (int i = 0; i < kChunk; ++i) {
    const uint16_t a = alpha[i];
    dest.c0[i] = Lerp(dest.c0[i], x.c0[i], a);
    dest.c1[i] = Lerp(dest.c1[i], x.c1[i], a);
    dest.c2[i] = Lerp(dest.c2[i], x.c2[i], a);
  }
}

template <bool kBlended, bool kSrcAlpha>
OntoAlphaFn OntoAlphaFor(bool clip, bool zero_back_takes_source) {
  // Each pair of flags selects one of four instantiations, so OntoAlphaArithmetic can return
  // sixteen variants and OntoOpaqueArithmetic eight.
  if (clip) {
    return zero_back_takes_source ? OntoAlpha<kBlended, kSrcAlpha, true, true>
                                  : OntoAlpha<kBlended, kSrcAlpha, true, false>;
  }
  return zero_back_takes_source ? OntoAlpha<kBlended, kSrcAlpha, false, true>
                                : OntoAlpha<kBlended, kSrcAlpha, false, false>;
}

template <bool kBlended>
OntoOpaqueFn OntoOpaqueFor(bool src_alpha, bool clip) {
  if (src_alpha) return clip ? OntoOpaque<kBlended, true, true> : OntoOpaque<kBlended, true, false>;
  return clip ? OntoOpaque<kBlended, false, true> : OntoOpaque<kBlended, false, false>;
}

}  // namespace

BlendPlanesFn SeparableBlendPlanes(int32_t blend_type) {
  switch (blend_type) {
    case TVDIB_BLEND_MULTIPLY: return BlendPlanes<TVDIB_BLEND_MULTIPLY>;
    case TVDIB_BLEND_SCREEN: return BlendPlanes<TVDIB_BLEND_SCREEN>;
    case TVDIB_BLEND_OVERLAY: return BlendPlanes<TVDIB_BLEND_OVERLAY>;
    case TVDIB_BLEND_DARKEN: return BlendPlanes<TVDIB_BLEND_DARKEN>;
    case TVDIB_BLEND_LIGHTEN: return BlendPlanes<TVDIB_BLEND_LIGHTEN>;
    case TVDIB_BLEND_COLORDODGE: return BlendPlanes<TVDIB_BLEND_COLORDODGE>;
    case TVDIB_BLEND_COLORBURN: return BlendPlanes<TVDIB_BLEND_COLORBURN>;
    case TVDIB_BLEND_HARDLIGHT: return BlendPlanes<TVDIB_BLEND_HARDLIGHT>;
    case TVDIB_BLEND_SOFTLIGHT: return BlendPlanes<TVDIB_BLEND_SOFTLIGHT>;
    case TVDIB_BLEND_DIFFERENCE: return BlendPlanes<TVDIB_BLEND_DIFFERENCE>;
    case TVDIB_BLEND_EXCLUSION: return BlendPlanes<TVDIB_BLEND_EXCLUSION>;
    // Any blend type not listed here yields null.
    default: return nullptr;
  }
}

OntoAlphaFn OntoAlphaArithmetic(bool blended, bool src_alpha, bool clip, bool zero_back_takes_source) {
  if (blended) {
    return src_alpha ? OntoAlphaFor<true, true>(clip, zero_back_takes_source)
                     : OntoAlphaFor<true, false>(clip, zero_back_takes_source);
  }
  return src_alpha ? OntoAlphaFor<false, true>(clip, zero_back_takes_source)
                   : OntoAlphaFor<false, false>(clip, zero_back_takes_source);
}

OntoOpaqueFn OntoOpaqueArithmetic(bool blended, bool src_alpha, bool clip) {
  return blended ? OntoOpaqueFor<true>(src_alpha, clip) : OntoOpaqueFor<false>(src_alpha, clip);
}

}  // namespace tvge_composite
