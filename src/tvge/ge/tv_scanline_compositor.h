// The per-call state of compositing one bitmap or mask onto another: set up once by Init from the two formats,
// the blend, the clip and the byte order, then asked for one destination row at a time. Each line operation
// picks the row function for the call and hands it the row pointers, or hands the row to the SIMD compositor
// when the call has one.
#ifndef TVGE_GE_TV_SCANLINE_COMPOSITOR_H
#define TVGE_GE_TV_SCANLINE_COMPOSITOR_H

#include <cstdint>

#include "tvge/ge/tv_dib.h"
#include "tvhal/tvhal_pixel_rows.h"

class CCodec_IccTransform;
class CTVHAL_SIMDContext;
class ICodec_IccModule;

class CTV_ScanlineCompositor {
 public:
  CTV_ScanlineCompositor();
  ~CTV_ScanlineCompositor();

  // Prepares the call; false for a combination that cannot be composited. The ICC transform is kept only when
  // the engine module's codec module manager has an ICC module.
  bool Init(TVDIB_Format dest_format, TVDIB_Format src_format, int32_t width, const uint32_t* src_palette,
            uint32_t mask_color, int32_t blend_type, bool clip, bool rgb_byte_order, int32_t alpha_flag,
            CCodec_IccTransform* icc_transform);

  // Makes sure the scratch row holds at least size bytes; on failure the row it had stays and false returns.
  bool EnsureScratch(uint32_t size);

  // Line operations, one call per destination row; row pointers are offset to the first composited pixel and
  // null when absent.
  void CompositeRgbBitmapLine(CTVHAL_SIMDContext* ctx, uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                              const uint8_t* clip_scan, const uint8_t* src_extra_alpha, uint8_t* dst_extra_alpha,
                              bool use_simd);
  void CompositeCmykBitmapLine(CTVHAL_SIMDContext* ctx, uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                               const uint8_t* clip_scan, const uint8_t* src_extra_alpha, uint8_t* dst_extra_alpha,
                               bool use_simd);
  void CompositePalBitmapLine(CTVHAL_SIMDContext* ctx, uint8_t* dest_scan, const uint8_t* src_scan,
                              int32_t src_left, int32_t width, const uint8_t* clip_scan,
                              const uint8_t* src_extra_alpha, uint8_t* dst_extra_alpha, bool use_simd);
  void CompositeByteMaskLine(CTVHAL_SIMDContext* ctx, uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                             const uint8_t* clip_scan, uint8_t* dst_extra_alpha, bool use_simd);
  void CompositeBitMaskLine(CTVHAL_SIMDContext* ctx, uint8_t* dest_scan, const uint8_t* src_scan, int32_t src_left,
                            int32_t width, const uint8_t* clip_scan, uint8_t* dst_extra_alpha, bool use_simd);

  // A whole area in one call where the call composites ARGB pixels (alpha in byte 3) onto ARGB pixels, or a byte
  // mask onto ARGB pixels, and the instruction set in use has a kernel for it: every row of the area is written
  // and true returns. False, with nothing written, for any other call, whose rows then go one by one through the
  // line operations. The bitmaps on both sides keep no separate alpha masks.
  bool CompositeArgbArea(const TVHAL_PixelArea& area);
  bool CompositeByteMaskArea(const TVHAL_PixelArea& area);

  // The row index that selects the row entry and the SIMD kind (for sources of more than 8 bpp: bits 1 source
  // without alpha, 2 destination without alpha, 4 Normal, 8 clip, 16 CMYK source, 32 CMYK destination, 64 ICC
  // transform; for palette sources: 8 for 1 bpp, 1 onto ARGB, 4 onto CMYK, 2 onto a destination with alpha).
  int32_t GetRowIndex() const { return m_iTransparency; }

  // The ICC transform in use for the call, or null.
  CCodec_IccTransform* GetIccTransform() const { return m_pIccTransform; }

  // Bytes in the scratch row.
  uint32_t GetScratchSize() const { return m_CacheSize; }

 private:
  CTV_ScanlineCompositor(const CTV_ScanlineCompositor&) = delete;
  CTV_ScanlineCompositor& operator=(const CTV_ScanlineCompositor&) = delete;

  // The mask colour in destination terms (alpha and components); false for an RGB colour onto a CMYK
  // destination without a transform.
  bool InitSourceMask(TVDIB_Format dest_format, int32_t alpha_flag, uint32_t mask_color, int32_t& mask_alpha,
                      int32_t& c0, int32_t& c1, int32_t& c2, int32_t& c3, ICodec_IccModule* icc_module,
                      CCodec_IccTransform* icc_transform);
  // The source palette converted for the destination into *dest_palette (gray bytes for 8-bpp destinations,
  // 32-bit entries otherwise); left null when the allocation fails.
  void InitSourcePalette(TVDIB_Format src_format, TVDIB_Format dest_format, void** dest_palette,
                         const uint32_t* src_palette, ICodec_IccModule* icc_module,
                         CCodec_IccTransform* icc_transform);
  // RGB and CMYK source rows onto 8-bpp mask and gray destinations.
  void CompositeRgbOntoByteLine(CTVHAL_SIMDContext* ctx, uint8_t* dest_scan, const uint8_t* src_scan, int32_t width,
                                const uint8_t* clip_scan, const uint8_t* src_extra_alpha, uint8_t* dst_extra_alpha,
                                bool use_simd);
  void CompositeCmykOntoByteLine(CTVHAL_SIMDContext* ctx, uint8_t* dest_scan, const uint8_t* src_scan,
                                 int32_t width, const uint8_t* clip_scan, const uint8_t* src_extra_alpha,
                                 uint8_t* dst_extra_alpha, bool use_simd);

  int32_t m_iTransparency;  // row index
  TVDIB_Format m_SrcFormat;
  TVDIB_Format m_DestFormat;
  void* m_pSrcPalette;  // owned: the source palette converted for the destination
  int32_t m_MaskAlpha;
  int32_t m_MaskComponents[4];  // the mask colour in destination terms
  int32_t m_BlendType;
  CCodec_IccTransform* m_pIccTransform;
  ICodec_IccModule* m_pIccModule;  // the engine's ICC module while a transform is in use
  uint8_t* m_pCacheScanline;       // owned scratch row
  uint32_t m_CacheSize;
  bool m_bRgbByteOrder;
};

// Nonzero on processors with SSE4.2 or a later feature level, where the SIMD compositors may be used, unless the
// instruction-set choice is the plain level.
int32_t TV_UseSimdCompositing();

#endif  // TVGE_GE_TV_SCANLINE_COMPOSITOR_H
