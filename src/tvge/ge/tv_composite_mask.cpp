// Row compositors of 1-bpp and 8-bpp masks painted in one colour: the colour turned once into the destination's
// terms, the row functions for every destination format, and the line dispatch.
#include <emmintrin.h>

#include <cstring>

#include "tvcodec/codec/codec_cmyk.h"
#include "tvcodec/codec/codec_icc.h"
#include "tvge/ge/tv_composite_families.h"
#include "tvge/ge/tv_composite_kernels.h"
#include "tvge/ge/tv_scanline_compositor.h"
#include "tvhal/tvhal_pixel_rows.h"
#include "tvhal/tvhal_simdcomp.h"

using tvge_composite::AlphaAt;
using tvge_composite::BitAt;
using tvge_composite::BlendPlanesFn;
using tvge_composite::ColorPlanes;
using tvge_composite::kChunk;
using tvge_composite::kInPixel;
using tvge_composite::kInRow;
using tvge_composite::kOpaque;
using tvge_composite::Lerp;
using tvge_composite::Mul255;
using tvge_composite::OntoAlphaFn;
using tvge_composite::OntoOpaqueFn;
using tvge_composite::Select;
using tvge_composite::SourceShare;
using tvge_composite::UnionAlpha;

namespace {

// The coverage of a byte-mask value m: m * a0 / 255, or (c * m * a0 / 255) / 255 under clip value c.
inline uint16_t ByteCoverage(uint8_t m, int32_t mask_alpha) { return Mul255(m, static_cast<uint16_t>(mask_alpha)); }
// Multiplies all three factors in 32 bits (at most 255^3 = 16581375) and divides twice, truncating
// each time, which gives the same result as one truncating division by 65025. Example c = 128, m =
// 200, a0 = 255: 128*200*255 = 6528000, /255 = 25600, /255 = 100.
inline uint16_t ByteCoverage(uint8_t m, int32_t mask_alpha, uint8_t c) {
  return static_cast<uint16_t>(static_cast<uint32_t>(c) * m * static_cast<uint32_t>(mask_alpha) / 255 / 255);
}

// The coverage of pixel i: for an 8-bpp mask m * a0 / 255, or (c * m * a0 / 255) / 255 with a clip row; for a
// 1-bpp mask a0, or c * a0 / 255 with a clip row, and 0 with *covered false for a clear bit.
template <bool kBits>
inline uint16_t Coverage(const uint8_t* mask, int32_t src_left, int32_t mask_alpha, const uint8_t* clip_scan,
                         int32_t i, bool* covered) {
  // For a 1-bpp mask the bit that BitAt returns for pixel i decides coverage. A clear bit gives 0
  // and covered false, so callers that check covered can leave the pixel alone entirely.
  if constexpr (kBits) {
    *covered = BitAt(mask, src_left, i);
    if (!*covered) return 0;
    // A set bit covers at the full mask alpha, scaled by the clip value when there is a clip row.
    // Example c = 128, a0 = 200: Div255(25600) = (25600 + 1 + 100) >> 8 = 100.
    return clip_scan ? Mul255(clip_scan[i], static_cast<uint16_t>(mask_alpha)) : static_cast<uint16_t>(mask_alpha);
  } else {
    *covered = true;
    // Every byte-mask pixel counts as covered, even where m is 0, so the alpha-destination paths
    // below also reach their transparent-backdrop case for m = 0.
    return clip_scan ? ByteCoverage(mask[i], mask_alpha, clip_scan[i]) : ByteCoverage(mask[i], mask_alpha);
  }
}

// Adds the coverage to an 8-bpp mask row as a union of alphas, d' = sa + d - d*sa/255. An
// uncovered pixel has sa 0, which leaves d as it was, so no test is needed. Example sa = 128, d =
// 100: Mul255 gives 50, so the result is 128 + 100 - 50 = 178.
template <bool kBits>
void MaskOntoMask(uint8_t* dest_scan, const uint8_t* mask, int32_t src_left, int32_t mask_alpha, int32_t width,
                  const uint8_t* clip_scan) {
  for (int32_t i = 0; i < width; ++i) {
    bool covered;
    // Only sa is used here, because the union with 0 is the identity.
    const uint16_t sa = Coverage<kBits>(mask, src_left, mask_alpha, clip_scan, i, &covered);
    dest_scan[i] = static_cast<uint8_t>(UnionAlpha(sa, dest_scan[i]));
  }
}

// Mixes the gray level into an opaque gray row at the coverage as alpha. Lerp with sa 0 returns
// the destination byte unchanged (x*255/255), so uncovered pixels need no branch. Example:
// destination 0, gray 255, sa 128 gives Div255(32640) = 128.
template <bool kBits>
void MaskOntoGray(uint8_t* dest_scan, const uint8_t* mask, int32_t src_left, int32_t mask_alpha, int32_t gray,
                  int32_t width, const uint8_t* clip_scan) {
  for (int32_t i = 0; i < width; ++i) {
    bool covered;
    const uint16_t sa = Coverage<kBits>(mask, src_left, mask_alpha, clip_scan, i, &covered);
    dest_scan[i] = static_cast<uint8_t>(Lerp(dest_scan[i], static_cast<uint16_t>(gray), sa));
  }
}

// Gray with an alpha row. An uncovered bit leaves the pixel. A transparent backdrop takes the gray
// at alpha sa, even when sa is 0. Otherwise a zero coverage leaves the pixel, and any other value
// sets the union alpha and moves the gray toward the source by its share of that alpha.
template <bool kBits>
void MaskOntoGraya(uint8_t* dest_scan, const uint8_t* mask, int32_t src_left, int32_t mask_alpha, int32_t gray,
                   int32_t width, const uint8_t* clip_scan, uint8_t* dest_alpha_scan) {
  for (int32_t i = 0; i < width; ++i) {
    bool covered;
    const uint16_t sa = Coverage<kBits>(mask, src_left, mask_alpha, clip_scan, i, &covered);
    if (!covered) continue;
    const uint16_t ba = dest_alpha_scan[i];
    if (ba == 0) {
      dest_scan[i] = static_cast<uint8_t>(gray);
      dest_alpha_scan[i] = static_cast<uint8_t>(sa);
      continue;
    }
    if (sa == 0) continue;
    // Example sa = 128, ba = 255: ra = 128 + 255 - 128 = 255, and the share is 128*255/255 = 128,
    // so the gray moves halfway. With sa = 255 the share is 255 and the pixel takes the gray
    // outright.
    const uint16_t ra = UnionAlpha(sa, ba);
    dest_alpha_scan[i] = static_cast<uint8_t>(ra);
    dest_scan[i] = static_cast<uint8_t>(Lerp(dest_scan[i], static_cast<uint16_t>(gray), SourceShare(sa, ra)));
  }
}

// The colour layouts MaskOntoColor handles. Argb has 4-byte pixels with alpha in byte 3. Rgba has
// 3-byte pixels with a separate alpha row. Rgb has 3 or 4 bytes per pixel as dest_Bpp says. Cmyk
// has 4-byte pixels, and Cmyka has 4-byte pixels with a separate alpha row.
enum MaskDest { kDestArgb, kDestRgba, kDestRgb, kDestCmyk, kDestCmyka };

// The blended colour of the mask colour over one destination pixel. For RGB pixels color and back are in the
// destination's byte order (kBlue, 1, kRed); for CMYK pixels C, M, Y, K.
template <MaskDest kDest, int kBlue, int kRed>
inline void BlendedColor(int32_t blend_type, const uint16_t* color, const uint8_t* back, int32_t* blended) {
  // CMYK pixels are handed to BlendCmyk as four bytes in C, M, Y, K order, for every blend type.
  if constexpr (kDest == kDestCmyk || kDest == kDestCmyka) {
    const uint8_t src[4] = {static_cast<uint8_t>(color[0]), static_cast<uint8_t>(color[1]),
                            static_cast<uint8_t>(color[2]), static_cast<uint8_t>(color[3])};
    tvge_composite::BlendCmyk(blend_type, src, back, blended);
  } else if (blend_type >= TVDIB_BLEND_NONSEPARABLE) {
    const uint8_t src[3] = {static_cast<uint8_t>(color[kBlue]), static_cast<uint8_t>(color[1]),
                            static_cast<uint8_t>(color[kRed])};
    const uint8_t dst[3] = {back[kBlue], back[1], back[kRed]};
    int32_t bgr[3];
    TV_BlendNonSeparable(blend_type, src, dst, bgr);
    blended[kBlue] = bgr[0];
    blended[1] = bgr[1];
    blended[kRed] = bgr[2];
  } else {
    // Separable blends work per channel, so the channels need no reordering. The backdrop channel
    // is passed first and the mask colour second.
    for (int c = 0; c < 3; ++c) blended[c] = TV_BlendChannel(blend_type, back[c], color[c]);
  }
}

// A colour destination, pixel by pixel. color holds the colour in the destination's byte order.
template <bool kBits, MaskDest kDest, bool kRgbOrder>
void MaskOntoColor(uint8_t* dest_scan, const uint8_t* mask, int32_t src_left, int32_t mask_alpha,
                   const uint16_t* color, int32_t width, int32_t blend_type, int32_t dest_Bpp,
                   const uint8_t* clip_scan, uint8_t* dest_alpha_scan) {
  // One template covers the RGB and CMYK layouts; these constants pick the channel count and where
  // alpha lives at compile time.
  constexpr bool kCmyk = kDest == kDestCmyk || kDest == kDestCmyka;
  constexpr int kChannels = kCmyk ? 4 : 3;
  constexpr bool kHasAlpha = kDest == kDestArgb || kDest == kDestRgba || kDest == kDestCmyka;
  constexpr int kBlue = kRgbOrder ? 2 : 0;
  constexpr int kRed = kRgbOrder ? 0 : 2;
  // Pixel stride: 4 for CMYK, CMYKA and ARGB, 3 for RGBA (whose alpha is in a row), and dest_Bpp
  // (3 or 4) for plain RGB.
  const int32_t stride = kCmyk || kDest == kDestArgb ? 4 : (kDest == kDestRgba ? 3 : dest_Bpp);
  for (int32_t i = 0; i < width; ++i) {
    bool covered;
    const uint16_t sa = Coverage<kBits>(mask, src_left, mask_alpha, clip_scan, i, &covered);
    // Only 1-bpp masks produce uncovered pixels; these are skipped without touching colour or
    // alpha.
    if (!covered) continue;
    uint8_t* d = dest_scan + i * stride;
    if constexpr (kHasAlpha) {
      // Alpha sits in byte 3 for ARGB; for RGBA and CMYKA it sits in the separate row at index i.
      uint8_t* d_alpha = kDest == kDestArgb ? d + 3 : dest_alpha_scan + i;
      const uint16_t ba = *d_alpha;
      // A fully transparent backdrop has no colour to blend with, so it takes the mask colour
      // outright at alpha sa. This also happens when sa is 0.
      if (ba == 0) {
        for (int c = 0; c < kChannels; ++c) d[c] = static_cast<uint8_t>(color[c]);
        *d_alpha = static_cast<uint8_t>(sa);
        continue;
      }
      // A zero coverage over a visible backdrop changes nothing, so colour and alpha are left as
      // they were.
      if (sa == 0) continue;
      const uint16_t ra = UnionAlpha(sa, ba);
      // The source's share of the result colour. Example sa = 64, ba = 255: ra = 255, share = 64.
      // With sa = 128 and ba = 128: ra = 128 + 128 - 64 = 192, share = 32640/192 = 170.
      const uint16_t ratio = SourceShare(sa, ra);
      // Normal blends straight toward the mask colour by the share; no blended colour is needed.
      if (blend_type == TVDIB_BLEND_NORMAL) {
        for (int c = 0; c < kChannels; ++c) d[c] = static_cast<uint8_t>(Lerp(d[c], color[c], ratio));
      } else {
        int32_t blended[4];
        // blended is filled in the same channel order as d and color, so index c lines up in the
        // loop below.
        BlendedColor<kDest, kBlue, kRed>(blend_type, color, d, blended);
        for (int c = 0; c < kChannels; ++c) {
          // Separable blends are weighted by the backdrop alpha; whole-pixel blends are not.
          const uint16_t x = blend_type >= TVDIB_BLEND_NONSEPARABLE
                                 ? static_cast<uint16_t>(blended[c])
                                 : Lerp(color[c], static_cast<uint16_t>(blended[c]), ba);
          // The mixed source colour x is then weighted into the backdrop by the source's share of
          // the result alpha, as in the Normal case.
          d[c] = static_cast<uint8_t>(Lerp(d[c], x, ratio));
        }
      }
      *d_alpha = static_cast<uint8_t>(ra);
    } else {
      // Opaque destinations have no alpha to combine, so the coverage itself is the mix weight,
      // and zero coverage is skipped.
      if (sa == 0) continue;
      if (blend_type == TVDIB_BLEND_NORMAL) {
        for (int c = 0; c < kChannels; ++c) d[c] = static_cast<uint8_t>(Lerp(d[c], color[c], sa));
      } else {
        int32_t blended[4];
        BlendedColor<kDest, kBlue, kRed>(blend_type, color, d, blended);
        // Both whole-pixel and separable blends apply their blended colour at the coverage
        // directly; with an opaque backdrop there is no backdrop alpha to weight by.
        for (int c = 0; c < kChannels; ++c) d[c] = static_cast<uint8_t>(Lerp(d[c], static_cast<uint16_t>(blended[c]), sa));
      }
    }
  }
}

// x / 255 in 32-bit lanes for 0 <= x <= 65025: (x + 1 + x/256) / 256.
inline __m128i Div255Lanes(__m128i x) {
  // Same steps as the scalar Div255 in four 32-bit lanes. Example x = 65025: 65025 + 1 + 254 =
  // 65280, >> 8 = 255.
  return _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(x, _mm_set1_epi32(1)), _mm_srli_epi32(x, 8)), 8);
}

// x * y for 32-bit lanes holding values below 256 (products below 65536): a 16-bit multiply suffices, the high
// halves being zero.
inline __m128i MulLanes(__m128i x, __m128i y) { return _mm_mullo_epi16(x, y); }

// (x * (255 - a) + y * a) / 255 in 32-bit lanes.
inline __m128i LerpLanes(__m128i x, __m128i y, __m128i a) {
  // a is at most 255, so both products stay below 65536 and their sum is at most 255*255, within
  // Div255Lanes' range.
  const __m128i inverse = _mm_sub_epi32(_mm_set1_epi32(255), a);
  return Div255Lanes(_mm_add_epi32(MulLanes(x, inverse), MulLanes(y, a)));
}

// The Normal blend of an 8-bpp mask onto 4-byte pixels with alpha in byte 3, four pixels at a time in 32-bit
// lanes and without branches: a transparent backdrop takes the colour at the coverage's alpha (share 255), an
// uncovered pixel keeps its values (share 0, alpha unchanged). The divisions are the scalar ones: the coverage
// with a clip, c*m*a0 / 65025, and the share sa*255 / ra both have operands below 2^24 and integer quotients at
// least 1/65025 away from a rounding step, so the single-precision quotient truncates to the integer one.
template <bool kClip>
void ByteMaskOntoArgbNormal(uint8_t* dest_scan, const uint8_t* mask, int32_t mask_alpha, const uint16_t* color,
                            int32_t width, const uint8_t* clip_scan) {
  // Broadcast constants: byte_mask isolates one byte of each 32-bit pixel, and a0, c0, c1 and c2
  // hold the mask alpha and the three destination-ordered colour bytes in every lane.
  const __m128i zero = _mm_setzero_si128();
  const __m128i byte_mask = _mm_set1_epi32(0xFF);
  const __m128i a0 = _mm_set1_epi32(mask_alpha);
  const __m128i c0 = _mm_set1_epi32(color[0]);
  const __m128i c1 = _mm_set1_epi32(color[1]);
  const __m128i c2 = _mm_set1_epi32(color[2]);
  // Despite the name this holds 65025.0, the divisor of the clipped coverage.
  const __m128 inverse_65025 = _mm_set1_ps(65025.0f);
  int32_t i = 0;
  for (; i + 4 <= width; i += 4) {
    int32_t m4;
    // Reads four mask bytes through memcpy, so the mask pointer needs no alignment.
    std::memcpy(&m4, mask + i, 4);
    // Widens the four bytes into four 32-bit lanes by interleaving with zero twice, first to 16
    // bits and then to 32.
    const __m128i m = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(m4), zero), zero);
    __m128i sa;
    if constexpr (kClip) {
      int32_t c4;
      std::memcpy(&c4, clip_scan + i, 4);
      const __m128i c = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(c4), zero), zero);
      // c*m is below 65536, so the 16-bit multiply holds it. Converting to float and multiplying
      // by a0 gives c*m*a0 exactly, since it stays below 2^24.
      const __m128 product = _mm_mul_ps(_mm_cvtepi32_ps(MulLanes(c, m)), _mm_cvtepi32_ps(a0));
      // Truncating the quotient by 65025 gives floor(c*m*a0/65025), which equals the scalar
      // two-step c*m*a0/255/255.
      sa = _mm_cvttps_epi32(_mm_div_ps(product, inverse_65025));
    } else {
      // Without a clip the coverage is m*a0/255, the same as the scalar Mul255.
      sa = Div255Lanes(MulLanes(m, a0));
    }
    uint8_t* d = dest_scan + i * 4;
    // Four 4-byte pixels are loaded unaligned as one 16-byte vector; each 32-bit lane is one pixel
    // with byte 0 in its low bits.
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    const __m128i b0 = _mm_and_si128(p, byte_mask);
    const __m128i b1 = _mm_and_si128(_mm_srli_epi32(p, 8), byte_mask);
    const __m128i b2 = _mm_and_si128(_mm_srli_epi32(p, 16), byte_mask);
    // Byte 3 is the top byte of the lane, so a shift of 24 gives the backdrop alpha without
    // masking.
    const __m128i ba = _mm_srli_epi32(p, 24);
    // Union alpha as in UnionAlpha: sa + ba - ba*sa/255.
    const __m128i ra = _mm_sub_epi32(_mm_add_epi32(sa, ba), Div255Lanes(MulLanes(ba, sa)));
    // All-ones lanes where the backdrop is transparent, for the select below.
    const __m128i back_clear = _mm_cmpeq_epi32(ba, zero);
    // In lanes where ra is 0, the compare's all-ones shifted right by 31 gives 1, so the divisor
    // becomes 1 there. This is the same ra | (ra == 0) as SourceShare, and it keeps the division
    // finite.
    const __m128i ra_nonzero = _mm_or_si128(ra, _mm_srli_epi32(_mm_cmpeq_epi32(ra, zero), 31));
    // sa*255 fits the 16-bit multiply. The float quotient is truncated to the integer share,
    // matching SourceShare.
    const __m128i share = _mm_cvttps_epi32(
        _mm_div_ps(_mm_cvtepi32_ps(MulLanes(sa, _mm_set1_epi32(255))), _mm_cvtepi32_ps(ra_nonzero)));
    // Transparent backdrops use a share of 255, otherwise the computed share applies. The two
    // differ only when ba and sa are both 0: then the share is 0/1 = 0, but the pixel still takes
    // the colour at alpha 0, as the scalar paths do.
    const __m128i ratio = _mm_or_si128(_mm_and_si128(back_clear, byte_mask), _mm_andnot_si128(back_clear, share));
    // Repacks the three mixed bytes into bits 0-7, 8-15 and 16-23 and the result alpha into bits
    // 24-31 of each lane.
    const __m128i out = _mm_or_si128(
        _mm_or_si128(LerpLanes(b0, c0, ratio), _mm_slli_epi32(LerpLanes(b1, c1, ratio), 8)),
        _mm_or_si128(_mm_slli_epi32(LerpLanes(b2, c2, ratio), 16), _mm_slli_epi32(ra, 24)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
  }
  // The last width % 4 pixels go through the scalar formulas. Example width 10: the vector loop
  // covers pixels 0 to 7, and this loop covers 8 and 9.
  for (; i < width; ++i) {
    const uint16_t sa = kClip ? ByteCoverage(mask[i], mask_alpha, clip_scan[i]) : ByteCoverage(mask[i], mask_alpha);
    uint8_t* d = dest_scan + i * 4;
    const uint16_t ba = d[3];
    const uint16_t ra = UnionAlpha(sa, ba);
    // The same branchless choice as the vector lanes: share 255 over a transparent backdrop, else
    // sa*255/ra.
    const uint16_t ratio = Select(ba == 0, 255, SourceShare(sa, ra));
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(Lerp(d[c], color[c], ratio));
    // Alpha is written even for zero coverage. There ra equals ba, so the byte keeps its value.
    d[3] = static_cast<uint8_t>(ra);
  }
}

// The coverage of n (at most kChunk) byte-mask pixels into a plane, cleared beyond n.
void ByteMaskCoverage(const uint8_t* mask, int32_t mask_alpha, const uint8_t* clip_scan, int32_t n,
                      uint16_t* coverage) {
  // The clip, when present, is folded into the coverage here. The plane arithmetic is therefore
  // later asked for no separate clip plane.
  if (clip_scan) {
    for (int32_t i = 0; i < n; ++i) coverage[i] = ByteCoverage(mask[i], mask_alpha, clip_scan[i]);
  } else {
    for (int32_t i = 0; i < n; ++i) coverage[i] = ByteCoverage(mask[i], mask_alpha);
  }
  // Zeroing the tail gives the unused lanes of a partial chunk zero source alpha, so the
  // whole-plane arithmetic runs over defined values.
  for (int32_t i = n; i < kChunk; ++i) coverage[i] = 0;
}

// A byte mask in one colour onto RGB pixels of kDestBpp bytes (alpha in byte 3, in a row, or none) under Normal
// or a separable blend, a chunk at a time through the plane arithmetic of the RGB rows: the source planes hold
// the colour, and the coverage as its alpha. A transparent backdrop takes the colour at the coverage's alpha.
template <int kDestBpp, AlphaAt kDestAlpha, bool kRgbOrder>
void ByteMaskOntoRgbPlanes(uint8_t* dest_scan, const uint8_t* mask, int32_t mask_alpha, int32_t r, int32_t g,
                           int32_t b, int32_t width, int32_t blend_type, const uint8_t* clip_scan,
                           uint8_t* dest_alpha_scan) {
  constexpr int kBlue = tvge_composite::DestOrder<kRgbOrder>::kBlue;
  constexpr int kRed = tvge_composite::DestOrder<kRgbOrder>::kRed;
  // Null for Normal and for types whose blended colour is the source's. In that case the
  // arithmetic runs without a blended plane.
  const BlendPlanesFn blend = tvge_composite::SeparableBlendPlanes(blend_type);
  // The source always has alpha here (the coverage), there is no clip plane, and a transparent
  // backdrop takes the source colour and alpha, matching MaskOntoColor. Both arithmetic functions
  // are chosen once per row.
  const OntoAlphaFn onto_alpha = tvge_composite::OntoAlphaArithmetic(blend != nullptr, true, false, true);
  const OntoOpaqueFn onto_opaque = tvge_composite::OntoOpaqueArithmetic(blend != nullptr, true, false);
  ColorPlanes s;
  // The colour planes of the source are the same for every chunk, so they are filled once; only
  // s.a is refilled per chunk. The planes are in blue, green, red order whatever the destination's
  // byte order.
  for (int i = 0; i < kChunk; ++i) {
    s.c0[i] = static_cast<uint16_t>(b);
    s.c1[i] = static_cast<uint16_t>(g);
    s.c2[i] = static_cast<uint16_t>(r);
  }
  ColorPlanes d;
  ColorPlanes blended;
  for (int32_t x = 0; x < width; x += kChunk) {
    // Example width 150: chunks of 64 at x = 0 and x = 64, then 22 pixels at x = 128.
    const int32_t n = width - x < kChunk ? width - x : kChunk;
    ByteMaskCoverage(mask + x, mask_alpha, clip_scan ? clip_scan + x : nullptr, n, s.a);
    // Only a partial chunk needs clearing, because a full chunk's loads overwrite every plane
    // entry they cover.
    if (n < kChunk) d = ColorPlanes();
    uint8_t* row = dest_scan + x * kDestBpp;
    // For 4-byte destinations the fourth byte is loaded into d.a. That is the alpha of ARGB, or
    // the opaque byte of a 32-bit RGB pixel, which is stored back as it was read.
    tvge_composite::LoadPixels<kDestBpp, kBlue, kRed, kDestBpp == 4>(d, row, n);
    if constexpr (kDestAlpha == kInRow) tvge_composite::LoadBytes(d.a, dest_alpha_scan + x, n);
    // The blended colour is computed from the backdrop planes d and the source planes s before the
    // arithmetic overwrites d.
    if (blend) blend(d, s, blended);
    // The destination's alpha layout picks the arithmetic at compile time.
    if constexpr (kDestAlpha == kOpaque) onto_opaque(s, blend ? &blended : nullptr, nullptr, d);
    else onto_alpha(s, blend ? &blended : nullptr, nullptr, d);
    // Only n pixels are written back, so lanes beyond a partial chunk never reach the row.
    tvge_composite::StorePixels<kDestBpp, kBlue, kRed, kDestBpp == 4>(row, d, n);
    if constexpr (kDestAlpha == kInRow) tvge_composite::StoreBytes(dest_alpha_scan + x, d.a, n);
  }
}

// The colour components in the byte order of an RGB destination (B, G, R, or R, G, B in RGB byte order).
template <bool kRgbOrder>
void RgbColor(int32_t r, int32_t g, int32_t b, uint16_t* color) {
  // Places blue and red where the destination keeps them; index 3 is zeroed so all four entries
  // are set, though the RGB paths read only three.
  color[kRgbOrder ? 2 : 0] = static_cast<uint16_t>(b);
  color[1] = static_cast<uint16_t>(g);
  color[kRgbOrder ? 0 : 2] = static_cast<uint16_t>(r);
  color[3] = 0;
}

// CMYK components keep C, M, Y, K order, which is the byte order MaskOntoColor reads for CMYK
// destinations.
void CmykColor(int32_t c, int32_t m, int32_t y, int32_t k, uint16_t* color) {
  color[0] = static_cast<uint16_t>(c);
  color[1] = static_cast<uint16_t>(m);
  color[2] = static_cast<uint16_t>(y);
  color[3] = static_cast<uint16_t>(k);
}

// A byte mask onto RGB destinations: four lanes at a time for Normal onto ARGB, the plane arithmetic for the other
// separable cases, pixel by pixel for the whole-pixel blends.
template <MaskDest kDest, bool kRgbOrder>
void ByteMaskOntoRgb(uint8_t* dest_scan, const uint8_t* mask, int32_t mask_alpha, int32_t r, int32_t g, int32_t b,
                     int32_t width, int32_t blend_type, int32_t dest_Bpp, const uint8_t* clip_scan,
                     uint8_t* dest_alpha_scan) {
  // Whole-pixel blends take the pixel-by-pixel path with a byte mask (no bit offset) for every RGB
  // layout.
  if (tvge_composite::IsNonSeparable(blend_type)) {
    uint16_t color[4];
    RgbColor<kRgbOrder>(r, g, b, color);
    MaskOntoColor<false, kDest, kRgbOrder>(dest_scan, mask, 0, mask_alpha, color, width, blend_type, dest_Bpp,
                                           clip_scan, dest_alpha_scan);
    return;
  }
  // ARGB alone has the four-lane and hardware-kernel routes, because its alpha sits inside each
  // 4-byte pixel.
  if constexpr (kDest == kDestArgb) {
    // The vector kernel of the instruction set in use, when there is one, for every separable blend.
    if (const TVHAL_MaskOverArgbFn kernel = TVHAL_PixelRows().maskOverArgb) {
      // The kernel gets the colour as three bytes already in destination order.
      uint16_t color[4];
      RgbColor<kRgbOrder>(r, g, b, color);
      const uint8_t bytes[3] = {static_cast<uint8_t>(color[0]), static_cast<uint8_t>(color[1]),
                                static_cast<uint8_t>(color[2])};
      kernel(TVHAL_PixelRow(dest_scan, mask, width, clip_scan), mask_alpha, bytes, blend_type);
      return;
    }
    // Without a kernel, Normal uses the SSE2 routine above, specialised on whether there is a clip
    // row.
    if (blend_type == TVDIB_BLEND_NORMAL) {
      uint16_t color[4];
      RgbColor<kRgbOrder>(r, g, b, color);
      if (clip_scan) ByteMaskOntoArgbNormal<true>(dest_scan, mask, mask_alpha, color, width, clip_scan);
      else ByteMaskOntoArgbNormal<false>(dest_scan, mask, mask_alpha, color, width, nullptr);
      return;
    }
    // Other separable blends onto ARGB go through the planes with alpha in byte 3.
    ByteMaskOntoRgbPlanes<4, kInPixel, kRgbOrder>(dest_scan, mask, mask_alpha, r, g, b, width, blend_type, clip_scan,
                                                  nullptr);
  } else if constexpr (kDest == kDestRgba) {
    // RGBA is 3-byte pixels with the alpha in dest_alpha_scan.
    ByteMaskOntoRgbPlanes<3, kInRow, kRgbOrder>(dest_scan, mask, mask_alpha, r, g, b, width, blend_type, clip_scan,
                                                dest_alpha_scan);
  } else {
    // Plain RGB turns dest_Bpp into a compile-time 3 or 4 (any value but 3 counts as 4). For
    // 4-byte pixels the fourth byte is stored back unchanged.
    tvge_composite::WithBytes(dest_Bpp, [&](auto bytes) {
      ByteMaskOntoRgbPlanes<decltype(bytes)::value, kOpaque, kRgbOrder>(dest_scan, mask, mask_alpha, r, g, b, width,
                                                                       blend_type, clip_scan, nullptr);
    });
  }
}

}  // namespace

// The byte-mask entry points pass a src_left of 0, because a byte mask's first byte is its first
// pixel.
void CompositeRow_ByteMask2Mask(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha, int32_t width,
                                const uint8_t* clip_scan) {
  MaskOntoMask<false>(dest_scan, src_scan, 0, mask_alpha, width, clip_scan);
}

void CompositeRow_ByteMask2Gray(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha, int32_t src_gray,
                                int32_t width, const uint8_t* clip_scan) {
  MaskOntoGray<false>(dest_scan, src_scan, 0, mask_alpha, src_gray, width, clip_scan);
}

void CompositeRow_ByteMask2Graya(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha,
                                 int32_t src_gray, int32_t width, const uint8_t* clip_scan,
                                 uint8_t* dest_alpha_scan) {
  MaskOntoGraya<false>(dest_scan, src_scan, 0, mask_alpha, src_gray, width, clip_scan, dest_alpha_scan);
}

void CompositeRow_ByteMask2Argb(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha, int32_t src_r,
                                int32_t src_g, int32_t src_b, int32_t width, int32_t blend_type,
                                const uint8_t* clip_scan) {
  // ARGB in default byte order: 4 bytes per pixel, alpha in byte 3, no alpha row.
  ByteMaskOntoRgb<kDestArgb, false>(dest_scan, src_scan, mask_alpha, src_r, src_g, src_b, width, blend_type, 4,
                                 clip_scan, nullptr);
}

void CompositeRow_ByteMask2Rgba(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha, int32_t src_r,
                                int32_t src_g, int32_t src_b, int32_t width, int32_t blend_type,
                                const uint8_t* clip_scan, uint8_t* dest_alpha_scan) {
  // RGBA passes a pixel size of 3 and the alpha row.
  ByteMaskOntoRgb<kDestRgba, false>(dest_scan, src_scan, mask_alpha, src_r, src_g, src_b, width, blend_type, 3,
                                 clip_scan, dest_alpha_scan);
}

void CompositeRow_ByteMask2Rgb(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha, int32_t src_r,
                               int32_t src_g, int32_t src_b, int32_t width, int32_t blend_type, int32_t dest_Bpp,
                               const uint8_t* clip_scan) {
  ByteMaskOntoRgb<kDestRgb, false>(dest_scan, src_scan, mask_alpha, src_r, src_g, src_b, width, blend_type, dest_Bpp,
                                 clip_scan, nullptr);
}

// CMYK destinations go pixel by pixel for every blend type, including Normal.
void CompositeRow_ByteMask2Cmyk(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha, int32_t src_c,
                                int32_t src_m, int32_t src_y, int32_t src_k, int32_t width, int32_t blend_type,
                                const uint8_t* clip_scan) {
  uint16_t color[4];
  CmykColor(src_c, src_m, src_y, src_k, color);
  MaskOntoColor<false, kDestCmyk, false>(dest_scan, src_scan, 0, mask_alpha, color, width, blend_type, 4, clip_scan,
                                         nullptr);
}

void CompositeRow_ByteMask2Cmyka(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha, int32_t src_c,
                                 int32_t src_m, int32_t src_y, int32_t src_k, int32_t width, int32_t blend_type,
                                 const uint8_t* clip_scan, uint8_t* dest_alpha_scan) {
  uint16_t color[4];
  CmykColor(src_c, src_m, src_y, src_k, color);
  MaskOntoColor<false, kDestCmyka, false>(dest_scan, src_scan, 0, mask_alpha, color, width, blend_type, 4,
                                          clip_scan, dest_alpha_scan);
}

// The RGB-byte-order variants differ only in placing red at byte 0 and blue at byte 2.
void CompositeRow_ByteMask2Argb_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha,
                                             int32_t src_r, int32_t src_g, int32_t src_b, int32_t width,
                                             int32_t blend_type, const uint8_t* clip_scan) {
  ByteMaskOntoRgb<kDestArgb, true>(dest_scan, src_scan, mask_alpha, src_r, src_g, src_b, width, blend_type, 4,
                                 clip_scan, nullptr);
}

void CompositeRow_ByteMask2Rgb_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha,
                                            int32_t src_r, int32_t src_g, int32_t src_b, int32_t width,
                                            int32_t blend_type, int32_t dest_Bpp, const uint8_t* clip_scan) {
  ByteMaskOntoRgb<kDestRgb, true>(dest_scan, src_scan, mask_alpha, src_r, src_g, src_b, width, blend_type, dest_Bpp,
                                 clip_scan, nullptr);
}

// Bit-mask entry points pass src_left, which BitAt uses with the pixel index to reach each pixel's
// bit.
void CompositeRow_BitMask2Mask(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha, int32_t src_left,
                               int32_t width, const uint8_t* clip_scan) {
  MaskOntoMask<true>(dest_scan, src_scan, src_left, mask_alpha, width, clip_scan);
}

void CompositeRow_BitMask2Gray(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha, int32_t src_gray,
                               int32_t src_left, int32_t width, const uint8_t* clip_scan) {
  MaskOntoGray<true>(dest_scan, src_scan, src_left, mask_alpha, src_gray, width, clip_scan);
}

void CompositeRow_BitMask2Graya(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha,
                                int32_t src_gray, int32_t src_left, int32_t width, const uint8_t* clip_scan,
                                uint8_t* dest_alpha_scan) {
  MaskOntoGraya<true>(dest_scan, src_scan, src_left, mask_alpha, src_gray, width, clip_scan, dest_alpha_scan);
}

void CompositeRow_BitMask2Argb(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha, int32_t src_r,
                               int32_t src_g, int32_t src_b, int32_t src_left, int32_t width, int32_t blend_type,
                               const uint8_t* clip_scan) {
  // Every bit-mask colour row takes the pixel-by-pixel path, for every blend type.
  uint16_t color[4];
  RgbColor<false>(src_r, src_g, src_b, color);
  MaskOntoColor<true, kDestArgb, false>(dest_scan, src_scan, src_left, mask_alpha, color, width, blend_type, 4,
                                        clip_scan, nullptr);
}

// RGBA with 3-byte pixels and the alpha row.
void CompositeRow_BitMask2Rgba(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha, int32_t src_r,
                               int32_t src_g, int32_t src_b, int32_t src_left, int32_t width, int32_t blend_type,
                               const uint8_t* clip_scan, uint8_t* dest_alpha_scan) {
  uint16_t color[4];
  RgbColor<false>(src_r, src_g, src_b, color);
  MaskOntoColor<true, kDestRgba, false>(dest_scan, src_scan, src_left, mask_alpha, color, width, blend_type, 3,
                                        clip_scan, dest_alpha_scan);
}

// dest_Bpp is used as the stride directly, so 3 and 4 both work.
void CompositeRow_BitMask2Rgb(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha, int32_t src_r,
                              int32_t src_g, int32_t src_b, int32_t src_left, int32_t width, int32_t blend_type,
                              int32_t dest_Bpp, const uint8_t* clip_scan) {
  uint16_t color[4];
  RgbColor<false>(src_r, src_g, src_b, color);
  MaskOntoColor<true, kDestRgb, false>(dest_scan, src_scan, src_left, mask_alpha, color, width, blend_type,
                                       dest_Bpp, clip_scan, nullptr);
}

void CompositeRow_BitMask2Cmyk(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha, int32_t src_c,
                               int32_t src_m, int32_t src_y, int32_t src_k, int32_t src_left, int32_t width,
                               int32_t blend_type, const uint8_t* clip_scan) {
  uint16_t color[4];
  CmykColor(src_c, src_m, src_y, src_k, color);
  MaskOntoColor<true, kDestCmyk, false>(dest_scan, src_scan, src_left, mask_alpha, color, width, blend_type, 4,
                                        clip_scan, nullptr);
}

void CompositeRow_BitMask2Cmyka(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha, int32_t src_c,
                                int32_t src_m, int32_t src_y, int32_t src_k, int32_t src_left, int32_t width,
                                int32_t blend_type, const uint8_t* clip_scan, uint8_t* dest_alpha_scan) {
  uint16_t color[4];
  CmykColor(src_c, src_m, src_y, src_k, color);
  MaskOntoColor<true, kDestCmyka, false>(dest_scan, src_scan, src_left, mask_alpha, color, width, blend_type, 4,
                                         clip_scan, dest_alpha_scan);
}

void CompositeRow_BitMask2Argb_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha,
                                            int32_t src_r, int32_t src_g, int32_t src_b, int32_t src_left,
                                            int32_t width, int32_t blend_type, const uint8_t* clip_scan) {
  uint16_t color[4];
  // The colour is placed in RGB byte order to match the destination.
  RgbColor<true>(src_r, src_g, src_b, color);
  MaskOntoColor<true, kDestArgb, true>(dest_scan, src_scan, src_left, mask_alpha, color, width, blend_type, 4,
                                       clip_scan, nullptr);
}

void CompositeRow_BitMask2Rgb_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha,
                                           int32_t src_r, int32_t src_g, int32_t src_b, int32_t src_left,
                                           int32_t width, int32_t blend_type, int32_t dest_Bpp,
                                           const uint8_t* clip_scan) {
  uint16_t color[4];
  RgbColor<true>(src_r, src_g, src_b, color);
  MaskOntoColor<true, kDestRgb, true>(dest_scan, src_scan, src_left, mask_alpha, color, width, blend_type, dest_Bpp,
                                      clip_scan, nullptr);
}

// Unpacks the mask colour into an alpha and up to four components, then turns the components into
// the destination's terms. For gray, c0 holds the level; for CMYK, c0 to c3 hold C, M, Y, K; for
// RGB, c0 to c2 hold R, G, B. It returns false only for a non-CMYK colour onto a CMYK destination
// without a transform.
bool CTV_ScanlineCompositor::InitSourceMask(TVDIB_Format dest_format, int32_t alpha_flag, uint32_t mask_color,
                                            int32_t& mask_alpha, int32_t& c0, int32_t& c1, int32_t& c2, int32_t& c3,
                                            ICodec_IccModule* icc_module, CCodec_IccTransform* icc_transform) {
  // A nonzero byte in bits 8-15 of alpha_flag marks a CMYK colour.
  const bool cmyk_color = ((alpha_flag >> 8) & 0xff) != 0;
  // A transform without a module to run it is dropped, so every later step sees no transform.
  if (!icc_module) icc_transform = nullptr;
  if (cmyk_color) {
    // A CMYK colour takes its alpha from the low byte of alpha_flag, and its C, M, Y, K from
    // mask_color's bytes from high to low.
    mask_alpha = alpha_flag & 0xff;
    c0 = static_cast<int32_t>(mask_color >> 24);
    c1 = static_cast<int32_t>((mask_color >> 16) & 0xff);
    c2 = static_cast<int32_t>((mask_color >> 8) & 0xff);
    c3 = static_cast<int32_t>(mask_color & 0xff);
  } else {
    // An ARGB colour holds alpha in the top byte, then R, G, B. Example 0x80FF4000: alpha 128, c0
    // = 255, c1 = 64, c2 = 0.
    mask_alpha = static_cast<int32_t>(mask_color >> 24);
    c0 = static_cast<int32_t>((mask_color >> 16) & 0xff);
    c1 = static_cast<int32_t>((mask_color >> 8) & 0xff);
    c2 = static_cast<int32_t>(mask_color & 0xff);
  }
  // An 8-bpp mask destination needs only the alpha, so the components are left undecoded.
  if (dest_format == TVDIB_8bppMask) return true;

  // The colour as the 4-byte pixel that a transform reads: B, G, R, A for an ARGB colour, C, M, Y, K for a CMYK
  // one; the translated pixel replaces it.
  uint8_t pixel[4];
  if (cmyk_color) {
    pixel[0] = static_cast<uint8_t>(c0);
    pixel[1] = static_cast<uint8_t>(c1);
    pixel[2] = static_cast<uint8_t>(c2);
    pixel[3] = static_cast<uint8_t>(c3);
  } else {
    // Low byte first gives B, G, R, A. Example 0x80FF4000 becomes {0x00, 0x40, 0xFF, 0x80}.
    for (int i = 0; i < 4; ++i) pixel[i] = static_cast<uint8_t>(mask_color >> (8 * i));
  }
  if (icc_transform) {
    // The translated bytes start at zero, so any byte the transform does not write reads as 0.
    uint8_t translated[4] = {0, 0, 0, 0};
    icc_module->TranslateScanline(icc_transform, translated, pixel, 1);
    std::memcpy(pixel, translated, 4);
  }

  const bool dest_cmyk = (dest_format & (TVDIB_FLAG_CMYK << 8)) != 0;
  // The low byte of the format is its bits per pixel; 8 means a one-channel gray destination.
  if ((dest_format & 0xff) == 8) {
    int32_t gray;
    if (icc_transform) {
      // With a transform, the gray level is the first byte of the translated pixel.
      gray = pixel[0];
    } else {
      // Without a transform the colour is put in B, G, R order. A CMYK colour is first converted
      // through the table into those same positions.
      uint8_t bgr[3] = {static_cast<uint8_t>(c2), static_cast<uint8_t>(c1), static_cast<uint8_t>(c0)};
      if (cmyk_color) {
        Codec_CmykToRgbTable(static_cast<uint8_t>(c0), static_cast<uint8_t>(c1), static_cast<uint8_t>(c2),
                             static_cast<uint8_t>(c3), &bgr[2], &bgr[1], &bgr[0]);
      }
      gray = tvge_composite::GrayOfBgr(bgr);
    }
    // A CMYK destination stores the level inverted. Example: gray 200 is stored as 55.
    c0 = dest_cmyk ? 255 - gray : gray;
    return true;
  }
  // A CMYK destination takes the translated pixel as C, M, Y, K when there is a transform.
  if (dest_cmyk) {
    if (icc_transform) {
      c0 = pixel[0];
      c1 = pixel[1];
      c2 = pixel[2];
      c3 = pixel[3];
      return true;
    }
    // Without a transform only a colour that is already CMYK can be used as it is.
    return cmyk_color;
  }
  // The translated RGB pixel is B, G, R, so red comes from byte 2.
  if (icc_transform) {
    c0 = pixel[2];
    c1 = pixel[1];
    c2 = pixel[0];
  } else if (cmyk_color) {
    uint8_t r, g, b;
    Codec_CmykToRgbTable(static_cast<uint8_t>(c0), static_cast<uint8_t>(c1), static_cast<uint8_t>(c2),
                         static_cast<uint8_t>(c3), &r, &g, &b);
    c0 = r;
    c1 = g;
    c2 = b;
  }
  // An RGB colour onto an RGB destination without a transform keeps c0 to c2 as decoded.
  return true;
}

// Composites one byte-mask line using the stored mask alpha and components, choosing a routine
// from the destination format. use_simd sends most formats to the SIMD layer's line functions,
// which take ctx and no width. CMYK and CMYKA always use the scalar rows. A format matching no
// branch is left untouched.
void CTV_ScanlineCompositor::CompositeByteMaskLine(CTVHAL_SIMDContext* ctx, uint8_t* dest_scan,
                                                   const uint8_t* src_scan, int32_t width, const uint8_t* clip_scan,
                                                   uint8_t* dst_extra_alpha, bool use_simd) {
  const int32_t a0 = m_MaskAlpha;
  const int32_t* c = m_MaskComponents;
  // The low byte of the format is bits per pixel, so dest_Bpp is 1, 3 or 4.
  const int32_t dest_Bpp = (m_DestFormat & 0xff) >> 3;
  // The mask format is tested first, before the one-byte-per-pixel gray branches.
  if (m_DestFormat == TVDIB_8bppMask) {
    if (use_simd) TVHAL_SIMDComp_ByteMask2MaskLine(ctx, src_scan, dest_scan, clip_scan, a0);
    else CompositeRow_ByteMask2Mask(dest_scan, src_scan, a0, width, clip_scan);
  } else if (dest_Bpp == 1 && (m_DestFormat & (TVDIB_FLAG_ALPHA << 8))) {
    if (use_simd) TVHAL_SIMDComp_ByteMask2GrayaLine(ctx, src_scan, dest_scan, clip_scan, dst_extra_alpha, c[0], a0);
    else CompositeRow_ByteMask2Graya(dest_scan, src_scan, a0, c[0], width, clip_scan, dst_extra_alpha);
  } else if (dest_Bpp == 1) {
    if (use_simd) TVHAL_SIMDComp_ByteMask2GrayLine(ctx, src_scan, dest_scan, clip_scan, c[0], a0);
    else CompositeRow_ByteMask2Gray(dest_scan, src_scan, a0, c[0], width, clip_scan);
  } else if (m_bRgbByteOrder) {
    if (use_simd) TVHAL_SIMDComp_ByteMask2RgbLine(ctx, src_scan, dest_scan, clip_scan, a0, c[0], c[1], c[2]);
    else if (m_DestFormat == TVDIB_Argb)
      CompositeRow_ByteMask2Argb_RgbByteOrder(dest_scan, src_scan, a0, c[0], c[1], c[2], width, m_BlendType, clip_scan);
    else
      CompositeRow_ByteMask2Rgb_RgbByteOrder(dest_scan, src_scan, a0, c[0], c[1], c[2], width, m_BlendType, dest_Bpp,
                                             clip_scan);
  } else if (m_DestFormat == TVDIB_Argb) {
    if (use_simd) TVHAL_SIMDComp_ByteMask2RgbLine(ctx, src_scan, dest_scan, clip_scan, a0, c[0], c[1], c[2]);
    else CompositeRow_ByteMask2Argb(dest_scan, src_scan, a0, c[0], c[1], c[2], width, m_BlendType, clip_scan);
  } else if (m_DestFormat == TVDIB_Rgb || m_DestFormat == TVDIB_Rgb32) {
    if (use_simd) TVHAL_SIMDComp_ByteMask2RgbLine(ctx, src_scan, dest_scan, clip_scan, a0, c[0], c[1], c[2]);
    else CompositeRow_ByteMask2Rgb(dest_scan, src_scan, a0, c[0], c[1], c[2], width, m_BlendType, dest_Bpp, clip_scan);
  } else if (m_DestFormat == TVDIB_Rgba) {
    if (use_simd) {
      TVHAL_SIMDComp_ByteMask2RgbaLine(ctx, src_scan, dest_scan, clip_scan, dst_extra_alpha, a0, c[0], c[1], c[2]);
    } else {
      CompositeRow_ByteMask2Rgba(dest_scan, src_scan, a0, c[0], c[1], c[2], width, m_BlendType, clip_scan,
                                 dst_extra_alpha);
    }
  } else if (m_DestFormat == TVDIB_Cmyk) {
    // The CMYK paths have no SIMD variant, so use_simd makes no difference here.
    CompositeRow_ByteMask2Cmyk(dest_scan, src_scan, a0, c[0], c[1], c[2], c[3], width, m_BlendType, clip_scan);
  } else if (m_DestFormat == TVDIB_Cmyka) {
    CompositeRow_ByteMask2Cmyka(dest_scan, src_scan, a0, c[0], c[1], c[2], c[3], width, m_BlendType, clip_scan,
                                dst_extra_alpha);
  }
}

// Composites one 1-bpp mask line, dispatched like the byte-mask line. The scalar rows get the row
// start and src_left, while the SIMD layer gets the byte holding the first pixel and a bit offset
// within it. SIMD is used for the RGB formats only when the blend type is above Normal, for gray
// without alpha only with a clip row, and never for RGBA or CMYK.
void CTV_ScanlineCompositor::CompositeBitMaskLine(CTVHAL_SIMDContext* ctx, uint8_t* dest_scan,
                                                  const uint8_t* src_scan, int32_t src_left, int32_t width,
                                                  const uint8_t* clip_scan, uint8_t* dst_extra_alpha,
                                                  bool use_simd) {
  const int32_t a0 = m_MaskAlpha;
  const int32_t* c = m_MaskComponents;
  const int32_t dest_Bpp = (m_DestFormat & 0xff) >> 3;
  // The SIMD layer reads the row from the byte holding its first pixel and that pixel's bit within it.
  const uint8_t* bits = src_scan + (src_left >> 3);
  // Example src_left = 13: bits starts one byte in (13 >> 3 = 1) and offset is 5 (13 & 7).
  const int32_t offset = src_left & 7;
  // The comparison is numeric on the blend type, so Normal and anything numbered below it use the
  // scalar RGB rows.
  const bool simd_rgb = use_simd && m_BlendType > TVDIB_BLEND_NORMAL;
  if (m_DestFormat == TVDIB_8bppMask) {
    if (use_simd) TVHAL_SIMDComp_BitMask2MaskLine(ctx, bits, dest_scan, clip_scan, offset, a0);
    else CompositeRow_BitMask2Mask(dest_scan, src_scan, a0, src_left, width, clip_scan);
  } else if (dest_Bpp == 1 && (m_DestFormat & (TVDIB_FLAG_ALPHA << 8))) {
    if (use_simd) {
      TVHAL_SIMDComp_BitMask2GrayaLine(ctx, bits, dest_scan, clip_scan, dst_extra_alpha, c[0], offset, a0);
    } else {
      CompositeRow_BitMask2Graya(dest_scan, src_scan, a0, c[0], src_left, width, clip_scan, dst_extra_alpha);
    }
  } else if (dest_Bpp == 1) {
    // Without a clip row this gray case takes the scalar row even when use_simd is set.
    if (use_simd && clip_scan) TVHAL_SIMDComp_BitMask2GrayLine(ctx, bits, dest_scan, clip_scan, c[0], offset, a0);
    else CompositeRow_BitMask2Gray(dest_scan, src_scan, a0, c[0], src_left, width, clip_scan);
  } else if (m_bRgbByteOrder) {
    if (simd_rgb) {
      TVHAL_SIMDComp_BitMask2RgbLine(ctx, bits, dest_scan, clip_scan, offset, a0, c[0], c[1], c[2]);
    } else if (m_DestFormat == TVDIB_Argb) {
      CompositeRow_BitMask2Argb_RgbByteOrder(dest_scan, src_scan, a0, c[0], c[1], c[2], src_left, width,
                                             m_BlendType, clip_scan);
    } else {
      CompositeRow_BitMask2Rgb_RgbByteOrder(dest_scan, src_scan, a0, c[0], c[1], c[2], src_left, width, m_BlendType,
                                            dest_Bpp, clip_scan);
    }
  } else if (m_DestFormat == TVDIB_Argb) {
    if (simd_rgb) TVHAL_SIMDComp_BitMask2RgbLine(ctx, bits, dest_scan, clip_scan, offset, a0, c[0], c[1], c[2]);
    else CompositeRow_BitMask2Argb(dest_scan, src_scan, a0, c[0], c[1], c[2], src_left, width, m_BlendType, clip_scan);
  } else if (m_DestFormat == TVDIB_Rgb || m_DestFormat == TVDIB_Rgb32) {
    if (simd_rgb) {
      TVHAL_SIMDComp_BitMask2RgbLine(ctx, bits, dest_scan, clip_scan, offset, a0, c[0], c[1], c[2]);
    } else {
      CompositeRow_BitMask2Rgb(dest_scan, src_scan, a0, c[0], c[1], c[2], src_left, width, m_BlendType, dest_Bpp,
                               clip_scan);
    }
  } else if (m_DestFormat == TVDIB_Rgba) {
    // RGBA bit masks always use the scalar row.
    CompositeRow_BitMask2Rgba(dest_scan, src_scan, a0, c[0], c[1], c[2], src_left, width, m_BlendType, clip_scan,
                              dst_extra_alpha);
  } else if (m_DestFormat == TVDIB_Cmyk) {
    // CMYK bit masks ignore use_simd, as in the byte-mask line.
    CompositeRow_BitMask2Cmyk(dest_scan, src_scan, a0, c[0], c[1], c[2], c[3], src_left, width, m_BlendType,
                              clip_scan);
  } else if (m_DestFormat == TVDIB_Cmyka) {
    CompositeRow_BitMask2Cmyka(dest_scan, src_scan, a0, c[0], c[1], c[2], c[3], src_left, width, m_BlendType,
                               clip_scan, dst_extra_alpha);
  }
}
