// Fills of many edges rasterised row by row give the picture of cairo's one call: the fill of every shape of path
// (convex, with holes, with curves, reaching beyond the surface, crossing itself) by either rule, aliased and
// anti-aliased, opaque and translucent, judged pixel by pixel and level by level against cairo_fill of the same
// path, and on the GDI and GDI+ stand-ins; the long fill is forced for figures small enough for cairo.
#include <gdiplus.h>
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gdi_fixture.h"
#include "standin/cairo_long_fill.h"
#include "standin/gdiplus.h"
#include "windows.h"

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 80;
constexpr double kPi = 3.14159265358979;

struct Pt {
  double x, y;
};
// Figures of points, each closed by the fill; a figure of four points may be a curve (from the first, two control
// points, to the last).
struct Figure {
  std::vector<Pt> points;
  bool curve = false;
};
using Shape = std::vector<Figure>;

void AddShape(cairo_t* cr, const Shape& shape) {
  for (const Figure& f : shape) {
    cairo_move_to(cr, f.points[0].x, f.points[0].y);
    if (f.curve) {
      cairo_curve_to(cr, f.points[1].x, f.points[1].y, f.points[2].x, f.points[2].y, f.points[3].x, f.points[3].y);
    } else {
      for (size_t i = 1; i < f.points.size(); ++i) cairo_line_to(cr, f.points[i].x, f.points[i].y);
    }
    cairo_close_path(cr);
  }
}

// The shape's points as the long fill takes them.
standin::LongPath PathOf(const Shape& shape) {
  standin::LongPath path;
  for (const Figure& f : shape) {
    path.MoveTo(f.points[0].x, f.points[0].y);
    if (f.curve) {
      path.CurveTo(f.points[1].x, f.points[1].y, f.points[2].x, f.points[2].y, f.points[3].x, f.points[3].y);
    } else {
      for (size_t i = 1; i < f.points.size(); ++i) path.LineTo(f.points[i].x, f.points[i].y);
    }
    path.Close();
  }
  return path;
}

// How a shape is filled: by cairo_fill, by the long fill from the shape's points, or by CairoFill from cairo's copy
// of the path.
// An image's pixels, row by row: the alpha of an A8 image, the colour of any other.
std::vector<uint32_t> Pixels(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const bool alpha = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_A8;
  std::vector<uint32_t> pixels;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      pixels.push_back(alpha ? data[y * stride + x]
                             : reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFFFFFF);
  return pixels;
}

enum class By { kCairo, kLongFill, kCairoFill };

// The fill of the shape on a surface of the format, its pixels as they lie in memory.
std::vector<uint32_t> Draw(const Shape& shape, bool smooth, bool evenOdd, uint32_t argb, cairo_format_t format,
                           By by) {
  cairo_surface_t* surface = cairo_image_surface_create(format, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  if (format != CAIRO_FORMAT_A8) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
  }
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                        (argb >> 24) / 255.0);
  cairo_set_antialias(cr, smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  size_t points = 0;
  for (const Figure& f : shape) points += f.points.size();
  if (by == By::kLongFill) {
    const std::unique_ptr<standin::CairoLongFill> fill = standin::TakeLongFill(cr, PathOf(shape));
    EXPECT_TRUE(fill != nullptr);
    if (fill) fill->Fill(cr, 0, 0);
  } else {
    AddShape(cr, shape);
    if (by == By::kCairoFill)
      standin::CairoFill(cr, points);
    else
      cairo_fill(cr);
  }
  cairo_destroy(cr);
  std::vector<uint32_t> pixels = Pixels(surface);
  cairo_surface_destroy(surface);
  return pixels;
}

int LevelDifference(uint32_t a, uint32_t b) {
  int most = 0;
  for (int shift = 0; shift < 24; shift += 8)
    most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return most;
}

struct Difference {
  int pixels = 0;
  int levels = 0;
};

Difference Compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  Difference d;
  for (size_t i = 0; i < a.size(); ++i) {
    const int levels = LevelDifference(a[i], b[i]);
    if (levels) ++d.pixels;
    d.levels = std::max(d.levels, levels);
  }
  return d;
}

Figure Polygon(std::vector<Pt> points) { return Figure{std::move(points), false}; }

Figure Regular(double cx, double cy, double r, int corners, double turn, int step = 1) {
  std::vector<Pt> points;
  for (int i = 0; i < corners; ++i) {
    const double a = turn + 2 * kPi * i * step / corners;
    points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return Polygon(points);
}

// Points strewn over the surface and a little beyond it, at a 256th of a pixel or anywhere.
Figure Strewn(int count, uint32_t seed, bool onGrid) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> x(-6, kWidth + 6), y(-6, kHeight + 6);
  std::vector<Pt> points;
  for (int i = 0; i < count; ++i) {
    Pt p{x(random), y(random)};
    if (onGrid) p = {std::round(p.x * 256) / 256, std::round(p.y * 256) / 256};
    points.push_back(p);
  }
  return Polygon(points);
}

struct Case {
  const char* name;
  Shape shape;
  bool crosses;  // edges cross each other
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  cases.push_back({"triangle", {Polygon({{3.3, 4.7}, {90.2, 20.1}, {30.6, 76.4}})}, false});
  cases.push_back({"many-cornered", {Regular(48, 40, 35.3, 40, 0.1)}, false});
  cases.push_back({"thin sliver", {Polygon({{2, 3}, {94, 5.2}, {93.5, 5.9}})}, false});
  cases.push_back({"square with a hole", {Regular(48, 40, 36, 4, 0.3), Regular(48, 40, 16, 4, 0.5)}, false});
  cases.push_back(
      {"ring on whole pixels",
       {Polygon({{10, 10}, {80, 10}, {80, 70}, {10, 70}}), Polygon({{30, 30}, {30, 50}, {60, 50}, {60, 30}})},
       false});
  cases.push_back({"half pixels", {Polygon({{10.5, 10.5}, {80.5, 12.5}, {40.5, 70.5}})}, false});
  cases.push_back({"curve", {Figure{{{5, 70}, {20, -30}, {90, 120}, {92, 8}}, true}}, false});
  cases.push_back({"beyond the surface", {Polygon({{-40, -20}, {140, 10}, {60, 130}})}, false});
  cases.push_back({"star", {Regular(48, 40, 36, 7, 0.2, 3)}, true});
  cases.push_back({"overlapping squares", {Regular(40, 36, 25, 4, 0.2), Regular(56, 44, 25, 4, 0.9)}, true});
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    cases.push_back({"strewn", {Strewn(12, seed, false)}, true});
    cases.push_back({"strewn on the fixed grid", {Strewn(12, seed + 10, true)}, true});
  }
  return cases;
}

class CairoLongFill : public ::testing::Test {
 protected:
  void SetUp() override { standin::SetLongFillForTesting(1, 0); }
  void TearDown() override { standin::SetLongFillForTesting(0, 0); }
};

// Pixels that differ from cairo's, and how many of them lie off every edge of either picture (a pixel is on an edge
// where a pixel next to it, across or diagonally, has another value in the same picture); the most levels any
// differs by.
struct Judged {
  int pixels = 0;
  int inner = 0;
  int edges = 0;  // edge pixels of cairo's picture
  int levels = 0;
};

Judged Judge(const std::vector<uint32_t>& own, const std::vector<uint32_t>& cairo) {
  Judged j;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t want = cairo[static_cast<size_t>(y) * kWidth + x];
      bool edge = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= kWidth || ny >= kHeight) continue;
          const size_t at = static_cast<size_t>(ny) * kWidth + nx, here = static_cast<size_t>(y) * kWidth + x;
          if (cairo[at] != want || own[at] != own[here]) edge = true;
        }
      j.edges += edge;
      const int levels = LevelDifference(own[static_cast<size_t>(y) * kWidth + x], want);
      if (!levels) continue;
      ++j.pixels;
      j.inner += !edge;
      j.levels = std::max(j.levels, levels);
    }
  return j;
}

std::string Name(const Case& c, bool evenOdd, cairo_format_t format, uint32_t argb) {
  char text[128];
  std::snprintf(text, sizeof(text), "%s, %s, %s, colour %08x", c.name, evenOdd ? "alternate" : "winding",
                format == CAIRO_FORMAT_A8 ? "mask" : "picture", argb);
  return text;
}

// Each case on a coverage mask (as GDI's fills) and on a picture in an opaque and a translucent colour (as GDI+'s).
template <class Check>
void ForEachDrawing(Check check) {
  for (const Case& c : Cases())
    for (bool evenOdd : {false, true})
      for (cairo_format_t format : {CAIRO_FORMAT_A8, CAIRO_FORMAT_RGB24})
        for (uint32_t argb : {0xFF204080u, 0x80C04020u}) {
          if (format == CAIRO_FORMAT_A8 && argb != 0xFF204080u) continue;
          check(c, evenOdd, format, argb);
        }
}

// Aliased, a pixel is filled as cairo fills it, byte for byte, ties at pixel centres and gaps of a pixel alike; a
// curve is flattened a little otherwise than cairo flattens it, and may differ at two pixels.
TEST_F(CairoLongFill, AliasedFillsAreCairosOneCall) {
  ForEachDrawing([](const Case& c, bool evenOdd, cairo_format_t format, uint32_t argb) {
    const Judged j =
        Judge(Draw(c.shape, false, evenOdd, argb, format, By::kLongFill),
              Draw(c.shape, false, evenOdd, argb, format, By::kCairo));
    const std::string name = Name(c, evenOdd, format, argb);
    EXPECT_LE(j.pixels, std::string(c.name) == "curve" ? 2 : 0) << name;
  });
}

// Anti-aliased, each pixel is sampled on the 15 rows cairo samples, its coverage measured exactly along each: pixels
// off the edges are cairo's, and a pixel on an edge differs from cairo's by less than one sample row's share (17
// levels; cairo measures the area under the edges where none starts, ends or crosses in a pixel row) and the
// rounding of the colour.
TEST_F(CairoLongFill, SmoothFillsAreWithinOneSampleRowOfCairosOneCall) {
  ForEachDrawing([](const Case& c, bool evenOdd, cairo_format_t format, uint32_t argb) {
    const Judged j = Judge(Draw(c.shape, true, evenOdd, argb, format, By::kLongFill),
                           Draw(c.shape, true, evenOdd, argb, format, By::kCairo));
    const std::string name = Name(c, evenOdd, format, argb);
    EXPECT_EQ(j.inner, 0) << name;
    EXPECT_LE(j.levels, 19) << name;
    EXPECT_LE(j.pixels, j.edges) << name;
  });
}

// The shape filled by the alternate rule in a translucent colour on a recording surface (without bounds), the
// recording played onto a white picture.
std::vector<uint32_t> Recorded(const Shape& shape, bool smooth, By by) {
  cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
  cairo_t* cr = cairo_create(recording);
  cairo_set_source_rgba(cr, 0.75, 0.25, 0.125, 0.5);
  cairo_set_antialias(cr, smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  AddShape(cr, shape);
  size_t points = 0;
  for (const Figure& f : shape) points += f.points.size();
  if (by == By::kCairoFill)
    standin::CairoFill(cr, points);
  else
    cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_surface(cr, recording, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(recording);
  std::vector<uint32_t> pixels = Pixels(surface);
  cairo_surface_destroy(surface);
  return pixels;
}

// A path made step by step, on cairo or as a long path: after a closing a line starts a new figure where the
// closed one started, as cairo starts it; a point that is not a number or is infinite is left out, so that every
// figure still closes (no stripe runs off to the side), aliased and anti-aliased alike.
template <class Maker>
void SteppedPath(Maker& m, int which, double odd) {
  if (which < 2) {
    // A closed triangle, then lines or a curve: a second figure from the triangle's first point.
    m.MoveTo(10, 10);
    m.LineTo(50, 10);
    m.LineTo(50, 50);
    m.Close();
    if (which == 0) {
      m.LineTo(70, 60);
      m.LineTo(20, 70);
    } else {
      m.CurveTo(90, 10, 90, 70, 30, 75);
    }
    return;
  }
  // Two triangles, and where `which` is 2 odd points among the first's and before the second's.
  const bool odds = which == 2;
  m.MoveTo(10, 10);
  m.LineTo(80, 20);
  if (odds) m.LineTo(odd, 40);
  m.LineTo(40, 70);
  m.Close();
  if (odds) m.MoveTo(odd, 5);
  if (odds)
    m.LineTo(60, 50);
  else
    m.MoveTo(60, 50);
  m.LineTo(90, 75);
  m.LineTo(60, 75);
  m.Close();
}

std::vector<uint32_t> DrawStepped(int which, double odd, bool smooth, bool longFill) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  if (longFill) {
    standin::LongPath path;
    SteppedPath(path, which, odd);
    const std::unique_ptr<standin::CairoLongFill> fill = standin::TakeLongFill(cr, path);
    EXPECT_TRUE(fill != nullptr);
    if (fill) fill->Fill(cr, 0, 0);
  } else {
    standin::CairoPathMaker maker{cr};
    SteppedPath(maker, which, odd);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  std::vector<uint32_t> pixels = Pixels(surface);
  cairo_surface_destroy(surface);
  return pixels;
}

TEST_F(CairoLongFill, PathsMadeStepByStepAreFilledAsCairoTakesThem) {
  for (bool smooth : {false, true}) {
    for (int which : {0, 1}) {
      const Judged j = Judge(DrawStepped(which, 0, smooth, true), DrawStepped(which, 0, smooth, false));
      EXPECT_EQ(j.inner, 0) << which << (smooth ? " anti-aliased" : " aliased");
      EXPECT_LE(j.levels, smooth ? 19 : which == 1 ? 255 : 0) << which << (smooth ? " anti-aliased" : " aliased");
      EXPECT_LE(j.pixels, smooth ? j.edges : which == 1 ? 2 : 0) << which << (smooth ? " anti-aliased" : " aliased");
    }
    const std::vector<uint32_t> without = DrawStepped(3, 0, smooth, true);
    for (double odd : {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, -HUGE_VAL})
      EXPECT_EQ(Compare(DrawStepped(2, odd, smooth, true), without).pixels, 0)
          << odd << (smooth ? " anti-aliased" : " aliased");
  }
}

// CairoFill, offered as cairo_fill is: a path of few edges is cairo's own fill, byte for byte, aliased or not; on a
// surface without bounds (a recording surface, whose clip reaches as far as cairo's coordinates do) it is cairo's
// fill again, drawn where the recording is played.
TEST(CairoLongFillWhole, ShortPathsAndPathsWithoutBoundsAreCairosOwnFill) {
  for (const Case& c : Cases()) {
    EXPECT_EQ(Compare(Draw(c.shape, true, true, 0x80C04020u, CAIRO_FORMAT_RGB24, By::kCairoFill),
                      Draw(c.shape, true, true, 0x80C04020u, CAIRO_FORMAT_RGB24, By::kCairo))
                  .pixels,
              0)
        << c.name;
    EXPECT_EQ(Compare(Draw(c.shape, false, true, 0x80C04020u, CAIRO_FORMAT_RGB24, By::kCairoFill),
                      Draw(c.shape, false, true, 0x80C04020u, CAIRO_FORMAT_RGB24, By::kCairo))
                  .pixels,
              0)
        << c.name;
  }
  // A long zigzag with one corner 4.3 million pixels off, recorded and played onto a picture.
  std::vector<Pt> zigzag;
  for (int i = 0; i < 5000; ++i) zigzag.push_back({4 + 88.0 * i / 4999, i % 2 ? 8.0 : 72.0});
  zigzag.push_back({4.3e6, 40});
  const Shape far = {Polygon(zigzag)};
  for (bool smooth : {false, true})
    EXPECT_EQ(Compare(Recorded(far, smooth, By::kCairoFill), Recorded(far, smooth, By::kCairo)).pixels, 0)
        << (smooth ? "anti-aliased" : "aliased");
}

// On the stand-ins' own roads: a polygon of many corners filled by GDI on a memory device context and by GDI+
// aliased and anti-aliased (the long fill forced), lies where cairo's one call puts it. Its corners lie on pixel
// centres (GDI's whole coordinates), where edges pass exactly through sample points: cairo takes some of those
// pixels the other way, so that aliased fills differ there, on edges only, in fewer than a quarter of the edge
// pixels.
std::vector<POINT> WobblyRing(int count) {
  std::vector<POINT> points;
  for (int i = 0; i < count; ++i) {
    const double a = 2 * kPi * i / count, r = 30 + 3 * std::sin(a * 37);
    points.push_back(
        {static_cast<LONG>(std::lround(48 + r * std::cos(a))), static_cast<LONG>(std::lround(40 + r * std::sin(a)))});
  }
  return points;
}

std::vector<uint32_t> FillOnGdi(const std::vector<POINT>& points) {
  gditest::MemoryDC dc(kWidth, kHeight, 0xFFFFFF);
  HBRUSH brush = CreateSolidBrush(RGB(0x20, 0x40, 0x80));
  HGDIOBJ previous = SelectObject(dc.dc, brush);
  BeginPath(dc.dc);
  MoveToEx(dc.dc, points[0].x, points[0].y, nullptr);
  for (const POINT& p : points) LineTo(dc.dc, p.x, p.y);
  CloseFigure(dc.dc);
  EndPath(dc.dc);
  EXPECT_TRUE(FillPath(dc.dc));
  SelectObject(dc.dc, previous);
  DeleteObject(brush);
  std::vector<uint32_t> pixels(dc.pixels, dc.pixels + kWidth * kHeight);
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

// cairo's one fill of the polygon by the alternate rule, moved by (dx, dy) (a pixel's centre lies half a pixel into
// it), on a white picture.
std::vector<uint32_t> CairoFillOf(const std::vector<POINT>& ring, double dx, double dy, bool smooth, uint32_t argb) {
  std::vector<Pt> points;
  for (const POINT& p : ring) points.push_back({p.x + dx, p.y + dy});
  return Draw({Polygon(points)}, smooth, true, argb, CAIRO_FORMAT_RGB24, By::kCairo);
}

TEST(CairoLongFillRoads, GdiFillsALongPolygonWhereCairoDoes) {
  const std::vector<POINT> ring = WobblyRing(600);
  const Judged j = Judge(FillOnGdi(ring), CairoFillOf(ring, 0.5, 0.5, false, 0xFF204080u));
  EXPECT_EQ(j.inner, 0);
  EXPECT_LE(j.pixels * 4, j.edges) << j.pixels << " of " << j.edges << " edge pixels differ";
}

// Fills the polygon through GDI+ on hdc by the alternate rule, in one colour.
void FillWithGdiplus(HDC hdc, const std::vector<Gdiplus::PointF>& points, const std::vector<BYTE>& types, bool smooth,
                     Gdiplus::ARGB colour) {
  Gdiplus::GpGraphics* graphics = nullptr;
  ASSERT_EQ(Gdiplus::GdipCreateFromHDC(hdc, &graphics), Gdiplus::Ok);
  EXPECT_EQ(
      Gdiplus::GdipSetSmoothingMode(graphics, smooth ? Gdiplus::SmoothingModeAntiAlias : Gdiplus::SmoothingModeNone),
      Gdiplus::Ok);
  Gdiplus::GpPath* path = nullptr;
  EXPECT_EQ(Gdiplus::GdipCreatePath2(points.data(), types.data(), static_cast<INT>(points.size()),
                                     Gdiplus::FillModeAlternate, &path),
            Gdiplus::Ok);
  Gdiplus::GpSolidFill* brush = nullptr;
  EXPECT_EQ(Gdiplus::GdipCreateSolidFill(colour, &brush), Gdiplus::Ok);
  EXPECT_EQ(Gdiplus::GdipFillPath(graphics, brush, path), Gdiplus::Ok);
  Gdiplus::GdipDeleteBrush(brush);
  Gdiplus::GdipDeletePath(path);
  Gdiplus::GdipDeleteGraphics(graphics);
}

std::vector<uint32_t> FillOnGdiplus(const std::vector<POINT>& ring, bool smooth) {
  standin::SetLongFillForTesting(1, 0);
  gditest::MemoryDC dc(kWidth, kHeight, 0xFFFFFF);
  std::vector<Gdiplus::PointF> points;
  std::vector<BYTE> types;
  for (const POINT& p : ring) {
    points.push_back({static_cast<Gdiplus::REAL>(p.x) + 0.3f, static_cast<Gdiplus::REAL>(p.y) + 0.6f});
    types.push_back(types.empty() ? Gdiplus::PathPointTypeStart : Gdiplus::PathPointTypeLine);
  }
  types.back() |= Gdiplus::PathPointTypeCloseSubpath;
  FillWithGdiplus(dc.dc, points, types, smooth, 0xC0204080);
  standin::SetLongFillForTesting(0, 0);
  std::vector<uint32_t> pixels(dc.pixels, dc.pixels + kWidth * kHeight);
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

TEST(CairoLongFillRoads, GdiplusFillsALongPolygonWhereCairoDoes) {
  standin::RegisterGdiplus();
  Gdiplus::GdiplusStartupInput input = {1, nullptr, FALSE, FALSE};
  ULONG_PTR token = 0;
  ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
  const std::vector<POINT> ring = WobblyRing(600);
  for (bool smooth : {false, true}) {
    const Judged j = Judge(FillOnGdiplus(ring, smooth), CairoFillOf(ring, 0.8, 1.1, smooth, 0xC0204080u));
    EXPECT_EQ(j.inner, 0) << smooth;
    if (smooth)
      EXPECT_LE(j.levels, 19);
    else
      EXPECT_LE(j.pixels * 4, j.edges) << j.pixels << " of " << j.edges << " edge pixels differ";
  }
}

}  // namespace

// The faster forms are the plain ones byte for byte: aliased, the rows taken in bands edge by edge, against each
// edge's place on each row found by division; anti-aliased, the edges kept in the order of their crossings from one
// sample row to the next, against each sample row sorted afresh. Figures of few and many edges (steep, level,
// crossing, beyond the surface, with curves), by either rule, aliased and anti-aliased at every level of sampling.
std::vector<Shape> GridShapes() {
  std::vector<Shape> shapes;
  for (const Case& c : Cases()) shapes.push_back(c.shape);
  // Corners millions of pixels away, some beyond the coordinate limit.
  shapes.push_back({Polygon({{5, 5}, {8e6, 41.3}, {-7.9e6, 7.5e6}, {12.5, 75}, {-9e6, -2e7}, {90, 3}})});
  shapes.push_back({Strewn(3000, 7, false)});
  shapes.push_back({Strewn(2000, 8, true), Strewn(500, 9, false)});
  // A zigzag whose edges run from top to bottom a fraction of a pixel apart, and one of long level edges.
  std::vector<Pt> steep, level;
  for (int i = 0; i < 1500; ++i) {
    steep.push_back({3 + (i * 0.37) - std::floor(i * 0.37 / 90) * 90, i % 2 ? -4.0 : kHeight + 3.3});
    level.push_back({i % 2 ? -7.5 : kWidth + 2.25, 2 + (i * 0.29) - std::floor(i * 0.29 / 76) * 76});
  }
  shapes.push_back({Polygon(steep)});
  shapes.push_back({Polygon(level)});
  // A noisy plot closed back to its start.
  std::mt19937 random(11);
  std::uniform_real_distribution<double> noise(-12, 12);
  std::vector<Pt> plot;
  for (int i = 0; i < 4000; ++i) plot.push_back({1 + i * 0.0235, 40 + 25 * std::sin(i * 0.01) + noise(random)});
  shapes.push_back({Polygon(plot)});
  return shapes;
}

TEST_F(CairoLongFill, FillsAreThePlainFormsByteForByte) {
  const std::vector<Shape> shapes = GridShapes();
  // Aliased (-2), then anti-aliased at each level.
  for (size_t i = 0; i < shapes.size(); ++i)
    for (bool evenOdd : {false, true})
      for (int level = -2; level < 7; level += level == -2 ? 2 : 1) {
        const bool smooth = level >= 0;
        standin::SetLongFillLevelForTesting(level);
        const std::vector<uint32_t> fast =
            Draw(shapes[i], smooth, evenOdd, 0xFF204080u, CAIRO_FORMAT_A8, By::kLongFill);
        standin::SetLongFillPlainForTesting(true);
        const std::vector<uint32_t> plain =
            Draw(shapes[i], smooth, evenOdd, 0xFF204080u, CAIRO_FORMAT_A8, By::kLongFill);
        standin::SetLongFillPlainForTesting(false);
        EXPECT_EQ(Compare(fast, plain).pixels, 0)
            << "shape " << i << (evenOdd ? ", alternate" : ", winding") << ", level " << level;
      }
  standin::SetLongFillLevelForTesting(-1);
}

// A fill taken once and drawn on several contexts, each showing a band of the surface (as a page is printed), is
// the fill drawn on the whole surface, sampled as finely as the bound allows over the whole surface.
std::vector<uint32_t> DrawInBands(const Shape& shape, bool smooth, bool evenOdd, int bandRows) {
  std::vector<uint32_t> pixels;
  cairo_surface_t* first = cairo_image_surface_create(CAIRO_FORMAT_A8, kWidth, bandRows);
  cairo_t* taken = cairo_create(first);
  cairo_set_antialias(taken, smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(taken, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  const cairo_rectangle_t area = {0, 0, kWidth, kHeight};
  const std::unique_ptr<standin::CairoLongFill> fill = standin::TakeLongFill(taken, PathOf(shape), &area);
  EXPECT_TRUE(fill != nullptr);
  cairo_destroy(taken);
  cairo_surface_destroy(first);
  for (int top = 0; top < kHeight && fill; top += bandRows) {
    const int rows = std::min(bandRows, kHeight - top);
    cairo_surface_t* band = cairo_image_surface_create(CAIRO_FORMAT_A8, kWidth, rows);
    cairo_t* cr = cairo_create(band);
    cairo_set_source_rgb(cr, 0, 0, 0);
    fill->Fill(cr, 0, top);
    cairo_surface_flush(band);
    const unsigned char* data = cairo_image_surface_get_data(band);
    const int stride = cairo_image_surface_get_stride(band);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < kWidth; ++x) pixels.push_back(data[y * stride + x]);
    cairo_destroy(cr);
    cairo_surface_destroy(band);
  }
  return pixels;
}

TEST_F(CairoLongFill, AFillTakenOnceIsDrawnInBandsAsWhole) {
  const std::vector<Shape> shapes = GridShapes();
  // Aliased, then anti-aliased at each level of sampling (those of pixel rows a sample row blend sample rows that
  // lie in other bands).
  for (int level = -2; level < 7; level += level == -2 ? 2 : 1) {
    const bool smooth = level >= 0;
    standin::SetLongFillLevelForTesting(level);
    for (size_t i = 0; i < shapes.size(); ++i)
      for (int bandRows : {7, 32}) {
        const std::vector<uint32_t> whole =
            Draw(shapes[i], smooth, true, 0xFF000000u, CAIRO_FORMAT_A8, By::kLongFill);
        EXPECT_EQ(Compare(DrawInBands(shapes[i], smooth, true, bandRows), whole).pixels, 0)
            << "shape " << i << ", level " << level << ", bands of " << bandRows;
      }
  }
  standin::SetLongFillLevelForTesting(-1);
}

namespace {

// A raster printer's page of width x height pixels.
HDC PrinterPage(int width, int height) {
  standin::TestDevice page;
  page.kind = standin::DeviceKind::RasterPrinter;
  page.width = width;
  page.height = height;
  return standin::CreateTestDC(page);
}

}  // namespace

// On a GDI+ printer page, drawn in bands, a long polygon filled in an opaque colour lies where it lies on a memory
// device context drawn at once: aliased pixel for pixel; anti-aliased (each band going on from the rows of the one
// above), whose partial coverage the page screens, with the ink of every stretch of 20 rows within 1%.
TEST(CairoLongFillRoads, GdiplusPrintsALongPolygonInBandsAsOnTheScreen) {
  standin::RegisterGdiplus();
  Gdiplus::GdiplusStartupInput input = {1, nullptr, FALSE, FALSE};
  ULONG_PTR token = 0;
  ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
  // A page of 1000 x 700 pixels is drawn in three bands.
  constexpr int kPageWidth = 1000, kPageHeight = 700, kStretch = 20;
  std::vector<Gdiplus::PointF> points;
  std::vector<BYTE> types;
  for (int i = 0; i < 6000; ++i) {
    const double a = 2 * kPi * i / 6000, r = 320 + 30 * std::sin(a * 53) + (i % 7) * 1.3;
    points.push_back({static_cast<Gdiplus::REAL>(500 + 1.4 * r * std::cos(a)),
                      static_cast<Gdiplus::REAL>(350 + r * std::sin(a * 3))});
    types.push_back(types.empty() ? Gdiplus::PathPointTypeStart : Gdiplus::PathPointTypeLine);
  }
  types.back() |= Gdiplus::PathPointTypeCloseSubpath;
  for (bool smooth : {false, true}) {
    standin::SetLongFillForTesting(1, 0);
    auto fillOn = [&](HDC hdc) { FillWithGdiplus(hdc, points, types, smooth, 0xFF204080); };
    HDC printer = PrinterPage(kPageWidth, kPageHeight);
    ASSERT_NE(printer, nullptr);
    fillOn(printer);
    gditest::MemoryDC screen(kPageWidth, kPageHeight, 0xFFFFFF);
    fillOn(screen.dc);
    standin::SetLongFillForTesting(0, 0);
    int differ = 0, inked = 0, stretchesOff = 0;
    double inkWanted = 0, inkGot = 0;
    for (int y = 0; y < kPageHeight; ++y) {
      for (int x = 0; x < kPageWidth; ++x) {
        const uint32_t want = screen.pixels[static_cast<size_t>(y) * kPageWidth + x] & 0xFFFFFF;
        const uint32_t got = standin::DCPixel(printer, x, y) & 0xFFFFFF;
        differ += got != want;
        inked += want != 0xFFFFFF;
        inkWanted += 255 - (want & 0xFF);
        inkGot += 255 - (got & 0xFF);
      }
      if ((y + 1) % kStretch == 0 || y + 1 == kPageHeight) {
        stretchesOff += std::abs(inkGot - inkWanted) > 0.01 * inkWanted + 255;
        inkWanted = inkGot = 0;
      }
    }
    DeleteDC(printer);
    EXPECT_GT(inked, 100000) << "smooth " << smooth;
    if (smooth)
      EXPECT_EQ(stretchesOff, 0);
    else
      EXPECT_EQ(differ, 0);
  }
}

// On a GDI printer page wide enough to be rasterised in several bands, a long polygon filled by GDI lies where the
// long fill puts it on one surface of the page's size.
TEST(CairoLongFillRoads, GdiPrintsALongPolygonInBandsAsInOneFill) {
  // Rows of some 5,700 pixels: the mask of 1,150 rows is made in two bands.
  constexpr int kPageWidth = 6000, kPageHeight = 1200;
  std::vector<POINT> ring;
  for (int i = 0; i < 6000; ++i) {
    const double a = 2 * kPi * i / 6000, r = 320 + 30 * std::sin(a * 53) + (i % 7) * 1.3;
    ring.push_back({static_cast<LONG>(std::lround(3000 + 8 * r * std::cos(a))),
                    static_cast<LONG>(std::lround(600 + 1.6 * r * std::sin(a * 3)))});
  }
  standin::SetLongFillForTesting(1, 0);
  auto fillOn = [&](HDC hdc) {
    HBRUSH brush = CreateSolidBrush(RGB(0x20, 0x40, 0x80));
    HGDIOBJ previous = SelectObject(hdc, brush);
    BeginPath(hdc);
    MoveToEx(hdc, ring[0].x, ring[0].y, nullptr);
    for (const POINT& p : ring) LineTo(hdc, p.x, p.y);
    CloseFigure(hdc);
    EndPath(hdc);
    EXPECT_TRUE(FillPath(hdc));
    SelectObject(hdc, previous);
    DeleteObject(brush);
  };
  HDC printer = PrinterPage(kPageWidth, kPageHeight);
  ASSERT_NE(printer, nullptr);
  fillOn(printer);
  // The same polygon at once, pixel centres (GDI's whole coordinates) half a pixel in, by the alternate rule.
  cairo_surface_t* whole = cairo_image_surface_create(CAIRO_FORMAT_A8, kPageWidth, kPageHeight);
  cairo_t* cr = cairo_create(whole);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  for (const POINT& p : ring) cairo_line_to(cr, p.x + 0.5, p.y + 0.5);
  cairo_close_path(cr);
  standin::CairoFill(cr, ring.size());
  cairo_surface_flush(whole);
  standin::SetLongFillForTesting(0, 0);
  const unsigned char* data = cairo_image_surface_get_data(whole);
  const int stride = cairo_image_surface_get_stride(whole);
  int differ = 0, inked = 0;
  for (int y = 0; y < kPageHeight; ++y)
    for (int x = 0; x < kPageWidth; ++x) {
      const bool want = data[y * stride + x] != 0;
      differ += ((standin::DCPixel(printer, x, y) & 0xFFFFFF) != 0xFFFFFF) != want;
      inked += want;
    }
  cairo_destroy(cr);
  cairo_surface_destroy(whole);
  DeleteDC(printer);
  EXPECT_GT(inked, 1000000);
  EXPECT_EQ(differ, 0);
}
