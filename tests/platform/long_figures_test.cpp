// Long figures drawn anti-aliased by GDI+ on a memory device context and on a printer's page (in bands) are their
// exact picture: fills the area their rule covers, worked out from their geometry; strokes the union of what they
// cover, as one cairo call draws it. Each within 20 levels on all but a hundredth of the pixels either inks, darker
// and lighter alike, and with its ink within 2%: a noisy chart stroked three widths, a plot, a walk and a spiral of
// many turns; a closed zigzag whose points lie closer together than cairo's fixed point, and the area under a noisy
// chart, also past the bound of their samples. Aliased, GDI fills a figure by one rule whatever its length.
#include <gdiplus.h>
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "gdi_fixture.h"
#include "standin/cairo_long_fill.h"
#include "standin/cairo_long_stroke.h"
#include "standin/gdiplus.h"
#include "windows.h"

using namespace Gdiplus;

namespace {

// A figure in device pixels (drawn with the pixel offset of half a pixel, so that device and world agree): points
// with their GDI+ types, and as the stand-in holds them (in single precision).
struct Figure {
  std::vector<PointF> points;
  std::vector<BYTE> types;
};

Figure Polyline(const std::vector<PointF>& points, bool closed) {
  Figure f;
  f.points = points;
  f.types.assign(points.size(), PathPointTypeLine);
  f.types[0] = PathPointTypeStart;
  if (closed) f.types.back() |= PathPointTypeCloseSubpath;
  return f;
}

// A picture's coverage: 0 to 255 a pixel, row by row.
struct Coverage {
  int width = 0, height = 0;
  std::vector<int> values;
  int At(int x, int y) const { return values[static_cast<size_t>(y) * width + x]; }
};

// The roads that draw long figures anti-aliased: GDI+ on a memory device context, and on a printer's page, which
// it draws in bands and screens.
enum class Road { kDisplay, kPrinter };
const char* Name(Road road) { return road == Road::kDisplay ? "GDI+ display" : "GDI+ printer"; }

// Black ink on white paper: the coverage is what the ink takes from the white.
Coverage DrawOn(Road road, int width, int height, const Figure& figure, float penWidth, bool fill) {
  standin::RegisterGdiplus();
  GdiplusStartupInput input = {1, nullptr, FALSE, FALSE};
  ULONG_PTR token = 0;
  EXPECT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
  std::unique_ptr<gditest::MemoryDC> memory;
  HDC hdc = nullptr;
  if (road == Road::kDisplay) {
    memory.reset(new gditest::MemoryDC(width, height, 0xFFFFFF));
    hdc = memory->dc;
  } else {
    standin::TestDevice page;
    page.kind = standin::DeviceKind::RasterPrinter;
    page.width = width;
    page.height = height;
    hdc = standin::CreateTestDC(page);
  }
  GpGraphics* graphics = nullptr;
  EXPECT_EQ(GdipCreateFromHDC(hdc, &graphics), Ok);
  EXPECT_EQ(GdipSetPageUnit(graphics, UnitPixel), Ok);
  EXPECT_EQ(GdipSetPixelOffsetMode(graphics, PixelOffsetModeHalf), Ok);
  EXPECT_EQ(GdipSetSmoothingMode(graphics, SmoothingModeAntiAlias), Ok);
  GpPath* path = nullptr;
  EXPECT_EQ(GdipCreatePath2(figure.points.data(), figure.types.data(), static_cast<INT>(figure.points.size()),
                            FillModeAlternate, &path),
            Ok);
  if (fill) {
    GpSolidFill* brush = nullptr;
    EXPECT_EQ(GdipCreateSolidFill(0xFF000000, &brush), Ok);
    EXPECT_EQ(GdipFillPath(graphics, brush, path), Ok);
    GdipDeleteBrush(brush);
  } else {
    GpPen* pen = nullptr;
    EXPECT_EQ(GdipCreatePen1(0xFF000000, penWidth, UnitPixel, &pen), Ok);
    EXPECT_EQ(GdipDrawPath(graphics, pen, path), Ok);
    GdipDeletePen(pen);
  }
  GdipDeletePath(path);
  GdipDeleteGraphics(graphics);
  Coverage c;
  c.width = width;
  c.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t pixel = memory ? memory->pixels[static_cast<size_t>(y) * width + x] : standin::DCPixel(hdc, x, y);
      c.values.push_back(255 - static_cast<int>(pixel & 0xFF));
    }
  if (!memory) DeleteDC(hdc);
  return c;
}

// One cairo call's stroke of the figure, with the pen GDI+ gives cairo (flat caps, miter joins up to 10 widths).
Coverage CairoStroke(int width, int height, const Figure& figure, double penWidth) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
  cairo_t* cr = cairo_create(surface);
  for (size_t i = 0; i < figure.points.size(); ++i) {
    const double x = figure.points[i].X, y = figure.points[i].Y;
    if (i == 0)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
    if (figure.types[i] & PathPointTypeCloseSubpath) cairo_close_path(cr);
  }
  cairo_set_line_width(cr, penWidth);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, 10);
  cairo_stroke(cr);
  cairo_surface_flush(surface);
  Coverage c;
  c.width = width;
  c.height = height;
  const uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) c.values.push_back(data[y * stride + x]);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return c;
}

// The exact coverage of pixels from areas: area(column, row) gives the part of the pixel covered.
Coverage Exact(int width, int height, const std::function<double(int, int)>& area) {
  Coverage c;
  c.width = width;
  c.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      c.values.push_back(static_cast<int>(std::lround(255 * std::clamp(area(x, y), 0.0, 1.0))));
  return c;
}

// The mean coverage of blocks of side x side pixels.
Coverage Blocks(const Coverage& c, int side) {
  if (side == 1) return c;
  Coverage b;
  b.width = (c.width + side - 1) / side;
  b.height = (c.height + side - 1) / side;
  b.values.assign(static_cast<size_t>(b.width) * b.height, 0);
  std::vector<int> counts(b.values.size(), 0);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      const size_t at = static_cast<size_t>(y / side) * b.width + x / side;
      b.values[at] += c.At(x, y);
      ++counts[at];
    }
  for (size_t i = 0; i < b.values.size(); ++i) b.values[i] = (b.values[i] + counts[i] / 2) / counts[i];
  return b;
}

// A printer's page is screened: a pixel of coverage a is inked where a passes its place's threshold in a matrix of
// 8 x 8, as GDI+ screens it. The exact picture screened the same way.
Coverage Screened(const Coverage& c) {
  static const int kDither[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
  Coverage s = c;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      s.values[static_cast<size_t>(y) * c.width + x] =
          c.At(x, y) * 128 > (2 * kDither[y & 7][x & 7] + 1) * 255 ? 255 : 0;
  return s;
}

// Within 20 levels on all but a hundredth of the pixels either inks, darker and lighter alike, and the ink within
// 2%. On a printer's page, where each pixel is inked or not, what is judged is the mean of each block of 8 x 8
// pixels, against the exact picture screened.
::testing::AssertionResult Alike(const Coverage& drawnPixels, const Coverage& exactPixels, Road road = Road::kDisplay) {
  const int side = road == Road::kDisplay ? 1 : 8;
  const Coverage drawn = Blocks(drawnPixels, side);
  const Coverage exact = Blocks(road == Road::kDisplay ? exactPixels : Screened(exactPixels), side);
  int inked = 0, off = 0;
  double ink = 0, exactInk = 0;
  for (size_t i = 0; i < exact.values.size(); ++i) {
    inked += drawn.values[i] > 0 || exact.values[i] > 0;
    off += std::abs(drawn.values[i] - exact.values[i]) > 20;
    ink += drawn.values[i];
    exactInk += exact.values[i];
  }
  ::testing::AssertionResult result = off * 100 <= inked && std::fabs(ink - exactInk) <= 0.02 * exactInk
                                          ? ::testing::AssertionSuccess()
                                          : ::testing::AssertionFailure();
  return result << off << " of " << inked << (side == 1 ? " inked pixels" : " inked blocks")
                << " more than 20 levels off, ink " << ink << " against " << exactInk;
}

// A noisy chart: a value a point, spread normally about the middle of the page, across all but its margins.
std::vector<PointF> Chart(int count, int width, int height, double spread, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, spread);
  std::vector<PointF> points;
  for (int i = 0; i < count; ++i)
    points.push_back(
        {static_cast<REAL>(2 + (width - 4.0) * i / (count - 1)), static_cast<REAL>(height / 2.0 + noise(random))});
  return points;
}

struct StrokeCase {
  const char* name;
  Figure figure;
  float width;
};

constexpr int kWidth = 200;
constexpr int kHeight = 80;

std::vector<StrokeCase> StrokeCases() {
  std::vector<StrokeCase> cases;
  // Spikes up and back, every few points: the commonest long stroke there is.
  const Figure chart = Polyline(Chart(3000, kWidth, kHeight, 12, 69), false);
  cases.push_back({"noisy chart 1 px", chart, 1});
  cases.push_back({"noisy chart 0.5 px", chart, 0.5f});
  cases.push_back({"noisy chart 2 px", chart, 2});
  std::vector<PointF> plot, walk, spiral;
  for (int i = 0; i < 5000; ++i) {
    const double t = i / 4999.0;
    plot.push_back({static_cast<REAL>(2 + (kWidth - 4) * t), static_cast<REAL>(40 + 30 * std::sin(t * 60))});
  }
  cases.push_back({"plot", Polyline(plot, false), 1});
  std::mt19937 random(70);
  std::normal_distribution<double> step(0, 1.5);
  walk.push_back({100, 40});
  for (int i = 0; i < 5000; ++i) {
    const PointF at = walk.back();
    walk.push_back({static_cast<REAL>(std::clamp(at.X + step(random), 4.0, kWidth - 4.0)),
                    static_cast<REAL>(std::clamp(at.Y + step(random), 4.0, kHeight - 4.0))});
  }
  cases.push_back({"walk", Polyline(walk, false), 1});
  // Its inner turns crowd one another.
  for (int i = 0; i < 5000; ++i) {
    const double a = i * 0.05, r = 2 + a * 0.15;
    spiral.push_back({static_cast<REAL>(100 + r * std::cos(a)), static_cast<REAL>(40 + r * std::sin(a))});
  }
  cases.push_back({"spiral", Polyline(spiral, false), 1});
  return cases;
}

// Strokes long enough for the long stroke, whatever it reckons one call would cost.
class LongFigures : public testing::Test {
 protected:
  void SetUp() override { standin::SetStrokePiecesForTesting(1024, 0); }
  void TearDown() override {
    standin::SetStrokePiecesForTesting(0, 0);
    standin::SetStrokeSamplesForTesting(0);
    standin::SetLongFillForTesting(0, 0);
  }
};

TEST_F(LongFigures, StrokesAreTheUnionOfWhatTheyCover) {
  for (const StrokeCase& c : StrokeCases()) {
    const Coverage exact = CairoStroke(kWidth, kHeight, c.figure, c.width);
    for (Road road : {Road::kDisplay, Road::kPrinter})
      EXPECT_TRUE(Alike(DrawOn(road, kWidth, kHeight, c.figure, c.width, false), exact, road))
          << c.name << ", " << Name(road);
  }
}

// A stroke past its bound is sampled on fewer rows where it costs most, each still measured exactly: a dense chart,
// whose union changes little from one sample row to the next but at its turns, keeps its picture.
TEST_F(LongFigures, AStrokePastItsBoundKeepsItsPicture) {
  const Figure chart = Polyline(Chart(12000, 60, 200, 30, 71), false);
  const Coverage exact = CairoStroke(60, 200, chart, 1);
  standin::SetStrokeSamplesForTesting(2e5);
  EXPECT_TRUE(Alike(DrawOn(Road::kDisplay, 60, 200, chart, 1, false), exact));
}

// A closed zigzag of `count` points across [left, left + span] between rows top and bottom, its points closer
// together than a 256th of a pixel. Under the alternate rule each sliver between a down edge and the next up edge
// is inside: at a height t of the way down, 1 - t of the row is covered; where the figure closes with a diagonal
// (an even count of points) the rule flips right of it, and t is covered there.
struct Zigzag {
  int count;
  double left, span, top, bottom;

  Figure Make() const {
    std::vector<PointF> points;
    for (int i = 0; i < count; ++i)
      points.push_back({static_cast<REAL>(left + span * i / (count - 1)), static_cast<REAL>(i % 2 ? bottom : top)});
    return Polyline(points, true);
  }

  // The part of pixel (x, y) covered, from the density along sub-rows.
  double Area(int x, int y) const {
    constexpr int kSubrows = 64;
    const double from = std::max<double>(x, left), to = std::min<double>(x + 1, left + span);
    if (to <= from) return 0;
    double area = 0;
    for (int k = 0; k < kSubrows; ++k) {
      const double h = y + (k + 0.5) / kSubrows;
      if (h <= top || h >= bottom) continue;
      const double t = (h - top) / (bottom - top);
      if (count % 2) {
        area += (to - from) * (1 - t);
        continue;
      }
      const double split = std::clamp(left + span * t, from, to);
      area += (split - from) * (1 - t) + (to - split) * t;
    }
    return area / kSubrows;
  }
};

// A comb of `teeth` upright teeth from row top down to row bottom, each 0.8 of a 256th of a pixel wide, one every
// two 256ths from `left`, each 0.6 of a 256th into its 256th: a tooth covers 40% of its stretch.
struct Comb {
  int teeth;
  double left, top, bottom;

  static constexpr double kStep = 2.0 / 256, kPhase = 0.6 / 256, kTooth = 0.8 / 256;
  double Left(int k) const { return left + k * kStep + kPhase; }
  Figure Make() const {
    std::vector<PointF> points;
    for (int k = 0; k < teeth; ++k) {
      const REAL a = static_cast<REAL>(Left(k)), b = static_cast<REAL>(Left(k) + kTooth);
      for (PointF p : {PointF{a, REAL(top)}, PointF{a, REAL(bottom)}, PointF{b, REAL(bottom)}, PointF{b, REAL(top)}})
        points.push_back(p);
    }
    return Polyline(points, true);
  }
  // The part of pixel column x the teeth cover.
  double Column(int x) const {
    double covered = 0;
    for (int k = 0; k < teeth; ++k)
      covered += std::max(0.0, std::min<double>(Left(k) + kTooth, x + 1) - std::max<double>(Left(k), x));
    return covered;
  }
  Coverage Exact(int width, int height) const {
    std::vector<double> columns;
    for (int x = 0; x < width; ++x) columns.push_back(Column(x));
    return ::Exact(width, height, [&](int x, int y) {
      return columns[static_cast<size_t>(x)] *
             std::max(0.0, std::min<double>(bottom, y + 1) - std::max<double>(top, y));
    });
  }
};

// The area under a chart closed back to its start: between the chart and the line from its last point to its
// first, worked out segment by segment, pixel column by pixel column and row by row from the two lines.
Coverage ChartArea(int width, int height, const std::vector<PointF>& points) {
  std::vector<double> area(static_cast<size_t>(width) * height, 0.0);
  const double x0 = points.front().X, y0 = points.front().Y, x1 = points.back().X, y1 = points.back().Y;
  auto chord = [&](double x) { return y0 + (y1 - y0) * (x - x0) / (x1 - x0); };
  // The covered length of row r between the heights lo(x) and hi(x), linear over [a, b], integrated over x.
  auto add = [&](double a, double b, double loA, double loB, double hiA, double hiB) {
    if (!(b > a)) return;
    const int column = static_cast<int>(std::floor((a + b) / 2));
    if (column < 0 || column >= width) return;
    const int first = static_cast<int>(std::floor(std::min(loA, loB)));
    const int last = static_cast<int>(std::floor(std::max(hiA, hiB)));
    for (int r = std::max(first, 0); r <= std::min(last, height - 1); ++r) {
      // The covered length is linear between the places where an end passes r or r + 1.
      std::vector<double> at = {a, b};
      for (double level : {double(r), double(r + 1)}) {
        for (auto [u, v] : {std::pair<double, double>{loA, loB}, {hiA, hiB}}) {
          if ((u - level) * (v - level) < 0) at.push_back(a + (b - a) * (level - u) / (v - u));
        }
      }
      std::sort(at.begin(), at.end());
      auto length = [&](double x) {
        const double s = (x - a) / (b - a);
        const double lo = loA + (loB - loA) * s, hi = hiA + (hiB - hiA) * s;
        return std::max(0.0, std::min(hi, r + 1.0) - std::max(lo, double(r)));
      };
      for (size_t i = 0; i + 1 < at.size(); ++i)
        area[static_cast<size_t>(r) * width + column] += (at[i + 1] - at[i]) * (length(at[i]) + length(at[i + 1])) / 2;
    }
  };
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    const double xa = points[i].X, ya = points[i].Y, xb = points[i + 1].X, yb = points[i + 1].Y;
    // The segment's stretch in each pixel column, cut where it meets the chord.
    std::vector<double> cuts = {xa, xb};
    for (double c = std::ceil(xa); c < xb; ++c) cuts.push_back(c);
    const double da = ya - chord(xa), db = yb - chord(xb);
    if (da * db < 0) cuts.push_back(xa + (xb - xa) * da / (da - db));
    std::sort(cuts.begin(), cuts.end());
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
      const double a = cuts[k], b = cuts[k + 1];
      auto f = [&](double x) { return ya + (yb - ya) * (x - xa) / (xb - xa); };
      const double fa = f(a), fb = f(b), ga = chord(a), gb = chord(b);
      if (fa + fb <= ga + gb)
        add(a, b, fa, fb, ga, gb);
      else
        add(a, b, ga, gb, fa, fb);
    }
  }
  return Exact(width, height, [&](int x, int y) { return area[static_cast<size_t>(y) * width + x]; });
}

TEST_F(LongFigures, FillsAreTheAreaTheirRuleCovers) {
  // Zigzags of slivers 0.0025 pixels wide: closed along their top (an odd count of points) and by a diagonal.
  for (int count : {20001, 20000}) {
    const Zigzag zigzag{count, 3, 49, 4, 68};
    const Coverage exact = Exact(56, 72, [&](int x, int y) { return zigzag.Area(x, y); });
    for (Road road : {Road::kDisplay, Road::kPrinter})
      EXPECT_TRUE(Alike(DrawOn(road, 56, 72, zigzag.Make(), 0, true), exact, road))
          << count << "-point zigzag, " << Name(road);
  }
  // Teeth narrower than a 256th, none of them holding one: 6,272 of them (25,088 points).
  const Comb comb{6272, 3, 4, 68};
  for (Road road : {Road::kDisplay, Road::kPrinter})
    EXPECT_TRUE(Alike(DrawOn(road, 56, 72, comb.Make(), 0, true), comb.Exact(56, 72), road)) << "comb, " << Name(road);
  // The area under a noisy chart, closed back to its start: a soft band, split along the line that closes it.
  const std::vector<PointF> chart = Chart(8000, kWidth, kHeight, 12, 72);
  const Coverage exact = ChartArea(kWidth, kHeight, chart);
  for (Road road : {Road::kDisplay, Road::kPrinter})
    EXPECT_TRUE(Alike(DrawOn(road, kWidth, kHeight, Polyline(chart, true), 0, true), exact, road))
        << "chart area, " << Name(road);
}

// Past the bound of its samples a fill is sampled on fewer rows, each measured exactly: one a pixel row, then one
// in two pixel rows, the rows between taking the two about them. The area under a dense chart changes little from
// one pixel row to the next but along the line that closes it (a level edge, whose place within its pixel row one
// sample row cannot tell): it keeps its picture. So does a zigzag of slivers at one sample row a pixel row.
TEST_F(LongFigures, AFillPastItsBoundKeepsItsPicture) {
  const std::vector<PointF> chart = Chart(20000, 100, 200, 30, 73);
  const Coverage exact = ChartArea(100, 200, chart);
  for (double bound : {1e6, 5e5}) {
    standin::SetLongFillForTesting(0, bound);
    EXPECT_TRUE(Alike(DrawOn(Road::kDisplay, 100, 200, Polyline(chart, true), 0, true), exact))
        << "chart area, bound " << bound;
  }
  const Zigzag zigzag{20000, 3, 49, 4, 68};
  standin::SetLongFillForTesting(0, 1.4e6);
  EXPECT_TRUE(Alike(DrawOn(Road::kDisplay, 56, 72, zigzag.Make(), 0, true),
                    Exact(56, 72, [&](int x, int y) { return zigzag.Area(x, y); })));
}

// Ring glyphs (an outer and an inner figure of 16 corners each, on GDI's whole coordinates) filled by GDI aliased
// in one path: 127 of them (4,064 points, which cairo fills) and 130 (4,160 points, which the long fill fills). The
// glyphs the two share are alike pixel for pixel, though their edges pass through pixel centres everywhere.
struct Glyphs {
  static constexpr int kColumns = 13, kSide = 11, kWidth = kColumns * kSide + 2, kHeight = 10 * kSide + 2;

  static std::vector<POINT> Ring(int glyph, double radius, double turn) {
    const int cx = 1 + kSide / 2 + glyph % kColumns * kSide, cy = 1 + kSide / 2 + glyph / kColumns * kSide;
    std::vector<POINT> ring;
    for (int i = 0; i < 16; ++i) {
      const double a = turn + 6.283185307179586 * i / 16;
      ring.push_back({cx + static_cast<LONG>(std::lround(radius * std::cos(a))),
                      cy + static_cast<LONG>(std::lround(radius * std::sin(a)))});
    }
    return ring;
  }
  static std::vector<std::vector<POINT>> Figures(int glyphs) {
    std::vector<std::vector<POINT>> figures;
    for (int g = 0; g < glyphs; ++g) {
      figures.push_back(Ring(g, 4.6 + 0.1 * (g % 5), 0.05 * g));
      figures.push_back(Ring(g, 2.4 + 0.1 * (g % 3), -0.03 * g));
    }
    return figures;
  }

  // The glyphs filled by GDI on a memory device context: 1 where a pixel is filled.
  static std::vector<int> Draw(int glyphs) {
    gditest::MemoryDC dc(kWidth, kHeight, 0xFFFFFF);
    HGDIOBJ previous = SelectObject(dc.dc, GetStockObject(BLACK_BRUSH));
    SelectObject(dc.dc, GetStockObject(NULL_PEN));
    BeginPath(dc.dc);
    for (const std::vector<POINT>& figure : Figures(glyphs)) {
      MoveToEx(dc.dc, figure[0].x, figure[0].y, nullptr);
      for (size_t i = 1; i < figure.size(); ++i) LineTo(dc.dc, figure[i].x, figure[i].y);
      CloseFigure(dc.dc);
    }
    EndPath(dc.dc);
    EXPECT_TRUE(FillPath(dc.dc));
    SelectObject(dc.dc, previous);
    std::vector<int> filled;
    for (int i = 0; i < kWidth * kHeight; ++i) filled.push_back((dc.pixels[i] & 0xFFFFFF) == 0);
    return filled;
  }

  // Whether the point lies on an edge of the figures.
  static bool OnEdge(const std::vector<std::vector<POINT>>& figures, LONG x, LONG y) {
    for (const std::vector<POINT>& f : figures)
      for (size_t i = 0; i < f.size(); ++i) {
        const POINT a = f[i], b = f[(i + 1) % f.size()];
        const long long cross =
            static_cast<long long>(b.x - a.x) * (y - a.y) - static_cast<long long>(b.y - a.y) * (x - a.x);
        if (cross == 0 && std::min(a.x, b.x) <= x && x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= y &&
            y <= std::max(a.y, b.y))
          return true;
      }
    return false;
  }
};

TEST(LongFiguresGdi, GlyphsKeepTheirLookWhateverThePathsLength) {
  const std::vector<int> fewer = Glyphs::Draw(127), more = Glyphs::Draw(130);
  const std::vector<std::vector<POINT>> figures = Glyphs::Figures(127);
  int differ = 0, onEdges = 0;
  for (int y = 0; y < Glyphs::kHeight; ++y)
    for (int x = 0; x < Glyphs::kWidth; ++x) {
      const size_t at = static_cast<size_t>(y) * Glyphs::kWidth + x;
      // The last three glyphs lie in the bottom row, right of column 10 (and the gap of a pixel left of them is
      // filled where they lie, as cairo fills it).
      if (y > 9 * Glyphs::kSide && x >= 10 * Glyphs::kSide) continue;
      differ += fewer[at] != more[at];
      // The glyph whose cell holds the pixel (its two figures), if any.
      const int column = (x - 1) / Glyphs::kSide, row = (y - 1) / Glyphs::kSide;
      const int glyph = x >= 1 && y >= 1 && column < Glyphs::kColumns ? row * Glyphs::kColumns + column : 127;
      onEdges += glyph < 127 && Glyphs::OnEdge({figures[2 * glyph], figures[2 * glyph + 1]}, x, y);
    }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(onEdges, 1000);
}

}  // namespace
