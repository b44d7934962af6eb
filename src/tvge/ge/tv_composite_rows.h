// The engine's scalar row compositors and the row entries through which the scanline compositor reaches them.
//
// A row function composites one row of width pixels: dest and source point at the first pixel, absent rows are
// null. Pixels are blue, green, red (and a fourth byte); an ARGB row either keeps alpha in byte 3 of 4-byte
// pixels or comes as 3-byte pixels with a separate alpha row, and a function tells the two apart by whether it
// was given the alpha row. Clip rows hold one coverage byte per pixel. The _RgbByteOrder functions write
// destinations stored red, green, blue (and alpha in byte 3) from sources in the default order.
//
// A row entry takes the per-call state that the compositor holds and either calls its scalar function or, when
// use_simd is set (and its further conditions hold), the SIMD layer's per-row function for the same row.
#ifndef TVGE_GE_TV_COMPOSITE_ROWS_H
#define TVGE_GE_TV_COMPOSITE_ROWS_H

#include <cstdint>

class CCodec_IccTransform;
class CTVHAL_SIMDContext;

// Row entries of the RGB-source and CMYK-source tables. src_Bpp is read only by the RGB table's entries.
typedef void (*TV_RowFunc)(CTVHAL_SIMDContext* ctx, uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                           int32_t src_Bpp, int32_t dest_Bpp, int32_t blend_type, const uint8_t* clip_scan,
                           uint8_t* dest_alpha_scan, const uint8_t* src_alpha_scan, uint8_t* scratch_scan,
                           CCodec_IccTransform* icc_transform, bool use_simd);

// Row entries of the RGB-byte-order table; no separate alpha rows.
typedef void (*TV_RowFuncByteOrder)(CTVHAL_SIMDContext* ctx, uint8_t* dest_scan, const uint8_t* src_scan,
                                    int32_t width, int32_t src_Bpp, int32_t dest_Bpp, int32_t blend_type,
                                    const uint8_t* clip_scan, bool use_simd);

// The row-entry tables, indexed by the compositor's row index; a null entry leaves the row unchanged.
extern const TV_RowFuncByteOrder TV_RowFuncs_RgbByteOrder[16];
extern const TV_RowFunc TV_RowFuncs_Rgb[128];
extern const TV_RowFunc TV_RowFuncs_Cmyk[128];

// RGB and ARGB sources onto RGB and ARGB destinations.
void CompositeRow_Argb2Argb(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                            const uint8_t* clip_scan, uint8_t* dest_alpha_scan, const uint8_t* src_alpha_scan);
void CompositeRow_Rgb2Argb_Blend_NoClip(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                        int32_t blend_type, int32_t src_Bpp, uint8_t* dest_alpha_scan);
void CompositeRow_Rgb2Argb_Blend_Clip(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                      int32_t blend_type, int32_t src_Bpp, const uint8_t* clip_scan,
                                      uint8_t* dest_alpha_scan);
void CompositeRow_Rgb2Argb_NoBlend_Clip(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                        int32_t src_Bpp, const uint8_t* clip_scan, uint8_t* dest_alpha_scan);
void CompositeRow_Rgb2Argb_NoBlend_NoClip(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                          int32_t src_Bpp, uint8_t* dest_alpha_scan);
void CompositeRow_Argb2Rgb_Blend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                                 int32_t dest_Bpp, const uint8_t* clip_scan, const uint8_t* src_alpha_scan);
void CompositeRow_Argb2Rgb_NoBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t dest_Bpp,
                                   const uint8_t* clip_scan, const uint8_t* src_alpha_scan);
void CompositeRow_Rgb2Rgb_Blend_NoClip(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                       int32_t blend_type, int32_t dest_Bpp, int32_t src_Bpp);
void CompositeRow_Rgb2Rgb_Blend_Clip(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                                     int32_t dest_Bpp, int32_t src_Bpp, const uint8_t* clip_scan);
void CompositeRow_Rgb2Rgb_NoBlend_NoClip(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                         int32_t dest_Bpp, int32_t src_Bpp);
void CompositeRow_Rgb2Rgb_NoBlend_Clip(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                       int32_t dest_Bpp, int32_t src_Bpp, const uint8_t* clip_scan);

// The same in RGB byte order; sources and destinations with alpha carry it in byte 3.
void CompositeRow_Argb2Argb_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                         int32_t blend_type, const uint8_t* clip_scan);
void CompositeRow_Rgb2Argb_Blend_NoClip_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                     int32_t blend_type, int32_t src_Bpp);
void CompositeRow_Rgb2Argb_Blend_Clip_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                   int32_t blend_type, int32_t src_Bpp, const uint8_t* clip_scan);
void CompositeRow_Rgb2Argb_NoBlend_Clip_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                     int32_t src_Bpp, const uint8_t* clip_scan);
void CompositeRow_Rgb2Argb_NoBlend_NoClip_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                       int32_t src_Bpp);
void CompositeRow_Argb2Rgb_Blend_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                              int32_t blend_type, int32_t dest_Bpp, const uint8_t* clip_scan);
void CompositeRow_Argb2Rgb_NoBlend_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                int32_t dest_Bpp, const uint8_t* clip_scan);
void CompositeRow_Rgb2Rgb_Blend_NoClip_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                    int32_t blend_type, int32_t dest_Bpp, int32_t src_Bpp);
void CompositeRow_Rgb2Rgb_Blend_Clip_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                  int32_t blend_type, int32_t dest_Bpp, int32_t src_Bpp,
                                                  const uint8_t* clip_scan);
void CompositeRow_Rgb2Rgb_NoBlend_NoClip_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                      int32_t dest_Bpp, int32_t src_Bpp);
void CompositeRow_Rgb2Rgb_NoBlend_Clip_RgbByteOrder(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                    int32_t dest_Bpp, int32_t src_Bpp, const uint8_t* clip_scan);

// Sources whose colours are converted first: RGB and ARGB through an ICC transform, CMYK and CMYKA through the
// CMYK table or an ICC transform. The converted colours go to the scratch row (3 bytes per pixel, blue, green,
// red; at least dest_Bpp * width + 4 bytes) and are composited from there by the functions above.
void CompositeRow_Rgb2Argb_Blend_NoClip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                  int32_t blend_type, int32_t src_Bpp, uint8_t* dest_alpha_scan,
                                                  uint8_t* scratch_scan, CCodec_IccTransform* icc_transform);
void CompositeRow_Rgb2Argb_Blend_Clip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                int32_t blend_type, int32_t src_Bpp, const uint8_t* clip_scan,
                                                uint8_t* dest_alpha_scan, uint8_t* scratch_scan,
                                                CCodec_IccTransform* icc_transform);
void CompositeRow_Rgb2Argb_NoBlend_Clip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                  int32_t src_Bpp, const uint8_t* clip_scan, uint8_t* dest_alpha_scan,
                                                  uint8_t* scratch_scan, CCodec_IccTransform* icc_transform);
void CompositeRow_Rgb2Argb_NoBlend_NoClip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                    int32_t src_Bpp, uint8_t* dest_alpha_scan, uint8_t* scratch_scan,
                                                    CCodec_IccTransform* icc_transform);
void CompositeRow_Rgb2Rgb_Blend_NoClip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                 int32_t blend_type, int32_t dest_Bpp, int32_t src_Bpp,
                                                 uint8_t* scratch_scan, CCodec_IccTransform* icc_transform);
void CompositeRow_Rgb2Rgb_Blend_Clip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                               int32_t blend_type, int32_t dest_Bpp, int32_t src_Bpp,
                                               const uint8_t* clip_scan, uint8_t* scratch_scan,
                                               CCodec_IccTransform* icc_transform);
void CompositeRow_Rgb2Rgb_NoBlend_NoClip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                   int32_t dest_Bpp, int32_t src_Bpp, uint8_t* scratch_scan,
                                                   CCodec_IccTransform* icc_transform);
void CompositeRow_Rgb2Rgb_NoBlend_Clip_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                                 int32_t dest_Bpp, int32_t src_Bpp, const uint8_t* clip_scan,
                                                 uint8_t* scratch_scan, CCodec_IccTransform* icc_transform);
void CompositeRow_Argb2Argb_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                                      const uint8_t* clip_scan, uint8_t* dest_alpha_scan,
                                      const uint8_t* src_alpha_scan, uint8_t* scratch_scan,
                                      CCodec_IccTransform* icc_transform);
void CompositeRow_Argb2Rgb_Blend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                           int32_t blend_type, int32_t dest_Bpp, const uint8_t* clip_scan,
                                           const uint8_t* src_alpha_scan, uint8_t* scratch_scan,
                                           CCodec_IccTransform* icc_transform);
void CompositeRow_Argb2Rgb_NoBlend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                             int32_t dest_Bpp, const uint8_t* clip_scan,
                                             const uint8_t* src_alpha_scan, uint8_t* scratch_scan,
                                             CCodec_IccTransform* icc_transform);
void CompositeRow_Cmyka2Argb(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                             const uint8_t* clip_scan, uint8_t* dest_alpha_scan, const uint8_t* src_alpha_scan,
                             uint8_t* scratch_scan);
void CompositeRow_Cmyka2Argb_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                                       const uint8_t* clip_scan, uint8_t* dest_alpha_scan,
                                       const uint8_t* src_alpha_scan, uint8_t* scratch_scan,
                                       CCodec_IccTransform* icc_transform);
void CompositeRow_Cmyk2Argb_Blend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                                  const uint8_t* clip_scan, uint8_t* dest_alpha_scan, uint8_t* scratch_scan);
void CompositeRow_Cmyk2Argb_Blend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                            int32_t blend_type, const uint8_t* clip_scan, uint8_t* dest_alpha_scan,
                                            uint8_t* scratch_scan, CCodec_IccTransform* icc_transform);
void CompositeRow_Cmyk2Argb_NoBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                    const uint8_t* clip_scan, uint8_t* dest_alpha_scan, uint8_t* scratch_scan);
void CompositeRow_Cmyk2Argb_NoBlend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                              const uint8_t* clip_scan, uint8_t* dest_alpha_scan,
                                              uint8_t* scratch_scan, CCodec_IccTransform* icc_transform);
void CompositeRow_Cmyka2Rgb_Blend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                                  int32_t dest_Bpp, const uint8_t* clip_scan, const uint8_t* src_alpha_scan,
                                  uint8_t* scratch_scan);
void CompositeRow_Cmyka2Rgb_Blend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                            int32_t blend_type, int32_t dest_Bpp, const uint8_t* clip_scan,
                                            const uint8_t* src_alpha_scan, uint8_t* scratch_scan,
                                            CCodec_IccTransform* icc_transform);
void CompositeRow_Cmyka2Rgb_NoBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t dest_Bpp,
                                    const uint8_t* clip_scan, const uint8_t* src_alpha_scan, uint8_t* scratch_scan);
void CompositeRow_Cmyka2Rgb_NoBlend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                              int32_t dest_Bpp, const uint8_t* clip_scan,
                                              const uint8_t* src_alpha_scan, uint8_t* scratch_scan,
                                              CCodec_IccTransform* icc_transform);
void CompositeRow_Cmyk2Rgb_Blend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t blend_type,
                                 int32_t dest_Bpp, const uint8_t* clip_scan, uint8_t* scratch_scan);
void CompositeRow_Cmyk2Rgb_Blend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                           int32_t blend_type, int32_t dest_Bpp, const uint8_t* clip_scan,
                                           uint8_t* scratch_scan, CCodec_IccTransform* icc_transform);
void CompositeRow_Cmyk2Rgb_NoBlend(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width, int32_t dest_Bpp,
                                   const uint8_t* clip_scan, uint8_t* scratch_scan);
void CompositeRow_Cmyk2Rgb_NoBlend_Transform(uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                             int32_t dest_Bpp, const uint8_t* clip_scan, uint8_t* scratch_scan,
                                             CCodec_IccTransform* icc_transform);

namespace tvge_composite {

// Translates pixels through the ICC transform with the engine's ICC module; false, with nothing written, when the
// engine has no ICC module or no transform is given.
bool IccTranslate(CCodec_IccTransform* icc_transform, uint8_t* dest, const uint8_t* src, int32_t pixels);

}  // namespace tvge_composite

// The parameters of every row entry, for declaring and defining them: an entry reads the ones its row needs.
#define TV_ROW_ENTRY_PARAMS                                                                          \
  [[maybe_unused]] CTVHAL_SIMDContext* ctx, [[maybe_unused]] uint8_t* dest_scan,                     \
      [[maybe_unused]] const uint8_t* src_scan, [[maybe_unused]] int32_t width,                      \
      [[maybe_unused]] int32_t src_Bpp, [[maybe_unused]] int32_t dest_Bpp,                           \
      [[maybe_unused]] int32_t blend_type, [[maybe_unused]] const uint8_t* clip_scan,                \
      [[maybe_unused]] uint8_t* dest_alpha_scan, [[maybe_unused]] const uint8_t* src_alpha_scan,     \
      [[maybe_unused]] uint8_t* scratch_scan, [[maybe_unused]] CCodec_IccTransform* icc_transform,   \
      [[maybe_unused]] bool use_simd
#define TV_ROW_ENTRY_BYTE_ORDER_PARAMS                                                               \
  [[maybe_unused]] CTVHAL_SIMDContext* ctx, [[maybe_unused]] uint8_t* dest_scan,                     \
      [[maybe_unused]] const uint8_t* src_scan, [[maybe_unused]] int32_t width,                      \
      [[maybe_unused]] int32_t src_Bpp, [[maybe_unused]] int32_t dest_Bpp,                           \
      [[maybe_unused]] int32_t blend_type, [[maybe_unused]] const uint8_t* clip_scan,                \
      [[maybe_unused]] bool use_simd

// Row entries of the RGB table, indices 0-15 (bits: 1 source without alpha, 2 destination without alpha,
// 4 Normal, 8 clip).
void TV_RowEntry_Argb2Argb(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Rgb2Argb_Blend_NoClip(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Argb2Rgb_Blend(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Rgb2Rgb_Blend_NoClip(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Rgb2Argb_NoBlend_NoClip(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Argb2Rgb_NoBlend(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Rgb2Rgb_NoBlend_NoClip(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Rgb2Argb_Blend_Clip(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Rgb2Rgb_Blend_Clip(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Rgb2Argb_NoBlend_Clip(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Rgb2Rgb_NoBlend_Clip(TV_ROW_ENTRY_PARAMS);

// Row entries of the RGB table through an ICC transform, indices 64-79 (the same bits, plus 64).
void TV_RowEntry_Argb2Argb_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Rgb2Argb_Blend_NoClip_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Argb2Rgb_Blend_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Rgb2Rgb_Blend_NoClip_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Rgb2Argb_NoBlend_NoClip_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Argb2Rgb_NoBlend_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Rgb2Rgb_NoBlend_NoClip_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Rgb2Argb_Blend_Clip_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Rgb2Rgb_Blend_Clip_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Rgb2Argb_NoBlend_Clip_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Rgb2Rgb_NoBlend_Clip_Transform(TV_ROW_ENTRY_PARAMS);

// Row entries of the CMYK table onto RGB and ARGB destinations: indices 16-31 through the CMYK table, 80-95
// through an ICC transform.
void TV_RowEntry_Cmyka2Argb(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyk2Argb_Blend(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyka2Rgb_Blend(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyk2Rgb_Blend(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyk2Argb_NoBlend(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyka2Rgb_NoBlend(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyk2Rgb_NoBlend(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyka2Argb_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyk2Argb_Blend_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyka2Rgb_Blend_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyk2Rgb_Blend_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyk2Argb_NoBlend_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyka2Rgb_NoBlend_Transform(TV_ROW_ENTRY_PARAMS);
void TV_RowEntry_Cmyk2Rgb_NoBlend_Transform(TV_ROW_ENTRY_PARAMS);

// Row entries of the RGB-byte-order table, indices 0-15.
void TV_RowEntry_Argb2Argb_RgbByteOrder(TV_ROW_ENTRY_BYTE_ORDER_PARAMS);
void TV_RowEntry_Rgb2Argb_Blend_NoClip_RgbByteOrder(TV_ROW_ENTRY_BYTE_ORDER_PARAMS);
void TV_RowEntry_Argb2Rgb_Blend_RgbByteOrder(TV_ROW_ENTRY_BYTE_ORDER_PARAMS);
void TV_RowEntry_Rgb2Rgb_Blend_NoClip_RgbByteOrder(TV_ROW_ENTRY_BYTE_ORDER_PARAMS);
void TV_RowEntry_Rgb2Argb_NoBlend_NoClip_RgbByteOrder(TV_ROW_ENTRY_BYTE_ORDER_PARAMS);
void TV_RowEntry_Argb2Rgb_NoBlend_RgbByteOrder(TV_ROW_ENTRY_BYTE_ORDER_PARAMS);
void TV_RowEntry_Rgb2Rgb_NoBlend_NoClip_RgbByteOrder(TV_ROW_ENTRY_BYTE_ORDER_PARAMS);
void TV_RowEntry_Rgb2Argb_Blend_Clip_RgbByteOrder(TV_ROW_ENTRY_BYTE_ORDER_PARAMS);
void TV_RowEntry_Rgb2Rgb_Blend_Clip_RgbByteOrder(TV_ROW_ENTRY_BYTE_ORDER_PARAMS);
void TV_RowEntry_Rgb2Argb_NoBlend_Clip_RgbByteOrder(TV_ROW_ENTRY_BYTE_ORDER_PARAMS);
void TV_RowEntry_Rgb2Rgb_NoBlend_Clip_RgbByteOrder(TV_ROW_ENTRY_BYTE_ORDER_PARAMS);

#endif  // TVGE_GE_TV_COMPOSITE_ROWS_H
