// Engine paths filled and stroked through the GDI+ flat interface bound in the platform data.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tvcrt/tv_basic_array.h"
#include "tvcrt/tv_memmgr.h"
#include "tvge/ge/tv_path.h"
#include "tvge/ge/tv_path_stage.h"
#include "tvge/windows/tv_gdi_path.h"
#include "tvge/windows/tv_win32_platform.h"

using namespace Gdiplus;

namespace {

// Fill mode bits that GDI+ drawing reads besides the fill rule.
constexpr int kFillRuleMask = 0x03;
constexpr int kKeepSmoothing = 0x04;
constexpr int kNoMinimumWidth = 0x40;
constexpr int kNoSmoothing = 0x200;

// What DrawPath makes, released on every way out.
struct GdipObjects {
  explicit GdipObjects(const CGdiplusExt& ext) : gdiplus(ext) {}
  ~GdipObjects() {
    if (pen) TV_GDIP(gdiplus, GdipDeletePen)(pen);
    if (path) TV_GDIP(gdiplus, GdipDeletePath)(path);
    if (points) TV_Free(points, 0);
    if (types) TV_Free(types, 0);
    if (matrix) TV_GDIP(gdiplus, GdipDeleteMatrix)(matrix);
    if (graphics) TV_GDIP(gdiplus, GdipDeleteGraphics)(graphics);
  }
  GdipObjects(const GdipObjects&) = delete;
  GdipObjects& operator=(const GdipObjects&) = delete;

  const CGdiplusExt& gdiplus;
  GpGraphics* graphics = nullptr;
  GpMatrix* matrix = nullptr;
  PointF* points = nullptr;
  BYTE* types = nullptr;
  GpPath* path = nullptr;
  GpPen* pen = nullptr;
};

// The step along the user x axis that is a hundredth of a device pixel long, whatever the matrix's scale.
float ZeroStep(const CTV_Matrix* matrix) {
  const double unit = matrix ? std::hypot(static_cast<double>(matrix->a), static_cast<double>(matrix->b)) : 1;
  return unit > 0 && std::isfinite(unit) ? static_cast<float>(0.01 / unit) : 0.01f;
}

// Device coordinates beyond GDI+'s limit are brought in to it where the path is drawn in device pixels.
float Limited(float v) {
  const float limit = static_cast<float>(kTVRoadGdiplus.coordinate_limit);
  if (v > limit) return limit;
  if (v < -limit) return -limit;
  return v;
}

}  // namespace

bool TV_FindNearPointPair(const PointF* points, const CTV_Matrix* matrix, int* pair_index, PointF* first) {
  static const int kPairs[3][2] = {{1, 2}, {0, 2}, {0, 1}};
  for (int i = 0; i < 3; ++i) {
    float x1 = points[kPairs[i][0]].X, y1 = points[kPairs[i][0]].Y;
    float x2 = points[kPairs[i][1]].X, y2 = points[kPairs[i][1]].Y;
    if (matrix) {
      matrix->TransformPoint(x1, y1);
      matrix->TransformPoint(x2, y2);
    }
    const float dx = x1 - x2, dy = y1 - y2;
    if (dx * dx + dy * dy < 2.25f) {
      *pair_index = i;
      *first = points[kPairs[i][0]];
      return true;
    }
  }
  return false;
}

GpSolidFill* TV_CreateGdipSolidFill(const CGdiplusExt& gdiplus, uint32_t argb) {
  GpSolidFill* brush = nullptr;
  TV_GDIP(gdiplus, GdipCreateSolidFill)(argb, &brush);
  return brush;
}

namespace {

// The pen's width in user units: the line width, unless no_minimum is set at least one device pixel across every
// line it draws, which is a pixel the way the matrix stretches least. (Under a matrix that stretches every way
// alike, its one stretch, taken as it always has been; a pen that would be drawn in device pixels,
// TV_GdipHairlineOnDevice, keeps the width of one pixel where the matrix stretches most, for its dashes.)
float PenWidth(const CTV_GraphStateData& graph_state, const CTV_Matrix* matrix, int no_minimum) {
  float width = graph_state.m_LineWidth;
  if (!no_minimum) {
    float pixel = 1.0f;
    if (matrix) {
      double across = TV_MatrixStretch(matrix);
      if (!TV_MatrixStretchesAlike(matrix) && !TV_GdipHairlineOnDevice(graph_state, matrix, no_minimum))
        across = TV_MatrixLeastStretch(matrix);
      if (across > 0 && std::isfinite(across)) pixel = static_cast<float>(1 / across);
    }
    if (!(width >= pixel)) width = pixel;
  }
  return width;
}

// Round and square caps reach half a width beyond each end of every dash.
bool Extends(const CTV_GraphStateData& graph_state) { return graph_state.m_LineCap == 1 || graph_state.m_LineCap == 2; }

// The dash pattern in pen widths of a pen `unit` wide, as GDI+ takes it: pairs with an empty dash or gap merged
// into their neighbours, dashes lengthened by the caps. Writes the pairs into dashes (room for the dash count
// rounded up to even) and returns their count; a pattern of gaps alone shows nothing.
int32_t PenPattern(const CTV_GraphStateData& graph_state, float unit, bool extend, float* dashes, bool* shows_nothing) {
  const int32_t dash_count = graph_state.m_DashCount;
  int32_t written = 0;
  // Pairs with an empty dash or gap before the first whole pair wait for it; when none comes, what they add up
  // to is the pattern.
  float pending_on = 0, pending_off = 0;
  for (int32_t i = 0; i < dash_count; i += 2) {
    float on = graph_state.m_DashArray[i] / unit;
    float off = (i + 1 < dash_count ? graph_state.m_DashArray[i + 1] : graph_state.m_DashArray[i]) / unit;
    if (on + off <= 2e-5f) on = off = 0.1f;
    if (extend) {
      off = off >= 1 ? off - 1 : 0;
      on += 1;
    }
    if (on == 0 || off == 0) {
      // An empty dash or gap joins the neighbouring pair.
      if (written) {
        dashes[written - 2] += on;
        dashes[written - 1] += off;
      } else {
        pending_on += on;
        pending_off += off;
      }
      continue;
    }
    dashes[written++] = on + pending_on;
    dashes[written++] = off + pending_off;
    pending_on = pending_off = 0;
  }
  *shows_nothing = false;
  if (!written) {
    if (pending_on > 0 && pending_off > 0) {
      dashes[written++] = pending_on;
      dashes[written++] = pending_off;
    }
    // Without a gap the line is solid; without a dash nothing of it shows.
    *shows_nothing = !(pending_on > 0);
  }
  return written;
}

// The offset of the pattern at the start of a line, in pen widths: the phase less the half width that the caps
// reach back.
float PenOffset(const CTV_GraphStateData& graph_state, float unit, bool extend) {
  float offset = graph_state.m_DashPhase / unit;
  if (extend) offset = offset < 0.5f ? 0 : offset - 0.5f;
  return offset;
}

}  // namespace

GpPen* TV_CreateGdipPen(const CGdiplusExt& gdiplus, const CTV_GraphStateData& graph_state, const CTV_Matrix* matrix,
                        uint32_t argb, int no_minimum) {
  const float width = PenWidth(graph_state, matrix, no_minimum);
  const bool extend = Extends(graph_state);

  // The dash pattern in pen widths, worked out before the pen is made: a pattern of gaps alone shows nothing of
  // the line, and its pen is made transparent.
  const int32_t dash_count = TV_DashCount(graph_state);
  float* dashes = nullptr;
  int32_t written = 0;
  bool shows_nothing = false;
  // GDI+ measures dashes in pen widths.
  const float unit = width > 0 ? width : 1.0f;
  if (dash_count) {
    const uint32_t even = static_cast<uint32_t>((int64_t(dash_count) + 1) / 2 * 2);
    dashes = static_cast<float*>(TV_Alloc(even, sizeof(float), 0));
    if (!dashes) return nullptr;
    written = PenPattern(graph_state, unit, extend, dashes, &shows_nothing);
  }

  GpPen* pen = nullptr;
  TV_GDIP(gdiplus, GdipCreatePen1)(shows_nothing ? argb & 0x00FFFFFF : argb, width, UnitWorld, &pen);
  if (!pen) {
    if (dashes) TV_Free(dashes, 0);
    return nullptr;
  }

  LineCap cap = LineCapFlat;
  DashCap dash_cap = DashCapFlat;
  if (graph_state.m_LineCap == 1) {
    cap = LineCapRound;
    dash_cap = DashCapRound;
  } else if (graph_state.m_LineCap == 2) {
    cap = LineCapSquare;
  }
  TV_GDIP(gdiplus, GdipSetPenLineCap197819)(pen, cap, cap, dash_cap);

  LineJoin join = LineJoinMiterClipped;
  if (graph_state.m_LineJoin == 1)
    join = LineJoinRound;
  else if (graph_state.m_LineJoin == 2)
    join = LineJoinBevel;
  TV_GDIP(gdiplus, GdipSetPenLineJoin)(pen, join);

  if (dash_count) {
    if (written) TV_GDIP(gdiplus, GdipSetPenDashArray)(pen, dashes, written);
    TV_GDIP(gdiplus, GdipSetPenDashOffset)(pen, PenOffset(graph_state, unit, extend));
    TV_Free(dashes, 0);
  }
  TV_GDIP(gdiplus, GdipSetPenMiterLimit)(pen, graph_state.m_MiterLimit);
  return pen;
}

float TV_GdipPenWidth(const CTV_GraphStateData& graph_state, const CTV_Matrix* matrix, int no_minimum) {
  return PenWidth(graph_state, matrix, no_minimum);
}

bool TV_GdipHairlineOnDevice(const CTV_GraphStateData& graph_state, const CTV_Matrix* matrix, int no_minimum) {
  if (no_minimum || !matrix) return false;
  const double most = TV_MatrixStretch(matrix);
  if (!(most > 0) || !std::isfinite(most) || TV_MatrixStretchesAlike(matrix)) return false;
  // How thick the pen draws the line the matrix makes thickest and the one it makes thinnest, in pixels.
  const double width = std::fabs(static_cast<double>(graph_state.m_LineWidth));
  const double thickest = width * most, thinnest = width * TV_MatrixLeastStretch(matrix);
  if (thinnest >= 1) return false;
  // A pen widened to a pixel across the thinnest line is widened as much across every other: it draws the thickest
  // thickest / thinnest pixels thick; a hairline draws it one pixel thick. Whichever is nearer the thickness it
  // should have (at least a pixel) is taken, which is the nearer for every line between them too.
  if (!(thinnest > 0)) return true;
  return !(thickest / thinnest - thickest < std::max(thickest, 1.0) - 1);
}

bool TV_GdipDashPattern(const CTV_GraphStateData& graph_state, const CTV_Matrix* matrix, int no_minimum,
                        CTV_ArrayTemplate<double>* entries, double* phase, bool* dashed) {
  entries->RemoveAll();
  *dashed = false;
  const int32_t dash_count = TV_DashCount(graph_state);
  if (!dash_count) return true;
  const float width = PenWidth(graph_state, matrix, no_minimum);
  const float unit = width > 0 ? width : 1.0f;
  const bool extend = Extends(graph_state);
  const uint32_t even = static_cast<uint32_t>((int64_t(dash_count) + 1) / 2 * 2);
  float* dashes = static_cast<float*>(TV_Alloc(even, sizeof(float), 0));
  if (!dashes) return false;
  bool shows_nothing = false;
  const int32_t written = PenPattern(graph_state, unit, extend, dashes, &shows_nothing);
  // The dashes without what the caps add: each the caps' width shorter, its gap as much longer.
  const double cap = extend ? 1 : 0;
  bool good = true;
  for (int32_t i = 0; i + 1 < written && good; i += 2)
    good = entries->Add((dashes[i] - cap) * unit) && entries->Add((dashes[i + 1] + cap) * unit);
  TV_Free(dashes, 0);
  *phase = (PenOffset(graph_state, unit, extend) - cap / 2) * unit;
  *dashed = good && written > 0 && !shows_nothing;
  return good;
}

bool CGdiplusExt::DrawPath(HDC hdc, const CTV_PathData* path, const CTV_Matrix* path_matrix,
                           const CTV_GraphStateData* graph_state, uint32_t fill_argb, uint32_t stroke_argb,
                           int fill_mode, const float* dash_offsets) const {
  const int32_t n = path->GetPointCount();
  if (n <= 0) return true;
  // A hairline under a matrix that stretches one way more than another is drawn in device pixels, its points
  // mapped here, under a pen one pixel wide.
  const bool on_device = graph_state && TV_GdipHairlineOnDevice(*graph_state, path_matrix, fill_mode & kNoMinimumWidth);
  const CTV_Matrix* matrix = on_device ? nullptr : path_matrix;
  CTV_GraphStateData hairline;
  if (on_device) {
    hairline.Copy(*graph_state);
    hairline.m_LineWidth = 0;
    graph_state = &hairline;
  }
  // Whatever GDI+ cannot do here (a context it cannot draw on, a matrix it refuses, a drawing that fails) answers
  // false, so that GDI draws the path instead.
  GdipObjects made(*this);
  if (TV_GDIP(*this, GdipCreateFromHDC)(hdc, &made.graphics) != Ok) return false;
  TV_GDIP(*this, GdipSetPageUnit)(made.graphics, UnitPixel);
  TV_GDIP(*this, GdipSetPixelOffsetMode)(made.graphics, PixelOffsetModeHalf);
  made.points = static_cast<PointF*>(TV_Alloc(static_cast<uint32_t>(n), sizeof(PointF), 0));
  made.types = static_cast<BYTE*>(TV_Alloc(static_cast<uint32_t>(n), 1, 0));
  if (!made.points || !made.types) return false;

  // Under an identity or translating matrix the points are device pixels less the translation: far ones are
  // brought in to the coordinate limit there.
  const bool clamp = !matrix || TV_IsTranslationMatrix(*matrix);
  const float shift_x = matrix ? matrix->e : 0, shift_y = matrix ? matrix->f : 0;
  const TV_PATHPOINT* source = path->GetPoints();
  const float zero_step = ZeroStep(matrix);
  PointF* points = made.points;
  BYTE* types = made.types;
  int subpaths = 0;
  bool closed_seen = false;
  int32_t last_close = 0, subpath_start = 0;
  bool non_rectilinear = false;
  for (int32_t i = 0; i < n; ++i) {
    points[i].X = source[i].m_PointX;
    points[i].Y = source[i].m_PointY;
    if (on_device) path_matrix->TransformPoint(points[i].X, points[i].Y);
    if (clamp) {
      points[i].X = Limited(points[i].X + shift_x) - shift_x;
      points[i].Y = Limited(points[i].Y + shift_y) - shift_y;
    }
    const int32_t flag = source[i].m_Flag;
    switch (flag & TVPATH_MOVE) {
      case TVPATH_MOVE:
        types[i] = PathPointTypeStart;
        ++subpaths;
        closed_seen = false;
        subpath_start = i;
        break;
      case TVPATH_BEZIER:
        types[i] = PathPointTypeBezier;
        non_rectilinear = true;
        break;
      default:
        types[i] = PathPointTypeLine;
        if (i == 0) break;
        if (source[i - 1].m_Flag == TVPATH_MOVE && (i == n - 1 || source[i + 1].m_Flag == TVPATH_MOVE) &&
            points[i].X == points[i - 1].X && points[i].Y == points[i - 1].Y) {
          // A lone zero-length segment still draws: it becomes a hundredth of a device pixel long.
          points[i].X += zero_step;
          continue;
        }
        if (!non_rectilinear && points[i].X != points[i - 1].X && points[i].Y != points[i - 1].Y)
          non_rectilinear = true;
        break;
    }
    if (flag & TVPATH_CLOSE) {
      // A subpath closes once, at its last close.
      if (closed_seen)
        types[last_close] &= static_cast<BYTE>(~PathPointTypeCloseSubpath);
      else
        closed_seen = true;
      types[i] |= PathPointTypeCloseSubpath;
      last_close = i;
      if (!non_rectilinear && points[i].X != points[subpath_start].X && points[i].Y != points[subpath_start].Y)
        non_rectilinear = true;
    }
  }

  const int rule = fill_mode & kFillRuleMask;
  // A line is wide when it is more than 2 pixels wide on the device, whatever the matrix's scale.
  const float units = matrix ? (matrix->GetXUnit() + matrix->GetYUnit()) * 0.5f : 1.0f;
  const bool wide = graph_state && graph_state->m_LineWidth * units > 2.0f;
  if (fill_mode & kNoSmoothing) {
    TV_GDIP(*this, GdipSetSmoothingMode)(made.graphics, SmoothingModeNone);
  } else if (!(fill_mode & kKeepSmoothing) && (non_rectilinear || rule != 0 || wide)) {
    TV_GDIP(*this, GdipSetSmoothingMode)(made.graphics, SmoothingModeAntiAlias);
  }

  int pair = 0;
  PointF first;
  if (n == 4 && !graph_state && TV_FindNearPointPair(points, matrix, &pair, &first)) {
    // Two corners of a triangle within a pixel and a half: it is drawn as a one-pixel line in the fill colour,
    // between the device pixels its points lie on (whatever the matrix's scale).
    float x1 = points[pair].X, y1 = points[pair].Y, x2 = first.X, y2 = first.Y;
    if (matrix) {
      matrix->TransformPoint(x1, y1);
      matrix->TransformPoint(x2, y2);
    }
    TV_GDIP(*this, GdipCreatePen1)(fill_argb, 1.0f, UnitPixel, &made.pen);
    return TV_GDIP(*this, GdipDrawLineI)(made.graphics, made.pen, TVSYS_round(x1), TVSYS_round(y1), TVSYS_round(x2),
                                         TVSYS_round(y2)) == Ok;
  }

  if (matrix) {
    // The points stay in user space; GDI+ maps them.
    if (TV_GDIP(*this, GdipCreateMatrix2)(matrix->a, matrix->b, matrix->c, matrix->d, matrix->e, matrix->f,
                                          &made.matrix) != Ok ||
        TV_GDIP(*this, GdipSetWorldTransform)(made.graphics, made.matrix) != Ok)
      return false;
  }

  const FillMode gdip_fill = rule == 1 ? FillModeAlternate : FillModeWinding;
  TV_GDIP(*this, GdipCreatePath2)(points, types, n, gdip_fill, &made.path);
  if (!made.path) return false;
  if (graph_state && stroke_argb != 0) {
    // Made before anything is drawn: a stroke that cannot be had leaves the whole path to GDI.
    made.pen = TV_CreateGdipPen(*this, *graph_state, matrix, stroke_argb, fill_mode & kNoMinimumWidth);
    if (!made.pen) return false;
  }
  if (rule != 0) {
    GpSolidFill* brush = TV_CreateGdipSolidFill(*this, fill_argb);
    TV_GDIP(*this, GdipSetPathFillMode)(made.path, gdip_fill);
    const Status filled = TV_GDIP(*this, GdipFillPath)(made.graphics, brush, made.path);
    if (brush) TV_GDIP(*this, GdipDeleteBrush)(brush);
    if (filled != Ok) return false;
  }
  if (made.pen) {
    // Where a dashed stroke's subpaths start in its pattern, given one by one: its offset in pen widths, less the
    // half width the caps reach back.
    const float unit = dash_offsets ? PenWidth(*graph_state, matrix, fill_mode & kNoMinimumWidth) : 1.0f;
    const float cap = dash_offsets && Extends(*graph_state) ? 0.5f : 0.0f;
    int32_t subpath_index = 0;
    auto set_offset = [&]() {
      if (dash_offsets) {
        TV_GDIP(*this, GdipSetPenDashOffset)(made.pen, dash_offsets[subpath_index] / (unit > 0 ? unit : 1.0f) + cap);
      }
      ++subpath_index;
    };
    if (subpaths <= 1 || (fill_mode & kTVGdipStrokeAsOne)) {
      set_offset();
      if (TV_GDIP(*this, GdipDrawPath)(made.graphics, made.pen, made.path) != Ok) return false;
    } else {
      // Each subpath on its own: a run ends before the next start point.
      for (int32_t start = 0; start < n;) {
        int32_t end = start + 1;
        while (end < n && (types[end] & PathPointTypePathTypeMask) != PathPointTypeStart) ++end;
        set_offset();
        GpPath* subpath = nullptr;
        TV_GDIP(*this, GdipCreatePath2)(points + start, types + start, end - start, gdip_fill, &subpath);
        const Status stroked = TV_GDIP(*this, GdipDrawPath)(made.graphics, made.pen, subpath);
        if (subpath) TV_GDIP(*this, GdipDeletePath)(subpath);
        if (stroked != Ok) return false;
        start = end;
      }
    }
  }
  return true;
}
