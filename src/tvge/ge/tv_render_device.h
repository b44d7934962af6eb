// The engine's render target and the driver interface beneath it. A render device caches what its driver reports
// about the surface (size, depth, capabilities, device class, clip box) and hands drawing to the one driver it
// owns; drivers for GDI displays, GDI printers and PostScript printers implement the interface.
#ifndef TVGE_GE_TV_RENDER_DEVICE_H
#define TVGE_GE_TV_RENDER_DEVICE_H

#include <cstdint>

#include "tvcrt/tv_geometry.h"
#include "tvcrt/tv_memmgr.h"

class CCodec_IccTransform;
class CTV_DIBSource;
class CTV_DIBitmap;
class CTV_Font;
class CTV_FontCache;
class CTV_GraphStateData;
class CTV_PathData;
class CTV_TextCharPos;

// Device capability ids of ITV_RenderDeviceDriver::GetDeviceCaps.
enum : int {
  TVDC_DEVICE_CLASS = 1,
  TVDC_PIXEL_WIDTH = 2,
  TVDC_PIXEL_HEIGHT = 3,
  TVDC_BITS_PIXEL = 4,
  TVDC_HORZ_SIZE = 5,
  TVDC_VERT_SIZE = 6,
  TVDC_RENDER_CAPS = 7,
};

// Device classes.
enum : int {
  TVDC_DISPLAY = 1,
  TVDC_PRINTER = 2,
};

// Render capability bits: pixels can be read back; bitmaps can be drawn; alpha bitmaps and partly transparent or
// smoothed paths are drawn (GDI+ on displays); CMYK output.
enum : uint32_t {
  TVRC_GET_BITS = 0x01,
  TVRC_BIT_MASK = 0x02,
  TVRC_ALPHA_PATH = 0x10,
  TVRC_ALPHA_IMAGE = 0x20,
  TVRC_CMYK_OUTPUT = 0x200,
};

// A driver draws onto one surface. Colours are ARGB (alpha in the top byte) read through the alpha flag word as
// TV_ColorToArgb reads them; blend types are the engine's; the stretch flags are those of bitmap stretching.
// Drawing that a driver cannot do answers false.
class ITV_RenderDeviceDriver : public CTV_Object {
 public:
  virtual ~ITV_RenderDeviceDriver() {}

  virtual void StartPage() {}
  virtual void EndPage() {}

  // One of the TVDC_ capabilities; any other id answers 0.
  virtual int GetDeviceCaps(int caps_id) = 0;

  virtual CTV_Matrix GetCTM() const { return CTV_Matrix(); }
  virtual bool IsPSPrintDriver() { return false; }
  virtual bool StartRendering() { return true; }
  virtual void EndRendering() {}

  virtual void SaveState() = 0;
  virtual void RestoreState(bool keep_saved) = 0;

  // Clips to the area that a path fills (matrix null: identity) or that its stroke covers.
  virtual bool SetClip_PathFill(const CTV_PathData* path, const CTV_Matrix* object_to_device, int fill_mode) = 0;
  virtual bool SetClip_PathStroke(const CTV_PathData* /*path*/, const CTV_Matrix* /*object_to_device*/,
                                  const CTV_GraphStateData* /*graph_state*/) {
    return false;
  }

  virtual bool DrawPath(const CTV_PathData* path, const CTV_Matrix* object_to_device,
                        const CTV_GraphStateData* graph_state, uint32_t fill_color, uint32_t stroke_color,
                        int fill_mode, int alpha_flag, CCodec_IccTransform* icc_transform, int blend_type) = 0;

  virtual bool FillRect(const TV_RECT* /*rect*/, uint32_t /*fill_color*/, int /*alpha_flag*/,
                        CCodec_IccTransform* /*icc_transform*/, int /*blend_type*/) {
    return false;
  }

  virtual bool DrawCosmeticLine(float /*x1*/, float /*y1*/, float /*x2*/, float /*y2*/, uint32_t /*color*/,
                                int /*alpha_flag*/, CCodec_IccTransform* /*icc_transform*/, int /*blend_type*/) {
    return false;
  }

  virtual bool GetClipBox(TV_RECT* rect) = 0;

  // Reads the device pixels at (left, top) into the bitmap; only a driver that can read back does.
  virtual bool GetDIBits(CTV_DIBitmap* /*bitmap*/, int /*left*/, int /*top*/, CCodec_IccTransform* /*icc_transform*/,
                         void* /*reserved*/) {
    return false;
  }

  // Draws the source rectangle of a bitmap (in bitmap pixels) with its top-left corner at (left, top); the colour
  // paints a mask bitmap and is ignored for other bitmaps.
  virtual bool SetDIBits(const CTV_DIBSource* bitmap, uint32_t color, const TV_RECT* src_rect, int left, int top,
                         int blend_type, int alpha_flag, CCodec_IccTransform* icc_transform) = 0;

  // Draws a bitmap stretched onto (left, top, width, height), mirrored along an axis whose size is negative,
  // within the clip rectangle.
  virtual bool StretchDIBits(const CTV_DIBSource* bitmap, uint32_t color, int left, int top, int width, int height,
                             const TV_RECT* clip, uint32_t flags, int alpha_flag, CCodec_IccTransform* icc_transform,
                             int blend_type) = 0;

  // Draws a bitmap placed by a matrix (the image's unit square onto the device); a driver that draws in one call
  // sets the handle to null.
  virtual bool StartDIBits(const CTV_DIBSource* bitmap, int bitmap_alpha, uint32_t color, const CTV_Matrix* matrix,
                           uint32_t flags, void*& handle, int alpha_flag, CCodec_IccTransform* icc_transform,
                           int blend_type) = 0;

  virtual bool DrawDeviceText(int /*char_count*/, const CTV_TextCharPos* /*char_pos*/, CTV_Font* /*font*/,
                              CTV_FontCache* /*font_cache*/, const CTV_Matrix* /*object_to_device*/,
                              float /*font_size*/, uint32_t /*color*/, int /*alpha_flag*/,
                              CCodec_IccTransform* /*icc_transform*/) {
    return false;
  }

  // The platform's device context beneath the driver, or null.
  virtual void* GetDeviceContext() { return nullptr; }
};

class CTV_RenderDevice : public CTV_Object {
 public:
  CTV_RenderDevice();
  virtual ~CTV_RenderDevice();

  // Replaces the driver (the old one is deleted) and reads the device values from the new one.
  void SetDeviceDriver(ITV_RenderDeviceDriver* driver);
  ITV_RenderDeviceDriver* GetDeviceDriver() const { return m_pDeviceDriver; }

  // Reads size, depth, capabilities, class and clip box from the driver; a driver without a clip box gives the
  // whole surface.
  void InitDeviceInfo();

  int GetWidth() const { return m_Width; }
  int GetHeight() const { return m_Height; }
  int GetBPP() const { return m_bpp; }
  uint32_t GetRenderCaps() const { return m_RenderCaps; }
  int GetDeviceClass() const { return m_DeviceClass; }
  const TV_RECT& GetClipBox() const { return m_ClipBox; }

  // Draws a bitmap onto (left, top, width, height) (a negative size mirrors) within the clip box read when the
  // driver was set. A destination outside the clip box succeeds without drawing; a device without a driver, or a
  // null bitmap, draws nothing and answers false.
  bool StretchDIBits(const CTV_DIBSource* bitmap, int left, int top, int width, int height, uint32_t flags = 0,
                     CCodec_IccTransform* icc_transform = nullptr, int blend_type = 0);

 private:
  CTV_RenderDevice(const CTV_RenderDevice&) = delete;
  CTV_RenderDevice& operator=(const CTV_RenderDevice&) = delete;

  int m_Width;
  int m_Height;
  int m_bpp;
  uint32_t m_RenderCaps;
  int m_DeviceClass;
  TV_RECT m_ClipBox;
  ITV_RenderDeviceDriver* m_pDeviceDriver;
};

#endif  // TVGE_GE_TV_RENDER_DEVICE_H
