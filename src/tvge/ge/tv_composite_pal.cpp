// Row compositors of 1-bpp and 8-bpp palette sources: the palette copy in the destination's terms, built once
// per call, the gray and colour row functions that read it, and the line dispatch. Palette sources onto colour
// destinations are never blended.
#include <cstring>

#include "tvcodec/codec/codec_cmyk.h"
#include "tvcodec/codec/codec_icc.h"
#include "tvge/ge/tv_composite_families.h"
#include "tvge/ge/tv_composite_kernels.h"
#include "tvge/ge/tv_scanline_compositor.h"
#include "tvhal/tvhal_simdcomp.h"

using tvge_composite::BitAt;
using tvge_composite::BlendGray;
using tvge_composite::Lerp;
using tvge_composite::Mul255;
using tvge_composite::Select;
using tvge_composite::SourceShare;
using tvge_composite::UnionAlpha;

namespace {

// An RGB entry (255 in the top byte) from a CMYK entry through the CMYK table.
uint32_t CmykEntryToRgb(uint32_t cmyk) {
  uint8_t r, g, b;
  Codec_CmykToRgbTable(static_cast<uint8_t>(cmyk >> 24), static_cast<uint8_t>(cmyk >> 16),
                       static_cast<uint8_t>(cmyk >> 8), static_cast<uint8_t>(cmyk), &r, &g, &b);
  return 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
}

uint8_t GrayOfEntry(uint32_t entry) {
  const uint8_t bgr[3] = {static_cast<uint8_t>(entry), static_cast<uint8_t>(entry >> 8),
                          static_cast<uint8_t>(entry >> 16)};
  return static_cast<uint8_t>(tvge_composite::GrayOfBgr(bgr));
}

// The bytes of a 32-bit value, lowest first, and the value of four bytes, first byte lowest.
void EntryBytes(uint32_t entry, uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(entry >> (8 * i));
}
uint32_t BytesEntry(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
uint32_t ReverseBytes(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// The palette index of pixel i: a bit of a 1-bpp row, a byte of an 8-bpp row.
template <bool kOneBpp>
inline uint32_t IndexAt(const uint8_t* src_scan, int32_t src_left, int32_t i) {
  if constexpr (kOneBpp) return BitAt(src_scan, src_left, i) ? 1 : 0;
  return src_scan[i];
}

// Composites one row of palette indices onto an 8-bit gray destination, where palette holds one
// gray byte per index. With a source alpha row, the coverage is the source alpha scaled by the
// clip. Without one, it is the clip, or 255 when there is no clip. The 1-bpp callers never pass a
// source alpha row, so they always take the second path.
template <bool kOneBpp, bool kDestAlpha>
void PalGrayRow(uint8_t* dest_scan, const uint8_t* src_scan, int32_t src_left, const uint8_t* palette,
                int32_t width, int32_t blend_type, const uint8_t* clip_scan, uint8_t* dest_alpha_scan,
                const uint8_t* src_alpha_scan) {
  for (int32_t i = 0; i < width; ++i) {
    // The index picks a gray byte, not a 32-bit entry. This is the table built by the
    // gray-destination branch of InitSourcePalette.
    const int32_t g = palette[IndexAt<kOneBpp>(src_scan, src_left, i)];
    const int32_t d = dest_scan[i];
    if (src_alpha_scan) {
      uint16_t sa = src_alpha_scan[i];
      if (clip_scan) sa = Mul255(clip_scan[i], sa);
      // Destinations with alpha hand the whole pixel, including its alpha byte, to GrayOntoGraya,
      // even when sa is zero.
      if constexpr (kDestAlpha) {
        tvge_composite::GrayOntoGraya(dest_scan + i, dest_alpha_scan + i, sa, g, blend_type);
      } else if (sa != 0) {
        dest_scan[i] = static_cast<uint8_t>(Lerp(d, BlendGray(blend_type, d, g), sa));
      }
      continue;
    }
    const uint16_t c = clip_scan ? clip_scan[i] : 255;
    // A zero clip leaves both the gray byte and its alpha byte as they were.
    if (c == 0) continue;
    if constexpr (kDestAlpha) {
      // The new alpha is stored before the gray is mixed. d still holds the old gray read above,
      // so the order does not change the result.
      const uint16_t ra = UnionAlpha(c, dest_alpha_scan[i]);
      dest_alpha_scan[i] = static_cast<uint8_t>(ra);
      dest_scan[i] = static_cast<uint8_t>(Lerp(d, BlendGray(blend_type, d, g), SourceShare(c, ra)));
    } else {
      dest_scan[i] = static_cast<uint8_t>(Lerp(d, BlendGray(blend_type, d, g), c));
    }
  }
}

// Selects, at compile time in PalColorRow, the channel count, the pixel stride and where the
// destination alpha lives.
enum PalDest { kPalRgb, kPalArgb, kPalRgba, kPalCmyk, kPalCmyka };

// The colour bytes of an entry in the order the destination stores them: B, G, R (R, G, B in RGB byte order)
// for RGB destinations, C, M, Y, K for CMYK ones.
template <PalDest kDest, bool kRgbOrder>
inline void EntryColor(uint32_t entry, uint16_t* color) {
  // CMYK entries keep C in the top byte and K in the low byte, so color comes out as C, M, Y, K.
  if constexpr (kDest == kPalCmyk || kDest == kPalCmyka) {
    color[0] = static_cast<uint8_t>(entry >> 24);
    color[1] = static_cast<uint8_t>(entry >> 16);
    color[2] = static_cast<uint8_t>(entry >> 8);
    color[3] = static_cast<uint8_t>(entry);
  } else {
    // The low byte of an RGB entry is B. For example, 0xFF112233 gives {0x33, 0x22, 0x11}
    // normally, and {0x11, 0x22, 0x33} with kRgbOrder.
    color[kRgbOrder ? 2 : 0] = static_cast<uint8_t>(entry);
    color[1] = static_cast<uint8_t>(entry >> 8);
    color[kRgbOrder ? 0 : 2] = static_cast<uint8_t>(entry >> 16);
  }
}

// A colour row. Opaque destinations mix the entry's colour in at the coverage (the clip, or the source alpha
// times the clip); destinations with alpha take the usual union of alphas, and with a source alpha row a
// transparent backdrop takes the colour and the source alpha outright.
template <bool kOneBpp, PalDest kDest, bool kRgbOrder>
void PalColorRow(uint8_t* dest_scan, const uint8_t* src_scan, int32_t src_left, const uint32_t* palette,
                 int32_t width, int32_t dest_Bpp, const uint8_t* clip_scan, uint8_t* dest_alpha_scan,
                 const uint8_t* src_alpha_scan) {
  constexpr bool kCmyk = kDest == kPalCmyk || kDest == kPalCmyka;
  // Only 3 or 4 channels are mixed. An ARGB alpha byte or the fourth byte of a 4-byte RGB pixel is
  // not touched by the colour loops.
  constexpr int kChannels = kCmyk ? 4 : 3;
  constexpr bool kHasAlpha = kDest == kPalArgb || kDest == kPalRgba || kDest == kPalCmyka;
  // The pixel stride is 4 for CMYK and ARGB, and 3 for RGBA, whose alpha sits in the separate
  // dest_alpha_scan plane. Plain RGB uses dest_Bpp, so a 32-bit RGB pixel steps by 4 and a 24-bit
  // one by 3.
  const int32_t stride = kCmyk || kDest == kPalArgb ? 4 : (kDest == kPalRgba ? 3 : dest_Bpp);
  for (int32_t i = 0; i < width; ++i) {
    uint8_t* d = dest_scan + i * stride;
    uint16_t color[4];
    // 1-bpp rows read only entries 0 and 1, so the palette needs two entries there and 256 for
    // 8-bpp rows.
    EntryColor<kDest, kRgbOrder>(palette[IndexAt<kOneBpp>(src_scan, src_left, i)], color);
    uint16_t a;
    // The coverage is the source alpha times the clip when both are present, the source alpha
    // alone, the clip alone, or 255 when neither is present.
    if (src_alpha_scan) {
      a = src_alpha_scan[i];
      if (clip_scan) a = Mul255(clip_scan[i], a);
    } else {
      a = clip_scan ? clip_scan[i] : 255;
    }
    if constexpr (kHasAlpha) {
      // ARGB keeps its alpha in byte 3 of each pixel. RGBA and CMYKA index the separate alpha
      // plane by pixel number.
      uint8_t* d_alpha = kDest == kPalArgb ? d + 3 : dest_alpha_scan + i;
      const uint16_t ba = *d_alpha;
      const uint16_t ra = UnionAlpha(a, ba);
      uint16_t ratio = SourceShare(a, ra);
      // Only with a source alpha row does a fully transparent backdrop (ba == 0) take the entry's
      // colour at full strength. The alpha still becomes the union of the two.
      if (src_alpha_scan) ratio = Select(ba == 0, 255, ratio);
      // The colour is mixed before the alpha is overwritten. ba was already read, so the ratio
      // uses the old backdrop alpha.
      for (int c = 0; c < kChannels; ++c) d[c] = static_cast<uint8_t>(Lerp(d[c], color[c], ratio));
      *d_alpha = static_cast<uint8_t>(ra);
    } else {
      for (int c = 0; c < kChannels; ++c) d[c] = static_cast<uint8_t>(Lerp(d[c], color[c], a));
    }
  }
}

// The gray ramp that a missing palette stands for in RGB byte order.
const uint32_t* RampPalette(bool one_bpp, uint32_t* storage) {
  // Fills storage with opaque entries: black and white for 1 bpp, and for 8 bpp index i repeated
  // in all three colour bytes. For example, i = 0x80 gives 0xFF808080. storage must hold 2 or 256
  // entries to match.
  if (one_bpp) {
    storage[0] = 0xFF000000u;
    storage[1] = 0xFFFFFFFFu;
    return storage;
  }
  for (uint32_t i = 0; i < 256; ++i) storage[i] = 0xFF000000u | i * 0x010101u;
  return storage;
}

// The SIMD layer reads a 1-bpp row from a byte and a bit offset within it.
inline const uint8_t* BitRowStart(const uint8_t* src_scan, int32_t src_left) { return src_scan + (src_left >> 3); }
// A 1-bpp row starting at pixel src_left = 13 begins in byte 13 >> 3 = 1, at bit 13 & 7 = 5 of
// that byte.
inline int32_t BitRowOffset(int32_t src_left) { return src_left & 7; }

// Every row entry shares this parameter list so that each one fits the TV_PalRowFunc table. Each
// entry uses only the parameters its path needs.
#define TV_PAL_ENTRY_PARAMS                                                                            \
  [[maybe_unused]] CTVHAL_SIMDContext* ctx, uint8_t* dest_scan, const uint8_t* src_scan,               \
      const uint8_t* clip_scan, [[maybe_unused]] const uint8_t* src_alpha_scan,                        \
      [[maybe_unused]] uint8_t* dest_alpha_scan, const uint32_t* palette, int32_t width,               \
      [[maybe_unused]] int32_t src_left, [[maybe_unused]] int32_t dest_Bpp, [[maybe_unused]] bool use_simd

// With use_simd the SIMD line function does the row. Otherwise the scalar row of the same format
// does it.
void TV_RowEntry_8bppRgb2Rgb_NoBlend(TV_PAL_ENTRY_PARAMS) {
  if (use_simd) {
    TVHAL_SIMDComp_8bppRgb2RgbLine(ctx, src_scan, dest_scan, clip_scan, palette, src_alpha_scan);
    return;
  }
  CompositeRow_8bppRgb2Rgb_NoBlend(dest_scan, src_scan, palette, width, dest_Bpp, clip_scan, src_alpha_scan);
}

void TV_RowEntry_8bppRgb2Rgba_NoBlend(TV_PAL_ENTRY_PARAMS) {
  if (use_simd) {
    TVHAL_SIMDComp_8bppRgb2RgbaLine(ctx, src_scan, dest_scan, clip_scan, palette, dest_alpha_scan, src_alpha_scan);
    return;
  }
  CompositeRow_8bppRgb2Rgba_NoBlend(dest_scan, src_scan, width, palette, clip_scan, dest_alpha_scan,
                                    src_alpha_scan);
}

void TV_RowEntry_8bppRgb2Argb_NoBlend(TV_PAL_ENTRY_PARAMS) {
  if (use_simd) {
    TVHAL_SIMDComp_8bppRgb2RgbLine(ctx, src_scan, dest_scan, clip_scan, palette, src_alpha_scan);
    return;
  }
  CompositeRow_8bppRgb2Argb_NoBlend(dest_scan, src_scan, width, palette, clip_scan, src_alpha_scan);
}

// The CMYK entries have no SIMD branch; use_simd is ignored and the scalar row always runs.
void TV_RowEntry_8bppCmyk2Cmyk_NoBlend(TV_PAL_ENTRY_PARAMS) {
  CompositeRow_8bppCmyk2Cmyk_NoBlend(dest_scan, src_scan, palette, width, clip_scan, src_alpha_scan);
}

void TV_RowEntry_8bppCmyk2Cmyka_NoBlend(TV_PAL_ENTRY_PARAMS) {
  CompositeRow_8bppCmyk2Cmyka_NoBlend(dest_scan, src_scan, width, palette, clip_scan, dest_alpha_scan,
                                      src_alpha_scan);
}

// The SIMD 1-bpp functions take the byte where the row starts and a bit offset in it. The scalar
// row takes src_scan and src_left as they are.
void TV_RowEntry_1bppRgb2Rgb_NoBlend(TV_PAL_ENTRY_PARAMS) {
  if (use_simd) {
    TVHAL_SIMDComp_1bppRgb2RgbLine(ctx, BitRowStart(src_scan, src_left), dest_scan, clip_scan, palette,
                                   BitRowOffset(src_left));
    return;
  }
  CompositeRow_1bppRgb2Rgb_NoBlend(dest_scan, src_scan, src_left, palette, width, dest_Bpp, clip_scan);
}

void TV_RowEntry_1bppRgb2Rgba_NoBlend(TV_PAL_ENTRY_PARAMS) {
  if (use_simd) {
    TVHAL_SIMDComp_1bppRgb2RgbaLine(ctx, BitRowStart(src_scan, src_left), dest_scan, clip_scan, palette,
                                    dest_alpha_scan, BitRowOffset(src_left));
    return;
  }
  CompositeRow_1bppRgb2Rgba_NoBlend(dest_scan, src_scan, src_left, width, palette, clip_scan, dest_alpha_scan);
}

void TV_RowEntry_1bppRgb2Argb_NoBlend(TV_PAL_ENTRY_PARAMS) {
  if (use_simd) {
    TVHAL_SIMDComp_1bppRgb2RgbLine(ctx, BitRowStart(src_scan, src_left), dest_scan, clip_scan, palette,
                                   BitRowOffset(src_left));
    return;
  }
  CompositeRow_1bppRgb2Argb_NoBlend(dest_scan, src_scan, src_left, width, palette, clip_scan);
}

void TV_RowEntry_1bppCmyk2Cmyk_NoBlend(TV_PAL_ENTRY_PARAMS) {
  CompositeRow_1bppCmyk2Cmyk_NoBlend(dest_scan, src_scan, src_left, palette, width, clip_scan);
}

void TV_RowEntry_1bppCmyk2Cmyka_NoBlend(TV_PAL_ENTRY_PARAMS) {
  CompositeRow_1bppCmyk2Cmyka_NoBlend(dest_scan, src_scan, src_left, width, palette, clip_scan, dest_alpha_scan);
}

#undef TV_PAL_ENTRY_PARAMS

}  // namespace

// CompositePalBitmapLine indexes this table by m_iTransparency. Slots 0 to 7 hold 8-bpp sources
// and 8 to 15 hold 1-bpp sources. Within each group of eight, the first four are RGB and the next
// four CMYK. Offset 0 is an opaque destination, 2 a separate alpha plane, and 3 ARGB. Null slots
// make the line draw nothing.
const TV_PalRowFunc TV_RowFuncs_Pal[16] = {
    TV_RowEntry_8bppRgb2Rgb_NoBlend,   nullptr, TV_RowEntry_8bppRgb2Rgba_NoBlend,  TV_RowEntry_8bppRgb2Argb_NoBlend,
    TV_RowEntry_8bppCmyk2Cmyk_NoBlend, nullptr, TV_RowEntry_8bppCmyk2Cmyka_NoBlend, nullptr,
    TV_RowEntry_1bppRgb2Rgb_NoBlend,   nullptr, TV_RowEntry_1bppRgb2Rgba_NoBlend,  TV_RowEntry_1bppRgb2Argb_NoBlend,
    TV_RowEntry_1bppCmyk2Cmyk_NoBlend, nullptr, TV_RowEntry_1bppCmyk2Cmyka_NoBlend, nullptr,
};

// The 8-bpp gray rows pass src_left as 0, so src_scan must already point at the first pixel of the
// span.
void CompositeRow_8bppPal2Gray(uint8_t* dest_scan, const uint8_t* src_scan, const uint8_t* palette, int32_t width,
                               int32_t blend_type, const uint8_t* clip_scan, const uint8_t* src_alpha_scan) {
  PalGrayRow<false, false>(dest_scan, src_scan, 0, palette, width, blend_type, clip_scan, nullptr, src_alpha_scan);
}

void CompositeRow_8bppPal2Graya(uint8_t* dest_scan, const uint8_t* src_scan, const uint8_t* palette,
                                int32_t width, int32_t blend_type, const uint8_t* clip_scan,
                                uint8_t* dest_alpha_scan, const uint8_t* src_alpha_scan) {
  PalGrayRow<false, true>(dest_scan, src_scan, 0, palette, width, blend_type, clip_scan, dest_alpha_scan,
                          src_alpha_scan);
}

// The 1-bpp gray rows have no source alpha. Their coverage comes from the clip alone.
void CompositeRow_1bppPal2Gray(uint8_t* dest_scan, const uint8_t* src_scan, int32_t src_left,
                               const uint8_t* palette, int32_t width, int32_t blend_type, const uint8_t* clip_scan) {
  PalGrayRow<true, false>(dest_scan, src_scan, src_left, palette, width, blend_type, clip_scan, nullptr, nullptr);
}

void CompositeRow_1bppPal2Graya(uint8_t* dest_scan, const uint8_t* src_scan, int32_t src_left,
                                const uint8_t* palette, int32_t width, int32_t blend_type, const uint8_t* clip_scan,
                                uint8_t* dest_alpha_scan) {
  PalGrayRow<true, true>(dest_scan, src_scan, src_left, palette, width, blend_type, clip_scan, dest_alpha_scan,
                         nullptr);
}

// The color rows pass PalColorRow the stride it cannot choose itself: dest_Bpp for RGB, and a
// fixed byte count for the other layouts, which PalColorRow overrides in any case.
void CompositeRow_8bppRgb2Rgb_NoBlend(uint8_t* dest_scan, const uint8_t* src_scan, const uint32_t* palette,
                                      int32_t width, int32_t dest_Bpp, const uint8_t* clip_scan,
                                      const uint8_t* src_alpha_scan) {
  PalColorRow<false, kPalRgb, false>(dest_scan, src_scan, 0, palette, width, dest_Bpp, clip_scan, nullptr,
                                     src_alpha_scan);
}

void CompositeRow_8bppRgb2Argb_NoBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                       const uint32_t* palette, const uint8_t* clip_scan,
                                       const uint8_t* src_alpha_scan) {
  PalColorRow<false, kPalArgb, false>(dest_scan, src_scan, 0, palette, width, 4, clip_scan, nullptr,
                                      src_alpha_scan);
}

void CompositeRow_8bppRgb2Rgba_NoBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                       const uint32_t* palette, const uint8_t* clip_scan, uint8_t* dest_alpha_scan,
                                       const uint8_t* src_alpha_scan) {
  PalColorRow<false, kPalRgba, false>(dest_scan, src_scan, 0, palette, width, 3, clip_scan, dest_alpha_scan,
                                      src_alpha_scan);
}

void CompositeRow_8bppCmyk2Cmyk_NoBlend(uint8_t* dest_scan, const uint8_t* src_scan, const uint32_t* palette,
                                        int32_t width, const uint8_t* clip_scan, const uint8_t* src_alpha_scan) {
  PalColorRow<false, kPalCmyk, false>(dest_scan, src_scan, 0, palette, width, 4, clip_scan, nullptr,
                                      src_alpha_scan);
}

void CompositeRow_8bppCmyk2Cmyka_NoBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                         const uint32_t* palette, const uint8_t* clip_scan,
                                         uint8_t* dest_alpha_scan, const uint8_t* src_alpha_scan) {
  PalColorRow<false, kPalCmyka, false>(dest_scan, src_scan, 0, palette, width, 4, clip_scan, dest_alpha_scan,
                                       src_alpha_scan);
}

// The 1-bpp color rows take src_left so the bit index can start mid-byte. They never carry a
// source alpha row.
void CompositeRow_1bppRgb2Rgb_NoBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t src_left,
                                      const uint32_t* palette, int32_t width, int32_t dest_Bpp,
                                      const uint8_t* clip_scan) {
  PalColorRow<true, kPalRgb, false>(dest_scan, src_scan, src_left, palette, width, dest_Bpp, clip_scan, nullptr,
                                    nullptr);
}

void CompositeRow_1bppRgb2Argb_NoBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t src_left,
                                       int32_t width, const uint32_t* palette, const uint8_t* clip_scan) {
  PalColorRow<true, kPalArgb, false>(dest_scan, src_scan, src_left, palette, width, 4, clip_scan, nullptr,
                                     nullptr);
}

void CompositeRow_1bppRgb2Rgba_NoBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t src_left,
                                       int32_t width, const uint32_t* palette, const uint8_t* clip_scan,
                                       uint8_t* dest_alpha_scan) {
  PalColorRow<true, kPalRgba, false>(dest_scan, src_scan, src_left, palette, width, 3, clip_scan,
                                     dest_alpha_scan, nullptr);
}

void CompositeRow_1bppCmyk2Cmyk_NoBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t src_left,
                                        const uint32_t* palette, int32_t width, const uint8_t* clip_scan) {
  PalColorRow<true, kPalCmyk, false>(dest_scan, src_scan, src_left, palette, width, 4, clip_scan, nullptr,
                                     nullptr);
}

void CompositeRow_1bppCmyk2Cmyka_NoBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t src_left,
                                         int32_t width, const uint32_t* palette, const uint8_t* clip_scan,
                                         uint8_t* dest_alpha_scan) {
  PalColorRow<true, kPalCmyka, false>(dest_scan, src_scan, src_left, palette, width, 4, clip_scan,
                                      dest_alpha_scan, nullptr);
}

// In RGB byte order a null palette is replaced by a gray ramp on the stack, which lives only for
// this call. These rows use neither source alpha nor an alpha plane.
void CompositeRow_8bppRgb2Rgb_NoBlend_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan,
                                                   const uint32_t* palette, int32_t width, int32_t dest_Bpp,
                                                   const uint8_t* clip_scan) {
  uint32_t ramp[256];
  if (!palette) palette = RampPalette(false, ramp);
  PalColorRow<false, kPalRgb, true>(dest_scan, src_scan, 0, palette, width, dest_Bpp, clip_scan, nullptr, nullptr);
}

void CompositeRow_8bppRgb2Argb_NoBlend_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                    const uint32_t* palette, const uint8_t* clip_scan) {
  uint32_t ramp[256];
  if (!palette) palette = RampPalette(false, ramp);
  PalColorRow<false, kPalArgb, true>(dest_scan, src_scan, 0, palette, width, 4, clip_scan, nullptr, nullptr);
}

// The 1-bpp ramp has two entries, black then white, so index 0 draws black.
void CompositeRow_1bppRgb2Rgb_NoBlend_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t src_left,
                                                   const uint32_t* palette, int32_t width, int32_t dest_Bpp,
                                                   const uint8_t* clip_scan) {
  uint32_t ramp[2];
  if (!palette) palette = RampPalette(true, ramp);
  PalColorRow<true, kPalRgb, true>(dest_scan, src_scan, src_left, palette, width, dest_Bpp, clip_scan, nullptr,
                                   nullptr);
}

void CompositeRow_1bppRgb2Argb_NoBlend_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan,
                                                    int32_t src_left, const uint32_t* palette, int32_t width,
                                                    const uint8_t* clip_scan) {
  uint32_t ramp[2];
  if (!palette) palette = RampPalette(true, ramp);
  PalColorRow<true, kPalArgb, true>(dest_scan, src_scan, src_left, palette, width, 4, clip_scan, nullptr, nullptr);
}

// Replaces *dest_palette with the source palette turned into the destination's terms. Gray
// destinations get one gray byte per index, and colour destinations get 32-bit entries. The ICC
// transform is used when a module is given; otherwise the CMYK table or a plain copy is used. A
// null source palette stands for a ramp over the indices.
void CTV_ScanlineCompositor::InitSourcePalette(TVDIB_Format src_format, TVDIB_Format dest_format,
                                               void** dest_palette, const uint32_t* src_palette,
                                               ICodec_IccModule* icc_module, CCodec_IccTransform* icc_transform) {
  // The low byte of the format is bits per pixel. One bit gives 2 entries; any other value is
  // taken as 8 bits and gives 256.
  const bool one_bpp = (src_format & 0xff) == 1;
  const int32_t n = one_bpp ? 2 : 256;
  // The CMYK flag sits in the second byte of the format, hence the shift by 8.
  const bool src_cmyk = (src_format & (TVDIB_FLAG_CMYK << 8)) != 0;
  const bool dest_cmyk = (dest_format & (TVDIB_FLAG_CMYK << 8)) != 0;
  const bool gray_dest = (dest_format & 0xff) == 8;
  // A transform is dropped when there is no module to run it, so the table paths below are used
  // instead.
  if (!icc_module) icc_transform = nullptr;
  // The old palette is freed first. A failed allocation below therefore leaves *dest_palette null
  // rather than stale.
  if (*dest_palette) {
    TV_Free(*dest_palette, 0);
    *dest_palette = nullptr;
  }

  if (gray_dest) {
    uint8_t* grays = static_cast<uint8_t*>(TV_Alloc(n, 1, 0));
    // A failed allocation returns with *dest_palette still null.
    if (!grays) return;
    if (icc_transform) {
      if (src_palette) {
        // One entry at a time, CMYK entries first turned into C, M, Y, K bytes.
        for (int32_t i = 0; i < n; ++i) {
          uint8_t in[4];
          uint8_t out[4] = {0, 0, 0, 0};
          // CMYK entries keep C in the top byte. Reversing them puts C in in[0] and K in in[3].
          // RGB entries give B, G, R and the top byte, in that order. Only out[0] is kept as the
          // gray.
          EntryBytes(src_cmyk ? ReverseBytes(src_palette[i]) : src_palette[i], in);
          icc_module->TranslateScanline(icc_transform, out, in, 1);
          grays[i] = out[0];
        }
      } else {
        // The index ramp, translated as one row of single-byte pixels. The input is padded so that a transform
        // that reads more than one byte per pixel stays inside it.
        uint8_t ramp[256 * 4] = {};
        // The 1-bpp ramp is 0 and 255 (i * 0xFF for i = 0, 1). The 8-bpp ramp is the index itself.
        // The rest of the buffer stays zero.
        for (int32_t i = 0; i < n; ++i) ramp[i] = one_bpp ? static_cast<uint8_t>(i * 0xFF) : static_cast<uint8_t>(i);
        uint8_t out[256 * 4];
        // All n pixels are translated in one call instead of one call per entry.
        icc_module->TranslateScanline(icc_transform, out, ramp, n);
        std::memcpy(grays, out, static_cast<size_t>(n));
      }
    } else if (src_palette) {
      for (int32_t i = 0; i < n; ++i) {
        // CMYK entries go through the CMYK table to RGB before the gray is taken from their B, G
        // and R bytes.
        grays[i] = GrayOfEntry(src_cmyk ? CmykEntryToRgb(src_palette[i]) : src_palette[i]);
      }
    } else {
      // With neither transform nor palette, the gray equals the index. The 1-bpp ramp is 0 and
      // 255.
      for (int32_t i = 0; i < n; ++i) grays[i] = one_bpp ? static_cast<uint8_t>(i * 255) : static_cast<uint8_t>(i);
    }
    *dest_palette = grays;
    return;
  }

  uint32_t* entries = static_cast<uint32_t*>(TV_Alloc(n, sizeof(uint32_t), 0));
  if (!entries) return;
  if (icc_transform) {
    for (int32_t i = 0; i < n; ++i) {
      // Without a source palette only in[0] carries the index ramp value. The other input bytes
      // stay zero.
      uint8_t in[4] = {0, 0, 0, 0};
      uint8_t out[4] = {0, 0, 0, 0};
      if (src_palette) {
        EntryBytes(src_cmyk ? ReverseBytes(src_palette[i]) : src_palette[i], in);
      } else {
        in[0] = one_bpp ? static_cast<uint8_t>(i * 0xFF) : static_cast<uint8_t>(i);
      }
      icc_module->TranslateScanline(icc_transform, out, in, 1);
      // The output bytes are packed lowest first. For a CMYK destination they are reversed so that
      // C lands in the top byte, where EntryColor expects it.
      const uint32_t entry = BytesEntry(out);
      entries[i] = dest_cmyk ? ReverseBytes(entry) : entry;
    }
  } else {
    for (int32_t i = 0; i < n; ++i) {
      uint32_t entry;
      if (src_palette) {
        entry = src_palette[i];
      } else if (one_bpp) {
        // The default 1-bpp palette is black then white. In CMYK, black is K = 255 in the low byte
        // and white is 0, meaning no ink.
        entry = src_cmyk ? (i == 0 ? 0x000000FFu : 0u) : (i == 0 ? 0xFF000000u : 0xFFFFFFFFu);
      } else {
        // The default 8-bpp CMYK palette puts 255 - i in K, so index 0 is full black and 255 is no
        // ink. The RGB ramp repeats i in B, G and R with a zero top byte.
        entry = src_cmyk ? static_cast<uint32_t>(255 - i) : static_cast<uint32_t>(i) * 0x010101u;
      }
      // When the CMYK flags of source and destination match, the entry is stored unchanged.
      entries[i] = src_cmyk != dest_cmyk ? CmykEntryToRgb(entry) : entry;
    }
  }
  *dest_palette = entries;
}

// Composites one row of a palette source using the palette from InitSourcePalette. src_extra_alpha
// and dst_extra_alpha are the source alpha row and the destination alpha plane. Only the gray rows
// take m_BlendType; the colour paths mix without a blend mode.
void CTV_ScanlineCompositor::CompositePalBitmapLine(CTVHAL_SIMDContext* ctx, uint8_t* dest_scan,
                                                    const uint8_t* src_scan, int32_t src_left, int32_t width,
                                                    const uint8_t* clip_scan, const uint8_t* src_extra_alpha,
                                                    uint8_t* dst_extra_alpha, bool use_simd) {
  const bool one_bpp = (m_SrcFormat & 0xff) == 1;
  // The destination's bits per pixel become bytes: 8 gives 1, 24 gives 3, 32 gives 4.
  const int32_t dest_Bpp = (m_DestFormat & 0xff) >> 3;
  // RGB byte order has its own rows, which ignore both alpha rows. They run even with a null
  // palette, since the scalar rows then fall back to the ramp.
  if (m_bRgbByteOrder) {
    // An 8bppRgb destination draws nothing in RGB byte order.
    if (m_DestFormat == TVDIB_8bppRgb) return;
    const uint32_t* palette = static_cast<const uint32_t*>(m_pSrcPalette);
    // The SIMD variants here take neither width nor alpha rows, and the same SIMD call serves Argb
    // and Rgb destinations.
    if (use_simd) {
      if (one_bpp) {
        TVHAL_SIMDComp_1bppRgb2RgbLineRgbByteOrder(ctx, BitRowStart(src_scan, src_left), dest_scan, clip_scan,
                                                   palette, BitRowOffset(src_left));
      } else {
        TVHAL_SIMDComp_8bppRgb2RgbLineRgbByteOrder(ctx, src_scan, dest_scan, clip_scan, palette);
      }
      return;
    }
    if (m_DestFormat == TVDIB_Argb) {
      if (one_bpp) CompositeRow_1bppRgb2Argb_NoBlend_RgbByteOrder(dest_scan, src_scan, src_left, palette, width, clip_scan);
      else CompositeRow_8bppRgb2Argb_NoBlend_RgbByteOrder(dest_scan, src_scan, width, palette, clip_scan);
    } else {
      if (one_bpp) {
        CompositeRow_1bppRgb2Rgb_NoBlend_RgbByteOrder(dest_scan, src_scan, src_left, palette, width, dest_Bpp,
                                                      clip_scan);
      } else {
        CompositeRow_8bppRgb2Rgb_NoBlend_RgbByteOrder(dest_scan, src_scan, palette, width, dest_Bpp, clip_scan);
      }
    }
    return;
  }
  // A mask destination never reads the palette. CMYK sources pass src_extra_alpha to the mask row;
  // RGB sources pass no alpha.
  if (m_DestFormat == TVDIB_8bppMask) {
    if (m_SrcFormat & (TVDIB_FLAG_CMYK << 8)) {
      CompositeRow_Cmyka2Mask(dest_scan, src_scan, width, clip_scan, src_extra_alpha);
    } else {
      CompositeRow_Rgb2Mask(dest_scan, src_scan, width, clip_scan);
    }
    return;
  }
  // Every path below needs the palette, so a null one, for instance after a failed allocation in
  // InitSourcePalette, draws nothing.
  if (!m_pSrcPalette) return;
  // A 1-byte destination uses the gray byte table rather than 32-bit entries.
  if (dest_Bpp == 1) {
    const uint8_t* grays = static_cast<const uint8_t*>(m_pSrcPalette);
    const bool dest_alpha = (m_DestFormat & (TVDIB_FLAG_ALPHA << 8)) != 0;
    if (one_bpp) {
      const uint8_t* bits = BitRowStart(src_scan, src_left);
      const int32_t offset = BitRowOffset(src_left);
      if (dest_alpha) {
        // The SIMD gray calls are not given m_BlendType; only the scalar rows apply it.
        if (use_simd) TVHAL_SIMDComp_1bppPal2GrayaLine(ctx, bits, dest_scan, clip_scan, dst_extra_alpha, grays, offset);
        else CompositeRow_1bppPal2Graya(dest_scan, src_scan, src_left, grays, width, m_BlendType, clip_scan, dst_extra_alpha);
      } else {
        if (use_simd) TVHAL_SIMDComp_1bppPal2GrayLine(ctx, bits, dest_scan, clip_scan, grays, offset);
        else CompositeRow_1bppPal2Gray(dest_scan, src_scan, src_left, grays, width, m_BlendType, clip_scan);
      }
    } else if (dest_alpha) {
      if (use_simd) {
        TVHAL_SIMDComp_8bppPal2GrayaLine(ctx, src_scan, dest_scan, clip_scan, grays, dst_extra_alpha, src_extra_alpha);
      } else {
        CompositeRow_8bppPal2Graya(dest_scan, src_scan, grays, width, m_BlendType, clip_scan, dst_extra_alpha,
                                   src_extra_alpha);
      }
    } else {
      if (use_simd) TVHAL_SIMDComp_8bppPal2GrayLine(ctx, src_scan, dest_scan, clip_scan, grays, src_extra_alpha);
      else CompositeRow_8bppPal2Gray(dest_scan, src_scan, grays, width, m_BlendType, clip_scan, src_extra_alpha);
    }
    return;
  }
  // m_iTransparency must fall inside the 16-slot table. Out-of-range values and null slots leave
  // the row unchanged.
  if (m_iTransparency < 0 || m_iTransparency >= 16) return;
  const TV_PalRowFunc row = TV_RowFuncs_Pal[m_iTransparency];
  if (row) {
    row(ctx, dest_scan, src_scan, clip_scan, src_extra_alpha, dst_extra_alpha,
        static_cast<const uint32_t*>(m_pSrcPalette), width, src_left, dest_Bpp, use_simd);
  }
}
