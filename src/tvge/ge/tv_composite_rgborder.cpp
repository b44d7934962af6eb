// Row compositors onto destinations stored red, green, blue (and alpha in byte 3) from sources in the default
// byte order, and the entries of the RGB-byte-order table. They compute what their default-order counterparts
// compute; sources and destinations with alpha carry it in byte 3, so no separate alpha rows are taken.
#include "tvge/ge/tv_composite_kernels.h"
#include "tvge/ge/tv_composite_rows.h"
#include "tvhal/tvhal_simdcomp.h"

using tvge_composite::kInPixel;
using tvge_composite::kOpaque;
using tvge_composite::WithBytes;

namespace {

// An opaque source onto a 4-byte destination with alpha, with the clip as the source alpha.
template <bool kZeroBackTakesSource>
void Rgb2Argb(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type, int32_t src_Bpp,
              const uint8_t* clip_scan) {
  // Only kInPixel is used and no alpha rows are passed, so every destination here is 4 bytes with
  // alpha in byte 3. The fourth template argument is true, where the default-order file passes
  // false.
  WithBytes(src_Bpp, [&](auto src_bytes) {
    tvge_composite::CompositeOntoAlpha<decltype(src_bytes)::value, kOpaque, kInPixel, true, kZeroBackTakesSource>(
        dest_scan, src_scan, width, clip_scan, nullptr, nullptr, blend_type);
  });
}

void Argb2Rgb(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type, int32_t dest_Bpp,
              const uint8_t* clip_scan) {
  WithBytes(dest_Bpp, [&](auto dest_bytes) {
    // The source is always 4-byte pixels with alpha in byte 3. Only the destination size varies,
    // following dest_Bpp.
    tvge_composite::CompositeOntoOpaque<4, kInPixel, decltype(dest_bytes)::value, true>(dest_scan, src_scan, width,
                                                                                       clip_scan, nullptr, blend_type);
  });
}

void Rgb2Rgb(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type, int32_t dest_Bpp,
             int32_t src_Bpp, const uint8_t* clip_scan) {
  // The nested WithBytes calls give one instantiation for each pair of source and destination
  // sizes.
  WithBytes(src_Bpp, [&](auto src_bytes) {
    WithBytes(dest_Bpp, [&](auto dest_bytes) {
      tvge_composite::CompositeOntoOpaque<decltype(src_bytes)::value, kOpaque, decltype(dest_bytes)::value, true>(
          dest_scan, src_scan, width, clip_scan, nullptr, blend_type);
    });
  });
}

}  // namespace

void CompositeRow_Argb2Argb_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                         int32_t blend_type, const uint8_t* clip_scan) {
  // This is a single instantiation: both sides are 4-byte pixels with alpha in byte 3. No vector
  // kernel is tried, unlike the default-order Argb2Argb.
  tvge_composite::CompositeOntoAlpha<4, kInPixel, kInPixel, true, true>(dest_scan, src_scan, width, clip_scan,
                                                                        nullptr, nullptr, blend_type);
}

void CompositeRow_Rgb2Argb_Blend_NoClip_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                     int32_t blend_type, int32_t src_Bpp) {
  // A transparent destination pixel becomes the source colour at alpha 255, whatever a 4-byte source's fourth
  // byte holds: an RGB source is opaque.
  Rgb2Argb<true>(dest_scan, src_scan, width, blend_type, src_Bpp, nullptr);
}

// The clip row serves as coverage, with the same handling of transparent destination pixels as the
// NoClip entry above.
void CompositeRow_Rgb2Argb_Blend_Clip_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                   int32_t blend_type, int32_t src_Bpp, const uint8_t* clip_scan) {
  Rgb2Argb<true>(dest_scan, src_scan, width, blend_type, src_Bpp, clip_scan);
}

// TVDIB_BLEND_NORMAL and false are passed, so a transparent destination pixel is not made to take
// the source colour.
void CompositeRow_Rgb2Argb_NoBlend_Clip_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                     int32_t src_Bpp, const uint8_t* clip_scan) {
  Rgb2Argb<false>(dest_scan, src_scan, width, TVDIB_BLEND_NORMAL, src_Bpp, clip_scan);
}

void CompositeRow_Rgb2Argb_NoBlend_NoClip_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                       int32_t src_Bpp) {
  // Alpha 255 for 3- and 4-byte sources alike: an RGB source's fourth byte is no alpha.
  WithBytes(src_Bpp, [&](auto src_bytes) {
    // The destination alpha row is nullptr because alpha lives in byte 3 of each destination
    // pixel.
    tvge_composite::CopyOntoAlpha<decltype(src_bytes)::value, kInPixel, true>(dest_scan, src_scan, width, nullptr);
  });
}

void CompositeRow_Argb2Rgb_Blend_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                              int32_t blend_type, int32_t dest_Bpp, const uint8_t* clip_scan) {
  Argb2Rgb(dest_scan, src_scan, width, blend_type, dest_Bpp, clip_scan);
}

void CompositeRow_Argb2Rgb_NoBlend_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                int32_t dest_Bpp, const uint8_t* clip_scan) {
  // The NoBlend form is the Blend form with blend_type fixed to TVDIB_BLEND_NORMAL.
  Argb2Rgb(dest_scan, src_scan, width, TVDIB_BLEND_NORMAL, dest_Bpp, clip_scan);
}

void CompositeRow_Rgb2Rgb_Blend_NoClip_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                    int32_t blend_type, int32_t dest_Bpp, int32_t src_Bpp) {
  // Passing nullptr means no clip row is read, so every pixel is composited at the source's full
  // coverage.
  Rgb2Rgb(dest_scan, src_scan, width, blend_type, dest_Bpp, src_Bpp, nullptr);
}

void CompositeRow_Rgb2Rgb_Blend_Clip_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                  int32_t blend_type, int32_t dest_Bpp, int32_t src_Bpp,
                                                  const uint8_t* clip_scan) {
  Rgb2Rgb(dest_scan, src_scan, width, blend_type, dest_Bpp, src_Bpp, clip_scan);
}

void CompositeRow_Rgb2Rgb_NoBlend_NoClip_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                      int32_t dest_Bpp, int32_t src_Bpp) {
  // Unlike the default-order copy, there is no memcpy shortcut for equal sizes. Every pixel goes
  // through CopyColors with true, the flag this file passes for its byte order.
  WithBytes(src_Bpp, [&](auto src_bytes) {
    WithBytes(dest_Bpp, [&](auto dest_bytes) {
      tvge_composite::CopyColors<decltype(src_bytes)::value, decltype(dest_bytes)::value, true>(dest_scan, src_scan,
                                                                                               width);
    });
  });
}

void CompositeRow_Rgb2Rgb_NoBlend_Clip_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                    int32_t dest_Bpp, int32_t src_Bpp, const uint8_t* clip_scan) {
  Rgb2Rgb(dest_scan, src_scan, width, TVDIB_BLEND_NORMAL, dest_Bpp, src_Bpp, clip_scan);
}

// With use_simd, each entry whose scalar path takes clip_scan hands the row to TVHAL_SIMDComp_Line
// with only ctx, source, destination and clip. No width, blend_type or byte counts are passed.
void TV_RowEntry_Argb2Argb_RgbByteOrder(TV_ROW_ENTRY_BYTE_ORDER_PARAMS) {
  if (use_simd) {
    TVHAL_SIMDComp_Line(ctx, src_scan, dest_scan, clip_scan);
    return;
  }
  CompositeRow_Argb2Argb_RgbByteOrder(dest_scan, src_scan, width, blend_type, clip_scan);
}

// LineNoClip gets no clip row, just as the scalar call passes none.
void TV_RowEntry_Rgb2Argb_Blend_NoClip_RgbByteOrder(TV_ROW_ENTRY_BYTE_ORDER_PARAMS) {
  if (use_simd) {
    TVHAL_SIMDComp_LineNoClip(ctx, src_scan, dest_scan);
    return;
  }
  CompositeRow_Rgb2Argb_Blend_NoClip_RgbByteOrder(dest_scan, src_scan, width, blend_type, src_Bpp);
}

void TV_RowEntry_Argb2Rgb_Blend_RgbByteOrder(TV_ROW_ENTRY_BYTE_ORDER_PARAMS) {
  if (use_simd) {
    TVHAL_SIMDComp_Line(ctx, src_scan, dest_scan, clip_scan);
    return;
  }
  CompositeRow_Argb2Rgb_Blend_RgbByteOrder(dest_scan, src_scan, width, blend_type, dest_Bpp, clip_scan);
}

// This is the same routine the Rgb2Argb NoClip entry uses, with the same three arguments.
void TV_RowEntry_Rgb2Rgb_Blend_NoClip_RgbByteOrder(TV_ROW_ENTRY_BYTE_ORDER_PARAMS) {
  if (use_simd) {
    TVHAL_SIMDComp_LineNoClip(ctx, src_scan, dest_scan);
    return;
  }
  CompositeRow_Rgb2Rgb_Blend_NoClip_RgbByteOrder(dest_scan, src_scan, width, blend_type, dest_Bpp, src_Bpp);
}

// This entry has no SIMD path, so the scalar copy always runs.
void TV_RowEntry_Rgb2Argb_NoBlend_NoClip_RgbByteOrder(TV_ROW_ENTRY_BYTE_ORDER_PARAMS) {
  CompositeRow_Rgb2Argb_NoBlend_NoClip_RgbByteOrder(dest_scan, src_scan, width, src_Bpp);
}

// Unlike the default-order entry, use_simd alone selects the SIMD routine here, because there are
// no alpha rows to check.
void TV_RowEntry_Argb2Rgb_NoBlend_RgbByteOrder(TV_ROW_ENTRY_BYTE_ORDER_PARAMS) {
  if (use_simd) {
    TVHAL_SIMDComp_Line(ctx, src_scan, dest_scan, clip_scan);
    return;
  }
  CompositeRow_Argb2Rgb_NoBlend_RgbByteOrder(dest_scan, src_scan, width, dest_Bpp, clip_scan);
}

// This entry is also scalar only.
void TV_RowEntry_Rgb2Rgb_NoBlend_NoClip_RgbByteOrder(TV_ROW_ENTRY_BYTE_ORDER_PARAMS) {
  CompositeRow_Rgb2Rgb_NoBlend_NoClip_RgbByteOrder(dest_scan, src_scan, width, dest_Bpp, src_Bpp);
}

// Blend_Clip, NoBlend_Clip and Argb2Rgb all reach the same TVHAL_SIMDComp_Line call. Blend type
// and the handling of transparent pixels differ only on the scalar path.
void TV_RowEntry_Rgb2Argb_Blend_Clip_RgbByteOrder(TV_ROW_ENTRY_BYTE_ORDER_PARAMS) {
  if (use_simd) {
    TVHAL_SIMDComp_Line(ctx, src_scan, dest_scan, clip_scan);
    return;
  }
  CompositeRow_Rgb2Argb_Blend_Clip_RgbByteOrder(dest_scan, src_scan, width, blend_type, src_Bpp, clip_scan);
}

void TV_RowEntry_Rgb2Rgb_Blend_Clip_RgbByteOrder(TV_ROW_ENTRY_BYTE_ORDER_PARAMS) {
  if (use_simd) {
    TVHAL_SIMDComp_Line(ctx, src_scan, dest_scan, clip_scan);
    return;
  }
  CompositeRow_Rgb2Rgb_Blend_Clip_RgbByteOrder(dest_scan, src_scan, width, blend_type, dest_Bpp, src_Bpp, clip_scan);
}

// This is the same routine as the Blend_Clip entry. The NoBlend difference, TVDIB_BLEND_NORMAL
// with false, exists only in the scalar fallback.
void TV_RowEntry_Rgb2Argb_NoBlend_Clip_RgbByteOrder(TV_ROW_ENTRY_BYTE_ORDER_PARAMS) {
  if (use_simd) {
    TVHAL_SIMDComp_Line(ctx, src_scan, dest_scan, clip_scan);
    return;
  }
  CompositeRow_Rgb2Argb_NoBlend_Clip_RgbByteOrder(dest_scan, src_scan, width, src_Bpp, clip_scan);
}

void TV_RowEntry_Rgb2Rgb_NoBlend_Clip_RgbByteOrder(TV_ROW_ENTRY_BYTE_ORDER_PARAMS) {
  if (use_simd) {
    TVHAL_SIMDComp_Line(ctx, src_scan, dest_scan, clip_scan);
    return;
  }
  // The scalar fallback fixes blending to TVDIB_BLEND_NORMAL and uses clip_scan as the source
  // alpha for each pixel.
  CompositeRow_Rgb2Rgb_NoBlend_Clip_RgbByteOrder(dest_scan, src_scan, width, dest_Bpp, src_Bpp, clip_scan);
}
