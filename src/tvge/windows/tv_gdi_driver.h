// Drivers that draw with GDI calls on one device context: CGdiDeviceDriver holds what every GDI driver shares
// (capabilities, saved states, clip regions, and the routines that hand bitmaps to GDI), CGdiDisplayDriver is
// its form for screens and memory device contexts, which can read pixels back and so composite what GDI cannot
// draw.
#ifndef TVGE_WINDOWS_TV_GDI_DRIVER_H
#define TVGE_WINDOWS_TV_GDI_DRIVER_H

#include <windows.h>

#include <cstdint>

#include "tvge/ge/tv_path_stage.h"
#include "tvge/ge/tv_render_device.h"

// The four bytes of an ARGB colour (alpha on top).
void TV_ArgbDecode(uint32_t argb, int& a, int& r, int& g, int& b);
// The alpha of an ARGB colour, and its colour as a COLORREF (0x00BBGGRR).
void TV_ArgbToColorRef(uint32_t argb, int& alpha, COLORREF& color_ref);
// The part of a source rectangle (bitmap pixels) that lies in the bitmap, with the destination corner (left, top)
// moved as far as the rectangle's corner moved; false when no pixel of the bitmap is in it.
bool TV_FitSourceRect(const CTV_DIBSource* bitmap, const TV_RECT& source, int* left, int* top, TV_RECT* fitted);

class CGdiDeviceDriver : public ITV_RenderDeviceDriver {
 public:
  ~CGdiDeviceDriver() override;

  int GetDeviceCaps(int caps_id) override;
  void SaveState() override;
  void RestoreState(bool keep_saved) override;
  bool SetClip_PathFill(const CTV_PathData* path, const CTV_Matrix* object_to_device, int fill_mode) override;
  bool SetClip_PathStroke(const CTV_PathData* path, const CTV_Matrix* object_to_device,
                          const CTV_GraphStateData* graph_state) override;
  bool DrawPath(const CTV_PathData* path, const CTV_Matrix* object_to_device, const CTV_GraphStateData* graph_state,
                uint32_t fill_color, uint32_t stroke_color, int fill_mode, int alpha_flag,
                CCodec_IccTransform* icc_transform, int blend_type) override;
  bool FillRect(const TV_RECT* rect, uint32_t fill_color, int alpha_flag, CCodec_IccTransform* icc_transform,
                int blend_type) override;
  bool DrawCosmeticLine(float x1, float y1, float x2, float y2, uint32_t color, int alpha_flag,
                        CCodec_IccTransform* icc_transform, int blend_type) override;
  bool GetClipBox(TV_RECT* rect) override;
  void* GetDeviceContext() override { return m_hDC; }

  // The device context's clip region as a new region owned by the caller; null when it has none.
  virtual HRGN GetClipRgn();
  // Selects the region as the clip (null removes the clip).
  virtual bool SetClipRgn(HRGN region);
  virtual bool DeleteDeviceRgn(HRGN region);
  // Draws the line (device pixels) with the pen selected in the device context, clipped to the surface; true
  // without drawing when no part of it is visible, else GDI's LineTo result.
  virtual bool DrawLine(float x1, float y1, float x2, float y2);

  // Draws the source rectangle of a bitmap of a GDI format at unit scale with its top-left corner at (left, top);
  // CMYK bitmaps and ICC-transformed ones go through a 24-bit RGB copy.
  bool GDI_SetDIBits(const CTV_DIBitmap* bitmap, const TV_RECT* src_rect, int left, int top,
                     CCodec_IccTransform* icc_transform);
  // Stretches a bitmap onto (left, top, width, height) with GDI (a negative size mirrors). The bitmap may be
  // converted in place to 24-bit RGB, so callers hand over a held copy.
  bool GDI_StretchDIBits(CTV_DIBitmap* bitmap, int left, int top, int width, int height, uint32_t flags,
                         CCodec_IccTransform* icc_transform);
  // Paints the 1 bits of a 1-bpp mask with the colour (opaque; the 0 bits leave the device as it was).
  bool GDI_StretchBitMask(const CTV_DIBitmap* mask, int left, int top, int width, int height, uint32_t color,
                          uint32_t flags, int alpha_flag, CCodec_IccTransform* icc_transform);

 protected:
  CGdiDeviceDriver(HDC hdc, int device_class);

  // The alpha a mask is painted with: the alpha flag's own byte for a CMYK colour, else the colour's.
  static int MaskAlpha(uint32_t color, int alpha_flag);
  // Whether a path goes to GDI even with GDI+ loaded (GDI+ draws what GDI cannot, and on displays most paths):
  // decided for the path as the caller gave it, so that its fill and its stroke take the same road when they are
  // drawn apart.
  bool GdiFirst(const CTV_PathData* path, const CTV_Matrix* object_to_device, const CTV_GraphStateData* graph_state,
                uint32_t fill_color, uint32_t stroke_color, int fill_mode, int alpha_flag,
                CCodec_IccTransform* icc_transform) const;
  // DrawPath for a path the stage brought within what the road can take: GDI+ unless gdi_first, else GDI; a dashed
  // stroke's subpaths may start at offsets of their own into the pattern (for GDI+). Where GDI+ refuses the
  // drawing, *refused is set and nothing drawn, so that the caller stages the path again for GDI.
  bool DrawPathWithinBound(const CTV_PathData* path, const CTV_Matrix* object_to_device,
                           const CTV_GraphStateData* graph_state, uint32_t fill_color, uint32_t stroke_color,
                           int fill_mode, int alpha_flag, CCodec_IccTransform* icc_transform, const float* dash_offsets,
                           bool gdi_first, bool* refused);

  HDC m_hDC;
  // The stages of a path's fill and stroke, which keep their buffers from one path to the next.
  CTV_PathStage m_FillStage;
  CTV_PathStage m_StrokeStage;
  int m_Width;
  int m_Height;
  int m_nBitsPerPixel;
  int m_DeviceClass;
  uint32_t m_RenderCaps;

 private:
  CGdiDeviceDriver(const CGdiDeviceDriver&) = delete;
  CGdiDeviceDriver& operator=(const CGdiDeviceDriver&) = delete;
};

class CGdiDisplayDriver : public CGdiDeviceDriver {
 public:
  explicit CGdiDisplayDriver(HDC hdc);

  bool GetDIBits(CTV_DIBitmap* bitmap, int left, int top, CCodec_IccTransform* icc_transform, void* reserved) override;
  bool SetDIBits(const CTV_DIBSource* bitmap, uint32_t color, const TV_RECT* src_rect, int left, int top,
                 int blend_type, int alpha_flag, CCodec_IccTransform* icc_transform) override;
  bool StretchDIBits(const CTV_DIBSource* bitmap, uint32_t color, int left, int top, int width, int height,
                     const TV_RECT* clip, uint32_t flags, int alpha_flag, CCodec_IccTransform* icc_transform,
                     int blend_type) override;
  bool StartDIBits(const CTV_DIBSource* bitmap, int bitmap_alpha, uint32_t color, const CTV_Matrix* matrix,
                   uint32_t flags, void*& handle, int alpha_flag, CCodec_IccTransform* icc_transform,
                   int blend_type) override;

  // The engine's own road: stretch the bitmap (clipped to the visible part), read the device pixels it covers
  // back, composite it onto them and write the result.
  bool StretchBitmapThenSet(const CTV_DIBSource* bitmap, uint32_t color, int left, int top, int width, int height,
                            const TV_RECT* clip, uint32_t flags, int alpha_flag, CCodec_IccTransform* icc_transform,
                            int blend_type);

 private:
  // Paints a mask stretched onto (left, top, width, height), within the clip, onto the device pixels read back.
  bool StretchMaskThenSet(const CTV_DIBSource* mask, uint32_t color, int left, int top, int width, int height,
                          const TV_RECT* clip, int alpha_flag, CCodec_IccTransform* icc_transform);
  // Composites an ARGB bitmap's source rectangle onto the 32-bit device pixels at (left, top) a band of rows at a
  // time: in place on a DIB section that GDI would write whole, else reading the pixels back and writing them.
  bool CompositeArgbInBands(const CTV_DIBSource* bitmap, const TV_RECT* src_rect, int left, int top);
};

#endif  // TVGE_WINDOWS_TV_GDI_DRIVER_H
