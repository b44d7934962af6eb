// Pixel transfers between DIB memory, bitmaps and device contexts: StretchDIBits, SetDIBitsToDevice, GetDIBits,
// BitBlt and StretchBlt. Every read of caller memory stays inside the rows and row length its header describes;
// every write goes through the destination's clip.
#include <algorithm>
#include <climits>
#include <cstring>

#include "gdi_blit.h"
#include "gdi_brush.h"
#include "gdi_dc.h"
#include "winapi/error.h"

namespace {

using gdi::DC;
using gdi::FindDC;

// A request onto a destination rectangle of a context, with the context's stretch mode and brush.
gdi::BlitRequest DestinationRequest(const DC& dc, int x, int y, int width, int height, DWORD rop) {
  gdi::BlitRequest rq;
  rq.dx = x;
  rq.dy = y;
  rq.dw = width;
  rq.dh = height;
  rq.rop = rop;
  rq.stretchMode = dc.state.stretchMode;
  const gdi::Brush* brush = static_cast<const gdi::Brush*>(dc.state.selected[gdi::kSlotBrush]);
  rq.pattern = brush && brush->style == BS_SOLID ? gdi::ColorRefToPixel(brush->color) : 0;
  return rq;
}

gdi::Surface DibView(const gdi::DibFormat& f, const void* bits) {
  gdi::Surface s;
  s.bits = static_cast<uint8_t*>(const_cast<void*>(bits));
  s.width = f.width;
  s.height = f.height;
  s.bpp = f.bpp;
  s.stride = f.stride;
  s.topDown = f.topDown;
  s.palette = f.palette;
  return s;
}

// Whether a device context's pixels can be read back: printers, plotters and metafiles keep what they are sent.
bool Readable(const DC& dc) {
  return dc.kind == gdi::DCKind::Display || dc.kind == gdi::DCKind::Memory;
}

bool IsMonoDdb(const DC& dc) {
  if (dc.kind != gdi::DCKind::Memory) return false;
  const gdi::Bitmap* bitmap = static_cast<const gdi::Bitmap*>(dc.state.selected[gdi::kSlotBitmap]);
  return bitmap && bitmap->surface.bpp == 1 && !bitmap->dibSection;
}

// The fixed palette that 8-bit output of a bitmap without an 8-bit palette of its own uses: a 6x6x6 colour cube
// followed by a gray ramp.
std::vector<uint32_t> StandardPalette8() {
  std::vector<uint32_t> p;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) p.push_back(static_cast<uint32_t>(r * 51) << 16 | (g * 51) << 8 | (b * 51));
  while (p.size() < 256) {
    const uint32_t v = static_cast<uint32_t>((p.size() - 216) * 255 / 39);
    p.push_back(v << 16 | v << 8 | v);
  }
  return p;
}

BOOL Stretch(const char* name, HDC hdcDest, int xDest, int yDest, int destWidth, int destHeight, HDC hdcSrc, int xSrc,
             int ySrc, int srcWidth, int srcHeight, DWORD rop) {
  gdi::Guard hold(gdi::Lock());
  DC* dc = FindDC(hdcDest);
  if (!dc) return FALSE;
  dc->Trace("%s(%d,%d,%d,%d,%d,%d,%d,%d,0x%08x)", name, xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth,
            srcHeight, static_cast<unsigned>(rop));
  gdi::BlitRequest rq = DestinationRequest(*dc, xDest, yDest, destWidth, destHeight, rop);
  gdi::Surface source, copy;
  std::vector<uint8_t> copyPixels;
  if (gdi::RopUsesSource(rop)) {
    DC* srcDC = FindDC(hdcSrc);
    if (!srcDC) return FALSE;
    const gdi::Surface* s = srcDC->Target();
    if (!Readable(*srcDC) || !s || !s->Valid()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    source = *s;
    // A monochrome bitmap drawn in colour takes the destination's text colour for 0 bits and its background
    // colour for 1 bits; colour drawn onto a monochrome bitmap turns the source's background colour white.
    const bool destMono = IsMonoDdb(*dc);
    if (IsMonoDdb(*srcDC) && !destMono)
      source.palette = {gdi::ColorRefToPixel(dc->state.textColor), gdi::ColorRefToPixel(dc->state.bkColor)};
    if (destMono && !IsMonoDdb(*srcDC)) {
      rq.colourToMono = true;
      rq.monoBackground = gdi::ColorRefToPixel(srcDC->state.bkColor);
    }
    // Source and destination in one surface: the source is read from a copy so that the transfer does not read
    // what it has already written.
    const gdi::Surface* target = dc->TargetShape();
    if (target && target->bits == s->bits) {
      copy = source;
      copy.topDown = true;
      copy.stride = s->stride;
      copyPixels.resize(s->stride * static_cast<size_t>(s->height));
      for (int y = 0; y < s->height; ++y) std::memcpy(&copyPixels[y * s->stride], s->Row(y), s->stride);
      copy.bits = copyPixels.data();
      source = copy;
    }
    rq.source = &source;
    rq.sx = xSrc;
    rq.sy = ySrc;
    rq.sw = srcWidth;
    rq.sh = srcHeight;
  }
  if (!gdi::RunBlit(*dc, rq)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                         int srcWidth, int srcHeight, const VOID* bits, const BITMAPINFO* info, UINT usage,
                         DWORD rop) {
  gdi::Guard hold(gdi::Lock());
  DC* dc = FindDC(hdc);
  if (!dc) return 0;
  const BITMAPINFOHEADER* h = info ? &info->bmiHeader : nullptr;
  dc->Trace("StretchDIBits(%d,%d,%d,%d,%d,%d,%d,%d,%dx%dx%d,%u,0x%08x)", xDest, yDest, destWidth, destHeight, xSrc,
            ySrc, srcWidth, srcHeight, h ? h->biWidth : 0, h ? h->biHeight : 0, h ? h->biBitCount : 0, usage,
            static_cast<unsigned>(rop));
  gdi::BlitRequest rq = DestinationRequest(*dc, xDest, yDest, destWidth, destHeight, rop);
  gdi::DibFormat format;
  gdi::Surface source;
  if (gdi::RopUsesSource(rop)) {
    if (!bits || !gdi::ParseDib(info, usage, &format)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    source = DibView(format, bits);
    rq.source = &source;
    rq.sx = xSrc;
    // The source y counts from the image's lower edge; the transfer counts rows from the top.
    rq.sy = gdi::ClampToInt(int64_t(format.height) - ySrc - srcHeight);
    rq.sw = srcWidth;
    rq.sh = srcHeight;
  }
  if (!gdi::RunBlit(*dc, rq)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The number of scan lines of the source.
  const int64_t lines = srcHeight < 0 ? -int64_t(srcHeight) : int64_t(srcHeight);
  return static_cast<int>(std::min<int64_t>(std::max<int64_t>(lines, 1), INT32_MAX));
}

int WINAPI SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                             UINT startScan, UINT lines, const VOID* bits, const BITMAPINFO* info, UINT usage) {
  gdi::Guard hold(gdi::Lock());
  DC* dc = FindDC(hdc);
  if (!dc) return 0;
  const BITMAPINFOHEADER* h = info ? &info->bmiHeader : nullptr;
  dc->Trace("SetDIBitsToDevice(%d,%d,%u,%u,%d,%d,%u,%u,%dx%dx%d,%u)", xDest, yDest, width, height, xSrc, ySrc,
            startScan, lines, h ? h->biWidth : 0, h ? h->biHeight : 0, h ? h->biBitCount : 0, usage);
  gdi::DibFormat format;
  if (!bits || width > INT32_MAX || height > INT32_MAX || !gdi::ParseDib(info, usage, &format)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (lines == 0 || startScan >= static_cast<UINT>(format.height)) return 0;
  // The buffer holds `lines` scan lines from `startScan` on (counted from the bottom of a bottom-up image, from the
  // top of a top-down one); only those rows can be drawn.
  const int band = static_cast<int>(std::min<uint64_t>(lines, static_cast<uint64_t>(format.height) - startScan));
  gdi::DibFormat bandFormat = format;
  bandFormat.height = band;
  gdi::Surface source = DibView(bandFormat, bits);
  const int64_t bandTop = format.topDown ? int64_t(startScan) : int64_t(format.height) - startScan - band;
  const int64_t imageTop = int64_t(format.height) - ySrc - int64_t(height);
  gdi::BlitRequest rq;
  rq.source = &source;
  rq.sx = xSrc;
  rq.sy = gdi::ClampToInt(imageTop - bandTop);
  rq.sw = static_cast<int>(width);
  rq.sh = static_cast<int>(height);
  rq.dx = xDest;
  rq.dy = yDest;
  rq.dw = static_cast<int>(width);
  rq.dh = static_cast<int>(height);
  rq.rop = SRCCOPY;
  rq.stretchMode = COLORONCOLOR;
  if (!gdi::RunBlit(*dc, rq)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return band;
}

int WINAPI GetDIBits(HDC hdc, HBITMAP bitmap, UINT startScan, UINT lines, LPVOID bits, LPBITMAPINFO info,
                     UINT usage) {
  gdi::Guard hold(gdi::Lock());
  DC* dc = FindDC(hdc);
  if (!dc) return 0;
  gdi::Bitmap* bm = gdi::LookupAs<gdi::Bitmap>(bitmap, OBJ_BITMAP);
  dc->Trace("GetDIBits(%u,%u,%dx%dx%d)", startScan, lines, info ? info->bmiHeader.biWidth : 0,
            info ? info->bmiHeader.biHeight : 0, info ? info->bmiHeader.biBitCount : 0);
  if (!bm || !info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || usage != DIB_RGB_COLORS) {
    SetLastError(bm ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return 0;
  }
  const gdi::Surface& s = bm->surface;
  BITMAPINFOHEADER& h = info->bmiHeader;
  if (!bits && h.biBitCount == 0) {
    // Describe the bitmap itself.
    h.biWidth = s.width;
    h.biHeight = s.height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(s.bpp);
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(gdi::DibStride(s.width, s.bpp) * static_cast<size_t>(s.height));
    return 1;
  }
  h.biCompression = BI_RGB;
  h.biPlanes = 1;
  gdi::DibFormat format;
  if (!gdi::ParseDib(info, DIB_RGB_COLORS, &format)) return 0;
  h.biSizeImage = static_cast<DWORD>(std::min<uint64_t>(
      UINT32_MAX, static_cast<uint64_t>(format.stride) * static_cast<uint64_t>(format.height)));
  std::vector<uint32_t> palette;
  if (format.bpp <= 8) {
    if (s.bpp == format.bpp)
      palette = s.palette;
    else if (format.bpp == 1)
      palette = gdi::MonoPalette();
    else
      palette = StandardPalette8();
    palette.resize(size_t(1) << format.bpp, 0);
    RGBQUAD* table = reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(info) + h.biSize);
    for (size_t i = 0; i < palette.size(); ++i) {
      table[i].rgbBlue = static_cast<BYTE>(palette[i]);
      table[i].rgbGreen = static_cast<BYTE>(palette[i] >> 8);
      table[i].rgbRed = static_cast<BYTE>(palette[i] >> 16);
      table[i].rgbReserved = 0;
    }
    h.biClrUsed = 0;
  }
  if (!bits) return 1;
  bm->Settle();
  // Scan lines are counted from the bottom for a bottom-up request and from the top for a top-down one; the DIB's
  // rows line up with the bitmap's at that edge.
  const int64_t available = std::min<int64_t>(format.height, s.height) - int64_t(startScan);
  const int copied = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(lines, available)));
  const int columns = std::min(format.width, s.width);
  gdi::Surface out;
  out.bits = static_cast<uint8_t*>(bits);
  out.width = format.width;
  out.height = copied;
  out.bpp = format.bpp;
  out.stride = format.stride;
  out.topDown = true;
  out.palette = palette;
  std::vector<uint32_t> row(static_cast<size_t>(columns));
  for (int i = 0; i < copied; ++i) {
    const int scan = static_cast<int>(startScan) + i;
    const int bitmapRow = format.topDown ? scan : s.height - 1 - scan;
    if (gdi::CopySpan(s, 0, bitmapRow, out, 0, i, columns)) continue;
    ReadSpan(s, 0, bitmapRow, columns, row.data());
    WriteSpan(out, 0, i, columns, row.data());
  }
  return copied;
}

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int width, int height, HDC hdcSrc, int xSrc, int ySrc, DWORD rop) {
  return Stretch("BitBlt", hdc, x, y, width, height, hdcSrc, xSrc, ySrc, width, height, rop);
}

BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int destWidth, int destHeight, HDC hdcSrc, int xSrc,
                       int ySrc, int srcWidth, int srcHeight, DWORD rop) {
  return Stretch("StretchBlt", hdcDest, xDest, yDest, destWidth, destHeight, hdcSrc, xSrc, ySrc, srcWidth, srcHeight,
                 rop);
}
