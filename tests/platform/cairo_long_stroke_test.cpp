// Strokes of many segments drawn in pieces give the picture of the same stroke drawn whole: every shape of path
// (closed, with curves, with segments of no length, of many small figures, reaching beyond the surface) with every
// cap, join and dash pattern, under a turned and scaled matrix too, on each kind of surface the stand-ins stroke
// on: an aliased coverage mask (GDI), aliased and anti-aliased colours, opaque and translucent, on a picture (GDI+)
// and on clear memory (a printer's band); and where the path crosses itself, no more than cairo's one call.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "standin/cairo_long_stroke.h"

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 160;
constexpr double kPi = 3.14159265358979;

struct Pt {
  double x, y;
};

// A path: figures of points, each open or closed, and which points end curves (with the two before them as
// control points).
struct Figure {
  std::vector<Pt> points;
  std::vector<bool> curve;  // the point ends a curve
  bool closed = false;
};
using Shape = std::vector<Figure>;

Figure Polyline(std::vector<Pt> points, bool closed = false) {
  Figure f;
  f.curve.assign(points.size(), false);
  f.points = std::move(points);
  f.closed = closed;
  return f;
}

// Shapes whose segments meet only where they join, and not within a line's width of that either: a stroke in
// pieces gives the whole stroke's bytes on them.

// A spiral.
Shape Spiral() {
  std::vector<Pt> points;
  for (int i = 0; i < 36; ++i) {
    const double a = i * 0.55, r = 14 + i * 1.6;
    points.push_back({kWidth / 2 + r * std::cos(a), kHeight / 2 + r * std::sin(a)});
  }
  return {Polyline(points)};
}

// Horizontal and vertical steps, some shorter than half a wide line (stroked under a quarter turn).
Shape Steps() {
  std::vector<Pt> points = {{20.5, 110.5}};
  for (int i = 0; i < 16; ++i) {
    const Pt p = points.back();
    points.push_back({p.x + (i % 3 == 0 ? 1 : 9), p.y});
    points.push_back({points.back().x, p.y - (i % 2 ? 2 : 8)});
  }
  return {Polyline(points)};
}

// Closed polygons: one of many corners, and a gear whose teeth turn in and out.
Shape Polygons() {
  std::vector<Pt> round, gear;
  for (int i = 0; i < 30; ++i) {
    const double a = i * 2 * kPi / 30;
    round.push_back({60 + 40 * std::cos(a), 80 + 60 * std::sin(a)});
  }
  for (int i = 0; i < 16; ++i) {
    const double a = i * 2 * kPi / 16, r = i % 2 ? 24 : 44;
    gear.push_back({180 + r * std::cos(a), 80 + r * std::sin(a)});
  }
  return {Polyline(round, true), Polyline(gear, true)};
}

// A wave of curves with lines between some of them, and a closed ring of four curves.
Shape Curves() {
  Figure wave = Polyline(std::vector<Pt>(1, Pt{8, 40}));
  for (int i = 0; i < 8; ++i) {
    const Pt at = wave.points.back();
    const double up = i % 2 ? 24 : -24;
    wave.points.insert(wave.points.end(), {{at.x + 5, at.y + up}, {at.x + 12, at.y + up}, {at.x + 17, at.y}});
    wave.curve.insert(wave.curve.end(), {false, false, true});
    if (i % 3 == 2) {
      wave.points.push_back({at.x + 17, at.y + 14});
      wave.curve.push_back(false);
    }
  }
  const double k = 0.5523 * 16;
  Figure ring = Polyline(std::vector<Pt>{{100, 80},
                                         {100 + k, 80},
                                         {116, 96 - k},
                                         {116, 96},
                                         {116, 96 + k},
                                         {100 + k, 112},
                                         {100, 112},
                                         {100 - k, 112},
                                         {84, 96 + k},
                                         {84, 96},
                                         {84, 96 - k},
                                         {100 - k, 80},
                                         {100, 80}},
                         true);
  for (size_t i = 3; i < ring.points.size(); i += 3) ring.curve[i] = true;
  return {wave, ring};
}

// A zigzag with segments of no length: at its ends and here and there between.
Shape Repeats() {
  std::vector<Pt> points = {{10, 10}, {10, 10}, {10, 10}};
  for (int i = 0; i < 15; ++i) {
    points.push_back({10 + i * 12.0, i % 2 ? 100.0 : 10.0});
    if (i % 4 == 1) points.push_back(points.back());
    if (i % 3 == 0) points.push_back(points.back());
  }
  points.push_back(points.back());
  return {Polyline(points)};
}

// Many small figures: single segments, dots, open and closed triangles.
Shape Small() {
  Shape shape;
  for (int i = 0; i < 36; ++i) {
    const double x = 10 + (i % 9) * 26, y = 12 + (i / 9) * 36;
    if (i % 4 == 0)
      shape.push_back(Polyline({{x, y}, {x + 7, y + 12}}));
    else if (i % 4 == 1)
      shape.push_back(Polyline({{x, y}, {x, y}}));
    else
      shape.push_back(Polyline({{x, y}, {x + 8, y + 3}, {x + 2, y + 13}}, i % 4 == 3));
  }
  return shape;
}

// A zigzag reaching far beyond the surface.
Shape Beyond() {
  std::vector<Pt> points;
  for (int i = 0; i < 30; ++i) points.push_back({-60 + i * 12.0, i % 2 ? 300.0 : -150.0});
  return {Polyline(points)};
}

// Shapes whose segments cross one another.

// Segments that cross the surface and one another again and again.
Shape Crossing() {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> x(4, kWidth - 4), y(4, kHeight - 4);
  std::vector<Pt> points;
  for (int i = 0; i < 40; ++i) points.push_back({x(random), y(random)});
  return {Polyline(points)};
}

// A closed star of eleven points, and curves looping over it.
Shape Stars() {
  std::vector<Pt> star;
  for (int i = 0; i < 11; ++i) {
    const double a = i * 2 * kPi * 5 / 11;
    star.push_back({60 + 50 * std::sin(a), 60 - 50 * std::cos(a)});
  }
  Figure loop = Polyline(
      std::vector<Pt>{{20, 20}, {160, -40}, {190, 140}, {30, 60}, {20, 110}, {180, 10}, {60, 130}, {100, 60}}, true);
  loop.curve[3] = loop.curve[7] = true;
  return {Polyline(star, true), loop};
}

void AddShape(cairo_t* cr, const Shape& shape) {
  for (const Figure& f : shape) {
    cairo_move_to(cr, f.points[0].x, f.points[0].y);
    for (size_t i = 1; i < f.points.size(); ++i) {
      if (i + 2 < f.points.size() && f.curve[i + 2]) {
        cairo_curve_to(cr, f.points[i].x, f.points[i].y, f.points[i + 1].x, f.points[i + 1].y, f.points[i + 2].x,
                       f.points[i + 2].y);
        i += 2;
      } else {
        cairo_line_to(cr, f.points[i].x, f.points[i].y);
      }
    }
    if (f.closed) cairo_close_path(cr);
  }
}

// The line state.
struct Line {
  double width;
  cairo_line_cap_t cap;
  cairo_line_join_t join;
  double miterLimit;
  std::vector<double> dashes;
  double dashOffset;
  bool turned;  // under a matrix that turns and scales unevenly
};

// The surfaces strokes are drawn on.
enum class Surface {
  Mask,         // a clear coverage mask, aliased, opaque (GDI)
  Aliased,      // a picture, aliased, translucent (GDI+ without smoothing)
  Smooth,       // a picture, anti-aliased, translucent (GDI+)
  SmoothOpaque  // clear memory, anti-aliased, opaque (a printer's band under GDI+)
};

// A context on a new surface of the kind, `height` rows of the device tall, with its background, anti-aliasing
// and colour.
cairo_t* Begin(Surface surface, int height) {
  const cairo_format_t format = surface == Surface::Mask           ? CAIRO_FORMAT_A8
                                : surface == Surface::SmoothOpaque ? CAIRO_FORMAT_ARGB32
                                                                   : CAIRO_FORMAT_RGB24;
  cairo_surface_t* target = cairo_image_surface_create(format, kWidth, height);
  cairo_t* cr = cairo_create(target);
  cairo_surface_destroy(target);
  if (format == CAIRO_FORMAT_RGB24) {
    cairo_set_source_rgb(cr, 0.9, 0.85, 0.3);
    cairo_paint(cr);
  }
  cairo_set_antialias(
      cr, surface == Surface::Mask || surface == Surface::Aliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
  if (surface == Surface::Aliased || surface == Surface::Smooth)
    cairo_set_source_rgba(cr, 0.1, 0.3, 0.8, 0.5);
  else if (surface == Surface::SmoothOpaque)
    cairo_set_source_rgb(cr, 0.7, 0.2, 0.1);
  else
    cairo_set_source_rgb(cr, 0, 0, 0);
  return cr;
}

void SetLine(cairo_t* cr, const Line& line) {
  if (line.turned) {
    // The path stays where it is; the pen, and the dashes along the path, are turned and scaled unevenly.
    cairo_rotate(cr, 0.6);
    cairo_scale(cr, 1.3, 0.8);
    cairo_rotate(cr, -0.6);
  }
  cairo_set_line_width(cr, line.width);
  cairo_set_line_cap(cr, line.cap);
  cairo_set_line_join(cr, line.join);
  cairo_set_miter_limit(cr, line.miterLimit);
  if (!line.dashes.empty())
    cairo_set_dash(cr, line.dashes.data(), static_cast<int>(line.dashes.size()), line.dashOffset);
}

// The bytes of the context's surface; ends the context.
std::vector<uint8_t> End(cairo_t* cr) {
  EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
  cairo_surface_t* target = cairo_get_target(cr);
  cairo_surface_flush(target);
  const uint8_t* data = cairo_image_surface_get_data(target);
  const size_t size = static_cast<size_t>(cairo_image_surface_get_stride(target)) *
                      static_cast<size_t>(cairo_image_surface_get_height(target));
  std::vector<uint8_t> bytes(data, data + size);
  cairo_destroy(cr);
  return bytes;
}

// The stroke on the whole surface, in pieces of three segments or in one call.
std::vector<uint8_t> Draw(Surface surface, const Shape& shape, const Line& line, bool pieces) {
  cairo_t* cr = Begin(surface, kHeight);
  AddShape(cr, shape);
  SetLine(cr, line);
  standin::SetStrokePiecesForTesting(pieces ? 3 : 1000000, 3);
  standin::CairoStrokeInPieces(cr);
  standin::SetStrokePiecesForTesting(0, 0);
  return End(cr);
}

struct Named {
  const char* name;
  Shape (*make)();
};

const Named kApart[] = {{"spiral", Spiral},   {"steps", Steps}, {"polygons", Polygons}, {"curves", Curves},
                        {"repeats", Repeats}, {"small", Small}, {"beyond", Beyond}};
const Named kCrossing[] = {{"crossing", Crossing}, {"stars", Stars}};

// Every cap with every join and every dash pattern (none, dashes and gaps, an odd count, and dots of no length),
// each on a thin or a wide line, under the identity or a turned and uneven matrix.
std::vector<Line> Lines() {
  std::vector<Line> lines;
  const std::vector<std::vector<double>> dashes = {{}, {7, 4}, {5}, {0, 4.5, 3, 1.5}};
  int i = 0;
  for (cairo_line_cap_t cap : {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE})
    for (cairo_line_join_t join : {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL})
      for (size_t d = 0; d < dashes.size(); ++d, ++i) {
        const double width = i % 2 ? 6.5 : 1.0;
        lines.push_back(Line{width, cap, join,
                             d == 1      ? 1.5
                             : width > 1 ? 4
                                         : 10,
                             dashes[d], d == 2 ? 2.5 : 0, (i / 2) % 2 == 1});
      }
  return lines;
}

std::string Describe(const char* shape, const Line& line, Surface surface) {
  std::string text = std::string(shape) + ", width " + std::to_string(line.width) + ", cap " +
                     std::to_string(line.cap) + ", join " + std::to_string(line.join) + ", dashes";
  for (double d : line.dashes) text += " " + std::to_string(d);
  return text + (line.turned ? ", turned" : "") + ", surface " + std::to_string(static_cast<int>(surface));
}

// The most two pictures differ by in a byte.
int MostDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int most = 0;
  for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
  return most;
}

TEST(CairoLongStroke, AliasedStrokesInPiecesAreTheWholeStroke) {
  for (const Named& shape : kApart) {
    const Shape points = shape.make();
    for (const Line& line : Lines()) {
      for (Surface surface : {Surface::Mask, Surface::Aliased}) {
        EXPECT_EQ(Draw(surface, points, line, true), Draw(surface, points, line, false))
            << Describe(shape.name, line, surface);
      }
    }
  }
}

// How far an anti-aliased picture lies from another (cairo's one call): the pixels more than `levels` off in any
// byte, the pixels inked in the other, and the ink of each (the bytes summed less the background's) where the
// surface keeps coverage in its alpha (an opaque colour on clear memory).
struct Likeness {
  int off = 0;
  int inked = 0;
  double ink = 0, inkOther = 0;
};

Likeness Like(Surface surface, const std::vector<uint8_t>& drawn, const std::vector<uint8_t>& other, int levels) {
  Likeness like;
  const std::vector<uint8_t> clear = Draw(surface, Shape(), Line{1, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER, 10,
                                                                  {}, 0, false},
                                          false);
  for (size_t i = 0; i + 4 <= drawn.size(); i += 4) {
    int most = 0;
    bool inked = false;
    for (size_t k = i; k < i + 4; ++k) {
      most = std::max(most, std::abs(int(drawn[k]) - int(other[k])));
      inked = inked || other[k] != clear[k];
    }
    like.off += most > levels;
    like.inked += inked;
    if (surface == Surface::SmoothOpaque) {
      like.ink += drawn[i + 3];
      like.inkOther += other[i + 3];
    }
  }
  return like;
}

// Within `levels` on all but a hundredth of the inked pixels, and the ink within 2%.
::testing::AssertionResult Alike(const Likeness& like) {
  if (like.off * 100 > like.inked)
    return ::testing::AssertionFailure() << like.off << " of " << like.inked << " inked pixels off";
  if (std::fabs(like.ink - like.inkOther) > 0.02 * like.inkOther)
    return ::testing::AssertionFailure() << "ink " << like.ink << " against " << like.inkOther;
  return ::testing::AssertionSuccess();
}

// An anti-aliased long stroke is the union of its outline, measured along 15 sample rows a pixel: as cairo's one
// call draws it but for cairo's own row sampling (cairo measures a row's coverage as the area under the edges where
// none starts or ends in it, and the pieces of its outline where they do) and its arithmetic: no more than 20
// levels off on all but a hundredth of the inked pixels (10 for the half-transparent colour), the ink within 2%.
// Where a dash ends exactly on a corner, cairo's own strokers differ as to whether it reaches round the corner (the
// one for paths of level and upright lines does not, the other joins it there); the pattern is moved on by a
// thousandth of a unit, so that no dash ends so.
TEST(CairoLongStroke, AntialiasedLongStrokesAreTheUnionOneCallDraws) {
  for (const Named& shape : kApart) {
    const Shape points = shape.make();
    for (Line line : Lines()) {
      if (!line.dashes.empty()) line.dashOffset += 1e-3;
      for (Surface surface : {Surface::Smooth, Surface::SmoothOpaque}) {
        const Likeness like = Like(surface, Draw(surface, points, line, true), Draw(surface, points, line, false),
                                   surface == Surface::Smooth ? 10 : 20);
        EXPECT_TRUE(Alike(like)) << Describe(shape.name, line, surface);
      }
    }
  }
}

// Where edges of different pieces cross, cairo's one call for the whole stroke also fills some pixels beside the
// crossing that lie outside every segment's outline, as it does for any two strokes that cross in one call and
// not in two: aliased, the pieces cover nothing the whole leaves, and leave few of its pixels. Anti-aliased, where
// the stroke crosses itself each pixel takes the union of what it covers, as in one call: not darker where parts
// of it overlap, nor lighter.
TEST(CairoLongStroke, CrossingStrokesInPiecesCoverNothingTheWholeLeaves) {
  for (const Named& shape : kCrossing) {
    const Shape points = shape.make();
    for (const Line& line : Lines()) {
      const std::vector<uint8_t> pieces = Draw(Surface::Mask, points, line, true);
      const std::vector<uint8_t> whole = Draw(Surface::Mask, points, line, false);
      int covered = 0, extra = 0, left = 0;
      for (size_t i = 0; i < whole.size(); ++i) {
        covered += whole[i] != 0;
        extra += pieces[i] && !whole[i];
        left += whole[i] && !pieces[i];
      }
      EXPECT_EQ(extra, 0) << Describe(shape.name, line, Surface::Mask);
      EXPECT_LE(left * 12, covered) << Describe(shape.name, line, Surface::Mask);
      EXPECT_TRUE(Alike(Like(Surface::SmoothOpaque, Draw(Surface::SmoothOpaque, points, line, true),
                             Draw(Surface::SmoothOpaque, points, line, false), 20)))
          << Describe(shape.name, line, Surface::SmoothOpaque);
    }
  }
}

// A stroke taken into pieces once draws each band of the device: bands drawn from the pieces taken in the first
// make the picture of the stroke drawn in pieces on the whole surface, on every kind of surface (anti-aliased,
// byte for byte: each strip of sample rows is measured as it is on the whole surface). So do bands painted from
// the coverage of the whole device, which a stroke taken with the area it is drawn over in all keeps.
TEST(CairoLongStroke, AStrokeTakenOnceDrawsEachBandOfTheDevice) {
  constexpr int kBand = 37;
  const std::vector<Line> lines = Lines();
  const cairo_rectangle_t device = {0, 0, kWidth, kHeight};
  for (const Named& shape : kApart) {
    const Shape points = shape.make();
    for (size_t l = 0; l < lines.size(); l += 5) {
      for (Surface surface : {Surface::Mask, Surface::Aliased, Surface::Smooth, Surface::SmoothOpaque})
        for (bool kept : {false, true}) {
          std::vector<uint8_t> bands;
          std::unique_ptr<standin::CairoLongStroke> pieces;
          standin::SetStrokePiecesForTesting(3, 3);
          for (int top = 0; top < kHeight; top += kBand) {
            cairo_t* cr = Begin(surface, std::min(kBand, kHeight - top));
            // The first band is where the device starts: the path goes to it as it is.
            if (!pieces) AddShape(cr, points);
            SetLine(cr, lines[l]);
            if (!pieces) {
              pieces = standin::TakeLongStroke(cr, kept ? &device : nullptr);
              ASSERT_TRUE(pieces) << Describe(shape.name, lines[l], surface);
            }
            pieces->Stroke(cr, 0, top);
            const std::vector<uint8_t> band = End(cr);
            bands.insert(bands.end(), band.begin(), band.end());
          }
          standin::SetStrokePiecesForTesting(0, 0);
          EXPECT_EQ(MostDifference(bands, Draw(surface, points, lines[l], true)), 0)
              << Describe(shape.name, lines[l], surface) << (kept ? ", kept" : "");
        }
    }
  }
}

// Long strokes of the kinds drawn most, on a page of their own: cairo's one call draws them in a time that grows
// with their segments, as each meets few others, and the stand-ins draw them as it does. Anti-aliased and opaque
// on clear memory, the alpha is the coverage: no pixel is further from the one call's than cairo's own row
// sampling moves it.
constexpr int kPageSide = 1000;

struct LongCase {
  const char* name;
  Shape shape;
  Line line;
};

std::vector<LongCase> LongCases() {
  std::vector<LongCase> cases;
  const Line thin{1, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER, 10, {}, 0, false};
  for (int count : {5000, 20000}) {
    // A plot across the page, a value a point.
    std::vector<Pt> plot;
    for (int i = 0; i < count; ++i) {
      const double t = double(i) / (count - 1);
      plot.push_back({2 + (kPageSide - 4) * t, kPageSide / 2 + 300 * std::sin(t * 40) * std::cos(t * 7)});
    }
    cases.push_back({count == 5000 ? "plot of 5,000 points" : "plot of 20,000 points", {Polyline(plot)}, thin});
  }
  // A plot of 5,000 random values, a solid band where its segments overlap one another.
  std::mt19937 random(11);
  std::uniform_real_distribution<double> value(400, 600);
  std::vector<Pt> noise;
  for (int i = 0; i < 5000; ++i) noise.push_back({2 + (kPageSide - 4) * i / 4999.0, value(random)});
  cases.push_back({"plot of 5,000 random values", {Polyline(noise)}, thin});
  // A walk of 20,000 random steps, kept on the page.
  std::normal_distribution<double> step(0, 3);
  std::vector<Pt> walk = {{kPageSide / 2.0, kPageSide / 2.0}};
  for (int i = 0; i < 20000; ++i) {
    const Pt at = walk.back();
    walk.push_back({std::min(kPageSide - 10.0, std::max(10.0, at.x + step(random))),
                    std::min(kPageSide - 10.0, std::max(10.0, at.y + step(random)))});
  }
  cases.push_back({"walk of 20,000 segments", {Polyline(walk)}, thin});
  // A closed spiral of 3,000 points, 30 pixels wide and dashed with round caps.
  std::vector<Pt> spiral;
  for (int i = 0; i < 3000; ++i) {
    const double a = i * 0.025, r = 30 + a * 6.5;
    spiral.push_back({kPageSide / 2 + r * std::cos(a), kPageSide / 2 + r * std::sin(a)});
  }
  cases.push_back({"closed dashed spiral 30 px wide",
                   {Polyline(spiral, true)},
                   Line{30, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_ROUND, 10, {50, 45}, 0, false}});
  return cases;
}

// The alpha of the stroke on a clear page, drawn by the stand-ins' long stroke or by cairo's one call.
std::vector<uint8_t> DrawOnPage(const Shape& shape, const Line& line, bool oneCall) {
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_A8, kPageSide, kPageSide);
  cairo_t* cr = cairo_create(target);
  cairo_surface_destroy(target);
  AddShape(cr, shape);
  SetLine(cr, line);
  if (oneCall)
    cairo_stroke(cr);
  else
    standin::CairoStrokeInPieces(cr);
  return End(cr);
}

// The pixels of the picture more than `levels` off those of the other.
int PixelsOff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int levels) {
  int off = 0;
  for (size_t i = 0; i < a.size(); ++i) off += std::abs(int(a[i]) - int(b[i])) > levels;
  return off;
}

// A plot of 20,000 random values: its segments overlap one another too often for one call, and its pieces show no
// light streak within its solid band, nor at its edges.
TEST(CairoLongStroke, PiecesOfABandOfOverlappingSegmentsAreNoLighterThanOneCall) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> value(400, 600);
  std::vector<Pt> plot;
  for (int i = 0; i < 20000; ++i) plot.push_back({2 + (kPageSide - 4) * i / 19999.0, value(random)});
  const Line thin{1, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER, 10, {}, 0, false};
  const std::vector<uint8_t> drawn = DrawOnPage({Polyline(plot)}, thin, false);
  const std::vector<uint8_t> whole = DrawOnPage({Polyline(plot)}, thin, true);
  int lighter = 0, solid = 0;
  for (size_t i = 0; i < drawn.size(); ++i) {
    lighter += drawn[i] + 17 < whole[i];
    solid += whole[i] == 255;
  }
  EXPECT_EQ(lighter, 0);
  EXPECT_GT(solid, 100000);
}

TEST(CairoLongStroke, PlotsWalksAndSpiralsAreDrawnAsOneCallDrawsThem) {
  for (const LongCase& c : LongCases()) {
    const std::vector<uint8_t> drawn = DrawOnPage(c.shape, c.line, false);
    const std::vector<uint8_t> whole = DrawOnPage(c.shape, c.line, true);
    EXPECT_EQ(PixelsOff(drawn, whole, 17), 0) << c.name;
    EXPECT_GT(PixelsOff(whole, std::vector<uint8_t>(whole.size(), 0), 128), 5000) << c.name;
  }
}

}  // namespace

namespace {

// Strokes whose segments cross one another too often for one call: a zigzag whose every segment crosses a region
// of the page, and random points joined within one, with every cap and join, thin and wide, under the identity and
// a turned uneven matrix. Their picture is the one call's: no pixel lighter than cairo's row sampling moves it,
// none drawn that the one call leaves clear, and darker pixels only where the stroke overlaps itself (inside its
// joins' turns and at its crossings), where the coverage of each part adds up.
struct CrossingShape {
  const char* name;
  Shape shape;
};

std::vector<CrossingShape> CrossingShapes() {
  std::vector<Pt> zigzag, scatter;
  for (int i = 0; i < 4000; ++i) zigzag.push_back({100.0 + (i * 37) % 300, i % 2 ? 420.0 : 20.0});
  std::mt19937 random(7);
  std::uniform_real_distribution<double> anywhere(500, 900);
  for (int i = 0; i < 4000; ++i) scatter.push_back({anywhere(random), anywhere(random) - 450});
  return {{"zigzag", {Polyline(zigzag)}}, {"scatter", {Polyline(scatter, true)}}};
}

const Line kCrossingLines[] = {
    {1, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER, 10, {}, 0, false},
    {6.5, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_ROUND, 10, {}, 0, false},
    {4, CAIRO_LINE_CAP_SQUARE, CAIRO_LINE_JOIN_BEVEL, 10, {}, 0, true},
    {3, CAIRO_LINE_CAP_SQUARE, CAIRO_LINE_JOIN_MITER, 40, {}, 0, true},
    {3, CAIRO_LINE_CAP_SQUARE, CAIRO_LINE_JOIN_MITER, 40, {}, 0, false},
};

TEST(CairoLongStroke, CrossingStrokesTooLongForOneCallAreItsPicture) {
  for (const CrossingShape& shape : CrossingShapes()) {
    for (const Line& line : kCrossingLines) {
      const std::vector<uint8_t> drawn = DrawOnPage(shape.shape, line, false);
      const std::vector<uint8_t> whole = DrawOnPage(shape.shape, line, true);
      int lighter = 0, extra = 0, covered = 0;
      for (size_t i = 0; i < drawn.size(); ++i) {
        lighter += drawn[i] + 17 < whole[i];
        extra += drawn[i] > 17 && !whole[i];
        covered += whole[i] != 0;
      }
      EXPECT_EQ(lighter, 0) << shape.name << " width " << line.width << (line.turned ? " turned" : "");
      EXPECT_EQ(extra, 0) << shape.name << " width " << line.width << (line.turned ? " turned" : "");
      EXPECT_GT(covered, 20000) << shape.name << " width " << line.width << (line.turned ? " turned" : "");
    }
  }
}

// Such strokes cover much of their page many times over. What falls on pixels already covered wholly is passed
// over: anti-aliased, the picture is byte for byte that of the outline's union taken in full; aliased, that of
// the pieces gathered in full but where cairo's call for a piece moves the edges of its segments where they cross
// (their crossings fall on its grid of fixed points), and a piece drawn without some of its segments then differs
// there: measured against the one call, it covers nothing more than the pieces drawn in full, and leaves a
// thousandth of its pixels at most beyond what they leave. On a thin line that fills its region early, on wide
// ones with every cap and join, on a page whose last rows and columns the tiles of the coverage do not fit, and on a
// band of the page.
TEST(CairoLongStroke, PassingOverWhatIsCoveredWhollyKeepsTheBytes) {
  constexpr int kOddSide = 997;
  std::vector<CrossingShape> shapes = CrossingShapes();
  std::vector<Pt> corner;
  for (int i = 0; i < 3000; ++i) corner.push_back({kOddSide - 40.0 + (i * 7) % 60, i % 2 ? kOddSide + 20.0 : 900.0});
  shapes.push_back({"zigzag over the page's corner", {Polyline(corner)}});
  for (const CrossingShape& shape : shapes) {
    // The band starts within the stroke's rows.
    double top = HUGE_VAL;
    for (const Pt& p : shape.shape[0].points) top = std::min(top, p.y);
    for (const Line& line : kCrossingLines) {
      for (int band : {0, 1, 2, 3}) {
        const bool aliased = band >= 2;
        std::vector<uint8_t> pictures[2];
        for (int passed : {0, 1}) {
          cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_A8, kOddSide, band % 2 ? 333 : kOddSide);
          cairo_t* cr = cairo_create(target);
          cairo_surface_destroy(target);
          if (aliased) cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
          AddShape(cr, shape.shape);
          SetLine(cr, line);
          standin::SetFullTilesPassedOverForTesting(passed != 0);
          const std::unique_ptr<standin::CairoLongStroke> stroke = standin::TakeLongStroke(cr);
          ASSERT_TRUE(stroke) << shape.name;
          stroke->Stroke(cr, 5, band % 2 ? std::floor(top) + 80 : 0);
          standin::SetFullTilesPassedOverForTesting(true);
          pictures[passed] = End(cr);
        }
        if (aliased) {
          cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_A8, kOddSide, band % 2 ? 333 : kOddSide);
          cairo_t* cr = cairo_create(target);
          cairo_surface_destroy(target);
          cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
          cairo_translate(cr, -5, band % 2 ? -(std::floor(top) + 80) : 0);
          AddShape(cr, shape.shape);
          SetLine(cr, line);
          cairo_stroke(cr);
          const std::vector<uint8_t> whole = End(cr);
          int covered = 0, extra[2] = {0, 0}, left[2] = {0, 0};
          for (size_t i = 0; i < whole.size(); ++i) {
            covered += whole[i] != 0;
            for (int k : {0, 1}) {
              extra[k] += pictures[k][i] && !whole[i];
              left[k] += !pictures[k][i] && whole[i];
            }
          }
          EXPECT_LE(extra[1], extra[0]) << shape.name << " width " << line.width << (line.turned ? " turned" : "")
                                        << (band % 2 ? " on a band" : "");
          EXPECT_LE(left[1], left[0] + covered / 1000)
              << shape.name << " width " << line.width << (line.turned ? " turned" : "")
              << (band % 2 ? " on a band" : "");
        } else {
          EXPECT_EQ(PixelsOff(pictures[1], pictures[0], 0), 0)
              << shape.name << " width " << line.width << (line.turned ? " turned" : "")
              << (band % 2 ? " on a band" : "");
        }
        // A line a pixel wide covers few pixels wholly where it is anti-aliased: only the wider ones fill.
        if (aliased || line.width > 1) {
          EXPECT_GT(PixelsOff(pictures[1], std::vector<uint8_t>(pictures[1].size(), 0), 254), 1000) << shape.name;
        }
      }
    }
  }
}

}  // namespace
