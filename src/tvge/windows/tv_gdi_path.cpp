// The vector operations of the GDI drivers: paths filled and stroked with GDI (or handed to GDI+), rectangle
// fills, one-pixel lines, clip paths, and lines clipped to the surface.
#include "tvge/windows/tv_gdi_path.h"

#include <cmath>
#include <initializer_list>

#include "tvcrt/tv_basic_array.h"
#include "tvcrt/tv_memmgr.h"
#include "tvge/ge/tv_blend.h"
#include "tvge/ge/tv_dib_convert.h"
#include "tvge/ge/tv_path.h"
#include "tvge/ge/tv_path_stage.h"
#include "tvge/windows/tv_gdi_driver.h"
#include "tvge/windows/tv_win32_platform.h"

namespace {

// Fill mode bits of DrawPath: the fill rule, a display path kept on GDI, stroke and fill in one GDI call.
constexpr int kFillRuleMask = 0x03;
constexpr int kFillKeepOnGdi = 0x04;
constexpr int kFillStrokeAndFill = 0x80;
constexpr int kFillNoMinimumWidth = 0x40;

// The fill colour's conversion marks its alpha flag word as a fill.
constexpr uint32_t kFillAlphaFlag = 0x1000000;

int AlphaOf(uint32_t argb) { return static_cast<int>(argb >> 24); }

COLORREF ColorRefOf(uint32_t argb) {
  int alpha;
  COLORREF color_ref;
  TV_ArgbToColorRef(argb, alpha, color_ref);
  return color_ref;
}

POINT DevicePoint(const TV_PATHPOINT& point, const CTV_Matrix* matrix) {
  float x = point.m_PointX, y = point.m_PointY;
  if (matrix) matrix->TransformPoint(x, y);
  return POINT{TVSYS_round(x), TVSYS_round(y)};
}

// TV_ClipLine, telling also whether the first point written is the corner the edge turns around.
int ClipLine(float x1, float y1, float x2, float y2, float left, float top, float right, float bottom, float* xs,
             float* ys, bool* corner) {
  float dx = x2 - x1, dy = y2 - y1;
  if (dx == 0) dx = x1 <= left ? 1e-30f : -1e-30f;
  if (dy == 0) dy = y1 <= top ? 1e-30f : -1e-30f;
  const float x_in = dx > 0 ? left : right, x_out = dx > 0 ? right : left;
  const float y_in = dy > 0 ? top : bottom, y_out = dy > 0 ? bottom : top;
  const float t_in_x = (x_in - x1) / dx, t_in_y = (y_in - y1) / dy;
  const float t_in1 = t_in_x < t_in_y ? t_in_x : t_in_y;
  const float t_in2 = t_in_x < t_in_y ? t_in_y : t_in_x;
  int n = 0;
  *corner = false;
  auto emit = [&](float x, float y) {
    xs[n] = x;
    ys[n] = y;
    ++n;
  };
  if (t_in1 > 1) return 0;
  if (t_in1 > 0) {
    emit(x_in, y_in);
    *corner = true;
  }
  if (t_in2 > 1) return n;
  const float t_out_x = (x_out - x1) / dx, t_out_y = (y_out - y1) / dy;
  const float t_out1 = t_out_x < t_out_y ? t_out_x : t_out_y;
  if (t_in2 <= 0 && t_out1 <= 0) return n;
  if (t_out1 < t_in2) {
    // The edge passes outside a corner.
    if (t_in_x <= t_in_y)
      emit(x_out, y_in);
    else
      emit(x_in, y_out);
    return n;
  }
  if (t_in2 > 0) {
    if (t_in_x <= t_in_y)
      emit(x1 + t_in_y * dx, y_in);
    else
      emit(x_in, y1 + t_in_x * dy);
  }
  if (t_out1 >= 1)
    emit(x2, y2);
  else if (t_out_x < t_out_y)
    emit(x_out, y1 + t_out_x * dy);
  else
    emit(x1 + t_out_y * dx, y_out);
  return n;
}

// The length of a dash of a GDI pen under the matrix: a whole number of device pixels, at least one.
uint32_t DashLength(float length, const CTV_Matrix* matrix) {
  if (matrix) length = matrix->TransformDistance(length);
  const int32_t rounded = TVSYS_round(length);
  return rounded > 0 ? static_cast<uint32_t>(rounded) : 1;
}

// A stroke's line state and its path as the road draws them, through the stage: GDI+ (its pen dashes in user units
// and takes an offset per subpath) or GDI (its pen dashes in whole device pixels from the start of each subpath,
// whatever the phase, so that a piece is led in; it takes at most 16 entries, an odd pattern as it is). A GDI pen's
// dash is as long whichever way a line runs: under a matrix that stretches one way more than another, which makes
// a dash longer along one line than along another, the stage dashes the stroke in user units.
class StagedStroke {
 public:
  StagedStroke(CTV_PathStage& stage, const CTV_PathData* path, const CTV_Matrix* matrix,
               const CTV_GraphStateData& graph_state, const TV_RECT& surface, int fill_mode, bool gdiplus)
      : m_Stage(stage) {
    TV_RoadDashes dashes;
    bool dashed = false;
    m_pState = &graph_state;
    const CTV_GraphStateData* road_state = &graph_state;
    if (gdiplus) {
      const int no_minimum = fill_mode & kFillNoMinimumWidth;
      if (!TV_GdipDashPattern(graph_state, matrix, no_minimum, &m_Entries, &dashes.phase, &dashed)) return;
      dashes.offsets = true;
      dashes.refused = TV_GdipHairlineOnDevice(graph_state, matrix, no_minimum);
      // A pen GDI+ widens to a pixel across every line reaches as far as it is wide, beyond the pixel the stage
      // takes any stroke to reach at least.
      const float width = TV_GdipPenWidth(graph_state, matrix, no_minimum);
      if (width > std::fabs(graph_state.m_LineWidth) && width * TV_MatrixStretch(matrix) > 1) {
        m_Road.Copy(graph_state);
        m_Road.m_LineWidth = width;
        road_state = &m_Road;
      }
    } else if (const int32_t count = TV_DashCount(graph_state)) {
      const double most = TV_MatrixStretch(matrix);
      const bool pen = !(most > 0 && std::isfinite(most)) || TV_MatrixStretchesAlike(matrix);
      // An odd count repeats, dashes and gaps swapping.
      for (int round = 0; round < (count % 2 ? 2 : 1); ++round) {
        for (int32_t i = 0; i < count; ++i) {
          const float entry = graph_state.m_DashArray[i];
          if (!m_Entries.Add(pen ? static_cast<double>(DashLength(entry, matrix)) : static_cast<double>(entry))) return;
        }
      }
      dashed = true;
      dashes.device = pen;
      dashes.refused = !pen;
      dashes.pen_entries = count;
      dashes.pen_phase = false;
      dashes.phase = pen && matrix ? matrix->TransformDistance(graph_state.m_DashPhase) : graph_state.m_DashPhase;
    }
    dashes.entries = m_Entries.GetData();
    dashes.count = m_Entries.GetSize();
    TV_StageRequest request;
    request.path = path;
    request.matrix = matrix;
    request.stroke = road_state;
    request.dashes = dashed ? &dashes : nullptr;
    request.clip = surface;
    request.road = gdiplus ? &kTVRoadGdiplus : &kTVRoadGdi;
    m_bGood = m_Stage.Run(request);
    if (m_bGood && dashed && !m_Stage.RoadDashes()) {
      // Dashed here, or too many dashes to draw: a solid pen.
      m_Solid.Copy(graph_state);
      m_Solid.m_DashCount = 0;
      m_pState = &m_Solid;
      m_bDashedHere = true;
    }
  }
  StagedStroke(const StagedStroke&) = delete;
  StagedStroke& operator=(const StagedStroke&) = delete;

  bool Good() const { return m_bGood; }
  const CTV_PathData* Path() const { return m_Stage.Path(); }
  const CTV_GraphStateData* State() const { return m_pState; }
  const float* Offsets() const { return m_Stage.Offsets(); }
  bool Staged() const { return m_Stage.Staged(); }
  bool Cut() const { return m_Stage.Cut(); }
  // The fill mode bits the stroke adds: its dashes drawn here are the subpaths of one stroke.
  int Mode() const { return m_bDashedHere ? CGdiplusExt::kTVGdipStrokeAsOne : 0; }

 private:
  CTV_ArrayTemplate<double> m_Entries;
  CTV_PathStage& m_Stage;
  CTV_GraphStateData m_Road;
  CTV_GraphStateData m_Solid;
  const CTV_GraphStateData* m_pState = nullptr;
  bool m_bGood = false;
  bool m_bDashedHere = false;
};

// A fill's path through the stage for the road, given the stage of its stroke when it is stroked too.
bool StageFill(CTV_PathStage* stage, const CTV_PathData* path, const CTV_Matrix* matrix, const TV_RECT& surface,
               bool gdiplus, const CTV_PathStage* stroke_stage = nullptr) {
  TV_StageRequest request;
  request.stroke_stage = stroke_stage;
  request.path = path;
  request.matrix = matrix;
  request.clip = surface;
  request.road = gdiplus ? &kTVRoadGdiplus : &kTVRoadGdi;
  return stage->Run(request);
}

// Selects a GDI object (when there is one) for the length of a drawing and deletes it afterwards.
class ScopedSelection {
 public:
  ScopedSelection(HDC hdc, HGDIOBJ object)
      : m_hDC(hdc), m_Object(object), m_Previous(object ? SelectObject(hdc, object) : nullptr) {}
  ~ScopedSelection() {
    if (!m_Object) return;
    if (m_Previous) SelectObject(m_hDC, m_Previous);
    DeleteObject(m_Object);
  }
  ScopedSelection(const ScopedSelection&) = delete;
  ScopedSelection& operator=(const ScopedSelection&) = delete;

 private:
  HDC m_hDC;
  HGDIOBJ m_Object;
  HGDIOBJ m_Previous;
};

}  // namespace

HPEN TV_CreateGdiPen(const CTV_GraphStateData& graph_state, const CTV_Matrix* matrix, uint32_t argb) {
  // The length a unit of the x axis takes on the device: |a| or |b| for a matrix that keeps the axes or swaps them,
  // and the scale of a turned one.
  double scale = 1;
  if (matrix) scale = std::hypot(static_cast<double>(matrix->a), static_cast<double>(matrix->b));
  double width = graph_state.m_LineWidth * scale;
  if (!(width >= 1)) width = 1;  // also for a width that is not a number

  DWORD style = PS_GEOMETRIC;
  const int32_t dash_count = TV_DashCount(graph_state);
  if (dash_count) style |= PS_USERSTYLE;
  switch (graph_state.m_LineCap) {
    case 1:
      style |= PS_ENDCAP_ROUND;
      break;
    case 2:
      style |= PS_ENDCAP_SQUARE;
      break;
    default:
      style |= PS_ENDCAP_FLAT;
      break;
  }
  switch (graph_state.m_LineJoin) {
    case 1:
      style |= PS_JOIN_ROUND;
      break;
    case 2:
      style |= PS_JOIN_BEVEL;
      break;
    default:
      style |= PS_JOIN_MITER;
      break;
  }
  const LOGBRUSH brush = {BS_SOLID, ColorRefOf(argb), 0};

  // GDI takes dash lengths as 32-bit counts of device pixels; a dash that rounds to nothing keeps one pixel.
  uint32_t* dashes = nullptr;
  if (dash_count) {
    dashes = static_cast<uint32_t*>(TV_Alloc(static_cast<uint32_t>(dash_count), sizeof(uint32_t), 0));
    if (!dashes) return nullptr;
    for (int32_t i = 0; i < dash_count; ++i) dashes[i] = DashLength(graph_state.m_DashArray[i], matrix);
  }
  // Rounded up to a whole number of pixels, less what the float numbers of a scaled width add to it by rounding
  // (a width of 3 / 3000 under a scale of 3000 is 3, not a hair more).
  const int32_t pen_width = TVSYS_SaturateToInt(std::ceil(width * (1 - 1e-6)));
  HPEN pen = ExtCreatePen(style, static_cast<DWORD>(pen_width), &brush, static_cast<DWORD>(dash_count), dashes);
  if (dashes) TV_Free(dashes, 0);
  return pen;
}

HBRUSH TV_CreateGdiBrush(uint32_t argb) { return CreateSolidBrush(ColorRefOf(argb)); }

void TV_SetPathToDC(const CTV_PathData* path, const CTV_Matrix* matrix, HDC hdc) {
  BeginPath(hdc);
  const TV_PATHPOINT* points = path->GetPoints();
  const int32_t n = path->GetPointCount();
  for (int32_t i = 0; i < n; ++i) {
    POINT p = DevicePoint(points[i], matrix);
    switch (points[i].m_Flag & TVPATH_MOVE) {
      case TVPATH_MOVE:
        MoveToEx(hdc, p.x, p.y, nullptr);
        break;
      case TVPATH_BEZIER: {
        // A segment cut short at the end of the path is left out.
        if (i + 2 >= n) break;
        const POINT bezier[3] = {p, DevicePoint(points[i + 1], matrix), DevicePoint(points[i + 2], matrix)};
        PolyBezierTo(hdc, bezier, 3);
        i += 2;
        break;
      }
      default:
        // A line back onto the point it starts from moves one pixel right so that it still marks a pixel.
        if (i > 0 && points[i].m_PointX == points[i - 1].m_PointX && points[i].m_PointY == points[i - 1].m_PointY &&
            p.x < INT32_MAX) {
          ++p.x;
        }
        LineTo(hdc, p.x, p.y);
        break;
    }
    if (i < n && (points[i].m_Flag & TVPATH_CLOSE)) CloseFigure(hdc);
  }
  EndPath(hdc);
}

int32_t TV_DashCount(const CTV_GraphStateData& graph_state) {
  return graph_state.m_DashArray && graph_state.m_DashCount > 0 ? graph_state.m_DashCount : 0;
}

bool TV_IsTranslationMatrix(const CTV_Matrix& matrix) {
  return matrix.a == 1 && matrix.b == 0 && matrix.c == 0 && matrix.d == 1;
}

int TV_ClipLine(float x1, float y1, float x2, float y2, float left, float top, float right, float bottom, float* xs,
                float* ys) {
  bool corner;
  return ClipLine(x1, y1, x2, y2, left, top, right, bottom, xs, ys, &corner);
}

bool CGdiDeviceDriver::DrawPath(const CTV_PathData* path, const CTV_Matrix* object_to_device,
                                const CTV_GraphStateData* graph_state, uint32_t fill_color, uint32_t stroke_color,
                                int fill_mode, int alpha_flag, CCodec_IccTransform* icc_transform, int blend_type) {
  if (blend_type != TVDIB_BLEND_NORMAL) return false;
  // A line width that is not a number strokes nothing.
  const bool filling = (fill_mode & kFillRuleMask) != 0;
  if (graph_state && std::isnan(graph_state->m_LineWidth)) {
    if (!filling) return true;
    graph_state = nullptr;
  }
  // GDI takes whole numbers, and GDI+ floats only within its coordinate limit: the fill and the stroke each go
  // through the stage, which keeps what shows in its place and a dashed stroke's pieces in phase. The road is
  // decided once, for the path as given, and the stage brings the path to that road; where GDI+ refuses a drawing,
  // GDI draws it, staged again for GDI.
  const TV_RECT surface = {0, 0, m_Width, m_Height};
  const bool gdi_first =
      GdiFirst(path, object_to_device, graph_state, fill_color, stroke_color, fill_mode, alpha_flag, icc_transform);
  CTV_PathStage& fill = m_FillStage;
  bool fill_drawn = false;
  for (const bool gdi : {gdi_first, true}) {
    bool refused = false;
    if (!graph_state) {
      if (filling && !StageFill(&fill, path, object_to_device, surface, !gdi)) return false;
      if (!DrawPathWithinBound(filling ? fill.Path() : path, filling ? fill.Matrix() : object_to_device, nullptr,
                               fill_color, stroke_color, fill_mode, alpha_flag, icc_transform, nullptr, gdi, &refused))
        return false;
      if (!refused) return true;
      continue;
    }
    const StagedStroke stroke(m_StrokeStage, path, object_to_device, *graph_state, surface, fill_mode, !gdi);
    if (!stroke.Good()) return false;
    const bool fill_now = filling && !fill_drawn;
    if (fill_now && !StageFill(&fill, path, object_to_device, surface, !gdi, &m_StrokeStage)) return false;
    // A fill and a stroke that at most lost the same subpaths that are not numbers share their path.
    const bool shared = fill_now && (fill.Path() == stroke.Path() ||
                                     (fill.Staged() && stroke.Staged() && !fill.Cut() && !stroke.Cut()));
    if (fill_now && !shared) {
      // The fill and the stroke have paths of their own: the fill goes first, as GDI draws them.
      if (!DrawPathWithinBound(fill.Path(), fill.Matrix(), nullptr, fill_color, stroke_color,
                               fill_mode & ~kFillStrokeAndFill, alpha_flag, icc_transform, nullptr, gdi, &refused))
        return false;
      if (refused) continue;
      fill_drawn = true;
    }
    const int mode = filling && !shared ? (fill_mode & ~(kFillRuleMask | kFillStrokeAndFill)) | stroke.Mode()
                                        : fill_mode | stroke.Mode();
    if (!DrawPathWithinBound(stroke.Path(), object_to_device, stroke.State(), fill_color, stroke_color, mode,
                             alpha_flag, icc_transform, stroke.Offsets(), gdi, &refused))
      return false;
    if (!refused) return true;
  }
  return true;
}

bool CGdiDeviceDriver::GdiFirst(const CTV_PathData* path, const CTV_Matrix* object_to_device,
                                const CTV_GraphStateData* graph_state, uint32_t fill_color, uint32_t stroke_color,
                                int fill_mode, int alpha_flag, CCodec_IccTransform* icc_transform) const {
  // Without GDI+ every path goes to GDI.
  if (!TV_GetGdiplusExt()) return true;
  const uint32_t fill = TV_ColorToArgb(fill_color, static_cast<uint32_t>(alpha_flag) | kFillAlphaFlag, icc_transform);
  const uint32_t stroke = TV_ColorToArgb(stroke_color, static_cast<uint32_t>(alpha_flag), icc_transform);
  const int fill_alpha = AlphaOf(fill), stroke_alpha = AlphaOf(stroke);
  const bool partial = (fill_alpha > 0 && fill_alpha < 255) || (graph_state && stroke_alpha > 0 && stroke_alpha < 255);
  const bool dashed = graph_state && TV_DashCount(*graph_state) != 0;
  // A GDI pen is round on the device, as wide as the line under the x axis's unit: under a matrix that stretches
  // one way more than another, a pen wider than a pixel is GDI+'s, which draws it under the matrix.
  const bool uneven = graph_state && !TV_MatrixStretchesAlike(object_to_device) &&
                      graph_state->m_LineWidth * TV_MatrixStretch(object_to_device) > 1;
  if (!partial && (m_DeviceClass == TVDC_PRINTER || (fill_mode & kFillKeepOnGdi)) && !dashed && !uneven) return true;
  // A one-pixel rectangle outline stays crisp on GDI.
  const int32_t point_count = path->GetPointCount();
  return (!object_to_device || TV_IsTranslationMatrix(*object_to_device)) && graph_state &&
         graph_state->m_LineWidth == 1.0f && (point_count == 4 || point_count == 5) && path->IsRect();
}

bool CGdiDeviceDriver::DrawPathWithinBound(const CTV_PathData* path, const CTV_Matrix* object_to_device,
                                           const CTV_GraphStateData* graph_state, uint32_t fill_color,
                                           uint32_t stroke_color, int fill_mode, int alpha_flag,
                                           CCodec_IccTransform* icc_transform, const float* dash_offsets,
                                           bool gdi_first, bool* refused) {
  const uint32_t fill = TV_ColorToArgb(fill_color, static_cast<uint32_t>(alpha_flag) | kFillAlphaFlag, icc_transform);
  const uint32_t stroke = TV_ColorToArgb(stroke_color, static_cast<uint32_t>(alpha_flag), icc_transform);
  const int fill_alpha = AlphaOf(fill);
  const int stroke_alpha = AlphaOf(stroke);
  const int rule = fill_mode & kFillRuleMask;
  const int32_t point_count = path->GetPointCount();
  if (point_count <= 0) return true;  // nothing to draw
  const CGdiplusExt* gdiplus = TV_GetGdiplusExt();

  if ((!graph_state || stroke == 0) && !gdiplus) {
    // A fill whose device box has no inner width or height is one line of pixels.
    CTV_FloatRect bounds = path->GetBoundingBox();
    if (object_to_device) object_to_device->TransformRect(bounds);
    const TV_RECT box = bounds.GetInnerRect();
    // Sides of the box may lie at the ends of the integers: they are compared, not subtracted.
    if (box.right <= box.left || box.bottom <= box.top) {
      if (rule == 0 || fill_alpha == 0) return true;
      if (fill_alpha < 255) return false;  // GDI cannot draw it partly transparent
      if (box.right <= box.left)
        return DrawCosmeticLine(static_cast<float>(box.left), static_cast<float>(box.top), static_cast<float>(box.left),
                                static_cast<float>(box.bottom) + 1, fill, 0, nullptr, 0);
      return DrawCosmeticLine(static_cast<float>(box.left), static_cast<float>(box.top),
                              static_cast<float>(box.right) + 1, static_cast<float>(box.top), fill, 0, nullptr, 0);
    }
  }

  const bool partial = (fill_alpha > 0 && fill_alpha < 255) || (graph_state && stroke_alpha > 0 && stroke_alpha < 255);
  if (!gdiplus) {
    if (partial) return false;
  } else if (!gdi_first) {
    if (!gdiplus->DrawPath(m_hDC, path, object_to_device, graph_state, fill, stroke, fill_mode, dash_offsets))
      *refused = true;
    return true;
  }

  // GDI draws the colours opaque; their alpha only decides whether something is drawn.
  HPEN pen = nullptr;
  if (graph_state && stroke_alpha != 0) {
    SetMiterLimit(m_hDC, graph_state->m_MiterLimit, nullptr);
    pen = TV_CreateGdiPen(*graph_state, object_to_device, stroke);
    if (!pen) return false;  // the stroke cannot be drawn as asked
  }
  ScopedSelection pen_scope(m_hDC, pen);
  HBRUSH brush = nullptr;
  if (rule != 0 && fill_alpha != 0) {
    SetPolyFillMode(m_hDC, rule);
    brush = TV_CreateGdiBrush(fill);
    if (!brush) return false;
  }
  ScopedSelection brush_scope(m_hDC, brush);

  if (pen && point_count == 2 && graph_state->m_DashCount != 0) {
    // A dashed line of two points on the surface: the pen draws the dashes. One that reaches beyond the surface is
    // stroked as a path, whose dashes start where the line starts, not where the surface cuts it.
    float x1 = path->GetPointX(0), y1 = path->GetPointY(0), x2 = path->GetPointX(1), y2 = path->GetPointY(1);
    if (object_to_device) {
      object_to_device->TransformPoint(x1, y1);
      object_to_device->TransformPoint(x2, y2);
    }
    const float width = static_cast<float>(m_Width), height = static_cast<float>(m_Height);
    auto on_surface = [&](float x, float y) { return x >= 0 && x <= width && y >= 0 && y <= height; };
    if (on_surface(x1, y1) && on_surface(x2, y2)) {
      DrawLine(x1, y1, x2, y2);
      return true;
    }
  }
  TV_SetPathToDC(path, object_to_device, m_hDC);
  if (pen && brush) {
    if (fill_mode & kFillStrokeAndFill) {
      StrokeAndFillPath(m_hDC);
    } else {
      FillPath(m_hDC);
      TV_SetPathToDC(path, object_to_device, m_hDC);
      StrokePath(m_hDC);
    }
  } else if (pen) {
    StrokePath(m_hDC);
  } else if (brush) {
    FillPath(m_hDC);
  }
  return true;
}

bool CGdiDeviceDriver::FillRect(const TV_RECT* rect, uint32_t fill_color, int alpha_flag,
                                CCodec_IccTransform* icc_transform, int blend_type) {
  if (blend_type != TVDIB_BLEND_NORMAL) return false;
  const uint32_t color = TV_ColorToArgb(fill_color, static_cast<uint32_t>(alpha_flag) | kFillAlphaFlag, icc_transform);
  const int alpha = AlphaOf(color);
  if (alpha == 0) return true;
  if (alpha < 255) return false;
  HBRUSH brush = CreateSolidBrush(ColorRefOf(color));
  if (!brush) return false;
  const RECT area = {rect->left, rect->top, rect->right, rect->bottom};
  ::FillRect(m_hDC, &area, brush);
  DeleteObject(brush);
  return true;
}

bool CGdiDeviceDriver::DrawCosmeticLine(float x1, float y1, float x2, float y2, uint32_t color, int alpha_flag,
                                        CCodec_IccTransform* icc_transform, int blend_type) {
  if (blend_type != TVDIB_BLEND_NORMAL) return false;
  const uint32_t argb = TV_ColorToArgb(color, static_cast<uint32_t>(alpha_flag) | kFillAlphaFlag, icc_transform);
  if (AlphaOf(argb) == 0) return true;
  HPEN pen = CreatePen(PS_SOLID, 1, ColorRefOf(argb));
  if (!pen) return false;
  ScopedSelection selection(m_hDC, pen);
  MoveToEx(m_hDC, TVSYS_round(x1), TVSYS_round(y1), nullptr);
  LineTo(m_hDC, TVSYS_round(x2), TVSYS_round(y2));
  return true;
}

bool CGdiDeviceDriver::SetClip_PathFill(const CTV_PathData* path, const CTV_Matrix* object_to_device, int fill_mode) {
  CTV_FloatRect rect;
  if (path->GetPointCount() == 5 && path->IsRect(object_to_device, &rect)) {
    const TV_RECT box = rect.GetOuterRect();
    IntersectClipRect(m_hDC, box.left, box.top, box.right, box.bottom);
    return true;
  }
  CTV_PathStage& stage = m_FillStage;
  if (!StageFill(&stage, path, object_to_device, TV_RECT{0, 0, m_Width, m_Height}, false)) return false;
  TV_SetPathToDC(stage.Path(), stage.Matrix(), m_hDC);
  SetPolyFillMode(m_hDC, fill_mode & kFillRuleMask);
  SelectClipPath(m_hDC, RGN_AND);
  return true;
}

bool CGdiDeviceDriver::SetClip_PathStroke(const CTV_PathData* path, const CTV_Matrix* object_to_device,
                                          const CTV_GraphStateData* graph_state) {
  // A line width that is not a number strokes nothing: the clip holds nothing.
  if (std::isnan(graph_state->m_LineWidth)) return IntersectClipRect(m_hDC, 0, 0, 0, 0) != ERROR;
  // GDI widens the path for the clip, whether GDI+ is loaded or not.
  const StagedStroke stroke(m_StrokeStage, path, object_to_device, *graph_state, TV_RECT{0, 0, m_Width, m_Height}, 0,
                            false);
  if (!stroke.Good()) return false;
  HPEN pen = TV_CreateGdiPen(*stroke.State(), object_to_device, 0xFF000000);
  // Without the pen the widened area would be that of whatever pen the context holds.
  if (!pen) return false;
  ScopedSelection selection(m_hDC, pen);
  TV_SetPathToDC(stroke.Path(), object_to_device, m_hDC);
  WidenPath(m_hDC);
  SetPolyFillMode(m_hDC, WINDING);
  return SelectClipPath(m_hDC, RGN_AND) != 0;
}

bool CGdiDeviceDriver::DrawLine(float x1, float y1, float x2, float y2) {
  const float width = static_cast<float>(m_Width), height = static_cast<float>(m_Height);
  auto out_code = [&](float x, float y) {
    return (x < 0 ? 1 : 0) | (x > width ? 2 : 0) | (y < 0 ? 4 : 0) | (y > height ? 8 : 0);
  };
  const int code1 = out_code(x1, y1), code2 = out_code(x2, y2);
  if (code1 & code2) return true;
  if (code1 || code2) {
    float xs[3], ys[3];
    bool corner;
    const int n = ClipLine(x1, y1, x2, y2, 0, 0, width, height, xs, ys, &corner);
    // The visible part runs from where the line enters the surface to where it leaves it; a corner the clipper
    // turns around lies off the line, and a line that only passes a corner region shows nothing.
    const int first = corner ? 1 : 0;
    const int on_line = n - first;
    if (on_line >= 2) {
      x1 = xs[first];
      y1 = ys[first];
      x2 = xs[n - 1];
      y2 = ys[n - 1];
    } else if (on_line == 1 && !corner && code1 == 0) {
      x2 = xs[0];
      y2 = ys[0];
    } else {
      return true;
    }
    // The clipped points lie on the surface's edges; rounding in far-off lines must not carry them off it.
    auto within = [](float v, float high) { return v < 0 ? 0.0f : (v > high ? high : v); };
    x1 = within(x1, width);
    x2 = within(x2, width);
    y1 = within(y1, height);
    y2 = within(y2, height);
  }
  MoveToEx(m_hDC, TVSYS_round(x1), TVSYS_round(y1), nullptr);
  return LineTo(m_hDC, TVSYS_round(x2), TVSYS_round(y2)) != 0;
}
