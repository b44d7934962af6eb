#include "tvge/ge/tv_scanline_compositor.h"

#include "tvge/ge/tv_composite_families.h"
#include "tvge/ge/tv_composite_kernels.h"
#include "tvge/ge/tv_composite_rows.h"
#include "tvge/ge/tv_ge_module.h"
#include "tvhal/tvhal_cpu.h"

#define TV_NO_ROWS_16 \
  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, \
      nullptr, nullptr, nullptr, nullptr

const TV_RowFuncByteOrder TV_RowFuncs_RgbByteOrder[] = {
    TV_RowEntry_Argb2Argb_RgbByteOrder,
    TV_RowEntry_Rgb2Argb_Blend_NoClip_RgbByteOrder,
    TV_RowEntry_Argb2Rgb_Blend_RgbByteOrder,
    TV_RowEntry_Rgb2Rgb_Blend_NoClip_RgbByteOrder,
    TV_RowEntry_Argb2Argb_RgbByteOrder,
    TV_RowEntry_Rgb2Argb_NoBlend_NoClip_RgbByteOrder,
    TV_RowEntry_Argb2Rgb_NoBlend_RgbByteOrder,
    TV_RowEntry_Rgb2Rgb_NoBlend_NoClip_RgbByteOrder,
    TV_RowEntry_Argb2Argb_RgbByteOrder,
    TV_RowEntry_Rgb2Argb_Blend_Clip_RgbByteOrder,
    TV_RowEntry_Argb2Rgb_Blend_RgbByteOrder,
    TV_RowEntry_Rgb2Rgb_Blend_Clip_RgbByteOrder,
    TV_RowEntry_Argb2Argb_RgbByteOrder,
    TV_RowEntry_Rgb2Argb_NoBlend_Clip_RgbByteOrder,
    TV_RowEntry_Argb2Rgb_NoBlend_RgbByteOrder,
    TV_RowEntry_Rgb2Rgb_NoBlend_Clip_RgbByteOrder,
};

const TV_RowFunc TV_RowFuncs_Rgb[] = {
    // 0-15: RGB and ARGB destinations.
    TV_RowEntry_Argb2Argb,
    TV_RowEntry_Rgb2Argb_Blend_NoClip,
    TV_RowEntry_Argb2Rgb_Blend,
    TV_RowEntry_Rgb2Rgb_Blend_NoClip,
    TV_RowEntry_Argb2Argb,
    TV_RowEntry_Rgb2Argb_NoBlend_NoClip,
    TV_RowEntry_Argb2Rgb_NoBlend,
    TV_RowEntry_Rgb2Rgb_NoBlend_NoClip,
    TV_RowEntry_Argb2Argb,
    TV_RowEntry_Rgb2Argb_Blend_Clip,
    TV_RowEntry_Argb2Rgb_Blend,
    TV_RowEntry_Rgb2Rgb_Blend_Clip,
    TV_RowEntry_Argb2Argb,
    TV_RowEntry_Rgb2Argb_NoBlend_Clip,
    TV_RowEntry_Argb2Rgb_NoBlend,
    TV_RowEntry_Rgb2Rgb_NoBlend_Clip,
    // 16-63: CMYK sources, CMYK destinations without a transform.
    TV_NO_ROWS_16,
    TV_NO_ROWS_16,
    TV_NO_ROWS_16,
    // 64-79: RGB and ARGB destinations through an ICC transform.
    TV_RowEntry_Argb2Argb_Transform,
    TV_RowEntry_Rgb2Argb_Blend_NoClip_Transform,
    TV_RowEntry_Argb2Rgb_Blend_Transform,
    TV_RowEntry_Rgb2Rgb_Blend_NoClip_Transform,
    TV_RowEntry_Argb2Argb_Transform,
    TV_RowEntry_Rgb2Argb_NoBlend_NoClip_Transform,
    TV_RowEntry_Argb2Rgb_NoBlend_Transform,
    TV_RowEntry_Rgb2Rgb_NoBlend_NoClip_Transform,
    TV_RowEntry_Argb2Argb_Transform,
    TV_RowEntry_Rgb2Argb_Blend_Clip_Transform,
    TV_RowEntry_Argb2Rgb_Blend_Transform,
    TV_RowEntry_Rgb2Rgb_Blend_Clip_Transform,
    TV_RowEntry_Argb2Argb_Transform,
    TV_RowEntry_Rgb2Argb_NoBlend_Clip_Transform,
    TV_RowEntry_Argb2Rgb_NoBlend_Transform,
    TV_RowEntry_Rgb2Rgb_NoBlend_Clip_Transform,
    // 80-95: CMYK sources.
    TV_NO_ROWS_16,
    // 96-111: CMYK destinations through an ICC transform.
    TV_ROWS_RGB_ONTO_CMYK_TRANSFORM,
    // 112-127: CMYK sources.
    TV_NO_ROWS_16,
};

const TV_RowFunc TV_RowFuncs_Cmyk[] = {
    // 0-15: RGB sources.
    TV_NO_ROWS_16,
    // 16-31: RGB and ARGB destinations through the CMYK table.
    TV_RowEntry_Cmyka2Argb,
    TV_RowEntry_Cmyk2Argb_Blend,
    TV_RowEntry_Cmyka2Rgb_Blend,
    TV_RowEntry_Cmyk2Rgb_Blend,
    TV_RowEntry_Cmyka2Argb,
    TV_RowEntry_Cmyk2Argb_NoBlend,
    TV_RowEntry_Cmyka2Rgb_NoBlend,
    TV_RowEntry_Cmyk2Rgb_NoBlend,
    TV_RowEntry_Cmyka2Argb,
    TV_RowEntry_Cmyk2Argb_Blend,
    TV_RowEntry_Cmyka2Rgb_Blend,
    TV_RowEntry_Cmyk2Rgb_Blend,
    TV_RowEntry_Cmyka2Argb,
    TV_RowEntry_Cmyk2Argb_NoBlend,
    TV_RowEntry_Cmyka2Rgb_NoBlend,
    TV_RowEntry_Cmyk2Rgb_NoBlend,
    // 32-47: RGB sources.
    TV_NO_ROWS_16,
    // 48-63: CMYK destinations.
    TV_ROWS_CMYK_ONTO_CMYK,
    // 64-79: RGB sources.
    TV_NO_ROWS_16,
    // 80-95: RGB and ARGB destinations through an ICC transform.
    TV_RowEntry_Cmyka2Argb_Transform,
    TV_RowEntry_Cmyk2Argb_Blend_Transform,
    TV_RowEntry_Cmyka2Rgb_Blend_Transform,
    TV_RowEntry_Cmyk2Rgb_Blend_Transform,
    TV_RowEntry_Cmyka2Argb_Transform,
    TV_RowEntry_Cmyk2Argb_NoBlend_Transform,
    TV_RowEntry_Cmyka2Rgb_NoBlend_Transform,
    TV_RowEntry_Cmyk2Rgb_NoBlend_Transform,
    TV_RowEntry_Cmyka2Argb_Transform,
    TV_RowEntry_Cmyk2Argb_Blend_Transform,
    TV_RowEntry_Cmyka2Rgb_Blend_Transform,
    TV_RowEntry_Cmyk2Rgb_Blend_Transform,
    TV_RowEntry_Cmyka2Argb_Transform,
    TV_RowEntry_Cmyk2Argb_NoBlend_Transform,
    TV_RowEntry_Cmyka2Rgb_NoBlend_Transform,
    TV_RowEntry_Cmyk2Rgb_NoBlend_Transform,
    // 96-111: RGB sources.
    TV_NO_ROWS_16,
    // 112-127: CMYK destinations through an ICC transform.
    TV_ROWS_CMYK_ONTO_CMYK_TRANSFORM,
};

#undef TV_NO_ROWS_16

// The processor check, which also answers for the instruction-set choice: with the plain level chosen
// (TV_SIMD_LEVEL) every row is the engine's own.
int32_t TV_UseSimdCompositing() { return TVHAL_CheckCpuFeatureLevel(0x40) ? 1 : 0; }

CTV_ScanlineCompositor::CTV_ScanlineCompositor()
    : m_iTransparency(0),
      m_SrcFormat(0),
      m_DestFormat(0),
      m_pSrcPalette(nullptr),
      m_MaskAlpha(0),
      m_MaskComponents{0, 0, 0, 0},
      m_BlendType(0),
      m_pIccTransform(nullptr),
      m_pIccModule(nullptr),
      m_pCacheScanline(nullptr),
      m_CacheSize(0),
      m_bRgbByteOrder(false) {}

CTV_ScanlineCompositor::~CTV_ScanlineCompositor() {
  if (m_pSrcPalette) TV_Free(m_pSrcPalette, 0);
  if (m_pCacheScanline) TV_Free(m_pCacheScanline, 0);
}

bool CTV_ScanlineCompositor::Init(TVDIB_Format dest_format, TVDIB_Format src_format, int32_t width,
                                  const uint32_t* src_palette, uint32_t mask_color, int32_t blend_type, bool clip,
                                  bool rgb_byte_order, int32_t alpha_flag, CCodec_IccTransform* icc_transform) {
  m_SrcFormat = src_format;
  m_DestFormat = dest_format;
  m_BlendType = blend_type;
  m_bRgbByteOrder = rgb_byte_order;
  const int32_t dest_bpp = dest_format & 0xff;
  const int32_t src_bpp = src_format & 0xff;
  const bool dest_cmyk = (dest_format & (TVDIB_FLAG_CMYK << 8)) != 0;
  const bool src_cmyk = (src_format & (TVDIB_FLAG_CMYK << 8)) != 0;
  if (dest_bpp == 1) return false;

  m_pIccTransform = nullptr;
  m_pIccModule = nullptr;
  if (icc_transform) {
    m_pIccModule = TV_GetEngineIccModule();
    if (m_pIccModule) m_pIccTransform = icc_transform;
  }

  if (src_format == TVDIB_1bppMask || src_format == TVDIB_8bppMask) {
    return InitSourceMask(dest_format, alpha_flag, mask_color, m_MaskAlpha, m_MaskComponents[0], m_MaskComponents[1],
                          m_MaskComponents[2], m_MaskComponents[3], m_pIccModule, m_pIccTransform);
  }

  if (!m_pIccTransform && !src_cmyk && dest_cmyk) return false;

  if (rgb_byte_order) {
    // The byte-order rows exist only for RGB and ARGB destinations of 3 or 4 bytes per pixel without a
    // transform, and carry alpha in byte 3: a transform, a CMYK or 8-bpp destination, and a separate alpha mask
    // on either side would leave rows unwritten or write past 3-byte pixels.
    // Palette sources are translated once into the palette copy, so only their destination matters.
    if ((m_pIccTransform && src_bpp > 8) || dest_cmyk || dest_bpp == 8) return false;
    if (!src_cmyk && src_bpp > 8 && (src_format == TVDIB_Rgba || dest_format == TVDIB_Rgba)) return false;
  }

  if (src_bpp <= 8) {
    // Palette sources onto a mask only lay down coverage.
    if (dest_format == TVDIB_8bppMask) return true;
    InitSourcePalette(src_format, dest_format, &m_pSrcPalette, src_palette, m_pIccModule, m_pIccTransform);
    if (!m_pSrcPalette) return false;
    m_iTransparency = (src_bpp == 1 ? 8 : 0) + (dest_format == TVDIB_Argb ? 1 : 0) + (dest_cmyk ? 4 : 0) +
                      ((dest_format & (TVDIB_FLAG_ALPHA << 8)) ? 2 : 0);
    return true;
  }

  m_iTransparency = 0;
  if (!(src_format & (TVDIB_FLAG_ALPHA << 8))) m_iTransparency |= 1;
  if (!(dest_format & (TVDIB_FLAG_ALPHA << 8))) m_iTransparency |= 2;
  if (blend_type == TVDIB_BLEND_NORMAL) m_iTransparency |= 4;
  if (clip) m_iTransparency |= 8;
  if (src_cmyk) m_iTransparency |= 16;
  if (dest_cmyk) m_iTransparency |= 32;
  if (m_pIccTransform) m_iTransparency |= 64;

  // 8-bpp destinations take the gray and mask rows, which need no row entry or scratch row.
  if (dest_bpp == 8) return true;

  // A combination without a row function is refused rather than reported done with its rows unwritten.
  if (rgb_byte_order && !src_cmyk) {
    if (m_iTransparency >= 16 || !TV_RowFuncs_RgbByteOrder[m_iTransparency]) return false;
    return true;
  }
  const TV_RowFunc* table = src_cmyk ? TV_RowFuncs_Cmyk : TV_RowFuncs_Rgb;
  if (!table[m_iTransparency]) return false;

  // The scratch row is made once here, so that a call that cannot have it fails before any row is written.
  const uint64_t pixels = static_cast<uint64_t>(width < 0 ? 0 : width);
  const uint64_t scratch_size = static_cast<uint64_t>(dest_bpp / 8) * pixels + 4;
  if (scratch_size > 0x7FFFFFFF) return false;
  return EnsureScratch(static_cast<uint32_t>(scratch_size));
}

bool CTV_ScanlineCompositor::EnsureScratch(uint32_t size) {
  if (size <= m_CacheSize && m_pCacheScanline) return true;
  uint8_t* scratch = static_cast<uint8_t*>(TV_Realloc(m_pCacheScanline, size, 1, 0));
  // A failed growth keeps the row it had (freed by the destructor).
  if (!scratch) return false;
  m_pCacheScanline = scratch;
  m_CacheSize = size;
  return true;
}

void CTV_ScanlineCompositor::CompositeRgbBitmapLine(CTVHAL_SIMDContext* ctx, uint8_t* dest_scan,
                                                    const uint8_t* src_scan, int32_t width,
                                                    const uint8_t* clip_scan, const uint8_t* src_extra_alpha,
                                                    uint8_t* dst_extra_alpha, bool use_simd) {
  const int32_t src_Bpp = (m_SrcFormat & 0xff) >> 3;
  const int32_t dest_Bpp = (m_DestFormat & 0xff) >> 3;
  if (m_bRgbByteOrder) {
    // Rows through a transform or onto CMYK have no byte-order entry and stay as they are.
    if (m_iTransparency < 16 && TV_RowFuncs_RgbByteOrder[m_iTransparency]) {
      TV_RowFuncs_RgbByteOrder[m_iTransparency](ctx, dest_scan, src_scan, width, src_Bpp, dest_Bpp, m_BlendType,
                                                clip_scan, use_simd);
    }
    return;
  }
  if (dest_Bpp == 1) {
    CompositeRgbOntoByteLine(ctx, dest_scan, src_scan, width, clip_scan, src_extra_alpha, dst_extra_alpha, use_simd);
    return;
  }
  const TV_RowFunc row = TV_RowFuncs_Rgb[m_iTransparency];
  if (!row) return;
  // A scratch row that cannot be had leaves this row unchanged.
  if (!EnsureScratch(static_cast<uint32_t>(dest_Bpp) * static_cast<uint32_t>(width) + 4)) return;
  row(ctx, dest_scan, src_scan, width, src_Bpp, dest_Bpp, m_BlendType, clip_scan, dst_extra_alpha, src_extra_alpha,
      m_pCacheScanline, m_pIccTransform, use_simd);
}

bool CTV_ScanlineCompositor::CompositeArgbArea(const TVHAL_PixelArea& area) {
  // The rows that CompositeRow_Argb2Argb hands to the kernel, 4-byte pixels on both sides.
  if (m_bRgbByteOrder || m_pIccTransform || m_SrcFormat != TVDIB_Argb || m_DestFormat != TVDIB_Argb) return false;
  if (!TVHAL_PixelRowsTakeBlend(m_BlendType)) return false;
  const TVHAL_ArgbOverArgbFn kernel = TVHAL_PixelRows().argbOverArgb;
  if (!kernel) return false;
  kernel(area, m_BlendType);
  return true;
}

bool CTV_ScanlineCompositor::CompositeByteMaskArea(const TVHAL_PixelArea& area) {
  // The rows that CompositeRow_ByteMask2Argb hands to the kernel: the separable blends.
  if (m_bRgbByteOrder || m_SrcFormat != TVDIB_8bppMask || m_DestFormat != TVDIB_Argb) return false;
  if (tvge_composite::IsNonSeparable(m_BlendType)) return false;
  const TVHAL_MaskOverArgbFn kernel = TVHAL_PixelRows().maskOverArgb;
  if (!kernel) return false;
  const uint8_t color[3] = {static_cast<uint8_t>(m_MaskComponents[2]), static_cast<uint8_t>(m_MaskComponents[1]),
                            static_cast<uint8_t>(m_MaskComponents[0])};
  kernel(area, m_MaskAlpha, color, m_BlendType);
  return true;
}

void CTV_ScanlineCompositor::CompositeCmykBitmapLine(CTVHAL_SIMDContext* ctx, uint8_t* dest_scan,
                                                     const uint8_t* src_scan, int32_t width,
                                                     const uint8_t* clip_scan, const uint8_t* src_extra_alpha,
                                                     uint8_t* dst_extra_alpha, bool use_simd) {
  const int32_t dest_Bpp = (m_DestFormat & 0xff) >> 3;
  if (dest_Bpp == 1) {
    CompositeCmykOntoByteLine(ctx, dest_scan, src_scan, width, clip_scan, src_extra_alpha, dst_extra_alpha,
                              use_simd);
    return;
  }
  const TV_RowFunc row = TV_RowFuncs_Cmyk[m_iTransparency];
  if (!row) return;
  if (!EnsureScratch(static_cast<uint32_t>(dest_Bpp) * static_cast<uint32_t>(width) + 4)) return;
  row(ctx, dest_scan, src_scan, width, 4, dest_Bpp, m_BlendType, clip_scan, dst_extra_alpha, src_extra_alpha,
      m_pCacheScanline, m_pIccTransform, use_simd);
}
