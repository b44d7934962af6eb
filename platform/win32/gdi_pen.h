// Pen objects, and the drawing helpers that lines, edges and text share: fills and pixels in a context's
// logical coordinates, through its clip and layout.
#ifndef TV_PLATFORM_WIN32_GDI_PEN_H
#define TV_PLATFORM_WIN32_GDI_PEN_H

#include "gdi_dc.h"
#include "gdi_object.h"
#include "winapi/gdi_draw.h"

namespace gdi {

class Pen : public Object {
 public:
  Pen(UINT style, int width, COLORREF color) : Object(OBJ_PEN), style(style), width(width), color(color & 0xFFFFFF) {}
  int Describe(int size, void* buffer, bool wide) const override;

  UINT style;
  int width;
  COLORREF color;
};

// The stock pen of an index (WHITE_PEN, BLACK_PEN, NULL_PEN), or null for another index.
Object* MakeStockPen(int index);

// Fills a rectangle of the context's logical space with a colour (0x00RRGGBB) by a raster operation that reads
// no source (PATCOPY, PATINVERT, DSTINVERT).
void FillLogical(DC& dc, int left, int top, int right, int bottom, uint32_t pixel, DWORD rop);

// A line from (x0, y0) to (x1, y1) of the context's logical space in the pen's style, the last point left out,
// as LineTo draws it.
void DrawPenLine(DC& dc, const Pen& pen, int x0, int y0, int x1, int y1);

}  // namespace gdi

#endif  // TV_PLATFORM_WIN32_GDI_PEN_H
