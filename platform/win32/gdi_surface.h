// Pixel surfaces: the memory behind bitmaps and device contexts, and the views of caller-owned DIB memory. A
// surface of 1, 8, 24 or 32 bits per pixel is read and written in spans of 32-bit values 0xXXRRGGBB (the byte
// order of a 32-bit pixel: blue, green, red, then a fourth byte that 32-bit surfaces keep and others read as 0).
#ifndef TV_PLATFORM_WIN32_GDI_SURFACE_H
#define TV_PLATFORM_WIN32_GDI_SURFACE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "winapi/gdi.h"

namespace gdi {

struct Surface {
  uint8_t* bits = nullptr;
  int width = 0;
  int height = 0;
  int bpp = 32;         // 1, 8, 24 or 32
  size_t stride = 0;    // bytes from one row to the next
  bool topDown = true;  // false: the last row comes first in memory
  std::vector<uint32_t> palette;  // 1 and 8 bpp: 0x00RRGGBB per index

  // Row y counted from the top.
  uint8_t* Row(int y) const { return bits + static_cast<size_t>(topDown ? y : height - 1 - y) * stride; }
  bool Valid() const { return bits && width > 0 && height > 0; }
};

// Bytes per row, DWORD-aligned (DIBs) or WORD-aligned (device-dependent bitmaps); 0 when it overflows.
size_t DibStride(int width, int bpp);
size_t DdbStride(int width, int bpp);

// Reads pixels [x, x + n) of row y (all inside the surface).
void ReadSpan(const Surface& s, int x, int y, int n, uint32_t* out);
// Writes pixels [x, x + n) of row y; colours become the nearest palette entry on 1- and 8-bit surfaces.
void WriteSpan(const Surface& s, int x, int y, int n, const uint32_t* in);
// Copies pixels [fx, fx + n) of row fy of `from` into [tx, tx + n) of row ty of `to`, giving what ReadSpan and
// WriteSpan through a span would (24-bit pixels become 32-bit ones with a fourth byte of 0): rows of one depth
// are moved as bytes, 24 and 32 bits converted directly. False, with nothing copied, for other depths and for
// conversions between rows that overlap.
bool CopySpan(const Surface& from, int fx, int fy, const Surface& to, int tx, int ty, int n);
// The palette index nearest to a colour.
uint32_t NearestIndex(const std::vector<uint32_t>& palette, uint32_t colour);

// The layout a BITMAPINFO describes. Parse refuses what the stand-in cannot draw (not 1, 8, 24 or 32 bits, a
// compressed or bit-field layout, a colour table of palette indices, sizes that overflow) and reads no colour-table
// entry past the ones the header announces.
struct DibFormat {
  int width = 0;
  int height = 0;  // absolute
  bool topDown = false;
  int bpp = 0;
  size_t stride = 0;
  std::vector<uint32_t> palette;
};
bool ParseDib(const BITMAPINFO* info, UINT usage, DibFormat* out);

// A colour as GDI stores it in a COLORREF (0x00BBGGRR) and as a span value (0x00RRGGBB).
inline uint32_t ColorRefToPixel(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
inline COLORREF PixelToColorRef(uint32_t p) { return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF); }

}  // namespace gdi

#endif  // TV_PLATFORM_WIN32_GDI_SURFACE_H
