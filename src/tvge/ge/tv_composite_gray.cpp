// Row compositors of RGB, ARGB, CMYK and CMYKA sources onto one-byte-per-pixel destinations: 8-bpp masks and
// gray with or without an alpha row, and the line dispatch that reaches them.
#include <cstring>
#include <type_traits>

#include "tvcodec/codec/codec_cmyk.h"
#include "tvcodec/codec/codec_icc.h"
#include "tvge/ge/tv_composite_families.h"
#include "tvge/ge/tv_composite_kernels.h"
#include "tvge/ge/tv_scanline_compositor.h"
#include "tvhal/tvhal_simdcomp.h"

namespace tvge_composite {

// Converts a row of BGR pixels through the ICC transform, writing out_Bpp bytes for each source
// pixel. Three-byte sources go through in one call. Wider sources are copied kChunk pixels at a
// time into a packed 3-byte buffer, dropping every byte past the third, so the transform always
// gets tightly packed B, G, R triples.
void IccTranslateBgr(CCodec_IccTransform* icc_transform, uint8_t* dest, int32_t out_Bpp, const uint8_t* src,
                     int32_t src_Bpp, int32_t width) {
  if (src_Bpp == 3) {
    IccTranslate(icc_transform, dest, src, width);
    return;
  }
  uint8_t packed[kChunk * 3];
  for (int32_t x = 0; x < width; x += kChunk) {
    // n is the number of pixels left in the row, capped at kChunk. On a row that is not a multiple
    // of kChunk, the last pass translates only the remainder.
    const int32_t n = width - x < kChunk ? width - x : kChunk;
    for (int32_t j = 0; j < n; ++j) std::memcpy(packed + j * 3, src + (x + j) * src_Bpp, 3);
    IccTranslate(icc_transform, dest + x * out_Bpp, packed, n);
  }
}

// Maps each byte v to 255 - v, so applying it twice restores the row. The line compositors below
// rely on this when they bracket gray compositing of a CMYK-flagged destination.
void InvertBytes(uint8_t* row, int32_t width) {
  for (int32_t i = 0; i < width; ++i) row[i] = static_cast<uint8_t>(255 - row[i]);
}

}  // namespace tvge_composite

using tvge_composite::AlphaAt;
using tvge_composite::BlendGray;
using tvge_composite::kChunk;
using tvge_composite::kInPixel;
using tvge_composite::kInRow;
using tvge_composite::kOpaque;
using tvge_composite::Lerp;
using tvge_composite::Mul255;
using tvge_composite::SourceShare;
using tvge_composite::UnionAlpha;

namespace {

// Union of coverage a over mask value d: a + d - a*d/255 (a over 0 gives a, 0 over d gives d).
void CoverMask(uint8_t* dest_scan, const uint8_t* alpha, int32_t stride, int32_t width, const uint8_t* clip_scan) {
  // With a clip row, the source coverage is scaled first: clip 128 and alpha 255 give about 128,
  // and over a mask value of 100 the union is about 128 + 100 - 50 = 178. Stride 4 reads byte 3 of
  // 4-byte pixels; stride 1 reads a separate alpha row.
  if (clip_scan) {
    for (int32_t i = 0; i < width; ++i) {
      const uint16_t a = Mul255(clip_scan[i], alpha[i * stride]);
      dest_scan[i] = static_cast<uint8_t>(UnionAlpha(a, dest_scan[i]));
    }
    return;
  }
  for (int32_t i = 0; i < width; ++i) {
    dest_scan[i] = static_cast<uint8_t>(UnionAlpha(alpha[i * stride], dest_scan[i]));
  }
}

// The source grays of n (at most kChunk) pixels: through the ICC transform when one is given (3-byte B, G, R or
// 4-byte C, M, Y, K in, one gray byte out), else by the gray weights, CMYK pixels through the CMYK table first.
void SourceGrays(const uint8_t* src, int32_t src_Bpp, bool cmyk, CCodec_IccTransform* icc_transform, int32_t n,
                 uint8_t* grays) {
  if (icc_transform) {
    if (cmyk) tvge_composite::IccTranslate(icc_transform, grays, src, n);
    else tvge_composite::IccTranslateBgr(icc_transform, grays, 1, src, src_Bpp, n);
    return;
  }
  if (cmyk) {
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t* s = src + i * 4;
      uint8_t bgr[3];
      // The table writes R, G, B through its last three pointers. Passing them in reverse stores
      // the bytes in the B, G, R order that GrayOfBgr reads.
      Codec_CmykToRgbTable(s[0], s[1], s[2], s[3], &bgr[2], &bgr[1], &bgr[0]);
      grays[i] = static_cast<uint8_t>(tvge_composite::GrayOfBgr(bgr));
    }
    return;
  }
  // Only the first three bytes of each src_Bpp-byte pixel are read, so a fourth byte plays no part
  // in the gray.
  for (int32_t i = 0; i < n; ++i) grays[i] = static_cast<uint8_t>(tvge_composite::GrayOfBgr(src + i * src_Bpp));
}

// One row onto gray. kSrcAlpha: where the source keeps alpha (byte 3 of 4-byte pixels, a separate row, or
// nowhere); kDestAlpha: the destination has an alpha row.
template <AlphaAt kSrcAlpha, bool kDestAlpha>
void GrayRow(uint8_t* dest_scan, const uint8_t* src_scan, int32_t src_Bpp, bool cmyk, int32_t width,
             int32_t blend_type, const uint8_t* clip_scan, const uint8_t* src_alpha_scan, uint8_t* dest_alpha_scan,
             CCodec_IccTransform* icc_transform) {
  // Grays are made a chunk at a time, so one ICC or table pass covers up to kChunk pixels before
  // they are composited. i is the pixel's index in the whole row and j its index in the chunk.
  uint8_t grays[kChunk];
  for (int32_t x = 0; x < width; x += kChunk) {
    const int32_t n = width - x < kChunk ? width - x : kChunk;
    SourceGrays(src_scan + x * src_Bpp, src_Bpp, cmyk, icc_transform, n, grays);
    for (int32_t j = 0; j < n; ++j) {
      const int32_t i = x + j;
      const int32_t g = grays[j];
      // Coverage of an opaque source is the clip value, or 255 without a clip. Otherwise it is the
      // source alpha, scaled by any clip: alpha 200 under clip 128 gives about 100.
      uint16_t sa = clip_scan ? clip_scan[i] : 255;
      if constexpr (kSrcAlpha != kOpaque) {
        const uint16_t a = kSrcAlpha == kInPixel ? src_scan[i * src_Bpp + 3] : src_alpha_scan[i];
        sa = clip_scan ? Mul255(clip_scan[i], a) : a;
      }
      if constexpr (!kDestAlpha) {
        const int32_t d = dest_scan[i];
        // Without destination alpha the gray is treated as opaque: blend(d, g) is mixed into d by
        // sa, and an sa of 0 leaves the pixel untouched.
        if (sa != 0) dest_scan[i] = static_cast<uint8_t>(Lerp(d, BlendGray(blend_type, d, g), sa));
      } else {
        if (kSrcAlpha == kOpaque && blend_type != TVDIB_BLEND_NORMAL && dest_alpha_scan[i] == 0) {
          // Under a blend, a transparent backdrop takes the unblended gray of an opaque source whatever the
          // coverage.
          dest_scan[i] = static_cast<uint8_t>(g);
          dest_alpha_scan[i] = static_cast<uint8_t>(sa);
          continue;
        }
        // All other cases, every normal blend and every translucent source among them, update both
        // the gray and the alpha byte through GrayOntoGraya.
        tvge_composite::GrayOntoGraya(dest_scan + i, dest_alpha_scan + i, sa, g, blend_type);
      }
    }
  }
}

// GrayRow for where the source keeps its alpha, onto a destination with an alpha row when one is given.
void GrayRowOf(AlphaAt src_alpha_at, uint8_t* dest_scan, const uint8_t* src_scan, int32_t src_Bpp, bool cmyk,
               int32_t width, int32_t blend_type, const uint8_t* clip_scan, const uint8_t* src_alpha_scan,
               uint8_t* dest_alpha_scan, CCodec_IccTransform* icc_transform) {
  // The integral_constant carries the alpha location in its type, so each location and destination
  // kind gets its own GrayRow instantiation with no per-pixel branch on them.
  auto run = [&](auto at) {
    constexpr AlphaAt kAt = decltype(at)::value;
    if (dest_alpha_scan) {
      GrayRow<kAt, true>(dest_scan, src_scan, src_Bpp, cmyk, width, blend_type, clip_scan, src_alpha_scan,
                         dest_alpha_scan, icc_transform);
    } else {
      GrayRow<kAt, false>(dest_scan, src_scan, src_Bpp, cmyk, width, blend_type, clip_scan, src_alpha_scan, nullptr,
                          icc_transform);
    }
  };
  // Any value other than kInRow or kInPixel is handled as an opaque source.
  if (src_alpha_at == kInRow) run(std::integral_constant<AlphaAt, kInRow>());
  else if (src_alpha_at == kInPixel) run(std::integral_constant<AlphaAt, kInPixel>());
  else run(std::integral_constant<AlphaAt, kOpaque>());
}

}  // namespace

void CompositeRow_Argb2Mask(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, const uint8_t* clip_scan) {
  // ARGB alpha is byte 3 of each 4-byte pixel, hence the offset of 3 and the stride of 4. The
  // colour bytes never reach the mask.
  CoverMask(dest_scan, src_scan + 3, 4, width, clip_scan);
}

void CompositeRow_Rgba2Mask(uint8_t* dest_scan, const uint8_t* src_alpha_scan, int32_t width,
                            const uint8_t* clip_scan) {
  CoverMask(dest_scan, src_alpha_scan, 1, width, clip_scan);
}

// An opaque source covers fully. Without a clip every mask byte becomes 255; with one, the clip
// row itself is unioned into the mask as the coverage.
void CompositeRow_Rgb2Mask(uint8_t* dest_scan, const uint8_t*, int32_t width, const uint8_t* clip_scan) {
  // Keeps a zero or negative width from reaching memset, where the conversion to size_t would turn
  // a negative count into a huge one.
  if (width <= 0) return;
  if (!clip_scan) {
    std::memset(dest_scan, 255, static_cast<size_t>(width));
    return;
  }
  CoverMask(dest_scan, clip_scan, 1, width, nullptr);
}

void CompositeRow_Cmyka2Mask(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, const uint8_t* clip_scan,
                             const uint8_t* src_alpha_scan) {
  // A CMYK source reaches the mask only through its alpha row. Without one it counts as opaque,
  // and its ink values are ignored.
  if (src_alpha_scan) {
    CompositeRow_Rgba2Mask(dest_scan, src_alpha_scan, width, clip_scan);
  } else {
    CompositeRow_Rgb2Mask(dest_scan, src_scan, width, clip_scan);
  }
}

void CompositeRow_Argb2Gray(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                            const uint8_t* clip_scan, const uint8_t* src_alpha_scan,
                            CCodec_IccTransform* icc_transform) {
  // With a separate alpha row the source pixels are 3 bytes each; without one they are 4 bytes
  // with alpha in byte 3.
  GrayRowOf(src_alpha_scan ? kInRow : kInPixel, dest_scan, src_scan, src_alpha_scan ? 3 : 4, false, width,
            blend_type, clip_scan, src_alpha_scan, nullptr, icc_transform);
}

void CompositeRow_Argb2Graya(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                             const uint8_t* clip_scan, const uint8_t* src_alpha_scan, uint8_t* dest_alpha_scan,
                             CCodec_IccTransform* icc_transform) {
  GrayRowOf(src_alpha_scan ? kInRow : kInPixel, dest_scan, src_scan, src_alpha_scan ? 3 : 4, false, width,
            blend_type, clip_scan, src_alpha_scan, dest_alpha_scan, icc_transform);
}

void CompositeRow_Rgb2Gray(uint8_t* dest_scan, const uint8_t* src_scan, int32_t src_Bpp, int32_t width,
                           int32_t blend_type, const uint8_t* clip_scan, CCodec_IccTransform* icc_transform) {
  GrayRowOf(kOpaque, dest_scan, src_scan, src_Bpp, false, width, blend_type, clip_scan, nullptr, nullptr,
            icc_transform);
}

void CompositeRow_Rgb2Graya(uint8_t* dest_scan, const uint8_t* src_scan, int32_t src_Bpp, int32_t width,
                            int32_t blend_type, const uint8_t* clip_scan, uint8_t* dest_alpha_scan,
                            CCodec_IccTransform* icc_transform) {
  GrayRowOf(kOpaque, dest_scan, src_scan, src_Bpp, false, width, blend_type, clip_scan, nullptr, dest_alpha_scan,
            icc_transform);
}

void CompositeRow_Cmyka2Gray(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                             const uint8_t* clip_scan, const uint8_t* src_alpha_scan, uint8_t* dest_alpha_scan,
                             CCodec_IccTransform* icc_transform) {
  // CMYK pixels are always 4 bytes with K in byte 3, so alpha can only come from a separate row,
  // and without one the source is opaque. A null dest_alpha_scan selects the path with no
  // destination alpha.
  GrayRowOf(src_alpha_scan ? kInRow : kOpaque, dest_scan, src_scan, 4, true, width, blend_type, clip_scan,
            src_alpha_scan, dest_alpha_scan, icc_transform);
}

void CompositeRow_Cmyka2Graya(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                              const uint8_t* clip_scan, uint8_t* dest_alpha_scan, const uint8_t* src_alpha_scan,
                              CCodec_IccTransform* icc_transform) {
  // Only the order of the two alpha-row parameters differs from Cmyka2Gray, so they are swapped
  // back here.
  CompositeRow_Cmyka2Gray(dest_scan, src_scan, width, blend_type, clip_scan, src_alpha_scan, dest_alpha_scan,
                          icc_transform);
}

void CTV_ScanlineCompositor::CompositeRgbOntoByteLine(CTVHAL_SIMDContext* ctx, uint8_t* dest_scan,
                                                      const uint8_t* src_scan, int32_t width,
                                                      const uint8_t* clip_scan, const uint8_t* src_extra_alpha,
                                                      uint8_t* dst_extra_alpha, bool use_simd) {
  // Format flags sit in the second byte of the format value, hence the shift by 8.
  const bool src_alpha = (m_SrcFormat & (TVDIB_FLAG_ALPHA << 8)) != 0;
  if (m_DestFormat == TVDIB_8bppMask) {
    // Only the exact TVDIB_Argb format keeps alpha inside its pixels. Any other alpha-flagged
    // source keeps it in src_extra_alpha.
    if (m_SrcFormat == TVDIB_Argb) {
      if (use_simd) TVHAL_SIMDComp_Line(ctx, src_scan, dest_scan, clip_scan);
      else CompositeRow_Argb2Mask(dest_scan, src_scan, width, clip_scan);
    } else if (src_alpha) {
      if (use_simd) TVHAL_SIMDComp_Line(ctx, src_extra_alpha, dest_scan, clip_scan);
      else if (src_extra_alpha) CompositeRow_Rgba2Mask(dest_scan, src_extra_alpha, width, clip_scan);
    } else {
      if (use_simd) TVHAL_SIMDComp_Rgb2MaskLine(ctx, dest_scan, clip_scan);
      else CompositeRow_Rgb2Mask(dest_scan, src_scan, width, clip_scan);
    }
    return;
  }
  const bool dest_cmyk = (m_DestFormat & (TVDIB_FLAG_CMYK << 8)) != 0;
  const bool dest_alpha = (m_DestFormat & (TVDIB_FLAG_ALPHA << 8)) != 0;
  // The low byte of the format is read as bits per pixel, so 24 gives 3 bytes and 32 gives 4.
  const int32_t src_Bpp = (m_SrcFormat & 0xff) >> 3;
  // A CMYK-flagged destination is inverted before compositing and again after: a stored 40 is
  // composited as 215, and a result of 200 is stored as 55. Every branch below runs between the
  // two inversions, so they must stay paired.
  if (dest_cmyk) tvge_composite::InvertBytes(dest_scan, width);
  // The four cases follow whether source and destination each carry alpha. Each scalar routine
  // gets the alpha rows it needs, plus the compositor's blend type and ICC transform.
  if (src_alpha && dest_alpha) {
    if (use_simd) {
      TVHAL_SIMDComp_ArgbLine(ctx, src_scan, dest_scan, clip_scan, dst_extra_alpha, src_extra_alpha);
    } else {
      CompositeRow_Argb2Graya(dest_scan, src_scan, width, m_BlendType, clip_scan, src_extra_alpha, dst_extra_alpha,
                              m_pIccTransform);
    }
  } else if (src_alpha) {
    if (use_simd) {
      TVHAL_SIMDComp_ArgbLine_NoDestAlpha(ctx, src_scan, dest_scan, clip_scan, src_extra_alpha);
    } else {
      CompositeRow_Argb2Gray(dest_scan, src_scan, width, m_BlendType, clip_scan, src_extra_alpha, m_pIccTransform);
    }
  } else if (dest_alpha) {
    if (use_simd) {
      TVHAL_SIMDComp_ArgbLine_NoSrcAlpha(ctx, src_scan, dest_scan, clip_scan, dst_extra_alpha);
    } else {
      CompositeRow_Rgb2Graya(dest_scan, src_scan, src_Bpp, width, m_BlendType, clip_scan, dst_extra_alpha,
                             m_pIccTransform);
    }
  } else {
    if (use_simd) {
      TVHAL_SIMDComp_Line(ctx, src_scan, dest_scan, clip_scan);
    } else {
      CompositeRow_Rgb2Gray(dest_scan, src_scan, src_Bpp, width, m_BlendType, clip_scan, m_pIccTransform);
    }
  }
  if (dest_cmyk) tvge_composite::InvertBytes(dest_scan, width);
}

void CTV_ScanlineCompositor::CompositeCmykOntoByteLine(CTVHAL_SIMDContext* ctx, uint8_t* dest_scan,
                                                       const uint8_t* src_scan, int32_t width,
                                                       const uint8_t* clip_scan, const uint8_t* src_extra_alpha,
                                                       uint8_t* dst_extra_alpha, bool use_simd) {
  // The mask takes coverage only from src_extra_alpha and the clip; the CMYK values never reach
  // it.
  if (m_DestFormat == TVDIB_8bppMask) {
    if (use_simd) TVHAL_SIMDComp_Line_DestFirst(ctx, dest_scan, clip_scan, src_extra_alpha);
    else CompositeRow_Cmyka2Mask(dest_scan, src_scan, width, clip_scan, src_extra_alpha);
    return;
  }
  const bool dest_cmyk = (m_DestFormat & (TVDIB_FLAG_CMYK << 8)) != 0;
  const bool dest_alpha = (m_DestFormat & (TVDIB_FLAG_ALPHA << 8)) != 0;
  const bool src_alpha = (m_SrcFormat & (TVDIB_FLAG_ALPHA << 8)) != 0;
  if (dest_cmyk) tvge_composite::InvertBytes(dest_scan, width);
  if (src_alpha && dest_alpha) {
    if (use_simd) {
      TVHAL_SIMDComp_ArgbLine(ctx, src_scan, dest_scan, clip_scan, dst_extra_alpha, src_extra_alpha);
    } else {
      CompositeRow_Cmyka2Graya(dest_scan, src_scan, width, m_BlendType, clip_scan, dst_extra_alpha,
                               src_extra_alpha, m_pIccTransform);
    }
  } else if (use_simd && dest_alpha) {
    // An opaque source onto gray with alpha raises the alpha row, so the row goes with it.
    TVHAL_SIMDComp_ArgbLine(ctx, src_scan, dest_scan, clip_scan, dst_extra_alpha, nullptr);
  } else if (use_simd) {
    TVHAL_SIMDComp_Argb2RgbLine(ctx, src_scan, dest_scan, clip_scan, src_extra_alpha);
  } else {
    // Alpha rows are passed only when the formats declare alpha, so a non-null row of a format
    // without alpha is ignored.
    CompositeRow_Cmyka2Gray(dest_scan, src_scan, width, m_BlendType, clip_scan, src_alpha ? src_extra_alpha : nullptr,
                            dest_alpha ? dst_extra_alpha : nullptr, m_pIccTransform);
  }
  if (dest_cmyk) tvge_composite::InvertBytes(dest_scan, width);
}
