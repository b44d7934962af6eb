// Paths drawn true wherever their points lie, on every road (the GDI display and printer, each with and without
// GDI+, and PostScript through Ghostscript): each drawing is judged against a plain twin that must look the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tvcrt/failing_heap.h"
#include "tvcrt/tv_memmgr.h"
#include "tvcrt/tv_memmgr_testing.h"
#include "tvge/ge/tv_dib.h"
#include "tvge/ge/tv_path.h"
#include "tvge/ge/tv_path_stage.h"
#include "tvge/ge/tv_ps_renderer.h"
#include "tvge/path_twin.h"
#include "tvge/ps_test_util.h"
#include "tvge/road_pairs.h"
#include "tvge/road_test_util.h"

namespace {

using roadtest::Context;
using roadtest::Draw;
using roadtest::Fill;
using roadtest::kRoads;
using roadtest::Of;
using roadtest::Page;
using roadtest::Pair;
using roadtest::PairPages;
using roadtest::Road;
using roadtest::RoadName;
using roadtest::Stroke;
using twin::Figure;
using twin::Pt;
using twin::Shape;

std::vector<Page> ExpectAlike(Road road, const std::vector<Pair>& pairs, int width, int height, int seconds = 120) {
  const std::vector<Page> pages = PairPages(road, pairs, width, height, seconds);
  for (size_t i = 0; i < pairs.size(); ++i) {
    const twin::Comparison c = twin::Compare(pages[2 * i], pages[2 * i + 1], width, height);
    // An interpreter flattens a curve to a pixel its own way: a curve cut elsewhere than its twin is flattened at
    // other points, which may move many of its edge pixels by one.
    const bool curve_cut = road == Road::kPostScript && pairs[i].name.find("curve") != std::string::npos;
    EXPECT_TRUE(curve_cut ? c.away == 0 : c.Alike())
        << RoadName(road) << ", " << pairs[i].name << ": " << c.Describe() << "\n"
        << twin::Describe(pairs[i].figure);
  }
  return pages;
}

// ----------------------------------------------------------------------------------------------------------------
// A gentle curve running far off the page is drawn as the curve, not as its chord: the same shape as the part of
// it over the page.

// The part [t0, t1] of a cubic.
void SubCurve(const double c[4][2], double t0, double t1, double out[4][2]) {
  auto at = [&](double t, double* p) {
    const double s = 1 - t;
    for (int k = 0; k < 2; ++k)
      p[k] = s * s * s * c[0][k] + 3 * s * s * t * c[1][k] + 3 * s * t * t * c[2][k] + t * t * t * c[3][k];
  };
  auto slope = [&](double t, double* d) {
    const double s = 1 - t;
    for (int k = 0; k < 2; ++k)
      d[k] = 3 * (s * s * (c[1][k] - c[0][k]) + 2 * s * t * (c[2][k] - c[1][k]) + t * t * (c[3][k] - c[2][k]));
  };
  double d0[2], d1[2];
  at(t0, out[0]);
  at(t1, out[3]);
  slope(t0, d0);
  slope(t1, d1);
  for (int k = 0; k < 2; ++k) {
    out[1][k] = out[0][k] + d0[k] * (t1 - t0) / 3;
    out[2][k] = out[3][k] - d1[k] * (t1 - t0) / 3;
  }
}

TEST(PathStageMends, GentleCurvesOffThePageKeepTheirBulge) {
  constexpr int kWidth = 600, kHeight = 200;
  std::vector<Pair> pairs;
  for (double reach : {5000.0, 20000.0}) {
    // From x = -reach to the page's width + reach at y = 150, the control points at a third and two thirds of the
    // way, 26.7 above: the curve's top is 20 above, at row 130. Filled below.
    const double left = -reach, right = kWidth + reach, length = right - left;
    const double c[4][2] = {{left, 150}, {left + length / 3, 123.3}, {left + 2 * length / 3, 123.3}, {right, 150}};
    auto curve_fill = [&](const double k[4][2]) {
      return Fill({{float(k[0][0]), float(k[0][1]), TVPATH_MOVE},
                   {float(k[1][0]), float(k[1][1]), TVPATH_BEZIER},
                   {float(k[2][0]), float(k[2][1]), TVPATH_BEZIER},
                   {float(k[3][0]), float(k[3][1]), TVPATH_BEZIER},
                   {float(k[3][0]), 260, TVPATH_LINE},
                   {float(k[0][0]), 260, TVPATH_LINE | TVPATH_CLOSE}});
    };
    // The twin: the part of the curve from x = -40 to the page's width + 40 (x runs evenly with t), within the bound
    // the stage cuts paths at: uncut.
    double near[4][2];
    SubCurve(c, (-40 - left) / length, (kWidth + 40 - left) / length, near);
    Shape stroke_far = curve_fill(c), stroke_near = curve_fill(near);
    for (Shape* s : {&stroke_far, &stroke_near}) {
      s->kind = Shape::kStroke;
      s->points.resize(4);
      s->line.width = 3;
    }
    pairs.push_back(
        {"a curve filled, " + std::to_string(reach) + " off either side", Of({curve_fill(c)}), Of({curve_fill(near)})});
    pairs.push_back(
        {"a curve stroked, " + std::to_string(reach) + " off either side", Of({stroke_far}), Of({stroke_near})});
  }
  for (Road road : kRoads) {
    const std::vector<Page> pages = ExpectAlike(road, pairs, kWidth, kHeight);
    // The top of the filled bulge, in the page's middle column, is where the curve's top is: row 130.
    for (size_t i = 0; i < pages.size(); i += 4) {
      int top = kHeight;
      for (int y = kHeight - 1; y >= 0; --y)
        if ((pages[i][size_t(y) * kWidth + kWidth / 2] & 0xFFFFFF) != roadtest::kPaper) top = y;
      EXPECT_NEAR(top, 130, 1) << RoadName(road) << ", " << pairs[i / 2].name;
    }
  }
}

// ----------------------------------------------------------------------------------------------------------------
// Segments whose ends both lie far off the page are drawn where their lines cross it.

// Directions whose multiples by a float are floats: lines through the origin stay exact however far their ends.
struct Direction {
  float x, y;
};
const Direction kDirections[] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}, {2, 1}, {1, 2}, {-4, 1}, {1, -4}, {-2, 1}, {8, 1}};

TEST(PathStageMends, SegmentsBetweenTwoFarPointsAreDrawnWhereTheyCrossThePage) {
  constexpr int kSize = 96;
  twin::SeededSource source(55);
  std::vector<Pair> alike;
  // Dashed lines: the pattern's phase along a line from so far is anyone's; the dashes lie on the line and cover
  // a good part of it.
  struct Dashed {
    std::string name;
    Figure far, solid;
  };
  std::vector<Dashed> dashed;
  const std::vector<float> dashes = {6, 4};
  // The line of the report: from (-1e30, 20) to (3e29, 20).
  dashed.push_back({"a dashed line from (-1e30, 20) to (3e29, 20)",
                    Of({Stroke({{-1e30f, 20, TVPATH_MOVE}, {3e29f, 20, TVPATH_LINE}}, 2, dashes)}),
                    Of({Stroke({{-200, 20, TVPATH_MOVE}, {kSize + 200, 20, TVPATH_LINE}}, 2)})});
  for (int i = 0; i < 60; ++i) {
    const Direction d = kDirections[source.Int(0, 9)];
    const float far0 = static_cast<float>(source.LogUniform(1e12, 1e37 / 8));
    const float far1 = static_cast<float>(source.LogUniform(1e12, 1e37 / 8));
    // Through a point of the page (the matrix moves the origin there).
    const CTV_Matrix at(1, 0, 0, 1, static_cast<float>(source.Int(20, kSize - 20)),
                        static_cast<float>(source.Int(20, kSize - 20)));
    const std::vector<Pt> far = {{-far0 * d.x, -far0 * d.y, TVPATH_MOVE}, {far1 * d.x, far1 * d.y, TVPATH_LINE}};
    // Near points on whole pixels, as the road rounds them to: beyond the pen's reach off the page, within the
    // bound the stage cuts paths at (64 pixels and the pen's reach beyond the page), so that the twin is uncut.
    const float n = std::ceil(88 / std::fmax(std::fabs(d.x), std::fabs(d.y)));
    const std::vector<Pt> near = {{-n * d.x, -n * d.y, TVPATH_MOVE}, {n * d.x, n * d.y, TVPATH_LINE}};
    const std::string name = "ends " + std::to_string(far0) + " and " + std::to_string(far1) + " along (" +
                             std::to_string(d.x) + ", " + std::to_string(d.y) + ")";
    switch (i % 3) {
      case 0:
        alike.push_back({"a line, " + name, Of({Stroke(far, 3)}, at), Of({Stroke(near, 3)}, at)});
        break;
      case 1:
        dashed.push_back({"a dashed line, " + name, Of({Stroke(far, 2, dashes)}, at), Of({Stroke(near, 2)}, at)});
        break;
      default: {
        // A band between two rows (or columns) of the page, its ends far either way.
        const bool rows = source.Chance(0.5);
        const float a = static_cast<float>(source.Int(10, 40)), b = a + static_cast<float>(source.Int(3, 30));
        auto band = [&](float low, float high) {
          std::vector<Pt> p = {{low, a, TVPATH_MOVE},
                               {high, a, TVPATH_LINE},
                               {high, b, TVPATH_LINE},
                               {low, b, TVPATH_LINE | TVPATH_CLOSE}};
          if (!rows)
            for (Pt& q : p) std::swap(q.x, q.y);
          return p;
        };
        alike.push_back(
            {"a band, " + name, Of({Fill(band(-far0, far1), source.Int(1, 2))}), Of({Fill(band(-40, kSize + 40), 1)})});
        break;
      }
    }
  }
  for (Road road : kRoads) {
    ExpectAlike(road, alike, kSize, kSize);
    std::vector<Draw> draws;
    for (const Dashed& d : dashed) {
      for (const Figure* f : {&d.far, &d.solid}) {
        const Figure figure = *f;
        draws.push_back([=](const Context& c) { twin::DrawFigure(c.driver, c.font, figure, kSize, kSize); });
      }
    }
    const std::vector<Page> pages = roadtest::Pages(road, draws, kSize, kSize);
    for (size_t i = 0; i < dashed.size(); ++i) {
      const Page& far = pages[2 * i];
      const Page& solid = pages[2 * i + 1];
      int ink = 0, line = 0, off = 0;
      for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
          auto inked = [&](const Page& p, int u, int v) {
            return u >= 0 && v >= 0 && u < kSize && v < kSize && (p[size_t(v) * kSize + u] & 0xFFFFFF) != 0xFFFFFF;
          };
          line += inked(solid, x, y);
          if (!inked(far, x, y)) continue;
          ++ink;
          bool near_line = false;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) near_line = near_line || inked(solid, x + dx, y + dy);
          off += !near_line;
        }
      }
      EXPECT_EQ(off, 0) << RoadName(road) << ", " << dashed[i].name << ": ink off the line";
      EXPECT_GT(ink, line * 4 / 10) << RoadName(road) << ", " << dashed[i].name << ": " << ink << " of the line's "
                                    << line << " pixels";
    }
  }
}

// ----------------------------------------------------------------------------------------------------------------
// A subpath that is not a number is dropped and the rest of the path drawn as it is, far points and all.

TEST(PathStageMends, ASubpathThatIsNotANumberLeavesTheRestOfThePathAsItIs) {
  constexpr int kSize = 96;
  const float kBad[] = {std::nanf(""), INFINITY, -INFINITY};
  // A triangle through a far point, and its twin through near points on the same lines.
  const std::vector<Pt> far = {
      {12, 16, TVPATH_MOVE}, {1e30f, 1e29f, TVPATH_LINE}, {16, 80, TVPATH_LINE | TVPATH_CLOSE}};
  const std::vector<Pt> near = twin::Near(far, 0, far.size(), 1, true, kSize, kSize);
  std::vector<Pair> pairs;
  for (Shape::Kind kind : {Shape::kFill, Shape::kStroke, Shape::kFillStroke, Shape::kFillClip, Shape::kStrokeClip}) {
    for (float bad : kBad) {
      for (int where = 0; where < 3; ++where) {
        Shape shape = Fill(far, where % 2 + 1, 0xFF0000C0);
        shape.kind = kind;
        shape.line.width = 3;
        Shape twin_shape = shape;
        twin_shape.points = near;
        // Before the triangle, after it, or after the far point (a subpath of its own, as it starts with a move).
        const std::vector<Pt> bad_subpath = {{20, 20, TVPATH_MOVE}, {bad, 40, TVPATH_LINE}, {60, 70, TVPATH_LINE}};
        const size_t at = where == 0 ? 0 : shape.points.size();
        shape.points.insert(shape.points.begin() + static_cast<std::ptrdiff_t>(at), bad_subpath.begin(),
                            bad_subpath.end());
        pairs.push_back({std::string("shape kind ") + std::to_string(kind) + ", bad value " + std::to_string(bad) +
                             ", subpath " + std::to_string(where),
                         Of({shape}), Of({twin_shape})});
      }
    }
  }
  for (Road road : kRoads) ExpectAlike(road, pairs, kSize, kSize);
}

// ----------------------------------------------------------------------------------------------------------------
// A closed stroke cut at the bound away from its start keeps the join at its start, whatever the join, and a closed
// subpath beside a cut one stays closed: the same as their twins through near points, which are drawn uncut.

TEST(PathStageMends, ClosedStrokesCutAwayFromTheirStartKeepTheJoinThere) {
  constexpr int kSize = 96;
  const std::vector<std::vector<Pt>> figures = {
      {{30, 30, TVPATH_MOVE}, {80, 45, TVPATH_LINE}, {20, 1e6f, TVPATH_LINE | TVPATH_CLOSE}},
      {{60, 70, TVPATH_MOVE}, {20, 60, TVPATH_LINE}, {30, 20, TVPATH_LINE}, {1e7f, -1e7f, TVPATH_LINE | TVPATH_CLOSE}},
      {{50, 20, TVPATH_MOVE}, {-3e4f, 60, TVPATH_LINE}, {70, 75, TVPATH_LINE | TVPATH_CLOSE}},
  };
  std::vector<Pair> pairs;
  for (size_t i = 0; i < figures.size(); ++i) {
    const std::vector<Pt>& far = figures[i];
    size_t index = 0;
    for (size_t k = 1; k < far.size(); ++k)
      if (std::fabs(far[k].x) > 1000 || std::fabs(far[k].y) > 1000) index = k;
    const std::vector<Pt> near = twin::Near(far, 0, far.size(), index, true, kSize, kSize);
    for (int join : {0, 1, 2}) {
      for (float width : {3.0f, 8.0f}) {
        Shape shape = Stroke(far, width);
        shape.line.join = join;
        Shape twin_shape = shape;
        twin_shape.points = near;
        pairs.push_back(
            {"figure " + std::to_string(i) + ", join " + std::to_string(join) + ", width " + std::to_string(width),
             Of({shape}), Of({twin_shape})});
      }
    }
  }
  // A closed subpath on the page beside one that is cut stays closed: its closing edge is drawn, its join too.
  const std::vector<Pt> far = {{10, 10, TVPATH_MOVE}, {1e6f, 2e5f, TVPATH_LINE}};
  const std::vector<Pt> near = twin::Near(far, 0, far.size(), 1, false, kSize, kSize);
  const std::vector<Pt> triangle = {{20, 30, TVPATH_MOVE}, {80, 40, TVPATH_LINE}, {40, 85, TVPATH_LINE | TVPATH_CLOSE}};
  Shape both = Stroke(far, 3), both_twin = Stroke(near, 3);
  both.points.insert(both.points.end(), triangle.begin(), triangle.end());
  both_twin.points.insert(both_twin.points.end(), triangle.begin(), triangle.end());
  pairs.push_back({"a closed triangle beside a line cut at the bound", Of({both}), Of({both_twin})});
  for (Road road : kRoads) ExpectAlike(road, pairs, kSize, kSize);
}

// ----------------------------------------------------------------------------------------------------------------
// A dashed stroke from the page to a far point, cut at the bound, keeps its pen's phase: the same dashes as its
// twin that ends at a near point on the same line, drawn uncut.

TEST(PathStageMends, DashedStrokesCutAtTheBoundKeepThePensPhase) {
  constexpr int kSize = 96;
  struct Line {
    Pt from;
    double angle;
    double distance;
  } const lines[] = {{{10, 30, 0}, 0.05, 1e5}, {{20, 85, 0}, -0.9, 1e30}, {{80, 10, 0}, 2.2, 3e4}};
  std::vector<Pair> pairs;
  for (const Line& l : lines) {
    const Pt far_end = {static_cast<float>(l.from.x + std::cos(l.angle) * l.distance),
                        static_cast<float>(l.from.y + std::sin(l.angle) * l.distance), TVPATH_LINE};
    const std::vector<Pt> far = {{l.from.x, l.from.y, TVPATH_MOVE}, far_end};
    const std::vector<Pt> near = twin::Near(far, 0, far.size(), 1, false, kSize, kSize);
    for (float phase : {0.0f, 3.0f, 5.5f, 8.0f}) {
      for (int cap : {0, 2}) {
        pairs.push_back({"from (" + std::to_string(l.from.x) + ", " + std::to_string(l.from.y) + ") at " +
                             std::to_string(l.angle) + ", phase " + std::to_string(phase) + ", cap " +
                             std::to_string(cap),
                         Of({Stroke(far, 2, {6, 4}, phase, cap)}), Of({Stroke(near, 2, {6, 4}, phase, cap)})});
      }
    }
  }
  for (Road road : kRoads) ExpectAlike(road, pairs, kSize, kSize);
}

// ----------------------------------------------------------------------------------------------------------------
// A dashed stroke over many short subpaths, its pattern restarting at each, is drawn with the dashes that show,
// and the print job runs to its end: 999 dashes and gaps of a thousandth, then a gap of 60,000, over 20,000
// subpaths 2 long look as dashes of 0.999 would.

TEST(PathStageMends, DashesOverManyShortSubpathsAreDrawnAsTheyShow) {
  constexpr int kWidth = 600, kHeight = 300;
  std::vector<float> thousandths(999, 0.001f);
  thousandths.push_back(60000);
  auto grid = [&](std::vector<float> dashes) {
    Shape s = Stroke({}, 1, std::move(dashes));
    for (int row = 0; row < 100; ++row) {
      for (int column = 0; column < 200; ++column) {
        // From a pixel's edge along its middle row, so that a dash of 0.999 lies within the pixel.
        const float x = 1.0f + 3 * column, y = 1.5f + 3 * row;
        s.points.push_back({x, y, TVPATH_MOVE});
        s.points.push_back({x + 2, y, TVPATH_LINE});
      }
    }
    return Of({s});
  };
  const std::vector<Pair> pairs = {{"20,000 subpaths", grid(thousandths), grid({0.999f, 60000.001f})}};
  // A stalled job fails the run long before a printer would give it up.
  for (Road road : kRoads) ExpectAlike(road, pairs, kWidth, kHeight, 60);
}

// ----------------------------------------------------------------------------------------------------------------
// Strokes, fills and text under a scaling matrix, from 1e-7 to 1e7, draw as the plain figure does: a 3 px line, a
// zigzag, a path filled and stroked, dashes, and text of size 1e20 under a matrix that makes it 40 px.

Figure ScaledFigureBase() {
  Shape line = Stroke({{10, 20, TVPATH_MOVE}, {150, 24, TVPATH_LINE}}, 3);
  Shape zigzag = Stroke({{10, 40, TVPATH_MOVE}}, 2);
  for (int k = 1; k <= 14; ++k) zigzag.points.push_back({10.0f + 10 * k, k % 2 ? 60.0f : 40.0f, TVPATH_LINE});
  zigzag.line.join = 1;
  Shape both =
      Fill({{20, 70, TVPATH_MOVE}, {90, 72, TVPATH_LINE}, {60, 110, TVPATH_LINE | TVPATH_CLOSE}}, 2, 0xFF0000C0);
  both.kind = Shape::kFillStroke;
  both.line.width = 4;
  both.stroke = 0xFFC00000;
  Shape dashed = Stroke({{100, 80, TVPATH_MOVE}, {150, 110, TVPATH_LINE}, {110, 115, TVPATH_LINE}}, 2, {7, 4}, 3);
  Shape text;
  text.kind = Shape::kText;
  text.text = "HMW";
  text.size = 40;
  text.origins = {{10, 150, 0}, {40, 150, 0}, {80, 150, 0}};
  return Of({line, zigzag, both, dashed, text});
}

TEST(PathStageMends, FiguresUnderScalingMatricesKeepTheirDigits) {
  constexpr int kSize = 160;
  const Figure plain = ScaledFigureBase();
  std::vector<Pair> pairs;
  for (double scale : {1e7, 1e-7, 3e4, 3e-4}) {
    for (double shift : {0.0, 37.0}) {
      pairs.push_back({"scale " + std::to_string(scale) + ", moved " + std::to_string(shift),
                       twin::Scaled(plain, scale, shift, shift / 2), plain});
    }
  }
  // Text of size 1e20 under a matrix that makes it 40 px.
  pairs.push_back({"text of size 1e20", twin::Scaled(plain, 4e-19, 0, 0), plain});
  for (Road road : kRoads) ExpectAlike(road, pairs, kSize, kSize);
}

// ----------------------------------------------------------------------------------------------------------------
// Dashes under a world scale of thousands, where GDI+ strokes in device space, keep their dashes.

TEST(PathStageMends, DashesUnderLargeWorldScalesStayDashed) {
  constexpr int kSize = 96;
  const Figure plain =
      Of({Stroke({{8, 20, TVPATH_MOVE}, {88, 20, TVPATH_LINE}}, 3, {6, 4}),
          Stroke({{8, 40, TVPATH_MOVE}, {88, 70, TVPATH_LINE}, {20, 88, TVPATH_LINE}}, 2, {5, 5}, 2, 1),
          Stroke({{20, 60, TVPATH_MOVE}, {20, 90, TVPATH_LINE}}, 1, {3, 4}, 0, 2)});
  std::vector<Pair> pairs;
  for (double scale : {3000.0, 1e4, 1e6})
    pairs.push_back({"scale " + std::to_string(scale), twin::Scaled(plain, scale, 0, 0), plain});
  for (Road road : kRoads) ExpectAlike(road, pairs, kSize, kSize);
}

// ----------------------------------------------------------------------------------------------------------------
// A dashed line cut at the bound under a matrix that scales x and y unequally is in phase with the same line
// uncut: the lead-in is measured on the device, along the line.

TEST(PathStageMends, DashedLinesCutUnderUnequalScalesKeepTheirPhase) {
  constexpr int kSize = 96;
  const CTV_Matrix matrix(0.5f, 0, 0, 2, 0, 0);
  // A pen's dashes of 4 and 4 user units are 5 device pixels each on GDI (the mean of the scales), 2 along x on the
  // device elsewhere: from x = -8000 the line runs 3,960 pixels (and 7,920 units) before x = -80, a whole number of
  // periods on every road. The twin starts there, 40 pixels off the page: within the bound, uncut.
  std::vector<Pair> pairs;
  for (float y : {10.0f, 20.0f}) {
    for (int cap : {0, 1, 2}) {
      pairs.push_back({"a horizontal line, cap " + std::to_string(cap),
                       Of({Stroke({{-8000, y, TVPATH_MOVE}, {190, y, TVPATH_LINE}}, 2, {4, 4}, 0, cap)}, matrix),
                       Of({Stroke({{-80, y, TVPATH_MOVE}, {190, y, TVPATH_LINE}}, 2, {4, 4}, 0, cap)}, matrix)});
    }
  }
  for (Road road : kRoads) ExpectAlike(road, pairs, kSize, kSize);
}

// ----------------------------------------------------------------------------------------------------------------
// Random figures (fills under both rules, solid and dashed strokes, clips, curves and text) against their plain
// twins on every road: through a far point against near points on the same lines, under a scale from 1e-7 to 1e7
// against the plain figure, with a subpath that is not a number against the figure alone.

TEST(PathTwins, RandomFiguresDrawLikeTheirPlainTwinsOnEveryRoad) {
  constexpr int kSize = 96;
  twin::SeededSource source(20261215);
  std::vector<Pair> pairs;
  for (int i = 0; i < 60; ++i) {
    const Figure plain = twin::RandomFigure(source, kSize, kSize);
    const std::string name = "figure " + std::to_string(i);
    Figure far, near;
    if (twin::FarTwins(plain, source, kSize, kSize, &far, &near))
      pairs.push_back({name + " through a far point", far, near});
    const double scale = source.LogUniform(1e-7, 1e7);
    const double dx = source.Int(-100, 100), dy = source.Int(-100, 100);
    pairs.push_back({name + " scaled by " + std::to_string(scale), twin::Scaled(plain, scale, dx, dy), plain});
    pairs.push_back({name + " with a subpath that is not a number", twin::WithBadSubpath(plain, source), plain});
  }
  for (Road road : kRoads) ExpectAlike(road, pairs, kSize, kSize);
}

// The twins' judgement of dash ends that a road of whole pixels moves by a pixel along a dashed pen: a line of
// dashes 4 on, 4 off, 3 pixels wide, against the same line with every dash moved on by a pixel. Left out of the
// limit within a pixel of the pen, and only there; a dash missing from it is still ink missing.

TEST(PathTwins, DashEndsMovedByAPixelAlongADashedPenAreEdgesMovedButAMissingDashIsNot) {
  constexpr int kSize = 64;
  constexpr uint32_t kPaper = 0xFFFFFF;
  using Page = std::vector<uint32_t>;
  auto line = [&](int shift, int missing) {
    Page page(static_cast<size_t>(kSize) * kSize, kPaper);
    for (int y = 30; y < 33; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const int dash = (x - shift + 8) / 8;
        if ((x - shift + 8) % 8 < 4 && dash != missing) page[static_cast<size_t>(y) * kSize + x] = 0;
      }
    }
    return page;
  };
  Page pen(static_cast<size_t>(kSize) * kSize, kPaper);
  for (int y = 30; y < 33; ++y)
    for (int x = 0; x < kSize; ++x) pen[static_cast<size_t>(y) * kSize + x] = 0;
  const Page elsewhere(static_cast<size_t>(kSize) * kSize, kPaper);
  const Page twin_line = line(0, -1);
  const twin::Comparison moved = twin::Compare(line(1, -1), twin_line, kSize, kSize, &pen, kPaper);
  EXPECT_EQ(moved.unmatched, 0) << moved.Describe();
  EXPECT_EQ(moved.along, moved.differing) << moved.Describe();
  EXPECT_TRUE(moved.Alike(10)) << moved.Describe();
  // Without the pen, or with a pen elsewhere, the moved ends count against the limit as before.
  const twin::Comparison plain = twin::Compare(line(1, -1), twin_line, kSize, kSize);
  EXPECT_FALSE(plain.Alike(10)) << plain.Describe();
  const twin::Comparison away = twin::Compare(line(1, -1), twin_line, kSize, kSize, &elsewhere, kPaper);
  EXPECT_FALSE(away.Alike(10)) << away.Describe();
  // A dash missing, moved or not.
  for (int shift : {0, 1}) {
    const twin::Comparison missing = twin::Compare(line(shift, 4), twin_line, kSize, kSize, &pen, kPaper);
    EXPECT_FALSE(missing.Alike(10)) << missing.Describe();
    EXPECT_GE(missing.blob, 6) << missing.Describe();
  }
}

// A figure cut in two at a far point, its two stretches stroked each on its own, keeps a gap of a pixel along a row
// between them that its twin of one figure fills: where the figure's pens run, such a pixel is a gap filled, not ink
// added or missing; a gap of two pixels, a pixel between two of other colours, one without ink on either side (a
// line a pixel wide, missing or added), a gap the picture fills where its twin keeps it, and a gap where no pen runs
// (a seam through a fill) are still ink missing or added.

TEST(PathTwins, AGapOfAPixelAlongARowThatTheTwinFillsIsToldApartWhenAsked) {
  constexpr int kSize = 32;
  constexpr uint32_t kPaper = 0xFFFFFF, kInk = 0x0000C0;
  using Page = std::vector<uint32_t>;
  // Two runs of ink along rows 10 to 14, from x = 4 to 12 and from 12 + gap to 20; `fill` coloured across the gap.
  auto runs = [&](int gap, uint32_t fill, uint32_t right) {
    Page page(static_cast<size_t>(kSize) * kSize, kPaper);
    for (int y = 10; y < 15; ++y) {
      for (int x = 4; x < 20 + gap; ++x) {
        uint32_t& p = page[static_cast<size_t>(y) * kSize + x];
        p = x < 12 ? kInk : (x < 12 + gap ? fill : right);
      }
    }
    return page;
  };
  // A line down column 12 from row 4 to 20 in the colour, on paper.
  auto line = [&](uint32_t color) {
    Page page(static_cast<size_t>(kSize) * kSize, kPaper);
    for (int y = 4; y < 20; ++y) page[static_cast<size_t>(y) * kSize + 12] = color;
    return page;
  };
  const Page no_pens(static_cast<size_t>(kSize) * kSize, kPaper);
  // The pens run wherever the twin has ink, or nowhere.
  const struct Case {
    const char* name;
    Page picture, twin;
    bool pens;
    bool gap;
  } cases[] = {
      {"a gap of a pixel, filled in the twin", runs(1, kPaper, kInk), runs(1, kInk, kInk), true, true},
      {"a gap of two pixels, filled in the twin", runs(2, kPaper, kInk), runs(2, kInk, kInk), true, false},
      {"a gap of a pixel between two colours", runs(1, kPaper, 0xC00000), runs(1, kInk, 0xC00000), true, false},
      {"a pixel of another colour in the gap", runs(1, kPaper, kInk), runs(1, 0x00C000, kInk), true, false},
      // The picture's own stretches run together: the dashes of a pen that fills its gaps.
      {"a gap of a pixel, filled in the picture", runs(1, kInk, kInk), runs(1, kPaper, kInk), true, false},
      // A line a pixel wide down the paper, missing from the picture or added to it.
      {"a line of a pixel, missing", line(kPaper), line(kInk), true, false},
      {"a line of a pixel, added", line(kInk), line(kPaper), true, false},
      // A fill split by a seam of a pixel, where no pen runs.
      {"a gap of a pixel where no pen runs", runs(1, kPaper, kInk), runs(1, kInk, kInk), false, false},
  };
  for (const Case& c : cases) {
    const twin::Comparison asked =
        twin::Compare(c.picture, c.twin, kSize, kSize, nullptr, kPaper, c.pens ? &c.twin : &no_pens);
    const twin::Comparison plain = twin::Compare(c.picture, c.twin, kSize, kSize, nullptr, kPaper);
    EXPECT_FALSE(plain.Alike(10)) << c.name << ": " << plain.Describe();
    EXPECT_EQ(plain.gaps, 0) << c.name;
    if (c.gap) {
      EXPECT_EQ(asked.gaps, asked.differing) << c.name << ": " << asked.Describe();
      EXPECT_TRUE(asked.Alike(10)) << c.name << ": " << asked.Describe();
    } else {
      EXPECT_FALSE(asked.Alike(10)) << c.name << ": " << asked.Describe();
    }
  }
}

// A dashed subpath with a phase, of lines and curves between points off the whole pixels, led in from a far point
// against its twin through the near point: on a road whose pen ignores the phase the figure is led in and drawn by
// the pen along the points of whole pixels, and so must the twin be, or the dashes of the two part by a few pixels
// along the path.

TEST(PathTwins, DashedSubpathsWithAPhaseLedInFromAFarPointDrawLikeTheirTwinsOnEveryRoad) {
  constexpr int kSize = 64;
  auto shape = [](std::vector<Pt> points, float width, std::vector<float> dashes, float phase) {
    Shape s = Stroke(std::move(points), width, std::move(dashes), phase, 1);
    s.line.join = 0;
    return s;
  };
  const Figure plains[] = {
      Of({shape({{40.3f, 20.7f, TVPATH_MOVE},
                 {18.036459f, 8.94270802f, TVPATH_LINE},
                 {65.0052109f, 37.3177071f, TVPATH_LINE},
                 {2.48958325f, 48.8802071f, TVPATH_LINE},
                 {41.5677071f, -4.90104151f, TVPATH_LINE}},
                3.17668f, {7, 6, 5, 7}, 6)}),
      Of({shape({{30.2f, 35.6f, TVPATH_MOVE},
                 {48.7083321f, 4.22395849f, TVPATH_LINE},
                 {3.20833325f, 63.3020821f, TVPATH_BEZIER},
                 {2.38020825f, 38.7083321f, TVPATH_BEZIER},
                 {59.3489571f, 5.13020849f, TVPATH_BEZIER},
                 {72.0052109f, 64.0052109f, TVPATH_LINE}},
                5.4722f, {4, 11}, 3)}),
  };
  std::vector<Pair> pairs;
  for (size_t i = 0; i < sizeof(plains) / sizeof(plains[0]); ++i) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      twin::SeededSource source(seed);
      Figure far, near;
      if (twin::FarTwins(plains[i], source, kSize, kSize, &far, &near))
        pairs.push_back({"path " + std::to_string(i) + ", seed " + std::to_string(seed), far, near});
    }
  }
  ASSERT_GE(pairs.size(), 8u);
  for (Road road : kRoads) ExpectAlike(road, pairs, kSize, kSize);
}

// Random figures turned and sheared against their twins on every road: turned and scaled against the plain figure
// (without its text, which turns), turned and sheared under a scale from 1e-7 to 1e7 against the figure under the
// turn and shear alone, and turned and sheared through a far point against near points under the same matrix.

TEST(PathTwins, RandomTurnedAndShearedFiguresDrawLikeTheirTwinsOnEveryRoad) {
  constexpr int kSize = 64;
  twin::SeededSource source(20261216);
  std::vector<Pair> pairs;
  for (int i = 0; i < 30; ++i) {
    const Figure plain = twin::RandomFigure(source, kSize, kSize);
    const std::string name = "figure " + std::to_string(i);
    const Figure upright = twin::WithoutText(plain);
    pairs.push_back({name + " turned", twin::Transformed(upright, twin::RandomTurn(source, 0)), upright});
    const Figure sheared = twin::Transformed(plain, twin::RandomTurn(source, 1));
    const double scale = source.LogUniform(1e-7, 1e7);
    pairs.push_back({name + " sheared, scaled by " + std::to_string(scale),
                     twin::Scaled(sheared, scale, source.Int(-100, 100), source.Int(-100, 100)), sheared});
    Figure far, near;
    if (twin::FarTwins(twin::Solid(plain), source, kSize, kSize, &far, &near)) {
      const CTV_Matrix matrix = twin::RandomTurn(source, 1);
      pairs.push_back(
          {name + " sheared, through a far point", twin::Transformed(far, matrix), twin::Transformed(near, matrix)});
    }
  }
  for (Road road : kRoads) ExpectAlike(road, pairs, kSize, kSize);
}

// ----------------------------------------------------------------------------------------------------------------
// A fill's spike out to a point far beyond the bound and back along the same line has no area: cut at the bound, its
// way out and its way back meet the bound at one point, whatever the matrix and at whichever sides they are cut,
// and the cut writes no line of no length there (a road of whole numbers marks such a line with a pixel). It draws
// as its twin through near points does. A stroke of it is cut at that point too.

// A polygon with a spike out to a far point and back, in user space under a turned and sheared matrix.
struct Spike {
  const char* name;
  std::vector<Pt> points;  // the far point at `far`
  size_t far;
  CTV_Matrix matrix;
};

std::vector<Spike> Spikes() {
  std::vector<Spike> spikes;
  // Out through the top of the bound, under a turn and shear; the figure repeats the point it turns at.
  spikes.push_back({"a spike through the top",
                    {{34.2349167f, 32.9346008f, TVPATH_MOVE},
                     {17.6188679f, 71.3563995f, TVPATH_LINE},
                     {17.6188679f, 71.3563995f, TVPATH_LINE},
                     {7.93702328e+17f, -8.43075554e+17f, TVPATH_LINE},
                     {17.6188679f, 71.3563995f, TVPATH_LINE},
                     {17.6188679f, 71.3563995f, TVPATH_LINE | TVPATH_CLOSE}},
                    3,
                    CTV_Matrix(1.22221482f, -0.591099679f, 1.46309221f, 0.800493121f, -53.9298248f, 25.2994099f)});
  // Out toward a corner of the bound: cut at its left side first, beyond its bottom side, and at that side again.
  spikes.push_back({"a spike through a corner",
                    {{44.3221664f, 13.7058926f, TVPATH_MOVE},
                     {44.6433678f, 35.030365f, TVPATH_LINE},
                     {-1.50642992e+14f, 2.55363253e+14f, TVPATH_LINE},
                     {44.6433678f, 35.030365f, TVPATH_LINE},
                     {44.3221664f, 13.7058926f, TVPATH_LINE | TVPATH_CLOSE}},
                    2,
                    CTV_Matrix(1.78205192f, 0.720834553f, -0.443677217f, 1.89416134f, -10.8279915f, -51.6798706f)});
  spikes.push_back({"a spike through a corner, turned a little",
                    {{46.9643555f, 31.9701385f, TVPATH_MOVE},
                     {46.3095322f, 61.5934181f, TVPATH_LINE},
                     {-4006.11011f, 2671.5957f, TVPATH_LINE},
                     {46.3095322f, 61.5934181f, TVPATH_LINE},
                     {46.9643555f, 31.9701385f, TVPATH_LINE | TVPATH_CLOSE}},
                    2,
                    CTV_Matrix(1.06758475f, -0.0687446594f, 0.269374728f, 1.05466557f, -10.7827034f, 0.450531006f)});
  return spikes;
}

TEST(PathStage, ASpikeOutBeyondTheBoundAndBackIsCutAtOnePoint) {
  const TV_RoadLimits* const roads[] = {&kTVRoadGdi, &kTVRoadGdiplus, &kTVRoadPostScript};
  for (const Spike& spike : Spikes()) {
    for (int road = 0; road < 3; ++road) {
      for (bool reversed : {false, true}) {
        // The polygon either way round: from its start and back through its points.
        std::vector<Pt> points = spike.points;
        if (reversed) {
          std::reverse(points.begin() + 1, points.end());
          for (size_t i = 1; i < points.size(); ++i) points[i].flag = TVPATH_LINE;
          points.back().flag |= TVPATH_CLOSE;
        }
        CTV_PathData path;
        path.SetPointCount(static_cast<int32_t>(points.size()));
        for (size_t i = 0; i < points.size(); ++i)
          path.SetPoint(static_cast<int32_t>(i), points[i].x, points[i].y, points[i].flag);
        TV_StageRequest request;
        request.path = &path;
        request.matrix = &spike.matrix;
        request.clip = TV_RECT{0, 0, 64, 64};
        request.road = roads[road];
        CTV_PathStage stage;
        ASSERT_TRUE(stage.Run(request));
        ASSERT_TRUE(stage.Cut());
        const std::string name =
            std::string(spike.name) + (reversed ? ", reversed" : "") + ", road " + std::to_string(road);
        // The staged polygon, on the device, its points the path repeats taken once: its start, the point the
        // spike turns at, one point where the spike meets the bound, and the point it turns at again.
        const CTV_PathData& staged = *stage.Path();
        const TV_PATHPOINT* q = staged.GetPoints();
        std::vector<std::pair<float, float>> polygon;
        for (int32_t i = 0; i < staged.GetPointCount(); ++i) {
          EXPECT_EQ(q[i].m_Flag & TVPATH_MOVE, i ? TVPATH_LINE : TVPATH_MOVE) << name;
          const std::pair<float, float> at = {q[i].m_PointX, q[i].m_PointY};
          if (polygon.empty() || at != polygon.back()) polygon.push_back(at);
        }
        if (polygon.size() > 1 && polygon.back() == polygon.front()) polygon.pop_back();
        EXPECT_TRUE(polygon.size() == 4 && polygon[1] == polygon[3]) << name << ": " << polygon.size() << " points";
        // A line of no length only where the path has one: as many as the path's own.
        auto repeats = [](const TV_PATHPOINT* p, int32_t n) {
          int count = 0;
          for (int32_t i = 1; i < n; ++i)
            count += p[i].m_PointX == p[i - 1].m_PointX && p[i].m_PointY == p[i - 1].m_PointY;
          return count;
        };
        EXPECT_EQ(repeats(q, staged.GetPointCount()), repeats(path.GetPoints(), path.GetPointCount())) << name;
        // Stroked, the spike's way out ends and its way back starts at one point: the pieces, in user space, run
        // from there through the path's start and back there (the last piece goes on into the first).
        CTV_GraphStateData pen;
        pen.m_LineWidth = 2;
        request.stroke = &pen;
        CTV_PathStage stroke;
        ASSERT_TRUE(stroke.Run(request));
        ASSERT_TRUE(stroke.Cut());
        std::vector<std::pair<float, float>> way;
        for (int32_t i = 0; i < stroke.Path()->GetPointCount(); ++i) {
          const TV_PATHPOINT& p = stroke.Path()->GetPoints()[i];
          const std::pair<float, float> at = {p.m_PointX, p.m_PointY};
          if (way.empty() || at != way.back()) way.push_back(at);
        }
        EXPECT_TRUE(way.size() >= 3 && std::equal(way.begin(), way.end(), way.rbegin())) << name << ", stroked";
      }
    }
  }
}

TEST(PathTwins, SpikesOutToAFarPointAndBackDrawLikeTheirTwinsOnEveryRoad) {
  constexpr int kSize = 64;
  std::vector<Pair> pairs;
  for (const Spike& spike : Spikes()) {
    for (Shape::Kind kind : {Shape::kFill, Shape::kFillClip}) {
      for (int rule : {1, 2}) {
        Shape shape = Fill(spike.points, rule);
        shape.kind = kind;
        // The twin: the polygon on the device, its far point replaced by near points on the same lines, under the
        // same matrix.
        Shape device = shape;
        for (Pt& p : device.points) {
          const double x = p.x, y = p.y;
          const CTV_Matrix& m = spike.matrix;
          p.x = static_cast<float>(m.a * x + m.c * y + m.e);
          p.y = static_cast<float>(m.b * x + m.d * y + m.f);
        }
        device.points = twin::Near(device.points, 0, device.points.size(), spike.far, true, kSize, kSize);
        const std::string name = std::string(spike.name) + (kind == Shape::kFill ? ", filled" : ", clipped") +
                                 " by rule " + std::to_string(rule);
        pairs.push_back({name, Of({shape}, spike.matrix), twin::Transformed(Of({device}), spike.matrix)});
      }
    }
  }
  for (Road road : kRoads) ExpectAlike(road, pairs, kSize, kSize);
}

// ----------------------------------------------------------------------------------------------------------------
// An image under a huge turned matrix (a column of 65,535 pixels, matrix entries of 1e9) is written bounded to
// the part that can show, and shows it as the matrix places it; the interpreter's runs end, its bounding box one at
// 2400 pixels per inch too.

TEST(PathStageMends, ImagesUnderHugeMatricesShowWhatTheyCover) {
  constexpr int kSize = 256;
  constexpr int kRows = 65535;
  constexpr uint32_t kColors[2] = {0xFFC00000, 0xFF0000C0};
  CTV_DIBitmap column;
  ASSERT_TRUE(column.Create(1, kRows, TVDIB_Rgb));
  for (int row = 0; row < kRows; ++row) {
    uint8_t* p = column.GetBuffer() + static_cast<size_t>(row) * column.GetPitch();
    const uint32_t c = kColors[row % 2];
    p[0] = c & 0xFF;
    p[1] = (c >> 8) & 0xFF;
    p[2] = (c >> 16) & 0xFF;
  }
  // Turned an eighth, each row 21,580 pixels high on the device; the boundary between two rows through the page's
  // middle.
  const double a = 1e9, b = 1e9, c = -1e9, d = 1e9;
  const double v = 1 - 32768.0 / kRows;
  const CTV_Matrix matrix(float(a), float(b), float(c), float(d), float(kSize / 2 - (a * 0.5 + c * v)),
                          float(kSize / 2 - (b * 0.5 + d * v)));
  // What the matrix shows at each pixel's centre.
  Page expected(size_t(kSize) * kSize, roadtest::kPaper);
  const double det = double(matrix.a) * matrix.d - double(matrix.b) * matrix.c;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const double dx = x + 0.5 - double(matrix.e), dy = y + 0.5 - double(matrix.f);
      const double u = (matrix.d * dx - matrix.c * dy) / det, w = (matrix.a * dy - matrix.b * dx) / det;
      if (u < 0 || u >= 1 || w < 0 || w >= 1) continue;
      expected[size_t(y) * kSize + x] = kColors[static_cast<int>((1 - w) * kRows) % 2] & 0xFFFFFF;
    }
  }
  const std::vector<Page> pages =
      roadtest::Pages(Road::kPostScript, {[&](const Context& ctx) {
                        void* handle = nullptr;
                        EXPECT_TRUE(ctx.driver->StartDIBits(&column, 255, 0, &matrix, 0, handle, 0, nullptr, 0));
                      }},
                      kSize, kSize, nullptr, 60, true);
  const twin::Comparison comparison = twin::Compare(pages[0], expected, kSize, kSize);
  EXPECT_TRUE(comparison.Alike()) << comparison.Describe();
  int colors[2] = {0, 0};
  for (uint32_t p : expected) colors[(p & 0xFFFFFF) == (kColors[1] & 0xFFFFFF)] += p != roadtest::kPaper;
  EXPECT_GT(colors[0], 1000);
  EXPECT_GT(colors[1], 1000);
  // What is written of it: a few pixels.
  const std::string job =
      roadtest::PostScriptJob({[&](const Context& ctx) {
                                void* handle = nullptr;
                                ctx.driver->StartDIBits(&column, 255, 0, &matrix, 0, handle, 0, nullptr, 0);
                              }},
                              kSize, kSize);
  EXPECT_LT(job.size(), 20000u);
}

// ----------------------------------------------------------------------------------------------------------------
// A far path costs what its points cost: the blocks taken to bring a zigzag between the page and far points within
// each road's limits, filled and stroked, grow with the logarithm of its points, and so do those the PostScript
// writer takes to write it.

TEST(PathStageMends, FarPathsTakeBlocksByTheLogarithmOfTheirPoints) {
  auto zigzag = [](int points) {
    CTV_PathData path;
    path.SetPointCount(points);
    for (int i = 0; i < points; ++i) {
      const bool far = i % 2 == 1;
      path.SetPoint(i, far ? 1e30f : 10.0f + (i % 40), far ? 1e29f : 20.0f + (i % 7), i ? TVPATH_LINE : TVPATH_MOVE);
    }
    return path;
  };
  const CTV_PathData small = zigzag(10000), large = zigzag(160000);
  CTV_GraphStateData pen;
  pen.m_LineWidth = 2;
  const double entries[2] = {6, 4};
  TV_RoadDashes dashes;
  dashes.entries = entries;
  dashes.count = 2;
  // The blocks a drawing takes.
  auto blocks = [](const std::function<void()>& draw) {
    tvtest::ScopedFailingHeap heap(1 << 30);
    draw();
    return (1 << 30) - heap.left();
  };
  const TV_RoadLimits* roads[] = {&kTVRoadGdi, &kTVRoadGdiplus, &kTVRoadPostScript};
  for (const TV_RoadLimits* road : roads) {
    for (int kind = 0; kind < 3; ++kind) {
      auto stage = [&](const CTV_PathData& path) {
        return blocks([&] {
          TV_StageRequest request;
          request.path = &path;
          request.stroke = kind ? &pen : nullptr;
          request.dashes = kind == 2 ? &dashes : nullptr;
          request.clip = TV_RECT{0, 0, 64, 64};
          request.road = road;
          CTV_PathStage staged;
          EXPECT_TRUE(staged.Run(request));
          EXPECT_TRUE(staged.Staged());
        });
      };
      const int few = stage(small), many = stage(large);
      EXPECT_LT(many - few, 64) << "road limit " << road->coordinate_limit << ", kind " << kind << ": " << few
                                << " blocks for 10,000 points, " << many << " for 160,000";
    }
  }
  // The PostScript writer, filling and stroking the path (its text goes nowhere).
  auto write = [&](const CTV_PathData& path) {
    return blocks([&] {
      CTV_PSRenderer renderer;
      renderer.Init(nullptr, 3, 64, 64, 0);
      renderer.DrawPath(&path, nullptr, &pen, 0xFF0000FF, 0xFF000000, 2, 0, nullptr);
      renderer.EndRendering();
    });
  };
  const int few = write(small), many = write(large);
  EXPECT_LT(many - few, 64) << "PostScript: " << few << " blocks for 10,000 points, " << many << " for 160,000";
}

// The dashes of any stroke a road is handed are bounded: random patterns (from ten-thousandths to thousands,
// up to a thousand entries) over random paths (up to thousands of subpaths, some far), on the limits and
// patterns of every road. The road dashes a stroke whose dashes, counted per subpath where the pattern restarts,
// are within its most; a stroke whose dashes were drawn in the path has no more pieces than that most.
TEST(PathTwins, TheDashesOfAStrokeAreBounded) {
  twin::SeededSource source(5555);
  struct RoadCase {
    const TV_RoadLimits* road;
    bool device, offsets;
  };
  const RoadCase roads[] = {
      {&kTVRoadGdi, true, false}, {&kTVRoadGdiplus, false, true}, {&kTVRoadPostScript, false, false}};
  for (int i = 0; i < 40; ++i) {
    // The pattern.
    std::vector<double> entries(2 * static_cast<size_t>(source.Int(1, source.Chance(0.3) ? 500 : 3)));
    for (double& e : entries) e = source.LogUniform(1e-4, 1e4);
    double period = 0;
    for (double e : entries) period += e;
    // The path: short subpaths, or long ones through far points.
    CTV_PathData path;
    const int subpaths = source.Chance(0.5) ? source.Int(500, 3000) : source.Int(1, 4);
    for (int k = 0; k < subpaths; ++k) {
      const float x = static_cast<float>(source.Uniform(0, 64)), y = static_cast<float>(source.Uniform(0, 64));
      const float far = source.Chance(0.3) ? static_cast<float>(source.LogUniform(1e3, 1e30)) : 0;
      const int32_t at = path.GetPointCount();
      path.AddPointCount(3);
      path.SetPoint(at, x, y, TVPATH_MOVE);
      path.SetPoint(at + 1, x + far + static_cast<float>(source.Uniform(0, 50)), y + 2, TVPATH_LINE);
      path.SetPoint(at + 2, x, y + static_cast<float>(source.Uniform(0, 50)), TVPATH_LINE);
    }
    CTV_GraphStateData pen;
    pen.m_LineWidth = static_cast<float>(source.Uniform(0.5, 4));
    const float scale = static_cast<float>(source.LogUniform(1e-3, 1e3));
    const CTV_Matrix matrix(scale, 0, 0, scale, 0, 0);
    for (const RoadCase& r : roads) {
      TV_RoadDashes dashes;
      dashes.entries = entries.data();
      dashes.count = static_cast<int32_t>(entries.size());
      dashes.device = r.device;
      dashes.offsets = r.offsets;
      TV_StageRequest request;
      request.path = &path;
      request.matrix = &matrix;
      request.stroke = &pen;
      request.dashes = &dashes;
      request.clip = TV_RECT{0, 0, 64, 64};
      request.road = r.road;
      CTV_PathStage stage;
      ASSERT_TRUE(stage.Run(request));
      const CTV_PathData& staged = *stage.Path();
      // Per subpath of what the road draws: its length as the pattern measures it.
      double count = 0, length = 0;
      int pieces = 0;
      const double unit = r.device ? scale : 1;
      // The dashes the road draws over a subpath: whole periods, then the pattern walked over what is left, from
      // where the subpath starts in it (its offset, or the pattern's start).
      auto dashes_over = [&](double length, int piece) {
        const float* offsets = stage.Offsets();
        const double whole = std::floor(length / period);
        double drawn = whole * static_cast<double>(entries.size() / 2), rest = length - whole * period;
        double at = offsets ? -static_cast<double>(offsets[piece]) : 0;
        for (size_t e = 0; at < rest; e = (e + 1) % entries.size()) {
          drawn += e % 2 == 0 && at + entries[e] > 0;
          at += entries[e];
        }
        return drawn;
      };
      for (int32_t k = 0; k < staged.GetPointCount(); ++k) {
        if ((staged.GetFlag(k) & TVPATH_MOVE) == TVPATH_MOVE) {
          if (k > 0) count += dashes_over(length, pieces - 1);
          length = 0;
          ++pieces;
          continue;
        }
        length +=
            std::hypot(staged.GetPointX(k) - staged.GetPointX(k - 1), staged.GetPointY(k) - staged.GetPointY(k - 1)) *
            unit;
      }
      if (pieces > 0) count += dashes_over(length, pieces - 1);
      if (stage.RoadDashes())
        EXPECT_LE(count, r.road->max_dashes) << "case " << i << ", road limit " << r.road->coordinate_limit;
      else
        EXPECT_LE(pieces, r.road->max_dashes + 2.0 * subpaths)
            << "case " << i << ", road limit " << r.road->coordinate_limit;
    }
  }
}

// A closed stroke cut at the bound away from its start goes on from its last piece into its first, so that the join
// at the start is drawn: the first piece's points are added again after the last, whatever their number and
// wherever the buffer they are read from grows.
TEST(PathStage, AClosedStrokeCutAwayFromItsStartKeepsItsFirstPieceWhateverItsLength) {
  CTV_GraphStateData pen;
  pen.m_LineWidth = 2;
  for (int n = 1; n <= 300; ++n) {
    CTV_PathData path;
    path.SetPointCount(n + 3);
    path.SetPoint(0, 10, 10, TVPATH_MOVE);
    for (int i = 1; i <= n; ++i) path.SetPoint(i, 10.0f + i % 50, 10.0f + i / 50, TVPATH_LINE);
    path.SetPoint(n + 1, 1e6f, 30, TVPATH_LINE);
    path.SetPoint(n + 2, 40, 50, TVPATH_LINE | TVPATH_CLOSE);
    TV_StageRequest request;
    request.path = &path;
    request.stroke = &pen;
    request.clip = TV_RECT{0, 0, 64, 64};
    request.road = &kTVRoadGdi;
    CTV_PathStage stage;
    ASSERT_TRUE(stage.Run(request)) << n;
    ASSERT_TRUE(stage.Cut()) << n;
    const CTV_PathData& staged = *stage.Path();
    const TV_PATHPOINT* points = staged.GetPoints();
    // Every point of the first piece is there.
    int found = 0;
    for (int i = 1; i <= n; ++i) {
      for (int k = 0; k < staged.GetPointCount(); ++k) {
        if (points[k].m_PointX == 10.0f + i % 50 && points[k].m_PointY == 10.0f + i / 50) {
          ++found;
          break;
        }
      }
    }
    EXPECT_EQ(found, n) << n << " points in the first piece";
  }
}

// Where each dash of a staged path starts and ends along the path it was staged from (a path of lines, its
// subpaths one after another), as lengths from the path's start; the dashes in order along it.
std::vector<std::pair<double, double>> DashPlaces(const CTV_PathData& staged, const CTV_PathData& path) {
  const TV_PATHPOINT* p = path.GetPoints();
  std::vector<double> along(static_cast<size_t>(path.GetPointCount()), 0);
  for (int i = 1; i < path.GetPointCount(); ++i)
    along[i] = along[i - 1] + std::hypot(p[i].m_PointX - p[i - 1].m_PointX, p[i].m_PointY - p[i - 1].m_PointY);
  // The place of a point on the segment into point i, and how far the point lies from the segment.
  auto on = [&](int i, float x, float y, double* distance) {
    const double dx = p[i].m_PointX - p[i - 1].m_PointX, dy = p[i].m_PointY - p[i - 1].m_PointY;
    const double length = std::hypot(dx, dy);
    double t = ((x - p[i - 1].m_PointX) * dx + (y - p[i - 1].m_PointY) * dy) / (length * length);
    t = std::min(std::max(t, 0.0), 1.0);
    *distance = std::hypot(p[i - 1].m_PointX + dx * t - x, p[i - 1].m_PointY + dy * t - y);
    return along[i - 1] + t * length;
  };
  // The place of a point on the path, looked for from the segment into point `from` on: the first segment it lies
  // on, or the next where it lies nearer that (near a corner it lies on both).
  int from = 1;
  auto place = [&](float x, float y) {
    for (int i = from; i < path.GetPointCount(); ++i) {
      double distance = 0, next_distance = 0;
      const double at = on(i, x, y, &distance);
      if (distance > 1e-2) continue;
      if (i + 1 < path.GetPointCount()) {
        const double next_at = on(i + 1, x, y, &next_distance);
        if (next_distance < distance) {
          from = i + 1;
          return next_at;
        }
      }
      from = i;
      return at;
    }
    return -1.0;
  };
  std::vector<std::pair<double, double>> places;
  const TV_PATHPOINT* q = staged.GetPoints();
  for (int i = 0; i < staged.GetPointCount(); ++i) {
    if ((q[i].m_Flag & TVPATH_MOVE) == TVPATH_MOVE) {
      const double start = place(q[i].m_PointX, q[i].m_PointY);
      places.push_back({start, start});
    } else if (!places.empty()) {
      places.back().second = place(q[i].m_PointX, q[i].m_PointY);
    }
  }
  return places;
}

// A dashed stroke whose dashes are more than the road draws is drawn dashed, coarser, not solid: each dash where
// the pattern, stretched by a whole factor, puts it along the path, none missing, and about half of a pattern of
// equal dashes and gaps is dash. So is one whose pen is wider than the road dashes, in its pen's phase.
TEST(PathStage, DashesTooManyForTheRoadAreDrawnCoarserWhereThePatternPutsThem) {
  // A zigzag of 20,000 segments 100 long across a page of 64, dashes and gaps of a pixel: a million dashes.
  CTV_PathData zigzag;
  zigzag.SetPointCount(20001);
  for (int i = 0; i <= 20000; ++i) zigzag.SetPoint(i, i % 2 ? 80.0f : -20.0f, 10.0f + (i % 40), i ? TVPATH_LINE : TVPATH_MOVE);
  // The same led in from a point a million pixels off the page: cut at the bound, its dashes in the phase the
  // pattern has run to there.
  CTV_PathData led;
  led.SetPointCount(20002);
  led.SetPoint(0, -1e6f, 10, TVPATH_MOVE);
  for (int i = 0; i <= 20000; ++i) led.SetPoint(i + 1, i % 2 ? 80.0f : -20.0f, 10.0f + (i % 40), TVPATH_LINE);
  // A line across the page, under a pen wider than PostScript dashes, dashes and gaps of 20 pixels.
  CTV_PathData line;
  line.SetPointCount(2);
  line.SetPoint(0, -50, 32, TVPATH_MOVE);
  line.SetPoint(1, 114, 32, TVPATH_LINE);
  struct Case {
    const char* name;
    const CTV_PathData* path;
    float width;
    double dash, gap, phase;
  } const cases[] = {{"a million dashes", &zigzag, 1, 1, 1, 0},
                     {"a million dashes of 3 and gaps of 1", &zigzag, 1, 3, 1, 0},
                     {"a million dashes led in from afar", &led, 1, 3, 1, 0},
                     {"a pen wider than the road dashes", &line, 1e5f, 20, 20, 0},
                     {"a pen wider than the road dashes, in phase 5", &line, 1e5f, 20, 20, 5},
                     {"a pen wider than the road dashes, in phase 27", &line, 1e5f, 12, 20, 27}};
  for (const Case& c : cases) {
    CTV_GraphStateData pen;
    pen.m_LineWidth = c.width;
    const double entries[2] = {c.dash, c.gap};
    TV_RoadDashes dashes;
    dashes.entries = entries;
    dashes.count = 2;
    dashes.device = true;
    dashes.phase = c.phase;
    TV_StageRequest request;
    request.path = c.path;
    request.stroke = &pen;
    request.dashes = &dashes;
    request.clip = TV_RECT{0, 0, 64, 64};
    request.road = &kTVRoadPostScript;
    CTV_PathStage stage;
    ASSERT_TRUE(stage.Run(request)) << c.name;
    EXPECT_FALSE(stage.RoadDashes()) << c.name;
    // The length of the dashes.
    const CTV_PathData& staged = *stage.Path();
    const TV_PATHPOINT* points = staged.GetPoints();
    double drawn = 0;
    int subpaths = 0;
    for (int i = 0; i < staged.GetPointCount(); ++i) {
      if ((points[i].m_Flag & TVPATH_MOVE) == TVPATH_MOVE) {
        ++subpaths;
        continue;
      }
      drawn += std::hypot(points[i].m_PointX - points[i - 1].m_PointX, points[i].m_PointY - points[i - 1].m_PointY);
    }
    double whole = 0;
    const TV_PATHPOINT* from = c.path->GetPoints();
    for (int i = 1; i < c.path->GetPointCount(); ++i)
      whole += std::hypot(from[i].m_PointX - from[i - 1].m_PointX, from[i].m_PointY - from[i - 1].m_PointY);
    EXPECT_GT(subpaths, 2) << c.name;
    EXPECT_LE(subpaths, kTVRoadPostScript.max_dashes + 2 * 20000) << c.name;

    // Each dash where the pattern puts it: the period stretched by the factor that the dashes' starts tell, the
    // pen's phase stretched with it.
    const std::vector<std::pair<double, double>> places = DashPlaces(staged, *c.path);
    ASSERT_GE(places.size(), 3u) << c.name;
    // The share of dash along the path from the first.
    EXPECT_NEAR(drawn / (whole - places.front().first), c.dash / (c.dash + c.gap), 0.05)
        << c.name << ": " << subpaths << " dashes";
    const double period = c.dash + c.gap;
    // (Measured between the second start and the last, as floats keep them: the pattern runs whole periods between.)
    const double rough = (places[2].first - places[1].first) / period;
    const double span = places[places.size() - 1].first - places[1].first;
    const double measured = span / (std::round(span / (period * rough)) * period);
    // The stage stretches by powers of two; floats a million pixels out leave the measure a few parts in 10^8 off,
    // which the dashes there would show as more than the tolerance.
    const double power = std::exp2(std::round(std::log2(measured)));
    const double stretch = std::fabs(measured - power) <= 1e-6 * power ? power : measured;
    EXPECT_GE(stretch, 1 - 1e-6) << c.name;
    // Along the part of the path that is drawn: from the first dash (a path cut at the bound starts there) on.
    const double first = places.front().first;
    std::vector<std::pair<double, double>> expected;
    const double from_period = std::floor((first + c.phase * stretch) / (period * stretch));
    for (double start = (from_period * period - c.phase) * stretch; start < whole; start += period * stretch) {
      const double end = std::min(start + c.dash * stretch, whole);
      if (end > first) expected.push_back({std::max(start, first), end});
    }
    ASSERT_EQ(places.size(), expected.size()) << c.name << ", the pattern stretched " << stretch << " times";
    int wrong = 0;
    for (size_t k = 0; k < places.size(); ++k) {
      // The staged points are floats: a dash's end is known to two of their steps where it lies.
      const double tolerance = 1e-3 * std::max(1.0, stretch) + std::ldexp(std::fabs(expected[k].second), -22);
      const bool right = std::fabs(places[k].first - expected[k].first) <= tolerance &&
                         std::fabs(places[k].second - expected[k].second) <= tolerance;
      if (!right && ++wrong <= 5)
        ADD_FAILURE() << c.name << ": dash " << k << " from " << places[k].first << " to " << places[k].second
                      << ", where the pattern stretched " << stretch << " times puts it from " << expected[k].first
                      << " to " << expected[k].second;
    }
    EXPECT_EQ(wrong, 0) << c.name;
  }
}

}  // namespace
