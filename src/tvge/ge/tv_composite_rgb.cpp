// Row compositors of RGB and ARGB sources onto RGB and ARGB destinations in the default byte order, and the row
// entries 0-15 of the RGB table.
#include <cstring>

#include "tvge/ge/tv_composite_kernels.h"
#include "tvge/ge/tv_composite_rows.h"
#include "tvhal/tvhal_pixel_rows.h"
#include "tvhal/tvhal_simdcomp.h"

using tvge_composite::kInPixel;
using tvge_composite::kInRow;
using tvge_composite::kOpaque;
using tvge_composite::WithBytes;

void CompositeRow_Argb2Argb(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                            const uint8_t* clip_scan, uint8_t* dest_alpha_scan, const uint8_t* src_alpha_scan) {
  // A separate source alpha row means the source pixels are 3 bytes wide, so the first template
  // argument is 3 here and 4 in the branches below. In every call in this file the fourth argument
  // is false; the RGB-byte-order file passes true.
  if (src_alpha_scan) {
    if (dest_alpha_scan) {
      tvge_composite::CompositeOntoAlpha<3, kInRow, kInRow, false, true>(dest_scan, src_scan, width, clip_scan,
                                                                         dest_alpha_scan, src_alpha_scan, blend_type);
    } else {
      tvge_composite::CompositeOntoAlpha<3, kInRow, kInPixel, false, true>(dest_scan, src_scan, width, clip_scan,
                                                                           nullptr, src_alpha_scan, blend_type);
    }
  } else if (dest_alpha_scan) {
    // Source alpha comes from byte 3 of each 4-byte pixel, and destination alpha comes from
    // dest_alpha_scan.
    tvge_composite::CompositeOntoAlpha<4, kInPixel, kInRow, false, true>(dest_scan, src_scan, width, clip_scan,
                                                                         dest_alpha_scan, nullptr, blend_type);
  } else {
    // 4-byte pixels on both sides: the vector kernel of the instruction set in use, when there is one.
    const TVHAL_ArgbOverArgbFn kernel = TVHAL_PixelRows().argbOverArgb;
    // Both conditions must hold. If there is no kernel, or TVHAL_PixelRowsTakeBlend rejects
    // blend_type, the row falls through to the scalar instantiation below with the same arguments.
    if (kernel && TVHAL_PixelRowsTakeBlend(blend_type)) {
      // The kernel gets the four row arguments bundled as one TVHAL_PixelRow, plus blend_type. No
      // alpha rows are passed, so this path is reached only when both alpha rows are null.
      kernel(TVHAL_PixelRow(dest_scan, src_scan, width, clip_scan), blend_type);
      // Returning here stops the scalar path from compositing the same row a second time.
      return;
    }
    tvge_composite::CompositeOntoAlpha<4, kInPixel, kInPixel, false, true>(dest_scan, src_scan, width, clip_scan,
                                                                           nullptr, nullptr, blend_type);
  }
}

namespace {

// An opaque source of src_Bpp bytes onto a destination with alpha, with the clip as the source alpha.
template <bool kZeroBackTakesSource>
void Rgb2Argb(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type, int32_t src_Bpp,
              const uint8_t* clip_scan, uint8_t* dest_alpha_scan) {
  // WithBytes turns the runtime byte count into a type whose ::value is a compile-time constant.
  // The generic lambda then instantiates the kernel for that count. For example, 3 makes the
  // source advance three bytes per pixel.
  WithBytes(src_Bpp, [&](auto src_bytes) {
    constexpr int kSrcBpp = decltype(src_bytes)::value;
    // With a destination alpha row, alpha is kept outside the destination pixels. Without one it
    // sits in the pixel, as kInPixel says.
    if (dest_alpha_scan) {
      tvge_composite::CompositeOntoAlpha<kSrcBpp, kOpaque, kInRow, false, kZeroBackTakesSource>(
          dest_scan, src_scan, width, clip_scan, dest_alpha_scan, nullptr, blend_type);
    } else {
      tvge_composite::CompositeOntoAlpha<kSrcBpp, kOpaque, kInPixel, false, kZeroBackTakesSource>(
          dest_scan, src_scan, width, clip_scan, nullptr, nullptr, blend_type);
    }
  });
}

// A source with alpha (byte 3, or the alpha row with 3-byte pixels) onto an opaque destination.
void Argb2Rgb(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type, int32_t dest_Bpp,
              const uint8_t* clip_scan, const uint8_t* src_alpha_scan) {
  // Only a source with alpha in byte 3 of 4-byte pixels can use the vector kernel. A separate
  // source alpha row always takes the scalar path.
  if (!src_alpha_scan) {
    // 4-byte source pixels: the vector kernel of the instruction set in use, when there is one.
    const TVHAL_ArgbOverRgbFn kernel = TVHAL_PixelRows().argbOverRgb;
    if (kernel && TVHAL_PixelRowsTakeBlend(blend_type)) {
      // The kernel is told 3 for a 3-byte destination and 4 for any other dest_Bpp. It is never
      // called for a zero or negative width, so, for example, width 0 writes nothing.
      if (width > 0) kernel(dest_scan, src_scan, width, dest_Bpp == 3 ? 3 : 4, clip_scan, blend_type);
      // This return also covers width <= 0, so once a kernel is accepted the scalar path below
      // never runs.
      return;
    }
  }
  WithBytes(dest_Bpp, [&](auto dest_bytes) {
    constexpr int kDestBpp = decltype(dest_bytes)::value;
    // With src_alpha_scan the source is 3-byte pixels with alpha from that row. Otherwise it is
    // 4-byte pixels with alpha in byte 3. Either way it lands on kDestBpp-byte pixels that carry
    // no alpha.
    if (src_alpha_scan) {
      tvge_composite::CompositeOntoOpaque<3, kInRow, kDestBpp, false>(dest_scan, src_scan, width, clip_scan,
                                                                     src_alpha_scan, blend_type);
    } else {
      tvge_composite::CompositeOntoOpaque<4, kInPixel, kDestBpp, false>(dest_scan, src_scan, width, clip_scan,
                                                                       nullptr, blend_type);
    }
  });
}

// An opaque source onto an opaque destination, with the clip as the source alpha.
void Rgb2Rgb(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type, int32_t dest_Bpp,
             int32_t src_Bpp, const uint8_t* clip_scan) {
  // Both byte counts become constants, so each pair of source and destination sizes gets its own
  // instantiation, for example a 3-byte source onto a 4-byte destination.
  WithBytes(src_Bpp, [&](auto src_bytes) {
    WithBytes(dest_Bpp, [&](auto dest_bytes) {
      tvge_composite::CompositeOntoOpaque<decltype(src_bytes)::value, kOpaque, decltype(dest_bytes)::value, false>(
          dest_scan, src_scan, width, clip_scan, nullptr, blend_type);
    });
  });
}

}  // namespace

void CompositeRow_Rgb2Argb_Blend_NoClip(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                        int32_t blend_type, int32_t src_Bpp, uint8_t* dest_alpha_scan) {
  // Passing nullptr as the clip means no clip row is read. The true argument lets a destination
  // pixel with alpha 0 take the source colour.
  Rgb2Argb<true>(dest_scan, src_scan, width, blend_type, src_Bpp, nullptr, dest_alpha_scan);
}

void CompositeRow_Rgb2Argb_Blend_Clip(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                      int32_t blend_type, int32_t src_Bpp, const uint8_t* clip_scan,
                                      uint8_t* dest_alpha_scan) {
  Rgb2Argb<true>(dest_scan, src_scan, width, blend_type, src_Bpp, clip_scan, dest_alpha_scan);
}

// Blending is fixed to TVDIB_BLEND_NORMAL, and false is passed for the zero-back flag, unlike the
// two Blend entries above.
void CompositeRow_Rgb2Argb_NoBlend_Clip(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                        int32_t src_Bpp, const uint8_t* clip_scan, uint8_t* dest_alpha_scan) {
  // Uncovered pixels stay as they are, transparent ones included.
  Rgb2Argb<false>(dest_scan, src_scan, width, TVDIB_BLEND_NORMAL, src_Bpp, clip_scan, dest_alpha_scan);
}

// With no blending and no clip, each source colour is copied through CopyOntoAlpha rather than
// composited. In the kInPixel branch dest_alpha_scan is null and is passed on unchanged.
void CompositeRow_Rgb2Argb_NoBlend_NoClip(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                          int32_t src_Bpp, uint8_t* dest_alpha_scan) {
  WithBytes(src_Bpp, [&](auto src_bytes) {
    constexpr int kSrcBpp = decltype(src_bytes)::value;
    if (dest_alpha_scan) {
      tvge_composite::CopyOntoAlpha<kSrcBpp, kInRow, false>(dest_scan, src_scan, width, dest_alpha_scan);
    } else {
      tvge_composite::CopyOntoAlpha<kSrcBpp, kInPixel, false>(dest_scan, src_scan, width, dest_alpha_scan);
    }
  });
}

void CompositeRow_Argb2Rgb_Blend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                                 int32_t dest_Bpp, const uint8_t* clip_scan, const uint8_t* src_alpha_scan) {
  Argb2Rgb(dest_scan, src_scan, width, blend_type, dest_Bpp, clip_scan, src_alpha_scan);
}

void CompositeRow_Argb2Rgb_NoBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t dest_Bpp,
                                   const uint8_t* clip_scan, const uint8_t* src_alpha_scan) {
  Argb2Rgb(dest_scan, src_scan, width, TVDIB_BLEND_NORMAL, dest_Bpp, clip_scan, src_alpha_scan);
}

void CompositeRow_Rgb2Rgb_Blend_NoClip(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                       int32_t blend_type, int32_t dest_Bpp, int32_t src_Bpp) {
  Rgb2Rgb(dest_scan, src_scan, width, blend_type, dest_Bpp, src_Bpp, nullptr);
}

void CompositeRow_Rgb2Rgb_Blend_Clip(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                                     int32_t dest_Bpp, int32_t src_Bpp, const uint8_t* clip_scan) {
  Rgb2Rgb(dest_scan, src_scan, width, blend_type, dest_Bpp, src_Bpp, clip_scan);
}

void CompositeRow_Rgb2Rgb_NoBlend_NoClip(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                         int32_t dest_Bpp, int32_t src_Bpp) {
  // Without this guard, a negative width would convert to a huge size_t in the memcpy length
  // below.
  if (width <= 0) return;
  // Pixels of one size are copied whole, the fourth byte of 4-byte pixels included.
  if (dest_Bpp == src_Bpp) {
    // This is a straight byte copy. For example, width 100 with 3-byte pixels copies 300 bytes.
    std::memcpy(dest_scan, src_scan, static_cast<size_t>(width) * static_cast<size_t>(dest_Bpp));
    return;
  }
  // Here the sizes differ, for example a 3-byte source and a 4-byte destination, so colours are
  // copied pixel by pixel through CopyColors in the default byte order.
  WithBytes(src_Bpp, [&](auto src_bytes) {
    WithBytes(dest_Bpp, [&](auto dest_bytes) {
      tvge_composite::CopyColors<decltype(src_bytes)::value, decltype(dest_bytes)::value, false>(dest_scan, src_scan,
                                                                                                width);
    });
  });
}

void CompositeRow_Rgb2Rgb_NoBlend_Clip(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                       int32_t dest_Bpp, int32_t src_Bpp, const uint8_t* clip_scan) {
  Rgb2Rgb(dest_scan, src_scan, width, TVDIB_BLEND_NORMAL, dest_Bpp, src_Bpp, clip_scan);
}

// When use_simd is set, the TVHAL_SIMDComp routine receives ctx and the rows but not width,
// blend_type or the byte counts, and the scalar path is skipped.
void TV_RowEntry_Argb2Argb(TV_ROW_ENTRY_PARAMS) {
  if (use_simd) {
    TVHAL_SIMDComp_ArgbLine(ctx, src_scan, dest_scan, clip_scan, dest_alpha_scan, src_alpha_scan);
    return;
  }
  CompositeRow_Argb2Argb(dest_scan, src_scan, width, blend_type, clip_scan, dest_alpha_scan, src_alpha_scan);
}

void TV_RowEntry_Rgb2Argb_Blend_NoClip(TV_ROW_ENTRY_PARAMS) {
  if (use_simd) {
    TVHAL_SIMDComp_Rgb2ArgbLine_NoClip(ctx, src_scan, dest_scan, dest_alpha_scan);
    return;
  }
  CompositeRow_Rgb2Argb_Blend_NoClip(dest_scan, src_scan, width, blend_type, src_Bpp, dest_alpha_scan);
}

void TV_RowEntry_Argb2Rgb_Blend(TV_ROW_ENTRY_PARAMS) {
  if (use_simd) {
    TVHAL_SIMDComp_Argb2RgbLine(ctx, src_scan, dest_scan, clip_scan, src_alpha_scan);
    return;
  }
  CompositeRow_Argb2Rgb_Blend(dest_scan, src_scan, width, blend_type, dest_Bpp, clip_scan, src_alpha_scan);
}

void TV_RowEntry_Rgb2Rgb_Blend_NoClip(TV_ROW_ENTRY_PARAMS) {
  if (use_simd) {
    TVHAL_SIMDComp_LineNoClip(ctx, src_scan, dest_scan);
    return;
  }
  CompositeRow_Rgb2Rgb_Blend_NoClip(dest_scan, src_scan, width, blend_type, dest_Bpp, src_Bpp);
}

// This entry has no SIMD path, so the scalar copy always runs.
void TV_RowEntry_Rgb2Argb_NoBlend_NoClip(TV_ROW_ENTRY_PARAMS) {
  CompositeRow_Rgb2Argb_NoBlend_NoClip(dest_scan, src_scan, width, src_Bpp, dest_alpha_scan);
}

void TV_RowEntry_Argb2Rgb_NoBlend(TV_ROW_ENTRY_PARAMS) {
  // This SIMD routine needs both a clip row and a source alpha row. If either is missing, the
  // scalar path runs even when use_simd is set.
  if (use_simd && clip_scan && src_alpha_scan) {
    TVHAL_SIMDComp_Argb2RgbLine(ctx, src_scan, dest_scan, clip_scan, src_alpha_scan);
    return;
  }
  CompositeRow_Argb2Rgb_NoBlend(dest_scan, src_scan, width, dest_Bpp, clip_scan, src_alpha_scan);
}

void TV_RowEntry_Rgb2Rgb_NoBlend_NoClip(TV_ROW_ENTRY_PARAMS) {
  CompositeRow_Rgb2Rgb_NoBlend_NoClip(dest_scan, src_scan, width, dest_Bpp, src_Bpp);
}

void TV_RowEntry_Rgb2Argb_Blend_Clip(TV_ROW_ENTRY_PARAMS) {
  if (use_simd) {
    TVHAL_SIMDComp_Rgb2ArgbLine_AlphaClip(ctx, src_scan, dest_scan, dest_alpha_scan, clip_scan);
    return;
  }
  CompositeRow_Rgb2Argb_Blend_Clip(dest_scan, src_scan, width, blend_type, src_Bpp, clip_scan, dest_alpha_scan);
}

// The SIMD routine is the same one the NoBlend_Clip entry uses. Only the scalar fallbacks differ:
// this one passes blend_type.
void TV_RowEntry_Rgb2Rgb_Blend_Clip(TV_ROW_ENTRY_PARAMS) {
  if (use_simd) {
    TVHAL_SIMDComp_Line(ctx, src_scan, dest_scan, clip_scan);
    return;
  }
  CompositeRow_Rgb2Rgb_Blend_Clip(dest_scan, src_scan, width, blend_type, dest_Bpp, src_Bpp, clip_scan);
}

// This SIMD routine, ending in ClipAlpha, takes clip_scan before dest_alpha_scan. The AlphaClip
// routine of the Blend_Clip entry takes them the other way round, so the argument order must
// follow the routine.
void TV_RowEntry_Rgb2Argb_NoBlend_Clip(TV_ROW_ENTRY_PARAMS) {
  if (use_simd) {
    TVHAL_SIMDComp_Rgb2ArgbLine_ClipAlpha(ctx, src_scan, dest_scan, clip_scan, dest_alpha_scan);
    return;
  }
  CompositeRow_Rgb2Argb_NoBlend_Clip(dest_scan, src_scan, width, src_Bpp, clip_scan, dest_alpha_scan);
}

void TV_RowEntry_Rgb2Rgb_NoBlend_Clip(TV_ROW_ENTRY_PARAMS) {
  if (use_simd) {
    TVHAL_SIMDComp_Line(ctx, src_scan, dest_scan, clip_scan);
    return;
  }
  CompositeRow_Rgb2Rgb_NoBlend_Clip(dest_scan, src_scan, width, dest_Bpp, src_Bpp, clip_scan);
}
