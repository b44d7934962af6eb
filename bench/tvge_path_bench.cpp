// Vector drawing through the render device: a page of a few thousand filled and stroked paths (triangles, circles
// of Bézier curves, polylines with every cap and join, dashed and filled stars) drawn by the GDI driver on a memory
// device context, once through GDI paths and once through GDI+, beside cairo drawing the same paths directly onto
// the same number of pixels, aliased (as GDI draws) and anti-aliased (as GDI+ draws). Pages per second and paths
// per second; the ratio can be read from one run.
//
// Then single strokes of very many points: a polyline whose every segment crosses the page (a zigzag between
// y = 10 and y = 54 on a page of 64 x 64 pixels), and a plot of short segments across a wider page, each drawn on
// the GDI display and printer drivers, with and without GDI+, beside cairo stroking the same points in one call;
// and random points, and a zigzag, across a page of 1000 x 1000 on the GDI+ display; and single fills of very many
// points (a plot, a zigzag, points at random) on the same roads. Then the figures whose pictures are judged against
// their exact coverage: a zigzag whose every segment crosses a page at random places, a noisy chart, a closed zigzag
// of slivers finer than a 256th of a pixel, and the area under the noisy chart. Points per second.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <random>
#include <vector>

#include "platform/gdi_fixture.h"
#include "standin/gdi.h"
#include "standin/gdiplus.h"
#include "standin/module.h"
#include "tvge/ge/tv_ge_module.h"
#include "tvge/ge/tv_path.h"
#include "tvge/windows/tv_win32_platform.h"
#include "tvge/windows/tv_windows_device.h"

namespace {

constexpr int kPageWidth = 1200;
constexpr int kPageHeight = 1600;
constexpr int kPaths = 3000;

// One path of the page with how it is drawn.
struct Shape {
  std::vector<TV_PATHPOINT> points;
  bool filled = false;
  bool stroked = false;
  float width = 1;
  int cap = 0;
  int join = 0;
  std::vector<float> dashes;
  uint32_t fill = 0;
  uint32_t stroke = 0;
  int rule = 1;  // 1 alternate, 2 winding
};

std::vector<Shape> MakePage() {
  // Each shape's points are a vector made afresh: g++ 12 at -O3 sees a null copy in assigning a list to a vector.
  using Points = std::vector<TV_PATHPOINT>;
  std::mt19937 random(20240611);
  auto uniform = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); };
  auto colour = [&]() { return 0xFF000000u | (random() & 0xFFFFFF); };
  std::vector<Shape> page;
  for (int i = 0; i < kPaths; ++i) {
    Shape s;
    const float cx = uniform(40, kPageWidth - 40), cy = uniform(40, kPageHeight - 40);
    switch (i % 4) {
      case 0:  // a filled triangle
        s.points = Points{{cx + uniform(-40, 40), cy + uniform(-40, 40), TVPATH_MOVE},
                          {cx + uniform(-40, 40), cy + uniform(-40, 40), TVPATH_LINE},
                          {cx + uniform(-40, 40), cy + uniform(-40, 40), TVPATH_LINE | TVPATH_CLOSE}};
        s.filled = true;
        break;
      case 1: {  // a filled circle of four Bézier segments
        const float r = uniform(5, 35), k = r * 0.5523f;
        s.points = Points{{cx, cy - r, TVPATH_MOVE}, {cx + k, cy - r, TVPATH_BEZIER}, {cx + r, cy - k, TVPATH_BEZIER},
                          {cx + r, cy, TVPATH_BEZIER}, {cx + r, cy + k, TVPATH_BEZIER}, {cx + k, cy + r, TVPATH_BEZIER},
                          {cx, cy + r, TVPATH_BEZIER}, {cx - k, cy + r, TVPATH_BEZIER}, {cx - r, cy + k, TVPATH_BEZIER},
                          {cx - r, cy, TVPATH_BEZIER}, {cx - r, cy - k, TVPATH_BEZIER}, {cx - k, cy - r, TVPATH_BEZIER},
                          {cx, cy - r, TVPATH_BEZIER | TVPATH_CLOSE}};
        s.filled = true;
        break;
      }
      case 2:  // a stroked polyline
        s.points = Points{{cx - 30, cy + uniform(-30, 30), TVPATH_MOVE},
                          {cx - 10, cy + uniform(-30, 30), TVPATH_LINE},
                          {cx + 10, cy + uniform(-30, 30), TVPATH_LINE},
                          {cx + 30, cy + uniform(-30, 30), TVPATH_LINE}};
        s.stroked = true;
        s.width = uniform(1.5f, 6);
        s.cap = i / 4 % 3;
        s.join = i / 12 % 3;
        break;
      default: {  // a filled and dashed five-pointed star
        const float r = uniform(10, 40);
        for (int p = 0; p < 5; ++p) {
          const float angle = p * 4 * 3.14159265f / 5;
          s.points.push_back({cx + r * std::sin(angle), cy - r * std::cos(angle), p ? TVPATH_LINE : TVPATH_MOVE});
        }
        s.points.back().m_Flag |= TVPATH_CLOSE;
        s.filled = s.stroked = true;
        s.rule = 2;
        s.width = 2;
        s.dashes = {6, 3};
        break;
      }
    }
    s.fill = colour();
    s.stroke = colour();
    page.push_back(s);
  }
  return page;
}

const std::vector<Shape>& Page() {
  static const std::vector<Shape> page = MakePage();
  return page;
}

void SetRates(benchmark::State& state) {
  state.counters["paths/s"] = benchmark::Counter(kPaths, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["pages/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

// The page through a Windows device on a memory device context, with GDI+ loaded or not.
void DrawThroughDevice(benchmark::State& state, bool gdiplus) {
  standin::RegisterGdiplus();
  if (!gdiplus) standin::HideModule("GDIPLUS.DLL", true);
  CTV_GEModule::Create();
  {
    const std::vector<Shape>& page = Page();
    std::vector<std::unique_ptr<CTV_PathData>> paths;
    std::vector<std::unique_ptr<CTV_GraphStateData>> states;
    for (const Shape& s : page) {
      paths.emplace_back(new CTV_PathData);
      states.emplace_back(new CTV_GraphStateData);
      CTV_PathData* path = paths.back().get();
      if (!path || !states.back() || !path->SetPointCount(static_cast<int32_t>(s.points.size()))) {
        state.SkipWithError("no memory");
        break;
      }
      for (size_t i = 0; i < s.points.size(); ++i)
        path->SetPoint(static_cast<int32_t>(i), s.points[i].m_PointX, s.points[i].m_PointY, s.points[i].m_Flag);
      CTV_GraphStateData* line = states.back().get();
      line->m_LineWidth = s.width;
      line->m_LineCap = s.cap;
      line->m_LineJoin = s.join;
      if (!s.dashes.empty()) {
        line->m_DashArray = static_cast<float*>(TV_Alloc(static_cast<uint32_t>(s.dashes.size()), sizeof(float), 0));
        if (!line->m_DashArray) {
          state.SkipWithError("no memory");
          break;
        }
        line->m_DashCount = static_cast<int32_t>(s.dashes.size());
        for (size_t i = 0; i < s.dashes.size(); ++i) line->m_DashArray[i] = s.dashes[i];
      }
    }
    gditest::MemoryDC window(kPageWidth, kPageHeight, 0xFFFFFF);
    CTV_WindowsDevice device(window.dc);
    ITV_RenderDeviceDriver* driver = device.GetDeviceDriver();
    if (!driver || (TV_GetGdiplusExt() != nullptr) != gdiplus) state.SkipWithError("no driver or GDI+ as asked");
    const CTV_Matrix identity;
    for (auto _ : state) {
      if (!driver) break;
      for (size_t i = 0; i < page.size(); ++i) {
        const Shape& s = page[i];
        if (!driver->DrawPath(paths[i].get(), &identity, s.stroked ? states[i].get() : nullptr, s.fill, s.stroke,
                              s.filled ? s.rule : 0, 0, nullptr, 0)) {
          state.SkipWithError("drawing failed");
          break;
        }
      }
      benchmark::ClobberMemory();
    }
  }
  SetRates(state);
  CTV_GEModule::Destroy();
  standin::UnhideAllModules();
}

void BM_PagePathsThroughGdi(benchmark::State& state) { DrawThroughDevice(state, false); }
BENCHMARK(BM_PagePathsThroughGdi)->Unit(benchmark::kMillisecond);

void BM_PagePathsThroughGdiplus(benchmark::State& state) { DrawThroughDevice(state, true); }
BENCHMARK(BM_PagePathsThroughGdiplus)->Unit(benchmark::kMillisecond);

// The peer: cairo draws the same paths onto a page of the same size.
void DrawWithCairo(benchmark::State& state, bool smooth) {
  const std::vector<Shape>& page = Page();
  std::vector<uint32_t> pixels(static_cast<size_t>(kPageWidth) * kPageHeight, 0xFFFFFFFF);
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_RGB24, kPageWidth, kPageHeight, kPageWidth * 4);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  auto source = [&](uint32_t argb) {
    cairo_set_source_rgb(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0);
  };
  const cairo_line_cap_t caps[3] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE};
  const cairo_line_join_t joins[3] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL};
  for (auto _ : state) {
    for (const Shape& s : page) {
      for (size_t i = 0; i < s.points.size(); ++i) {
        const TV_PATHPOINT& p = s.points[i];
        int flag = p.m_Flag;
        if ((flag & TVPATH_MOVE) == TVPATH_MOVE) {
          cairo_move_to(cr, p.m_PointX, p.m_PointY);
        } else if ((flag & TVPATH_MOVE) == TVPATH_BEZIER) {
          cairo_curve_to(cr, p.m_PointX, p.m_PointY, s.points[i + 1].m_PointX, s.points[i + 1].m_PointY,
                         s.points[i + 2].m_PointX, s.points[i + 2].m_PointY);
          i += 2;
          flag = s.points[i].m_Flag;
        } else {
          cairo_line_to(cr, p.m_PointX, p.m_PointY);
        }
        if (flag & TVPATH_CLOSE) cairo_close_path(cr);
      }
      if (s.filled) {
        cairo_set_fill_rule(cr, s.rule == 2 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        source(s.fill);
        cairo_fill_preserve(cr);
      }
      if (s.stroked) {
        cairo_set_line_width(cr, s.width);
        cairo_set_line_cap(cr, caps[s.cap]);
        cairo_set_line_join(cr, joins[s.join]);
        const std::vector<double> dashes(s.dashes.begin(), s.dashes.end());
        cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), 0);
        source(s.stroke);
        cairo_stroke_preserve(cr);
      }
      cairo_new_path(cr);
    }
    cairo_surface_flush(surface);
    benchmark::ClobberMemory();
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  SetRates(state);
}

void BM_PagePathsCairoAliased(benchmark::State& state) { DrawWithCairo(state, false); }
BENCHMARK(BM_PagePathsCairoAliased)->Unit(benchmark::kMillisecond);

void BM_PagePathsCairoSmooth(benchmark::State& state) { DrawWithCairo(state, true); }
BENCHMARK(BM_PagePathsCairoSmooth)->Unit(benchmark::kMillisecond);

// The long strokes.
enum class LongPath { Crossing, Plot, Scatter, PageZigzag };
// How a long stroke is drawn: on a display or a printer, through GDI or GDI+ (a translucent pen takes the printer's
// strokes to GDI+).
enum Road { kDisplayGdi, kDisplayGdiplus, kPrinterGdi, kPrinterGdiplus };

constexpr int kCrossingSide = 64;
constexpr int kPlotWidth = 1024;
constexpr int kPlotHeight = 256;
constexpr int kPageSide = 1000;

int LongPageWidth(LongPath kind) {
  return kind == LongPath::Crossing ? kCrossingSide : kind == LongPath::Plot ? kPlotWidth : kPageSide;
}
int LongPageHeight(LongPath kind) {
  return kind == LongPath::Crossing ? kCrossingSide : kind == LongPath::Plot ? kPlotHeight : kPageSide;
}

// The points of a long stroke: the zigzag crosses the page from y = 10 to y = 54 and back at every point, a pixel
// to the right each time, going back to the left side after 60 points; the plot walks across its page in steps of
// a thousandth of a pixel or less, along a wave; on a page of 1000 x 1000 pixels, the scatter joins random points
// and the page zigzag crosses the page from top to bottom and back at every point.
void MakeLongPath(LongPath kind, int32_t count, CTV_PathData* path) {
  path->SetPointCount(count);
  std::mt19937 random(64);
  std::uniform_real_distribution<float> anywhere(0, kPageSide);
  for (int32_t i = 0; i < count; ++i) {
    const double t = count > 1 ? double(i) / (count - 1) : 0;
    float x, y;
    if (kind == LongPath::Scatter) {
      x = anywhere(random);
      y = anywhere(random);
    } else if (kind == LongPath::PageZigzag) {
      x = static_cast<float>(10 + (i * 37) % (kPageSide - 20));
      y = i % 2 ? kPageSide - 10.0f : 10.0f;
    } else if (kind == LongPath::Crossing) {
      x = static_cast<float>(2 + i % 60);
      y = i % 2 ? 54.0f : 10.0f;
    } else {
      x = static_cast<float>(2 + (kPlotWidth - 4) * t);
      y = static_cast<float>(kPlotHeight / 2 + 100 * std::sin(t * 40) * std::cos(t * 7));
    }
    path->SetPoint(i, x, y, i ? TVPATH_LINE : TVPATH_MOVE);
  }
}

void SetPointRate(benchmark::State& state, int64_t points) {
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsIterationInvariantRate);
}

// One long path through a Windows device on the road, the page cleared before each drawing: stroked with a pen
// one pixel wide, or filled by the alternate rule (a translucent colour takes the printer's drawing to GDI+).
void DrawLongOnRoad(benchmark::State& state, const CTV_PathData& path, int width, int height, bool fill,
                    float lineWidth = 1) {
  const Road road = static_cast<Road>(state.range(0));
  const int32_t count = path.GetPointCount();
  const bool gdiplus = road == kDisplayGdiplus || road == kPrinterGdiplus;
  const bool printer = road == kPrinterGdi || road == kPrinterGdiplus;
  standin::RegisterGdiplus();
  if (!gdiplus) standin::HideModule("GDIPLUS.DLL", true);
  CTV_GEModule::Create();
  {
    CTV_GraphStateData line;
    line.m_LineWidth = lineWidth;
    std::unique_ptr<gditest::MemoryDC> window;
    HDC hdc = nullptr;
    if (printer) {
      standin::TestDevice page;
      page.kind = standin::DeviceKind::RasterPrinter;
      page.width = width;
      page.height = height;
      page.answers = standin::PostScriptAnswers(0);
      hdc = standin::CreateTestDC(page);
    } else {
      window.reset(new gditest::MemoryDC(width, height, 0xFFFFFF));
      hdc = window->dc;
    }
    {
      CTV_WindowsDevice device(hdc);
      ITV_RenderDeviceDriver* driver = device.GetDeviceDriver();
      if (!driver || (TV_GetGdiplusExt() != nullptr) != gdiplus) state.SkipWithError("no driver or GDI+ as asked");
      // The GDI+ printer road is taken by a translucent colour.
      const uint32_t colour = road == kPrinterGdiplus ? 0x80204080 : 0xFF204080;
      const CTV_Matrix identity;
      const RECT all = {0, 0, width, height};
      HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
      for (auto _ : state) {
        if (!driver) break;
        state.PauseTiming();
        FillRect(hdc, &all, white);
        state.ResumeTiming();
        const bool drawn = fill ? driver->DrawPath(&path, &identity, nullptr, colour, 0, 1, 0, nullptr, 0)
                                : driver->DrawPath(&path, &identity, &line, 0, colour, 0, 0, nullptr, 0);
        if (!drawn) {
          state.SkipWithError("drawing failed");
          break;
        }
        benchmark::ClobberMemory();
      }
      DeleteObject(white);
    }
    if (printer) DeleteDC(hdc);
  }
  SetPointRate(state, count);
  CTV_GEModule::Destroy();
  standin::UnhideAllModules();
}

void DrawLongStroke(benchmark::State& state, LongPath kind) {
  const int32_t count = static_cast<int32_t>(state.range(1));
  CTV_PathData path;
  MakeLongPath(kind, count, &path);
  DrawLongOnRoad(state, path, LongPageWidth(kind), LongPageHeight(kind), false);
}

// The peer: cairo strokes (with a line one pixel wide) or fills (by the alternate rule) the same points in one call
// onto a page of the same size, aliased as GDI draws and anti-aliased as GDI+ draws.
void DrawLongWithCairo(benchmark::State& state, const CTV_PathData& path, int width, int height, bool fill) {
  const bool smooth = state.range(0) != 0;
  const int32_t count = path.GetPointCount();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(cr, 1);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  for (auto _ : state) {
    state.PauseTiming();
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.125, 0.25, 0.5);
    state.ResumeTiming();
    for (int32_t i = 0; i < count; ++i) {
      // Pixel centres lie half a pixel in, as on the roads above.
      const double x = path.GetPointX(i) + 0.5, y = path.GetPointY(i) + 0.5;
      if (i)
        cairo_line_to(cr, x, y);
      else
        cairo_move_to(cr, x, y);
    }
    if (fill)
      cairo_fill(cr);
    else
      cairo_stroke(cr);
    cairo_surface_flush(surface);
    benchmark::ClobberMemory();
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  SetPointRate(state, count);
}

void StrokeLongWithCairo(benchmark::State& state, LongPath kind) {
  CTV_PathData path;
  MakeLongPath(kind, static_cast<int32_t>(state.range(1)), &path);
  DrawLongWithCairo(state, path, LongPageWidth(kind), LongPageHeight(kind), false);
}

void LongStrokeArgs(benchmark::internal::Benchmark* b) {
  for (int road : {kDisplayGdi, kDisplayGdiplus, kPrinterGdi, kPrinterGdiplus})
    for (int64_t points : {100000, 200000, 2000000}) b->Args({road, points});
  b->ArgNames({"road", "points"})->Unit(benchmark::kMillisecond);
}

// cairo alone takes minutes for the crossing polyline of 2,000,000 points.
void PeerArgs(benchmark::internal::Benchmark* b) {
  for (int smooth : {0, 1})
    for (int64_t points : {100000, 200000}) b->Args({smooth, points});
  b->ArgNames({"smooth", "points"})->Unit(benchmark::kMillisecond);
}

// Strokes across a whole page, whose every segment crosses many others, on every road: aliased on GDI, anti-aliased
// through GDI+.
void PageArgs(benchmark::internal::Benchmark* b) {
  for (int road : {kDisplayGdi, kDisplayGdiplus, kPrinterGdi, kPrinterGdiplus})
    for (int64_t points : {200000, 2000000}) b->Args({road, points});
  b->ArgNames({"road", "points"})->Unit(benchmark::kMillisecond);
}

void BM_ScatterPolyline(benchmark::State& state) { DrawLongStroke(state, LongPath::Scatter); }
BENCHMARK(BM_ScatterPolyline)->Apply(PageArgs);

void BM_PageZigzagPolyline(benchmark::State& state) { DrawLongStroke(state, LongPath::PageZigzag); }
BENCHMARK(BM_PageZigzagPolyline)->Apply(PageArgs);

void BM_CrossingPolyline(benchmark::State& state) { DrawLongStroke(state, LongPath::Crossing); }
BENCHMARK(BM_CrossingPolyline)->Apply(LongStrokeArgs);

void BM_CrossingPolylineCairo(benchmark::State& state) { StrokeLongWithCairo(state, LongPath::Crossing); }
BENCHMARK(BM_CrossingPolylineCairo)->Apply(PeerArgs);

void BM_PlotPolyline(benchmark::State& state) { DrawLongStroke(state, LongPath::Plot); }
BENCHMARK(BM_PlotPolyline)->Apply(LongStrokeArgs);

void BM_PlotPolylineCairo(benchmark::State& state) { StrokeLongWithCairo(state, LongPath::Plot); }
BENCHMARK(BM_PlotPolylineCairo)->Apply(PeerArgs);

// Single fills of very many points on a page of 1000 x 1000 pixels, by the alternate rule: a plot of noisy samples
// of a wave across the page (each a fraction of a pixel right of the last, up to 150 pixels off the wave) closed
// back to its start, a zigzag whose every edge crosses the page from top to bottom (a pixel
// to the right each time, back to the left side after 980 points), and points strewn at random over the page, whose
// edges cross each other about n² / 10 times, and Bézier curves through points strewn over the page and far beyond
// it (up to ten million pixels off), which are flattened into many lines each; each on the GDI display and printer
// drivers, with and without GDI+, beside cairo filling the same points in one call.
enum class LongFill { Plot, Zigzag, Random, Curves };

constexpr int kFillSide = 1000;

void MakeLongFill(LongFill kind, int32_t count, CTV_PathData* path) {
  path->SetPointCount(count);
  std::mt19937 random(20240611);
  std::uniform_real_distribution<float> anywhere(0, kFillSide), noise(-150, 150), far(-1e7f, 1e7f);
  for (int32_t i = 0; i < count; ++i) {
    const double t = count > 1 ? double(i) / (count - 1) : 0;
    float x, y;
    switch (kind) {
      case LongFill::Plot:
        x = static_cast<float>(2 + (kFillSide - 4) * t);
        y = static_cast<float>(kFillSide / 2 + 300 * std::sin(t * 40) * std::cos(t * 7)) + noise(random);
        break;
      case LongFill::Zigzag:
        x = static_cast<float>(10 + i % 980);
        y = i % 2 ? 990.0f : 10.0f;
        break;
      case LongFill::Curves:
        x = i % 3 == 1 ? far(random) : anywhere(random);
        y = i % 3 == 1 ? far(random) : anywhere(random);
        break;
      default:
        x = anywhere(random);
        y = anywhere(random);
        break;
    }
    const bool curve = kind == LongFill::Curves && i >= 1 && i + 2 - (i - 1) % 3 < count;
    path->SetPoint(i, x, y, !i ? TVPATH_MOVE : curve ? TVPATH_BEZIER : TVPATH_LINE);
  }
  if (count > 0) path->GetPoints()[count - 1].m_Flag |= TVPATH_CLOSE;
}

void FillLong(benchmark::State& state, LongFill kind) {
  CTV_PathData path;
  MakeLongFill(kind, static_cast<int32_t>(state.range(1)), &path);
  DrawLongOnRoad(state, path, kFillSide, kFillSide, true);
}

void FillLongWithCairo(benchmark::State& state, LongFill kind) {
  CTV_PathData path;
  MakeLongFill(kind, static_cast<int32_t>(state.range(1)), &path);
  DrawLongWithCairo(state, path, kFillSide, kFillSide, true);
}

void LongFillArgs(benchmark::internal::Benchmark* b) {
  for (int road : {kDisplayGdi, kDisplayGdiplus, kPrinterGdi, kPrinterGdiplus})
    for (int64_t points : {20000, 200000, 2000000}) b->Args({road, points});
  b->ArgNames({"road", "points"})->Unit(benchmark::kMillisecond);
}

// cairo alone takes minutes for most of these fills of 200,000 points.
void FillPeerArgs(benchmark::internal::Benchmark* b) {
  for (int smooth : {0, 1}) b->Args({smooth, 20000});
  b->ArgNames({"smooth", "points"})->Unit(benchmark::kMillisecond);
}

void BM_FillPlot(benchmark::State& state) { FillLong(state, LongFill::Plot); }
BENCHMARK(BM_FillPlot)->Apply(LongFillArgs);

void BM_FillPlotCairo(benchmark::State& state) { FillLongWithCairo(state, LongFill::Plot); }
BENCHMARK(BM_FillPlotCairo)->Apply(FillPeerArgs);

void BM_FillZigzag(benchmark::State& state) { FillLong(state, LongFill::Zigzag); }
BENCHMARK(BM_FillZigzag)->Apply(LongFillArgs);

void BM_FillZigzagCairo(benchmark::State& state) { FillLongWithCairo(state, LongFill::Zigzag); }
BENCHMARK(BM_FillZigzagCairo)->Apply(FillPeerArgs);

void BM_FillRandom(benchmark::State& state) { FillLong(state, LongFill::Random); }
BENCHMARK(BM_FillRandom)->Apply(LongFillArgs);

void BM_FillRandomCairo(benchmark::State& state) { FillLongWithCairo(state, LongFill::Random); }
BENCHMARK(BM_FillRandomCairo)->Apply(FillPeerArgs);

void BM_FillCurves(benchmark::State& state) { FillLong(state, LongFill::Curves); }
BENCHMARK(BM_FillCurves)->Apply(LongFillArgs);

// The figures judged against their exact coverage, each on the four roads:
// - a stroke one pixel wide of a zigzag whose every segment crosses a page of 1000 x 1000 pixels from its top to its
//   bottom, between places along them taken at random (the page is covered wholly long before its end), and
//   between 327 places 3 pixels apart (the page is never covered wholly: the gaps between the places stay open
//   along its top and bottom); and upright from top to bottom at those places, each up to a third of a pixel off
//   its place, joined along the page's top and bottom (nothing is ever covered wholly, and no segment repeats);
// - a noisy chart: points across 980 pixels of a page of 1000 x 400, a value a point spread normally 60 pixels
//   about the middle, stroked one pixel wide;
// - a closed zigzag of slivers across 980 pixels and 640 rows of a page of 1000 x 1000, its points closer together
//   than a 256th of a pixel from 256,000 points on, filled by the alternate rule;
// - the area under the noisy chart, closed back to its first point, filled by the alternate rule.
enum class Judged { Crossing, CrossingAtPlaces, UprightAtPlaces, Chart, Sliver, ChartArea };

constexpr int kChartWidth = 1000;
constexpr int kChartHeight = 400;

void MakeJudged(Judged kind, int32_t count, CTV_PathData* path) {
  path->SetPointCount(count);
  std::mt19937 random(69);
  std::uniform_real_distribution<float> across(0, kPageSide);
  std::uniform_int_distribution<int> place(0, 326);
  std::uniform_real_distribution<double> off(0, 1.0 / 3);
  double upright = 0;
  std::normal_distribution<double> noise(0, 60);
  for (int32_t i = 0; i < count; ++i) {
    const double t = count > 1 ? double(i) / (count - 1) : 0;
    double x, y;
    switch (kind) {
      case Judged::Crossing:
        x = across(random);
        y = i % 2 ? kPageSide : 0;
        break;
      case Judged::CrossingAtPlaces:
        x = 10 + 3 * place(random);
        y = i % 2 ? kPageSide : 0;
        break;
      case Judged::UprightAtPlaces:
        // Down at one place, along the bottom to the next, up there, along the top to the next.
        if (i % 2 == 0) upright = 10 + 3 * place(random) + off(random);
        x = upright;
        y = (i % 4 == 1 || i % 4 == 2) ? kPageSide : 0;
        break;
      case Judged::Sliver:
        x = 10 + 980 * t;
        y = i % 2 ? 820 : 180;
        break;
      default:
        x = 10 + 980 * t;
        y = kChartHeight / 2 + noise(random);
        break;
    }
    path->SetPoint(i, static_cast<float>(x), static_cast<float>(y), i ? TVPATH_LINE : TVPATH_MOVE);
  }
  if (count > 0 && (kind == Judged::Sliver || kind == Judged::ChartArea))
    path->GetPoints()[count - 1].m_Flag |= TVPATH_CLOSE;
}

void DrawJudged(benchmark::State& state, Judged kind) {
  CTV_PathData path;
  MakeJudged(kind, static_cast<int32_t>(state.range(1)), &path);
  const bool chart = kind == Judged::Chart || kind == Judged::ChartArea;
  DrawLongOnRoad(state, path, chart ? kChartWidth : kPageSide, chart ? kChartHeight : kPageSide,
                 kind == Judged::Sliver || kind == Judged::ChartArea);
}

void JudgedArgs(benchmark::internal::Benchmark* b, std::initializer_list<int64_t> counts) {
  for (int road : {kDisplayGdi, kDisplayGdiplus, kPrinterGdi, kPrinterGdiplus})
    for (int64_t points : counts) b->Args({road, points});
  b->ArgNames({"road", "points"})->Unit(benchmark::kMillisecond)->Iterations(1);
}

void BM_CrossingPageStroke(benchmark::State& state) { DrawJudged(state, Judged::Crossing); }
BENCHMARK(BM_CrossingPageStroke)->Apply([](benchmark::internal::Benchmark* b) { JudgedArgs(b, {200000, 2000000}); });

void BM_CrossingPageStrokeAtPlaces(benchmark::State& state) { DrawJudged(state, Judged::CrossingAtPlaces); }
BENCHMARK(BM_CrossingPageStrokeAtPlaces)->Apply([](benchmark::internal::Benchmark* b) {
  JudgedArgs(b, {200000, 2000000});
});

void BM_UprightStrokeAtPlaces(benchmark::State& state) { DrawJudged(state, Judged::UprightAtPlaces); }
BENCHMARK(BM_UprightStrokeAtPlaces)->Apply([](benchmark::internal::Benchmark* b) { JudgedArgs(b, {200000, 2000000}); });

void BM_NoisyChartStroke(benchmark::State& state) { DrawJudged(state, Judged::Chart); }
BENCHMARK(BM_NoisyChartStroke)->Apply([](benchmark::internal::Benchmark* b) {
  JudgedArgs(b, {20000, 200000, 2000000});
});

void BM_FillSliverZigzag(benchmark::State& state) { DrawJudged(state, Judged::Sliver); }
BENCHMARK(BM_FillSliverZigzag)->Apply([](benchmark::internal::Benchmark* b) {
  JudgedArgs(b, {100000, 400000, 2000000});
});

void BM_FillChartArea(benchmark::State& state) { DrawJudged(state, Judged::ChartArea); }
BENCHMARK(BM_FillChartArea)->Apply([](benchmark::internal::Benchmark* b) { JudgedArgs(b, {200000, 2000000}); });

}  // namespace

BENCHMARK_MAIN();
