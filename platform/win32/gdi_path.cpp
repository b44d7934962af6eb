// Path brackets, the fills, strokes, widening and clipping of finished paths, extended pens, the polygon fill mode
// and the miter limit.
#include "gdi_path.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "gdi_brush.h"
#include "gdi_dc.h"
#include "gdi_pen.h"
#include "gdi_region.h"
#include "winapi/error.h"

namespace gdi {

namespace {

// The most dash and gap lengths an extended pen takes.
const DWORD kMaxStyleEntries = 16;

PathRecord& PathOf(DC& dc) { return dc.state.path; }

// The two arrays stay the same length, so types[i] always describes points[i].
void Push(PathRecord& path, POINT point, BYTE type) {
  path.points.push_back(point);
  path.types.push_back(type);
}

// A segment drawn into the bracket starts a figure at the current position when none is open.
void StartFigure(DC& dc) {
  PathRecord& path = PathOf(dc);
  // A MoveTo only sets newFigure, so the move point is the position at the first segment drawn
  // after it; MoveTo(5,5), MoveTo(8,8), LineTo(10,10) records move(8,8), line(10,10).
  if (!path.newFigure) return;
  Push(path, dc.state.position, kPathMove);
  path.newFigure = false;
}

// Forgets the path; the memory of its points is kept for the next one.
void Discard(PathRecord& path) {
  // A widened path also drops the style it was widened with, so the next bracket starts unwidened.
  path.state = PathRecord::State::None;
  path.points.clear();
  path.types.clear();
  path.newFigure = true;
  if (path.widened) {
    path.widened = false;
    path.widenedBy = StrokeStyle();
  }
}

// The finished path of a context, or null (with the error set) when there is none.
PathRecord* Finished(DC& dc) {
  PathRecord& path = PathOf(dc);
  // Only a path ended by EndPath counts: a bracket still being recorded, or no bracket at all,
  // fails here.
  if (path.state != PathRecord::State::Closed) {
    SetLastError(ERROR_CAN_NOT_COMPLETE);
    return nullptr;
  }
  return &path;
}

const Brush* SelectedBrush(const DC& dc) {
  // The brush slot is checked for its type, so anything but a brush counts as no brush.
  const Object* o = dc.state.selected[kSlotBrush];
  return o && o->type() == OBJ_BRUSH ? static_cast<const Brush*>(o) : nullptr;
}

void FillWithBrush(DC& dc, const PathRecord& path) {
  const Brush* brush = SelectedBrush(dc);
  // Only a solid brush fills; with any other brush nothing is drawn, and callers still succeed and
  // discard the path.
  if (brush && brush->style == BS_SOLID)
    FillPathArea(dc, path, dc.state.polyFillMode, ColorRefToPixel(brush->color));
}

void StrokeWithPen(DC& dc, const PathRecord& path) {
  StrokeStyle style;
  // With no pen, or a pen of another type, nothing is stroked.
  if (SelectedStrokeStyle(dc, &style)) StrokePathArea(dc, path, style);
}

}  // namespace

int ExtPen::Describe(int size, void* buffer, bool) const {
  // The header up to the style entries, plus four bytes per entry: a pen with 3 entries needs that
  // header plus 12 bytes.
  const size_t needed = offsetof(EXTLOGPEN, elpStyleEntry) + sizeof(DWORD) * entries.size();
  if (!buffer) return static_cast<int>(needed);
  // A negative size is refused before the cast to size_t, where it would turn into a huge value.
  if (size < 0 || static_cast<size_t>(size) < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  EXTLOGPEN head = {};
  head.elpPenStyle = style;
  head.elpWidth = width;
  head.elpBrushStyle = brushStyle;
  head.elpColor = color;
  head.elpHatch = hatch;
  head.elpNumEntries = static_cast<DWORD>(entries.size());
  // Only the header is copied from head; the entries follow it directly, so a pen with no entries
  // fits a buffer of exactly the header's size.
  std::memcpy(buffer, &head, offsetof(EXTLOGPEN, elpStyleEntry));
  if (!entries.empty())
    std::memcpy(static_cast<char*>(buffer) + offsetof(EXTLOGPEN, elpStyleEntry), entries.data(),
                sizeof(DWORD) * entries.size());
  return static_cast<int>(needed);
}

// True only between BeginPath and EndPath.
bool Recording(const DC& dc) { return dc.state.path.state == PathRecord::State::Open; }

// No point is recorded here; StartFigure adds the move when a segment follows.
void RecordMove(DC& dc, int x, int y) {
  dc.state.position = POINT{x, y};
  PathOf(dc).newFigure = true;
}

// The current position ends on the last point, so the next segment in the bracket continues from
// it.
void RecordLines(DC& dc, const POINT* points, size_t count) {
  if (count == 0) return;
  StartFigure(dc);
  for (size_t i = 0; i < count; ++i) Push(PathOf(dc), points[i], kPathLine);
  dc.state.position = points[count - 1];
}

// The points are taken as given; PolyBezierTo checks that they come in threes.
void RecordBeziers(DC& dc, const POINT* points, size_t count) {
  if (count == 0) return;
  StartFigure(dc);
  for (size_t i = 0; i < count; ++i) Push(PathOf(dc), points[i], kPathBezier);
  dc.state.position = points[count - 1];
}

void RecordRectangle(DC& dc, int left, int top, int right, int bottom) {
  // The right and bottom edges lie outside the rectangle, as they do when it is drawn.
  const LONG l = std::min(left, right), t = std::min(top, bottom);
  // Rectangle(20,15,10,10) records (10,10), (19,10), (19,14), (10,14), closed; the min and max
  // make the order of the corners irrelevant.
  const LONG r = std::max(left, right) - 1, b = std::max(top, bottom) - 1;
  PathRecord& path = PathOf(dc);
  Push(path, POINT{l, t}, kPathMove);
  Push(path, POINT{r, t}, kPathLine);
  Push(path, POINT{r, b}, kPathLine);
  Push(path, POINT{l, b}, kPathLine | kPathClose);
  // The current position is left unchanged, and the next segment starts a new figure from it.
  path.newFigure = true;
}

bool SelectedStrokeStyle(const DC& dc, StrokeStyle* style) {
  const Object* o = dc.state.selected[kSlotPen];
  if (!o) return false;
  *style = StrokeStyle();
  if (o->type() == OBJ_PEN) {
    const Pen* pen = static_cast<const Pen*>(o);
    style->color = pen->color;
    const UINT line = pen->style & PS_STYLE_MASK;
    style->null = line == PS_NULL;
    // Pens of width 0 or 1 stay cosmetic and keep their line style, with PS_INSIDEFRAME drawn as
    // solid.
    if (pen->width > 1) {
      // Wide pens of CreatePen draw solid, with round ends and joins.
      style->cosmetic = false;
      style->width = pen->width;
    } else {
      style->lineStyle = line == PS_INSIDEFRAME ? PS_SOLID : line;
    }
    return true;
  }
  if (o->type() != OBJ_EXTPEN) return false;
  const ExtPen* pen = static_cast<const ExtPen*>(o);
  style->color = pen->color;
  const DWORD line = pen->style & PS_STYLE_MASK;
  style->null = line == PS_NULL || pen->brushStyle == BS_NULL;
  // A cosmetic extended pen keeps the default width; a geometric one is at least 1 wide, and its
  // end and join bits are carried over.
  if ((pen->style & PS_TYPE_MASK) == PS_GEOMETRIC) {
    style->cosmetic = false;
    style->width = std::max<DWORD>(1, pen->width);
    style->cap = pen->style & PS_ENDCAP_MASK;
    style->join = pen->style & PS_JOIN_MASK;
  }
  if (line == PS_USERSTYLE) {
    for (DWORD entry : pen->entries) style->dashes.push_back(entry);
  } else if (line == PS_ALTERNATE) {
    // The alternating style is one pixel on, one pixel off.
    style->dashes = {1, 1};
  }
  return true;
}

// False when the selected pen is not extended, so the caller draws its own way; true with zero
// points, drawing nothing.
bool StrokeWithExtPen(DC& dc, const POINT* points, size_t count, bool closed) {
  const Object* o = dc.state.selected[kSlotPen];
  if (!o || o->type() != OBJ_EXTPEN) return false;
  if (count == 0) return true;
  PathRecord figure;
  Push(figure, points[0], kPathMove);
  for (size_t i = 1; i < count; ++i) Push(figure, points[i], kPathLine);
  if (closed) figure.types.back() |= kPathClose;
  StrokeWithPen(dc, figure);
  return true;
}

}  // namespace gdi

using gdi::DC;

// Invalid arguments are reported as ERROR_INVALID_PARAMETER before unsupported styles are reported
// as ERROR_NOT_SUPPORTED, and the lock is taken only to allocate and register.
HPEN WINAPI ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD count, const DWORD* styleEntries) {
  const DWORD type = style & PS_TYPE_MASK;
  const DWORD line = style & PS_STYLE_MASK;
  const DWORD cap = style & PS_ENDCAP_MASK;
  const DWORD join = style & PS_JOIN_MASK;
  bool valid = brush && (type == PS_GEOMETRIC || type == PS_COSMETIC) &&
               (style & ~(PS_TYPE_MASK | PS_STYLE_MASK | PS_ENDCAP_MASK | PS_JOIN_MASK)) == 0 &&
               (cap == PS_ENDCAP_ROUND || cap == PS_ENDCAP_SQUARE || cap == PS_ENDCAP_FLAT) &&
               (join == PS_JOIN_ROUND || join == PS_JOIN_BEVEL || join == PS_JOIN_MITER);
  if (valid && line == PS_USERSTYLE) {
    // A user style takes 1 to 16 entries.
    valid = styleEntries && count >= 1 && count <= gdi::kMaxStyleEntries;
    // The entries are summed in 64 bits, so large DWORDs cannot wrap to zero; only an all-zero
    // list such as {0, 0} is refused.
    uint64_t total = 0;
    for (DWORD i = 0; valid && i < count; ++i) total += styleEntries[i];
    valid = valid && total > 0;
  } else {
    // The other styles must pass neither entries nor a count.
    valid = valid && count == 0 && !styleEntries;
  }
  // Cosmetic pens are one pixel wide and solid-coloured.
  if (valid && type == PS_COSMETIC) valid = width == 1 && brush->lbStyle == BS_SOLID;
  if (valid) valid = brush->lbStyle == BS_SOLID || brush->lbStyle == BS_NULL;
  if (!valid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The styles drawn from built-in patterns (dashes, dots) are not carried out for extended pens, and the
  // alternating style is cosmetic only.
  const bool drawable = line == PS_SOLID || line == PS_NULL || line == PS_INSIDEFRAME || line == PS_USERSTYLE ||
                        (line == PS_ALTERNATE && type == PS_COSMETIC);
  if (!drawable) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  gdi::Guard hold(gdi::Lock());
  gdi::ExtPen* pen = new (std::nothrow) gdi::ExtPen;
  if (!pen) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  pen->style = style;
  pen->width = width;
  pen->brushStyle = brush->lbStyle;
  // Only the low 24 bits of the colour are kept.
  pen->color = brush->lbColor & 0xFFFFFF;
  pen->hatch = brush->lbHatch;
  if (line == PS_USERSTYLE) pen->entries.assign(styleEntries, styleEntries + count);
  // When the table is full, Register deletes the pen and the handle returned is null.
  return reinterpret_cast<HPEN>(gdi::Register(pen));
}

BOOL WINAPI BeginPath(HDC hdc) {
  gdi::Guard hold(gdi::Lock());
  DC* dc = gdi::FindDC(hdc);
  if (!dc) return FALSE;
  dc->Trace("BeginPath()");
  // Any earlier path, whether open, finished or widened, is dropped.
  gdi::Discard(gdi::PathOf(*dc));
  dc->state.path.state = gdi::PathRecord::State::Open;
  return TRUE;
}

BOOL WINAPI EndPath(HDC hdc) {
  gdi::Guard hold(gdi::Lock());
  DC* dc = gdi::FindDC(hdc);
  if (!dc) return FALSE;
  gdi::PathRecord& path = gdi::PathOf(*dc);
  dc->Trace("EndPath(%zu)", path.points.size());
  // A second EndPath fails, because the path is then already closed.
  if (path.state != gdi::PathRecord::State::Open) {
    SetLastError(ERROR_CAN_NOT_COMPLETE);
    return FALSE;
  }
  path.state = gdi::PathRecord::State::Closed;
  return TRUE;
}

BOOL WINAPI CloseFigure(HDC hdc) {
  gdi::Guard hold(gdi::Lock());
  DC* dc = gdi::FindDC(hdc);
  if (!dc) return FALSE;
  dc->Trace("CloseFigure()");
  gdi::PathRecord& path = gdi::PathOf(*dc);
  if (path.state != gdi::PathRecord::State::Open) {
    SetLastError(ERROR_CAN_NOT_COMPLETE);
    return FALSE;
  }
  // Right after a move, or in an empty bracket, there is no figure to close and the call succeeds
  // doing nothing.
  if (!path.newFigure && !path.types.empty()) {
    path.types.back() |= gdi::kPathClose;
    path.newFigure = true;
  }
  return TRUE;
}

BOOL WINAPI PolyBezierTo(HDC hdc, const POINT* points, DWORD count) {
  gdi::Guard hold(gdi::Lock());
  DC* dc = gdi::FindDC(hdc);
  if (!dc) return FALSE;
  dc->Trace("PolyBezierTo(%u)", count);
  // Each curve takes two control points and an end point, and starts from the end of the one
  // before it.
  if (!points || count == 0 || count % 3 != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (gdi::Recording(*dc)) {
    gdi::RecordBeziers(*dc, points, count);
    return TRUE;
  }
  // Outside a bracket the curves are stroked with the selected pen from the current position.
  gdi::PathRecord figure;
  // The figure is local, so a finished path waiting in the context is left as it is.
  gdi::Push(figure, dc->state.position, gdi::kPathMove);
  for (DWORD i = 0; i < count; ++i) gdi::Push(figure, points[i], gdi::kPathBezier);
  gdi::StrokeWithPen(*dc, figure);
  dc->state.position = points[count - 1];
  return TRUE;
}

BOOL WINAPI FillPath(HDC hdc) {
  gdi::Guard hold(gdi::Lock());
  DC* dc = gdi::FindDC(hdc);
  if (!dc) return FALSE;
  dc->Trace("FillPath(%d)", dc->state.polyFillMode);
  gdi::PathRecord* path = gdi::Finished(*dc);
  if (!path) return FALSE;
  gdi::FillWithBrush(*dc, *path);
  // The path is discarded even when no solid brush drew anything.
  gdi::Discard(*path);
  return TRUE;
}

BOOL WINAPI StrokePath(HDC hdc) {
  gdi::Guard hold(gdi::Lock());
  DC* dc = gdi::FindDC(hdc);
  if (!dc) return FALSE;
  dc->Trace("StrokePath()");
  gdi::PathRecord* path = gdi::Finished(*dc);
  if (!path) return FALSE;
  // The outline of a widened path is not kept, only the area it encloses: it cannot be stroked.
  if (path->widened) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  gdi::StrokeWithPen(*dc, *path);
  gdi::Discard(*path);
  return TRUE;
}

BOOL WINAPI StrokeAndFillPath(HDC hdc) {
  gdi::Guard hold(gdi::Lock());
  DC* dc = gdi::FindDC(hdc);
  if (!dc) return FALSE;
  dc->Trace("StrokeAndFillPath(%d)", dc->state.polyFillMode);
  gdi::PathRecord* path = gdi::Finished(*dc);
  if (!path) return FALSE;
  if (path->widened) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // The fill comes first, so the outline is drawn over it.
  gdi::FillWithBrush(*dc, *path);
  gdi::StrokeWithPen(*dc, *path);
  gdi::Discard(*path);
  return TRUE;
}

BOOL WINAPI WidenPath(HDC hdc) {
  gdi::Guard hold(gdi::Lock());
  DC* dc = gdi::FindDC(hdc);
  if (!dc) return FALSE;
  dc->Trace("WidenPath()");
  gdi::PathRecord* path = gdi::Finished(*dc);
  if (!path) return FALSE;
  gdi::StrokeStyle style;
  // The pen is checked before the widened flag, so a widened path with a null pen reports
  // ERROR_CAN_NOT_COMPLETE.
  if (!gdi::SelectedStrokeStyle(*dc, &style) || style.null) {
    SetLastError(ERROR_CAN_NOT_COMPLETE);
    return FALSE;
  }
  if (path->widened) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // Widening only records the style; the path stays finished, so it can still be filled or made
  // the clip.
  path->widened = true;
  path->widenedBy = style;
  return TRUE;
}

BOOL WINAPI SelectClipPath(HDC hdc, int mode) {
  gdi::Guard hold(gdi::Lock());
  DC* dc = gdi::FindDC(hdc);
  if (!dc) return FALSE;
  dc->Trace("SelectClipPath(%d)", mode);
  // The modes accepted are the region combine modes, RGN_AND through RGN_COPY.
  if (mode < RGN_AND || mode > RGN_COPY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  gdi::PathRecord* path = gdi::Finished(*dc);
  if (!path) return FALSE;
  gdi::Region region;
  // On failure the path is kept; it is discarded only once its region exists.
  if (!gdi::PathRegion(*dc, *path, dc->state.polyFillMode, &region)) {
    SetLastError(ERROR_CAN_NOT_COMPLETE);
    return FALSE;
  }
  gdi::Discard(*path);
  // Without a clip region the path's region becomes the clip, except that RGN_DIFF takes it from the whole
  // surface.
  if (!dc->state.hasClip) {
    if (mode == RGN_DIFF) {
      const gdi::Surface* s = dc->Target();
      region = gdi::Region::Combine(gdi::Region::FromRect(0, 0, s->width, s->height), region, RGN_DIFF);
    }
    mode = RGN_COPY;
  }
  // Whatever the mode, the context has a clip afterwards.
  dc->state.clip = mode == RGN_COPY ? region : gdi::Region::Combine(dc->state.clip, region, mode);
  dc->state.hasClip = true;
  return TRUE;
}

int WINAPI SetPolyFillMode(HDC hdc, int mode) {
  gdi::Guard hold(gdi::Lock());
  DC* dc = gdi::FindDC(hdc);
  if (!dc) return 0;
  dc->Trace("SetPolyFillMode(%d)", mode);
  // A bad mode returns 0, the same value as a missing context.
  if (mode != ALTERNATE && mode != WINDING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int previous = dc->state.polyFillMode;
  dc->state.polyFillMode = mode;
  return previous;
}

BOOL WINAPI SetMiterLimit(HDC hdc, FLOAT limit, FLOAT* old) {
  gdi::Guard hold(gdi::Lock());
  DC* dc = gdi::FindDC(hdc);
  if (!dc) return FALSE;
  dc->Trace("SetMiterLimit(%g)", static_cast<double>(limit));
  // The negated comparison also refuses NaN, since any comparison with NaN is false; isfinite
  // refuses infinity.
  if (!(limit >= 1.0f) || !std::isfinite(limit)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The old limit is written only when the new one is accepted.
  if (old) *old = dc->state.miterLimit;
  dc->state.miterLimit = limit;
  return TRUE;
}
