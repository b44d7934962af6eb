// Paths, lines and clip paths of the GDI drivers: the line clipper, the pens GDI and GDI+ get for engine line
// states, how DrawPath chooses between GDI and GDI+, and the pixels both roads leave on a memory device context,
// compared with cairo's own rendering of the same paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/cairo_reference.h"
#include "standin/cairo_long_stroke.h"
#include "tvcrt/failing_heap.h"
#include "tvge/gdi_test_util.h"
#include "tvge/ge/tv_path.h"
#include "tvge/windows/tv_gdi_driver.h"
#include "tvge/windows/tv_gdi_path.h"
#include "tvge/windows/tv_windows_device.h"

namespace {

using gditest::MemoryDC;
using tvgetest::Called;
using tvgetest::Calls;
using tvgetest::ScopedEngine;

// Every Target surface and every cairo reference is kSize by kSize pixels.
constexpr int kSize = 64;
constexpr uint32_t kPaper = 0xFFFFFF;
// The alpha is in the top byte; pixel comparisons mask it off with 0xFFFFFF.
constexpr uint32_t kInk = 0xFF2040C0;     // ARGB
constexpr uint32_t kStroke = 0xFFC02010;  // ARGB

struct Point {
  float x, y;
  int flag;
};

// An engine path of the points.
struct Path {
  // Sized first, then filled point by point. A failing SetPointCount is reported but construction
  // goes on.
  CTV_PathData data;
  explicit Path(const std::vector<Point>& points) {
    EXPECT_TRUE(data.SetPointCount(static_cast<int32_t>(points.size())));
    for (size_t i = 0; i < points.size(); ++i)
      data.SetPoint(static_cast<int32_t>(i), points[i].x, points[i].y, points[i].flag);
  }
};

// The first corner starts a subpath and the rest are lines. When closed is set, only the last
// point carries the close flag.
std::vector<Point> Polygon(const std::vector<std::pair<float, float>>& corners, bool closed = true) {
  std::vector<Point> points;
  for (size_t i = 0; i < corners.size(); ++i)
    points.push_back({corners[i].first, corners[i].second, i == 0 ? TVPATH_MOVE : TVPATH_LINE});
  if (closed) points.back().flag |= TVPATH_CLOSE;
  return points;
}

// Four cubic Béziers starting at the top and ending back there. The control points sit k =
// 0.5523·r along the tangents: r = 24 gives k ≈ 13.26.
std::vector<Point> Circle(float cx, float cy, float r) {
  // 0.5523 is the usual control distance, as a fraction of the radius, for a cubic that
  // approximates a quarter circle.
  const float k = r * 0.5523f;
  std::vector<Point> points = {{cx, cy - r, TVPATH_MOVE}};
  const float c[12][2] = {{cx + k, cy - r}, {cx + r, cy - k}, {cx + r, cy},     {cx + r, cy + k},
                          {cx + k, cy + r}, {cx, cy + r},     {cx - k, cy + r}, {cx - r, cy + k},
                          {cx - r, cy},     {cx - r, cy - k}, {cx - k, cy - r}, {cx, cy - r}};
  for (const auto& p : c) points.push_back({p[0], p[1], TVPATH_BEZIER});
  points.back().flag |= TVPATH_CLOSE;
  return points;
}

// b starts with a move point, so appending it opens a new subpath in the same path.
std::vector<Point> Plus(std::vector<Point> a, const std::vector<Point>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

using Line = tvgetest::LineState;
using tvgetest::SetLineState;

// The engine path for cairo, through the matrix.
void Trace(cairo_t* cr, const std::vector<Point>& points) {
  for (size_t i = 0; i < points.size(); ++i) {
    int flag = points[i].flag;
    switch (flag & TVPATH_MOVE) {
      case TVPATH_MOVE:
        cairo_move_to(cr, points[i].x, points[i].y);
        break;
      case TVPATH_BEZIER:
        cairo_curve_to(cr, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, points[i + 2].x,
                       points[i + 2].y);
        // Skips the two points the curve consumed, so the close flag checked below belongs to the
        // curve's end point.
        i += 2;
        flag = points[i].flag;
        break;
      default:
        cairo_line_to(cr, points[i].x, points[i].y);
        break;
    }
    if (flag & TVPATH_CLOSE) cairo_close_path(cr);
  }
}

// What a drawing asks for.
struct Drawing {
  std::vector<Point> points;
  CTV_Matrix matrix;
  bool stroked = false;
  Line line;
  uint32_t fill = kInk;
  uint32_t stroke = kStroke;
  // Only the low two bits are read here: 0 means no fill, 1 even-odd and 2 winding. Higher bits
  // reach DrawPath alone.
  int fillMode = 1;
};

// cairo's rendering of the drawing: the fill, then the stroke in the path's user space.
std::vector<uint32_t> Reference(const Drawing& d, bool smooth, const std::function<void(cairo_t*)>& clip = nullptr) {
  // The clip callback runs before the matrix is set, so a clip is given in device pixels.
  return cairotest::Render(kSize, kSize, kPaper, smooth, [&](cairo_t* cr) {
    if (clip) clip(cr);
    cairo_matrix_t m;
    // CTV_Matrix's a to f fields go to cairo in the same order.
    cairo_matrix_init(&m, d.matrix.a, d.matrix.b, d.matrix.c, d.matrix.d, d.matrix.e, d.matrix.f);
    cairo_set_matrix(cr, &m);
    Trace(cr, d.points);
    // The fill preserves the path so the stroke below traces the same outline.
    if (d.fillMode & 3) {
      cairo_set_fill_rule(cr, (d.fillMode & 3) == 2 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
      cairotest::SetColour(cr, d.fill & 0xFFFFFF, (d.fill >> 24) / 255.0);
      cairo_fill_preserve(cr);
    }
    if (d.stroked) {
      cairo_set_line_width(cr, d.line.width);
      // Indices 0, 1 and 2 of the line state's cap and join map to these arrays, in the same order
      // the engine's line state uses.
      const cairo_line_cap_t caps[3] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE};
      const cairo_line_join_t joins[3] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL};
      cairo_set_line_cap(cr, caps[d.line.cap]);
      cairo_set_line_join(cr, joins[d.line.join]);
      std::vector<double> dashes(d.line.dashes.begin(), d.line.dashes.end());
      if (!dashes.empty()) cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), d.line.phase);
      cairotest::SetColour(cr, d.stroke & 0xFFFFFF, (d.stroke >> 24) / 255.0);
      cairo_stroke(cr);
    }
    // Clears the path that was neither filled nor stroked when fillMode is 0 and stroked is false.
    cairo_new_path(cr);
  });
}

// ---------------------------------------------------------------------------------------------------------------
// Strokes of more segments than cairo strokes in one call: drawn in pieces on every road.

// A display or a printer, through GDI or GDI+ (a half-transparent pen takes a printer's strokes to GDI+).
struct LongRoad {
  // Each road is drawn once in pieces and once in a single call, and the two pages are compared.
  const char* name;
  bool gdiplus;
  bool printer;
  uint32_t stroke;
};

const LongRoad kLongRoads[] = {{"GDI display", false, false, 0xFF2040C0},
                               {"GDI printer", false, true, 0xFF2040C0},
                               {"GDI+ display", true, false, 0x802040C0},
                               {"GDI+ printer", true, true, 0x802040C0}};

// The page after the road strokes the points with a pen of the width, in pieces or in one call.
std::vector<uint32_t> DrawLong(const LongRoad& road, const std::vector<Point>& points, float width, int pageWidth,
                               int pageHeight, bool pieces) {
  ScopedEngine::Options options;
  options.gdiplus = road.gdiplus;
  ScopedEngine engine(options);
  std::unique_ptr<MemoryDC> window;
  HDC hdc = nullptr;
  // The printer is a raster test device that answers PostScript queries with 0. The display is a
  // memory DC owned by window.
  if (road.printer) {
    standin::TestDevice page;
    page.kind = standin::DeviceKind::RasterPrinter;
    page.width = pageWidth;
    page.height = pageHeight;
    page.answers = standin::PostScriptAnswers(0);
    hdc = standin::CreateTestDC(page);
  } else {
    window.reset(new MemoryDC(pageWidth, pageHeight, kPaper));
    hdc = window->dc;
  }
  std::vector<uint32_t> pixels;
  {
    // The device is destroyed at the end of this scope, before the printer DC is deleted below.
    CTV_WindowsDevice device(hdc);
    Path path(points);
    CTV_GraphStateData state;
    Line line;
    line.width = width;
    SetLineState(&state, line);
    // Pieces of 1024, or a limit of 2^30 that no path here reaches. The limit is set back to 0
    // right after the call so it does not leak into later drawings.
    standin::SetStrokePiecesForTesting(pieces ? 1024 : size_t(1) << 30, 0);
    // Fill colour 0 and fill mode 0: only the stroke is drawn.
    EXPECT_TRUE(device.GetDeviceDriver()->DrawPath(&path.data, nullptr, &state, 0, road.stroke, 0, 0, nullptr, 0))
        << road.name;
    standin::SetStrokePiecesForTesting(0, 0);
    standin::ReadDCPixels(hdc, nullptr, nullptr, &pixels);
  }
  if (road.printer) DeleteDC(hdc);
  // Alpha is dropped so that pages from printers and displays compare as RGB.
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

// A memory device context with its Windows device, cleared traces, under an engine with or without GDI+.
struct Target {
  // Members are initialised in declaration order, so the engine exists before the DC and the
  // device, and the device is destroyed first. Reordering the fields would break this.
  explicit Target(bool gdiplus) : engine(Options(gdiplus)), dc(kSize, kSize, kPaper), device(dc.dc) {
    // Clears the GDI and GDI+ traces so that only the test's own drawing calls are recorded.
    tvgetest::ClearTraces(dc.dc);
  }
  static ScopedEngine::Options Options(bool gdiplus) {
    ScopedEngine::Options options;
    options.gdiplus = gdiplus;
    return options;
  }
  // The Windows device is expected to hold a GDI driver; the cast is unchecked.
  CGdiDeviceDriver* driver() { return static_cast<CGdiDeviceDriver*>(device.GetDeviceDriver()); }
  bool Draw(const Drawing& d) {
    Path path(d.points);
    CTV_GraphStateData state;
    if (d.stroked) SetLineState(&state, d.line);
    // A null line state means the path is not stroked. The trailing 0 is the blend mode, which
    // must stay 0 for GDI.
    return driver()->DrawPath(&path.data, &d.matrix, d.stroked ? &state : nullptr, d.fill, d.stroke, d.fillMode, 0,
                              nullptr, 0);
  }
  std::vector<uint32_t> Pixels() const {
    std::vector<uint32_t> pixels(dc.pixels, dc.pixels + kSize * kSize);
    for (uint32_t& p : pixels) p &= 0xFFFFFF;
    return pixels;
  }
  std::vector<std::string> GdiTrace() const { return standin::DCTrace(dc.dc); }

  ScopedEngine engine;
  MemoryDC dc;
  CTV_WindowsDevice device;
};

// The five corners are visited in star order, so the outline crosses itself: even-odd leaves the
// middle pentagon empty and winding fills it.
const std::vector<Point> kStar = Polygon({{16, 1}, {25, 30}, {1.5f, 11}, {30.5f, 11}, {7, 30}});

// ---------------------------------------------------------------------------------------------------------------

TEST(ClipLine, EverySideAndCornerAndLinesWhollyInOrOut) {
  const float left = 0, top = 0, right = 100, bottom = 50;
  struct Case {
    const char* name;
    float x1, y1, x2, y2;
    std::vector<std::pair<float, float>> points;
  } cases[] = {
      {"inside", 10, 10, 90, 40, {{90, 40}}},
      {"a point inside", 5, 5, 5, 5, {{5, 5}}},
      {"out to the left", -20, 10, -5, 40, {}},
      {"out to the right", 110, 10, 120, 40, {}},
      {"out above", 10, -20, 90, -5, {}},
      {"out below", 10, 60, 90, 70, {}},
      {"in through the left", -10, 20, 50, 20, {{0, 20}, {50, 20}}},
      {"in through the right", 130, 20, 50, 20, {{100, 20}, {50, 20}}},
      {"in through the top", 30, -10, 30, 25, {{30, 0}, {30, 25}}},
      {"in through the bottom", 30, 80, 30, 25, {{30, 50}, {30, 25}}},
      {"out through the right", 50, 20, 130, 20, {{100, 20}}},
      {"out through the bottom", 30, 25, 30, 80, {{30, 50}}},
      {"across, top to bottom", 20, -10, 20, 60, {{20, 0}, {20, 50}}},
      {"across, left to right", -10, 30, 110, 30, {{0, 30}, {100, 30}}},
      // From the region beyond a corner: the corner, the entry and the end.
      {"from beyond the top left corner", -10, -5, 5, 5, {{0, 0}, {0, 1.6667f}, {5, 5}}},
      {"from beyond the bottom right corner", 115, 65, 95, 45, {{100, 50}, {100, 50}, {95, 45}}},
      {"corner to corner", -10, -10, 110, 60, {{0, 0}, {7.1429f, 0}, {92.857f, 50}}},
      // Passing outside a corner: the corner it turns around.
      {"past the top left corner", -10, 8, 8, -10, {{0, 0}}},
      {"towards a corner, stopping short", -10, -10, 5, -2, {{0, 0}}},
      {"beyond a corner, going nowhere near", -10, -10, -1, -2, {}},
  };
  for (const Case& c : cases) {
    // The slots start at -1; only the first n are compared.
    float xs[3] = {-1, -1, -1}, ys[3] = {-1, -1, -1};
    const int n = TV_ClipLine(c.x1, c.y1, c.x2, c.y2, left, top, right, bottom, xs, ys);
    ASSERT_EQ(n, static_cast<int>(c.points.size())) << c.name;
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(xs[i], c.points[i].first, 1e-3) << c.name << " point " << i;
      EXPECT_NEAR(ys[i], c.points[i].second, 1e-3) << c.name << " point " << i;
    }
  }
}

// DrawLine rounds the clipped end points and issues one LineTo. It returns true whether or not
// anything is visible.
TEST(GdiDriver, DrawLineDrawsTheVisiblePartOfTheLine) {
  ScopedEngine engine;
  MemoryDC dc(100, 50, 0);
  CTV_WindowsDevice device(dc.dc);
  CGdiDeviceDriver* driver = static_cast<CGdiDeviceDriver*>(device.GetDeviceDriver());
  struct Case {
    const char* name;
    float x1, y1, x2, y2;
    const char* line;  // the LineTo call, or null when nothing is drawn
  } cases[] = {
      {"inside", 10.4f, 10.6f, 90, 40, "LineTo(10,11,90,40)"},
      {"outside, left of the surface", -20, 10, -5, 40, nullptr},
      {"outside, passing a corner", -10, 8, 8, -10, nullptr},
      {"in through the left", -10, 20, 50, 20, "LineTo(0,20,50,20)"},
      {"out through the bottom", 30, 25, 30, 80, "LineTo(30,25,30,50)"},
      // From beyond a corner the line is drawn from where it enters, not from the corner.
      {"from beyond a corner", -10, -10, 110, 60, "LineTo(7,0,93,50)"},
      {"towards a corner, stopping short", -10, -10, 5, -2, nullptr},
  };
  for (const Case& c : cases) {
    standin::ClearDCTrace(dc.dc);
    EXPECT_TRUE(driver->DrawLine(c.x1, c.y1, c.x2, c.y2)) << c.name;
    const std::vector<std::string> lines = Calls(standin::DCTrace(dc.dc), "LineTo");
    if (c.line) {
      EXPECT_EQ(lines, std::vector<std::string>{c.line}) << c.name;
    } else {
      EXPECT_TRUE(lines.empty()) << c.name;
    }
  }
}

// ---------------------------------------------------------------------------------------------------------------

TEST(GdiPens, GdiPensTakeTheLineStateInDevicePixels) {
  // Pen width and dash entries are scaled to device pixels by the matrix and rounded, and every
  // entry is at least 1. Worked cases: 0.3 gives 1, 2.2 gives 3, and dashes {3.6, 0.2, 2} give {4,
  // 1, 2}. The matrix (3,4,-4,3) scales by 5, so width 2 gives 10.
  ScopedEngine engine;
  const CTV_Matrix doubled(2, 0, 0, 2, 5, 5);
  // Turned (by about 53 degrees) at five times the size, and turned by a quarter (the axes swapped) at twice.
  const CTV_Matrix turned(3, 4, -4, 3, 0, 0);
  const CTV_Matrix quarter(0, 2, -2, 0, 0, 0);
  struct Case {
    const char* name;
    Line line;
    const CTV_Matrix* matrix;
    DWORD style;
    DWORD width;
    // A plain list: rows that build two vectors make g++ 12 at -O3 warn falsely about their cleanup.
    std::initializer_list<DWORD> dashes;
  } cases[] = {
      {"thin", {0.3f, 0, 0, {}, 0}, nullptr, PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_JOIN_MITER, 1, {}},
      {"round", {2.2f, 1, 1, {}, 0}, nullptr, PS_GEOMETRIC | PS_ENDCAP_ROUND | PS_JOIN_ROUND, 3, {}},
      {"square, bevel, scaled", {2.5f, 2, 2, {}, 0}, &doubled, PS_GEOMETRIC | PS_ENDCAP_SQUARE | PS_JOIN_BEVEL, 5, {}},
      {"dashes", {1, 0, 0, {3.6f, 0.2f, 2}, 0}, nullptr, PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT | PS_JOIN_MITER,
       1, {4, 1, 2}},
      {"scaled dashes", {1, 0, 0, {3, 1.25f}, 7}, &doubled,
       PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT | PS_JOIN_MITER, 2, {6, 3}},
      {"turned", {2, 0, 0, {}, 0}, &turned, PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_JOIN_MITER, 10, {}},
      {"a quarter turn", {5, 0, 0, {}, 0}, &quarter, PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_JOIN_MITER, 10, {}},
  };
  for (const Case& c : cases) {
    CTV_GraphStateData state;
    SetLineState(&state, c.line);
    // The alpha byte of 0xFF102030 is dropped: the pen gets RGB(0x10,0x20,0x30).
    HPEN pen = TV_CreateGdiPen(state, c.matrix, 0xFF102030);
    ASSERT_NE(pen, nullptr) << c.name;
    // An extended pen's size depends on its dash entries, so GetObjectW is asked first for the
    // size with a null buffer.
    std::vector<unsigned char> buffer(static_cast<size_t>(GetObjectW(pen, 0, nullptr)));
    ASSERT_GT(GetObjectW(pen, static_cast<int>(buffer.size()), buffer.data()), 0);
    const EXTLOGPEN* described = reinterpret_cast<const EXTLOGPEN*>(buffer.data());
    EXPECT_EQ(described->elpPenStyle, c.style) << c.name;
    EXPECT_EQ(described->elpWidth, c.width) << c.name;
    EXPECT_EQ(described->elpBrushStyle, static_cast<UINT>(BS_SOLID));
    EXPECT_EQ(described->elpColor, RGB(0x10, 0x20, 0x30));
    // 32-bit dash entries, as GDI reads them.
    ASSERT_EQ(described->elpNumEntries, c.dashes.size()) << c.name;
    for (size_t i = 0; i < c.dashes.size(); ++i) EXPECT_EQ(described->elpStyleEntry[i], c.dashes.begin()[i]) << c.name;
    DeleteObject(pen);
  }
  // No memory for the dashes: no pen.
  CTV_GraphStateData state;
  SetLineState(&state, {1, 0, 0, {3, 1}, 0});
  // Every allocation fails, so the dash array cannot be made and no pen is returned.
  tvtest::ScopedFailingHeap heap;
  EXPECT_EQ(TV_CreateGdiPen(state, nullptr, 0xFF000000), nullptr);
}

// The dash pattern GDI+ receives for a line state, read from the stand-in's trace.
std::vector<std::string> GdipDashes(const Line& line, const CTV_Matrix* matrix = nullptr) {
  const CGdiplusExt* gdiplus = TV_GetGdiplusExt();
  EXPECT_NE(gdiplus, nullptr);
  if (!gdiplus) return {};
  CTV_GraphStateData state;
  SetLineState(&state, line);
  standin::ClearGdiplusTrace();
  // The pen is created and deleted at once; only its GdipSetPenDash calls are kept from the trace.
  Gdiplus::GpPen* pen = TV_CreateGdipPen(*gdiplus, state, matrix, 0xFF000000, 0);
  EXPECT_NE(pen, nullptr);
  if (pen) TV_GDIP(*gdiplus, GdipDeletePen)(pen);
  std::vector<std::string> found = Calls(standin::GdiplusTrace(), "GdipSetPenDash");
  return found;
}

// GDI+ dash patterns are expressed in pen widths, and empty entries are merged. For square and
// round caps, each dash grows by one width and each gap shrinks by one. Worked: width 1 with
// square caps turns {2, 0.5, 1, 2} into dash 3 and gap 0, which merges with the next pair (2, 1)
// into (5, 1). The offset is the phase in widths less half a width: 3 - 0.5 = 2.5.
TEST(GdiplusPens, DashPairsAreMergedAndExtendedForTheCaps) {
  ScopedEngine engine;
  struct Case {
    const char* name;
    Line line;
    // A plain list: rows that build two vectors make g++ 12 at -O3 warn falsely about their cleanup.
    std::initializer_list<const char*> calls;
  } cases[] = {
      {"an empty gap joins the next pair", {1, 0, 0, {3, 0, 2, 1}, 0},
       {"GdipSetPenDashArray(2;5,1)", "GdipSetPenDashOffset(0)"}},
      {"an empty dash joins the pair before", {1, 0, 0, {2, 1, 0, 3}, 0},
       {"GdipSetPenDashArray(2;2,4)", "GdipSetPenDashOffset(0)"}},
      {"in pen widths", {2, 0, 0, {2, 1}, 4}, {"GdipSetPenDashArray(2;1,0.5)", "GdipSetPenDashOffset(2)"}},
      {"an odd count repeats its last dash as gap", {1, 0, 0, {4}, 0},
       {"GdipSetPenDashArray(2;4,4)", "GdipSetPenDashOffset(0)"}},
      {"nothing becomes a tenth", {1, 0, 0, {0, 0, 3, 1}, 0},
       {"GdipSetPenDashArray(4;0.1,0.1,3,1)", "GdipSetPenDashOffset(0)"}},
      {"square caps lengthen dashes", {1, 2, 0, {3, 2}, 3},
       {"GdipSetPenDashArray(2;4,1)", "GdipSetPenDashOffset(2.5)"}},
      {"round caps lengthen dashes", {2, 1, 0, {6, 4}, 0.5f},
       {"GdipSetPenDashArray(2;4,1)", "GdipSetPenDashOffset(0)"}},
      {"caps that close the gaps draw solid", {1, 1, 0, {3, 1}, 0}, {"GdipSetPenDashOffset(0)"}},
      {"gaps of caps merge into the next pair", {1, 2, 0, {2, 0.5f, 1, 2}, 0},
       {"GdipSetPenDashArray(2;5,1)", "GdipSetPenDashOffset(0)"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GdipDashes(c.line), std::vector<std::string>(c.calls.begin(), c.calls.end())) << c.name;
  }
}

// The 100-pixel line lights 12 of every 20 pixels over five periods: 60. A pattern of only gaps
// lights nothing, and a pattern of only dashes lights all 100.
TEST(GdiplusPens, PatternsOfEmptyDashesOrGapsShowWhatTheyAddUpTo) {
  // A line of 100 pixels, 4 wide, with butt caps: the pixels of its middle row that the stroke lights.
  struct Case {
    const char* name;
    std::vector<float> dashes;
    int lit;
  } cases[] = {
      {"dashes of 12 and gaps of 8", {12, 8}, 60},
      {"the same begun by an empty dash", {0, 8, 12, 0}, 60},
      {"gaps alone", {0, 20}, 0},
      {"gaps alone, in several pairs", {0, 8, 0, 12}, 0},
      {"dashes alone", {12, 0}, 100},
  };
  ScopedEngine engine;
  Path line({{10, 10, TVPATH_MOVE}, {110, 10, TVPATH_LINE}});
  for (const Case& c : cases) {
    MemoryDC dc(120, 20, kPaper);
    CTV_WindowsDevice device(dc.dc);
    CTV_GraphStateData state;
    SetLineState(&state, {4, 0, 0, c.dashes, 0});
    standin::ClearGdiplusTrace();
    ASSERT_TRUE(device.GetDeviceDriver()->DrawPath(&line.data, nullptr, &state, 0, 0xFF000000, 0, 0, nullptr, 0))
        << c.name;
    // The dashed path has to go through GDI+ for the pattern to be the one under test.
    EXPECT_TRUE(Called(standin::GdiplusTrace(), "GdipDrawPath")) << c.name;
    int lit = 0;
    for (int x = 0; x < 120; ++x) lit += (dc.At(x, 10) & 0xFFFFFF) != kPaper;
    EXPECT_EQ(lit, c.lit) << c.name;
  }
}

// At a 0.25 scale a width of 0.5 is 0.125 device pixels, so the pen is widened to one device
// pixel: 4 user units. With no_minimum set it stays 0.5. Join 1 reaches GDI+ as 2, its round join.
TEST(GdiplusPens, WidthsAreAtLeastOneDevicePixelUnlessAskedOtherwise) {
  ScopedEngine engine;
  const CGdiplusExt* gdiplus = TV_GetGdiplusExt();
  ASSERT_NE(gdiplus, nullptr);
  const CTV_Matrix quarter(0.25f, 0, 0, 0.25f, 0, 0);
  CTV_GraphStateData state;
  SetLineState(&state, {0.5f, 0, 1, {}, 0});
  state.m_MiterLimit = 3;
  for (int no_minimum : {0, 1}) {
    standin::ClearGdiplusTrace();
    Gdiplus::GpPen* pen = TV_CreateGdipPen(*gdiplus, state, &quarter, 0xFF000000, no_minimum);
    ASSERT_NE(pen, nullptr);
    TV_GDIP(*gdiplus, GdipDeletePen)(pen);
    const std::vector<std::string> expected = {
        no_minimum ? "GdipCreatePen1(0xff000000,0.5,0)" : "GdipCreatePen1(0xff000000,4,0)",
        "GdipSetPenLineCap197819(0,0,0)", "GdipSetPenLineJoin(2)", "GdipSetPenMiterLimit(3)", "GdipDeletePen()"};
    EXPECT_EQ(standin::GdiplusTrace(), expected);
  }
}

// ---------------------------------------------------------------------------------------------------------------

struct RoadCase {
  const char* name;
  Drawing drawing;
};

// d is changed step by step between cases, so each case inherits the previous one's fields until d
// is reset with Drawing(). Moving a case changes what it draws.
std::vector<RoadCase> RoadCases() {
  const CTV_Matrix doubled(2, 0, 0, 2, 0, 0);
  const CTV_Matrix moved(1, 0, 0, 1, 6.5f, 3.25f);
  std::vector<RoadCase> cases;
  Drawing d;
  d.points = Polygon({{5, 5}, {27, 5}, {27, 20}, {5, 20}});
  d.matrix = doubled;
  cases.push_back({"filled rectangle", d});
  d.stroked = true;
  d.line = {3, 0, 0, {}, 0};
  d.fillMode = 0;
  cases.push_back({"stroked rectangle", d});
  d.fillMode = 1;
  cases.push_back({"filled and stroked rectangle", d});
  d = Drawing();
  d.points = kStar;
  d.matrix = doubled;
  cases.push_back({"star, alternate", d});
  d.fillMode = 2;
  cases.push_back({"star, winding", d});
  d = Drawing();
  d.points = Plus(Circle(30, 30, 26), Circle(30, 30, 12));
  // A half-pixel offset keeps curve edges off whole pixels. The two circles run the same way, so
  // only even-odd leaves the hole.
  d.matrix = moved;
  cases.push_back({"ring of Béziers", d});
  d = Drawing();
  d.points = Polygon({{6, 50}, {18, 12}, {32, 50}, {46, 12}, {56, 40}}, false);
  d.fillMode = 0;
  d.stroked = true;
  d.line = {5, 0, 0, {}, 0};
  cases.push_back({"butt caps, miter joins", d});
  d.line = {6, 1, 1, {}, 0};
  cases.push_back({"round caps and joins", d});
  d.line = {6, 2, 2, {}, 0};
  cases.push_back({"square caps, bevel joins", d});
  d.line = {3, 0, 0, {9, 4}, 0};
  cases.push_back({"dashes", d});
  d = Drawing();
  d.points = Circle(32, 32, 24);
  d.fillMode = 0;
  d.stroked = true;
  // GDI+ gets round-capped dashes lengthened by a width and the phase less half a width, no less than 0: with
  // phase 0 they start half a width later than cairo's, one pixel at this width, which the comparison allows.
  d.line = {2, 1, 1, {4, 8}, 0};
  cases.push_back({"round dashes", d});
  return cases;
}

TEST(GdiPaths, BothRoadsCoverThePixelsCairoCovers) {
  for (const RoadCase& c : RoadCases()) {
    for (bool gdiplus : {false, true}) {
      Target target(gdiplus);
      ASSERT_TRUE(target.Draw(c.drawing)) << c.name;
      // The road taken: GDI paths, or GDI+ alone.
      const bool gdi_path = Called(target.GdiTrace(), "BeginPath");
      const bool gdiplus_path = Called(standin::GdiplusTrace(), "GdipCreatePath2");
      EXPECT_EQ(gdi_path, !gdiplus) << c.name;
      EXPECT_EQ(gdiplus_path, gdiplus) << c.name;
      // The reference is smoothed only for the GDI+ road.
      const std::vector<uint32_t> expected = Reference(c.drawing, gdiplus);
      const cairotest::Comparison result =
          cairotest::Compare(target.Pixels(), expected, kSize, kSize, kPaper, gdiplus ? 3 : 0, gdiplus ? 1 : 2);
      EXPECT_TRUE(result.Matches()) << c.name << (gdiplus ? " (GDI+)" : " (GDI)") << ": " << result.inner
                                    << " pixels, first " << result.first;
      // At least 80 pixels must be covered, so an empty drawing cannot match an empty reference.
      EXPECT_GT(result.covered, 80) << c.name;
    }
  }
}

TEST(GdiPaths, PartlyTransparentPathsNeedGdiplus) {
  Drawing d;
  d.points = Polygon({{8, 8}, {56, 8}, {56, 40}, {8, 40}});
  d.fill = 0x80FF0000;
  {
    Target target(true);
    ASSERT_TRUE(target.Draw(d));
    const cairotest::Comparison result =
        cairotest::Compare(target.Pixels(), Reference(d, true), kSize, kSize, kPaper, 3);
    EXPECT_TRUE(result.Matches()) << result.first;
    // Half-transparent red over white: green and blue come to 255·(127/255) ≈ 0x7F, giving
    // 0xFF7F7F within 2.
    EXPECT_TRUE(cairotest::Near(target.dc.At(30, 20), 0xFF7F7F, 2));
  }
  {
    // Without GDI+ a partly transparent fill or stroke is refused, a transparent one succeeds without drawing.
    Target target(false);
    EXPECT_FALSE(target.Draw(d));
    d.fill = kInk;
    d.stroked = true;
    d.stroke = 0x40000000;
    EXPECT_FALSE(target.Draw(d));
    d.stroke = 0x00000000;
    d.fill = 0x00FF0000;
    EXPECT_TRUE(target.Draw(d));
    EXPECT_EQ(target.Pixels(), std::vector<uint32_t>(kSize * kSize, kPaper));
    // No blending on GDI.
    EXPECT_FALSE(target.driver()->DrawPath(nullptr, nullptr, nullptr, kInk, 0, 1, 0, nullptr, 1));
  }
}

// Fill and stroke clips, through both roads, must cover what cairo's winding fill or miter stroke
// of the doubled star covers. RestoreState then removes the clip, so the cover reaches pixel (0,0)
// again.
TEST(GdiPaths, ClipPathsLimitWhatFollows) {
  Drawing cover;
  cover.points = Polygon({{0, 0}, {64, 0}, {64, 64}, {0, 64}});
  const CTV_Matrix doubled(2, 0, 0, 2, 0, 0);
  for (bool gdiplus : {false, true}) {
    for (bool stroke_clip : {false, true}) {
      Target target(gdiplus);
      Path star(kStar);
      // SaveState is taken before the clip, so RestoreState can remove it.
      target.driver()->SaveState();
      if (stroke_clip) {
        CTV_GraphStateData state;
        SetLineState(&state, {4, 0, 0, {}, 0});
        ASSERT_TRUE(target.driver()->SetClip_PathStroke(&star.data, &doubled, &state));
      } else {
        ASSERT_TRUE(target.driver()->SetClip_PathFill(&star.data, &doubled, 2));
      }
      ASSERT_TRUE(target.Draw(cover));
      const std::vector<uint32_t> expected = cairotest::Render(kSize, kSize, kPaper, false, [&](cairo_t* cr) {
        cairo_scale(cr, 2, 2);
        Trace(cr, kStar);
        cairotest::SetColour(cr, kInk & 0xFFFFFF);
        if (stroke_clip) {
          cairo_set_line_width(cr, 4);
          cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
          cairo_stroke(cr);
        } else {
          cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
          cairo_fill(cr);
        }
      });
      const cairotest::Comparison result = cairotest::Compare(target.Pixels(), expected, kSize, kSize, kPaper, 0, 2);
      EXPECT_TRUE(result.Matches()) << (gdiplus ? "GDI+" : "GDI") << (stroke_clip ? " stroke" : " fill") << ": "
                                    << result.inner << " pixels, first " << result.first;
      // The state restored, the whole surface is drawn again.
      target.driver()->RestoreState(false);
      ASSERT_TRUE(target.Draw(cover));
      EXPECT_EQ(target.dc.At(0, 0), kInk & 0xFFFFFF);
    }
  }
  // A rectangle becomes a clip rectangle around its device pixels.
  Target target(true);
  // The rectangle is given as an open path of five points that returns to its start.
  Path rect(Polygon({{1.2f, 1.5f}, {10.5f, 1.5f}, {10.5f, 8.1f}, {1.2f, 8.1f}, {1.2f, 1.5f}}, false));
  ASSERT_TRUE(target.driver()->SetClip_PathFill(&rect.data, &doubled, 1));
  // Doubled, the corners are (2.4, 3) and (21, 16.2). Left and top round down and right and bottom
  // round up, giving (2, 3, 21, 17).
  EXPECT_EQ(Calls(target.GdiTrace(), "IntersectClipRect"), std::vector<std::string>{"IntersectClipRect(2,3,21,17)"});
  EXPECT_FALSE(Called(target.GdiTrace(), "SelectClipPath"));
}

// ---------------------------------------------------------------------------------------------------------------

TEST(GdiPaths, DisplaysDrawMostPathsThroughGdiplus) {
  // Which road a stroked rectangle takes on a display or a printer, shown by the calls recorded. A
  // one-pixel width stays on GDI and 1.5 goes to GDI+. Fill mode bit 4 keeps a solid line on GDI
  // but not a dashed one, and a printer draws opaque strokes with GDI.
  Drawing outline;
  outline.points = Polygon({{10, 10}, {40, 10}, {40, 30}, {10, 30}});
  outline.fillMode = 0;
  outline.stroked = true;
  struct Case {
    const char* name;
    float width;
    int fillMode;
    std::vector<float> dashes;
    bool printer;
    bool gdiplus;
  } cases[] = {
      {"a one-pixel rectangle stays crisp on GDI", 1, 0, {}, false, false},
      {"a wider one goes to GDI+", 1.5f, 0, {}, false, true},
      {"fill mode bit 4 keeps a path on GDI", 1.5f, 4, {}, false, false},
      {"but not a dashed one", 1.5f, 4, {3, 1}, false, true},
      {"printers draw opaque paths with GDI", 1.5f, 0, {}, true, false},
  };
  for (const Case& c : cases) {
    ScopedEngine engine;
    standin::TestDevice printer;
    // Only the printer case creates this device; the memory DC is made in every case.
    printer.width = printer.height = kSize;
    printer.answers = standin::PostScriptAnswers(0);
    MemoryDC memory(kSize, kSize, kPaper);
    HDC hdc = c.printer ? standin::CreateTestDC(printer) : memory.dc;
    CTV_WindowsDevice device(hdc);
    tvgetest::ClearTraces(hdc);
    Drawing d = outline;
    d.line.width = c.width;
    d.line.dashes = c.dashes;
    d.fillMode = c.fillMode;
    Path path(d.points);
    CTV_GraphStateData state;
    SetLineState(&state, d.line);
    EXPECT_TRUE(device.GetDeviceDriver()->DrawPath(&path.data, nullptr, &state, 0, kStroke, d.fillMode, 0, nullptr, 0));
    EXPECT_EQ(Called(standin::GdiplusTrace(), "GdipDrawPath"), c.gdiplus) << c.name;
    EXPECT_EQ(Called(standin::DCTrace(hdc), "StrokePath") || Called(standin::DCTrace(hdc), "LineTo"), !c.gdiplus)
        << c.name;
    if (c.printer) DeleteDC(hdc);
  }
}

// Without GDI+, an opaque fill less than a pixel thick becomes one LineTo whose end is pushed one
// pixel further. The vertical sliver from y 5 to 20 gives LineTo(10,5,10,21).
TEST(GdiPaths, WithoutGdiplusAFlatFillIsOneLineOfPixels) {
  struct Case {
    const char* name;
    std::vector<Point> points;
    uint32_t fill;
    int fillMode;
    bool result;
    const char* line;  // the LineTo drawn, or null
  } cases[] = {
      {"a vertical hairline", Polygon({{10, 5}, {10, 20}, {10.5f, 20}, {10.5f, 5}}), kInk, 1, true,
       "LineTo(10,5,10,21)"},
      {"a horizontal hairline", Polygon({{3, 7}, {30, 7}, {30, 7.5f}, {3, 7.5f}}), kInk, 2, true,
       "LineTo(3,7,31,7)"},
      {"partly transparent", Polygon({{10, 5}, {10, 20}, {10.5f, 20}, {10.5f, 5}}), 0x80FF0000, 1, false, nullptr},
      {"transparent", Polygon({{10, 5}, {10, 20}, {10.5f, 20}, {10.5f, 5}}), 0x00FF0000, 1, true, nullptr},
      {"not filled", Polygon({{10, 5}, {10, 20}, {10.5f, 20}, {10.5f, 5}}), kInk, 0, true, nullptr},
  };
  for (const Case& c : cases) {
    Target target(false);
    Drawing d;
    d.points = c.points;
    d.fill = c.fill;
    d.fillMode = c.fillMode;
    EXPECT_EQ(target.Draw(d), c.result) << c.name;
    const std::vector<std::string> lines = Calls(target.GdiTrace(), "LineTo");
    if (c.line) {
      EXPECT_EQ(lines, std::vector<std::string>{c.line}) << c.name;
      // Pixel (10,12) lies on the vertical line and (12,7) on the horizontal one.
      EXPECT_EQ(target.dc.At(10, 12) == (kInk & 0xFFFFFF) || target.dc.At(12, 7) == (kInk & 0xFFFFFF), true);
    } else {
      EXPECT_TRUE(lines.empty()) << c.name;
      EXPECT_FALSE(Called(target.GdiTrace(), "BeginPath")) << c.name;
    }
  }
  // An empty path draws nothing.
  Target target(false);
  CTV_PathData empty;
  // An empty path succeeds without a single GDI call.
  EXPECT_TRUE(target.driver()->DrawPath(&empty, nullptr, nullptr, kInk, 0, 1, 0, nullptr, 0));
  EXPECT_TRUE(target.GdiTrace().empty());
}

// A dashed line of two points on the surface is a line that the pen dashes; one that starts off the surface is a
// path, dashed from where it starts.
TEST(GdiPaths, DashedTwoPointPathsAreLinesOnTheSurface) {
  // A width of 1 with dashes {4, 2} repeats every 6 pixels. Pixel x is lit when (x - 2) % 6 < 4,
  // counted from the start at x = 2.
  Drawing d;
  d.points = {{2, 10, TVPATH_MOVE}, {40, 10, TVPATH_LINE}};
  d.fillMode = 0;
  d.stroked = true;
  d.line = {1, 0, 0, {4, 2}, 0};
  {
    Target target(false);
    ASSERT_TRUE(target.Draw(d));
    EXPECT_FALSE(Called(target.GdiTrace(), "BeginPath"));
    EXPECT_EQ(Calls(target.GdiTrace(), "LineTo"), std::vector<std::string>{"LineTo(2,10,40,10)"});
    // The dashes come from the pen.
    for (int x = 2; x < 40; ++x) EXPECT_EQ(target.dc.At(x, 10), (x - 2) % 6 < 4 ? kStroke & 0xFFFFFF : kPaper) << x;
  }
  {
    Drawing from_off = d;
    from_off.points = {{-20, 10, TVPATH_MOVE}, {40, 10, TVPATH_LINE}};
    Target target(false);
    ASSERT_TRUE(target.Draw(from_off));
    EXPECT_TRUE(Called(target.GdiTrace(), "BeginPath"));
    // The path starts at x = -20, so on the surface the pattern's phase is (x + 20) % 6.
    for (int x = 0; x < 40; ++x) EXPECT_EQ(target.dc.At(x, 10), (x + 20) % 6 < 4 ? kStroke & 0xFFFFFF : kPaper) << x;
  }
  // A dashed line state without a stroke colour draws no line.
  Target unstroked(false);
  // A stroke colour of 0 leaves the surface blank even though the line state is dashed.
  d.stroke = 0;
  ASSERT_TRUE(unstroked.Draw(d));
  EXPECT_FALSE(Called(unstroked.GdiTrace(), "StrokePath"));
  EXPECT_EQ(unstroked.Pixels(), std::vector<uint32_t>(kSize * kSize, kPaper));
}

TEST(GdiPaths, AZeroLengthLineStillMarksAPixel) {
  Target target(false);
  Drawing d;
  d.points = {{20, 20, TVPATH_MOVE}, {20, 20, TVPATH_LINE}, {40, 30, TVPATH_MOVE}, {40, 30, TVPATH_LINE}};
  d.fillMode = 0;
  d.stroked = true;
  ASSERT_TRUE(target.Draw(d));
  // Each zero-length segment becomes a one-pixel LineTo to x + 1, which marks its start pixel.
  EXPECT_EQ(Calls(target.GdiTrace(), "LineTo"),
            (std::vector<std::string>{"LineTo(20,20,21,20)", "LineTo(40,30,41,30)"}));
  EXPECT_EQ(target.dc.At(20, 20), kStroke & 0xFFFFFF);
  EXPECT_EQ(target.dc.At(40, 30), kStroke & 0xFFFFFF);
}

TEST(GdiPaths, WithoutMemoryForTheDashesNothingIsStroked) {
  for (bool gdiplus : {false, true}) {
    Target target(gdiplus);
    Drawing d;
    d.points = Polygon({{10, 10}, {50, 10}, {50, 50}});
    d.stroked = true;
    d.line = {2, 0, 0, {5, 3}, 0};
    Path path(d.points);
    CTV_GraphStateData state;
    SetLineState(&state, d.line);
    tvgetest::ClearTraces(target.dc.dc);
    {
      // The pattern GDI+ dashes with (its pairs, and the stage's copy) and GDI+'s point buffers are had; the pen's
      // dashes get nothing, on either road.
      tvtest::ScopedFailingHeap heap(gdiplus ? 4 : 0);
      EXPECT_FALSE(
          target.driver()->DrawPath(&path.data, nullptr, &state, d.fill, d.stroke, d.fillMode, 0, nullptr, 0));
    }
    // The fill is the default opaque kInk with fill mode 1, yet it is not drawn either: the whole
    // call fails before anything reaches the surface.
    EXPECT_EQ(target.Pixels(), std::vector<uint32_t>(kSize * kSize, kPaper)) << gdiplus;
    EXPECT_FALSE(Called(target.GdiTrace(), "StrokePath"));
    EXPECT_FALSE(Called(standin::GdiplusTrace(), "GdipFillPath"));
    // A stroke clip cannot be made either.
    tvtest::ScopedFailingHeap heap;
    EXPECT_FALSE(target.driver()->SetClip_PathStroke(&path.data, nullptr, &state));
    EXPECT_FALSE(Called(target.GdiTrace(), "WidenPath"));
  }
}

// On a metafile DC, GDI+ is tried first and refuses. GDI then fills and strokes the star with
// winding fill, so pixel (16,17) inside the star is ink and (17,3) near its top point is stroke.
TEST(GdiPaths, WhatGdiplusFailsToDrawIsDrawnWithGdi) {
  // GDI+ cannot read a metafile context back and refuses to draw on it: GDI draws the dashed outline and the fill.
  ScopedEngine engine;
  standin::TestDevice metafile;
  metafile.kind = standin::DeviceKind::Metafile;
  metafile.width = metafile.height = kSize;
  HDC hdc = standin::CreateTestDC(metafile);
  {
    CTV_WindowsDevice device(hdc);
    tvgetest::ClearTraces(hdc);
    Path star(kStar);
    CTV_GraphStateData state;
    SetLineState(&state, {2, 0, 0, {6, 2}, 0});
    EXPECT_TRUE(device.GetDeviceDriver()->DrawPath(&star.data, nullptr, &state, kInk, kStroke, 2, 0, nullptr, 0));
    EXPECT_TRUE(Called(standin::GdiplusTrace(), "GdipFillPath"));
    EXPECT_TRUE(Called(standin::DCTrace(hdc), "FillPath"));
    EXPECT_TRUE(Called(standin::DCTrace(hdc), "StrokePath"));
    EXPECT_EQ(standin::DCPixel(hdc, 16, 17) & 0xFFFFFF, kInk & 0xFFFFFF);
    EXPECT_EQ(standin::DCPixel(hdc, 17, 3) & 0xFFFFFF, kStroke & 0xFFFFFF);
  }
  DeleteDC(hdc);
}

// ---------------------------------------------------------------------------------------------------------------

TEST(GdiplusPaths, SmoothingFollowsTheShapeAndTheFillMode) {
  ScopedEngine engine;
  const CGdiplusExt* gdiplus = TV_GetGdiplusExt();
  ASSERT_NE(gdiplus, nullptr);
  MemoryDC dc(kSize, kSize, kPaper);
  const std::vector<Point> rect = Polygon({{10, 10}, {40, 10}, {40, 30}, {10, 30}});
  const std::vector<Point> slanted = Polygon({{10, 10}, {40, 12}, {40, 30}}, false);
  struct Case {
    const char* name;
    std::vector<Point> points;
    bool stroked;
    float width;
    int fillMode;
    const char* smoothing;  // the call made, or null
  } cases[] = {
      {"a filled rectangle", rect, false, 1, 1, "GdipSetSmoothingMode(4)"},
      {"a rectangle outline of width 2", rect, true, 2, 0, nullptr},
      {"a rectangle outline of width 3", rect, true, 3, 0, "GdipSetSmoothingMode(4)"},
      {"a slanted outline", slanted, true, 1, 0, "GdipSetSmoothingMode(4)"},
      {"the smoothing mode kept", slanted, true, 1, 0x04, nullptr},
      {"no smoothing", rect, false, 1, 0x201, "GdipSetSmoothingMode(3)"},
  };
  for (const Case& c : cases) {
    Path path(c.points);
    CTV_GraphStateData state;
    SetLineState(&state, {c.width, 0, 0, {}, 0});
    standin::ClearGdiplusTrace();
    EXPECT_TRUE(gdiplus->DrawPath(dc.dc, &path.data, nullptr, c.stroked ? &state : nullptr, kInk, kStroke, c.fillMode))
        << c.name;
    const std::vector<std::string> calls = Calls(standin::GdiplusTrace(), "GdipSetSmoothingMode");
    if (c.smoothing) {
      EXPECT_EQ(calls, std::vector<std::string>{c.smoothing}) << c.name;
    } else {
      EXPECT_TRUE(calls.empty()) << c.name;
    }
    EXPECT_EQ(Calls(standin::GdiplusTrace(), "GdipSetPixelOffsetMode"), std::vector<std::string>{"GdipSetPixelOffsetMode(4)"});
  }
}

TEST(GdiplusPaths, ShapesGdiplusWouldLoseAreDrawnAnotherWay) {
  ScopedEngine engine;
  const CGdiplusExt* gdiplus = TV_GetGdiplusExt();
  ASSERT_NE(gdiplus, nullptr);
  MemoryDC dc(kSize, kSize, kPaper);
  {
    // A triangle with two corners within a pixel and a half is a one-pixel line in the fill colour.
    Path closed(Plus(Polygon({{10, 10}, {50, 30}, {50.8f, 30.9f}}, false), {{10, 10, TVPATH_LINE | TVPATH_CLOSE}}));
    standin::ClearGdiplusTrace();
    EXPECT_TRUE(gdiplus->DrawPath(dc.dc, &closed.data, nullptr, nullptr, kInk, 0, 1));
    const std::vector<std::string> trace = standin::GdiplusTrace();
    EXPECT_EQ(Calls(trace, "GdipCreatePen1"), std::vector<std::string>{"GdipCreatePen1(0xff2040c0,1,2)"});
    EXPECT_EQ(Calls(trace, "GdipDrawLineI"), std::vector<std::string>{"GdipDrawLineI(10,10,50,30)"});
    EXPECT_FALSE(Called(trace, "GdipFillPath"));
    int pair = -1;
    Gdiplus::PointF first;
    const Gdiplus::PointF points[3] = {{10, 10}, {50, 30}, {50.8f, 30.9f}};
    // The pair found is reported as 0, with its first point at x = 50.
    ASSERT_TRUE(TV_FindNearPointPair(points, nullptr, &pair, &first));
    EXPECT_EQ(pair, 0);
    EXPECT_EQ(first.X, 50);
    // Scaled up by the matrix, the corners are far apart.
    const CTV_Matrix big(3, 0, 0, 3, 0, 0);
    // Tripled, the two corners are 2.4 and 2.7 pixels apart, too far apart to count as near.
    EXPECT_FALSE(TV_FindNearPointPair(points, &big, &pair, &first));
  }
  {
    // A lone zero-length segment is lengthened by a hundredth of a device pixel.
    Path dot({{20, 20, TVPATH_MOVE}, {20, 20, TVPATH_LINE}});
    CTV_GraphStateData state;
    SetLineState(&state, {3, 1, 0, {}, 0});
    standin::ClearGdiplusTrace();
    EXPECT_TRUE(gdiplus->DrawPath(dc.dc, &dot.data, nullptr, &state, 0, kStroke, 0));
    // The second point moves 0.01 along x: 20 becomes 20.01.
    EXPECT_EQ(Calls(standin::GdiplusTrace(), "GdipCreatePath2"),
              std::vector<std::string>{"GdipCreatePath2(2,1;20,20,20.01,20)"});
    // Under a matrix that scales user units 100 times, by a ten-thousandth of a user unit.
    Path small_dot({{0.2f, 0.2f, TVPATH_MOVE}, {0.2f, 0.2f, TVPATH_LINE}});
    const CTV_Matrix hundred(100, 0, 0, 100, 0, 0);
    SetLineState(&state, {0.03f, 1, 0, {}, 0});
    standin::ClearGdiplusTrace();
    EXPECT_TRUE(gdiplus->DrawPath(dc.dc, &small_dot.data, &hundred, &state, 0, kStroke, 0));
    // 0.01 device pixels under a 100-times scale is 0.0001 user units, so 0.2 becomes 0.2001.
    EXPECT_EQ(Calls(standin::GdiplusTrace(), "GdipCreatePath2"),
              std::vector<std::string>{"GdipCreatePath2(2,1;0.2,0.2,0.2001,0.2)"});
  }
  {
    // Several subpaths are stroked one at a time.
    Path two(Plus(Polygon({{5, 5}, {20, 5}}, false), Polygon({{5, 40}, {20, 45}}, false)));
    CTV_GraphStateData state;
    SetLineState(&state, {2, 0, 0, {}, 0});
    standin::ClearGdiplusTrace();
    EXPECT_TRUE(gdiplus->DrawPath(dc.dc, &two.data, nullptr, &state, 0, kStroke, 0));
    // Two subpaths give two draws but three created paths.
    EXPECT_EQ(Calls(standin::GdiplusTrace(), "GdipDrawPath").size(), 2u);
    EXPECT_EQ(Calls(standin::GdiplusTrace(), "GdipCreatePath2").size(), 3u);
    EXPECT_EQ(dc.At(12, 5) & 0xFFFFFF, kStroke & 0xFFFFFF);
  }
  // Every GDI+ object made in this test has been deleted.
  EXPECT_EQ(standin::GdiplusLiveObjects(), 0);
}

// Device coordinates are brought within ±50000 and the path is kept in user space. Translated by
// (1000, -300), x = -80000 becomes -79000 in device space, is held at -50000, and comes back as
// -51000; y = 70000 becomes 69700, is held at 50000, and comes back as 50300. At a 0.001 scale
// nothing is out of range, so the user points are unchanged.
TEST(GdiplusPaths, FarPointsAreBroughtInOnlyInDevicePixels) {
  ScopedEngine engine;
  const CGdiplusExt* gdiplus = TV_GetGdiplusExt();
  ASSERT_NE(gdiplus, nullptr);
  MemoryDC dc(kSize, kSize, kPaper);
  const CTV_Matrix moved(1, 0, 0, 1, 1000, -300);
  const CTV_Matrix scaled(0.001f, 0, 0, 0.001f, 0, 0);
  struct Case {
    const char* name;
    const CTV_Matrix* matrix;
    const char* path;
  } cases[] = {
      {"no matrix", nullptr, "GdipCreatePath2(3,0;-50000,0,50000,50000)"},
      {"a translation", &moved, "GdipCreatePath2(3,0;-51000,0,49000,50300)"},
      {"a scale keeps user space", &scaled, "GdipCreatePath2(3,0;-80000,0,90000,70000)"},
  };
  Path far(Polygon({{-80000, 0}, {90000, 10}, {5, 70000}}));
  for (const Case& c : cases) {
    standin::ClearGdiplusTrace();
    EXPECT_TRUE(gdiplus->DrawPath(dc.dc, &far.data, c.matrix, nullptr, kInk, 0, 1)) << c.name;
    EXPECT_EQ(Calls(standin::GdiplusTrace(), "GdipCreatePath2"), std::vector<std::string>{c.path}) << c.name;
  }
}

TEST(GdiDriver, RectanglesAndCosmeticLines) {
  Target target(true);
  CGdiDeviceDriver* driver = target.driver();
  // The right and bottom edges are exclusive, so (19,9) is filled and (20,9) is not.
  const TV_RECT rect = {4, 6, 20, 10};
  EXPECT_TRUE(driver->FillRect(&rect, 0xFF00FF00, 0, nullptr, 0));
  EXPECT_EQ(target.dc.At(4, 6), 0x00FF00u);
  EXPECT_EQ(target.dc.At(19, 9), 0x00FF00u);
  EXPECT_EQ(target.dc.At(20, 9), kPaper);
  // Transparent: nothing, and true; partly transparent: false; blending: false.
  const TV_RECT other = {30, 30, 40, 40};
  EXPECT_TRUE(driver->FillRect(&other, 0x0000FF00, 0, nullptr, 0));
  EXPECT_FALSE(driver->FillRect(&other, 0x8000FF00, 0, nullptr, 0));
  // Blend mode 3 is refused.
  EXPECT_FALSE(driver->FillRect(&other, 0xFF00FF00, 0, nullptr, 3));
  EXPECT_EQ(target.dc.At(35, 35), kPaper);

  // A one-pixel line, opaque whatever its alpha, from rounded end points.
  EXPECT_TRUE(driver->DrawCosmeticLine(2.4f, 50.6f, 30, 50.6f, 0x400000FF, 0, nullptr, 0));
  // Alpha 0x40 is drawn fully opaque. The end points round from (2.4, 50.6) to (2, 51) and (30,
  // 51), and the end pixel at x = 30 is not drawn.
  EXPECT_EQ(target.dc.At(2, 51), 0x0000FFu);
  EXPECT_EQ(target.dc.At(29, 51), 0x0000FFu);
  EXPECT_EQ(target.dc.At(30, 51), kPaper);
  // Alpha 0 draws nothing but still succeeds.
  EXPECT_TRUE(driver->DrawCosmeticLine(2, 60, 30, 60, 0x000000FF, 0, nullptr, 0));
  EXPECT_EQ(target.dc.At(10, 60), kPaper);
  EXPECT_FALSE(driver->DrawCosmeticLine(2, 60, 30, 60, 0xFF0000FF, 0, nullptr, 1));
}

// A square wave of 1,200 horizontal and vertical segments (steps of half a pixel among them, shorter than half the
// line), taller than a band of the coverage mask, is drawn the same in pieces as in one call on every road: its
// lines are kept aliased by GDI+ too. A zigzag of as many segments crossing one another shows that each road draws
// in pieces (stroked so even where one call would take little time): there cairo's one call fills pixels beside
// the crossings that the pieces leave, and covers every pixel the pieces cover.
TEST(GdiPaths, LongStrokesAreDrawnInPiecesOnEveryRoad) {
  constexpr int kWaveWidth = 3440, kWaveHeight = 1400;
  std::vector<Point> wave = {{10, 10, TVPATH_MOVE}};
  // Each step adds a vertical line between y = 1390 and y = 10 and then a horizontal step of 7, or
  // 0.5 on every fifth. 600 steps end at x = 10 + 120·(4·7 + 0.5) = 3430, inside the 3440-pixel
  // page.
  for (int k = 0; k < 600; ++k) {
    const float x = wave.back().x;
    wave.push_back({x, k % 2 ? 10.0f : kWaveHeight - 10.0f, TVPATH_LINE});
    wave.push_back({x + (k % 5 == 4 ? 0.5f : 7.0f), wave.back().y, TVPATH_LINE});
  }
  std::vector<Point> zigzag;
  // 1201 points make 1200 segments. 37 and 100 share no factor, so x runs through every value from
  // 10 to 109 while y alternates between 10 and 110.
  for (int i = 0; i <= 1200; ++i)
    zigzag.push_back({10.0f + (i * 37) % 100, i % 2 ? 110.0f : 10.0f, i ? TVPATH_LINE : TVPATH_MOVE});
  for (const LongRoad& road : kLongRoads) {
    const std::vector<uint32_t> pieces = DrawLong(road, wave, 2, kWaveWidth, kWaveHeight, true);
    // Drawn in pieces and in one call, the wave must give the same pixels.
    EXPECT_TRUE(pieces == DrawLong(road, wave, 2, kWaveWidth, kWaveHeight, false)) << road.name;
    // The wave lights part of the page: between a 100000-pixel minimum and a half of the page.
    EXPECT_GT(std::count(pieces.begin(), pieces.end(), kPaper), kWaveWidth * kWaveHeight / 2) << road.name;
    EXPECT_LT(std::count(pieces.begin(), pieces.end(), kPaper), kWaveWidth * kWaveHeight - 100000) << road.name;

    const std::vector<uint32_t> crossing = DrawLong(road, zigzag, 1, 120, 120, true);
    const std::vector<uint32_t> whole = DrawLong(road, zigzag, 1, 120, 120, false);
    // The zigzag must differ, which shows that this road really did draw in pieces.
    EXPECT_TRUE(crossing != whole) << road.name;
    if (road.gdiplus) continue;  // anti-aliased, and on the printer in dots
    // On GDI, every pixel the pieces light is also lit by the single call.
    for (size_t i = 0; i < whole.size(); ++i)
      ASSERT_FALSE(crossing[i] != kPaper && whole[i] == kPaper) << road.name << " at " << i % 120 << "," << i / 120;
  }
}

}  // namespace
