/*
 * Drives a PostScript printer. CPSOutput carries the PostScript text: on a device context it sends
 * PASSTHROUGH escapes of at most 1024 bytes, each led by a 16-bit count; on a stream it writes the
 * text as it is. CPSPrinterDriver reads the device's size and depth in Init, checks any document
 * settings, makes the output and hands every drawing and clipping call to m_PSRenderer, refusing
 * blend modes other than normal. The calls go Create or Init, then StartRendering, StartPage and
 * EndPage pairs, and EndRendering. In document mode pages are counted and framed; otherwise the
 * context's clip region becomes the first clip.
 */
#include "tvge/windows/tv_ps_driver.h"

#include <cstring>

#include "tvge/ge/tv_blend.h"
#include "tvge/ge/tv_path.h"

namespace {

// The data bytes of one pass-through escape.
constexpr int kEscapeData = 1024;

// The largest page of a document, a side, in points: 200 inches. Interpreters refuse larger media, or cannot render
// them at their resolutions.
constexpr double kMaxPagePoints = 14400;

// Whether a document of the settings on a device of width x height pixels has a page an interpreter takes: a
// resolution, no negative margin, and each side of the page (margins included) at least a point and at most
// kMaxPagePoints.
bool PrintablePage(int width, int height, const CPSDocumentSettings& document) {
  // A resolution of zero would divide by zero in fits below.
  if (document.resolution <= 0) return false;
  if (document.marginLeft < 0 || document.marginTop < 0 || document.marginRight < 0 || document.marginBottom < 0)
    return false;
  // Sums are taken in 64 bits so that large margins cannot overflow. For example, 4800 pixels with
  // no margins at 600 per inch are 4800 * 72 / 600 = 576 points, which fits.
  auto fits = [&](int64_t pixels) {
    const double points = static_cast<double>(pixels) * 72.0 / document.resolution;
    return points >= 1 && points <= kMaxPagePoints;
  };
  return fits(int64_t{width} + document.marginLeft + document.marginRight) &&
         fits(int64_t{height} + document.marginTop + document.marginBottom);
}

}  // namespace

// Text written through this output goes to the context as escapes.
CPSOutput::CPSOutput(HDC hdc) : m_hDC(hdc), m_pBuf(nullptr), m_pStream(nullptr) {}

// Text goes to the stream, which the destructor releases.
CPSOutput::CPSOutput(ITV_StreamWrite* stream) : m_hDC(nullptr), m_pBuf(nullptr), m_pStream(stream) {}

CPSOutput::~CPSOutput() {
  if (m_pBuf) TV_Free(m_pBuf, 0);
  if (m_pStream) m_pStream->Release();
}

bool CPSOutput::Init() {
  // Two bytes for the count go before up to kEscapeData bytes of text; a second Init keeps the
  // buffer it has.
  if (!m_pBuf) m_pBuf = static_cast<uint8_t*>(TV_Alloc(kEscapeData + 2, 1, 0));
  return m_pBuf != nullptr;
}

void CPSOutput::OutputPS(const char* text, int length) {
  if (!text) return;
  // A negative length means the text ends at its first NUL.
  if (length < 0) length = static_cast<int>(std::strlen(text));
  if (m_hDC) {
    if (!m_pBuf) return;
    // Text longer than one escape is split: 2500 bytes go as 1024, 1024 and 452.
    while (length > 0) {
      const int n = length < kEscapeData ? length : kEscapeData;
      const uint16_t count = static_cast<uint16_t>(n);
      // The count leads the data in the machine's byte order.
      std::memcpy(m_pBuf, &count, 2);
      std::memcpy(m_pBuf + 2, text, static_cast<size_t>(n));
      ExtEscape(m_hDC, PASSTHROUGH, n + 2, reinterpret_cast<LPCSTR>(m_pBuf), 0, nullptr);
      text += n;
      length -= n;
    }
    return;
  }
  // With neither a context nor a stream, or an empty text, nothing is written.
  if (m_pStream && length > 0) m_pStream->WriteBlock(text, static_cast<size_t>(length));
}

void TV_AppendRegionRects(const RGNDATA* data, uint32_t size, CTV_PathData* path) {
  if (!data || size < sizeof(RGNDATAHEADER)) return;
  // The rectangles follow the header, each four 32-bit values; no more are read than the data hold.
  const uint32_t room = (size - static_cast<uint32_t>(sizeof(RGNDATAHEADER))) / static_cast<uint32_t>(sizeof(RECT));
  // For example, data of the header plus 40 bytes hold two 16-byte rectangles, so a header
  // claiming five gives two.
  const uint32_t count = data->rdh.nCount < room ? data->rdh.nCount : room;
  const uint8_t* rects = reinterpret_cast<const uint8_t*>(data) + sizeof(RGNDATAHEADER);
  for (uint32_t i = 0; i < count; ++i) {
    int32_t r[4];  // left, top, right, bottom
    // Copying avoids reading the values at an address that may not be aligned.
    std::memcpy(r, rects + static_cast<size_t>(i) * sizeof(RECT), sizeof(r));
    // Each rectangle is passed as left, bottom, right, top.
    path->AppendRect(static_cast<float>(r[0]), static_cast<float>(r[3]), static_cast<float>(r[2]),
                     static_cast<float>(r[1]));
  }
}

CPSPrinterDriver::CPSPrinterDriver()
    : m_hDC(nullptr),
      m_bCmykOutput(0),
      m_Width(0),
      m_Height(0),
      m_nBitsPerPixel(0),
      m_HorzSize(0),
      m_VertSize(0),
      m_nPageCount(0),
      m_bDocumentMode(0),
      m_pPSOutput(nullptr) {}

CPSPrinterDriver::~CPSPrinterDriver() {
  if (m_pPSOutput) m_pPSOutput->Release();
}

CPSPrinterDriver* CPSPrinterDriver::Create(HDC hdc, int ps_level, int cmyk_output) {
  CPSPrinterDriver* driver = new CPSPrinterDriver;
  if (!driver) return nullptr;
  // A driver that fails Init is deleted, and the caller gets null.
  if (!driver->Init(hdc, ps_level, cmyk_output)) {
    delete driver;
    return nullptr;
  }
  return driver;
}

bool CPSPrinterDriver::Init(HDC hdc, int ps_level, int cmyk_output, const CPSDocumentSettings* document) {
  // Without a device context nothing would ever be sent.
  if (!hdc) return false;
  m_hDC = hdc;
  // Sizes come in millimetres, resolution and depth in pixels.
  m_HorzSize = ::GetDeviceCaps(hdc, HORZSIZE);
  m_VertSize = ::GetDeviceCaps(hdc, VERTSIZE);
  m_Width = ::GetDeviceCaps(hdc, HORZRES);
  m_Height = ::GetDeviceCaps(hdc, VERTRES);
  m_nBitsPerPixel = ::GetDeviceCaps(hdc, BITSPIXEL);
  // A page without pixels has nothing to print on.
  if (m_Width <= 0 || m_Height <= 0) return false;
  if (document) {
    // Unprintable settings fail Init before any output is made.
    if (!PrintablePage(m_Width, m_Height, *document)) return false;
    m_Document = *document;
    m_bDocumentMode = 1;
  }
  // A second Init replaces the earlier output.
  if (m_pPSOutput) m_pPSOutput->Release();
  m_pPSOutput = new CPSOutput(hdc);
  if (!m_pPSOutput) return false;
  // Without its escape buffer the output would send nothing while every drawing call reported success.
  if (!m_pPSOutput->Init()) return false;
  m_PSRenderer.Init(m_pPSOutput, ps_level, m_Width, m_Height, cmyk_output);
  m_bCmykOutput = cmyk_output;
  // A document stands on its own: the context's clip region belongs to the job the printer driver makes.
  if (m_bDocumentMode) return true;
  // Only a failed allocation of the region's data fails Init here.
  return ApplyDeviceClip();
}

bool CPSPrinterDriver::ApplyDeviceClip() {
  // The one-pixel region only receives the clip that GetClipRgn copies into it; if it cannot be
  // made, no clip is applied and Init still succeeds.
  HRGN region = CreateRectRgn(0, 0, 1, 1);
  if (!region) return true;
  bool ok = true;
  // GetClipRgn answers 1 only when the context has a clip region; otherwise the page stays
  // unclipped.
  if (GetClipRgn(m_hDC, region) == 1) {
    // Called first with no buffer to learn how many bytes the data take.
    const DWORD size = GetRegionData(region, 0, nullptr);
    if (size != 0) {
      RGNDATA* data = static_cast<RGNDATA*>(TV_Alloc(size, 1, 0));
      if (!data) {
        ok = false;
      } else {
        if (GetRegionData(region, size, data) != 0) {
          CTV_PathData path;
          TV_AppendRegionRects(data, size, &path);
          // The region's rectangles are already in device pixels, so no matrix is given.
          m_PSRenderer.SetClip_PathFill(&path, nullptr, 2);
        }
        TV_Free(data, 0);
      }
    }
  }
  DeleteObject(region);
  return ok;
}

// In a document the page's saved state lies inside its page frame, so that all of the page follows its %%Page
// comment.
void CPSPrinterDriver::StartPage() {
  // The page number passed is the count of pages ended so far, so the first page is 0.
  if (m_bDocumentMode) m_PSRenderer.StartPage(m_nPageCount);
  m_PSRenderer.SaveState();
}

void CPSPrinterDriver::EndPage() {
  // Undoes the SaveState of StartPage, so each page starts from the same state.
  m_PSRenderer.RestoreState(false);
  if (m_bDocumentMode) {
    m_PSRenderer.EndPage();
    // Pages are counted only in document mode, where EndRendering reports the count.
    ++m_nPageCount;
  }
}

int CPSPrinterDriver::GetDeviceCaps(int caps_id) {
  switch (caps_id) {
    case TVDC_DEVICE_CLASS:
      return TVDC_PRINTER;
    case TVDC_PIXEL_WIDTH:
      return m_Width;
    case TVDC_PIXEL_HEIGHT:
      return m_Height;
    case TVDC_BITS_PIXEL:
      return m_nBitsPerPixel;
    case TVDC_HORZ_SIZE:
      return m_HorzSize;
    case TVDC_VERT_SIZE:
      return m_VertSize;
    case TVDC_RENDER_CAPS:
      // Bit masks are always offered; CMYK output only when Init asked for it.
      return m_bCmykOutput ? static_cast<int>(TVRC_CMYK_OUTPUT | TVRC_BIT_MASK) : static_cast<int>(TVRC_BIT_MASK);
    default:
      return 0;
  }
}

bool CPSPrinterDriver::StartRendering() {
  if (m_bDocumentMode) {
    // Each rendering starts its page count again.
    m_nPageCount = 0;
    // Lengths in points. The device's pixels are the printable area, as a printer's are: the page is that area
    // with the margins around it.
    const float res = static_cast<float>(m_Document.resolution);
    // For example, a 300-pixel margin at 600 per inch becomes 36 points.
    auto points = [res](int64_t pixels) { return static_cast<float>(static_cast<double>(pixels) * 72.0 / res); };
    const int64_t page_width = int64_t{m_Width} + m_Document.marginLeft + m_Document.marginRight;
    const int64_t page_height = int64_t{m_Height} + m_Document.marginTop + m_Document.marginBottom;
    m_PSRenderer.StartDocument(points(page_width), points(page_height), points(m_Document.marginLeft),
                               points(m_Document.marginTop), points(m_Document.marginRight),
                               points(m_Document.marginBottom), m_Document.landscape, m_Document.resolution,
                               m_Document.copies);
  }
  return m_PSRenderer.StartRendering();
}

void CPSPrinterDriver::EndRendering() {
  m_PSRenderer.EndRendering();
  // EndDocument gets the number of pages ended during this rendering.
  if (m_bDocumentMode) m_PSRenderer.EndDocument(m_nPageCount);
}

void CPSPrinterDriver::SaveState() { m_PSRenderer.SaveState(); }

void CPSPrinterDriver::RestoreState(bool keep_saved) { m_PSRenderer.RestoreState(keep_saved); }

bool CPSPrinterDriver::SetClip_PathFill(const CTV_PathData* path, const CTV_Matrix* object_to_device, int fill_mode) {
  return m_PSRenderer.SetClip_PathFill(path, object_to_device, fill_mode);
}

bool CPSPrinterDriver::SetClip_PathStroke(const CTV_PathData* path, const CTV_Matrix* object_to_device,
                                          const CTV_GraphStateData* graph_state) {
  return m_PSRenderer.SetClip_PathStroke(path, object_to_device, graph_state);
}

bool CPSPrinterDriver::DrawPath(const CTV_PathData* path, const CTV_Matrix* object_to_device,
                                const CTV_GraphStateData* graph_state, uint32_t fill_color, uint32_t stroke_color,
                                int fill_mode, int alpha_flag, CCodec_IccTransform* icc_transform, int blend_type) {
  // Only normal blending is drawn; the mode is cut to its two low bits for the renderer.
  if (blend_type != TVDIB_BLEND_NORMAL) return false;
  return m_PSRenderer.DrawPath(path, object_to_device, graph_state, fill_color, stroke_color, fill_mode & 3, alpha_flag,
                               icc_transform);
}

bool CPSPrinterDriver::GetClipBox(TV_RECT* rect) {
  // A null rect is accepted and left unfilled.
  if (rect) *rect = m_PSRenderer.GetClipBox();
  return true;
}

bool CPSPrinterDriver::SetDIBits(const CTV_DIBSource* bitmap, uint32_t color, const TV_RECT* /*src_rect*/, int left,
                                 int top, int blend_type, int alpha_flag, CCodec_IccTransform* icc_transform) {
  if (blend_type != TVDIB_BLEND_NORMAL) return false;
  return m_PSRenderer.SetDIBits(bitmap, color, left, top, alpha_flag, icc_transform);
}

bool CPSPrinterDriver::StretchDIBits(const CTV_DIBSource* bitmap, uint32_t color, int left, int top, int width,
                                     int height, const TV_RECT* /*clip*/, uint32_t flags, int alpha_flag,
                                     CCodec_IccTransform* icc_transform, int blend_type) {
  if (blend_type != TVDIB_BLEND_NORMAL) return false;
  return m_PSRenderer.StretchDIBits(bitmap, color, left, top, width, height, flags, alpha_flag, icc_transform);
}

bool CPSPrinterDriver::StartDIBits(const CTV_DIBSource* bitmap, int bitmap_alpha, uint32_t color,
                                   const CTV_Matrix* matrix, uint32_t flags, void*& handle, int alpha_flag,
                                   CCodec_IccTransform* icc_transform, int blend_type) {
  // A placement that is partly transparent is refused; otherwise it is drawn at once and no handle
  // is left to continue.
  if (blend_type != TVDIB_BLEND_NORMAL || bitmap_alpha < 255) return false;
  handle = nullptr;
  return m_PSRenderer.DrawDIBits(bitmap, color, matrix, flags, alpha_flag, icc_transform);
}

bool CPSPrinterDriver::DrawDeviceText(int char_count, const CTV_TextCharPos* char_pos, CTV_Font* font,
                                      CTV_FontCache* font_cache, const CTV_Matrix* object_to_device, float font_size,
                                      uint32_t color, int alpha_flag, CCodec_IccTransform* icc_transform) {
  return m_PSRenderer.DrawText(char_count, char_pos, font, font_cache, object_to_device, font_size, color, alpha_flag,
                               icc_transform);
}
