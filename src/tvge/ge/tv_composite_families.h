// The engine's scalar row compositors onto CMYK, gray and mask destinations and from palette and mask sources,
// with the row entries through which the scanline compositor reaches them.
//
// Rows follow the conventions of tv_composite_rows.h: pointers at the first pixel, absent rows null, channels
// 0..255 with truncating division by 255. CMYK pixels are 4 bytes C, M, Y, K; a CMYKA row keeps its alpha in a
// separate row. Gray and mask destinations hold one byte per pixel; the CMYK gray formats are inverted by the
// caller before and after the call, so the gray functions always see additive gray. 1-bpp rows are read most
// significant bit first, starting at a bit offset within the first byte.
#ifndef TVGE_GE_TV_COMPOSITE_FAMILIES_H
#define TVGE_GE_TV_COMPOSITE_FAMILIES_H

#include <cstdint>

#include "tvge/ge/tv_blend.h"
#include "tvge/ge/tv_composite_kernels.h"
#include "tvge/ge/tv_composite_rows.h"

class CCodec_IccTransform;
class CTVHAL_SIMDContext;

// Mask destinations.
void CompositeRow_Argb2Mask(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, const uint8_t* clip_scan);
void CompositeRow_Rgba2Mask(uint8_t* dest_scan, const uint8_t* src_alpha_scan, int32_t width,
                            const uint8_t* clip_scan);
void CompositeRow_Rgb2Mask(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, const uint8_t* clip_scan);
void CompositeRow_Cmyka2Mask(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, const uint8_t* clip_scan,
                             const uint8_t* src_alpha_scan);

// Gray destinations from RGB and CMYK sources. The source gray comes from the ICC transform when one is given,
// else from the R, G, B weights 30, 59, 11 (CMYK pixels through the CMYK table first).
void CompositeRow_Argb2Gray(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                            const uint8_t* clip_scan, const uint8_t* src_alpha_scan,
                            CCodec_IccTransform* icc_transform);
void CompositeRow_Argb2Graya(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                             const uint8_t* clip_scan, const uint8_t* src_alpha_scan, uint8_t* dest_alpha_scan,
                             CCodec_IccTransform* icc_transform);
void CompositeRow_Rgb2Gray(uint8_t* dest_scan, const uint8_t* src_scan, int32_t src_Bpp, int32_t width,
                           int32_t blend_type, const uint8_t* clip_scan, CCodec_IccTransform* icc_transform);
void CompositeRow_Rgb2Graya(uint8_t* dest_scan, const uint8_t* src_scan, int32_t src_Bpp, int32_t width,
                            int32_t blend_type, const uint8_t* clip_scan, uint8_t* dest_alpha_scan,
                            CCodec_IccTransform* icc_transform);
// An opaque CMYK source onto a gray destination with alpha (dest_alpha_scan given, no source alpha row) raises
// the destination alpha as the RGB sources do.
void CompositeRow_Cmyka2Gray(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                             const uint8_t* clip_scan, const uint8_t* src_alpha_scan, uint8_t* dest_alpha_scan,
                             CCodec_IccTransform* icc_transform);
void CompositeRow_Cmyka2Graya(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                              const uint8_t* clip_scan, uint8_t* dest_alpha_scan, const uint8_t* src_alpha_scan,
                              CCodec_IccTransform* icc_transform);

// CMYK destinations.
void CompositeRow_Cmyka2Cmyka(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                              const uint8_t* clip_scan, uint8_t* dest_alpha_scan, const uint8_t* src_alpha_scan);
void CompositeRow_Cmyk2Cmyka_Blend_NoClip(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                          int32_t blend_type, uint8_t* dest_alpha_scan);
void CompositeRow_Cmyk2Cmyka_Blend_Clip(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                        int32_t blend_type, const uint8_t* clip_scan, uint8_t* dest_alpha_scan);
void CompositeRow_Cmyk2Cmyka_NoBlend_NoClip(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                            uint8_t* dest_alpha_scan);
void CompositeRow_Cmyk2Cmyka_NoBlend_Clip(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                          const uint8_t* clip_scan, uint8_t* dest_alpha_scan);
void CompositeRow_Cmyka2Cmyk_Blend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                                   const uint8_t* clip_scan, const uint8_t* src_alpha_scan);
void CompositeRow_Cmyka2Cmyk_NoBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                     const uint8_t* clip_scan, const uint8_t* src_alpha_scan);
void CompositeRow_Cmyk2Cmyk_Blend_NoClip(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                         int32_t blend_type);
void CompositeRow_Cmyk2Cmyk_Blend_Clip(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                       int32_t blend_type, const uint8_t* clip_scan);
void CompositeRow_Cmyk2Cmyk_NoBlend_Clip(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                         const uint8_t* clip_scan);

// The same through an ICC transform: the source row is translated into the scratch row first (or, for the two
// plain copies, straight into the destination).
void CompositeRow_Cmyka2Cmyka_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                        int32_t blend_type, const uint8_t* clip_scan, uint8_t* dest_alpha_scan,
                                        const uint8_t* src_alpha_scan, uint8_t* scratch_scan,
                                        CCodec_IccTransform* icc_transform);
void CompositeRow_Cmyk2Cmyka_Blend_NoClip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                    int32_t blend_type, uint8_t* dest_alpha_scan,
                                                    uint8_t* scratch_scan, CCodec_IccTransform* icc_transform);
void CompositeRow_Cmyk2Cmyka_Blend_Clip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                  int32_t blend_type, const uint8_t* clip_scan,
                                                  uint8_t* dest_alpha_scan, uint8_t* scratch_scan,
                                                  CCodec_IccTransform* icc_transform);
void CompositeRow_Cmyk2Cmyka_NoBlend_NoClip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                      uint8_t* dest_alpha_scan, CCodec_IccTransform* icc_transform);
void CompositeRow_Cmyk2Cmyka_NoBlend_Clip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                    const uint8_t* clip_scan, uint8_t* dest_alpha_scan,
                                                    uint8_t* scratch_scan, CCodec_IccTransform* icc_transform);
void CompositeRow_Cmyka2Cmyk_Blend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                             int32_t blend_type, const uint8_t* clip_scan,
                                             const uint8_t* src_alpha_scan, uint8_t* scratch_scan,
                                             CCodec_IccTransform* icc_transform);
void CompositeRow_Cmyka2Cmyk_NoBlend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                               const uint8_t* clip_scan, const uint8_t* src_alpha_scan,
                                               uint8_t* scratch_scan, CCodec_IccTransform* icc_transform);
void CompositeRow_Cmyk2Cmyk_Blend_NoClip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                   int32_t blend_type, uint8_t* scratch_scan,
                                                   CCodec_IccTransform* icc_transform);
void CompositeRow_Cmyk2Cmyk_Blend_Clip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                 int32_t blend_type, const uint8_t* clip_scan,
                                                 uint8_t* scratch_scan, CCodec_IccTransform* icc_transform);
void CompositeRow_Cmyk2Cmyk_NoBlend_NoClip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                     uint8_t* scratch_scan, CCodec_IccTransform* icc_transform);
void CompositeRow_Cmyk2Cmyk_NoBlend_Clip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                   const uint8_t* clip_scan, uint8_t* scratch_scan,
                                                   CCodec_IccTransform* icc_transform);

// RGB and ARGB sources onto CMYK destinations through an ICC transform that yields C, M, Y, K.
void CompositeRow_Argb2Cmyka_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                       int32_t blend_type, const uint8_t* clip_scan, uint8_t* dest_alpha_scan,
                                       const uint8_t* src_alpha_scan, uint8_t* scratch_scan,
                                       CCodec_IccTransform* icc_transform);
void CompositeRow_Rgb2Cmyka_Blend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                            int32_t blend_type, const uint8_t* clip_scan, int32_t src_Bpp,
                                            uint8_t* dest_alpha_scan, uint8_t* scratch_scan,
                                            CCodec_IccTransform* icc_transform);
void CompositeRow_Rgb2Cmyka_NoBlend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                              const uint8_t* clip_scan, int32_t src_Bpp, uint8_t* dest_alpha_scan,
                                              uint8_t* scratch_scan, CCodec_IccTransform* icc_transform);
void CompositeRow_Argb2Cmyk_Blend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                            int32_t blend_type, const uint8_t* clip_scan,
                                            const uint8_t* src_alpha_scan, uint8_t* scratch_scan,
                                            CCodec_IccTransform* icc_transform);
void CompositeRow_Argb2Cmyk_NoBlend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                              const uint8_t* clip_scan, const uint8_t* src_alpha_scan,
                                              uint8_t* scratch_scan, CCodec_IccTransform* icc_transform);
void CompositeRow_Rgb2Cmyk_Blend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                           int32_t blend_type, const uint8_t* clip_scan, int32_t src_Bpp,
                                           uint8_t* scratch_scan, CCodec_IccTransform* icc_transform);
void CompositeRow_Rgb2Cmyk_NoBlend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                             const uint8_t* clip_scan, int32_t src_Bpp, uint8_t* scratch_scan,
                                             CCodec_IccTransform* icc_transform);

// Row entries of the CMYK-destination blocks, and the blocks as the row-entry tables list them: CMYK sources
// (TV_RowFuncs_Cmyk 48-63), CMYK sources through a transform (TV_RowFuncs_Cmyk 112-127) and RGB sources through
// a transform (TV_RowFuncs_Rgb 96-111). Slot bits: 1 source without alpha, 2 destination without alpha,
// 4 Normal, 8 clip.
void TV_RowEntry_Cmyka2Cmyka(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyk2Cmyka_Blend_NoClip(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyk2Cmyka_Blend_Clip(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyka2Cmyk_Blend(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyk2Cmyk_Blend_NoClip(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyk2Cmyk_Blend_Clip(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyk2Cmyka_NoBlend_NoClip(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyk2Cmyka_NoBlend_Clip(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyka2Cmyk_NoBlend(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyk2Cmyk_Copy(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyk2Cmyk_NoBlend_Clip(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyka2Cmyka_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyk2Cmyka_Blend_NoClip_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyk2Cmyka_Blend_Clip_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyka2Cmyk_Blend_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyk2Cmyk_Blend_NoClip_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyk2Cmyk_Blend_Clip_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyk2Cmyka_NoBlend_NoClip_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyk2Cmyka_NoBlend_Clip_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyka2Cmyk_NoBlend_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyk2Cmyk_NoBlend_NoClip_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyk2Cmyk_NoBlend_Clip_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Argb2Cmyka_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Rgb2Cmyka_Blend_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Rgb2Cmyka_NoBlend_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Argb2Cmyk_Blend_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Argb2Cmyk_NoBlend_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Rgb2Cmyk_Blend_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Rgb2Cmyk_NoBlend_Transform(TV_ROW_ENTRY_PARAMS);

#define TV_ROWS_CMYK_ONTO_CMYK                                                                                  \
  TV_RowEntry_Cmyka2Cmyka, TV_RowEntry_Cmyk2Cmyka_Blend_NoClip, TV_RowEntry_Cmyka2Cmyk_Blend,                  \
      TV_RowEntry_Cmyk2Cmyk_Blend_NoClip, TV_RowEntry_Cmyka2Cmyka, TV_RowEntry_Cmyk2Cmyka_NoBlend_NoClip,       \
      TV_RowEntry_Cmyka2Cmyk_NoBlend, TV_RowEntry_Cmyk2Cmyk_Copy, TV_RowEntry_Cmyka2Cmyka,                      \
      TV_RowEntry_Cmyk2Cmyka_Blend_Clip, TV_RowEntry_Cmyka2Cmyk_Blend, TV_RowEntry_Cmyk2Cmyk_Blend_Clip,        \
      TV_RowEntry_Cmyka2Cmyka, TV_RowEntry_Cmyk2Cmyka_NoBlend_Clip, TV_RowEntry_Cmyka2Cmyk_NoBlend,             \
      TV_RowEntry_Cmyk2Cmyk_NoBlend_Clip
#define TV_ROWS_CMYK_ONTO_CMYK_TRANSFORM                                                                        \
  TV_RowEntry_Cmyka2Cmyka_Transform, TV_RowEntry_Cmyk2Cmyka_Blend_NoClip_Transform,                            \
      TV_RowEntry_Cmyka2Cmyk_Blend_Transform, TV_RowEntry_Cmyk2Cmyk_Blend_NoClip_Transform,                     \
      TV_RowEntry_Cmyka2Cmyka_Transform, TV_RowEntry_Cmyk2Cmyka_NoBlend_NoClip_Transform,                       \
      TV_RowEntry_Cmyka2Cmyk_NoBlend_Transform, TV_RowEntry_Cmyk2Cmyk_NoBlend_NoClip_Transform,                 \
      TV_RowEntry_Cmyka2Cmyka_Transform, TV_RowEntry_Cmyk2Cmyka_Blend_Clip_Transform,                           \
      TV_RowEntry_Cmyka2Cmyk_Blend_Transform, TV_RowEntry_Cmyk2Cmyk_Blend_Clip_Transform,                       \
      TV_RowEntry_Cmyka2Cmyka_Transform, TV_RowEntry_Cmyk2Cmyka_NoBlend_Clip_Transform,                         \
      TV_RowEntry_Cmyka2Cmyk_NoBlend_Transform, TV_RowEntry_Cmyk2Cmyk_NoBlend_Clip_Transform
#define TV_ROWS_RGB_ONTO_CMYK_TRANSFORM                                                                         \
  TV_RowEntry_Argb2Cmyka_Transform, TV_RowEntry_Rgb2Cmyka_Blend_Transform, TV_RowEntry_Argb2Cmyk_Blend_Transform, \
      TV_RowEntry_Rgb2Cmyk_Blend_Transform, TV_RowEntry_Argb2Cmyka_Transform,                                    \
      TV_RowEntry_Rgb2Cmyka_NoBlend_Transform, TV_RowEntry_Argb2Cmyk_NoBlend_Transform,                          \
      TV_RowEntry_Rgb2Cmyk_NoBlend_Transform, TV_RowEntry_Argb2Cmyka_Transform,                                  \
      TV_RowEntry_Rgb2Cmyka_Blend_Transform, TV_RowEntry_Argb2Cmyk_Blend_Transform,                              \
      TV_RowEntry_Rgb2Cmyk_Blend_Transform, TV_RowEntry_Argb2Cmyka_Transform,                                    \
      TV_RowEntry_Rgb2Cmyka_NoBlend_Transform, TV_RowEntry_Argb2Cmyk_NoBlend_Transform,                          \
      TV_RowEntry_Rgb2Cmyk_NoBlend_Transform

// Palette sources. Gray palettes hold one byte per index; colour palettes one 32-bit entry (B, G, R, alpha from
// bit 0 up, or C, M, Y, K from bit 24 down).
void CompositeRow_8bppPal2Gray(uint8_t* dest_scan, const uint8_t* src_scan, const uint8_t* palette, int32_t width,
                               int32_t blend_type, const uint8_t* clip_scan, const uint8_t* src_alpha_scan);
void CompositeRow_8bppPal2Graya(uint8_t* dest_scan, const uint8_t* src_scan, const uint8_t* palette,
                                int32_t width, int32_t blend_type, const uint8_t* clip_scan,
                                uint8_t* dest_alpha_scan, const uint8_t* src_alpha_scan);
void CompositeRow_1bppPal2Gray(uint8_t* dest_scan, const uint8_t* src_scan, int32_t src_left,
                               const uint8_t* palette, int32_t width, int32_t blend_type, const uint8_t* clip_scan);
void CompositeRow_1bppPal2Graya(uint8_t* dest_scan, const uint8_t* src_scan, int32_t src_left,
                                const uint8_t* palette, int32_t width, int32_t blend_type, const uint8_t* clip_scan,
                                uint8_t* dest_alpha_scan);
void CompositeRow_8bppRgb2Rgb_NoBlend(uint8_t* dest_scan, const uint8_t* src_scan, const uint32_t* palette,
                                      int32_t width, int32_t dest_Bpp, const uint8_t* clip_scan,
                                      const uint8_t* src_alpha_scan);
void CompositeRow_8bppRgb2Argb_NoBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                       const uint32_t* palette, const uint8_t* clip_scan,
                                       const uint8_t* src_alpha_scan);
void CompositeRow_8bppRgb2Rgba_NoBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                       const uint32_t* palette, const uint8_t* clip_scan, uint8_t* dest_alpha_scan,
                                       const uint8_t* src_alpha_scan);
void CompositeRow_8bppCmyk2Cmyk_NoBlend(uint8_t* dest_scan, const uint8_t* src_scan, const uint32_t* palette,
                                        int32_t width, const uint8_t* clip_scan, const uint8_t* src_alpha_scan);
void CompositeRow_8bppCmyk2Cmyka_NoBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                         const uint32_t* palette, const uint8_t* clip_scan,
                                         uint8_t* dest_alpha_scan, const uint8_t* src_alpha_scan);
void CompositeRow_1bppRgb2Rgb_NoBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t src_left,
                                      const uint32_t* palette, int32_t width, int32_t dest_Bpp,
                                      const uint8_t* clip_scan);
void CompositeRow_1bppRgb2Argb_NoBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t src_left,
                                       int32_t width, const uint32_t* palette, const uint8_t* clip_scan);
void CompositeRow_1bppRgb2Rgba_NoBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t src_left,
                                       int32_t width, const uint32_t* palette, const uint8_t* clip_scan,
                                       uint8_t* dest_alpha_scan);
void CompositeRow_1bppCmyk2Cmyk_NoBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t src_left,
                                        const uint32_t* palette, int32_t width, const uint8_t* clip_scan);
void CompositeRow_1bppCmyk2Cmyka_NoBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t src_left,
                                         int32_t width, const uint32_t* palette, const uint8_t* clip_scan,
                                         uint8_t* dest_alpha_scan);
// In RGB byte order; a null palette stands for the gray ramp (black and white at 1 bpp).
void CompositeRow_8bppRgb2Rgb_NoBlend_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan,
                                                   const uint32_t* palette, int32_t width, int32_t dest_Bpp,
                                                   const uint8_t* clip_scan);
void CompositeRow_8bppRgb2Argb_NoBlend_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                    const uint32_t* palette, const uint8_t* clip_scan);
void CompositeRow_1bppRgb2Rgb_NoBlend_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t src_left,
                                                   const uint32_t* palette, int32_t width, int32_t dest_Bpp,
                                                   const uint8_t* clip_scan);
void CompositeRow_1bppRgb2Argb_NoBlend_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan,
                                                    int32_t src_left, const uint32_t* palette, int32_t width,
                                                    const uint8_t* clip_scan);

// Row entries of palette sources onto 24/32-bpp destinations, indexed by the palette row index (8 for 1 bpp,
// 1 onto ARGB, 4 onto CMYK, 2 onto a destination with alpha); a null entry leaves the row unchanged.
typedef void (*TV_PalRowFunc)(CTVHAL_SIMDContext* ctx, uint8_t* dest_scan, const uint8_t* src_scan,
                              const uint8_t* clip_scan, const uint8_t* src_alpha_scan, uint8_t* dest_alpha_scan,
                              const uint32_t* palette, int32_t width, int32_t src_left, int32_t dest_Bpp,
                              bool use_simd);
extern const TV_PalRowFunc TV_RowFuncs_Pal[16];

// Mask sources in one colour: a0 is the colour's alpha, the colour is in destination terms (gray; R, G, B; or
// C, M, Y, K). An 8-bpp mask covers a pixel with m * a0 / 255 (times the clip / 255); a set bit of a 1-bpp mask
// with a0 (times the clip / 255), and a clear bit leaves the pixel.
void CompositeRow_ByteMask2Mask(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha, int32_t width,
                                const uint8_t* clip_scan);
void CompositeRow_ByteMask2Gray(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha, int32_t src_gray,
                                int32_t width, const uint8_t* clip_scan);
void CompositeRow_ByteMask2Graya(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha,
                                 int32_t src_gray, int32_t width, const uint8_t* clip_scan,
                                 uint8_t* dest_alpha_scan);
void CompositeRow_ByteMask2Argb(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha, int32_t src_r,
                                int32_t src_g, int32_t src_b, int32_t width, int32_t blend_type,
                                const uint8_t* clip_scan);
void CompositeRow_ByteMask2Rgba(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha, int32_t src_r,
                                int32_t src_g, int32_t src_b, int32_t width, int32_t blend_type,
                                const uint8_t* clip_scan, uint8_t* dest_alpha_scan);
void CompositeRow_ByteMask2Rgb(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha, int32_t src_r,
                               int32_t src_g, int32_t src_b, int32_t width, int32_t blend_type, int32_t dest_Bpp,
                               const uint8_t* clip_scan);
void CompositeRow_ByteMask2Cmyk(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha, int32_t src_c,
                                int32_t src_m, int32_t src_y, int32_t src_k, int32_t width, int32_t blend_type,
                                const uint8_t* clip_scan);
void CompositeRow_ByteMask2Cmyka(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha, int32_t src_c,
                                 int32_t src_m, int32_t src_y, int32_t src_k, int32_t width, int32_t blend_type,
                                 const uint8_t* clip_scan, uint8_t* dest_alpha_scan);
void CompositeRow_ByteMask2Argb_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha,
                                             int32_t src_r, int32_t src_g, int32_t src_b, int32_t width,
                                             int32_t blend_type, const uint8_t* clip_scan);
void CompositeRow_ByteMask2Rgb_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha,
                                            int32_t src_r, int32_t src_g, int32_t src_b, int32_t width,
                                            int32_t blend_type, int32_t dest_Bpp, const uint8_t* clip_scan);
void CompositeRow_BitMask2Mask(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha, int32_t src_left,
                               int32_t width, const uint8_t* clip_scan);
void CompositeRow_BitMask2Gray(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha, int32_t src_gray,
                               int32_t src_left, int32_t width, const uint8_t* clip_scan);
void CompositeRow_BitMask2Graya(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha,
                                int32_t src_gray, int32_t src_left, int32_t width, const uint8_t* clip_scan,
                                uint8_t* dest_alpha_scan);
void CompositeRow_BitMask2Argb(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha, int32_t src_r,
                               int32_t src_g, int32_t src_b, int32_t src_left, int32_t width, int32_t blend_type,
                               const uint8_t* clip_scan);
// An RGB destination with a separate alpha row, on the model of the 8-bpp mask's function.
void CompositeRow_BitMask2Rgba(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha, int32_t src_r,
                               int32_t src_g, int32_t src_b, int32_t src_left, int32_t width, int32_t blend_type,
                               const uint8_t* clip_scan, uint8_t* dest_alpha_scan);
void CompositeRow_BitMask2Rgb(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha, int32_t src_r,
                              int32_t src_g, int32_t src_b, int32_t src_left, int32_t width, int32_t blend_type,
                              int32_t dest_Bpp, const uint8_t* clip_scan);
void CompositeRow_BitMask2Cmyk(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha, int32_t src_c,
                               int32_t src_m, int32_t src_y, int32_t src_k, int32_t src_left, int32_t width,
                               int32_t blend_type, const uint8_t* clip_scan);
void CompositeRow_BitMask2Cmyka(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha, int32_t src_c,
                                int32_t src_m, int32_t src_y, int32_t src_k, int32_t src_left, int32_t width,
                                int32_t blend_type, const uint8_t* clip_scan, uint8_t* dest_alpha_scan);
void CompositeRow_BitMask2Argb_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha,
                                            int32_t src_r, int32_t src_g, int32_t src_b, int32_t src_left,
                                            int32_t width, int32_t blend_type, const uint8_t* clip_scan);
void CompositeRow_BitMask2Rgb_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t mask_alpha,
                                           int32_t src_r, int32_t src_g, int32_t src_b, int32_t src_left,
                                           int32_t width, int32_t blend_type, int32_t dest_Bpp,
                                           const uint8_t* clip_scan);

namespace tvge_composite {

// Gray from B, G, R bytes: (30 R + 59 G + 11 B) / 100.
inline int32_t GrayOfBgr(const uint8_t* bgr) { return TV_Lum(TV_RGB{bgr[2], bgr[1], bgr[0]}); }

// The blended gray of a gray destination: the source for Normal and Luminosity, the separable blend for the
// types below 21, the backdrop for the other whole-pixel types (a gray has no hue or saturation).
inline int32_t BlendGray(int32_t blend_type, int32_t back, int32_t src) {
  if (blend_type == TVDIB_BLEND_NORMAL) return src;
  if (blend_type >= TVDIB_BLEND_NONSEPARABLE) return blend_type == TVDIB_BLEND_LUMINOSITY ? src : back;
  return TV_BlendChannel(blend_type, back, src);
}

// A gray g with alpha sa (already times the clip) over gray *d with alpha *d_alpha: a transparent backdrop takes
// the unblended gray and the source alpha; otherwise the alphas unite and the blended gray is mixed in at the
// source's share. sa = 0 leaves the pixel.
inline void GrayOntoGraya(uint8_t* d, uint8_t* d_alpha, uint16_t sa, int32_t g, int32_t blend_type) {
  if (sa == 0) return;
  const uint16_t ba = *d_alpha;
  if (ba == 0) {
    *d = static_cast<uint8_t>(g);
    *d_alpha = static_cast<uint8_t>(sa);
    return;
  }
  const uint16_t ra = UnionAlpha(sa, ba);
  *d_alpha = static_cast<uint8_t>(ra);
  *d = static_cast<uint8_t>(Lerp(*d, static_cast<uint16_t>(BlendGray(blend_type, *d, g)), SourceShare(sa, ra)));
}

// The blended inks B of a CMYK source pixel over a backdrop pixel: the whole-pixel blends through their CMYK form
// (types above Luminosity keep the black they are given: the source's, as for its other inks), the separable ones
// on the inverted (additive) values.
inline void BlendCmyk(int32_t blend_type, const uint8_t* src, const uint8_t* back, int32_t* blended) {
  if (blend_type >= TVDIB_BLEND_NONSEPARABLE) {
    blended[3] = src[3];
    TV_BlendNonSeparableCmyk(blend_type, src, back, blended);
    return;
  }
  for (int c = 0; c < 4; ++c) blended[c] = 255 - TV_BlendChannel(blend_type, 255 - back[c], 255 - src[c]);
}

// Pixel x of a 1-bpp row whose first pixel lies at bit offset src_left.
inline bool BitAt(const uint8_t* row, int32_t src_left, int32_t x) {
  const uint32_t pos = static_cast<uint32_t>(src_left) + static_cast<uint32_t>(x);
  return ((row[pos >> 3] >> (7 - (pos & 7))) & 1) != 0;
}

// Translates width pixels of an RGB row (src_Bpp bytes per pixel, B, G, R first) through the ICC transform into
// dest, out_Bpp bytes per pixel. The transform reads 3-byte pixels, so 4-byte ones are packed a chunk at a time.
void IccTranslateBgr(CCodec_IccTransform* icc_transform, uint8_t* dest, int32_t out_Bpp, const uint8_t* src,
                     int32_t src_Bpp, int32_t width);

// Replaces each of width bytes by 255 minus itself (the CMYK gray formats store ink, not light).
void InvertBytes(uint8_t* row, int32_t width);

}  // namespace tvge_composite

#endif  // TVGE_GE_TV_COMPOSITE_FAMILIES_H
