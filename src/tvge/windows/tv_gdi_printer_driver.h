// The driver of raster printers, plotters and enhanced-metafile contexts that take no PostScript: paths, lines and
// clips as every GDI driver draws them, and bitmaps handed to GDI as they are. It cannot read pixels back, so it
// refuses bitmaps with alpha and partly transparent masks, and turns matrix placements into stretches, quarter
// turns or, for 1-bpp images, a transformed copy drawn under a clip path.
#ifndef TVGE_WINDOWS_TV_GDI_PRINTER_DRIVER_H
#define TVGE_WINDOWS_TV_GDI_PRINTER_DRIVER_H

#include "tvge/windows/tv_gdi_driver.h"

class CGdiPrinterDriver : public CGdiDeviceDriver {
 public:
  explicit CGdiPrinterDriver(HDC hdc);

  // Adds the paper's printable size in millimetres (TVDC_HORZ_SIZE, TVDC_VERT_SIZE) as GDI reports it.
  int GetDeviceCaps(int caps_id) override;
  bool SetDIBits(const CTV_DIBSource* bitmap, uint32_t color, const TV_RECT* src_rect, int left, int top,
                 int blend_type, int alpha_flag, CCodec_IccTransform* icc_transform) override;
  bool StretchDIBits(const CTV_DIBSource* bitmap, uint32_t color, int left, int top, int width, int height,
                     const TV_RECT* clip, uint32_t flags, int alpha_flag, CCodec_IccTransform* icc_transform,
                     int blend_type) override;
  // Draws completely in the one call and sets the handle to null.
  bool StartDIBits(const CTV_DIBSource* bitmap, int bitmap_alpha, uint32_t color, const CTV_Matrix* matrix,
                   uint32_t flags, void*& handle, int alpha_flag, CCodec_IccTransform* icc_transform,
                   int blend_type) override;

 private:
  int32_t m_HorzSize;
  int32_t m_VertSize;
  // Whether opaque 1-bpp masks are painted (through a brush and a raster operation).
  int32_t m_bSupportROP;
};

#endif  // TVGE_WINDOWS_TV_GDI_PRINTER_DRIVER_H
