// The one pixel-transfer routine behind BitBlt, StretchBlt, StretchDIBits, SetDIBitsToDevice, FillRect and the
// mask drawing of printer drivers: a source rectangle is mapped onto a destination rectangle of a device context
// (mirrored where the signs of the sizes differ), sampled by the context's stretch mode, combined with the
// brush and the destination by a ternary raster operation, and written through the clip.
#ifndef TV_PLATFORM_WIN32_GDI_BLIT_H
#define TV_PLATFORM_WIN32_GDI_BLIT_H

#include <algorithm>
#include <cstdint>

#include "gdi_dc.h"

namespace gdi {

// A coordinate or size worked out in 64 bits, brought within the int range (a request may reach beyond it).
inline int ClampToInt(int64_t v) { return static_cast<int>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v))); }

struct BlitRequest {
  // The source, or null for an operation that reads none. Rows are counted from the top of the surface; a
  // source rectangle reaching outside the surface draws only its inside part.
  const Surface* source = nullptr;
  int sx = 0, sy = 0, sw = 0, sh = 0;
  int dx = 0, dy = 0, dw = 0, dh = 0;
  DWORD rop = SRCCOPY;
  int stretchMode = COLORONCOLOR;
  uint32_t pattern = 0;  // the brush colour as a span value
  // Colour sources drawn onto a monochrome device-dependent bitmap: pixels equal to this colour become white,
  // all others black.
  bool colourToMono = false;
  uint32_t monoBackground = 0;
};

// True when the raster operation reads the source (pattern, destination).
bool RopUsesSource(DWORD rop);
bool RopUsesPattern(DWORD rop);

// Draws into the context's surface; false when the context has none.
bool RunBlit(DC& dc, const BlitRequest& request);

}  // namespace gdi

#endif  // TV_PLATFORM_WIN32_GDI_BLIT_H
