// Paths, solid brushes, pens and matrices, and the filling and stroking of paths on a graphics.
//
// A path is drawn in the graphics' world transform and page unit. With PixelOffsetModeHalf (and HighQuality)
// pixel centres lie half a pixel in, so a rectangle from (0, 0) to (10, 10) covers exactly the 10 x 10 pixels from
// (0, 0); in the other modes they lie on whole coordinates. SmoothingModeAntiAlias (and HighQuality) draws edges
// anti-aliased, the other modes alias them. Pens of UnitWorld widths are transformed with the path; pens of
// UnitPixel widths are device pixels wide. Dashes are measured in pen widths; a round dash cap is drawn within the
// dash's length and a flat one ends it square, while the line's start and end caps apply to undashed lines. Strokes
// of pens wider than 65536 device pixels, or with more than a million dashes along the path, draw solid.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "gdiplus_internal.h"
#include "standin/cairo_limits.h"
#include "standin/cairo_long_fill.h"
#include "standin/cairo_long_stroke.h"
#include "standin/cairo_stroke.h"
#include "standin/matrix_stretch.h"
#include "windows.h"

using namespace Gdiplus;

namespace gdip {

namespace {

using standin::CairoClamp;

// World to device pixels: the world transform, then the page unit, then the pixel offset.
Affine DeviceMatrix(const GraphicsObject& g) {
  double sx, sy;
  UnitScale(g, &sx, &sy);
  const double offset = g.pixelOffset == PixelOffsetModeHalf || g.pixelOffset == PixelOffsetModeHighQuality ? 0 : 0.5;
  const double* w = g.world.m;
  Affine d;
  d.m[0] = w[0] * sx;
  d.m[1] = w[1] * sy;
  d.m[2] = w[2] * sx;
  d.m[3] = w[3] * sy;
  d.m[4] = w[4] * sx + offset;
  d.m[5] = w[5] * sy + offset;
  return d;
}

void Apply(const Affine& a, double x, double y, double* dx, double* dy) {
  *dx = a.m[0] * x + a.m[2] * y + a.m[4];
  *dy = a.m[1] * x + a.m[3] * y + a.m[5];
}

// The path's points with the device matrix applied.
std::vector<PointF> DevicePoints(const PathObject& path, const Affine& device) {
  std::vector<PointF> out(path.points.size());
  for (size_t i = 0; i < out.size(); ++i) {
    double x, y;
    Apply(device, path.points[i].X, path.points[i].Y, &x, &y);
    out[i] = PointF{static_cast<REAL>(x), static_cast<REAL>(y)};
  }
  return out;
}

// Hands the figures (in device pixels), moved by minus the origin, to a path maker (cairo's, or a long fill's):
// move(x, y), line(x, y), curve(x1, y1, x2, y2, x3, y3) and close().
template <class Maker>
void MakeFigures(const std::vector<PointF>& points, const std::vector<BYTE>& types, int originX, int originY,
                 Maker& maker) {
  auto x = [&](size_t i) { return CairoClamp(points[i].X - double(originX)); };
  auto y = [&](size_t i) { return CairoClamp(points[i].Y - double(originY)); };
  for (size_t i = 0; i < points.size(); ++i) {
    BYTE type = types[i];
    switch (type & PathPointTypePathTypeMask) {
      case PathPointTypeStart:
        maker.MoveTo(x(i), y(i));
        break;
      case PathPointTypeLine:
        maker.LineTo(x(i), y(i));
        break;
      default:  // Bézier: checked to come in threes when the path was made
        maker.CurveTo(x(i), y(i), x(i + 1), y(i + 1), x(i + 2), y(i + 2));
        i += 2;
        type = types[i];
        break;
    }
    if (type & PathPointTypeCloseSubpath) maker.Close();
  }
}

// Adds the figures (in device pixels) to cairo, moved by minus the origin.
void AddFigures(cairo_t* cr, const std::vector<PointF>& points, const std::vector<BYTE>& types, int originX,
                int originY) {
  standin::CairoPathMaker maker{cr};
  MakeFigures(points, types, originX, originY, maker);
}

void SetColour(cairo_t* cr, ARGB color) {
  cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, (color & 0xFF) / 255.0,
                        (color >> 24) / 255.0);
}

cairo_line_cap_t CapOf(LineCap cap) {
  switch (cap) {
    case LineCapSquare:
      return CAIRO_LINE_CAP_SQUARE;
    case LineCapRound:
      return CAIRO_LINE_CAP_ROUND;
    default:
      return CAIRO_LINE_CAP_BUTT;
  }
}

cairo_line_join_t JoinOf(LineJoin join) {
  switch (join) {
    case LineJoinBevel:
      return CAIRO_LINE_JOIN_BEVEL;
    case LineJoinRound:
      return CAIRO_LINE_JOIN_ROUND;
    default:
      return CAIRO_LINE_JOIN_MITER;
  }
}

// Sets the pen's width, caps, join and dashes on cairo, whose matrix maps the pen's unit onto the device; the width
// is brought within what cairo draws (standin/cairo_limits.h) by the factor `narrowed`.
void SetPen(cairo_t* cr, const PenObject& pen, bool dashed, double narrowed, double miterLimit) {
  const double width = pen.width * narrowed;
  cairo_set_line_width(cr, width);
  cairo_set_line_join(cr, JoinOf(pen.join));
  cairo_set_miter_limit(cr, miterLimit);
  if (pen.dashes.empty() || !dashed) {
    cairo_set_line_cap(cr, CapOf(pen.startCap));
    return;
  }
  // Pairs of dash and gap in pen widths. A round dash cap stays within the dash: cairo's round caps reach half a
  // width beyond each end, so its dashes are a width shorter and start half a width later.
  const bool round = pen.dashCap == DashCapRound;
  std::vector<double> dashes;
  double period = 0;
  for (size_t i = 0; i < pen.dashes.size(); ++i) {
    double length = pen.dashes[i] * width;
    if (round) length = i % 2 == 0 ? std::max(0.0, length - width) : length + width;
    dashes.push_back(length);
    period += pen.dashes[i] * width;
  }
  if (dashes.size() % 2) {
    // An odd count repeats: the second round swaps dashes and gaps.
    const size_t n = dashes.size();
    for (size_t i = 0; i < n; ++i) {
      double length = pen.dashes[i] * width;
      if (round) length = i % 2 == 1 ? std::max(0.0, length - width) : length + width;
      dashes.push_back(length);
    }
    period *= 2;
  }
  double offset = pen.dashOffset * width - (round ? width / 2 : 0);
  if (period > 0) {
    offset = std::fmod(offset, period);
    if (offset < 0) offset += period;
  }
  cairo_set_line_cap(cr, round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
  cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), offset);
}

// The most the device matrix stretches a length.
double MatrixStretch(const Affine& device) {
  return standin::MatrixStretch(device.m[0], device.m[1], device.m[2], device.m[3]);
}

// The widest the pen can be on the device, in device pixels.
double DeviceWidth(const PenObject& pen, const Affine& device) {
  double scale = 1;
  if (pen.unit == UnitWorld)
    scale = std::max(std::hypot(device.m[0], device.m[1]), std::hypot(device.m[2], device.m[3]));
  return pen.width * scale;
}

// Whether the pen's dashes are drawn along the path's device points (standin/cairo_limits.h); the path's length
// counts its control points, and a dash's length its shortest on the device.
bool Dashed(const PenObject& pen, const Affine& device, const std::vector<PointF>& points) {
  if (pen.dashes.empty() || DeviceWidth(pen, device) > standin::kCairoMaxDashedWidth) return false;
  double scale = 1;
  if (pen.unit == UnitWorld)
    scale = std::min(std::hypot(device.m[0], device.m[1]), std::hypot(device.m[2], device.m[3]));
  double period = 0, length = 0;
  for (REAL dash : pen.dashes) period += dash * pen.width * scale;
  for (size_t i = 1; i < points.size(); ++i)
    length += std::hypot(CairoClamp(points[i].X) - CairoClamp(points[i - 1].X),
                         CairoClamp(points[i].Y) - CairoClamp(points[i - 1].Y));
  return length <= period * standin::kCairoMaxDashes;
}

// The pen's widest on the device as cairo draws it, and the factor its width is narrowed by to be that.
double DrawnWidth(const PenObject& pen, const Affine& device) {
  return standin::CairoStrokeWidth(DeviceWidth(pen, device));
}
double Narrowed(const PenObject& pen, const Affine& device) {
  const double width = DeviceWidth(pen, device);
  return width > 0 ? DrawnWidth(pen, device) / width : 1;
}

// The miter limit the pen's joins are drawn with.
double MiterLimit(const PenObject& pen, const Affine& device) {
  return standin::CairoMiterLimit(pen.miterLimit, DrawnWidth(pen, device));
}

// How far a stroke of the pen can reach beyond its path, in device pixels.
double StrokeReach(const PenObject& pen, const Affine& device) {
  return DrawnWidth(pen, device) * 0.5 * std::max(MiterLimit(pen, device), 1.5) + 2;
}

// The device context's clip box, on a piece of the device whose origin is (originX, originY).
cairo_rectangle_t ClipArea(HDC hdc, int originX, int originY) {
  RECT clip = {};
  GetClipBox(hdc, &clip);
  return cairo_rectangle_t{double(clip.left) - originX, double(clip.top) - originY, double(clip.right) - clip.left,
                           double(clip.bottom) - clip.top};
}

// Fills (brush) or strokes (pen) the path on the graphics.
Status PaintPath(GraphicsObject& g, const PathObject& path, const BrushObject* brush, const PenObject* pen) {
  if (path.points.empty()) return Ok;
  const Affine device = DeviceMatrix(g);
  const std::vector<PointF> points = DevicePoints(path, device);
  double left = points[0].X, right = left, top = points[0].Y, bottom = top;
  for (const PointF& p : points) {
    left = std::min<double>(left, p.X);
    right = std::max<double>(right, p.X);
    top = std::min<double>(top, p.Y);
    bottom = std::max<double>(bottom, p.Y);
  }
  const double reach = pen ? StrokeReach(*pen, device) : 1;
  const bool smooth = g.smoothing == SmoothingModeAntiAlias || g.smoothing == SmoothingModeHighQuality;
  const bool dashed = pen && Dashed(*pen, device, points);
  // A long stroke is cut into pieces once, and a long fill's edges gathered once, in the first piece of the device
  // drawn, and drawn from them in each.
  std::unique_ptr<standin::CairoLongStroke> pieces;
  std::unique_ptr<standin::CairoLongFill> fill;
  bool taken = false;
  int firstX = 0, firstY = 0;
  return DrawOnDevice(g.hdc, left - reach, top - reach, right + reach, bottom + reach,
                      [&](cairo_t* cr, int originX, int originY, bool opaque) {
                        cairo_set_antialias(cr, smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
                        if (brush) {
                          SetColour(cr, opaque ? brush->color | 0xFF000000 : brush->color);
                          cairo_set_fill_rule(cr, path.fillMode == FillModeWinding ? CAIRO_FILL_RULE_WINDING
                                                                                   : CAIRO_FILL_RULE_EVEN_ODD);
                          if (!taken) {
                            // The fill's own rasteriser takes the points as they are, and samples as finely over all
                            // the device's pieces as the bound allows over the clip.
                            taken = true;
                            const cairo_rectangle_t area = ClipArea(g.hdc, originX, originY);
                            standin::LongPath figures;
                            figures.Reserve(points.size());
                            MakeFigures(points, path.types, originX, originY, figures);
                            fill = standin::TakeLongFill(cr, figures, &area);
                            firstX = originX;
                            firstY = originY;
                          }
                          if (fill) {
                            fill->Fill(cr, originX - firstX, originY - firstY);
                          } else {
                            AddFigures(cr, points, path.types, originX, originY);
                            cairo_fill(cr);
                          }
                          return true;
                        }
                        if (!pieces) AddFigures(cr, points, path.types, originX, originY);
                        // A pen of world units takes the world transform (the path itself is already on the
                        // device), divided by its stretch: cairo then strokes in a space of about device pixels,
                        // the pen's width and dashes that much longer. (cairo draws dashes of a few
                        // thousandths of its unit solid.)
                        double stretch = 1;
                        if (pen->unit == UnitWorld) {
                          stretch = MatrixStretch(device);
                          cairo_matrix_t m;
                          cairo_matrix_init(&m, device.m[0] / stretch, device.m[1] / stretch, device.m[2] / stretch,
                                            device.m[3] / stretch, device.m[4] - originX, device.m[5] - originY);
                          cairo_matrix_t inverse = m;
                          if (!(stretch > 0) || cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS)
                            return true;  // a flat world
                          cairo_set_matrix(cr, &m);
                        }
                        SetColour(cr, opaque ? pen->color | 0xFF000000 : pen->color);
                        SetPen(cr, *pen, dashed, Narrowed(*pen, device) * stretch, MiterLimit(*pen, device));
                        if (!taken) {
                          // Sampled as finely over all the device's pieces as the bound allows over the clip.
                          taken = true;
                          const cairo_rectangle_t area = ClipArea(g.hdc, originX, originY);
                          pieces = standin::TakeLongStroke(cr, &area);
                          firstX = originX;
                          firstY = originY;
                        }
                        if (pieces)
                          pieces->Stroke(cr, originX - firstX, originY - firstY);
                        else
                          standin::CairoStroke(cr);
                        return true;
                      },
                      (brush ? brush->color : pen->color) >> 24);
}

bool Finite(REAL v) { return std::isfinite(v); }

// Whether the point types make figures: each Bézier segment has its three points.
bool ValidTypes(const BYTE* types, INT count) {
  INT bezierRun = 0;
  for (INT i = 0; i < count; ++i) {
    const int kind = types[i] & PathPointTypePathTypeMask;
    if (kind != PathPointTypeStart && kind != PathPointTypeLine && kind != PathPointTypeBezier) return false;
    if (kind == PathPointTypeBezier) {
      ++bezierRun;
    } else {
      if (bezierRun % 3) return false;
      bezierRun = 0;
    }
    // A Bézier segment is closed only at its end point.
    if ((types[i] & PathPointTypeCloseSubpath) && kind == PathPointTypeBezier && bezierRun % 3) return false;
  }
  return bezierRun % 3 == 0;
}

template <class T>
Status Create(T* object, Kind kind, T** out) {
  if (!object) return OutOfMemory;
  Add(object, kind);
  *out = object;
  return Ok;
}

// The values as text, the first 16 of them.
void Describe(const std::vector<REAL>& values, std::string* text) {
  char item[32];
  for (size_t i = 0; i < values.size() && i < 16; ++i) {
    std::snprintf(item, sizeof(item), i ? ",%g" : "%g", static_cast<double>(values[i]));
    *text += item;
  }
  if (values.size() > 16) *text += ",...";
}

}  // namespace

}  // namespace gdip

using gdip::Find;
using gdip::Kind;
using gdip::Traced;

extern "C" GpStatus WINAPI Gdiplus::GdipCreatePath2(const GpPointF* points, const BYTE* types, INT count,
                                                    GpFillMode fillMode, GpPath** path) {
  if (!path) return Traced(InvalidParameter, "GdipCreatePath2()");
  *path = nullptr;
  if (count < 0 || (count > 0 && (!points || !types)) || (fillMode != FillModeAlternate && fillMode != FillModeWinding))
    return Traced(InvalidParameter, "GdipCreatePath2(%d)", count);
  for (INT i = 0; i < count; ++i)
    if (!gdip::Finite(points[i].X) || !gdip::Finite(points[i].Y)) return Traced(InvalidParameter, "GdipCreatePath2(%d)", count);
  if (!gdip::ValidTypes(types, count)) return Traced(InvalidParameter, "GdipCreatePath2(%d)", count);
  gdip::PathObject* p = new (std::nothrow) gdip::PathObject;
  if (!p) return Traced(OutOfMemory, "GdipCreatePath2(%d)", count);
  p->points.assign(points, points + count);
  p->types.assign(types, types + count);
  p->fillMode = fillMode;
  gdip::Add(static_cast<GpPath*>(p), Kind::Path);
  *path = p;
  double left = 0, top = 0, right = 0, bottom = 0;
  for (INT i = 0; i < count; ++i) {
    left = i ? std::min<double>(left, points[i].X) : points[i].X;
    right = i ? std::max<double>(right, points[i].X) : points[i].X;
    top = i ? std::min<double>(top, points[i].Y) : points[i].Y;
    bottom = i ? std::max<double>(bottom, points[i].Y) : points[i].Y;
  }
  return Traced(Ok, "GdipCreatePath2(%d,%d;%g,%g,%g,%g)", count, static_cast<int>(fillMode), left, top, right, bottom);
}

extern "C" GpStatus WINAPI Gdiplus::GdipDeletePath(GpPath* path) {
  if (!gdip::Remove(path, Kind::Path)) return Traced(InvalidParameter, "GdipDeletePath()");
  delete static_cast<gdip::PathObject*>(path);
  return Traced(Ok, "GdipDeletePath()");
}

extern "C" GpStatus WINAPI Gdiplus::GdipSetPathFillMode(GpPath* path, GpFillMode fillMode) {
  gdip::PathObject* p = Find<gdip::PathObject>(path, Kind::Path);
  if (!p || (fillMode != FillModeAlternate && fillMode != FillModeWinding))
    return Traced(InvalidParameter, "GdipSetPathFillMode(%d)", static_cast<int>(fillMode));
  p->fillMode = fillMode;
  return Traced(Ok, "GdipSetPathFillMode(%d)", static_cast<int>(fillMode));
}

extern "C" GpStatus WINAPI Gdiplus::GdipCreateSolidFill(ARGB color, GpSolidFill** brush) {
  if (!brush) return Traced(InvalidParameter, "GdipCreateSolidFill()");
  *brush = nullptr;
  gdip::BrushObject* b = new (std::nothrow) gdip::BrushObject;
  if (!b) return Traced(OutOfMemory, "GdipCreateSolidFill(0x%08x)", color);
  b->color = color;
  gdip::Add(static_cast<GpBrush*>(b), Kind::Brush);
  *brush = b;
  return Traced(Ok, "GdipCreateSolidFill(0x%08x)", color);
}

extern "C" GpStatus WINAPI Gdiplus::GdipDeleteBrush(GpBrush* brush) {
  if (!gdip::Remove(brush, Kind::Brush)) return Traced(InvalidParameter, "GdipDeleteBrush()");
  delete static_cast<gdip::BrushObject*>(brush);
  return Traced(Ok, "GdipDeleteBrush()");
}

extern "C" GpStatus WINAPI Gdiplus::GdipFillPath(GpGraphics* graphics, GpBrush* brush, GpPath* path) {
  gdip::GraphicsObject* g = gdip::FindGraphics(graphics);
  gdip::BrushObject* b = Find<gdip::BrushObject>(brush, Kind::Brush);
  gdip::PathObject* p = Find<gdip::PathObject>(path, Kind::Path);
  if (!g || !b || !p) return Traced(InvalidParameter, "GdipFillPath()");
  return Traced(gdip::PaintPath(*g, *p, b, nullptr), "GdipFillPath(0x%08x,%d)", b->color,
                static_cast<int>(p->fillMode));
}

extern "C" GpStatus WINAPI Gdiplus::GdipCreatePen1(ARGB color, REAL width, GpUnit unit, GpPen** pen) {
  if (!pen) return Traced(InvalidParameter, "GdipCreatePen1()");
  *pen = nullptr;
  const double w = width;
  if (!(width >= 0) || !std::isfinite(width))
    return Traced(InvalidParameter, "GdipCreatePen1(0x%08x,%g,%d)", color, w, static_cast<int>(unit));
  // Pens measured in the page's other units are not drawn here.
  if (unit != UnitWorld && unit != UnitPixel)
    return Traced(NotImplemented, "GdipCreatePen1(0x%08x,%g,%d)", color, w, static_cast<int>(unit));
  gdip::PenObject* p = new (std::nothrow) gdip::PenObject;
  if (!p) return Traced(OutOfMemory, "GdipCreatePen1(0x%08x,%g,%d)", color, w, static_cast<int>(unit));
  p->color = color;
  p->width = width;
  p->unit = unit;
  gdip::Add(static_cast<GpPen*>(p), Kind::Pen);
  *pen = p;
  return Traced(Ok, "GdipCreatePen1(0x%08x,%g,%d)", color, w, static_cast<int>(unit));
}

extern "C" GpStatus WINAPI Gdiplus::GdipDeletePen(GpPen* pen) {
  if (!gdip::Remove(pen, Kind::Pen)) return Traced(InvalidParameter, "GdipDeletePen()");
  delete static_cast<gdip::PenObject*>(pen);
  return Traced(Ok, "GdipDeletePen()");
}

extern "C" GpStatus WINAPI Gdiplus::GdipSetPenLineCap197819(GpPen* pen, GpLineCap startCap, GpLineCap endCap,
                                                            GpDashCap dashCap) {
  gdip::PenObject* p = Find<gdip::PenObject>(pen, Kind::Pen);
  auto known = [](LineCap cap) { return cap >= LineCapFlat && cap <= LineCapTriangle; };
  if (!p || !known(startCap) || !known(endCap) ||
      (dashCap != DashCapFlat && dashCap != DashCapRound && dashCap != DashCapTriangle))
    return Traced(InvalidParameter, "GdipSetPenLineCap197819(%d,%d,%d)", static_cast<int>(startCap),
                  static_cast<int>(endCap), static_cast<int>(dashCap));
  // One cap at both ends, and no triangles: that is what this stand-in draws.
  if (startCap != endCap || startCap == LineCapTriangle || dashCap == DashCapTriangle)
    return Traced(NotImplemented, "GdipSetPenLineCap197819(%d,%d,%d)", static_cast<int>(startCap),
                  static_cast<int>(endCap), static_cast<int>(dashCap));
  p->startCap = startCap;
  p->endCap = endCap;
  p->dashCap = dashCap;
  return Traced(Ok, "GdipSetPenLineCap197819(%d,%d,%d)", static_cast<int>(startCap),
                  static_cast<int>(endCap), static_cast<int>(dashCap));
}

extern "C" GpStatus WINAPI Gdiplus::GdipSetPenLineJoin(GpPen* pen, GpLineJoin lineJoin) {
  gdip::PenObject* p = Find<gdip::PenObject>(pen, Kind::Pen);
  if (!p || lineJoin < LineJoinMiter || lineJoin > LineJoinMiterClipped)
    return Traced(InvalidParameter, "GdipSetPenLineJoin(%d)", static_cast<int>(lineJoin));
  p->join = lineJoin;
  return Traced(Ok, "GdipSetPenLineJoin(%d)", static_cast<int>(lineJoin));
}

extern "C" GpStatus WINAPI Gdiplus::GdipSetPenMiterLimit(GpPen* pen, REAL miterLimit) {
  gdip::PenObject* p = Find<gdip::PenObject>(pen, Kind::Pen);
  const double limit = miterLimit;
  if (!p || !std::isfinite(miterLimit)) return Traced(InvalidParameter, "GdipSetPenMiterLimit(%g)", limit);
  // Limits below 1 act as 1.
  p->miterLimit = std::max(1.0f, miterLimit);
  return Traced(Ok, "GdipSetPenMiterLimit(%g)", limit);
}

extern "C" GpStatus WINAPI Gdiplus::GdipSetPenDashArray(GpPen* pen, const REAL* dashes, INT count) {
  gdip::PenObject* p = Find<gdip::PenObject>(pen, Kind::Pen);
  bool valid = p && dashes && count > 0;
  for (INT i = 0; valid && i < count; ++i) valid = dashes[i] > 0 && std::isfinite(dashes[i]);
  std::string text;
  if (dashes && count > 0) gdip::Describe(std::vector<REAL>(dashes, dashes + std::min(count, 17)), &text);
  if (!valid) return Traced(InvalidParameter, "GdipSetPenDashArray(%d;%s)", count, text.c_str());
  p->dashes.assign(dashes, dashes + count);
  return Traced(Ok, "GdipSetPenDashArray(%d;%s)", count, text.c_str());
}

extern "C" GpStatus WINAPI Gdiplus::GdipSetPenDashOffset(GpPen* pen, REAL offset) {
  gdip::PenObject* p = Find<gdip::PenObject>(pen, Kind::Pen);
  const double value = offset;
  if (!p || !std::isfinite(offset)) return Traced(InvalidParameter, "GdipSetPenDashOffset(%g)", value);
  p->dashOffset = offset;
  return Traced(Ok, "GdipSetPenDashOffset(%g)", value);
}

extern "C" GpStatus WINAPI Gdiplus::GdipDrawPath(GpGraphics* graphics, GpPen* pen, GpPath* path) {
  gdip::GraphicsObject* g = gdip::FindGraphics(graphics);
  gdip::PenObject* p = Find<gdip::PenObject>(pen, Kind::Pen);
  gdip::PathObject* a = Find<gdip::PathObject>(path, Kind::Path);
  if (!g || !p || !a) return Traced(InvalidParameter, "GdipDrawPath()");
  return Traced(gdip::PaintPath(*g, *a, nullptr, p), "GdipDrawPath(0x%08x,%zu)", p->color, a->points.size());
}

extern "C" GpStatus WINAPI Gdiplus::GdipDrawLineI(GpGraphics* graphics, GpPen* pen, INT x1, INT y1, INT x2, INT y2) {
  gdip::GraphicsObject* g = gdip::FindGraphics(graphics);
  gdip::PenObject* p = Find<gdip::PenObject>(pen, Kind::Pen);
  if (!g || !p) return Traced(InvalidParameter, "GdipDrawLineI(%d,%d,%d,%d)", x1, y1, x2, y2);
  gdip::PathObject line;
  line.points = {PointF{REAL(x1), REAL(y1)}, PointF{REAL(x2), REAL(y2)}};
  line.types = {PathPointTypeStart, PathPointTypeLine};
  return Traced(gdip::PaintPath(*g, line, nullptr, p), "GdipDrawLineI(%d,%d,%d,%d)", x1, y1, x2, y2);
}

extern "C" GpStatus WINAPI Gdiplus::GdipCreateMatrix2(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy,
                                                      GpMatrix** matrix) {
  if (!matrix) return Traced(InvalidParameter, "GdipCreateMatrix2()");
  *matrix = nullptr;
  const REAL values[6] = {m11, m12, m21, m22, dx, dy};
  for (REAL v : values)
    if (!std::isfinite(v)) return Traced(InvalidParameter, "GdipCreateMatrix2()");
  gdip::MatrixObject* m = new (std::nothrow) gdip::MatrixObject;
  if (!m) return Traced(OutOfMemory, "GdipCreateMatrix2()");
  for (int i = 0; i < 6; ++i) m->affine.m[i] = values[i];
  gdip::Add(static_cast<GpMatrix*>(m), Kind::Matrix);
  *matrix = m;
  return Traced(Ok, "GdipCreateMatrix2(%g,%g,%g,%g,%g,%g)", double(m11), double(m12), double(m21), double(m22),
                double(dx), double(dy));
}

extern "C" GpStatus WINAPI Gdiplus::GdipDeleteMatrix(GpMatrix* matrix) {
  if (!gdip::Remove(matrix, Kind::Matrix)) return Traced(InvalidParameter, "GdipDeleteMatrix()");
  delete static_cast<gdip::MatrixObject*>(matrix);
  return Traced(Ok, "GdipDeleteMatrix()");
}

extern "C" GpStatus WINAPI Gdiplus::GdipSetWorldTransform(GpGraphics* graphics, GpMatrix* matrix) {
  gdip::GraphicsObject* g = gdip::FindGraphics(graphics);
  gdip::MatrixObject* m = Find<gdip::MatrixObject>(matrix, Kind::Matrix);
  if (!g || !m) return Traced(InvalidParameter, "GdipSetWorldTransform()");
  g->world = m->affine;
  return Traced(Ok, "GdipSetWorldTransform()");
}

extern "C" GpStatus WINAPI Gdiplus::GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode smoothingMode) {
  gdip::GraphicsObject* g = gdip::FindGraphics(graphics);
  if (!g || smoothingMode < SmoothingModeDefault || smoothingMode > SmoothingModeAntiAlias)
    return Traced(InvalidParameter, "GdipSetSmoothingMode(%d)", static_cast<int>(smoothingMode));
  // The default and high speed draw without anti-aliasing, high quality with it.
  if (smoothingMode == SmoothingModeDefault || smoothingMode == SmoothingModeHighSpeed)
    g->smoothing = SmoothingModeNone;
  else if (smoothingMode == SmoothingModeHighQuality)
    g->smoothing = SmoothingModeAntiAlias;
  else
    g->smoothing = smoothingMode;
  return Traced(Ok, "GdipSetSmoothingMode(%d)", static_cast<int>(smoothingMode));
}
