// The PostScript printer driver: a thin adapter that learns the page from the device context, sends the
// renderer's PostScript to the printer through pass-through escapes of at most 1024 bytes, and maps each driver
// operation onto the PostScript renderer.
#ifndef TVGE_WINDOWS_TV_PS_DRIVER_H
#define TVGE_WINDOWS_TV_PS_DRIVER_H

#include <windows.h>

#include <cstdint>

#include "tvcrt/tv_stream.h"
#include "tvge/ge/tv_ps_renderer.h"
#include "tvge/ge/tv_render_device.h"

// Carries PostScript text to a printer as PASSTHROUGH escapes, or to a stream.
class CPSOutput : public ITV_PSOutput {
 public:
  explicit CPSOutput(HDC hdc);
  // Output to a stream instead of a printer; the output takes over the caller's reference to the stream.
  explicit CPSOutput(ITV_StreamWrite* stream);
  ~CPSOutput() override;

  // Allocates the escape buffer; false when it cannot be had (the output then sends nothing).
  bool Init();

  // Sends the text in escapes of at most 1024 data bytes each (a 16-bit count, then the bytes); escape failures
  // are the printer driver's to report. Without a device context the text goes to the stream.
  void OutputPS(const char* text, int length) override;
  void Release() override { delete this; }

 private:
  CPSOutput(const CPSOutput&) = delete;
  CPSOutput& operator=(const CPSOutput&) = delete;

  HDC m_hDC;
  uint8_t* m_pBuf;  // 2 bytes of count and 1024 of data
  ITV_StreamWrite* m_pStream;
};

// Appends one closed rectangle (left, bottom, right, top) for each rectangle of region data of the given size,
// as GetRegionData wrote it; a header that counts more rectangles than the size holds is believed no further.
void TV_AppendRegionRects(const RGNDATA* data, uint32_t size, CTV_PathData* path);

// Document mode: the driver writes a whole DSC document (header, setup, page frames, trailer) rather than the
// content a printer driver embeds in its own job. Margins are in device pixels, the resolution in pixels per inch.
// The device's pixels are the printable area, as a printer's are, and the page is that area with the margins
// around it. A landscape document turns each page a quarter onto a medium as wide as the page is tall; otherwise
// the medium is the page.
struct CPSDocumentSettings {
  int landscape = 0;
  int resolution = 0;
  int marginLeft = 0;
  int marginTop = 0;
  int marginRight = 0;
  int marginBottom = 0;
  int copies = 1;
};

class CPSPrinterDriver : public ITV_RenderDeviceDriver {
 public:
  CPSPrinterDriver();
  ~CPSPrinterDriver() override;

  // Reads the page from the device context, makes the output and takes the context's clip region as the first
  // clip. With document settings the driver writes a whole document and leaves the context's clip region aside.
  // False when there is no device context or its page has no pixels, when the output, its buffer or the region
  // data cannot be allocated, or when the document settings have no resolution, a negative margin or a page
  // (margins included) less than a point or more than 200 inches a side: the driver then cannot draw and must not
  // be used.
  bool Init(HDC hdc, int ps_level, int cmyk_output, const CPSDocumentSettings* document = nullptr);

  // A driver made and initialised on the context, or null when that fails.
  static CPSPrinterDriver* Create(HDC hdc, int ps_level, int cmyk_output);

  void StartPage() override;
  void EndPage() override;
  int GetDeviceCaps(int caps_id) override;
  bool IsPSPrintDriver() override { return true; }
  bool StartRendering() override;
  void EndRendering() override;
  void SaveState() override;
  void RestoreState(bool keep_saved) override;
  bool SetClip_PathFill(const CTV_PathData* path, const CTV_Matrix* object_to_device, int fill_mode) override;
  bool SetClip_PathStroke(const CTV_PathData* path, const CTV_Matrix* object_to_device,
                          const CTV_GraphStateData* graph_state) override;
  bool DrawPath(const CTV_PathData* path, const CTV_Matrix* object_to_device, const CTV_GraphStateData* graph_state,
                uint32_t fill_color, uint32_t stroke_color, int fill_mode, int alpha_flag,
                CCodec_IccTransform* icc_transform, int blend_type) override;
  bool GetClipBox(TV_RECT* rect) override;
  bool SetDIBits(const CTV_DIBSource* bitmap, uint32_t color, const TV_RECT* src_rect, int left, int top,
                 int blend_type, int alpha_flag, CCodec_IccTransform* icc_transform) override;
  bool StretchDIBits(const CTV_DIBSource* bitmap, uint32_t color, int left, int top, int width, int height,
                     const TV_RECT* clip, uint32_t flags, int alpha_flag, CCodec_IccTransform* icc_transform,
                     int blend_type) override;
  bool StartDIBits(const CTV_DIBSource* bitmap, int bitmap_alpha, uint32_t color, const CTV_Matrix* matrix,
                   uint32_t flags, void*& handle, int alpha_flag, CCodec_IccTransform* icc_transform,
                   int blend_type) override;
  bool DrawDeviceText(int char_count, const CTV_TextCharPos* char_pos, CTV_Font* font, CTV_FontCache* font_cache,
                      const CTV_Matrix* object_to_device, float font_size, uint32_t color, int alpha_flag,
                      CCodec_IccTransform* icc_transform) override;
  void* GetDeviceContext() override { return m_hDC; }

 private:
  CPSPrinterDriver(const CPSPrinterDriver&) = delete;
  CPSPrinterDriver& operator=(const CPSPrinterDriver&) = delete;

  // Clips to the context's clip region, one closed rectangle per rectangle of the region data; false when a
  // buffer cannot be allocated.
  bool ApplyDeviceClip();

  HDC m_hDC;
  int m_bCmykOutput;
  int m_Width;
  int m_Height;
  int m_nBitsPerPixel;
  int m_HorzSize;
  int m_VertSize;
  CPSDocumentSettings m_Document;
  int m_nPageCount;
  int m_bDocumentMode;
  CPSOutput* m_pPSOutput;
  CTV_PSRenderer m_PSRenderer;
};

#endif  // TVGE_WINDOWS_TV_PS_DRIVER_H
