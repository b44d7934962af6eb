// Test hooks: device contexts of every kind, and what a device context holds.
#include "gdi_dc.h"
#include "standin/gdi.h"
#include "standin/system.h"

namespace standin {

// Printer and plotter surfaces start as white paper, the others as 0; an enhanced metafile reports
// its reference device's technology, and the device's answers are copied onto the new DC.
HDC CreateTestDC(const TestDevice& d) {
  gdi::DeviceInfo info;
  gdi::DCKind kind = gdi::DCKind::RasterPrinter;
  uint32_t fill = 0xFFFFFF;  // paper
  switch (d.kind) {
    case DeviceKind::Display:
      kind = gdi::DCKind::Display;
      info.technology = DT_RASDISPLAY;
      fill = 0;
      break;
    case DeviceKind::RasterPrinter:
      info.technology = DT_RASPRINTER;
      info.printer = true;
      break;
    case DeviceKind::Plotter:
      kind = gdi::DCKind::Plotter;
      info.technology = DT_PLOTTER;
      info.printer = true;
      break;
    case DeviceKind::Metafile:
      kind = gdi::DCKind::Metafile;
      info.technology = DT_METAFILE;
      fill = 0;
      break;
    case DeviceKind::EnhancedMetafile:
      kind = gdi::DCKind::EnhancedMetafile;
      info.technology = d.referenceTechnology;
      fill = 0;
      break;
  }
  info.width = d.width;
  info.height = d.height;
  info.bitsPerPixel = d.bitsPerPixel;
  info.dpiX = d.dpiX;
  info.dpiY = d.dpiY;
  info.horzSizeMm = d.horzSizeMm;
  info.vertSizeMm = d.vertSizeMm;
  gdi::Guard hold(gdi::Lock());
  HDC hdc = gdi::CreateOwnSurfaceDC(kind, d.width, d.height, fill, info);
  if (gdi::DC* dc = gdi::LookupDC(hdc)) dc->answers = d.answers;
  return hdc;
}

HDC CreateDisplayDC() {
  const gdi::DeviceInfo screen = gdi::ScreenDevice();
  return gdi::CreateOwnSurfaceDC(gdi::DCKind::Display, screen.width, screen.height, 0, screen);
}

namespace {

// Each output pointer may be null; pixels holds width × height values row by row, the size
// computed in size_t.
bool ReadSurface(const gdi::Surface* s, int* width, int* height, std::vector<uint32_t>* pixels) {
  if (!s || !s->Valid()) return false;
  if (width) *width = s->width;
  if (height) *height = s->height;
  if (pixels) {
    pixels->resize(static_cast<size_t>(s->width) * static_cast<size_t>(s->height));
    for (int y = 0; y < s->height; ++y) gdi::ReadSpan(*s, 0, y, s->width, &(*pixels)[static_cast<size_t>(y) * s->width]);
  }
  return true;
}

}  // namespace

bool ReadDCPixels(HDC hdc, int* width, int* height, std::vector<uint32_t>* pixels) {
  gdi::Guard hold(gdi::Lock());
  gdi::DC* dc = gdi::LookupDC(hdc);
  return dc && ReadSurface(dc->Target(), width, height, pixels);
}

uint32_t DCPixel(HDC hdc, int x, int y) {
  gdi::Guard hold(gdi::Lock());
  gdi::DC* dc = gdi::LookupDC(hdc);
  const gdi::Surface* s = dc ? dc->Target() : nullptr;
  // Reads device coordinates straight from the surface, without clip or mirroring, and gives
  // 0xFFFFFFFF for no DC, no valid surface or a point outside it.
  if (!s || !s->Valid() || x < 0 || y < 0 || x >= s->width || y >= s->height) return 0xFFFFFFFF;
  uint32_t v;
  gdi::ReadSpan(*s, x, y, 1, &v);
  return v;
}

bool ReadBitmapPixels(HBITMAP bitmap, int* width, int* height, std::vector<uint32_t>* pixels) {
  gdi::Guard hold(gdi::Lock());
  gdi::Bitmap* bm = gdi::LookupAs<gdi::Bitmap>(bitmap, OBJ_BITMAP);
  // The bitmap is settled before its surface is read.
  if (bm) bm->Settle();
  return bm && ReadSurface(&bm->surface, width, height, pixels);
}

std::vector<std::string> DCTrace(HDC hdc) {
  gdi::Guard hold(gdi::Lock());
  gdi::DC* dc = gdi::LookupDC(hdc);
  if (!dc) return {};
  return dc->trace.Lines();
}

void ClearDCTrace(HDC hdc) {
  gdi::Guard hold(gdi::Lock());
  if (gdi::DC* dc = gdi::LookupDC(hdc)) {
    dc->trace.Clear();
    // Clearing also sets tracing on.
    dc->tracing = true;
  }
}

}  // namespace standin
