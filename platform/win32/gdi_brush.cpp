// Brushes and solid fills.
#include "gdi_brush.h"

#include <cstring>
#include <new>

#include "gdi_blit.h"
#include "gdi_dc.h"
#include "winapi/error.h"

namespace gdi {

// Copies the brush out as a LOGBRUSH with the hatch field set to 0, returning the bytes written; a
// buffer smaller than the structure gets nothing and 0.
int Brush::Describe(int size, void* buffer, bool wide) const {
  (void)wide;
  // A null buffer is a size query: the size a caller must supply comes back and nothing is
  // written.
  if (!buffer) return static_cast<int>(sizeof(LOGBRUSH));
  if (size < static_cast<int>(sizeof(LOGBRUSH))) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  LOGBRUSH lb;
  lb.lbStyle = style;
  lb.lbColor = color;
  lb.lbHatch = 0;
  std::memcpy(buffer, &lb, sizeof(lb));
  return static_cast<int>(sizeof(LOGBRUSH));
}

}  // namespace gdi

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  gdi::Guard hold(gdi::Lock());
  gdi::Brush* brush = new (std::nothrow) gdi::Brush(BS_SOLID, color);
  if (!brush) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return reinterpret_cast<HBRUSH>(gdi::Register(brush));
}

int WINAPI FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  gdi::Guard hold(gdi::Lock());
  gdi::DC* dc = gdi::LookupDC(hdc);
  gdi::Brush* b = gdi::LookupAs<gdi::Brush>(brush, OBJ_BRUSH);
  // A null rectangle is reported as a bad parameter even when the handles are bad too; a valid
  // context still records the failed call in its trace.
  if (!dc || !b || !rect) {
    SetLastError(rect ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    if (dc) dc->Trace("FillRect(invalid)");
    return 0;
  }
  dc->Trace("FillRect(%d,%d,%d,%d,0x%06x)", rect->left, rect->top, rect->right, rect->bottom,
            b->style == BS_NULL ? 0xFFFFFFFFu : static_cast<unsigned>(b->color));
  // The right and bottom edges are outside the filled area; an inverted rectangle fills nothing.
  if (b->style == BS_NULL || rect->right <= rect->left || rect->bottom <= rect->top) return 1;
  gdi::BlitRequest rq;
  rq.dx = rect->left;
  rq.dy = rect->top;
  // The width is taken in 64 bits and capped: left INT32_MIN with right INT32_MAX gives
  // 4294967295, which becomes INT32_MAX. It cannot be negative, since inverted rectangles returned
  // above.
  rq.dw = static_cast<int>(static_cast<int64_t>(rect->right) - rect->left > INT32_MAX
                               ? INT32_MAX
                               : static_cast<int64_t>(rect->right) - rect->left);
  rq.dh = static_cast<int>(static_cast<int64_t>(rect->bottom) - rect->top > INT32_MAX
                               ? INT32_MAX
                               : static_cast<int64_t>(rect->bottom) - rect->top);
  // PATCOPY reads neither source nor destination, so the span is the brush colour alone; a fill
  // covering a whole unsettled bitmap without a clip therefore skips its clearing.
  rq.rop = PATCOPY;
  rq.pattern = gdi::ColorRefToPixel(b->color);
  // The result is not passed on: FillRect reports 1 even when the context has no surface to draw
  // into.
  gdi::RunBlit(*dc, rq);
  return 1;
}
