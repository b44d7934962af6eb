// The GDI+ stand-in's paths, brushes, pens and matrices: fills by both fill modes and strokes of every cap, join
// and dash pattern, aliased and smoothed, in the world transform, checked against cairo's own rendering.
#include <gdiplus.h>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cairo_reference.h"
#include "gdi_fixture.h"
#include "standin/gdiplus.h"
#include "windows.h"

using namespace Gdiplus;

namespace {

// Side of the square surfaces most tests draw on, in pixels.
constexpr int kSize = 64;
// Background colour as 0xRRGGBB with no alpha byte, so it compares directly with pixels masked by
// Pixels.
constexpr uint32_t kPaper = 0xFFFFFF;
// Opaque ARGB colour for fills and strokes; device pixels are compared against its low 24 bits,
// kInk & 0xFFFFFF.
constexpr ARGB kInk = 0xFF2040C0;

class GdiplusPathTest : public testing::Test {
 protected:
  void SetUp() override {
    standin::RegisterGdiplus();
    // Version 1, no debug callback, and neither the background thread nor external codecs
    // suppressed.
    GdiplusStartupInput input = {1, nullptr, FALSE, FALSE};
    ULONG_PTR token = 0;
    ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
    live_ = standin::GdiplusLiveObjects();
    standin::ClearGdiplusTrace();
  }
  // Any object left undeleted, or deleted twice with success, changes the count and fails the test
  // here.
  void TearDown() override { EXPECT_EQ(standin::GdiplusLiveObjects(), live_); }

  int live_ = 0;
};

// A path of figures: points with their GDI+ types.
struct Shape {
  // Parallel to types: point i has type types[i], and both vectors always have the same length.
  std::vector<PointF> points;
  // Each entry is a PathPointType value, possibly with PathPointTypeCloseSubpath or'ed in.
  std::vector<BYTE> types;
};

// One figure of straight segments: the first point starts it, the rest are lines, and closed sets
// the close flag on the last point. Needs at least one point, since types[0] and back() are used
// unchecked.
Shape Polygon(std::vector<PointF> points, bool closed = true) {
  Shape s;
  s.points = points;
  s.types.assign(points.size(), PathPointTypeLine);
  s.types[0] = PathPointTypeStart;
  if (closed) s.types.back() |= PathPointTypeCloseSubpath;
  return s;
}

// Four cubic Bezier quarter arcs from the top point round through right, bottom and left, 13
// points in all: one start and three per quarter. k is the well-known control distance for a
// quarter circle, about 0.5523 r; for r = 24, k is about 13.26, so the first control point sits at
// (cx + 13.26, cy - 24).
Shape Circle(float cx, float cy, float r) {
  const float k = r * 0.5523f;
  Shape s;
  s.points = {{cx, cy - r},     {cx + k, cy - r}, {cx + r, cy - k}, {cx + r, cy},     {cx + r, cy + k},
              {cx + k, cy + r}, {cx, cy + r},     {cx - k, cy + r}, {cx - r, cy + k}, {cx - r, cy},
              {cx - r, cy - k}, {cx - k, cy - r}, {cx, cy - r}};
  // Every point after the start is a Bezier point, the last ending back on the start point, where
  // the close flag adds only a zero-length closing segment.
  s.types.assign(s.points.size(), PathPointTypeBezier);
  s.types[0] = PathPointTypeStart;
  s.types.back() |= PathPointTypeCloseSubpath;
  return s;
}

// The figures of b follow those of a in one path; b's first point keeps its start type, so b
// begins a new figure and a's close flags stay as they were.
Shape Join(const Shape& a, const Shape& b) {
  Shape s = a;
  s.points.insert(s.points.end(), b.points.begin(), b.points.end());
  s.types.insert(s.types.end(), b.types.begin(), b.types.end());
  return s;
}

// The same figures for cairo.
void Trace(cairo_t* cr, const Shape& shape) {
  // Walks the same types GDI+ reads, turning each into cairo calls; Bezier points must come in
  // threes, as Circle builds them, or the reads at i + 1 and i + 2 run off the end.
  for (size_t i = 0; i < shape.points.size(); ++i) {
    const PointF& p = shape.points[i];
    BYTE type = shape.types[i];
    // Masking off the flag bits lets a line point that also closes its figure still take the line
    // case.
    switch (type & PathPointTypePathTypeMask) {
      case PathPointTypeStart:
        cairo_move_to(cr, p.X, p.Y);
        break;
      case PathPointTypeLine:
        cairo_line_to(cr, p.X, p.Y);
        break;
      // Any other type is taken as the first of three Bezier points: two controls and the end
      // point.
      default:
        cairo_curve_to(cr, p.X, p.Y, shape.points[i + 1].X, shape.points[i + 1].Y, shape.points[i + 2].X,
                       shape.points[i + 2].Y);
        // With the loop's ++i this skips all three Bezier points, and the close flag is then read
        // from the curve's end point, where Circle puts it.
        i += 2;
        type = shape.types[i];
        break;
    }
    // Closing after the segment that reaches the last point joins the figure back to its start, as
    // GDI+ does for a closed figure.
    if (type & PathPointTypeCloseSubpath) cairo_close_path(cr);
  }
}

// Copies every pixel of the memory context and drops the top byte, so comparisons see only colour.
std::vector<uint32_t> Pixels(const gditest::MemoryDC& dc) {
  std::vector<uint32_t> pixels(dc.pixels, dc.pixels + dc.width * dc.height);
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

// A graphics in pixels with half-pixel offset, the smoothing mode and a world matrix.
GpGraphics* Graphics(HDC dc, SmoothingMode smoothing, const float* world = nullptr) {
  GpGraphics* graphics = nullptr;
  EXPECT_EQ(GdipCreateFromHDC(dc, &graphics), Ok);
  EXPECT_EQ(GdipSetPageUnit(graphics, UnitPixel), Ok);
  EXPECT_EQ(GdipSetPixelOffsetMode(graphics, PixelOffsetModeHalf), Ok);
  EXPECT_EQ(GdipSetSmoothingMode(graphics, smoothing), Ok);
  if (world) {
    GpMatrix* matrix = nullptr;
    EXPECT_EQ(GdipCreateMatrix2(world[0], world[1], world[2], world[3], world[4], world[5], &matrix), Ok);
    EXPECT_EQ(GdipSetWorldTransform(graphics, matrix), Ok);
    EXPECT_EQ(GdipDeleteMatrix(matrix), Ok);
  }
  return graphics;
}

// A pentagram drawn by joining every second vertex: its central pentagon is crossed twice, so the
// alternate fill leaves it empty and the winding fill covers it.
const Shape kStar = Polygon({{32, 2}, {50, 60}, {3, 22}, {61, 22}, {14, 60}});

TEST_F(GdiplusPathTest, FilledPathsMatchCairo) {
  // Turns by about 32 degrees, shrinks by about 0.94 (the square root of 0.8 squared plus 0.5
  // squared), then moves 30 right and 6 up.
  const float turned[6] = {0.8f, 0.5f, -0.5f, 0.8f, 30, -6};
  struct Case {
    const char* name;
    Shape shape;
    FillMode mode;
    bool smooth;
    const float* world;
  } cases[] = {
      {"rectangle", Polygon({{10, 10}, {40, 10}, {40, 40}, {10, 40}}), FillModeAlternate, false, nullptr},
      {"star, alternate", kStar, FillModeAlternate, false, nullptr},
      {"star, winding", kStar, FillModeWinding, true, nullptr},
      {"circle", Circle(32, 32, 24.5f), FillModeAlternate, true, nullptr},
      {"ring", Join(Circle(32, 32, 24), Circle(32, 32, 12)), FillModeAlternate, false, nullptr},
      {"turned rectangle", Polygon({{0, 0}, {30, 0}, {30, 20}, {0, 20}}), FillModeWinding, true, turned},
  };
  // Each case gets a fresh surface, so one case's drawing never shows in the next.
  for (const Case& c : cases) {
    gditest::MemoryDC dc(kSize, kSize, kPaper);
    // The rectangle and the alternate star are aliased and the rest smoothed; cairotest::Render
    // gets the same flag so both sides rasterise the same way.
    GpGraphics* graphics = Graphics(dc.dc, c.smooth ? SmoothingModeAntiAlias : SmoothingModeNone, c.world);
    GpPath* path = nullptr;
    ASSERT_EQ(GdipCreatePath2(c.shape.points.data(), c.shape.types.data(), static_cast<INT>(c.shape.points.size()),
                              c.mode, &path),
              Ok)
        << c.name;
    GpSolidFill* brush = nullptr;
    ASSERT_EQ(GdipCreateSolidFill(kInk, &brush), Ok);
    EXPECT_EQ(GdipFillPath(graphics, brush, path), Ok) << c.name;
    EXPECT_EQ(GdipDeleteBrush(brush), Ok);
    EXPECT_EQ(GdipDeletePath(path), Ok);
    EXPECT_EQ(GdipDeleteGraphics(graphics), Ok);
    // The reference draws the same figures in cairo, with the alternate fill mode mapped to
    // even-odd and winding to winding.
    const std::vector<uint32_t> expected = cairotest::Render(kSize, kSize, kPaper, c.smooth, [&](cairo_t* cr) {
      if (c.world) {
        cairo_matrix_t m;
        cairo_matrix_init(&m, c.world[0], c.world[1], c.world[2], c.world[3], c.world[4], c.world[5]);
        cairo_set_matrix(cr, &m);
      }
      Trace(cr, c.shape);
      cairo_set_fill_rule(cr, c.mode == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
      cairotest::SetColour(cr, kInk & 0xFFFFFF);
      cairo_fill(cr);
    });
    // The message reads result.inner as the number of differing pixels and result.first as the
    // first of them.
    const cairotest::Comparison result = cairotest::Compare(Pixels(dc), expected, kSize, kSize, kPaper, 2);
    EXPECT_TRUE(result.Matches()) << c.name << ": " << result.inner << " pixels, first " << result.first;
    // A floor on inked pixels keeps two blank renderings from passing as a match.
    EXPECT_GT(result.covered, 100) << c.name;
  }
}

TEST_F(GdiplusPathTest, PensDrawTheirWidthCapsJoinsAndDashes) {
  // Doubles both axes, so the world width 2.5 of the small zigzag strokes 5 pixels wide on the
  // device.
  const float scaled[6] = {2, 0, 0, 2, 0, 0};
  // An open zigzag whose sharp turns exercise the joins, with caps at both free ends.
  const Shape zigzag = Polygon({{8, 50}, {20, 12}, {34, 50}, {48, 12}, {58, 40}}, false);
  // Roughly half the zigzag's coordinates, so that under the doubling matrix it fills about the
  // same part of the surface.
  const Shape small_zigzag = Polygon({{4, 25}, {10, 6}, {17, 25}, {24, 6}, {29, 20}}, false);
  struct Case {
    const char* name;
    Shape shape;
    float width;
    Unit unit;
    LineCap cap;
    DashCap dashCap;
    LineJoin join;
    // GDI+ gives dash and gap lengths as multiples of the pen width, while cairoDashes holds
    // device lengths: with width 3, {2, 1, 3, 1} becomes {6, 3, 9, 3} and the offset of 1 width
    // becomes 3.
    std::vector<REAL> dashes;  // in pen widths
    REAL offset;
    const float* world;
    // cairo's rendering: cap, join, dashes in device pixels and their offset.
    cairo_line_cap_t cairoCap;
    cairo_line_join_t cairoJoin;
    std::vector<double> cairoDashes;
    double cairoOffset;
  } cases[] = {
      {"flat, miter", zigzag, 5, UnitWorld, LineCapFlat, DashCapFlat, LineJoinMiter, {}, 0, nullptr,
       CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER, {}, 0},
      {"square, bevel", zigzag, 7, UnitPixel, LineCapSquare, DashCapFlat, LineJoinBevel, {}, 0, nullptr,
       CAIRO_LINE_CAP_SQUARE, CAIRO_LINE_JOIN_BEVEL, {}, 0},
      {"round", zigzag, 6, UnitWorld, LineCapRound, DashCapRound, LineJoinRound, {}, 0, nullptr,
       CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_ROUND, {}, 0},
      {"world width", small_zigzag, 2.5f, UnitWorld, LineCapFlat, DashCapFlat, LineJoinMiterClipped, {}, 0, scaled,
       CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER, {}, 0},
      {"flat dashes in widths", zigzag, 3, UnitWorld, LineCapFlat, DashCapFlat, LineJoinMiter, {2, 1, 3, 1}, 1,
       nullptr, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER, {6, 3, 9, 3}, 3},
      // A round dash cap stays within the dash: a dash of 3 widths from 0.5 widths on is, in cairo's terms, a
      // dash of 2 widths from the start whose round caps reach half a width out at either end.
      {"round dashes", Circle(32, 32, 22), 4, UnitWorld, LineCapRound, DashCapRound, LineJoinRound, {3, 2}, 0.5f,
       nullptr, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_ROUND, {8, 12}, 0},
  };
  // Every case strokes with smoothing on, and the reference is rendered smoothed to match.
  for (const Case& c : cases) {
    gditest::MemoryDC dc(kSize, kSize, kPaper);
    GpGraphics* graphics = Graphics(dc.dc, SmoothingModeAntiAlias, c.world);
    GpPath* path = nullptr;
    ASSERT_EQ(GdipCreatePath2(c.shape.points.data(), c.shape.types.data(), static_cast<INT>(c.shape.points.size()),
                              FillModeAlternate, &path),
              Ok);
    GpPen* pen = nullptr;
    ASSERT_EQ(GdipCreatePen1(kInk, c.width, c.unit, &pen), Ok) << c.name;
    EXPECT_EQ(GdipSetPenLineCap197819(pen, c.cap, c.cap, c.dashCap), Ok) << c.name;
    EXPECT_EQ(GdipSetPenLineJoin(pen, c.join), Ok);
    // A miter limit of 10 is also cairo's default, so the reference needs no call to set one.
    EXPECT_EQ(GdipSetPenMiterLimit(pen, 10), Ok);
    if (!c.dashes.empty()) {
      EXPECT_EQ(GdipSetPenDashArray(pen, c.dashes.data(), static_cast<INT>(c.dashes.size())), Ok);
      EXPECT_EQ(GdipSetPenDashOffset(pen, c.offset), Ok);
    }
    EXPECT_EQ(GdipDrawPath(graphics, pen, path), Ok) << c.name;
    EXPECT_EQ(GdipDeletePen(pen), Ok);
    EXPECT_EQ(GdipDeletePath(path), Ok);
    EXPECT_EQ(GdipDeleteGraphics(graphics), Ok);
    // For the round dashes, width 4 and {3, 2} give a 20-pixel period; cairo's {8, 12} keeps that
    // period, its 8-pixel dash plus two round caps of 2 filling the 12 pixels of the GDI+ dash.
    const std::vector<uint32_t> expected = cairotest::Render(kSize, kSize, kPaper, true, [&](cairo_t* cr) {
      if (c.world) {
        cairo_matrix_t m;
        cairo_matrix_init(&m, c.world[0], c.world[1], c.world[2], c.world[3], c.world[4], c.world[5]);
        cairo_set_matrix(cr, &m);
      }
      Trace(cr, c.shape);
      cairo_set_line_width(cr, c.width);
      cairo_set_line_cap(cr, c.cairoCap);
      cairo_set_line_join(cr, c.cairoJoin);
      if (!c.cairoDashes.empty())
        cairo_set_dash(cr, c.cairoDashes.data(), static_cast<int>(c.cairoDashes.size()), c.cairoOffset);
      // cairo fixes the traced path in device space but reads the line width in user space at
      // stroke time, so the identity matrix here keeps the path in place and makes a UnitPixel
      // width count device pixels.
      if (c.unit == UnitPixel) cairo_identity_matrix(cr);
      cairotest::SetColour(cr, kInk & 0xFFFFFF);
      cairo_stroke(cr);
    });
    const cairotest::Comparison result = cairotest::Compare(Pixels(dc), expected, kSize, kSize, kPaper, 2);
    EXPECT_TRUE(result.Matches()) << c.name << ": " << result.inner << " pixels, first " << result.first;
    // A lower floor than for fills, since thin strokes ink fewer pixels.
    EXPECT_GT(result.covered, 60) << c.name;
  }
}

TEST_F(GdiplusPathTest, PixelOffsetAndSmoothingPlaceTheEdges) {
  // A black square from 0 to 10 on both axes, so its left edge lies on column 0 and its right edge
  // on column 10.
  const Shape square = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  struct Case {
    PixelOffsetMode offset;
    SmoothingMode smoothing;
    // With the half offset, pixel i spans i to i + 1, so column 0 is fully covered and column 10
    // not at all. With no offset, pixel i spans i - 0.5 to i + 0.5, so both edge columns are half
    // covered, and 0xFF times half is about 0x80.
    uint32_t left, right;  // pixels (0, 5) and (10, 5)
  } cases[] = {
      {PixelOffsetModeHalf, SmoothingModeAntiAlias, 0x000000, 0xFFFFFF},
      {PixelOffsetModeNone, SmoothingModeAntiAlias, 0x808080, 0x808080},
      {PixelOffsetModeHalf, SmoothingModeNone, 0x000000, 0xFFFFFF},
      {PixelOffsetModeHighQuality, SmoothingModeHighQuality, 0x000000, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    // Built by hand rather than through Graphics because the offset mode varies per case.
    gditest::MemoryDC dc(16, 16, kPaper);
    GpGraphics* graphics = nullptr;
    ASSERT_EQ(GdipCreateFromHDC(dc.dc, &graphics), Ok);
    EXPECT_EQ(GdipSetPageUnit(graphics, UnitPixel), Ok);
    EXPECT_EQ(GdipSetPixelOffsetMode(graphics, c.offset), Ok);
    EXPECT_EQ(GdipSetSmoothingMode(graphics, c.smoothing), Ok);
    GpPath* path = nullptr;
    ASSERT_EQ(GdipCreatePath2(square.points.data(), square.types.data(), 4, FillModeAlternate, &path), Ok);
    GpSolidFill* brush = nullptr;
    ASSERT_EQ(GdipCreateSolidFill(0xFF000000, &brush), Ok);
    EXPECT_EQ(GdipFillPath(graphics, brush, path), Ok);
    // Near with a slack of 2 lets half coverage round either way.
    EXPECT_TRUE(cairotest::Near(dc.At(0, 5), c.left, 2)) << std::hex << dc.At(0, 5);
    EXPECT_TRUE(cairotest::Near(dc.At(10, 5), c.right, 2)) << std::hex << dc.At(10, 5);
    // The centre is fully covered in every mode and must be exactly black.
    EXPECT_EQ(dc.At(5, 5), 0u);
    EXPECT_EQ(GdipDeleteBrush(brush), Ok);
    EXPECT_EQ(GdipDeletePath(path), Ok);
    EXPECT_EQ(GdipDeleteGraphics(graphics), Ok);
  }
}

TEST_F(GdiplusPathTest, PartlyTransparentColoursBlendWithTheDevice) {
  // A blue device under a half-transparent red fill.
  gditest::MemoryDC dc(16, 16, 0x0000FF);
  GpGraphics* graphics = Graphics(dc.dc, SmoothingModeNone);
  const Shape square = Polygon({{2, 2}, {12, 2}, {12, 12}, {2, 12}});
  GpPath* path = nullptr;
  ASSERT_EQ(GdipCreatePath2(square.points.data(), square.types.data(), 4, FillModeAlternate, &path), Ok);
  GpSolidFill* brush = nullptr;
  // Alpha 0x80 is about 0.502: red gives 255 × 0.502, about 0x80, and the blue beneath keeps 255 ×
  // 0.498, about 0x7F, hence 0x80007F at (5, 5).
  ASSERT_EQ(GdipCreateSolidFill(0x80FF0000, &brush), Ok);
  EXPECT_EQ(GdipFillPath(graphics, brush, path), Ok);
  EXPECT_TRUE(cairotest::Near(dc.At(5, 5), 0x80007F, 2)) << std::hex << dc.At(5, 5);
  // (1, 1) lies outside the square from 2 to 12 and must keep the device's blue exactly.
  EXPECT_EQ(dc.At(1, 1), 0x0000FFu);
  // A line of a one-pixel pen from point to point; with pixel centres on whole coordinates it covers one row.
  EXPECT_EQ(GdipSetPixelOffsetMode(graphics, PixelOffsetModeNone), Ok);
  GpPen* pen = nullptr;
  ASSERT_EQ(GdipCreatePen1(0xFF00FF00, 1, UnitPixel, &pen), Ok);
  // The end at x = 16 lies past the last column, 15, so all 16 checked pixels get ink, and opaque
  // green replaces the blue below it outright.
  EXPECT_EQ(GdipDrawLineI(graphics, pen, 0, 14, 16, 14), Ok);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(dc.At(x, 14), 0x00FF00u) << x;
  EXPECT_EQ(GdipDeletePen(pen), Ok);
  EXPECT_EQ(GdipDeleteBrush(brush), Ok);
  EXPECT_EQ(GdipDeletePath(path), Ok);
  EXPECT_EQ(GdipDeleteGraphics(graphics), Ok);
}

// An aliased stroke of several figures covers what each covers alone, and lays a partly transparent colour once: dashes
// a pixel apart keep their gaps beside lines aslant that cross each other and a line of no length, and the pixels
// where the lines cross are blended as the others are.
TEST_F(GdiplusPathTest, AliasedStrokesOfSeveralFiguresCoverWhatEachCoversAloneOnce) {
  // Three dashes on row 10, from 12 to 15, 16 to 20 and 21 to 23, each one pixel from the next,
  // drawn as separate open figures.
  const Shape dashes = Join(Join(Polygon({{12, 10}, {15, 10}}, false), Polygon({{16, 10}, {20, 10}}, false)),
                            Polygon({{21, 10}, {23, 10}}, false));
  // Two slanted lines that cross at (32, 35).
  const Shape crossing = Join(Polygon({{4, 30}, {60, 40}}, false), Polygon({{4, 40}, {60, 30}}, false));
  // The last figure has two equal points and so no length.
  const Shape shape = Join(Join(dashes, crossing), Polygon({{40, 20}, {40, 20}}, false));
  // Width 1 and width 3 both use the pen's default flat caps.
  for (float width : {1.0f, 3.0f}) {
    gditest::MemoryDC dc(kSize, kSize, kPaper);
    GpGraphics* graphics = Graphics(dc.dc, SmoothingModeNone);
    GpPath* path = nullptr;
    ASSERT_EQ(GdipCreatePath2(shape.points.data(), shape.types.data(), static_cast<INT>(shape.points.size()),
                              FillModeAlternate, &path),
              Ok);
    GpPen* pen = nullptr;
    ASSERT_EQ(GdipCreatePen1(0x80FF0000, width, UnitPixel, &pen), Ok);
    EXPECT_EQ(GdipDrawPath(graphics, pen, path), Ok);
    EXPECT_EQ(GdipDeletePen(pen), Ok);
    EXPECT_EQ(GdipDeletePath(path), Ok);
    EXPECT_EQ(GdipDeleteGraphics(graphics), Ok);
    // Each pixel the paper or the colour laid on it once.
    int blended = 0, other = 0;
    for (uint32_t p : Pixels(dc)) {
      if (p == kPaper) continue;
      // Half-transparent red over white blends to about 0xFF7F7F; a pixel covered twice would
      // darken green and blue to about 0x3F and count under other.
      cairotest::Near(p, 0xFF7F7F, 2) ? ++blended : ++other;
    }
    EXPECT_GT(blended, 100) << "pen " << width;
    EXPECT_EQ(other, 0) << "pen " << width;
    // Three dashes along each row they cover.
    for (int y = 6; y < 14; ++y) {
      int runs = 0, inked = 0;
      for (int x = 8; x < 28; ++x) {
        inked += dc.At(x, y) != kPaper;
        // Counts the starts of inked runs between columns 8 and 27: an inked pixel whose left
        // neighbour is paper. Merged dashes would give fewer than 3.
        runs += dc.At(x, y) != kPaper && dc.At(x - 1, y) == kPaper;
      }
      if (inked) {
        EXPECT_EQ(runs, 3) << "pen " << width << ", row " << y;
      }
    }
  }
}

// Aliased dashes keep their gaps where the world transform squashes them to a pixel or two: lines mostly across,
// aslant, under a transform that squashes x to 0.4, dashed 3 and 3 pen widths (1.2 pixels on the device), against
// each dash stroked by cairo alone (the lines with a pattern of that dash and a gap longer than they are).
TEST_F(GdiplusPathTest, AliasedDashesKeepTheirGapsWhereTheTransformSquashesThem) {
  // Keeps y and scales x by 0.4, so a dash of 3 widths at width 1 covers 1.2 device pixels along
  // x.
  const float squashed[6] = {0.4f, 0, 0, 1, 0, 0};
  // Both figures run mostly across, about 145 world units long; under the squash they span columns
  // 2 to 60.
  const Shape lines = Join(Polygon({{6, 6}, {150, 20}}, false), Polygon({{6, 30}, {75, 36}, {150, 30}}, false));
  const REAL dashes[2] = {3, 3};
  // Width 1 and width 2 are both tried.
  for (float width : {1.0f, 2.0f}) {
    gditest::MemoryDC dc(kSize, kSize, kPaper);
    GpGraphics* graphics = Graphics(dc.dc, SmoothingModeNone, squashed);
    GpPath* path = nullptr;
    ASSERT_EQ(GdipCreatePath2(lines.points.data(), lines.types.data(), static_cast<INT>(lines.points.size()),
                              FillModeAlternate, &path),
              Ok);
    GpPen* pen = nullptr;
    ASSERT_EQ(GdipCreatePen1(kInk, width, UnitWorld, &pen), Ok);
    EXPECT_EQ(GdipSetPenDashArray(pen, dashes, 2), Ok);
    EXPECT_EQ(GdipDrawPath(graphics, pen, path), Ok);
    EXPECT_EQ(GdipDeletePen(pen), Ok);
    EXPECT_EQ(GdipDeletePath(path), Ok);
    EXPECT_EQ(GdipDeleteGraphics(graphics), Ok);
    // An aliased reference, compared below pixel for pixel with no slack.
    const std::vector<uint32_t> expected = cairotest::Render(kSize, kSize, kPaper, false, [&](cairo_t* cr) {
      cairo_matrix_t m;
      cairo_matrix_init(&m, squashed[0], squashed[1], squashed[2], squashed[3], squashed[4], squashed[5]);
      cairo_set_matrix(cr, &m);
      cairo_set_line_width(cr, width);
      cairotest::SetColour(cr, kInk & 0xFFFFFF);
      // 200 is more than either figure's length, so every dash start along them is reached.
      const double dash = dashes[0] * width, gap = dashes[1] * width, longest = 200;
      // Each pass strokes one dash alone: its pattern's gap of 400 is longer than the figures, so
      // nothing else of the pattern falls on them, and the dash's pixels are exactly what cairo
      // gives that one dash.
      for (double start = 0; start < longest; start += dash + gap) {
        const double pattern[2] = {dash, 2 * longest};
        // cairo_stroke clears the path, so it is traced again on every pass.
        Trace(cr, lines);
        // An offset of the whole period minus start delays the dash to begin start units along
        // each figure; cairo starts the pattern anew at each figure, and the sum reduces to an
        // offset of 0 when start is 0.
        cairo_set_dash(cr, pattern, 2, pattern[0] + pattern[1] - start);
        cairo_stroke(cr);
      }
    });
    int differing = 0;
    const std::vector<uint32_t> drawn = Pixels(dc);
    // Raw equality, since both renderings are aliased.
    for (size_t i = 0; i < drawn.size(); ++i) differing += drawn[i] != expected[i];
    EXPECT_EQ(differing, 0) << "pen " << width << ": pixels that differ from the dashes stroked one by one";
  }
}

// Printer pages cannot be read back: what is drawn on them arrives as dots of the colour, 8 x 8 pixels holding as
// many of them as the colour's alpha takes of 64 parts, and what lay beneath stays between them.
TEST_F(GdiplusPathTest, PrinterPagesGetAScreenOfDotsAsDenseAsTheColourIsOpaque) {
  struct Case {
    ARGB colour;
    int dots;  // of every 64 pixels
  } cases[] = {{0xFF2040C0, 64}, {0xC02040C0, 48}, {0x802040C0, 32}, {0x402040C0, 16}, {0x012040C0, 0}};
  for (const Case& c : cases) {
    standin::TestDevice printer;
    printer.width = printer.height = kSize;
    printer.answers = standin::PostScriptAnswers(0);
    HDC page = standin::CreateTestDC(printer);
    // Black beneath the rows 24 to 31.
    const RECT band = {0, 24, kSize, 32};
    HBRUSH black = CreateSolidBrush(0);
    FillRect(page, &band, black);
    DeleteObject(black);
    // Smoothing is requested, yet every pixel must end up either the ink or what was beneath,
    // never a blend.
    GpGraphics* graphics = Graphics(page, SmoothingModeAntiAlias);
    const Shape square = Polygon({{8, 8}, {56, 8}, {56, 56}, {8, 56}});
    GpPath* path = nullptr;
    ASSERT_EQ(GdipCreatePath2(square.points.data(), square.types.data(), 4, FillModeAlternate, &path), Ok);
    GpSolidFill* brush = nullptr;
    ASSERT_EQ(GdipCreateSolidFill(c.colour, &brush), Ok);
    EXPECT_EQ(GdipFillPath(graphics, brush, path), Ok) << std::hex << c.colour;
    for (int by = 0; by < kSize; by += 8) {
      for (int bx = 0; bx < kSize; bx += 8) {
        // The square from 8 to 56 covers blocks 8 to 48 exactly, six by six blocks.
        const bool inside = bx >= 8 && bx < 56 && by >= 8 && by < 56;
        int dots = 0;
        for (int y = by; y < by + 8; ++y) {
          for (int x = bx; x < bx + 8; ++x) {
            const uint32_t p = standin::DCPixel(page, x, y) & 0xFFFFFF;
            const uint32_t beneath = y >= 24 && y < 32 ? 0 : kPaper;
            // Any pixel that is not the ink must be exactly what lay beneath it, which the ASSERT
            // enforces.
            if (p == (kInk & 0xFFFFFF))
              ++dots;
            else
              ASSERT_EQ(p, beneath) << std::hex << c.colour << std::dec << " at " << x << "," << y;
          }
        }
        EXPECT_EQ(dots, inside ? c.dots : 0) << std::hex << c.colour << std::dec << " block " << bx << "," << by;
      }
    }
    EXPECT_EQ(GdipDeleteBrush(brush), Ok);
    EXPECT_EQ(GdipDeletePath(path), Ok);
    EXPECT_EQ(GdipDeleteGraphics(graphics), Ok);
    DeleteDC(page);
  }
}

// A memory context over a 32-bit DIB section whose rows run down or up, its pixels (fourth bytes included)
// filled from a seed, the same at each place either way.
struct Section {
  // A negative height in the header makes the DIB top-down, a positive one bottom-up.
  Section(int width, int height, bool top_down) : width(width), height(height), top_down(top_down) {
    dc = CreateCompatibleDC(nullptr);
    gditest::Dib d = gditest::MakeHeader(width, top_down ? -height : height, 32);
    void* memory = nullptr;
    // bits points at the section's memory, which holds width × height 32-bit pixels.
    bitmap = CreateDIBSection(dc, d.info(), DIB_RGB_COLORS, &memory, nullptr, 0);
    // The old object is kept so the destructor can select it back; a bitmap still selected into a
    // DC cannot be deleted.
    previous = SelectObject(dc, bitmap);
    bits = static_cast<uint32_t*>(memory);
    // The fill goes through At, so sections of the same size get the same value at each (x, y)
    // whatever their row order, fourth byte included.
    std::mt19937 random(11);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) At(x, y) = static_cast<uint32_t>(random());
  }
  ~Section() {
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  // Copying is deleted because the object owns the DC and bitmap handles and releases them in its
  // destructor.
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;
  // Bottom-up rows are stored last row first, so row y of the image sits at memory row height - 1
  // - y.
  uint32_t& At(int x, int y) { return bits[static_cast<size_t>(top_down ? y : height - 1 - y) * width + x]; }

  int width, height;
  bool top_down;
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  uint32_t* bits = nullptr;
};

// Top-down sections clipped to a rectangle are drawn on in place, the others read back and written back: both
// leave the same bytes, for fills and strokes, smoothed or not, in any world transform.
TEST_F(GdiplusPathTest, DrawingInPlaceLeavesWhatReadingBackLeaves) {
  // The two sections start with identical pixels, and every drawing is made on both, so they must
  // stay identical after each drawing.
  Section down(kSize, kSize, true), up(kSize, kSize, false);
  std::mt19937 random(20240612);
  auto uniform = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); };
  // Each drawing's parameters are drawn once, before the inner loop, so both sections get the same
  // one.
  for (int i = 0; i < 200; ++i) {
    // Every third drawing is a circle; the others are four random points, partly off the 64-pixel
    // surface, closed when i is even.
    Shape shape = i % 3 == 0 ? Circle(uniform(0, kSize), uniform(0, kSize), uniform(2, 30))
                             : Polygon({{uniform(-10, 74), uniform(-10, 74)},
                                        {uniform(-10, 74), uniform(-10, 74)},
                                        {uniform(-10, 74), uniform(-10, 74)},
                                        {uniform(-10, 74), uniform(-10, 74)}},
                                       i % 2 == 0);
    // A random matrix, near the identity in scale and shear, moved by up to 5 pixels.
    const float world[6] = {uniform(0.5f, 1.5f), uniform(-0.5f, 0.5f), uniform(-0.5f, 0.5f), uniform(0.5f, 1.5f),
                            uniform(-5, 5), uniform(-5, 5)};
    const bool smooth = random() % 2 == 0;
    const bool stroke = random() % 2 == 0;
    const bool clipped = random() % 3 == 0;
    const ARGB colour = 0xFF000000 | static_cast<ARGB>(random() & 0xFFFFFF);
    // The same colour with a random alpha from 0 to 255, used for every fifth drawing.
    const ARGB translucent = (static_cast<ARGB>(random() % 256) << 24) | (colour & 0xFFFFFF);
    const float width = uniform(0.5f, 6);
    const REAL dashes[2] = {uniform(0.5f, 4), uniform(0.5f, 4)};
    const bool dashed = random() % 2 == 0;
    // Left and top fall between 0 and 39, right and bottom between 30 and 63.
    const RECT clip = {static_cast<LONG>(random() % 40), static_cast<LONG>(random() % 40),
                       30 + static_cast<LONG>(random() % 34), 30 + static_cast<LONG>(random() % 34)};
    for (Section* section : {&down, &up}) {
      // SaveDC and RestoreDC(-1) confine the clip to this drawing.
      SaveDC(section->dc);
      if (clipped) IntersectClipRect(section->dc, clip.left, clip.top, clip.right, clip.bottom);
      GpGraphics* graphics = Graphics(section->dc, smooth ? SmoothingModeAntiAlias : SmoothingModeNone, world);
      GpPath* path = nullptr;
      // Drawings 0 and 1 of every four fill alternate, 2 and 3 winding.
      ASSERT_EQ(GdipCreatePath2(shape.points.data(), shape.types.data(), static_cast<INT>(shape.points.size()),
                                i % 4 < 2 ? FillModeAlternate : FillModeWinding, &path),
                Ok);
      if (stroke) {
        GpPen* pen = nullptr;
        ASSERT_EQ(GdipCreatePen1(i % 5 == 0 ? translucent : colour, width, UnitWorld, &pen), Ok);
        if (dashed) {
          EXPECT_EQ(GdipSetPenDashArray(pen, dashes, 2), Ok);
        }
        EXPECT_EQ(GdipDrawPath(graphics, pen, path), Ok);
        EXPECT_EQ(GdipDeletePen(pen), Ok);
      } else {
        GpSolidFill* brush = nullptr;
        ASSERT_EQ(GdipCreateSolidFill(i % 5 == 0 ? translucent : colour, &brush), Ok);
        EXPECT_EQ(GdipFillPath(graphics, brush, path), Ok);
        EXPECT_EQ(GdipDeleteBrush(brush), Ok);
      }
      EXPECT_EQ(GdipDeletePath(path), Ok);
      EXPECT_EQ(GdipDeleteGraphics(graphics), Ok);
      RestoreDC(section->dc, -1);
    }
    // Compares raw 32-bit values, so a difference in the fourth byte fails too.
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        ASSERT_EQ(down.At(x, y), up.At(x, y)) << "drawing " << i << " at " << x << "," << y;
  }
}

// Surfaces and pages wider than cairo's images are drawn on across their whole width, as narrower ones showing
// the same columns are: the wide surface is compared with the same drawing moved onto a narrow one, one window of
// columns at a time (windows a multiple of 8 wide keep a page's screen of dots in place). Pages are drawn sharp:
// the colour of a barely covered pixel there changes with the least change of how much of it is covered.
TEST_F(GdiplusPathTest, VeryWideSurfacesAreDrawnAsNarrowOnes) {
  // 40000 columns exceed 32767, the largest image side cairo allows; five windows of 8000 cover
  // the wide surface, and 8000 is a multiple of 8.
  constexpr int kWide = 40000, kNarrow = 8000, kRows = 12;
  enum Kind { kInPlace, kReadBack, kPage };
  struct Case {
    const char* name;
    Kind kind;
    bool stroke;
    bool smooth;
  } cases[] = {
      {"fill in place", kInPlace, false, true},      {"stroke in place", kInPlace, true, true},
      {"fill read back", kReadBack, false, true},    {"stroke read back", kReadBack, true, true},
      {"sharp stroke read back", kReadBack, true, false}, {"sharp fill on a page", kPage, false, false},
      {"sharp stroke on a page", kPage, true, false},
  };
  // Level edges across the whole width, slanted ones near column 32767 and near the middle, where the surface may
  // be cut in pieces, and a sharp turn just past the middle.
  auto draw = [&](const Case& c, HDC dc, int offset) {
    // A graphics made per call, in pixel units with the half offset, and with no world transform.
    GpGraphics* graphics = Graphics(dc, c.smooth ? SmoothingModeAntiAlias : SmoothingModeNone);
    // Every x is shifted left by offset, so the narrow surface shows columns offset to offset +
    // 7999 of the wide drawing.
    const float o = static_cast<float>(offset);
    // Its edges at 1.25 and 3.75 cross rows 1 and 3 partly, which smoothing shades.
    const Shape band = Polygon({{-20 - o, 1.25f}, {kWide + 20 - o, 1.25f}, {kWide + 20 - o, 3.75f}, {-20 - o, 3.75f}});
    const Shape wedge = Polygon({{32700.3f - o, 0}, {32790.6f - o, 11.2f}, {32640 - o, 10.4f}});
    const Shape round = Polygon({{19995.5f - o, 0.7f}, {20005.2f - o, 4}, {20001 - o, 11.3f}, {19994 - o, 6.6f}});
    const Shape turn = Polygon({{100.5f - o, 10.5f},
                                {19990.5f - o, 10.5f},
                                {20003.5f - o, 6.5f},
                                {20010.5f - o, 10.5f},
                                {32760.5f - o, 10.5f}},
                               false);
    // One path of all the figures, so that every one is drawn in the box of the whole width.
    Shape all;
    // Figures are appended with their own start types, so each stays a separate figure.
    for (const Shape* shape : {&band, &wedge, &round, &turn}) {
      all.points.insert(all.points.end(), shape->points.begin(), shape->points.end());
      all.types.insert(all.types.end(), shape->types.begin(), shape->types.end());
    }
    {
      GpPath* path = nullptr;
      ASSERT_EQ(GdipCreatePath2(all.points.data(), all.types.data(), static_cast<INT>(all.points.size()),
                                FillModeAlternate, &path),
                Ok);
      // The draw lambda returns void, which lets it use ASSERT_EQ.
      if (c.stroke) {
        GpPen* pen = nullptr;
        // Smoothed strokes are 1.5 wide and sharp ones 3.
        ASSERT_EQ(GdipCreatePen1(kInk, c.smooth ? 1.5f : 3, UnitWorld, &pen), Ok);
        EXPECT_EQ(GdipDrawPath(graphics, pen, path), Ok);
        EXPECT_EQ(GdipDeletePen(pen), Ok);
      } else {
        GpSolidFill* brush = nullptr;
        ASSERT_EQ(GdipCreateSolidFill(kInk, &brush), Ok);
        EXPECT_EQ(GdipFillPath(graphics, brush, path), Ok);
        EXPECT_EQ(GdipDeleteBrush(brush), Ok);
      }
      EXPECT_EQ(GdipDeletePath(path), Ok);
    }
    EXPECT_EQ(GdipDeleteGraphics(graphics), Ok);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A surface of the case's kind, its pixels, and what it is made of.
    struct Surface {
      std::unique_ptr<Section> section;
      HDC page = nullptr;
      HDC dc = nullptr;
    };
    auto make = [&](int width) {
      Surface s;
      if (c.kind == kPage) {
        standin::TestDevice printer;
        printer.width = width;
        printer.height = kRows;
        printer.answers = standin::PostScriptAnswers(0);
        s.page = s.dc = standin::CreateTestDC(printer);
      } else {
        s.section = std::make_unique<Section>(width, kRows, c.kind == kInPlace);
        s.dc = s.section->dc;
      }
      return s;
    };
    auto pixel = [&](const Surface& s, int x, int y) {
      return s.section ? s.section->At(x, y) : standin::DCPixel(s.page, x, y);
    };
    Surface wide = make(kWide);
    // Needed because a narrow Section's own seeded fill depends on its width and would not match
    // the wide one's columns.
    std::vector<uint32_t> under;  // the section's pixels before the drawing
    if (wide.section)
      for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kWide; ++x) under.push_back(wide.section->At(x, y));
    // The wide surface is drawn once; each window then gets its own narrow surface and drawing.
    draw(c, wide.dc, 0);
    for (int offset = 0; offset < kWide; offset += kNarrow) {
      Surface narrow = make(kNarrow);
      // A narrow section starts from the pixels the wide one had there.
      if (narrow.section)
        for (int y = 0; y < kRows; ++y)
          for (int x = 0; x < kNarrow; ++x)
            narrow.section->At(x, y) = under[static_cast<size_t>(y) * kWide + static_cast<size_t>(offset + x)];
      draw(c, narrow.dc, offset);
      for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kNarrow; ++x)
          ASSERT_EQ(pixel(wide, offset + x, y), pixel(narrow, x, y)) << offset + x << "," << y;
      // Sections free themselves through the unique_ptr; only pages need DeleteDC.
      if (narrow.page) DeleteDC(narrow.page);
    }
    if (wide.page) DeleteDC(wide.page);
  }
}

// A page taller than cairo's images, even a narrow one, is drawn to its last row.
TEST_F(GdiplusPathTest, VeryTallNarrowPagesAreDrawnToTheirLastRow) {
  // 40000 rows, more than cairo's 32767, on a page only 4 columns wide.
  constexpr int kTall = 40000;
  standin::TestDevice printer;
  printer.width = 4;
  printer.height = kTall;
  printer.answers = standin::PostScriptAnswers(0);
  HDC page = standin::CreateTestDC(printer);
  GpGraphics* graphics = Graphics(page, SmoothingModeNone);
  // A strip over columns 1 and 2, from the top row to past the last one.
  const Shape strip = Polygon({{1, 0}, {3, 0}, {3, kTall}, {1, kTall}});
  GpPath* path = nullptr;
  ASSERT_EQ(GdipCreatePath2(strip.points.data(), strip.types.data(), 4, FillModeAlternate, &path), Ok);
  GpSolidFill* brush = nullptr;
  ASSERT_EQ(GdipCreateSolidFill(kInk, &brush), Ok);
  EXPECT_EQ(GdipFillPath(graphics, brush, path), Ok);
  // The rows on either side of 32767 and the last row must all be drawn, and columns 0 and 3 must
  // stay paper.
  for (int y : {0, 32766, 32767, kTall - 1})
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(standin::DCPixel(page, x, y) & 0xFFFFFF, x >= 1 && x < 3 ? kInk & 0xFFFFFF : kPaper) << x << "," << y;
  EXPECT_EQ(GdipDeleteBrush(brush), Ok);
  EXPECT_EQ(GdipDeletePath(path), Ok);
  EXPECT_EQ(GdipDeleteGraphics(graphics), Ok);
  DeleteDC(page);
}

TEST_F(GdiplusPathTest, DashesTooManyToDrawAreDrawnSolid) {
  gditest::MemoryDC dc(kSize, 8, kPaper);
  GpGraphics* graphics = Graphics(dc.dc, SmoothingModeNone);
  GpPen* pen = nullptr;
  ASSERT_EQ(GdipCreatePen1(kInk, 1, UnitPixel, &pen), Ok);
  // One pixel on, one off: a period of 2 pixels.
  const REAL dashes[2] = {1, 1};
  ASSERT_EQ(GdipSetPenDashArray(pen, dashes, 2), Ok);
  // Two million dashes along the line; the visible part is solid.
  EXPECT_EQ(GdipSetPixelOffsetMode(graphics, PixelOffsetModeNone), Ok);
  // The line is about 4,000,040 pixels long, so the pattern repeats about two million times,
  // nearly all of it off the surface.
  EXPECT_EQ(GdipDrawLineI(graphics, pen, -4000000, 3, 40, 3), Ok);
  for (int x = 0; x < 40; ++x) EXPECT_EQ(dc.At(x, 3), kInk & 0xFFFFFF) << x;
  EXPECT_EQ(GdipDeletePen(pen), Ok);
  EXPECT_EQ(GdipDeleteGraphics(graphics), Ok);
}

TEST_F(GdiplusPathTest, WhatCannotBeDrawnIsRefused) {
  // These points serve every path below; only the types, count or fill mode change.
  const PointF points[4] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}};
  const BYTE lines[4] = {PathPointTypeStart, PathPointTypeLine, PathPointTypeLine, PathPointTypeLine};
  // A start and only two Bezier points, where a cubic segment needs three.
  const BYTE short_bezier[3] = {PathPointTypeStart, PathPointTypeBezier, PathPointTypeBezier};
  // 2 is none of GDI+'s start (0), line (1) or Bezier (3) types.
  const BYTE unknown[2] = {PathPointTypeStart, 2};
  const PointF not_a_number[2] = {{0, 0}, {std::numeric_limits<float>::quiet_NaN(), 1}};
  // A non-null value beforehand shows that a refused creation writes nullptr.
  GpPath* path = reinterpret_cast<GpPath*>(1);
  EXPECT_EQ(GdipCreatePath2(points, short_bezier, 3, FillModeAlternate, &path), InvalidParameter);
  EXPECT_EQ(path, nullptr);
  EXPECT_EQ(GdipCreatePath2(points, unknown, 2, FillModeAlternate, &path), InvalidParameter);
  EXPECT_EQ(GdipCreatePath2(not_a_number, lines, 2, FillModeAlternate, &path), InvalidParameter);
  EXPECT_EQ(GdipCreatePath2(points, lines, -1, FillModeAlternate, &path), InvalidParameter);
  // FillMode has only alternate (0) and winding (1).
  EXPECT_EQ(GdipCreatePath2(points, lines, 4, static_cast<FillMode>(2), &path), InvalidParameter);
  ASSERT_EQ(GdipCreatePath2(points, lines, 4, FillModeWinding, &path), Ok);
  EXPECT_EQ(GdipSetPathFillMode(path, static_cast<FillMode>(5)), InvalidParameter);

  GpPen* pen = nullptr;
  EXPECT_EQ(GdipCreatePen1(kInk, -1, UnitWorld, &pen), InvalidParameter);
  EXPECT_EQ(GdipCreatePen1(kInk, 1, UnitPoint, &pen), NotImplemented);
  // Both refused creations leave pen null.
  EXPECT_EQ(pen, nullptr);
  ASSERT_EQ(GdipCreatePen1(kInk, 1, UnitWorld, &pen), Ok);
  // A gap of 0 is refused, as is an empty array.
  const REAL zero_gap[2] = {3, 0};
  EXPECT_EQ(GdipSetPenDashArray(pen, zero_gap, 2), InvalidParameter);
  EXPECT_EQ(GdipSetPenDashArray(pen, zero_gap, 0), InvalidParameter);
  EXPECT_EQ(GdipSetPenLineCap197819(pen, LineCapTriangle, LineCapTriangle, DashCapFlat), NotImplemented);
  // Differing start and end caps are refused even when each cap alone is supported.
  EXPECT_EQ(GdipSetPenLineCap197819(pen, LineCapRound, LineCapFlat, DashCapFlat), NotImplemented);
  // LineJoin runs only from miter (0) to miter-clipped (3).
  EXPECT_EQ(GdipSetPenLineJoin(pen, static_cast<LineJoin>(7)), InvalidParameter);
  EXPECT_EQ(GdipSetSmoothingMode(nullptr, SmoothingModeNone), InvalidParameter);

  // Objects are told apart by kind.
  EXPECT_EQ(GdipDeleteBrush(reinterpret_cast<GpBrush*>(pen)), InvalidParameter);
  EXPECT_EQ(GdipDeletePen(reinterpret_cast<GpPen*>(path)), InvalidParameter);
  EXPECT_EQ(GdipDeletePen(pen), Ok);
  EXPECT_EQ(GdipDeletePath(path), Ok);
  // A second delete of the same path is refused.
  EXPECT_EQ(GdipDeletePath(path), InvalidParameter);
}

TEST_F(GdiplusPathTest, TheTraceShowsPathsAndPens) {
  const PointF points[3] = {{-5, 2}, {7, 9}, {1, -3}};
  const BYTE types[3] = {PathPointTypeStart, PathPointTypeLine, PathPointTypeLine | PathPointTypeCloseSubpath};
  GpPath* path = nullptr;
  // Points (-5, 2), (7, 9) and (1, -3) give x from -5 to 7 and y from -3 to 9, so the trace shows
  // the count 3, the fill mode 1, then the bounds -5, -3, 7, 9; the close flag does not appear.
  ASSERT_EQ(GdipCreatePath2(points, types, 3, FillModeWinding, &path), Ok);
  GpPen* pen = nullptr;
  // The trace writes the colour in hex, the width 1.5, and the unit as 0, UnitWorld's value.
  ASSERT_EQ(GdipCreatePen1(0xFF112233, 1.5f, UnitWorld, &pen), Ok);
  const REAL dashes[4] = {5, 1, 0.5f, 2};
  EXPECT_EQ(GdipSetPenDashArray(pen, dashes, 4), Ok);
  EXPECT_EQ(GdipDeletePen(pen), Ok);
  EXPECT_EQ(GdipDeletePath(path), Ok);
  const std::vector<std::string> expected = {"GdipCreatePath2(3,1;-5,-3,7,9)", "GdipCreatePen1(0xff112233,1.5,0)",
                                             "GdipSetPenDashArray(4;5,1,0.5,2)", "GdipDeletePen()", "GdipDeletePath()"};
  // The trace holds exactly these calls, in order, because SetUp cleared it.
  EXPECT_EQ(standin::GdiplusTrace(), expected);
}

}  // namespace
