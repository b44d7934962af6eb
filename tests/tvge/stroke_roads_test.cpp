// Strokes drawn as asked on every road (the GDI display and printer, each with and without GDI+, and PostScript
// through Ghostscript): dashes and pens, judged pixel by pixel against twins that draw the very same pixels by other
// numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tvge/ge/tv_path.h"
#include "tvge/path_twin.h"
#include "tvge/road_pairs.h"
#include "tvge/road_test_util.h"

namespace {

using roadtest::kRoads;
using roadtest::Of;
using roadtest::Page;
using roadtest::Pair;
using roadtest::PairPages;
using roadtest::Road;
using roadtest::RoadName;
using roadtest::Stroke;
using twin::Pt;
using twin::Shape;

// ----------------------------------------------------------------------------------------------------------------
// Dashed strokes drawn as asked on every road, judged pixel by pixel against a twin that draws the very same
// pixels by other numbers (most often the dashes each drawn as a solid line of its own), so that a dash missing,
// moved or coarser, or a line too thin or too wide, fails.

// The pixels whose channels differ by more than the tolerance (anti-aliased edges of the same geometry drawn by
// other float numbers may differ by a level or two).
int Differing(const Page& a, const Page& b, int tolerance) {
  int differing = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    for (int shift = 0; shift < 24; shift += 8) {
      const int delta = static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF);
      if (std::abs(delta) > tolerance) {
        ++differing;
        break;
      }
    }
  }
  return differing;
}

// The pixels of a page that are not paper.
int Inked(const Page& page) {
  int inked = 0;
  for (uint32_t p : page) inked += (p & 0xFFFFFF) != roadtest::kPaper;
  return inked;
}

// Draws each figure and its twin on the road, and expects at most `most` pixels to differ by more than the
// tolerance (every dash these tests draw covers more).
void ExpectSame(Road road, const std::vector<Pair>& pairs, int width, int height, int most = 0, int tolerance = 2) {
  const std::vector<Page> pages = PairPages(road, pairs, width, height);
  for (size_t i = 0; i < pairs.size(); ++i) {
    const int differing = Differing(pages[2 * i], pages[2 * i + 1], tolerance);
    EXPECT_LE(differing, most) << RoadName(road) << ", " << pairs[i].name << ": " << differing
                               << " pixels differ from the twin's " << Inked(pages[2 * i + 1]) << " inked";
    EXPECT_GT(Inked(pages[2 * i + 1]), 0) << RoadName(road) << ", " << pairs[i].name << ": the twin shows nothing";
  }
}

// The dashes of a pattern (repeated; an odd count swaps dashes and gaps each time round) along a horizontal line
// from x0 to x1 at y, starting `phase` into the pattern, each a solid subpath of its own.
std::vector<Pt> DashesAlong(const std::vector<float>& pattern, float phase, float x0, float x1, float y) {
  std::vector<Pt> points;
  double at = x0 - phase;
  bool on = true;
  for (size_t i = 0; at < x1; i = (i + 1) % pattern.size()) {
    const double next = at + pattern[i];
    if (on && next > x0) {
      points.push_back({static_cast<float>(std::max(at, double(x0))), y, TVPATH_MOVE});
      points.push_back({static_cast<float>(std::min(next, double(x1))), y, TVPATH_LINE});
    }
    at = next;
    on = !on;
  }
  return points;
}

// A named matrix (a, b, c, d) from user space onto the device.
struct Linear {
  std::string name;
  double a, b, c, d;

  CTV_Matrix Matrix() const {
    return CTV_Matrix(static_cast<float>(a), static_cast<float>(b), static_cast<float>(c), static_cast<float>(d), 0,
                      0);
  }
  // The user point the matrix maps onto the device point (x, y).
  Pt User(double x, double y, int32_t flag) const {
    const double det = a * d - b * c;
    return Pt{static_cast<float>((d * x - c * y) / det), static_cast<float>((a * y - b * x) / det), flag};
  }
};

// ----------------------------------------------------------------------------------------------------------------
// A pattern of more entries than a GDI pen takes (16) is drawn dashed, not left out: 17, 18, 20, 32 and 100
// entries over a 2-px line of 117 px, an odd pattern repeated with its dashes and gaps swapped (GDI+ pairs an odd
// pattern's last entry with itself: it is given even ones); 15 and 16 entries, which the pen takes, beside them.

TEST(DashRoads, PatternsOfMoreEntriesThanAGdiPenTakesAreDrawn) {
  constexpr int kWidth = 140, kHeight = 40;
  for (Road road : kRoads) {
    const bool gdiplus = road == Road::kDisplayGdiplus || road == Road::kPrinterGdiplus;
    std::vector<Pair> pairs;
    for (int entries : {15, 16, 17, 18, 20, 32, 100}) {
      if (gdiplus && entries % 2) continue;
      std::vector<float> pattern;
      for (int i = 0; i < entries; ++i) pattern.push_back(static_cast<float>(2 + (i * 7) % 5));
      const float x0 = 5, x1 = 122, y = 20;
      pairs.push_back({std::to_string(entries) + " entries",
                       Of({Stroke({{x0, y, TVPATH_MOVE}, {x1, y, TVPATH_LINE}}, 2, pattern)}),
                       Of({Stroke(DashesAlong(pattern, 0, x0, x1, y), 2)})});
    }
    ExpectSame(road, pairs, kWidth, kHeight);
  }
}

// ----------------------------------------------------------------------------------------------------------------
// Dashes are drawn as fine as asked while the road draws them all: 15,000 and 17,000 dashed subpaths of 20 px (up
// to 85,000 dashes of 2 px, within what every road draws) and one more running 100 px past the page, which the
// stage cuts, against the same dashes drawn as solid lines of their own.

TEST(DashRoads, DashesWithinWhatTheRoadDrawsAreNotCoarsened) {
  constexpr int kWidth = 400, kHeight = 320;
  const std::vector<float> pattern = {2, 2};
  std::vector<Pair> pairs;
  for (int subpaths : {15000, 17000}) {
    Shape dashed = Stroke({}, 2, pattern), solid = Stroke({}, 2);
    // A grid of 18 x 75 places, each stroked several times over.
    for (int n = 0; n < subpaths; ++n) {
      const int place = n % 1350;
      const float x = 4.0f + 22 * (place % 18), y = 4.0f + 4 * (place / 18);
      dashed.points.push_back({x, y, TVPATH_MOVE});
      dashed.points.push_back({x + 20, y, TVPATH_LINE});
      if (n < 1350) {
        const std::vector<Pt> dashes = DashesAlong(pattern, 0, x, x + 20, y);
        solid.points.insert(solid.points.end(), dashes.begin(), dashes.end());
      }
    }
    const float y = 312;
    dashed.points.push_back({6, y, TVPATH_MOVE});
    dashed.points.push_back({kWidth + 100, y, TVPATH_LINE});
    const std::vector<Pt> dashes = DashesAlong(pattern, 0, 6, kWidth + 8, y);
    solid.points.insert(solid.points.end(), dashes.begin(), dashes.end());
    pairs.push_back({std::to_string(subpaths) + " subpaths of 20 px", Of({dashed}), Of({solid})});
  }
  for (Road road : kRoads) ExpectSame(road, pairs, kWidth, kHeight);
}

// ----------------------------------------------------------------------------------------------------------------
// A dashed outline of a 1-px rectangle, which GDI draws even with GDI+ loaded, cut far off the page keeps its dashes
// in phase: against the same rectangle whose far corner is moved in by whole periods, within the stage's bound.

TEST(DashRoads, DashedRectanglesCutFarOffThePageKeepTheirPhase) {
  constexpr int kSize = 96;
  std::vector<Pair> pairs;
  for (const std::vector<float>& pattern : {std::vector<float>{3, 3}, std::vector<float>{5, 4}}) {
    const float period = pattern[0] + pattern[1];
    for (float far : {3000.0f, 30000.0f, 3e6f}) {
      auto rectangle = [&](float left) {
        return Stroke({{left, 10, TVPATH_MOVE},
                       {70, 10, TVPATH_LINE},
                       {70, 60, TVPATH_LINE},
                       {left, 60, TVPATH_LINE},
                       {left, 10, TVPATH_LINE | TVPATH_CLOSE}},
                      1, pattern);
      };
      const float near = -30;
      const float left = near - period * std::round(far / period);
      pairs.push_back({"dashes " + std::to_string(pattern[0]) + " " + std::to_string(pattern[1]) + ", left side at " +
                           std::to_string(left),
                       Of({rectangle(left)}, CTV_Matrix(1, 0, 0, 1, 0.0f, 0.0f)), Of({rectangle(near)})});
    }
  }
  for (Road road : kRoads) ExpectSame(road, pairs, kSize, kSize);
}

// ----------------------------------------------------------------------------------------------------------------
// The phase of a pattern is where every subpath starts in it, on GDI too, whose pen starts each subpath at the
// pattern's start: against the same strokes started that much earlier, just off the page.

TEST(DashRoads, ThePhaseOfAPatternIsDrawnOnEveryRoad) {
  constexpr int kSize = 128;
  struct Case {
    std::vector<float> pattern;
    float phase;
  } const cases[] = {{{6, 4}, 3}, {{6, 4}, 8}, {{5, 3, 2, 3}, 7}, {{4, 4}, -3}, {{6, 4}, 23}};
  std::vector<Pair> pairs;
  for (const Case& c : cases) {
    float period = 0;
    for (float e : c.pattern) period += e;
    // Where the pattern's start lies before the start: the phase, within a period.
    const float back = c.phase - period * std::floor(c.phase / period);
    // A line and a polyline with a corner (within a dash in every case), from just off the page on the left and
    // at the top, and two subpaths; a quarter pixel off the whole pixels, so that no dash ends on a pixel's edge.
    auto figure = [&](float lead, float phase) {
      return Of(
          {Stroke({{-2 - lead, 20, TVPATH_MOVE}, {120, 20, TVPATH_LINE}}, 2, c.pattern, phase),
           Stroke({{-1 - lead, 50, TVPATH_MOVE}, {95, 50, TVPATH_LINE}, {95, 120, TVPATH_LINE}}, 3, c.pattern, phase),
           Stroke({{30, -2 - lead, TVPATH_MOVE},
                   {30, 110, TVPATH_LINE},
                   {60, -1 - lead, TVPATH_MOVE},
                   {60, 80, TVPATH_LINE}},
                  1, c.pattern, phase)},
          CTV_Matrix(1, 0, 0, 1, 0.25f, 0.25f));
    };
    pairs.push_back({"pattern of " + std::to_string(c.pattern.size()) + " entries, phase " + std::to_string(c.phase),
                     figure(0, c.phase), figure(back, 0)});
  }
  for (Road road : kRoads) ExpectSame(road, pairs, kSize, kSize);
}

// ----------------------------------------------------------------------------------------------------------------
// A stroke under a matrix with one tiny scale is drawn where the matrix puts it: under (1, 0, 0, 1e-8) as under
// (1, 0, 0, 1e-3), a line and a dashed one across the page and one down it.

TEST(DashRoads, StrokesUnderOneTinyScaleLieWhereTheMatrixPutsThem) {
  constexpr int kSize = 96;
  auto figure = [](double scale) {
    const float k = static_cast<float>(1 / scale);
    return Of({Stroke({{10, 40 * k, TVPATH_MOVE}, {80, 40 * k, TVPATH_LINE}}, 1),
               Stroke({{10, 60 * k, TVPATH_MOVE}, {82, 60 * k, TVPATH_LINE}}, 2, {6, 4}),
               Stroke({{50, 10 * k, TVPATH_MOVE}, {50, 30 * k, TVPATH_LINE}}, 2)},
              CTV_Matrix(1, 0, 0, static_cast<float>(scale), 0, 0));
  };
  const std::vector<Pair> pairs = {{"y scaled by 1e-8", figure(1e-8), figure(1e-3)},
                                   {"y scaled by 1e-12", figure(1e-12), figure(1e-3)}};
  ExpectSame(Road::kPostScript, pairs, kSize, kSize);
}

// ----------------------------------------------------------------------------------------------------------------
// A hairline under a matrix that scales x and y very unequally is one pixel wide every way, as the same lines in
// device pixels are.

TEST(DashRoads, HairlinesUnderUnequalScalesAreOnePixelWide) {
  constexpr int kSize = 128;
  std::vector<Pair> pairs;
  for (double x_scale : {1e3, 1024.0, 1.0 / 1024}) {
    const double y_scale = 1 / x_scale;
    auto line = [&](float x0, float y0, float x1, float y1, double sx, double sy) {
      return Stroke({{static_cast<float>(x0 / sx), static_cast<float>(y0 / sy), TVPATH_MOVE},
                     {static_cast<float>(x1 / sx), static_cast<float>(y1 / sy), TVPATH_LINE}},
                    0);
    };
    auto figure = [&](double sx, double sy) {
      return Of({line(10, 20, 120, 20, sx, sy), line(50, 30, 50, 110, sx, sy), line(60, 40, 110, 100, sx, sy)},
                CTV_Matrix(static_cast<float>(sx), 0, 0, static_cast<float>(sy), 0, 0));
    };
    pairs.push_back({"x scaled by " + std::to_string(x_scale) + ", y by " + std::to_string(y_scale),
                     figure(x_scale, y_scale), figure(1, 1)});
  }
  for (Road road : kRoads) ExpectSame(road, pairs, kSize, kSize, 0, 24);
  // Dashed, along x: dashes of 6 and 4 pixels, on the GDI roads (on PostScript these dashes end on pixels' edges,
  // where an interpreter lights the pixel either side by a hair's difference; the test below sees them there).
  const double k = 1024;
  auto dashed = [&](double sx, double sy) {
    Shape line = Stroke({{static_cast<float>(10 / sx), static_cast<float>(30 / sy), TVPATH_MOVE},
                         {static_cast<float>(120 / sx), static_cast<float>(30 / sy), TVPATH_LINE}},
                        0, {static_cast<float>(6 / sx), static_cast<float>(4 / sx)});
    return Of({line}, CTV_Matrix(static_cast<float>(sx), 0, 0, static_cast<float>(sy), 0, 0));
  };
  const std::vector<Pair> dashes = {{"dashed, x scaled by 1024, y by 1/1024", dashed(k, 1 / k), dashed(1, 1)}};
  for (Road road : {Road::kDisplay, Road::kDisplayGdiplus, Road::kPrinter, Road::kPrinterGdiplus})
    ExpectSame(road, dashes, kSize, kSize, 0, 24);
}

// ----------------------------------------------------------------------------------------------------------------
// Dashes under a matrix that stretches one way more than another are as long on the device as the matrix makes
// them along each line, on every road: hairlines the way user x goes, the way user y goes and between, each with a
// pattern of its own, against the same lines mapped to the device and dashed there as long as the matrix makes
// their dashes. Matrices that stretch every way alike draw as they always have.

TEST(DashRoads, DashesUnderUnequalScalesAreAsLongAsTheMatrixMakesThem) {
  constexpr int kSize = 128;
  const double turn = std::acos(-1.0) / 6;
  const double cosine = std::cos(turn), sine = std::sin(turn);
  const char* const kTurned = "scaled by 1.5, turned by 30 degrees";
  const Linear cases[] = {
      {"x scaled by 4", 4, 0, 0, 1},
      {"y scaled by 4", 1, 0, 0, 4},
      {"x scaled by 4, turned by 30 degrees", 4 * cosine, 4 * sine, -sine, cosine},
      {"x scaled by 32, y by 1/32", 32, 0, 0, 1.0 / 32},
      {"x scaled by 1e3, y by 1e-3", 1e3, 0, 0, 1e-3},
      {"x scaled by 1024, y by 1/1024", 1024, 0, 0, 1.0 / 1024},
      {"x scaled by 1/1024, y by 1024", 1.0 / 1024, 0, 0, 1024},
      {"x scaled by 2, y by 3, sheared", 2, 0, 1, 3},
      // Alike every way: the pen's own dashes.
      {"no scale", 1, 0, 0, 1},
      {"scaled by 2", 2, 0, 0, 2},
      {kTurned, 1.5 * cosine, 1.5 * sine, -1.5 * sine, 1.5 * cosine},
      {"scaled by 1/1024", 1.0 / 1024, 0, 0, 1.0 / 1024},
  };
  // Each line from a device point, so many pixels the way a direction of user space goes, with dashes and gaps
  // of so many pixels there.
  struct Dashed {
    double x, y, ux, uy, length;
    std::vector<float> pixels;
  } const lines[] = {
      {10.25, 20.25, 1, 0, 105, {12, 8}}, {118.25, 10.25, 0, 1, 103, {6, 4}}, {20.25, 30.25, 1, 1, 75, {9, 5}}};
  std::vector<Pair> pairs;
  for (const Linear& c : cases) {
    std::vector<Shape> shapes, twins;
    for (const Dashed& l : lines) {
      // The direction on the device, and how many pixels a user unit along it takes there.
      const double dx = c.a * l.ux + c.c * l.uy, dy = c.b * l.ux + c.d * l.uy;
      const double stretch = std::hypot(dx, dy) / std::hypot(l.ux, l.uy);
      const double x1 = l.x + l.length * dx / std::hypot(dx, dy), y1 = l.y + l.length * dy / std::hypot(dx, dy);
      std::vector<float> dashes;
      for (float p : l.pixels) dashes.push_back(static_cast<float>(p / stretch));
      shapes.push_back(Stroke({c.User(l.x, l.y, TVPATH_MOVE), c.User(x1, y1, TVPATH_LINE)}, 0, dashes));
      twins.push_back(Stroke({{static_cast<float>(l.x), static_cast<float>(l.y), TVPATH_MOVE},
                              {static_cast<float>(x1), static_cast<float>(y1), TVPATH_LINE}},
                             0, l.pixels));
    }
    pairs.push_back({c.name, Of(shapes, c.Matrix()), Of(twins)});
  }
  for (Road road : kRoads) {
    const std::vector<Page> pages = PairPages(road, pairs, kSize, kSize);
    for (size_t i = 0; i < pairs.size(); ++i) {
      // Every pixel that differs an edge moved by a pixel (a line that runs aslant steps where its twin does not,
      // a dash ends a pixel sooner or later): no dash, or part of one, missing or added.
      const twin::Comparison c = twin::Compare(pages[2 * i], pages[2 * i + 1], kSize, kSize);
      // (A hairline turned on the GDI+ display lies a fraction of a pixel off its twin, dashed or solid, which
      // shades its smooth edges otherwise.)
      if (road == Road::kDisplayGdiplus && pairs[i].name == kTurned) continue;
      EXPECT_TRUE(c.away == 0 && c.unmatched <= twin::Comparison::kMostUnmatched && c.blob <= 1)
          << RoadName(road) << ", " << pairs[i].name << ": " << c.Describe();
      EXPECT_GT(Inked(pages[2 * i + 1]), 0) << RoadName(road) << ", " << pairs[i].name << ": the twin shows nothing";
    }
  }
  // Under the matrices that stretch every way alike, the very pixels of the twin, on the roads of whole pixels.
  const std::vector<Pair> alike(pairs.end() - 4, pairs.end());
  for (Road road : {Road::kDisplay, Road::kPrinter, Road::kPostScript}) ExpectSame(road, alike, kSize, kSize);
}

// Dashes with gaps of one pixel keep their gaps on every road: patterns with a phase, of more entries than a GDI pen
// takes, under a matrix that stretches one way more than another, and of the pen's own under joins other than
// miters, along a line from x = 20 to x = 384 on whole pixels,
// against the dashes each drawn as a solid line of its own (but on the printer with GDI+, which draws the dashed line
// with GDI+ and the solid ones with GDI), with the dashes counted along the line on the GDI roads without GDI+ (which
// draw them in whole pixels: a dash from a to b covers the pixels from a to b rounded).

TEST(DashRoads, DashesWithGapsOfOnePixelKeepTheirGaps) {
  constexpr int kWidth = 400, kHeight = 40;
  const float x0 = 20, x1 = 384, y = 20;
  const std::vector<float> ones(18, 1.0f);
  // The pattern and phase in pixels; the line under a matrix that stretches x by `stretch`, its pattern and phase
  // as many times shorter (a hairline where x is stretched, as are its dashes drawn one by one).
  struct Case {
    std::vector<float> pattern;
    float width, phase;
    int join;
    float stretch;
  } const cases[] = {
      {{1, 1}, 1, 0.5f, 0, 1}, {{1, 1}, 2, 0.5f, 0, 1}, {{1, 1}, 3, 1, 0, 1}, {ones, 3, 0, 0, 1},
      {{4, 1}, 3, 1, 0, 1},    {{6, 1}, 3, 1, 0, 1},    {{4, 1}, 3, 0, 1, 1}, {{1, 1}, 3, 0, 2, 1},
      {{1, 1}, 1, 0.5f, 0, 2},
  };
  std::vector<Pair> pairs;
  std::vector<int> dashes;
  for (const Case& c : cases) {
    const float k = c.stretch;
    std::vector<float> pattern;
    for (float e : c.pattern) pattern.push_back(e / k);
    const float width = k == 1 ? c.width : 0;
    Shape line = Stroke({{x0 / k, y, TVPATH_MOVE}, {x1 / k, y, TVPATH_LINE}}, width, pattern, c.phase / k);
    Shape apart = Stroke(DashesAlong(c.pattern, c.phase, x0, x1, y), width);
    line.line.join = apart.line.join = c.join;
    // The dashes that cover a pixel once their ends are rounded.
    int count = 0;
    for (size_t k = 0; k + 1 < apart.points.size(); k += 2)
      count += std::floor(apart.points[k + 1].x + 0.5) > std::floor(apart.points[k].x + 0.5);
    dashes.push_back(count);
    pairs.push_back({std::to_string(c.pattern.size()) + " entries of " + std::to_string(c.pattern[0]) + " and " +
                         std::to_string(c.pattern[1]) + ", pen " + std::to_string(width) + ", phase " +
                         std::to_string(c.phase) + ", joins " + std::to_string(c.join) + ", x stretched " +
                         std::to_string(k) + " times",
                     Of({line}, CTV_Matrix(k, 0, 0, 1, 0, 0)), Of({apart})});
  }
  for (Road road : kRoads) {
    const std::vector<Page> pages = PairPages(road, pairs, kWidth, kHeight);
    for (size_t i = 0; i < pairs.size(); ++i) {
      const int differing = Differing(pages[2 * i], pages[2 * i + 1], 2);
      if (road != Road::kPrinterGdiplus) {
        EXPECT_EQ(differing, 0) << RoadName(road) << ", " << pairs[i].name << ": " << differing
                                << " pixels differ from the dashes drawn one by one";
      }
      if (road != Road::kDisplay && road != Road::kPrinter) continue;
      for (size_t k = 2 * i; k < 2 * i + 2; ++k) {
        int runs = 0;
        for (int x = 1; x < kWidth; ++x) {
          const uint32_t at = pages[k][static_cast<size_t>(y) * kWidth + x] & 0xFFFFFF;
          const uint32_t before = pages[k][static_cast<size_t>(y) * kWidth + x - 1] & 0xFFFFFF;
          runs += at != roadtest::kPaper && before == roadtest::kPaper;
        }
        EXPECT_EQ(runs, dashes[i]) << RoadName(road) << ", " << pairs[i].name << (k % 2 ? ", one by one" : "")
                                   << ": dashes counted along the line";
      }
    }
  }
}

// The GDI pen's own dashes keep their gaps of a pixel along lines aslant too, on the GDI display and printer (the
// roads that draw them in whole pixels): a line and a polyline of shallow slants, each dash showing as a run of
// columns with ink near the line, about as many runs as the pattern has dashes along it (where a thicker pen's
// slanted ends meet across a gap, a few run together).
TEST(DashRoads, ThePensOwnDashesKeepTheirGapsOfAPixelAslant) {
  constexpr int kWidth = 400, kHeight = 100;
  // The lines on the device, each segment of the polyline on its own.
  struct Aslant {
    double x0, y0, x1, y1;
  } const lines[] = {{20, 20, 380, 56}, {20, 70, 200, 88}, {200, 88, 380, 74}};
  std::vector<Pair> pairs;
  struct Case {
    std::vector<float> pattern;
    float width;
  } const cases[] = {{{1, 1}, 1}, {{2, 1}, 1}, {{1, 1}, 2}, {{2, 1}, 2}};
  for (const Case& c : cases) {
    const std::vector<Shape> shapes = {
        Stroke({{20, 20, TVPATH_MOVE}, {380, 56, TVPATH_LINE}}, c.width, c.pattern),
        Stroke({{20, 70, TVPATH_MOVE}, {200, 88, TVPATH_LINE}, {380, 74, TVPATH_LINE}}, c.width, c.pattern)};
    pairs.push_back({"pattern " + std::to_string(c.pattern[0]) + " " + std::to_string(c.pattern[1]) + ", pen " +
                         std::to_string(c.width),
                     Of(shapes), Of(shapes)});
  }
  for (Road road : {Road::kDisplay, Road::kPrinter}) {
    const std::vector<Page> pages = PairPages(road, pairs, kWidth, kHeight);
    for (size_t i = 0; i < pairs.size(); ++i) {
      const Page& page = pages[2 * i];
      const double period = cases[i].pattern[0] + cases[i].pattern[1];
      for (const Aslant& l : lines) {
        int runs = 0;
        bool last = false;
        for (int x = static_cast<int>(l.x0) + 2; x < static_cast<int>(l.x1) - 2; ++x) {
          const double y = l.y0 + (x + 0.5 - l.x0) * (l.y1 - l.y0) / (l.x1 - l.x0);
          bool ink = false;
          for (int k = static_cast<int>(std::floor(y)) - 2; k <= static_cast<int>(std::floor(y)) + 2; ++k)
            ink = ink || (page[static_cast<size_t>(k) * kWidth + x] & 0xFFFFFF) != roadtest::kPaper;
          runs += ink && !last;
          last = ink;
        }
        const double dashes = std::hypot(l.x1 - l.x0 - 4, l.y1 - l.y0) / period;
        EXPECT_TRUE(runs >= 0.8 * dashes && runs <= dashes + 2)
            << RoadName(road) << ", " << pairs[i].name << ", the line from (" << l.x0 << ", " << l.y0 << "): " << runs
            << " dashes counted where the pattern has " << dashes;
      }
    }
  }
}

// A pen under a matrix that stretches one way more than another is as wide on the device as the matrix makes it
// across each line: lines the way user x goes and the way user y goes, with flat ends, against the same lines mapped
// to the device and stroked there as wide as the matrix makes them. On the roads with GDI+ and on PostScript; GDI
// alone has only its pen, round on the device and as wide as the line under the x axis's unit.
TEST(PenRoads, PensUnderUnequalScalesAreAsWideAsTheMatrixMakesThem) {
  constexpr int kSize = 128;
  struct Case {
    std::string name;
    double a, d, width;
  } const cases[] = {
      {"x scaled by 4, y by 1/4", 4, 0.25, 8},
      {"x scaled by 1/4, y by 4", 0.25, 4, 8},
      {"x scaled by 3", 3, 1, 3},
  };
  std::vector<Pair> pairs;
  for (const Case& c : cases) {
    const CTV_Matrix m(static_cast<float>(c.a), 0, 0, static_cast<float>(c.d), 0, 0);
    auto user = [&](double x, double y, int32_t flag) {
      return Pt{static_cast<float>(x / c.a), static_cast<float>(y / c.d), flag};
    };
    std::vector<Shape> shapes, twins;
    // Along x: as thick as y stretches the width; along y: as thick as x stretches it.
    shapes.push_back(Stroke({user(10, 30, TVPATH_MOVE), user(110, 30, TVPATH_LINE)}, static_cast<float>(c.width)));
    twins.push_back(Stroke({{10, 30, TVPATH_MOVE}, {110, 30, TVPATH_LINE}}, static_cast<float>(c.width * c.d)));
    shapes.push_back(Stroke({user(80, 50, TVPATH_MOVE), user(80, 120, TVPATH_LINE)}, static_cast<float>(c.width)));
    twins.push_back(Stroke({{80, 50, TVPATH_MOVE}, {80, 120, TVPATH_LINE}}, static_cast<float>(c.width * c.a)));
    pairs.push_back({c.name, Of(shapes, m), Of(twins)});
  }
  for (Road road : {Road::kDisplayGdiplus, Road::kPrinterGdiplus, Road::kPostScript}) {
    const std::vector<Page> pages = PairPages(road, pairs, kSize, kSize);
    for (size_t i = 0; i < pairs.size(); ++i) {
      const twin::Comparison c = twin::Compare(pages[2 * i], pages[2 * i + 1], kSize, kSize);
      EXPECT_TRUE(c.away == 0 && c.unmatched <= twin::Comparison::kMostUnmatched && c.blob <= 1)
          << RoadName(road) << ", " << pairs[i].name << ": " << c.Describe();
      EXPECT_GT(Inked(pages[2 * i + 1]), 0) << RoadName(road) << ", " << pairs[i].name << ": the twin shows nothing";
    }
  }
}

// ----------------------------------------------------------------------------------------------------------------
// No line is thinner than a pixel on any road. A chart's grid of thin lines, 10 across and 10 down on whole device
// pixels, with a line a little off each way, under matrices that squash one direction more than another: every line
// shows all along its length, and none is much thicker than the matrix makes it (or a pixel).

// A line of the grid on the device, from (x0, y0) to (x1, y1).
struct DeviceLine {
  double x0, y0, x1, y1;
};

constexpr int kGridWidth = 224, kGridHeight = 112;

std::vector<DeviceLine> GridLines() {
  std::vector<DeviceLine> lines;
  for (int k = 0; k < 10; ++k) lines.push_back({6, 6.0 + 10 * k, 100, 6.0 + 10 * k});
  for (int k = 0; k < 10; ++k) lines.push_back({116.0 + 10 * k, 6, 116.0 + 10 * k, 100});
  lines.push_back({6, 104, 206, 107});
  lines.push_back({212, 6, 215, 100});
  return lines;
}

// The grid's lines mapped back through the matrix and stroked with the width: those across and down as the subpaths
// of one stroke, the two a little off each a stroke of its own.
twin::Figure GridUnder(const Linear& m, float width) {
  std::vector<Shape> shapes = {Stroke({}, width)};
  for (const DeviceLine& l : GridLines()) {
    if (l.x0 != l.x1 && l.y0 != l.y1) shapes.push_back(Stroke({}, width));
    shapes.back().points.push_back(m.User(l.x0, l.y0, TVPATH_MOVE));
    shapes.back().points.push_back(m.User(l.x1, l.y1, TVPATH_LINE));
  }
  return Of(shapes, m.Matrix());
}

const Linear kIdentity = {"no scale", 1, 0, 0, 1};

// A pixel darker than three quarters of the way to the paper.
bool Ink(uint32_t pixel) {
  const int sum = static_cast<int>((pixel >> 16) & 0xFF) + static_cast<int>((pixel >> 8) & 0xFF) +
                  static_cast<int>(pixel & 0xFF);
  return sum < 3 * 192;
}

// How a device line shows on a page, looked at across it at each pixel along it but the two at either end: at how
// many places there is no ink within three pixels of it, how many of those have a neighbour without ink too (a gap
// of two pixels or more), and the most and the fewest pixels of ink across it at one place.
struct Showing {
  int places = 0;
  int missing = 0;
  int gaps = 0;
  int thickest = 0;
  int thinnest = 0;
};

Showing Show(const Page& page, int width, int height, const DeviceLine& l) {
  Showing s;
  const bool across = std::fabs(l.x1 - l.x0) >= std::fabs(l.y1 - l.y0);
  const double from = across ? l.x0 : l.y0, to = across ? l.x1 : l.y1;
  bool last_missing = false;
  for (int t = static_cast<int>(from) + 2; t < static_cast<int>(to) - 2; ++t) {
    // The line's pixel at t: its centre lies half a pixel in.
    const double at = (t + 0.5 - from) / (to - from);
    const int middle = static_cast<int>(std::floor(across ? l.y0 + at * (l.y1 - l.y0) : l.x0 + at * (l.x1 - l.x0)));
    int ink = 0;
    for (int k = middle - 3; k <= middle + 3; ++k) {
      const int x = across ? t : k, y = across ? k : t;
      if (x >= 0 && y >= 0 && x < width && y < height) ink += Ink(page[static_cast<size_t>(y) * width + x]);
    }
    ++s.places;
    s.missing += ink == 0;
    s.gaps += ink == 0 && last_missing;
    last_missing = ink == 0;
    s.thinnest = s.places == 1 ? ink : std::min(s.thinnest, ink);
    s.thickest = std::max(s.thickest, ink);
  }
  return s;
}

TEST(PenRoads, NoLineIsThinnerThanAPixelUnderAMatrixThatSquashesIt) {
  const double turn = std::acos(-1.0) / 6;
  const double cosine = std::cos(turn), sine = std::sin(turn);
  struct Case {
    Linear m;
    float width;
  } const cases[] = {
      {{"y squashed to 1/2", 1, 0, 0, 0.5}, 1},
      {{"y squashed to 0.8", 1, 0, 0, 0.8}, 1},
      {{"x squashed to 1/2", 0.5, 0, 0, 1}, 1},
      {{"y squashed to 0.4", 1, 0, 0, 0.4}, 2},
      {{"axes swapped, one squashed to 0.6", 0, 0.6, 1, 0}, 1.5f},
      {{"y squashed to 1/10", 1, 0, 0, 0.1}, 1},
      {{"y squashed to 1/2, turned by 30 degrees", cosine, sine, -0.5 * sine, 0.5 * cosine}, 1},
      {{"sheared", 1, 0, 0.5, 0.6}, 1},
  };
  std::vector<Pair> pairs;
  for (const Case& c : cases)
    pairs.push_back({c.m.name + ", pen " + std::to_string(c.width), GridUnder(c.m, c.width), GridUnder(kIdentity, 1)});
  const std::vector<DeviceLine> lines = GridLines();
  for (Road road : kRoads) {
    const std::vector<Page> pages = PairPages(road, pairs, kGridWidth, kGridHeight);
    for (size_t i = 0; i < pairs.size(); ++i) {
      const Case& c = cases[i];
      int broken = 0;
      std::string first;
      for (const DeviceLine& l : lines) {
        const Showing s = Show(pages[2 * i], kGridWidth, kGridHeight, l);
        // As thick as the matrix makes the pen across the line: the width times the length of the inverse
        // matrix's image of the line's direction, times the determinant.
        const double length = std::hypot(l.x1 - l.x0, l.y1 - l.y0);
        const double ex = (l.x1 - l.x0) / length, ey = (l.y1 - l.y0) / length;
        const double thick = c.width * std::hypot(c.m.d * ex - c.m.c * ey, c.m.a * ey - c.m.b * ex);
        const int most = static_cast<int>(2 * std::max(1.0, thick)) + 1;
        // The printer with GDI+ screens anti-aliased pixels: a line a pixel thin is dotted there, at places without
        // ink, but never two places apart.
        const bool gone = (road == Road::kPrinterGdiplus ? s.gaps : s.missing) > 0;
        if (gone || s.thickest > most) {
          if (!broken++) {
            first = "the line from (" + std::to_string(l.x0) + ", " + std::to_string(l.y0) + ") missing at " +
                    std::to_string(s.missing) + " of " + std::to_string(s.places) + " places, " +
                    std::to_string(s.thickest) + " pixels thick at most where " + std::to_string(thick) + " are drawn";
          }
        }
      }
      EXPECT_EQ(broken, 0) << RoadName(road) << ", " << pairs[i].name << ": " << broken << " of " << lines.size()
                           << " lines broken or too thick, " << first;
    }
  }
}

// Under the identity and under matrices that scale every way alike, the lines are as they have always been: on the
// GDI roads each line across and down exactly as many pixels thick as its pen is wide (at least one), and on every
// road the very pixels of the grid drawn in device pixels.
TEST(PenRoads, LinesUnderTheIdentityAndUniformScalesAreAsWideAsTheirPens) {
  const Linear scales[] = {
      {"scaled by 2", 2, 0, 0, 2},
      {"scaled by 1/2", 0.5, 0, 0, 0.5},
      {"scaled by 4, turned a quarter", 0, 4, -4, 0},
  };
  std::vector<Pair> pairs;
  for (float width : {0.5f, 1.0f, 2.0f, 3.0f}) {
    const std::string pen = ", pen " + std::to_string(width);
    pairs.push_back({kIdentity.name + pen, GridUnder(kIdentity, width), GridUnder(kIdentity, width)});
    for (const Linear& c : scales) {
      // (GDI+ shades the edges of a wide line under a turn otherwise than without one.)
      if (c.b != 0 && width > 2) continue;
      const float scale = static_cast<float>(std::hypot(c.a, c.b));
      pairs.push_back(
          {c.name + pen, GridUnder(c, width / scale), GridUnder(kIdentity, width)});
    }
  }
  const std::vector<DeviceLine> lines = GridLines();
  for (Road road : kRoads) {
    const std::vector<Page> pages = PairPages(road, pairs, kGridWidth, kGridHeight);
    for (size_t i = 0; i < pairs.size(); ++i) {
      const int differing = Differing(pages[2 * i], pages[2 * i + 1], 0);
      EXPECT_EQ(differing, 0) << RoadName(road) << ", " << pairs[i].name << ": " << differing
                              << " pixels differ from the grid drawn in device pixels";
      // (Lines wider than 2 pixels are anti-aliased on GDI+.)
      const int width = std::max(1, static_cast<int>(pairs[i].twin.shapes[0].line.width));
      if (road == Road::kPostScript || width > 2) continue;
      for (const DeviceLine& l : lines) {
        if (l.x0 != l.x1 && l.y0 != l.y1) continue;
        const Showing s = Show(pages[2 * i], kGridWidth, kGridHeight, l);
        EXPECT_TRUE(s.thinnest == width && s.thickest == width)
            << RoadName(road) << ", " << pairs[i].name << ": the line from (" << l.x0 << ", " << l.y0 << ") "
            << s.thinnest << " to " << s.thickest << " pixels thick";
      }
    }
  }
}

// A pen GDI+ widens to a pixel across the lines a matrix squashes is as much wider across the others, and reaches as
// far as it is then wide: a line off the page, whose widened pen reaches onto it, is not cut away as one too far off
// to show. Under (1, 0, 0, 0.00055) a pen 1000 wide draws lines across 0.55 pixels thin, and is widened 1/0.55 times;
// a line down to the page at x = -850, from a million pixels above it, then covers the page's first 59 columns, as
// the same line from just above the page stroked in device pixels with the widened pen does.
TEST(PenRoads, APenWidenedAcrossItsThinLinesReachesAsFarAsItIsWide) {
  constexpr int kWidth = 96, kHeight = 64;
  const double k = 0.00055;
  // With no miter that reaches farther than the pen's half width.
  Shape line = Stroke({{-850, static_cast<float>(-1e6 / k), TVPATH_MOVE}, {-850, static_cast<float>(40 / k), TVPATH_LINE}},
                      1000);
  line.line.miter = 1;
  Shape device = Stroke({{-850, -100, TVPATH_MOVE}, {-850, 40, TVPATH_LINE}}, static_cast<float>(1 / k));
  device.line.miter = 1;
  const std::vector<Pair> pairs = {
      {"a line down to the page at x = -850", Of({line}, CTV_Matrix(1, 0, 0, static_cast<float>(k), 0, 0)),
       Of({device})}};
  // (The last column is a tenth covered: its shade differs by a level or two, which the printer screens otherwise
  // in some of its 40 rows.)
  for (Road road : {Road::kDisplayGdiplus, Road::kPrinterGdiplus}) ExpectSame(road, pairs, kWidth, kHeight, 40, 24);
}

}  // namespace
