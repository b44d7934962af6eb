// GDI paths: brackets that record figures, fills by both fill modes, strokes of extended pens (widths, caps,
// joins, user dashes), widened paths and clip paths, checked against cairo's own rendering of the same figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cairo_reference.h"
#include "gdi_fixture.h"
#include "gdi_mask_rows.h"
#include "gdi_path.h"
#include "standin/cairo_long_stroke.h"
#include "standin/gdi.h"
#include "tvisa/tv_isa.h"
#include "windows.h"

namespace {

using gditest::MemoryDC;

constexpr int kSize = 64;
constexpr uint32_t kPaper = 0xFFFFFF;
constexpr uint32_t kInk = 0x2040C0;  // 0x00RRGGBB

// A figure: its points and whether it closes; Bézier figures give three points per segment after the first.
struct Figure {
  std::vector<POINT> points;
  bool closed = true;
  bool bezier = false;
};

// Records the figures into the context's path bracket.
void Record(HDC dc, const std::vector<Figure>& figures) {
  ASSERT_TRUE(BeginPath(dc));
  for (const Figure& f : figures) {
    MoveToEx(dc, f.points[0].x, f.points[0].y, nullptr);
    if (f.bezier) {
      PolyBezierTo(dc, f.points.data() + 1, static_cast<DWORD>(f.points.size() - 1));
    } else {
      for (size_t i = 1; i < f.points.size(); ++i) LineTo(dc, f.points[i].x, f.points[i].y);
    }
    if (f.closed) CloseFigure(dc);
  }
  ASSERT_TRUE(EndPath(dc));
}

// The same figures for cairo, in GDI's pixel grid (pixel centres on whole coordinates).
void Trace(cairo_t* cr, const std::vector<Figure>& figures) {
  cairo_translate(cr, 0.5, 0.5);
  for (const Figure& f : figures) {
    cairo_move_to(cr, f.points[0].x, f.points[0].y);
    if (f.bezier) {
      for (size_t i = 1; i + 3 <= f.points.size(); i += 3)
        cairo_curve_to(cr, f.points[i].x, f.points[i].y, f.points[i + 1].x, f.points[i + 1].y, f.points[i + 2].x,
                       f.points[i + 2].y);
    } else {
      for (size_t i = 1; i < f.points.size(); ++i) cairo_line_to(cr, f.points[i].x, f.points[i].y);
    }
    if (f.closed) cairo_close_path(cr);
  }
}

std::vector<uint32_t> Pixels(HDC dc) {
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  EXPECT_TRUE(standin::ReadDCPixels(dc, &w, &h, &pixels));
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

COLORREF Ref(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// A geometric pen of the style's cap and join bits, width and dashes.
HPEN GeometricPen(DWORD style, DWORD width, const std::vector<DWORD>& dashes = {}) {
  const LOGBRUSH brush = {BS_SOLID, Ref(kInk), 0};
  if (!dashes.empty()) style |= PS_USERSTYLE;
  return ExtCreatePen(PS_GEOMETRIC | style, width, &brush, static_cast<DWORD>(dashes.size()),
                      dashes.empty() ? nullptr : dashes.data());
}

// Strokes each dash of the pattern along the figures alone, as cairo draws it: the figures with a pattern of that
// dash and a gap longer than they are, until a dash starts past `longest` (an odd pattern repeats with its dashes
// and gaps swapped). Where dashes come within a pixel of one another, cairo's aliased stroke of them all in one
// outline runs them together; these are each their own.
void StrokeDashesAlone(cairo_t* cr, const std::vector<Figure>& figures, const std::vector<DWORD>& pattern,
                       double longest) {
  double start = 0;
  for (size_t entry = 0; start < longest; entry += 2) {
    const double dash[2] = {double(pattern[entry % pattern.size()]), 2 * longest};
    for (const Figure& f : figures) {
      cairo_save(cr);
      Trace(cr, {f});
      cairo_set_dash(cr, dash, 2, dash[0] + dash[1] - start);
      cairo_stroke(cr);
      cairo_restore(cr);
    }
    start += dash[0] + pattern[(entry + 1) % pattern.size()];
  }
}

const Figure kSquare = {{{10, 10}, {40, 10}, {40, 40}, {10, 40}}};
const Figure kTriangle = {{{5, 50}, {32, 4}, {60, 58}}};
const Figure kStar = {{{32, 2}, {50, 60}, {3, 22}, {61, 22}, {14, 60}}};
const Figure kCircle = {{{32, 8}, {45, 8}, {56, 19}, {56, 32}, {56, 45}, {45, 56}, {32, 56}, {19, 56}, {8, 45},
                         {8, 32}, {8, 19}, {19, 8}, {32, 8}},
                        true,
                        true};
const Figure kInner = {{{20, 20}, {30, 20}, {30, 30}, {20, 30}}};

TEST(GdiPath, FilledPathsCoverThePixelsCairoFills) {
  struct Case {
    const char* name;
    std::vector<Figure> figures;
    int mode;
  } cases[] = {
      {"square", {kSquare}, ALTERNATE},
      {"triangle", {kTriangle}, WINDING},
      {"star, alternate", {kStar}, ALTERNATE},
      {"star, winding", {kStar}, WINDING},
      {"circle of Béziers", {kCircle}, ALTERNATE},
      {"square with a hole", {kSquare, kInner}, ALTERNATE},
      {"square over a square", {kSquare, kInner}, WINDING},
  };
  for (const Case& c : cases) {
    MemoryDC dc(kSize, kSize, kPaper);
    HBRUSH brush = CreateSolidBrush(Ref(kInk));
    HGDIOBJ previous = SelectObject(dc.dc, brush);
    EXPECT_EQ(SetPolyFillMode(dc.dc, c.mode), ALTERNATE) << c.name;
    Record(dc.dc, c.figures);
    ASSERT_TRUE(FillPath(dc.dc)) << c.name;
    SelectObject(dc.dc, previous);
    DeleteObject(brush);
    const std::vector<uint32_t> expected = cairotest::Render(kSize, kSize, kPaper, false, [&](cairo_t* cr) {
      Trace(cr, c.figures);
      cairo_set_fill_rule(cr, c.mode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
      cairotest::SetColour(cr, kInk);
      cairo_fill(cr);
    });
    const cairotest::Comparison result = cairotest::Compare(Pixels(dc.dc), expected, kSize, kSize, kPaper, 0);
    EXPECT_TRUE(result.Matches()) << c.name << ": " << result.inner << " pixels, first " << result.first;
    EXPECT_GT(result.covered, 50) << c.name;
    EXPECT_LT(result.edge, result.covered / 4 + 8) << c.name;
  }
  // Whole coordinates fill exactly: the square covers 30 x 30 pixels from (10, 10).
  MemoryDC dc(kSize, kSize, kPaper);
  HBRUSH brush = CreateSolidBrush(Ref(kInk));
  HGDIOBJ previous = SelectObject(dc.dc, brush);
  Record(dc.dc, {kSquare});
  ASSERT_TRUE(FillPath(dc.dc));
  SelectObject(dc.dc, previous);
  DeleteObject(brush);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      ASSERT_EQ(dc.At(x, y), x >= 10 && x < 40 && y >= 10 && y < 40 ? kInk : kPaper) << x << "," << y;
}

TEST(GdiPath, StrokesFollowThePenWidthCapsJoinsAndDashes) {
  const Figure zigzag = {{{8, 50}, {20, 12}, {34, 50}, {48, 12}, {58, 40}}, false};
  struct Case {
    const char* name;
    Figure figure;
    DWORD style;
    DWORD width;
    std::vector<DWORD> dashes;
    cairo_line_cap_t cap;
    cairo_line_join_t join;
  } cases[] = {
      {"flat ends, miter joins", zigzag, PS_ENDCAP_FLAT | PS_JOIN_MITER, 5, {}, CAIRO_LINE_CAP_BUTT,
       CAIRO_LINE_JOIN_MITER},
      {"square ends, bevel joins", zigzag, PS_ENDCAP_SQUARE | PS_JOIN_BEVEL, 7, {}, CAIRO_LINE_CAP_SQUARE,
       CAIRO_LINE_JOIN_BEVEL},
      {"round ends and joins", zigzag, PS_ENDCAP_ROUND | PS_JOIN_ROUND, 6, {}, CAIRO_LINE_CAP_ROUND,
       CAIRO_LINE_JOIN_ROUND},
      {"closed square", kSquare, PS_ENDCAP_FLAT | PS_JOIN_MITER, 4, {}, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER},
      {"dashes", zigzag, PS_ENDCAP_FLAT | PS_JOIN_MITER, 3, {6, 3, 2, 3}, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER},
      {"round dashes", kCircle, PS_ENDCAP_ROUND | PS_JOIN_ROUND, 4, {1, 8}, CAIRO_LINE_CAP_ROUND,
       CAIRO_LINE_JOIN_ROUND},
  };
  for (const Case& c : cases) {
    MemoryDC dc(kSize, kSize, kPaper);
    HPEN pen = GeometricPen(c.style, c.width, c.dashes);
    ASSERT_NE(pen, nullptr) << c.name;
    HGDIOBJ previous = SelectObject(dc.dc, pen);
    Record(dc.dc, {c.figure});
    ASSERT_TRUE(StrokePath(dc.dc)) << c.name;
    SelectObject(dc.dc, previous);
    DeleteObject(pen);
    const std::vector<uint32_t> expected = cairotest::Render(kSize, kSize, kPaper, false, [&](cairo_t* cr) {
      cairo_set_line_width(cr, c.width);
      cairo_set_line_cap(cr, c.cap);
      cairo_set_line_join(cr, c.join);
      cairotest::SetColour(cr, kInk);
      if (!c.dashes.empty()) {
        StrokeDashesAlone(cr, {c.figure}, c.dashes, 300);
        return;
      }
      Trace(cr, {c.figure});
      cairo_stroke(cr);
    });
    const cairotest::Comparison result = cairotest::Compare(Pixels(dc.dc), expected, kSize, kSize, kPaper, 0);
    EXPECT_TRUE(result.Matches()) << c.name << ": " << result.inner << " pixels, first " << result.first;
    EXPECT_GT(result.covered, 40) << c.name;
  }
}

TEST(GdiPath, OnePixelPensStrokeAsLineToDraws) {
  MemoryDC stroked(kSize, kSize, kPaper), lines(kSize, kSize, kPaper);
  HPEN pen = CreatePen(PS_SOLID, 1, Ref(kInk));
  HGDIOBJ previous = SelectObject(stroked.dc, pen);
  Record(stroked.dc, {kTriangle});
  ASSERT_TRUE(StrokePath(stroked.dc));
  SelectObject(stroked.dc, previous);
  previous = SelectObject(lines.dc, pen);
  MoveToEx(lines.dc, 5, 50, nullptr);
  LineTo(lines.dc, 32, 4);
  LineTo(lines.dc, 60, 58);
  LineTo(lines.dc, 5, 50);
  SelectObject(lines.dc, previous);
  DeleteObject(pen);
  EXPECT_EQ(Pixels(stroked.dc), Pixels(lines.dc));
}

TEST(GdiPath, LinesReachingFarOffTheSurfaceDrawTheirVisiblePixels) {
  // The pixels a one-pixel line passes, walked whole (the last point left out).
  auto walk = [](int64_t x0, int64_t y0, int64_t x1, int64_t y1, std::vector<uint32_t>* page) {
    const int64_t dx = std::llabs(x1 - x0), dy = -std::llabs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int64_t err = dx + dy, x = x0, y = y0;
    for (int64_t i = 0; i < std::max(dx, -dy); ++i) {
      if (x >= 0 && y >= 0 && x < kSize && y < kSize) (*page)[static_cast<size_t>(y * kSize + x)] = kInk;
      const int64_t e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y += sy;
      }
    }
  };
  const int lines[][4] = {{-300000, -150001, 40, 21},   {70, 3, -200003, 90001},   {5, -400000, 40, 300000},
                          {-1000, 30, 1000, 33},        {63, 63, -7000000, -3}};
  for (const auto& l : lines) {
    MemoryDC dc(kSize, kSize, kPaper);
    HPEN pen = CreatePen(PS_SOLID, 1, Ref(kInk));
    HGDIOBJ previous = SelectObject(dc.dc, pen);
    MoveToEx(dc.dc, l[0], l[1], nullptr);
    ASSERT_TRUE(LineTo(dc.dc, l[2], l[3]));
    SelectObject(dc.dc, previous);
    DeleteObject(pen);
    std::vector<uint32_t> expected(kSize * kSize, kPaper);
    walk(l[0], l[1], l[2], l[3], &expected);
    EXPECT_EQ(Pixels(dc.dc), expected) << l[0] << "," << l[1] << " to " << l[2] << "," << l[3];
  }
  // A line billions of pixels long takes no longer than its visible part.
  MemoryDC dc(kSize, kSize, kPaper);
  MoveToEx(dc.dc, -2000000000, -1000000000, nullptr);
  EXPECT_TRUE(LineTo(dc.dc, 2000000000, 1000000003));
  const std::vector<uint32_t> page = Pixels(dc.dc);
  EXPECT_EQ(std::count(page.begin(), page.end(), 0x000000u), kSize);
}

TEST(GdiPath, APathIsUsedOnceAndOnlyWhenFinished) {
  MemoryDC dc(kSize, kSize, kPaper);
  HBRUSH brush = CreateSolidBrush(Ref(kInk));
  HGDIOBJ previous = SelectObject(dc.dc, brush);
  // Nothing recorded yet, or the bracket still open: no path to fill.
  SetLastError(0);
  EXPECT_FALSE(FillPath(dc.dc));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CAN_NOT_COMPLETE));
  EXPECT_FALSE(CloseFigure(dc.dc));
  ASSERT_TRUE(BeginPath(dc.dc));
  MoveToEx(dc.dc, 10, 10, nullptr);
  LineTo(dc.dc, 50, 10);
  LineTo(dc.dc, 50, 50);
  EXPECT_FALSE(StrokePath(dc.dc));
  // Lines drawn into the bracket are recorded, not drawn.
  EXPECT_EQ(dc.At(30, 10), kPaper);
  ASSERT_TRUE(EndPath(dc.dc));
  EXPECT_FALSE(EndPath(dc.dc));
  ASSERT_TRUE(FillPath(dc.dc));
  EXPECT_EQ(dc.At(45, 20), kInk);  // the open figure is filled as if closed
  EXPECT_EQ(dc.At(20, 45), kPaper);
  // The fill took the path.
  EXPECT_FALSE(FillPath(dc.dc));
  // A new bracket starts an empty path; an empty path fills nothing.
  ASSERT_TRUE(BeginPath(dc.dc));
  ASSERT_TRUE(EndPath(dc.dc));
  EXPECT_TRUE(FillPath(dc.dc));
  // Bézier segments come in threes.
  EXPECT_FALSE(PolyBezierTo(dc.dc, kCircle.points.data(), 2));
  SelectObject(dc.dc, previous);
  DeleteObject(brush);
}

TEST(GdiPath, ClipPathsLimitWhatIsDrawnAfterThem) {
  const RECT all = {0, 0, kSize, kSize};
  HBRUSH ink = CreateSolidBrush(Ref(kInk));
  struct Case {
    const char* name;
    int mode;
    bool widened;
    bool clipFirst;  // a rectangle clip before the path's
  } cases[] = {
      {"and", RGN_AND, false, false},
      {"and with a rectangle", RGN_AND, false, true},
      {"diff", RGN_DIFF, false, false},
      {"copy over a rectangle", RGN_COPY, false, true},
      {"widened", RGN_AND, true, false},
  };
  for (const Case& c : cases) {
    MemoryDC dc(kSize, kSize, kPaper);
    if (c.clipFirst) IntersectClipRect(dc.dc, 0, 0, 32, kSize);
    HPEN pen = GeometricPen(PS_ENDCAP_FLAT | PS_JOIN_MITER, 6);
    HGDIOBJ previous = SelectObject(dc.dc, pen);
    SetPolyFillMode(dc.dc, WINDING);
    Record(dc.dc, {kStar});
    if (c.widened) {
      ASSERT_TRUE(WidenPath(dc.dc)) << c.name;
    }
    ASSERT_TRUE(SelectClipPath(dc.dc, c.mode)) << c.name;
    SelectObject(dc.dc, previous);
    DeleteObject(pen);
    EXPECT_FALSE(FillPath(dc.dc)) << c.name;  // the clip took the path
    FillRect(dc.dc, &all, ink);
    const std::vector<uint32_t> expected = cairotest::Render(kSize, kSize, kPaper, false, [&](cairo_t* cr) {
      Trace(cr, {kStar});
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
      if (c.widened) {
        cairo_set_line_width(cr, 6);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        cairotest::SetColour(cr, kInk);
        cairo_stroke(cr);
      } else if (c.mode == RGN_DIFF) {
        // Everything but the star.
        cairo_identity_matrix(cr);
        cairotest::SetColour(cr, kInk);
        cairo_paint(cr);
        cairotest::SetColour(cr, kPaper);
        cairo_fill(cr);
      } else {
        cairo_clip(cr);
        cairo_identity_matrix(cr);
        if (c.clipFirst && c.mode == RGN_AND) {
          cairo_rectangle(cr, 0, 0, 32, kSize);
          cairo_clip(cr);
        }
        cairotest::SetColour(cr, kInk);
        cairo_paint(cr);
      }
    });
    const cairotest::Comparison result = cairotest::Compare(Pixels(dc.dc), expected, kSize, kSize, kPaper, 0);
    EXPECT_TRUE(result.Matches()) << c.name << ": " << result.inner << " pixels, first " << result.first;
    EXPECT_GT(result.covered, 100) << c.name;
  }
  DeleteObject(ink);
}

TEST(GdiPath, DashedExtendedPensDrawLinesInDashes) {
  MemoryDC dc(kSize, 8, kPaper);
  HPEN pen = GeometricPen(PS_ENDCAP_FLAT | PS_JOIN_MITER, 1, {4, 2});
  HGDIOBJ previous = SelectObject(dc.dc, pen);
  MoveToEx(dc.dc, 0, 3, nullptr);
  ASSERT_TRUE(LineTo(dc.dc, 30, 3));
  SelectObject(dc.dc, previous);
  DeleteObject(pen);
  for (int x = 0; x < 34; ++x)
    EXPECT_EQ(dc.At(x, 3), x < 30 && x % 6 < 4 ? kInk : kPaper) << x;
  EXPECT_EQ(dc.At(1, 2), kPaper);
  EXPECT_EQ(dc.At(1, 4), kPaper);
}

TEST(GdiPath, DashesTooManyToDrawAreDrawnSolid) {
  // A million dashes of a pixel along a line four million pixels long: the visible part is solid.
  MemoryDC dc(kSize, 8, kPaper);
  HPEN pen = GeometricPen(PS_ENDCAP_FLAT | PS_JOIN_MITER, 1, {1, 1});
  HGDIOBJ previous = SelectObject(dc.dc, pen);
  MoveToEx(dc.dc, -4000000, 3, nullptr);
  ASSERT_TRUE(LineTo(dc.dc, 40, 3));
  SelectObject(dc.dc, previous);
  DeleteObject(pen);
  for (int x = 0; x < 40; ++x) EXPECT_EQ(dc.At(x, 3), kInk) << x;
}

// Each figure of a stroked path is stroked as it would be alone: no other figure (a line of no length, a slanted
// line, a corner with a short arm, a curve) changes how it is drawn, and dashes drawn as figures of their own keep
// their gaps of one pixel, whatever the pen, across, down and aslant. Against the figures each stroked alone, with the
// gaps along the dashes across and down counted; stroked whole, and in the pieces a long stroke is cut into.
TEST(GdiPath, EachFigureOfAStrokeIsDrawnAsItWouldBeAlone) {
  // Dashes across row 10 and down column 52, with gaps of one pixel.
  const std::vector<std::pair<int, int>> across = {{12, 15}, {16, 20}, {21, 23}, {24, 27}, {28, 29}, {30, 31}, {32, 34}};
  const std::vector<std::pair<int, int>> down = {{14, 17}, {18, 22}, {23, 24}, {25, 28}, {29, 30}};
  std::vector<Figure> dashes;
  for (const auto& d : across) dashes.push_back({{{d.first, 10}, {d.second, 10}}, false});
  for (const auto& d : down) dashes.push_back({{{52, d.first}, {52, d.second}}, false});
  // Dashes a pixel apart along a line that falls a pixel in 8.
  std::vector<Figure> aslant;
  for (int x = 4; x < 40; x += 9) aslant.push_back({{{x, 22 + x / 8}, {x + 8, 23 + x / 8}}, false});
  const struct Other {
    const char* name;
    std::vector<Figure> figures;
  } others[] = {
      {"alone", {}},
      {"with a line of no length", {{{{40, 50}, {40, 50}}, false}}},
      {"with a slanted line", {{{{6, 44}, {30, 58}}, false}}},
      {"with a corner of a short arm", {{{{8, 36}, {30, 36}, {30, 37}}, false}}},
      {"with a curve", {{{{36, 40}, {44, 60}, {56, 30}, {60, 56}}, false, true}}},
      {"with dashes aslant", aslant},
      {"between a slanted line and a line of no length", {{{{6, 44}, {30, 58}}, false}, {{{40, 50}, {40, 50}}, false}}},
  };
  const struct Pen {
    const char* name;
    DWORD style;
    DWORD width;
  } pens[] = {
      {"1, miter joins", PS_ENDCAP_FLAT | PS_JOIN_MITER, 1}, {"2, miter joins", PS_ENDCAP_FLAT | PS_JOIN_MITER, 2},
      {"3, miter joins", PS_ENDCAP_FLAT | PS_JOIN_MITER, 3}, {"3, round joins", PS_ENDCAP_FLAT | PS_JOIN_ROUND, 3},
      {"2, bevel joins", PS_ENDCAP_FLAT | PS_JOIN_BEVEL, 2},
  };
  auto stroke = [](HDC dc, DWORD style, DWORD width, const std::vector<Figure>& figures) {
    HPEN pen = GeometricPen(style, width);
    HGDIOBJ previous = SelectObject(dc, pen);
    Record(dc, figures);
    EXPECT_TRUE(StrokePath(dc));
    SelectObject(dc, previous);
    DeleteObject(pen);
  };
  // Stroked whole, and as a long stroke is, in pieces of a few segments.
  for (bool pieces : {false, true}) {
    for (const Pen& pen : pens) {
      for (const Other& other : others) {
        const std::string name = std::string("pen ") + pen.name + ", " + other.name + (pieces ? ", in pieces" : "");
        std::vector<Figure> figures = dashes;
        figures.insert(figures.end(), other.figures.begin(), other.figures.end());
        MemoryDC together(kSize, kSize, kPaper), apart(kSize, kSize, kPaper);
        if (pieces) standin::SetStrokePiecesForTesting(3, 3);
        stroke(together.dc, pen.style, pen.width, figures);
        standin::SetStrokePiecesForTesting(0, 0);
        for (const Figure& f : figures) stroke(apart.dc, pen.style, pen.width, {f});
        int differing = 0;
        for (int y = 0; y < kSize; ++y)
          for (int x = 0; x < kSize; ++x) differing += together.At(x, y) != apart.At(x, y);
        EXPECT_EQ(differing, 0) << name;
        // The runs of ink along the dashes: one a dash.
        int runs_across = 0, runs_down = 0;
        for (int t = 8; t < 38; ++t) {
          runs_across += together.At(t, 10) == kInk && together.At(t - 1, 10) != kInk;
          runs_down += together.At(52, t) == kInk && together.At(52, t - 1) != kInk;
        }
        EXPECT_EQ(runs_across, static_cast<int>(across.size())) << name;
        EXPECT_EQ(runs_down, static_cast<int>(down.size())) << name;
      }
    }
  }
}

// The pen's own dashes keep their gaps of one pixel along a line aslant, a polyline and a curve, whatever the pen's
// width, caps and joins: against each of the dashes stroked by cairo alone, and, with flat ends, unlike the figures
// stroked solid.
TEST(GdiPath, DashesOfThePenKeepTheirGapsOfAPixelAlongAnyLine) {
  const std::vector<Figure> figures = {
      {{{4, 4}, {60, 11}}, false},                      // a line aslant
      {{{4, 20}, {30, 23}, {60, 19}, {60, 31}}, false},  // a polyline, aslant and down
      {{{4, 50}, {24, 34}, {40, 64}, {61, 45}}, false, true},
  };
  const struct Pen {
    const char* name;
    DWORD style;
    DWORD width;
    cairo_line_join_t join;
    cairo_line_cap_t cap;
  } pens[] = {
      {"1, miter joins", PS_ENDCAP_FLAT | PS_JOIN_MITER, 1, CAIRO_LINE_JOIN_MITER, CAIRO_LINE_CAP_BUTT},
      {"2, bevel joins", PS_ENDCAP_FLAT | PS_JOIN_BEVEL, 2, CAIRO_LINE_JOIN_BEVEL, CAIRO_LINE_CAP_BUTT},
      {"3, round joins", PS_ENDCAP_FLAT | PS_JOIN_ROUND, 3, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_CAP_BUTT},
      {"2, square ends", PS_ENDCAP_SQUARE | PS_JOIN_MITER, 2, CAIRO_LINE_JOIN_MITER, CAIRO_LINE_CAP_SQUARE},
  };
  const std::vector<std::vector<DWORD>> patterns = {{1, 1}, {2, 1}, {3, 1}, {2, 1, 1}, {1, 3}};
  for (const Pen& pen : pens) {
    for (const std::vector<DWORD>& pattern : patterns) {
      std::string name = std::string("pen ") + pen.name + ", pattern";
      for (DWORD entry : pattern) name += " " + std::to_string(entry);
      for (bool dashed : {true, false}) {
        MemoryDC dc(kSize, kSize, kPaper);
        HPEN gdiPen = GeometricPen(pen.style, pen.width, dashed ? pattern : std::vector<DWORD>{});
        HGDIOBJ previous = SelectObject(dc.dc, gdiPen);
        Record(dc.dc, figures);
        EXPECT_TRUE(StrokePath(dc.dc)) << name;
        SelectObject(dc.dc, previous);
        DeleteObject(gdiPen);
        const std::vector<uint32_t> expected = cairotest::Render(kSize, kSize, kPaper, false, [&](cairo_t* cr) {
          cairo_set_line_width(cr, pen.width);
          cairo_set_line_join(cr, pen.join);
          cairo_set_line_cap(cr, pen.cap);
          cairotest::SetColour(cr, kInk);
          StrokeDashesAlone(cr, figures, pattern, 100);
        });
        int differing = 0;
        const std::vector<uint32_t> drawn = Pixels(dc.dc);
        for (size_t i = 0; i < drawn.size(); ++i) differing += drawn[i] != expected[i];
        if (dashed) {
          EXPECT_EQ(differing, 0) << name << ": pixels that differ from the dashes stroked one by one";
        } else if (pen.cap == CAIRO_LINE_CAP_BUTT) {
          EXPECT_GT(differing, 40) << name << ": the dashes stroked one by one differ too little from a solid stroke";
        }
      }
    }
  }
}

TEST(GdiPath, ExtendedPensKeepTheirDescription) {
  // Dash lengths are 32-bit counts; the brush's hatch field is as wide as a pointer.
  static_assert(sizeof(DWORD) == 4, "dash entries are 32-bit");
  static_assert(sizeof(LOGBRUSH::lbHatch) == sizeof(void*), "lbHatch is pointer-sized");
  static_assert(offsetof(EXTLOGPEN, elpStyleEntry) == 28, "the style entries follow the pointer-sized hatch");
  const std::vector<DWORD> dashes = {5, 3, 0xFFFFFFF0u};
  HPEN pen = GeometricPen(PS_ENDCAP_SQUARE | PS_JOIN_BEVEL, 9, dashes);
  ASSERT_NE(pen, nullptr);
  EXPECT_EQ(GetObjectType(pen), static_cast<DWORD>(OBJ_EXTPEN));
  const int size = GetObjectW(pen, 0, nullptr);
  EXPECT_EQ(size, static_cast<int>(offsetof(EXTLOGPEN, elpStyleEntry) + 3 * sizeof(DWORD)));
  std::vector<unsigned char> buffer(static_cast<size_t>(size));
  EXPECT_EQ(GetObjectW(pen, size - 1, buffer.data()), 0);
  ASSERT_EQ(GetObjectW(pen, size, buffer.data()), size);
  const EXTLOGPEN* described = reinterpret_cast<const EXTLOGPEN*>(buffer.data());
  EXPECT_EQ(described->elpPenStyle, static_cast<DWORD>(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_SQUARE | PS_JOIN_BEVEL));
  EXPECT_EQ(described->elpWidth, 9u);
  EXPECT_EQ(described->elpColor, Ref(kInk));
  ASSERT_EQ(described->elpNumEntries, 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(described->elpStyleEntry[i], dashes[i]);
  DeleteObject(pen);

  const LOGBRUSH solid = {BS_SOLID, 0, 0};
  const LOGBRUSH none = {BS_NULL, 0, 0};
  const DWORD one = 1, zero = 0;
  const DWORD many[17] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  struct Case {
    const char* name;
    DWORD style;
    DWORD width;
    const LOGBRUSH* brush;
    DWORD count;
    const DWORD* entries;
    DWORD error;  // 0: made
  } cases[] = {
      {"geometric solid", PS_GEOMETRIC | PS_ENDCAP_FLAT, 3, &solid, 0, nullptr, 0},
      {"geometric null brush", PS_GEOMETRIC, 3, &none, 0, nullptr, 0},
      {"cosmetic", PS_COSMETIC | PS_SOLID, 1, &solid, 0, nullptr, 0},
      {"cosmetic alternate", PS_COSMETIC | PS_ALTERNATE, 1, &solid, 0, nullptr, 0},
      {"cosmetic two wide", PS_COSMETIC, 2, &solid, 0, nullptr, ERROR_INVALID_PARAMETER},
      {"no brush", PS_GEOMETRIC, 3, nullptr, 0, nullptr, ERROR_INVALID_PARAMETER},
      {"user style without entries", PS_GEOMETRIC | PS_USERSTYLE, 3, &solid, 0, nullptr, ERROR_INVALID_PARAMETER},
      {"user style of zero length", PS_GEOMETRIC | PS_USERSTYLE, 3, &solid, 1, &zero, ERROR_INVALID_PARAMETER},
      {"seventeen entries", PS_GEOMETRIC | PS_USERSTYLE, 3, &solid, 17, many, ERROR_INVALID_PARAMETER},
      {"sixteen entries", PS_GEOMETRIC | PS_USERSTYLE, 3, &solid, 16, many, 0},
      {"entries without user style", PS_GEOMETRIC, 3, &solid, 1, &one, ERROR_INVALID_PARAMETER},
      {"unknown end cap", PS_GEOMETRIC | 0x300, 3, &solid, 0, nullptr, ERROR_INVALID_PARAMETER},
      {"geometric dots", PS_GEOMETRIC | PS_DOT, 3, &solid, 0, nullptr, ERROR_NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    HPEN made = ExtCreatePen(c.style, c.width, c.brush, c.count, c.entries);
    EXPECT_EQ(made != nullptr, c.error == 0) << c.name;
    if (made) {
      DeleteObject(made);
    } else {
      EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
  }
}

TEST(GdiPath, FillModeAndMiterLimitAreSavedContextState) {
  MemoryDC dc(4, 4, 0);
  EXPECT_EQ(SetPolyFillMode(dc.dc, WINDING), ALTERNATE);
  EXPECT_EQ(SetPolyFillMode(dc.dc, 3), 0);
  FLOAT old = 0;
  EXPECT_TRUE(SetMiterLimit(dc.dc, 4.0f, &old));
  EXPECT_EQ(old, 10.0f);
  EXPECT_FALSE(SetMiterLimit(dc.dc, 0.5f, &old));
  const int level = SaveDC(dc.dc);
  EXPECT_EQ(SetPolyFillMode(dc.dc, ALTERNATE), WINDING);
  EXPECT_TRUE(SetMiterLimit(dc.dc, 2.0f, &old));
  EXPECT_EQ(old, 4.0f);
  ASSERT_TRUE(RestoreDC(dc.dc, level));
  EXPECT_EQ(SetPolyFillMode(dc.dc, ALTERNATE), WINDING);
  EXPECT_TRUE(SetMiterLimit(dc.dc, 10.0f, &old));
  EXPECT_EQ(old, 4.0f);
}

TEST(GdiPath, PathsDrawOnPrinterPagesAndMirroredContexts) {
  standin::TestDevice device;
  device.kind = standin::DeviceKind::RasterPrinter;
  device.width = 100;
  device.height = 80;
  HDC printer = standin::CreateTestDC(device);
  ASSERT_NE(printer, nullptr);
  HBRUSH brush = CreateSolidBrush(Ref(kInk));
  HGDIOBJ previous = SelectObject(printer, brush);
  Record(printer, {kSquare});
  ASSERT_TRUE(FillPath(printer));
  SelectObject(printer, previous);
  EXPECT_EQ(standin::DCPixel(printer, 10, 10) & 0xFFFFFF, kInk);
  EXPECT_EQ(standin::DCPixel(printer, 39, 39) & 0xFFFFFF, kInk);
  EXPECT_EQ(standin::DCPixel(printer, 40, 39) & 0xFFFFFF, kPaper);
  DeleteDC(printer);

  // Right to left, the square lands at the mirrored place.
  MemoryDC dc(kSize, kSize, kPaper);
  SetLayout(dc.dc, LAYOUT_RTL);
  previous = SelectObject(dc.dc, brush);
  Record(dc.dc, {kSquare});
  ASSERT_TRUE(FillPath(dc.dc));
  SelectObject(dc.dc, previous);
  DeleteObject(brush);
  EXPECT_EQ(dc.At(kSize - 11, 10), kInk);
  EXPECT_EQ(dc.At(kSize - 40, 39), kInk);
  EXPECT_EQ(dc.At(kSize - 41, 39), kPaper);
  EXPECT_EQ(dc.At(kSize - 10, 10), kPaper);
}

// A memory context holding a 32-bit DIB section whose rows run down or up, its pixels (fourth bytes included)
// filled from a seed.
struct Section {
  Section(int width, int height, bool top_down) {
    dc = CreateCompatibleDC(nullptr);
    gditest::Dib d = gditest::MakeHeader(width, top_down ? -height : height, 32);
    void* bits = nullptr;
    bitmap = CreateDIBSection(dc, d.info(), DIB_RGB_COLORS, &bits, nullptr, 0);
    previous = SelectObject(dc, bitmap);
    std::mt19937 random(7);
    pixels = static_cast<uint32_t*>(bits);
    count = static_cast<size_t>(width) * height;
    // The same pixel at each place whichever way the rows run.
    std::vector<uint32_t> fill(static_cast<size_t>(width) * height);
    for (uint32_t& p : fill) p = static_cast<uint32_t>(random());
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        pixels[static_cast<size_t>(top_down ? y : height - 1 - y) * width + x] = fill[static_cast<size_t>(y) * width + x];
  }
  ~Section() {
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;

  std::vector<uint32_t> Bytes() const { return std::vector<uint32_t>(pixels, pixels + count); }

  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  uint32_t* pixels = nullptr;
  size_t count = 0;
};

// Fills and strokes are drawn in place on top-down 32-bit sections clipped to a rectangle, and through a coverage
// mask otherwise: both leave the same bytes.
TEST(GdiPath, EveryLayoutOfSurfaceGetsTheSameBytes) {
  Section down(kSize, kSize, true), up(kSize, kSize, false);
  std::mt19937 random(20240611);
  auto coordinate = [&]() { return static_cast<LONG>(random() % (kSize + 40)) - 20; };
  for (int i = 0; i < 300; ++i) {
    Figure figure;
    figure.bezier = i % 3 == 0;
    figure.closed = i % 5 != 0;
    const size_t count = figure.bezier ? 1 + 3 * (1 + random() % 3) : 2 + random() % 6;
    for (size_t p = 0; p < count; ++p) figure.points.push_back({coordinate(), coordinate()});
    const int operation = static_cast<int>(random() % 3);  // fill, stroke, both
    const DWORD caps[3] = {PS_ENDCAP_FLAT, PS_ENDCAP_ROUND, PS_ENDCAP_SQUARE};
    const DWORD joins[3] = {PS_JOIN_MITER, PS_JOIN_ROUND, PS_JOIN_BEVEL};
    std::vector<DWORD> dashes;
    if (random() % 3 == 0) dashes = {1 + static_cast<DWORD>(random() % 9), 1 + static_cast<DWORD>(random() % 6)};
    const DWORD style = caps[random() % 3] | joins[random() % 3];
    const DWORD width = 1 + static_cast<DWORD>(random() % 9);
    const int fill_mode = random() % 2 ? WINDING : ALTERNATE;
    const COLORREF colour = static_cast<COLORREF>(random() & 0xFFFFFF);
    const bool clipped = random() % 4 == 0;
    const RECT clip = {coordinate(), coordinate(), coordinate() + 40, coordinate() + 40};
    for (Section* section : {&down, &up}) {
      HDC dc = section->dc;
      SaveDC(dc);
      if (clipped) IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
      LOGBRUSH line = {BS_SOLID, colour ^ 0x808080, 0};
      HPEN pen = ExtCreatePen(PS_GEOMETRIC | style | (dashes.empty() ? 0 : PS_USERSTYLE), width, &line,
                              static_cast<DWORD>(dashes.size()), dashes.empty() ? nullptr : dashes.data());
      HBRUSH brush = CreateSolidBrush(colour);
      ASSERT_NE(pen, nullptr);
      SelectObject(dc, pen);
      SelectObject(dc, brush);
      SetPolyFillMode(dc, fill_mode);
      Record(dc, {figure});
      if (operation == 0)
        FillPath(dc);
      else if (operation == 1)
        StrokePath(dc);
      else
        StrokeAndFillPath(dc);
      RestoreDC(dc, -1);
      DeleteObject(pen);
      DeleteObject(brush);
    }
    std::vector<uint32_t> down_pixels, up_pixels;
    ASSERT_TRUE(standin::ReadDCPixels(down.dc, nullptr, nullptr, &down_pixels));
    ASSERT_TRUE(standin::ReadDCPixels(up.dc, nullptr, nullptr, &up_pixels));
    ASSERT_EQ(down_pixels, up_pixels) << "drawing " << i;
  }
}

// One drawing of the kept-mask test: a figure filled, stroked, or made the clip and shown by a fill, with a pen, a
// fill mode, a miter limit and perhaps a clip rectangle, all from the seed.
struct Drawing {
  Figure figure;
  int operation = 0;  // 0 fill, 1 stroke, 2 both, 3 clip, 4 widened clip
  DWORD style = 0;
  DWORD width = 1;
  std::vector<DWORD> dashes;
  int fillMode = ALTERNATE;
  float miterLimit = 10;
  COLORREF colour = 0;
  bool clipped = false;
  RECT clip = {};
};

Drawing MakeDrawing(std::mt19937& random, int width, int height) {
  Drawing d;
  // Half the drawings keep to the middle of the surface, so that their paths reach no edge; the others go
  // anywhere on it and well off it.
  const bool inside = random() % 2 == 0;
  auto coordinate = [&](int size) {
    if (inside) return static_cast<LONG>(size * 3 / 8 + random() % static_cast<unsigned>(size / 4));
    return static_cast<LONG>(random() % static_cast<unsigned>(size + size / 2)) - size / 4;
  };
  d.figure.bezier = random() % 4 == 0;
  d.figure.closed = random() % 3 != 0;
  const size_t count = d.figure.bezier ? 1 + 3 * (1 + random() % 3) : 2 + random() % 7;
  // Points close together in one direction and far apart in the other make the sharp joins whose miters reach
  // farthest.
  const bool narrow = random() % 3 == 0;
  for (size_t p = 0; p < count; ++p) {
    LONG x = coordinate(width), y = coordinate(height);
    if (narrow && p % 2) x = d.figure.points[p - 1].x + static_cast<LONG>(random() % 5) - 2;
    d.figure.points.push_back({x, y});
  }
  d.operation = static_cast<int>(random() % 5);
  const DWORD caps[3] = {PS_ENDCAP_FLAT, PS_ENDCAP_ROUND, PS_ENDCAP_SQUARE};
  const DWORD joins[3] = {PS_JOIN_MITER, PS_JOIN_ROUND, PS_JOIN_BEVEL};
  d.style = caps[random() % 3] | joins[random() % 3];
  d.width = 1 + static_cast<DWORD>(random() % 14);
  if (random() % 3 == 0) d.dashes = {1 + static_cast<DWORD>(random() % 9), 1 + static_cast<DWORD>(random() % 6)};
  d.fillMode = random() % 2 ? WINDING : ALTERNATE;
  d.miterLimit = 1.0f + static_cast<float>(random() % 1200) / 100.0f;
  d.colour = static_cast<COLORREF>(random() & 0xFFFFFF);
  d.clipped = random() % 4 == 0;
  d.clip = {coordinate(width), coordinate(height), coordinate(width) + 30, coordinate(height) + 30};
  return d;
}

void Draw(HDC dc, const Drawing& d) {
  SaveDC(dc);
  if (d.clipped) IntersectClipRect(dc, d.clip.left, d.clip.top, d.clip.right, d.clip.bottom);
  LOGBRUSH line = {BS_SOLID, d.colour ^ 0x808080, 0};
  HPEN pen = ExtCreatePen(PS_GEOMETRIC | d.style | (d.dashes.empty() ? 0 : PS_USERSTYLE), d.width, &line,
                          static_cast<DWORD>(d.dashes.size()), d.dashes.empty() ? nullptr : d.dashes.data());
  HBRUSH brush = CreateSolidBrush(d.colour);
  ASSERT_NE(pen, nullptr);
  SelectObject(dc, pen);
  SelectObject(dc, brush);
  SetPolyFillMode(dc, d.fillMode);
  SetMiterLimit(dc, d.miterLimit, nullptr);
  Record(dc, {d.figure});
  switch (d.operation) {
    case 0:
      FillPath(dc);
      break;
    case 1:
      StrokePath(dc);
      break;
    case 2:
      StrokeAndFillPath(dc);
      break;
    default: {
      if (d.operation == 4) WidenPath(dc);
      SelectClipPath(dc, RGN_AND);
      RECT all = {-10, -10, 5000, 5000};
      FillRect(dc, &all, brush);
      break;
    }
  }
  RestoreDC(dc, -1);
  DeleteObject(pen);
  DeleteObject(brush);
}

// Paths are rasterised into a coverage mask kept from one path to the next, often larger than a path needs: after
// any other paths, each one leaves the same bytes as when it is drawn into a mask of just its own size, at every
// instruction-set level, and leaves the mask clear.
TEST(GdiPath, AKeptCoverageMaskLeavesEveryPathAsIfItWereTheFirst) {
  const TV_Isa original = TV_SetIsaForTesting(TV_Isa::Avx2);
  std::mt19937 random(4242);
  // Small surfaces, and one whose paths take more than one band of mask memory.
  const struct {
    int width, height, drawings;
  } surfaces[] = {{97, 61, 400}, {300, 200, 200}, {2100, 2100, 6}};
  for (const auto& surface : surfaces) {
    Section kept(surface.width, surface.height, true), fresh(surface.width, surface.height, true);
    for (int i = 0; i < surface.drawings; ++i) {
      const Drawing d = MakeDrawing(random, surface.width, surface.height);
      const std::vector<uint32_t> before = kept.Bytes();
      // Each level draws onto the same bytes, into the mask the paths before left.
      std::vector<std::vector<uint32_t>> drawn;
      for (TV_Isa level : {TV_Isa::Plain, TV_Isa::Sse41, TV_Isa::Avx2}) {
        if (!gdi::MaskRowsAt(level)) continue;
        TV_SetIsaForTesting(level);
        std::copy(before.begin(), before.end(), kept.pixels);
        Draw(kept.dc, d);
        EXPECT_TRUE(gdi::CoverageMaskIsClear()) << "surface " << surface.width << ", drawing " << i;
        drawn.push_back(kept.Bytes());
      }
      // The same drawing into a mask made for it alone, and over the whole surface, whatever the path reaches.
      gdi::DropCoverageMask();
      Draw(fresh.dc, d);
      const std::vector<uint32_t> expected = fresh.Bytes();
      std::copy(before.begin(), before.end(), kept.pixels);
      gdi::RasteriseOverWholeClipForTesting(true);
      Draw(kept.dc, d);
      gdi::RasteriseOverWholeClipForTesting(false);
      EXPECT_EQ(kept.Bytes(), expected) << "surface " << surface.width << ", drawing " << i;
      for (size_t level = 0; level < drawn.size(); ++level)
        ASSERT_EQ(drawn[level], expected) << "surface " << surface.width << ", drawing " << i << ", level " << level;
    }
  }
  TV_SetIsaForTesting(original);
}

// Paths drawn on several threads at once, each on a context of its own, come out as they do one at a time.
TEST(GdiPath, PathsDrawnOnSeveralThreadsAtOnceComeOutAsAlone) {
  constexpr int kThreads = 4;
  std::vector<std::vector<Drawing>> drawings(kThreads);
  std::mt19937 random(99);
  for (auto& list : drawings)
    for (int i = 0; i < 150; ++i) list.push_back(MakeDrawing(random, 90, 70));
  std::vector<std::vector<uint32_t>> alone;
  for (const auto& list : drawings) {
    Section section(90, 70, true);
    for (const Drawing& d : list) Draw(section.dc, d);
    alone.push_back(section.Bytes());
  }
  std::vector<std::vector<uint32_t>> together(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t]() {
      Section section(90, 70, true);
      for (const Drawing& d : drawings[t]) Draw(section.dc, d);
      together[t] = section.Bytes();
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(together[t], alone[t]) << "thread " << t;
}

// A surface taller than cairo's images can be still has its paths filled and made into clips to its last row.
TEST(GdiPath, PathsReachTheLastRowOfVeryTallSurfaces) {
  constexpr int kTall = 40000;
  Section section(8, kTall, true);
  HBRUSH brush = CreateSolidBrush(Ref(kInk));
  HGDIOBJ previous = SelectObject(section.dc, brush);
  Record(section.dc, {{{{2, 0}, {6, 0}, {6, kTall}, {2, kTall}}}});
  ASSERT_TRUE(FillPath(section.dc));
  SelectObject(section.dc, previous);
  for (int y : {0, 20000, 32766, 32767, 32768, kTall - 1})
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(section.pixels[static_cast<size_t>(y) * 8 + x] == kInk, x >= 2 && x < 6) << x << "," << y;
  // The same area as a clip: a fill of the whole surface shows it.
  Record(section.dc, {{{{0, 0}, {4, 0}, {4, kTall}, {0, kTall}}}});
  ASSERT_TRUE(SelectClipPath(section.dc, RGN_COPY));
  RECT all = {0, 0, 8, kTall};
  HBRUSH paper = CreateSolidBrush(Ref(kPaper));
  FillRect(section.dc, &all, paper);
  DeleteObject(paper);
  DeleteObject(brush);
  EXPECT_EQ(section.pixels[static_cast<size_t>(kTall - 1) * 8 + 3], kPaper);
  EXPECT_EQ(section.pixels[static_cast<size_t>(kTall - 1) * 8 + 4], kInk);
}


// A surface wider than cairo's images can be has its paths filled, stroked and made into clips across its whole
// width, pixel for pixel as narrower surfaces showing the same columns draw them: the wide surface is compared
// with the same drawing moved onto a narrow surface, one window of columns at a time.
TEST(GdiPath, PathsOnVeryWideSurfacesComeOutAsOnNarrowOnes) {
  constexpr int kWide = 40000, kNarrow = 8000, kRows = 12;
  // Slanted edges, joins and Bézier curves near column 32767 and near the middle of the wide surface; the edges
  // that run the whole width are level, as a slanted edge that long passes within cairo's precision of many pixel
  // centres, and cutting it anywhere may move which of them it covers.
  const std::vector<Figure> kFigures = {
      {{{-20, 1}, {kWide + 20, 1}, {kWide + 20, 4}, {-20, 4}}},
      {{{32700, 0}, {32790, 11}, {32640, 10}}},
      {{{19950, 2}, {19990, -30}, {20040, 40}, {20070, 2}, {20100, 9}, {20000, 30}, {19950, 9}}, true, true},
      {{{100, 10}, {19990, 10}, {20003, 6}, {20010, 10}, {32760, 10}, {32767, 5}, {32775, 10}, {39900, 10}}, false},
  };
  enum Operation { kFill, kStroke, kBoth, kClip };
  struct Case {
    const char* name;
    Operation operation;
    DWORD pen;
    int width;
    bool cut;  // a clip region with a hole near column 32767
  } cases[] = {
      {"fill", kFill, PS_ENDCAP_FLAT | PS_JOIN_MITER, 1, false},
      {"fill through a clip", kFill, PS_ENDCAP_FLAT | PS_JOIN_MITER, 1, true},
      {"square caps, miter joins", kStroke, PS_ENDCAP_SQUARE | PS_JOIN_MITER, 3, false},
      {"flat caps, bevel joins, clipped", kStroke, PS_ENDCAP_FLAT | PS_JOIN_BEVEL, 4, true},
      {"stroke and fill", kBoth, PS_ENDCAP_SQUARE | PS_JOIN_MITER, 2, false},
      {"clip path", kClip, PS_ENDCAP_FLAT | PS_JOIN_MITER, 1, false},
  };
  HBRUSH ink = CreateSolidBrush(Ref(kInk));
  HBRUSH paper = CreateSolidBrush(Ref(kPaper));
  // Draws the case on a surface whose column 0 shows column `offset` of the wide one.
  auto draw = [&](const Case& c, HDC dc, int width, int offset) {
    RECT all = {0, 0, width, kRows};
    FillRect(dc, &all, paper);
    SelectClipRgn(dc, nullptr);
    if (c.cut) {
      HRGN clip = CreateRectRgn(0, 0, width, kRows);
      HRGN hole = CreateRectRgn(32760 - offset, 3, 32775 - offset, 8);
      CombineRgn(clip, clip, hole, RGN_DIFF);
      SelectClipRgn(dc, clip);
      DeleteObject(hole);
      DeleteObject(clip);
    }
    std::vector<Figure> moved = kFigures;
    for (Figure& f : moved)
      for (POINT& p : f.points) p.x -= offset;
    Record(dc, moved);
    HPEN pen = GeometricPen(c.pen, c.width);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, ink);
    switch (c.operation) {
      case kFill:
        EXPECT_TRUE(FillPath(dc));
        break;
      case kStroke:
        EXPECT_TRUE(StrokePath(dc));
        break;
      case kBoth:
        EXPECT_TRUE(StrokeAndFillPath(dc));
        break;
      case kClip:
        EXPECT_TRUE(SelectClipPath(dc, RGN_COPY));
        FillRect(dc, &all, ink);
        break;
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    SelectClipRgn(dc, nullptr);
  };
  Section wide(kWide, kRows, true), narrow(kNarrow, kRows, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    draw(c, wide.dc, kWide, 0);
    size_t inked = 0;
    for (int offset = 0; offset < kWide; offset += kNarrow) {
      draw(c, narrow.dc, kNarrow, offset);
      for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kNarrow; ++x) {
          const uint32_t want = narrow.pixels[static_cast<size_t>(y) * kNarrow + x];
          inked += want == kInk;
          ASSERT_EQ(wide.pixels[static_cast<size_t>(y) * kWide + offset + x], want) << offset + x << "," << y;
        }
    }
    EXPECT_GT(inked, static_cast<size_t>(kWide));
  }
  DeleteObject(paper);
  DeleteObject(ink);
  EXPECT_TRUE(gdi::CoverageMaskIsClear());
}

// Random figures, fill modes and pens across the middle of a very wide surface, where it is cut in tiles, come
// out as on a narrow surface whose sides lie far from them.
TEST(GdiPath, RandomPathsAcrossTheCutOfVeryWideSurfacesComeOutAsOnNarrowOnes) {
  constexpr int kWide = 40000, kNarrow = 2000, kRows = 24, kOffset = kWide / 2 - kNarrow / 2;
  Section wide(kWide, kRows, true), narrow(kNarrow, kRows, true);
  std::mt19937 random(40000);
  HBRUSH paper = CreateSolidBrush(Ref(kPaper));
  for (int i = 0; i < 80; ++i) {
    SCOPED_TRACE(i);
    // A level line across the whole width makes every path's box that wide.
    const Figure across = {{{-10, 0}, {kWide + 10, 0}}, false};
    Figure figure;
    figure.bezier = i % 3 == 0;
    figure.closed = i % 4 != 0;
    const size_t count = figure.bezier ? 1 + 3 * (1 + random() % 3) : 2 + random() % 6;
    for (size_t p = 0; p < count; ++p) {
      const LONG x = kWide / 2 - 60 + static_cast<LONG>(random() % 120), y = static_cast<LONG>(random() % 40) - 8;
      figure.points.push_back({x, y});
    }
    const int operation = static_cast<int>(random() % 3);  // fill, stroke, both
    const DWORD caps[3] = {PS_ENDCAP_FLAT, PS_ENDCAP_ROUND, PS_ENDCAP_SQUARE};
    const DWORD joins[3] = {PS_JOIN_MITER, PS_JOIN_ROUND, PS_JOIN_BEVEL};
    const DWORD style = caps[random() % 3] | joins[random() % 3];
    const DWORD width = 1 + static_cast<DWORD>(random() % 12);
    const int fillMode = random() % 2 ? WINDING : ALTERNATE;
    for (Section* section : {&wide, &narrow}) {
      const int offset = section == &wide ? 0 : kOffset;
      HDC dc = section->dc;
      RECT all = {0, 0, section == &wide ? kWide : kNarrow, kRows};
      FillRect(dc, &all, paper);
      std::vector<Figure> moved = {across, figure};
      for (Figure& f : moved)
        for (POINT& p : f.points) p.x -= offset;
      HPEN pen = GeometricPen(style, width);
      HBRUSH ink = CreateSolidBrush(Ref(kInk));
      HGDIOBJ oldPen = SelectObject(dc, pen);
      HGDIOBJ oldBrush = SelectObject(dc, ink);
      SetPolyFillMode(dc, fillMode);
      Record(dc, moved);
      if (operation == 0)
        EXPECT_TRUE(FillPath(dc));
      else if (operation == 1)
        EXPECT_TRUE(StrokePath(dc));
      else
        EXPECT_TRUE(StrokeAndFillPath(dc));
      SelectObject(dc, oldBrush);
      SelectObject(dc, oldPen);
      DeleteObject(pen);
      DeleteObject(ink);
    }
    for (int y = 0; y < kRows; ++y)
      for (int x = 0; x < kNarrow; ++x)
        ASSERT_EQ(wide.pixels[static_cast<size_t>(y) * kWide + kOffset + x],
                  narrow.pixels[static_cast<size_t>(y) * kNarrow + x])
            << kOffset + x << "," << y;
  }
  DeleteObject(paper);
}

}  // namespace
