// Pens, lines, rectangles and pixels; the edges and focus rectangles that controls draw.
#include "gdi_pen.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "gdi_blit.h"
#include "gdi_brush.h"
#include "winapi/error.h"
#include "winapi/user.h"

namespace gdi {

// A null buffer asks only for the size, and a buffer smaller than a LOGPEN gets nothing and 0. The
// width goes into lopnWidth.x with y left 0, the field CreatePenIndirect reads back, and the wide
// flag changes nothing for a pen.
int Pen::Describe(int size, void* buffer, bool) const {
  if (buffer == nullptr) return static_cast<int>(sizeof(LOGPEN));
  if (size < static_cast<int>(sizeof(LOGPEN))) return 0;
  LOGPEN pen{style, POINT{width, 0}, color};
  std::memcpy(buffer, &pen, sizeof(pen));
  return static_cast<int>(sizeof(LOGPEN));
}

// Each call allocates a new pen, so null means either another index or a failed allocation.
Object* MakeStockPen(int index) {
  switch (index) {
    case WHITE_PEN:
      return new (std::nothrow) Pen(PS_SOLID, 0, RGB(255, 255, 255));
    case BLACK_PEN:
      return new (std::nothrow) Pen(PS_SOLID, 0, RGB(0, 0, 0));
    case NULL_PEN:
      return new (std::nothrow) Pen(PS_NULL, 0, 0);
    default:
      return nullptr;
  }
}

void FillLogical(DC& dc, int left, int top, int right, int bottom, uint32_t pixel, DWORD rop) {
  if (right <= left || bottom <= top) return;
  BlitRequest rq;
  rq.dx = left;
  rq.dy = top;
  // The width is taken in 64 bits and capped: left -2147483648 and right 2147483647 differ by
  // 4294967295, which int cannot hold, so the request gets INT32_MAX.
  rq.dw = static_cast<int>(std::min<int64_t>(INT32_MAX, int64_t(right) - left));
  rq.dh = static_cast<int>(std::min<int64_t>(INT32_MAX, int64_t(bottom) - top));
  rq.rop = rop;
  rq.pattern = pixel;
  RunBlit(dc, rq);
}

namespace {

// Only a plain pen is returned; an empty slot or an object of any other type gives null, and
// callers then draw no plain line.
const Pen* CurrentPen(const DC& dc) {
  const Object* o = dc.state.selected[kSlotPen];
  return o != nullptr && o->type() == OBJ_PEN ? static_cast<const Pen*>(o) : nullptr;
}

// Whether the pixel at a position along a styled line is drawn.
bool StyleOn(UINT style, int64_t step) {
  // Each pattern lists run lengths in pixels, alternating drawn and skipped runs and starting with
  // a drawn one; it repeats every sum of its runs.
  static const int kDash[] = {18, 6};
  static const int kDot[] = {3, 3};
  static const int kDashDot[] = {9, 6, 3, 6};
  static const int kDashDotDot[] = {9, 3, 3, 3, 3, 3};
  const int* pattern = nullptr;
  int n = 0;
  switch (style & PS_STYLE_MASK) {
    case PS_DASH: pattern = kDash; n = 2; break;
    case PS_DOT: pattern = kDot; n = 2; break;
    case PS_DASHDOT: pattern = kDashDot; n = 4; break;
    case PS_DASHDOTDOT: pattern = kDashDotDot; n = 6; break;
    default: return true;
  }
  int total = 0;
  for (int i = 0; i < n; ++i) total += pattern[i];
  // Example for PS_DASHDOT, period 24: step 40 gives pos 16, which passes the 9-pixel dash (7
  // left) and the 6-pixel gap (1 left) and lands in the dot at even index 2, so the pixel is
  // drawn.
  int pos = static_cast<int>(step % total);
  for (int i = 0; i < n; ++i) {
    if (pos < pattern[i]) return (i % 2) == 0;
    pos -= pattern[i];
  }
  return true;
}

}  // namespace

void DrawPenLine(DC& dc, const Pen& pen, int x0, int y0, int x1, int y1) {
  if ((pen.style & PS_STYLE_MASK) == PS_NULL) return;
  const uint32_t colour = ColorRefToPixel(pen.color);
  // Widths of 0 or below draw one pixel wide.
  const int w = std::max(1, pen.width);
  // Only a width-1 pen of a dash or dot style counts as styled, and only styled lines are kept off
  // the single-fill path below, since their gaps need the per-pixel walk.
  const bool styled = (pen.style & PS_STYLE_MASK) != PS_SOLID && (pen.style & PS_STYLE_MASK) != PS_INSIDEFRAME && w == 1;
  if (!styled && (y0 == y1 || x0 == x1)) {
    // In 64 bits: a line may end at the ends of the integers, and a wide pen reach beyond them.
    int64_t left = std::min(x0, x1), right = std::max(x0, x1), top = std::min(y0, y1), bottom = std::max(y0, y1);
    auto fill = [&](int64_t l, int64_t t, int64_t r, int64_t b) {
      FillLogical(dc, gdi::ClampToInt(l), gdi::ClampToInt(t), gdi::ClampToInt(r), gdi::ClampToInt(b), colour, PATCOPY);
    };
    if (y0 == y1) {
      // The end point is left out whichever way the line runs: x0 = 2, x1 = 5 fills [2, 5), while
      // x0 = 5, x1 = 2 fills [3, 6); a line whose ends coincide fills nothing.
      if (x1 < x0) ++left; else --right;
      ++right;
      // The thickness is centred on the line with the odd extra row below: w = 3 covers top - 1 to
      // top + 1, w = 4 covers top - 1 to top + 2.
      fill(left, top - (w - 1) / 2, right, top - (w - 1) / 2 + w);
    } else {
      if (y1 < y0) ++top; else --bottom;
      ++bottom;
      fill(left - (w - 1) / 2, top, left - (w - 1) / 2 + w, bottom);
    }
    return;
  }
  // Bresenham's walk with dy kept negative, so one error term serves every octant; it takes
  // max(|dx|, |dy|) steps and draws before each step, so the end point is never drawn.
  int64_t dx = std::llabs(int64_t(x1) - x0), dy = -std::llabs(int64_t(y1) - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  const int64_t limit = std::max(dx, -dy);
  // Only the steps whose pixel can reach the surface are walked: along the major axis the pixel moves one step at
  // a time, so they are a range of steps, and the walk starts inside it in the state it would have reached there
  // (step k of the walk has moved floor((2 k minor + major) / (2 major)) pixels along the minor axis).
  int64_t first = 0, last = limit;
  const bool xMajor = dx >= -dy;
  // With a target surface, a margin of w + 1 widens the surface along the major axis. Example: x0
  // = -1000 moving right on a surface 640 wide with w = 1 gives steps from 998 up to at most 1642;
  // without a target every step is walked.
  if (const Surface* surface = dc.Target()) {
    const int64_t margin = w + 1;
    const int64_t origin = xMajor ? x0 : y0, size = xMajor ? surface->width : surface->height;
    if ((xMajor ? sx : sy) > 0) {
      first = std::max(first, -margin - origin);
      last = std::min(last, size + margin - origin);
    } else {
      first = std::max(first, origin - size - margin + 1);
      last = std::min(last, origin + margin + 1);
    }
  }
  // Also returns for a single point, where limit is 0.
  if (first >= last) return;
  typedef __int128 Wide;
  const int64_t major = xMajor ? dx : -dy, minor = xMajor ? -dy : dx;
  // 128-bit arithmetic because 2 × first × minor can pass 2^63 near the integer ends. Example:
  // major 10, minor 3, first 4 gives (24 + 10) / 20 = 1, the one minor step the walk has made
  // after four steps.
  const int64_t moved = major ? static_cast<int64_t>((Wide(2) * first * minor + major) / (Wide(2) * major)) : 0;
  int64_t x = xMajor ? x0 + sx * first : x0 + sx * moved;
  int64_t y = xMajor ? y0 + sy * moved : y0 + sy * first;
  // The error starts at dx + dy and gains dy for each x move and dx for each y move: with dx = 10,
  // dy = -3, first = 4 and moved = 1 that is 7 - 12 + 10 = 5, what the walk holds at step 4.
  int64_t err = static_cast<int64_t>(Wide(dx) + dy + (xMajor ? Wide(first) * dy + Wide(moved) * dx
                                                             : Wide(moved) * dy + Wide(first) * dx));
  // The style index counts from the line's start, not from first, so dashes fall where they would
  // if the skipped steps had been drawn.
  int64_t step = first;
  for (int64_t i = first; i < last; ++i, ++step) {
    if (StyleOn(pen.style, step))
      FillLogical(dc, static_cast<int>(x - (w - 1) / 2), static_cast<int>(y - (w - 1) / 2),
                  static_cast<int>(x - (w - 1) / 2 + w), static_cast<int>(y - (w - 1) / 2 + w), colour, PATCOPY);
    int64_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

namespace {

void DrawEdgeLine(DC& dc, int left, int top, int right, int bottom, int colorIndex) {
  FillLogical(dc, left, top, right, bottom, ColorRefToPixel(GetSysColor(colorIndex)), PATCOPY);
}

}  // namespace

}  // namespace gdi

using gdi::DC;

HPEN WINAPI CreatePen(int style, int width, COLORREF color) {
  gdi::Guard hold(gdi::Lock());
  // Styles outside PS_SOLID to PS_INSIDEFRAME are refused, including values carrying type or cap
  // flags above the style bits.
  if (style < PS_SOLID || style > PS_INSIDEFRAME) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The width is clamped to 0..4096 (-5 becomes 0, 10000 becomes 4096), and the constructor drops
  // the colour's top byte.
  gdi::Pen* pen = new (std::nothrow) gdi::Pen(static_cast<UINT>(style), std::max(0, std::min(width, 4096)), color);
  if (!pen) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return reinterpret_cast<HPEN>(gdi::Register(pen));
}

// Only lopnWidth.x is read; the lock and every check come from CreatePen.
HPEN WINAPI CreatePenIndirect(const LOGPEN* pen) {
  if (pen == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT previous) {
  gdi::Guard hold(gdi::Lock());
  DC* dc = gdi::FindDC(hdc);
  if (!dc) return FALSE;
  // The old position is reported before it is overwritten, and the position moves even while a
  // path is recorded.
  if (previous) *previous = dc->state.position;
  dc->state.position = POINT{x, y};
  if (gdi::Recording(*dc)) gdi::RecordMove(*dc, x, y);
  return TRUE;
}

BOOL WINAPI LineTo(HDC hdc, int x, int y) {
  gdi::Guard hold(gdi::Lock());
  DC* dc = gdi::FindDC(hdc);
  if (!dc) return FALSE;
  dc->Trace("LineTo(%d,%d,%d,%d)", dc->state.position.x, dc->state.position.y, x, y);
  const POINT line[2] = {dc->state.position, POINT{x, y}};
  if (gdi::Recording(*dc)) {
    gdi::RecordLines(*dc, &line[1], 1);
    return TRUE;
  }
  // An extended pen strokes the line when one applies; otherwise a plain pen draws it, and with
  // neither the call still succeeds and moves the position.
  if (!gdi::StrokeWithExtPen(*dc, line, 2, false)) {
    if (const gdi::Pen* pen = gdi::CurrentPen(*dc)) gdi::DrawPenLine(*dc, *pen, line[0].x, line[0].y, x, y);
  }
  dc->state.position = POINT{x, y};
  return TRUE;
}

BOOL WINAPI Polyline(HDC hdc, const POINT* points, int count) {
  if (points == nullptr || count < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  gdi::Guard hold(gdi::Lock());
  DC* dc = gdi::FindDC(hdc);
  if (!dc) return FALSE;
  if (gdi::Recording(*dc)) {
    // A figure of its own; the current position stays.
    const POINT position = dc->state.position;
    gdi::RecordMove(*dc, points[0].x, points[0].y);
    gdi::RecordLines(*dc, points + 1, static_cast<size_t>(count - 1));
    gdi::RecordMove(*dc, position.x, position.y);
    return TRUE;
  }
  if (gdi::StrokeWithExtPen(*dc, points, static_cast<size_t>(count), false)) return TRUE;
  const gdi::Pen* pen = gdi::CurrentPen(*dc);
  // Each segment leaves out its last point, which the next segment's first point draws, so shared
  // corners are drawn once and only the final point is missing; without a plain pen the loop stops
  // at once. The current position is neither read nor moved.
  for (int i = 1; i < count && pen; ++i) gdi::DrawPenLine(*dc, *pen, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
  return TRUE;
}

BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  gdi::Guard hold(gdi::Lock());
  DC* dc = gdi::FindDC(hdc);
  if (!dc) return FALSE;
  dc->Trace("Rectangle(%d,%d,%d,%d)", left, top, right, bottom);
  // The path gets the rectangle as given, before its corners are put in order.
  if (gdi::Recording(*dc)) {
    gdi::RecordRectangle(*dc, left, top, right, bottom);
    return TRUE;
  }
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  const gdi::Pen* pen = gdi::CurrentPen(*dc);
  gdi::StrokeStyle extended;
  // A plain pen takes precedence; the extended stroke is considered only when the pen slot holds
  // no plain pen.
  const bool extendedOutline = !pen && gdi::SelectedStrokeStyle(*dc, &extended) && !extended.null;
  const bool outline = extendedOutline || (pen && (pen->style & PS_STYLE_MASK) != PS_NULL);
  const gdi::Object* b = dc->state.selected[gdi::kSlotBrush];
  const gdi::Brush* brush = b && b->type() == OBJ_BRUSH ? static_cast<const gdi::Brush*>(b) : nullptr;
  // Without an outline the filled area ends one pixel short on the right and at the bottom.
  const int fillRight = outline ? right : right - 1, fillBottom = outline ? bottom : bottom - 1;
  // Only a solid brush fills. Example: Rectangle(0, 0, 10, 10) with a null pen fills [0, 9) by [0,
  // 9); with a visible pen it fills [0, 10) and the outline covers the edge pixels.
  if (brush && brush->style == BS_SOLID)
    gdi::FillLogical(*dc, left, top, fillRight, fillBottom, gdi::ColorRefToPixel(brush->color), PATCOPY);
  if (extendedOutline && right - left >= 1 && bottom - top >= 1) {
    const POINT corners[4] = {{left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}};
    gdi::StrokeWithExtPen(*dc, corners, 4, true);
  } else if (outline && right - left >= 1 && bottom - top >= 1) {
    const int w = std::max(1, pen->width);
    const uint32_t c = gdi::ColorRefToPixel(pen->color);
    // Each band is w thick and stays inside the rectangle: w = 3 on (0, 0, 10, 10) paints rows 0-2
    // and 7-9 and columns 0-2 and 7-9, while w = 20 fills it all.
    gdi::FillLogical(*dc, left, top, right, std::min(bottom, top + w), c, PATCOPY);
    gdi::FillLogical(*dc, left, std::max(top, bottom - w), right, bottom, c, PATCOPY);
    gdi::FillLogical(*dc, left, top, std::min(right, left + w), bottom, c, PATCOPY);
    gdi::FillLogical(*dc, std::max(left, right - w), top, right, bottom, c, PATCOPY);
  }
  return TRUE;
}

int WINAPI FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  gdi::Guard hold(gdi::Lock());
  DC* dc = gdi::FindDC(hdc);
  const gdi::Brush* b = gdi::LookupAs<gdi::Brush>(brush, OBJ_BRUSH);
  if (!dc || !b || !rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A non-solid brush or an empty rectangle succeeds with nothing drawn; the frame is one pixel
  // wide whatever pen is selected.
  if (b->style != BS_SOLID || rect->right <= rect->left || rect->bottom <= rect->top) return 1;
  const uint32_t c = gdi::ColorRefToPixel(b->color);
  gdi::FillLogical(*dc, rect->left, rect->top, rect->right, rect->top + 1, c, PATCOPY);
  gdi::FillLogical(*dc, rect->left, rect->bottom - 1, rect->right, rect->bottom, c, PATCOPY);
  gdi::FillLogical(*dc, rect->left, rect->top, rect->left + 1, rect->bottom, c, PATCOPY);
  gdi::FillLogical(*dc, rect->right - 1, rect->top, rect->right, rect->bottom, c, PATCOPY);
  return 1;
}

COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color) {
  gdi::Guard hold(gdi::Lock());
  DC* dc = gdi::FindDC(hdc);
  if (!dc) return CLR_INVALID;
  gdi::FillLogical(*dc, x, y, x + 1, y + 1, gdi::ColorRefToPixel(color), PATCOPY);
  // The request with its top byte cleared, not a colour read back.
  return color & 0xFFFFFF;
}

COLORREF WINAPI GetPixel(HDC hdc, int x, int y) {
  gdi::Guard hold(gdi::Lock());
  DC* dc = gdi::FindDC(hdc);
  if (!dc) return CLR_INVALID;
  const gdi::Surface* s = dc->Target();
  const int dx = gdi::MirrorLeft(*dc, x, 1);
  if (!s || !s->Valid() || dx < 0 || y < 0 || dx >= s->width || y >= s->height) return CLR_INVALID;
  bool visible = false;
  // The pixel counts only if some clip rectangle holds it, so an empty clip list makes every read
  // CLR_INVALID.
  for (const RECT& r : dc->ClipRects()) visible |= dx >= r.left && dx < r.right && y >= r.top && y < r.bottom;
  if (!visible) return CLR_INVALID;
  uint32_t p = 0;
  gdi::ReadSpan(*s, dx, y, 1, &p);
  return gdi::PixelToColorRef(p);
}

BOOL WINAPI DrawEdge(HDC hdc, LPRECT rect, UINT edge, UINT flags) {
  gdi::Guard hold(gdi::Lock());
  DC* dc = gdi::FindDC(hdc);
  if (!dc || !rect) return FALSE;
  dc->Trace("DrawEdge(%d,%d,%d,%d,0x%x,0x%x)", rect->left, rect->top, rect->right, rect->bottom, edge, flags);
  RECT r = *rect;
  // Each border is a ring of one pixel: its upper-left and lower-right colours by kind.
  struct Ring {
    UINT raised, sunken;
    int raisedTL, raisedBR, sunkenTL, sunkenBR;
  };
  const Ring rings[2] = {
      {BDR_RAISEDOUTER, BDR_SUNKENOUTER, COLOR_3DLIGHT, COLOR_3DDKSHADOW, COLOR_3DSHADOW, COLOR_3DHILIGHT},
      {BDR_RAISEDINNER, BDR_SUNKENINNER, COLOR_3DHILIGHT, COLOR_3DSHADOW, COLOR_3DDKSHADOW, COLOR_3DLIGHT}};
  for (const Ring& ring : rings) {
    int tl, br;
    // BF_MONO wins over BF_FLAT and both ignore edge, so both rings are drawn even when edge names
    // neither; otherwise a ring whose bits are absent is skipped without shrinking the rectangle.
    if (flags & BF_MONO) {
      tl = br = COLOR_WINDOWFRAME;
    } else if (flags & BF_FLAT) {
      tl = br = COLOR_3DSHADOW;
    } else if (edge & ring.raised) {
      tl = ring.raisedTL;
      br = ring.raisedBR;
    } else if (edge & ring.sunken) {
      tl = ring.sunkenTL;
      br = ring.sunkenBR;
    } else {
      continue;
    }
    // Once the rectangle is empty no further ring is drawn, though BF_MIDDLE and BF_ADJUST still
    // apply.
    if (r.right <= r.left || r.bottom <= r.top) break;
    if (flags & BF_TOP) gdi::DrawEdgeLine(*dc, r.left, r.top, r.right, r.top + 1, tl);
    if (flags & BF_LEFT) gdi::DrawEdgeLine(*dc, r.left, r.top, r.left + 1, r.bottom, tl);
    // Bottom and right go last, so the top-right and bottom-left corner pixels take the
    // lower-right colour. Example: EDGE_RAISED with BF_RECT draws COLOR_3DLIGHT and
    // COLOR_3DDKSHADOW outside, COLOR_3DHILIGHT and COLOR_3DSHADOW inside, and shrinks the
    // rectangle by 2 per side.
    if (flags & BF_BOTTOM) gdi::DrawEdgeLine(*dc, r.left, r.bottom - 1, r.right, r.bottom, br);
    if (flags & BF_RIGHT) gdi::DrawEdgeLine(*dc, r.right - 1, r.top, r.right, r.bottom, br);
    if (flags & BF_TOP) ++r.top;
    if (flags & BF_LEFT) ++r.left;
    if (flags & BF_BOTTOM) --r.bottom;
    if (flags & BF_RIGHT) --r.right;
  }
  if (flags & BF_MIDDLE) gdi::DrawEdgeLine(*dc, r.left, r.top, r.right, r.bottom, (flags & BF_MONO) ? COLOR_WINDOW : COLOR_3DFACE);
  if (flags & BF_ADJUST) *rect = r;
  return TRUE;
}

BOOL WINAPI DrawFocusRect(HDC hdc, const RECT* rect) {
  gdi::Guard hold(gdi::Lock());
  DC* dc = gdi::FindDC(hdc);
  if (!dc || !rect) return FALSE;
  dc->Trace("DrawFocusRect(%d,%d,%d,%d)", rect->left, rect->top, rect->right, rect->bottom);
  // A dotted frame that inverts every other pixel, so that drawing it twice takes it away again.
  const RECT r = *rect;
  if (r.right <= r.left || r.bottom <= r.top) return TRUE;
  auto dot = [&](int x, int y) {
    // Only pixels with x + y even are inverted, so the dots keep one grid whatever the rectangle's
    // origin.
    if (((x + y) & 1) == 0) gdi::FillLogical(*dc, x, y, x + 1, y + 1, 0xFFFFFF, PATINVERT);
  };
  for (int x = r.left; x < r.right; ++x) {
    dot(x, r.top);
    // A one-row rectangle skips the bottom row, since inverting its pixels again would undo them;
    // the vertical loop likewise leaves out the corner rows.
    if (r.bottom - 1 > r.top) dot(x, r.bottom - 1);
  }
  for (int y = r.top + 1; y < r.bottom - 1; ++y) {
    dot(r.left, y);
    if (r.right - 1 > r.left) dot(r.right - 1, y);
  }
  return TRUE;
}
