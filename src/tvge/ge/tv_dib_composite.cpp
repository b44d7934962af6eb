// Compositing one bitmap, or a mask in one colour, onto an area of a bitmap: the area is clipped, one scanline
// compositor is set up for the call, the SIMD layer is asked for a row compositor when the rows are wide enough
// and the processor can run it, and the rows are composited one by one.
#include "tvge/ge/tv_blend.h"
#include "tvge/ge/tv_cliprgn.h"
#include "tvge/ge/tv_dib.h"
#include "tvge/ge/tv_scanline_compositor.h"
#include "tvhal/tvhal_simdcomp.h"

namespace {

// The SIMD kinds by row index; 0 or less means no SIMD.
const int32_t TV_SimdKinds_RgbByteOrder[16] = {18, 19, 20, 21, 18, -1, 22, -1, 18, 23, 20, 24, 18, 25, 22, 26};

// Expands to sixteen entries of -1, one block of sixteen row indexes with no SIMD kind. The RGB
// and CMYK tables use it to reach 128 entries, so that KindAt can look up any row index from 0 to
// 127.
#define TV_NO_KINDS_16 -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1

// RGB-source kinds by the compositor's row index, used for destinations above 8 bpp without
// rgb_byte_order. Only indexes 0-15 and 64-79 carry kinds. ChooseBitmapKind then adjusts some of
// these kinds by mask, clip and blend type.
const int32_t TV_SimdKinds_Rgb[] = {
    1,  6, 11, 12, 1,  -1, 9,  -1, 1,  7, 11, 13, 1,  10, 9,  14,  // 0-15
    TV_NO_KINDS_16, TV_NO_KINDS_16, TV_NO_KINDS_16,
    15, 6, 16, 12, 15, -1, 17, -1, 15, 7, 16, 13, 15, 10, 17, 14,  // 64-79
    TV_NO_KINDS_16, TV_NO_KINDS_16, TV_NO_KINDS_16,
};

// CMYK-source kinds by row index, used for destinations above 8 bpp. Only indexes 16-31 and 80-95
// carry kinds, and each of those blocks repeats the same eight kinds twice.
const int32_t TV_SimdKinds_Cmyk[] = {
    TV_NO_KINDS_16,
    1, 7, 11, 13, 1, 10, 9, 14, 1, 7, 11, 13, 1, 10, 9, 14,  // 16-31
    TV_NO_KINDS_16, TV_NO_KINDS_16, TV_NO_KINDS_16,
    1, 7, 11, 13, 1, 10, 9, 14, 1, 7, 11, 13, 1, 10, 9, 14,  // 80-95
    TV_NO_KINDS_16, TV_NO_KINDS_16,
};

#undef TV_NO_KINDS_16
// Both tables must keep exactly 128 entries, since ChooseBitmapKind passes 128 as their size to
// KindAt.
static_assert(sizeof(TV_SimdKinds_Rgb) == 128 * sizeof(int32_t), "one kind per row index");
static_assert(sizeof(TV_SimdKinds_Cmyk) == 128 * sizeof(int32_t), "one kind per row index");

// Palette-source kinds for destinations above 8 bpp without rgb_byte_order, indexed 0-15.
const int32_t TV_SimdKinds_Pal[16] = {61, -1, 60, 58, -1, -1, -1, -1, 54, -1, 53, 51, -1, -1, -1, -1};

// The kind of a row index, or none for an index outside the table.
int32_t KindAt(const int32_t* table, int32_t size, int32_t row_index) {
  // The bounds test makes a short table safe for any row index: a row index of 20 in a 16-entry
  // table, or a negative one, gives -1.
  return row_index >= 0 && row_index < size ? table[row_index] : -1;
}

// What the SIMD layer is asked for: a kind (0 or less: none) and the channel counts it is given.
struct SimdChoice {
  int32_t kind;
  // Starts as the source's bytes per pixel, for example 3 for 0x218 and 4 for 0x220.
  // ChooseBitmapKind may replace it with 3 or 4 for certain kinds.
  int32_t src_channels;
  int32_t dest_channels;
};

// Set from the source's bytes per pixel: 1- and 8-bpp sources are palette sources, and wider
// sources are CMYK or RGB by the CMYK flag.
enum SourceClass { kSourceRgb, kSourceCmyk, kSourcePalette };

// The tests run in a fixed order: rgb_byte_order first, then an 8-bpp mask destination, then any
// other 8-bpp destination, then the row-index table with its adjustments. The first test that
// matches decides the kind.
SimdChoice ChooseBitmapKind(const CTV_DIBitmap& dest, const CTV_DIBSource& src, SourceClass source_class,
                            const CTV_ScanlineCompositor& compositor, int32_t blend_type, bool clip,
                            bool rgb_byte_order) {
  // Every kind starts at -1, so any case that sets no kind asks for no SIMD.
  SimdChoice choice = {-1, src.GetBPP() / 8, dest.GetBPP() / 8};
  const TVDIB_Format dest_format = dest.GetFormat();
  const int32_t row_index = compositor.GetRowIndex();
  const bool src_has_mask = src.GetAlphaMask() != nullptr;
  const bool dest_has_mask = dest.GetAlphaMask() != nullptr;
  if (source_class == kSourceRgb) {
    if (rgb_byte_order) {
      // With rgb_byte_order only the 16-entry table applies, so a row index of 16 or more gives no
      // SIMD whatever the destination.
      choice.kind = KindAt(TV_SimdKinds_RgbByteOrder, 16, row_index);
    } else if (dest_format == TVDIB_8bppMask) {
      if (src.GetFormat() == TVDIB_Argb) choice.kind = TVHAL_SIMDCOMP_ARGB2MASK;
      else choice.kind = src.HasAlpha() ? TVHAL_SIMDCOMP_RGBA2MASK : TVHAL_SIMDCOMP_RGB2MASK;
    } else if (dest.GetBPP() == 8) {
      if (src.HasAlpha()) choice.kind = dest.HasAlpha() ? TVHAL_SIMDCOMP_ARGB2GRAYA : TVHAL_SIMDCOMP_ARGB2GRAY;
      else choice.kind = dest.HasAlpha() ? TVHAL_SIMDCOMP_RGB2GRAYA : TVHAL_SIMDCOMP_RGB2GRAY;
    } else {
      int32_t kind = KindAt(TV_SimdKinds_Rgb, 128, row_index);
      // The transform kind is kept only when the destination has a separate alpha mask and the
      // source has none. Otherwise it falls back to the plain ARGB kind, and when only the source
      // has a mask the source is given as 4 channels.
      if (kind == TVHAL_SIMDCOMP_ARGB2ARGB_TRANSFORM && !(!src_has_mask && dest_has_mask)) {
        kind = TVHAL_SIMDCOMP_ARGB2ARGB;
        if (src_has_mask && !dest_has_mask) choice.src_channels = 4;
      }
      if (kind == TVHAL_SIMDCOMP_ARGB2RGB_BLEND_TRANSFORM && src_has_mask) kind = TVHAL_SIMDCOMP_ARGB2RGB_BLEND;
      // The no-blend transform kind survives only as the no-blend kind, and only for a source with
      // a mask. For example, a masked source without clip becomes the no-blend kind here and is
      // dropped to -1 by the next test.
      if (kind == TVHAL_SIMDCOMP_ARGB2RGB_NOBLEND_TRANSFORM) kind = src_has_mask ? TVHAL_SIMDCOMP_ARGB2RGB_NOBLEND : -1;
      if (kind == TVHAL_SIMDCOMP_ARGB2RGB_NOBLEND && !(clip && src_has_mask)) kind = -1;
      // Four-channel to four-channel compositing without clip, in normal, darken or colour-dodge
      // blend, gets no SIMD and goes to the non-SIMD path.
      if (kind == TVHAL_SIMDCOMP_ARGB2ARGB && choice.src_channels == 4 && choice.dest_channels == 4 && !clip &&
          (blend_type == TVDIB_BLEND_NORMAL || blend_type == TVDIB_BLEND_DARKEN ||
           blend_type == TVDIB_BLEND_COLORDODGE)) {
        kind = -1;
      }
      // For row indexes 65-79 these six RGB kinds are given a 3-channel source.
      if (row_index >= 65 && row_index <= 79 &&
          (kind == TVHAL_SIMDCOMP_RGB2ARGB_BLEND_NOCLIP || kind == TVHAL_SIMDCOMP_RGB2ARGB_BLEND_CLIP ||
           kind == TVHAL_SIMDCOMP_RGB2ARGB_NOBLEND_CLIP || kind == TVHAL_SIMDCOMP_RGB2RGB_BLEND_NOCLIP ||
           kind == TVHAL_SIMDCOMP_RGB2RGB_BLEND_CLIP || kind == TVHAL_SIMDCOMP_RGB2RGB_NOBLEND_CLIP)) {
        choice.src_channels = 3;
      }
      choice.kind = kind;
    }
  } else if (source_class == kSourceCmyk) {
    if (dest_format == TVDIB_8bppMask) {
      choice.kind = TVHAL_SIMDCOMP_CMYKA2MASK;
    } else if (dest.GetBPP() == 8) {
      choice.kind = src.HasAlpha() && dest.HasAlpha() ? TVHAL_SIMDCOMP_CMYKA2GRAYA : TVHAL_SIMDCOMP_CMYKA2GRAY;
    } else {
      int32_t kind = KindAt(TV_SimdKinds_Cmyk, 128, row_index);
      // Every kind taken from the CMYK table is given a 3-channel source. Without clip, the
      // clip-only no-blend kinds are dropped and the clip blend kinds are switched to their
      // no-clip versions.
      choice.src_channels = 3;
      if (!clip) {
        if (kind == TVHAL_SIMDCOMP_RGB2ARGB_NOBLEND_CLIP || kind == TVHAL_SIMDCOMP_RGB2RGB_NOBLEND_CLIP) kind = -1;
        else if (kind == TVHAL_SIMDCOMP_RGB2ARGB_BLEND_CLIP) kind = TVHAL_SIMDCOMP_RGB2ARGB_BLEND_NOCLIP;
        else if (kind == TVHAL_SIMDCOMP_RGB2RGB_BLEND_CLIP) kind = TVHAL_SIMDCOMP_RGB2RGB_BLEND_NOCLIP;
      }
      choice.kind = kind;
    }
  } else {
    const bool one_bpp = src.GetBPP() == 1;
    if (rgb_byte_order) {
      // An 8-bpp RGB destination with rgb_byte_order gets no SIMD.
      if (dest_format == TVDIB_8bppRgb) choice.kind = -1;
      else if (one_bpp)
        choice.kind = dest_format == TVDIB_Argb ? TVHAL_SIMDCOMP_1BPPRGB2ARGB_NOBLEND_RGBBYTEORDER
                                                : TVHAL_SIMDCOMP_1BPPRGB2RGB_NOBLEND_RGBBYTEORDER;
      else
        choice.kind = dest_format == TVDIB_Argb ? TVHAL_SIMDCOMP_8BPPRGB2ARGB_NOBLEND_RGBBYTEORDER
                                                : TVHAL_SIMDCOMP_8BPPRGB2RGB_NOBLEND_RGBBYTEORDER;
    } else if (dest_format == TVDIB_8bppMask) {
      choice.kind = src.IsCmykImage() ? TVHAL_SIMDCOMP_CMYKA2MASK : TVHAL_SIMDCOMP_RGB2MASK;
    } else if (dest.GetBPP() == 8) {
      if (one_bpp) choice.kind = dest.HasAlpha() ? TVHAL_SIMDCOMP_1BPPPAL2GRAYA : TVHAL_SIMDCOMP_1BPPPAL2GRAY;
      else choice.kind = dest.HasAlpha() ? TVHAL_SIMDCOMP_8BPPPAL2GRAYA : TVHAL_SIMDCOMP_8BPPPAL2GRAY;
    } else {
      choice.kind = KindAt(TV_SimdKinds_Pal, 16, row_index);
    }
  }
  return choice;
}

// The mask is always given as one source channel. Destinations that match no branch, such as the
// CMYK formats, keep -1.
SimdChoice ChooseMaskKind(const CTV_DIBitmap& dest, const CTV_DIBSource& mask, int32_t blend_type, bool clip,
                          bool rgb_byte_order) {
  SimdChoice choice = {-1, 1, dest.GetBPP() / 8};
  const TVDIB_Format dest_format = dest.GetFormat();
  const bool rgb_dest = dest_format == TVDIB_Rgb || dest_format == TVDIB_Rgb32;
  if (mask.GetBPP() == 1) {
    if (dest_format == TVDIB_8bppMask) choice.kind = TVHAL_SIMDCOMP_BITMASK2MASK;
    else if (dest.GetBPP() == 8 && dest.HasAlpha()) choice.kind = TVHAL_SIMDCOMP_BITMASK2GRAYA;
    else if (dest.GetBPP() == 8) choice.kind = clip ? TVHAL_SIMDCOMP_BITMASK2GRAY : -1;
    else if (rgb_byte_order && dest_format == TVDIB_Argb) choice.kind = TVHAL_SIMDCOMP_BITMASK2ARGB_RGBBYTEORDER;
    else if (rgb_byte_order)
      choice.kind = blend_type > TVDIB_BLEND_NORMAL ? TVHAL_SIMDCOMP_BITMASK2RGB_RGBBYTEORDER : -1;
    else if (dest_format == TVDIB_Argb) choice.kind = TVHAL_SIMDCOMP_BITMASK2ARGB;
    else if (rgb_dest) choice.kind = TVHAL_SIMDCOMP_BITMASK2RGB;
  } else {
    if (dest_format == TVDIB_8bppMask) choice.kind = TVHAL_SIMDCOMP_BYTEMASK2MASK;
    else if (dest.GetBPP() == 8 && dest.HasAlpha()) choice.kind = TVHAL_SIMDCOMP_BYTEMASK2GRAYA;
    else if (dest.GetBPP() == 8) choice.kind = TVHAL_SIMDCOMP_BYTEMASK2GRAY;
    else if (rgb_byte_order)
      choice.kind = dest_format == TVDIB_Argb ? TVHAL_SIMDCOMP_BYTEMASK2ARGB_RGBBYTEORDER
                                              : TVHAL_SIMDCOMP_BYTEMASK2RGB_RGBBYTEORDER;
    else if (dest_format == TVDIB_Argb)
      choice.kind = blend_type == TVDIB_BLEND_NORMAL && !clip ? -1 : TVHAL_SIMDCOMP_BYTEMASK2ARGB;
    else if (rgb_dest) choice.kind = TVHAL_SIMDCOMP_BYTEMASK2RGB;
    else if (dest_format == TVDIB_Rgba) choice.kind = TVHAL_SIMDCOMP_BYTEMASK2RGBA;
  }
  return choice;
}

// The SIMD row compositor of a call, or null: only for rows of 640 pixels or more on processors that run it.
CTVHAL_SIMDContext* CreateSimdContext(const SimdChoice& choice, int32_t blend_type, int32_t width,
                                      CCodec_IccTransform* icc_transform) {
  // The HAL may still return null for a valid kind. Callers derive use_simd from the returned
  // pointer, so a null result keeps the call on the non-SIMD path.
  if (choice.kind <= 0) return nullptr;
  return TVHAL_SIMDComp_CreateContext(choice.kind, blend_type, width, choice.src_channels, choice.dest_channels,
                                      icc_transform);
}

void DestroySimdContext(CTVHAL_SIMDContext* ctx) {
  if (!ctx) return;
  // Release comes before delete. A null context is ignored, so callers may pass the result of a
  // failed creation.
  ctx->Release();
  delete ctx;
}

// The clip region's coverage mask and box, when the region has a mask. The region keeps its own reference for
// the call, so the one taken here is dropped at once.
const CTV_DIBitmap* TakeClipMask(const CTV_ClipRgn* clip_rgn, TV_RECT* box) {
  // A region of the RectI type has no coverage mask; its box was already applied by
  // GetOverlapRect, and the box here stays all zeros.
  if (!clip_rgn || clip_rgn->GetType() == CTV_ClipRgn::RectI) return nullptr;
  *box = clip_rgn->GetBox();
  const CTV_DIBitmapRef mask = clip_rgn->GetMask();
  return mask.GetObject();
}

// A format that keeps its alpha in a separate mask (every alpha format but 0x220) without that mask: the row
// functions tell 3-byte pixels with an alpha row from 4-byte pixels by the row, so such a bitmap is refused.
bool LacksAlphaMask(const CTV_DIBSource& bitmap) {
  // For example, a 0x218 bitmap without a mask is refused, while 0x220 keeps its alpha in the
  // fourth byte of each pixel.
  return bitmap.HasAlpha() && bitmap.GetFormat() != TVDIB_Argb && !bitmap.GetAlphaMask();
}

// The pointers of one destination row and what lies beside it.
struct RowPointers {
  // Points at the byte of pixel dest_left in row y; for example, dest_left 10 at 32 bpp is 40
  // bytes in.
  uint8_t* dest;
  // The destination alpha mask row at pixel dest_left, one byte per pixel; null without a mask.
  uint8_t* dest_alpha;
  // The clip mask's coverage byte for the same pixel, measured from the clip box's top-left
  // corner.
  const uint8_t* clip;
};

RowPointers DestRow(const CTV_DIBitmap& dest, int32_t dest_left, int32_t y, const CTV_DIBitmap* clip_mask,
                    const TV_RECT& clip_box) {
  RowPointers row;
  row.dest = dest.GetScanline(y) + static_cast<intptr_t>(dest.GetBPP() / 8) * dest_left;
  const CTV_DIBitmap* dest_mask = dest.GetAlphaMask();
  row.dest_alpha = dest_mask ? dest_mask->GetScanline(y) + dest_left : nullptr;
  // For example, with a clip box at left 100 and top 50, y 60 and dest_left 120 read byte 20 of
  // mask row 10.
  row.clip = clip_mask ? clip_mask->GetScanline(y - clip_box.top) + (dest_left - clip_box.left) : nullptr;
  return row;
}

// The area from (dest_left, dest_top), with the source's first row and pitch: rows of a source with a buffer
// follow one another at its pitch.
TVHAL_PixelArea Area(const CTV_DIBitmap& dest, int32_t dest_left, int32_t dest_top, const uint8_t* src,
                     int32_t src_pitch, int32_t width, int32_t height, const CTV_DIBitmap* clip_mask,
                     const TV_RECT& clip_box) {
  const RowPointers first = DestRow(dest, dest_left, dest_top, clip_mask, clip_box);
  const intptr_t clip_pitch = clip_mask ? clip_mask->GetPitch() : 0;
  // The clip pitch is 0 without a clip mask, where the clip pointer is null too.
  return TVHAL_PixelArea{first.dest, dest.GetPitch(), src, src_pitch, first.clip, clip_pitch, width, height};
}

}  // namespace

bool CTV_DIBitmap::CompositeBitmap(int32_t dest_left, int32_t dest_top, int32_t width, int32_t height,
                                   const CTV_DIBSource* src, int32_t src_left, int32_t src_top, int32_t blend_type,
                                   const CTV_ClipRgn* clip_rgn, bool rgb_byte_order,
                                   CCodec_IccTransform* icc_transform) {
  if (!m_pBuffer || !src) return false;
  // Colourless masks are painted through CompositeMask instead, and 1-bpp destinations are
  // refused.
  if (src->IsAlphaMask() || m_bpp < 8) return false;
  if (LacksAlphaMask(*this) || LacksAlphaMask(*src)) return false;
  // GetOverlapRect clips the area and moves src_left and src_top along with the destination
  // corner, so the source offsets stay matched.
  GetOverlapRect(dest_left, dest_top, width, height, src->GetWidth(), src->GetHeight(), src_left, src_top,
                 clip_rgn);
  if (width <= 0 || height <= 0) return true;

  TV_RECT clip_box = {0, 0, 0, 0};
  const CTV_DIBitmap* clip_mask = TakeClipMask(clip_rgn, &clip_box);
  CTV_ScanlineCompositor compositor;
  // The palette goes in with colour 0 and alpha flag 0. A failed Init returns before any pixel is
  // written.
  if (!compositor.Init(GetFormat(), src->GetFormat(), width, src->GetPalette(), 0, blend_type, clip_mask != nullptr,
                       rgb_byte_order, 0, icc_transform)) {
    return false;
  }

  const int32_t src_Bpp = src->GetBPP() / 8;
  const SourceClass source_class =
      src_Bpp > 1 ? (src->IsCmykImage() ? kSourceCmyk : kSourceRgb) : kSourcePalette;
  CTVHAL_SIMDContext* ctx = nullptr;
  // The compositor is set up before the SIMD choice because ChooseBitmapKind reads its row index
  // and the context takes its ICC transform.
  if (width >= 640 && TV_UseSimdCompositing()) {
    const SimdChoice choice =
        ChooseBitmapKind(*this, *src, source_class, compositor, blend_type, clip_mask != nullptr, rgb_byte_order);
    ctx = CreateSimdContext(choice, blend_type, width, compositor.GetIccTransform());
  }
  const bool use_simd = ctx != nullptr;

  const CTV_DIBitmap* src_mask = src->GetAlphaMask();
  // Without a SIMD compositor, rows that the vector kernels composite go to them as one area.
  if (!ctx && source_class == kSourceRgb && !src_mask && !GetAlphaMask() && src->GetBuffer()) {
    const TVHAL_PixelArea area =
        Area(*this, dest_left, dest_top, src->GetScanline(src_top) + static_cast<intptr_t>(src_Bpp) * src_left,
             src->GetPitch(), width, height, clip_mask, clip_box);
    if (compositor.CompositeArgbArea(area)) return true;
  }
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* src_line = src->GetScanline(src_top + r);
    // A row without a scanline, as from a source without a buffer, is skipped and the call still
    // succeeds.
    if (!src_line) continue;
    const RowPointers row = DestRow(*this, dest_left, dest_top + r, clip_mask, clip_box);
    const uint8_t* src_scan = src_line + static_cast<intptr_t>(src_Bpp) * src_left;
    // The source alpha mask holds one byte per pixel, so it is offset by src_left bytes.
    const uint8_t* src_alpha = src_mask ? src_mask->GetScanline(src_top + r) + src_left : nullptr;
    switch (source_class) {
      case kSourceRgb:
        compositor.CompositeRgbBitmapLine(ctx, row.dest, src_scan, width, row.clip, src_alpha, row.dest_alpha,
                                          use_simd);
        break;
      case kSourceCmyk:
        compositor.CompositeCmykBitmapLine(ctx, row.dest, src_scan, width, row.clip, src_alpha, row.dest_alpha,
                                           use_simd);
        break;
      case kSourcePalette:
        // For a 1-bpp source, src_Bpp is 0 (1 / 8), so src_scan is the row start and src_left is
        // passed separately to find the packed bits. At 8 bpp the same src_left offset is already
        // in src_scan.
        compositor.CompositePalBitmapLine(ctx, row.dest, src_scan, src_left, width, row.clip, src_alpha,
                                          row.dest_alpha, use_simd);
        break;
    }
  }
  // The context lives across all rows and is destroyed once after the loop.
  DestroySimdContext(ctx);
  return true;
}

bool CTV_DIBitmap::CompositeMask(int32_t dest_left, int32_t dest_top, int32_t width, int32_t height,
                                 const CTV_DIBSource* mask, uint32_t color, int32_t src_left, int32_t src_top,
                                 int32_t blend_type, const CTV_ClipRgn* clip_rgn, bool rgb_byte_order,
                                 int32_t alpha_flag, CCodec_IccTransform* icc_transform) {
  if (!m_pBuffer || !mask) return false;
  // The source must be a colourless mask format; the colour comes from color.
  if (!mask->IsAlphaMask() || m_bpp < 8) return false;
  if (LacksAlphaMask(*this)) return false;
  GetOverlapRect(dest_left, dest_top, width, height, mask->GetWidth(), mask->GetHeight(), src_left, src_top,
                 clip_rgn);
  if (width <= 0 || height <= 0) return true;
  // For example, an alpha_flag of 0x0180 has bits 8-15 nonzero and gives alpha 0x80. An alpha_flag
  // of 0 with color 0x40FF0000 gives alpha 0x40.
  const uint32_t alpha = (alpha_flag >> 8) & 0xff ? static_cast<uint32_t>(alpha_flag) & 0xff : color >> 24;
  if (alpha == 0) return true;

  TV_RECT clip_box = {0, 0, 0, 0};
  const CTV_DIBitmap* clip_mask = TakeClipMask(clip_rgn, &clip_box);
  CTV_ScanlineCompositor compositor;
  // No palette is passed; the colour and alpha flag go to Init instead.
  if (!compositor.Init(GetFormat(), mask->GetFormat(), width, nullptr, color, blend_type, clip_mask != nullptr,
                       rgb_byte_order, alpha_flag, icc_transform)) {
    return false;
  }

  CTVHAL_SIMDContext* ctx = nullptr;
  if (width >= 640 && TV_UseSimdCompositing()) {
    const SimdChoice choice = ChooseMaskKind(*this, *mask, blend_type, clip_mask != nullptr, rgb_byte_order);
    ctx = CreateSimdContext(choice, blend_type, width, compositor.GetIccTransform());
  }
  const bool use_simd = ctx != nullptr;

  const bool bit_mask = mask->GetBPP() == 1;
  // Only byte masks onto a destination without a separate alpha mask may take the area path. A
  // false result falls back to the rows.
  if (!ctx && !bit_mask && !GetAlphaMask() && mask->GetBuffer()) {
    const TVHAL_PixelArea area = Area(*this, dest_left, dest_top, mask->GetScanline(src_top) + src_left,
                                      mask->GetPitch(), width, height, clip_mask, clip_box);
    if (compositor.CompositeByteMaskArea(area)) return true;
  }
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* mask_line = mask->GetScanline(src_top + r);
    if (!mask_line) continue;
    const RowPointers row = DestRow(*this, dest_left, dest_top + r, clip_mask, clip_box);
    // Bit-mask rows are passed whole with src_left because pixels are packed eight to a byte.
    // Byte-mask rows are advanced by src_left bytes.
    if (bit_mask) {
      compositor.CompositeBitMaskLine(ctx, row.dest, mask_line, src_left, width, row.clip, row.dest_alpha,
                                      use_simd);
    } else {
      compositor.CompositeByteMaskLine(ctx, row.dest, mask_line + src_left, width, row.clip, row.dest_alpha,
                                       use_simd);
    }
  }
  DestroySimdContext(ctx);
  return true;
}
