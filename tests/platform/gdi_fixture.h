// Helpers of the GDI tests: DIB headers with their colour tables, and 32-bit memory device contexts.
#ifndef TESTS_PLATFORM_GDI_FIXTURE_H
#define TESTS_PLATFORM_GDI_FIXTURE_H

#include <cstring>
#include <vector>

#include "standin/gdi.h"
#include "standin/system.h"
#include "windows.h"

namespace gditest {

// A BITMAPINFO with room for 256 colours.
struct Dib {
  BITMAPINFOHEADER header;
  RGBQUAD colors[256];
  const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(this); }
  BITMAPINFO* info() { return reinterpret_cast<BITMAPINFO*>(this); }
};

inline Dib MakeHeader(int width, int height, int bpp, const std::vector<uint32_t>& palette = {}) {
  Dib d;
  std::memset(&d, 0, sizeof(d));
  d.header.biSize = sizeof(BITMAPINFOHEADER);
  d.header.biWidth = width;
  d.header.biHeight = height;
  d.header.biPlanes = 1;
  d.header.biBitCount = static_cast<WORD>(bpp);
  d.header.biCompression = BI_RGB;
  for (size_t i = 0; i < palette.size() && i < 256; ++i) {
    d.colors[i].rgbRed = static_cast<BYTE>(palette[i] >> 16);
    d.colors[i].rgbGreen = static_cast<BYTE>(palette[i] >> 8);
    d.colors[i].rgbBlue = static_cast<BYTE>(palette[i]);
  }
  return d;
}

inline size_t Stride(int width, int bpp) { return ((static_cast<size_t>(width) * bpp + 31) / 32) * 4; }

// A memory device context holding a top-down 32-bit DIB section, filled with one colour (0x00RRGGBB).
struct MemoryDC {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  uint32_t* pixels = nullptr;
  int width = 0, height = 0;

  MemoryDC(int w, int h, uint32_t fill) : width(w), height(h) {
    dc = CreateCompatibleDC(nullptr);
    Dib d = MakeHeader(w, -h, 32);
    void* bits = nullptr;
    bitmap = CreateDIBSection(dc, d.info(), DIB_RGB_COLORS, &bits, nullptr, 0);
    pixels = static_cast<uint32_t*>(bits);
    previous = SelectObject(dc, bitmap);
    for (int i = 0; i < w * h; ++i) pixels[i] = fill;
  }
  ~MemoryDC() {
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  uint32_t At(int x, int y) const { return pixels[y * width + x] & 0xFFFFFF; }
};

}  // namespace gditest

#endif  // TESTS_PLATFORM_GDI_FIXTURE_H
