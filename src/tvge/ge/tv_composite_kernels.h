// The loops behind the engine's RGB row compositors, shared by the families in default and RGB byte order and by
// the source-converting compositors.
//
// The arithmetic is the engine's exact integer compositing: channels 0..255, truncating division by 255, result
// alpha sa + ba - ba*sa/255 and the source's share sa*255/ra. Where the short paths of a row function (a
// transparent pixel left alone, an opaque one copied) give the same values as the general formula, the general
// formula is used for every pixel, so that the loops have no branches.
//
// A row is worked through in chunks of kChunk pixels: the chunk is spread into planes of 16-bit values, the
// arithmetic runs over whole planes with unit strides (loops that the compiler vectorises), and the results are
// gathered back into the row. Only the spreading and gathering depend on the pixel layout; the arithmetic is
// chosen once per row. The whole-pixel blends (Hue, Saturation, Color, Luminosity) run pixel by pixel instead,
// and only for pixels that are really blended.
#ifndef TVGE_GE_TV_COMPOSITE_KERNELS_H
#define TVGE_GE_TV_COMPOSITE_KERNELS_H

#include <cstdint>
#include <type_traits>

#include "tvge/ge/tv_blend.h"

namespace tvge_composite {

// Where a row keeps its pixels' alpha: nowhere (opaque), in byte 3 of 4-byte pixels, or in a separate row.
enum AlphaAt { kOpaque, kInPixel, kInRow };

// Calls fn with a pixel size of 3 or 4 bytes as a compile-time constant (4 for anything but 3).
template <typename Fn>
inline void WithBytes(int32_t bytes, Fn&& fn) {
  if (bytes == 3) return fn(std::integral_constant<int, 3>());
  return fn(std::integral_constant<int, 4>());
}

inline bool IsNonSeparable(int32_t blend_type) {
  return blend_type >= TVDIB_BLEND_HUE && blend_type <= TVDIB_BLEND_LUMINOSITY;
}

// x / 255 for 0 <= x <= 65025, in 16-bit arithmetic: (x + 1 + x/256) / 256 with every step below 65536.
inline uint16_t Div255(uint16_t x) {
  const uint16_t t = static_cast<uint16_t>(x + 1 + (x >> 8));
  return static_cast<uint16_t>(t >> 8);
}

// (x * (255 - a) + y * a) / 255 for channels and an alpha of 0..255: the sum never exceeds 255 * 255, so it is
// formed in 16 bits.
inline uint16_t Lerp(uint16_t x, uint16_t y, uint16_t a) {
  return Div255(static_cast<uint16_t>(x * (255 - a) + y * a));
}

// x * y / 255 for values 0..255.
inline uint16_t Mul255(uint16_t x, uint16_t y) { return Div255(static_cast<uint16_t>(x * y)); }

// a when cond holds, else b, without a branch.
inline uint16_t Select(bool cond, uint16_t a, uint16_t b) {
  const uint16_t mask = static_cast<uint16_t>(-static_cast<int32_t>(cond));
  return static_cast<uint16_t>((a & mask) | (b & ~mask));
}

// The share of the source in the colour when source alpha sa meets result alpha ra: sa*255/ra, 0 when ra is 0.
// Both operands lie below 2^24, where the single-precision quotient truncates to the integer quotient.
inline uint16_t SourceShare(uint16_t sa, uint16_t ra) {
  const int32_t numerator = static_cast<int32_t>(sa) * 255;
  const int32_t denominator = static_cast<int32_t>(ra) | (ra == 0);
  return static_cast<uint16_t>(static_cast<int32_t>(static_cast<float>(numerator) / static_cast<float>(denominator)));
}

// Result alpha of source alpha sa over backdrop alpha ba.
inline uint16_t UnionAlpha(uint16_t sa, uint16_t ba) { return static_cast<uint16_t>(sa + ba - Mul255(ba, sa)); }

// Byte offsets of blue and red in a destination pixel.
template <bool kRgbOrder>
struct DestOrder {
  static constexpr int kBlue = kRgbOrder ? 2 : 0;
  static constexpr int kRed = kRgbOrder ? 0 : 2;
};

constexpr int kChunk = 64;

// One chunk of pixels as planes: blue, green, red, and alpha (or the fourth byte of an opaque 4-byte pixel).
struct ColorPlanes {
  uint16_t c0[kChunk];
  uint16_t c1[kChunk];
  uint16_t c2[kChunk];
  uint16_t a[kChunk];
};

// The blended colour B(backdrop, source) of every plane value for one separable blend type.
typedef void (*BlendPlanesFn)(const ColorPlanes& back, const ColorPlanes& src, ColorPlanes& blended);

// The plane blend of a separable type; null for Normal and the unassigned types, whose blended colour is the
// source's.
BlendPlanesFn SeparableBlendPlanes(int32_t blend_type);

// The arithmetic of one chunk onto a destination with alpha: dest planes (colour and alpha) are replaced by the
// composite of the source planes over them. blended holds B when the call blends, else null. clip holds the
// chunk's coverage (times the source alpha when the source has one, or as the source alpha when it has none).
// zero_back_takes_source: a backdrop of alpha 0 takes the source colour and alpha even where the source alpha is
// 0; otherwise such a pixel keeps its values.
typedef void (*OntoAlphaFn)(const ColorPlanes& src, const ColorPlanes* blended, const uint16_t* clip,
                            ColorPlanes& dest);
OntoAlphaFn OntoAlphaArithmetic(bool blended, bool src_alpha, bool clip, bool zero_back_takes_source);

// The arithmetic of one chunk onto an opaque destination: each colour becomes the destination's mixed with the
// source's (or B) at the source alpha (with the clip as above).
typedef void (*OntoOpaqueFn)(const ColorPlanes& src, const ColorPlanes* blended, const uint16_t* clip,
                             ColorPlanes& dest);
OntoOpaqueFn OntoOpaqueArithmetic(bool blended, bool src_alpha, bool clip);

// Spreads count pixels of kBpp bytes, colour bytes at kBlue, 1, kRed, into the planes; the fourth byte too
// when kWithFourth.
template <int kBpp, int kBlue, int kRed, bool kWithFourth>
inline void LoadPixels(ColorPlanes& planes, const uint8_t* row, int count) {
  for (int i = 0; i < count; ++i) {
    planes.c0[i] = row[i * kBpp + kBlue];
    planes.c1[i] = row[i * kBpp + 1];
    planes.c2[i] = row[i * kBpp + kRed];
    if constexpr (kWithFourth) planes.a[i] = row[i * kBpp + 3];
  }
}

template <int kBpp, int kBlue, int kRed, bool kWithFourth>
inline void StorePixels(uint8_t* row, const ColorPlanes& planes, int count) {
  for (int i = 0; i < count; ++i) {
    row[i * kBpp + kBlue] = static_cast<uint8_t>(planes.c0[i]);
    row[i * kBpp + 1] = static_cast<uint8_t>(planes.c1[i]);
    row[i * kBpp + kRed] = static_cast<uint8_t>(planes.c2[i]);
    if constexpr (kWithFourth) row[i * kBpp + 3] = static_cast<uint8_t>(planes.a[i]);
  }
}

inline void LoadBytes(uint16_t* plane, const uint8_t* row, int count) {
  for (int i = 0; i < count; ++i) plane[i] = row[i];
}

inline void StoreBytes(uint8_t* row, const uint16_t* plane, int count) {
  for (int i = 0; i < count; ++i) row[i] = static_cast<uint8_t>(plane[i]);
}

// The source alpha of pixel i, times the clip coverage when clipped.
template <int kSrcBpp, AlphaAt kSrcAlpha>
inline uint16_t SourceAlpha(const uint8_t* src, const uint8_t* src_alpha, const uint8_t* clip, int32_t i) {
  uint16_t sa = 255;
  if constexpr (kSrcAlpha == kInPixel) sa = src[i * kSrcBpp + 3];
  if constexpr (kSrcAlpha == kInRow) sa = src_alpha[i];
  if (clip) sa = kSrcAlpha == kOpaque ? clip[i] : Mul255(clip[i], sa);
  return sa;
}

// Spreads one chunk of a row (count pixels; kChunk when kFull, so that the loops have a constant count) into
// planes, runs the arithmetic, and gathers the destination back. A partial chunk starts from cleared planes.
template <int kSrcBpp, AlphaAt kSrcAlpha, int kDestBpp, AlphaAt kDestAlpha, bool kRgbOrder, bool kFull,
          typename Arithmetic>
inline void CompositeChunk(uint8_t* dest, const uint8_t* src, int count, const uint8_t* clip, uint8_t* dest_alpha,
                           const uint8_t* src_alpha, BlendPlanesFn blend, Arithmetic arithmetic) {
  constexpr int kBlue = DestOrder<kRgbOrder>::kBlue;
  constexpr int kRed = DestOrder<kRgbOrder>::kRed;
  const int n = kFull ? kChunk : count;
  ColorPlanes s;
  ColorPlanes d;
  ColorPlanes b;
  uint16_t c[kChunk];
  if constexpr (!kFull) {
    s = ColorPlanes();
    d = ColorPlanes();
    for (uint16_t& v : c) v = 0;
  }
  LoadPixels<kSrcBpp, 0, 2, kSrcAlpha == kInPixel>(s, src, n);
  if constexpr (kSrcAlpha == kInRow) LoadBytes(s.a, src_alpha, n);
  // The fourth byte of an opaque 4-byte destination is stored back as it was, so whole pixels are written.
  LoadPixels<kDestBpp, kBlue, kRed, kDestBpp == 4>(d, dest, n);
  if constexpr (kDestAlpha == kInRow) LoadBytes(d.a, dest_alpha, n);
  if (clip) LoadBytes(c, clip, n);
  if (blend) blend(d, s, b);
  arithmetic(s, blend ? &b : nullptr, clip ? c : nullptr, d);
  StorePixels<kDestBpp, kBlue, kRed, kDestBpp == 4>(dest, d, n);
  if constexpr (kDestAlpha == kInRow) StoreBytes(dest_alpha, d.a, n);
}

template <int kSrcBpp, AlphaAt kSrcAlpha, int kDestBpp, AlphaAt kDestAlpha, bool kRgbOrder, typename Arithmetic>
inline void CompositeChunks(uint8_t* dest, const uint8_t* src, int32_t width, const uint8_t* clip,
                            uint8_t* dest_alpha, const uint8_t* src_alpha, BlendPlanesFn blend,
                            Arithmetic arithmetic) {
  int32_t x = 0;
  for (; x + kChunk <= width; x += kChunk) {
    CompositeChunk<kSrcBpp, kSrcAlpha, kDestBpp, kDestAlpha, kRgbOrder, true>(
        dest + x * kDestBpp, src + x * kSrcBpp, kChunk, clip ? clip + x : nullptr,
        kDestAlpha == kInRow ? dest_alpha + x : nullptr, kSrcAlpha == kInRow ? src_alpha + x : nullptr, blend,
        arithmetic);
  }
  if (x < width) {
    CompositeChunk<kSrcBpp, kSrcAlpha, kDestBpp, kDestAlpha, kRgbOrder, false>(
        dest + x * kDestBpp, src + x * kSrcBpp, width - x, clip ? clip + x : nullptr,
        kDestAlpha == kInRow ? dest_alpha + x : nullptr, kSrcAlpha == kInRow ? src_alpha + x : nullptr, blend,
        arithmetic);
  }
}

// Composites a row onto a destination with alpha (byte 3 of 4-byte pixels, or 3-byte pixels with an alpha
// row). kZeroBackTakesSource as for OntoAlphaArithmetic.
template <int kSrcBpp, AlphaAt kSrcAlpha, AlphaAt kDestAlpha, bool kRgbOrder, bool kZeroBackTakesSource>
void CompositeOntoAlpha(uint8_t* dest, const uint8_t* src, int32_t width, const uint8_t* clip,
                        uint8_t* dest_alpha, const uint8_t* src_alpha, int32_t blend_type) {
  constexpr int kDestBpp = kDestAlpha == kInPixel ? 4 : 3;
  if (!IsNonSeparable(blend_type)) {
    const BlendPlanesFn blend = SeparableBlendPlanes(blend_type);
    const OntoAlphaFn arithmetic =
        OntoAlphaArithmetic(blend != nullptr, kSrcAlpha != kOpaque, clip != nullptr, kZeroBackTakesSource);
    CompositeChunks<kSrcBpp, kSrcAlpha, kDestBpp, kDestAlpha, kRgbOrder>(dest, src, width, clip, dest_alpha,
                                                                       src_alpha, blend, arithmetic);
    return;
  }
  constexpr int kBlue = DestOrder<kRgbOrder>::kBlue;
  constexpr int kRed = DestOrder<kRgbOrder>::kRed;
  for (int32_t i = 0; i < width; ++i) {
    const uint8_t* s = src + i * kSrcBpp;
    uint8_t* d = dest + i * kDestBpp;
    const uint16_t sa = SourceAlpha<kSrcBpp, kSrcAlpha>(src, src_alpha, clip, i);
    const uint16_t ba = kDestAlpha == kInPixel ? d[3] : dest_alpha[i];
    uint8_t* d_alpha = kDestAlpha == kInPixel ? d + 3 : dest_alpha + i;
    if (ba == 0 && kZeroBackTakesSource) {
      d[kBlue] = s[0];
      d[1] = s[1];
      d[kRed] = s[2];
      *d_alpha = static_cast<uint8_t>(sa);
      continue;
    }
    if (sa == 0) continue;
    const uint8_t back[3] = {d[kBlue], d[1], d[kRed]};
    int32_t blended[3];
    TV_BlendNonSeparable(blend_type, s, back, blended);
    const uint16_t ra = UnionAlpha(sa, ba);
    const uint16_t ratio = SourceShare(sa, ra);
    d[kBlue] = static_cast<uint8_t>(Lerp(back[0], Lerp(s[0], static_cast<uint16_t>(blended[0]), ba), ratio));
    d[1] = static_cast<uint8_t>(Lerp(back[1], Lerp(s[1], static_cast<uint16_t>(blended[1]), ba), ratio));
    d[kRed] = static_cast<uint8_t>(Lerp(back[2], Lerp(s[2], static_cast<uint16_t>(blended[2]), ba), ratio));
    *d_alpha = static_cast<uint8_t>(ra);
  }
}

// Composites a row onto an opaque destination of 3 or 4 bytes per pixel; the fourth byte keeps its value.
template <int kSrcBpp, AlphaAt kSrcAlpha, int kDestBpp, bool kRgbOrder>
void CompositeOntoOpaque(uint8_t* dest, const uint8_t* src, int32_t width, const uint8_t* clip,
                         const uint8_t* src_alpha, int32_t blend_type) {
  if (!IsNonSeparable(blend_type)) {
    const BlendPlanesFn blend = SeparableBlendPlanes(blend_type);
    const OntoOpaqueFn arithmetic = OntoOpaqueArithmetic(blend != nullptr, kSrcAlpha != kOpaque, clip != nullptr);
    CompositeChunks<kSrcBpp, kSrcAlpha, kDestBpp, kOpaque, kRgbOrder>(dest, src, width, clip, nullptr, src_alpha,
                                                                     blend, arithmetic);
    return;
  }
  constexpr int kBlue = DestOrder<kRgbOrder>::kBlue;
  constexpr int kRed = DestOrder<kRgbOrder>::kRed;
  for (int32_t i = 0; i < width; ++i) {
    const uint8_t* s = src + i * kSrcBpp;
    uint8_t* d = dest + i * kDestBpp;
    const uint16_t a = SourceAlpha<kSrcBpp, kSrcAlpha>(src, src_alpha, clip, i);
    if (a == 0) continue;
    const uint8_t back[3] = {d[kBlue], d[1], d[kRed]};
    int32_t blended[3];
    TV_BlendNonSeparable(blend_type, s, back, blended);
    d[kBlue] = static_cast<uint8_t>(Lerp(back[0], static_cast<uint16_t>(blended[0]), a));
    d[1] = static_cast<uint8_t>(Lerp(back[1], static_cast<uint16_t>(blended[1]), a));
    d[kRed] = static_cast<uint8_t>(Lerp(back[2], static_cast<uint16_t>(blended[2]), a));
  }
}

// Copies the colour of an opaque source and makes the destination opaque (alpha 255 in byte 3 or in the row).
template <int kSrcBpp, AlphaAt kDestAlpha, bool kRgbOrder>
void CopyOntoAlpha(uint8_t* dest, const uint8_t* src, int32_t width, uint8_t* dest_alpha) {
  constexpr int kDestBpp = kDestAlpha == kInPixel ? 4 : 3;
  constexpr int kBlue = DestOrder<kRgbOrder>::kBlue;
  constexpr int kRed = DestOrder<kRgbOrder>::kRed;
  for (int32_t i = 0; i < width; ++i) {
    const uint8_t* s = src + i * kSrcBpp;
    uint8_t* d = dest + i * kDestBpp;
    d[kBlue] = s[0];
    d[1] = s[1];
    d[kRed] = s[2];
    if constexpr (kDestAlpha == kInPixel) d[3] = 255;
  }
  if constexpr (kDestAlpha == kInRow) {
    for (int32_t i = 0; i < width; ++i) dest_alpha[i] = 255;
  }
}

// Copies the three colour bytes of each pixel; the fourth byte of 4-byte destinations keeps its value.
template <int kSrcBpp, int kDestBpp, bool kRgbOrder>
void CopyColors(uint8_t* dest, const uint8_t* src, int32_t width) {
  constexpr int kBlue = DestOrder<kRgbOrder>::kBlue;
  constexpr int kRed = DestOrder<kRgbOrder>::kRed;
  for (int32_t i = 0; i < width; ++i) {
    const uint8_t* s = src + i * kSrcBpp;
    uint8_t* d = dest + i * kDestBpp;
    d[kBlue] = s[0];
    d[1] = s[1];
    d[kRed] = s[2];
  }
}

}  // namespace tvge_composite

#endif  // TVGE_GE_TV_COMPOSITE_KERNELS_H
