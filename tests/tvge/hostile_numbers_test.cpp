// Numbers a careless or hostile document hands the drawing interface (huge, infinite, not numbers, beyond 32 bits,
// negative zero) on every road the engine draws on: the GDI display and printer drivers, each with and without
// GDI+, and the PostScript driver, whose job Ghostscript runs. Each case makes one call with one such number and is
// followed by a good mark that must print: no case may end the program, lose the rest of the job or stall it.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tvge/gdi_test_util.h"
#include "tvge/ge/tv_fontcache.h"
#include "tvge/ge/tv_fontmgr.h"
#include "tvge/ge/tv_path.h"
#include "tvge/ge/tv_textcharpos.h"
#include "tvge/ps_test_util.h"
#include "tvge/road_test_util.h"
#include "tvge/windows/tv_ps_driver.h"
#include "tvge/windows/tv_windows_device.h"

namespace {

constexpr int kSize = 64;
// The hostile calls draw in black; the good mark is a blue square and a green line beside it.
constexpr uint32_t kInk = 0xFF000000;
constexpr uint32_t kMarkFill = 0xFF0000FF;
constexpr uint32_t kMarkStroke = 0xFF00C000;
const TV_RECT kMarkSquare = {46, 46, 60, 60};
constexpr float kMarkLineY = 40;

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The numbers of float inputs. A double such as 1e300 reaches a float input as infinity.
struct FloatValue {
  const char* name;
  float value;
};
const FloatValue kFloats[] = {{"1e30", 1e30f}, {"-1e30", -1e30f}, {"inf", kInf},    {"-inf", -kInf},
                              {"NaN", kNan},   {"3e9", 3e9f},     {"-3e9", -3e9f},  {"-0", -0.0f},
                              {"1e6", 1e6f},   {"-1e6", -1e6f},   {"1e-30", 1e-30f}};

struct IntValue {
  const char* name;
  int value;
};
const IntValue kInts[] = {{"INT_MAX", INT_MAX}, {"INT_MIN", INT_MIN}, {"-1", -1}, {"3", 3},
                          {"2^30", 1 << 30},    {"-2^30", -(1 << 30)}};

using roadtest::Context;
using roadtest::Draw;
using roadtest::kRoads;
using roadtest::Page;
using roadtest::Road;
using roadtest::RoadName;

// A box of the page and what it must hold of the hostile call's black: every pixel, none, or some.
struct Probe {
  TV_RECT box;
  enum Want { kAll, kNone, kSome } want;
};

struct Case {
  std::string name;
  std::function<void(const Context&)> draw;
  std::vector<Probe> probes;
};

// ----------------------------------------------------------------------------------------------------------------
// The calls.

struct Pt {
  float x, y;
  int flag;
};

CTV_PathData MakePath(const std::vector<Pt>& points) {
  CTV_PathData path;
  path.SetPointCount(static_cast<int32_t>(points.size()));
  for (size_t i = 0; i < points.size(); ++i)
    path.SetPoint(static_cast<int32_t>(i), points[i].x, points[i].y, points[i].flag);
  return path;
}

// A triangle to fill, a rectangle and a sharply turning line to stroke, a line of two points (dashed ones take a
// road of their own on GDI).
std::vector<Pt> Triangle() { return {{8, 8, TVPATH_MOVE}, {40, 8, TVPATH_LINE}, {8, 34, TVPATH_LINE | TVPATH_CLOSE}}; }
std::vector<Pt> Rectangle() {
  return {{8, 8, TVPATH_MOVE}, {36, 8, TVPATH_LINE}, {36, 30, TVPATH_LINE}, {8, 30, TVPATH_LINE | TVPATH_CLOSE}};
}
std::vector<Pt> Turn() { return {{8, 8, TVPATH_MOVE}, {36, 19, TVPATH_LINE}, {8, 30, TVPATH_LINE}}; }
std::vector<Pt> TwoPoints() { return {{8, 20, TVPATH_MOVE}, {36, 20, TVPATH_LINE}}; }
std::vector<Pt> Arc() {
  return {{8, 30, TVPATH_MOVE}, {14, 4, TVPATH_BEZIER}, {30, 4, TVPATH_BEZIER}, {36, 30, TVPATH_BEZIER}};
}

// The points with one coordinate (x or y) of one of them replaced.
enum Axis { kX, kY };
std::vector<Pt> Moved(std::vector<Pt> points, size_t index, Axis axis, float value) {
  (axis == kX ? points[index].x : points[index].y) = value;
  return points;
}

using tvgetest::LineState;

// Line states: a pen of a width (with a cap and a join), a 2-unit pen with dashes, a 4-unit pen with a miter limit.
LineState Pen(float width, int cap = 0, int join = 0) {
  LineState s;
  s.width = width;
  s.cap = cap;
  s.join = join;
  return s;
}
LineState Dashes(std::vector<float> dashes, float phase = 0, float width = 2) {
  LineState s = Pen(width);
  s.dashes = std::move(dashes);
  s.phase = phase;
  return s;
}
LineState Miter(float miter, float width = 4) {
  LineState s = Pen(width);
  s.miter = miter;
  return s;
}

void Fill(const Context& c, const std::vector<Pt>& points, const CTV_Matrix* matrix = nullptr, int mode = 2) {
  const CTV_PathData path = MakePath(points);
  c.driver->DrawPath(&path, matrix, nullptr, kInk, 0, mode, 0, nullptr, 0);
}

void Stroke(const Context& c, const std::vector<Pt>& points, const LineState& s, const CTV_Matrix* matrix = nullptr) {
  const CTV_PathData path = MakePath(points);
  CTV_GraphStateData state;
  tvgetest::SetLineState(&state, s);
  c.driver->DrawPath(&path, matrix, &state, 0, kInk, 0, 0, nullptr, 0);
}

// The whole page in black, through whatever clip a case set.
void FillPage(const Context& c) {
  CTV_PathData page;
  page.AppendRect(0, kSize, kSize, 0);
  c.driver->DrawPath(&page, nullptr, nullptr, kInk, 0, 2, 0, nullptr, 0);
}

void ClipFill(const Context& c, const std::vector<Pt>& points, const CTV_Matrix* matrix = nullptr, int mode = 2) {
  const CTV_PathData path = MakePath(points);
  c.driver->SetClip_PathFill(&path, matrix, mode);
  FillPage(c);
}

void ClipStroke(const Context& c, const std::vector<Pt>& points, const LineState& s,
                const CTV_Matrix* matrix = nullptr) {
  const CTV_PathData path = MakePath(points);
  CTV_GraphStateData state;
  tvgetest::SetLineState(&state, s);
  c.driver->SetClip_PathStroke(&path, matrix, &state);
  FillPage(c);
}

// Three H glyphs of the size on a baseline at y = 30, from x = 8, in the text matrix that flips y (the origins
// are in its space), each glyph through the adjust matrix when one is given.
struct Text {
  float size = 12;
  CTV_Matrix matrix = CTV_Matrix(1, 0, 0, -1, 0, 0);
  std::vector<float> x = {8, 18, 28};
  std::vector<float> y = {-30, -30, -30};
  const float* adjust = nullptr;
  int32_t char_width = 722;
};

void Show(const Context& c, const Text& t) {
  if (!c.font) return;
  std::vector<CTV_TextCharPos> chars(t.x.size());
  for (size_t i = 0; i < chars.size(); ++i) {
    chars[i].m_GlyphIndex = FT_Get_Char_Index(c.font->face, 'H');
    chars[i].m_OriginX = t.x[i];
    chars[i].m_OriginY = t.y[i];
    chars[i].m_FontCharWidth = t.char_width;
    if (t.adjust) {
      chars[i].m_bGlyphAdjust = 1;
      for (int k = 0; k < 4; ++k) chars[i].m_AdjustMatrix[k] = t.adjust[k];
    }
  }
  c.driver->DrawDeviceText(static_cast<int>(chars.size()), chars.data(), c.font, nullptr, &t.matrix, t.size, kInk, 0,
                           nullptr);
}

// The three glyphs with one coordinate of one glyph's origin replaced.
void ShowMoved(const Context& c, size_t index, Axis axis, float value) {
  Text t;
  (axis == kX ? t.x : t.y)[index] = value;
  Show(c, t);
}

// A black 4 x 4 bitmap.
tvgetest::BitmapPtr Black() {
  tvgetest::BitmapPtr bitmap = tvgetest::MakeBitmap(4, 4, TVDIB_Rgb);
  if (bitmap) bitmap->Clear(0xFF000000);
  return bitmap;
}

// ----------------------------------------------------------------------------------------------------------------
// The table: every numeric input of the driver interface with every number.

// An identity matrix with the entry (0 to 5: a to f) replaced; the base is the given matrix.
CTV_Matrix WithEntry(CTV_Matrix m, int entry, float value) {
  float* v[6] = {&m.a, &m.b, &m.c, &m.d, &m.e, &m.f};
  *v[entry] = value;
  return m;
}

const char* const kEntries[] = {"a", "b", "c", "d", "e", "f"};

// The page outside the good mark.
const TV_RECT kBesideMark = {0, 0, 42, kSize};

// A stroke wider than the page covers it, as a page-covering stroke does; one whose width is no number draws
// nothing.
std::vector<Probe> WidthProbes(float width) {
  if (std::isnan(width)) return {{{0, 0, kSize, kSize}, Probe::kNone}};
  if (width >= 1e6f) return {{kBesideMark, Probe::kAll}};
  return {};
}

std::vector<Case> Cases() {
  struct FloatInput {
    std::string name;
    std::function<void(const Context&, float)> draw;
    // Probes for some of the numbers.
    std::function<std::vector<Probe>(float)> probes;
  };
  std::vector<FloatInput> inputs;
  auto add = [&](std::string name, std::function<void(const Context&, float)> draw,
                 std::function<std::vector<Probe>(float)> probes = nullptr) {
    inputs.push_back({std::move(name), std::move(draw), std::move(probes)});
  };

  // Paths: coordinates, widths, dashes, miters.
  add("fill point x", [](const Context& c, float v) { Fill(c, Moved(Triangle(), 1, kX, v)); });
  add("fill point y", [](const Context& c, float v) { Fill(c, Moved(Triangle(), 1, kY, v)); });
  add("stroke point x", [](const Context& c, float v) { Stroke(c, Moved(Rectangle(), 2, kX, v), Pen(2)); });
  add("stroke point y", [](const Context& c, float v) { Stroke(c, Moved(Turn(), 1, kY, v), Pen(2)); });
  add(
      "stroke width of a rectangle", [](const Context& c, float v) { Stroke(c, Rectangle(), Pen(v)); }, WidthProbes);
  add(
      "stroke width of a round-capped line", [](const Context& c, float v) { Stroke(c, Turn(), Pen(v, 1, 1)); },
      WidthProbes);
  add("stroke width of a square-capped line", [](const Context& c, float v) { Stroke(c, TwoPoints(), Pen(v, 2)); });
  add("dash entry of a two-point line", [](const Context& c, float v) { Stroke(c, TwoPoints(), Dashes({v, 2})); });
  add("dash entry of a path", [](const Context& c, float v) { Stroke(c, Turn(), Dashes({3, v})); });
  add("dash phase", [](const Context& c, float v) { Stroke(c, TwoPoints(), Dashes({3, 2}, v)); });
  add("dash phase of a path", [](const Context& c, float v) { Stroke(c, Turn(), Dashes({3, 2}, v)); });
  add(
      "dashed two-point line to a far point",
      [](const Context& c, float v) {
        Stroke(c, Moved(TwoPoints(), 1, kX, v), Dashes({3, 2}));
      },
      [](float v) {
        // The dashes show where the line crosses the page.
        if (v > 1e6f && std::isfinite(v)) return std::vector<Probe>{{{8, 19, 40, 21}, Probe::kSome}};
        return std::vector<Probe>();
      });
  add("curve control point y", [](const Context& c, float v) { Stroke(c, Moved(Arc(), 1, kY, v), Pen(2)); });
  add("dashed curve control point x", [](const Context& c, float v) {
    Stroke(c, Moved(Arc(), 2, kX, v), Dashes({3, 2}));
  });
  add("dashed curve end point y", [](const Context& c, float v) { Stroke(c, Moved(Arc(), 3, kY, v), Dashes({3, 2})); });
  add("filled curve control point x", [](const Context& c, float v) { Fill(c, Moved(Arc(), 1, kX, v)); });
  add("dashed path to a far point", [](const Context& c, float v) {
    Stroke(c, Moved(Turn(), 1, kX, v), Dashes({3, 2}));
  });
  add("miter limit", [](const Context& c, float v) { Stroke(c, Turn(), Miter(v)); });
  add("miter limit of a wide stroke", [](const Context& c, float v) { Stroke(c, Turn(), Miter(v, 1000)); });
  add(
      "miter limit of a spike",
      [](const Context& c, float v) {
        Stroke(c, {{8, 14, TVPATH_MOVE}, {36, 20, TVPATH_LINE}, {8, 20.01f, TVPATH_LINE}}, Miter(v));
      },
      // The spike's sides are drawn, whatever its miter.
      [](float) {
        return std::vector<Probe>{{{10, 12, 30, 22}, Probe::kSome}};
      });
  for (int e = 0; e < 6; ++e) {
    add(std::string("fill matrix ") + kEntries[e], [e](const Context& c, float v) {
      const CTV_Matrix m = WithEntry(CTV_Matrix(), e, v);
      Fill(c, Triangle(), &m);
    });
    add(std::string("stroke matrix ") + kEntries[e], [e](const Context& c, float v) {
      const CTV_Matrix m = WithEntry(CTV_Matrix(), e, v);
      Stroke(c, Rectangle(), Pen(2), &m);
    });
    add(std::string("dashed stroke matrix ") + kEntries[e], [e](const Context& c, float v) {
      const CTV_Matrix m = WithEntry(CTV_Matrix(), e, v);
      Stroke(c, TwoPoints(), Dashes({3, 2}), &m);
    });
  }

  // Clip paths, each followed by a fill of the whole page through the clip.
  add("fill clip point x", [](const Context& c, float v) { ClipFill(c, Moved(Triangle(), 1, kX, v)); });
  add("fill clip point y", [](const Context& c, float v) { ClipFill(c, Moved(Rectangle(), 2, kY, v)); });
  add("stroke clip point x", [](const Context& c, float v) { ClipStroke(c, Moved(Rectangle(), 1, kX, v), Pen(2)); });
  add(
      "stroke clip width", [](const Context& c, float v) { ClipStroke(c, Rectangle(), Pen(v)); }, WidthProbes);
  add("stroke clip dash entry", [](const Context& c, float v) { ClipStroke(c, Turn(), Dashes({v, 2})); });
  add("stroke clip dash phase", [](const Context& c, float v) { ClipStroke(c, Turn(), Dashes({3, 2}, v)); });
  add("stroke clip miter limit", [](const Context& c, float v) { ClipStroke(c, Turn(), Miter(v)); });
  for (int e = 0; e < 6; ++e) {
    add(std::string("fill clip matrix ") + kEntries[e], [e](const Context& c, float v) {
      const CTV_Matrix m = WithEntry(CTV_Matrix(), e, v);
      ClipFill(c, Triangle(), &m);
    });
    add(std::string("stroke clip matrix ") + kEntries[e], [e](const Context& c, float v) {
      const CTV_Matrix m = WithEntry(CTV_Matrix(), e, v);
      ClipStroke(c, Rectangle(), Pen(2), &m);
    });
  }

  // One-pixel lines.
  for (int k = 0; k < 4; ++k) {
    add(std::string("cosmetic line ") + (k % 2 ? "y" : "x") + std::to_string(k / 2 + 1),
        [k](const Context& c, float v) {
          float xy[4] = {8, 20, 36, 20};
          xy[k] = v;
          c.driver->DrawCosmeticLine(xy[0], xy[1], xy[2], xy[3], kInk, 0, nullptr, 0);
        });
  }

  // Images placed by a matrix.
  for (int e = 0; e < 6; ++e) {
    add(std::string("image matrix ") + kEntries[e], [e](const Context& c, float v) {
      const tvgetest::BitmapPtr black = Black();
      if (!black) return;
      const CTV_Matrix m = WithEntry(CTV_Matrix(20, 0, 0, -20, 8, 28), e, v);
      void* handle = nullptr;
      c.driver->StartDIBits(black.get(), 255, 0, &m, 0, handle, 0, nullptr, 0);
    });
  }

  // Text: origins, sizes, the text matrix and the glyphs' adjust matrices.
  add("glyph origin x", [](const Context& c, float v) { ShowMoved(c, 1, kX, v); });
  add("glyph origin y", [](const Context& c, float v) { ShowMoved(c, 1, kY, v); });
  add("first glyph origin x", [](const Context& c, float v) { ShowMoved(c, 0, kX, v); });
  add("last glyph origin y", [](const Context& c, float v) { ShowMoved(c, 2, kY, v); });
  add("one glyph origin x", [](const Context& c, float v) {
    Text t;
    t.x = {v};
    t.y = {-30};
    Show(c, t);
  });
  add("font size", [](const Context& c, float v) {
    Text t;
    t.size = v;
    Show(c, t);
  });
  for (int e = 0; e < 6; ++e) {
    add(std::string("text matrix ") + kEntries[e], [e](const Context& c, float v) {
      Text t;
      t.matrix = WithEntry(t.matrix, e, v);
      Show(c, t);
    });
  }
  for (int e = 0; e < 4; ++e) {
    add(std::string("glyph adjust matrix ") + kEntries[e], [e](const Context& c, float v) {
      float adjust[4] = {1, 0, 0, 1};
      adjust[e] = v;
      Text t;
      t.adjust = adjust;
      Show(c, t);
    });
  }

  struct IntInput {
    std::string name;
    std::function<void(const Context&, int)> draw;
  };
  std::vector<IntInput> int_inputs;
  auto add_int = [&](std::string name, std::function<void(const Context&, int)> draw) {
    int_inputs.push_back({std::move(name), std::move(draw)});
  };
  add_int("fill mode", [](const Context& c, int v) { Fill(c, Triangle(), nullptr, v); });
  add_int("fill clip mode", [](const Context& c, int v) { ClipFill(c, Triangle(), nullptr, v); });
  add_int("line cap", [](const Context& c, int v) { Stroke(c, Turn(), Pen(4, v)); });
  add_int("line join", [](const Context& c, int v) { Stroke(c, Turn(), Pen(4, 0, v)); });
  for (int k = 0; k < 4; ++k) {
    add_int(std::string("rectangle ") + "ltrb"[k], [k](const Context& c, int v) {
      int r[4] = {8, 8, 36, 30};
      r[k] = v;
      const TV_RECT rect = {r[0], r[1], r[2], r[3]};
      c.driver->FillRect(&rect, kInk, 0, nullptr, 0);
    });
  }
  for (int k = 0; k < 2; ++k) {
    add_int(std::string("image ") + "lt"[k], [k](const Context& c, int v) {
      const tvgetest::BitmapPtr black = Black();
      if (!black) return;
      int at[2] = {8, 8};
      at[k] = v;
      const TV_RECT source = {0, 0, 4, 4};
      c.driver->SetDIBits(black.get(), 0, &source, at[0], at[1], 0, 0, nullptr);
    });
  }
  for (int k = 0; k < 4; ++k) {
    add_int(std::string("image source ") + "ltrb"[k], [k](const Context& c, int v) {
      const tvgetest::BitmapPtr black = Black();
      if (!black) return;
      int r[4] = {0, 0, 4, 4};
      r[k] = v;
      const TV_RECT source = {r[0], r[1], r[2], r[3]};
      c.driver->SetDIBits(black.get(), 0, &source, 8, 8, 0, 0, nullptr);
    });
  }
  for (int k = 0; k < 4; ++k) {
    add_int(std::string("stretched image ") + "lthw"[k] + std::string(k < 2 ? "" : " size"),
            [k](const Context& c, int v) {
              const tvgetest::BitmapPtr black = Black();
              if (!black) return;
              int r[4] = {8, 8, 20, 20};
              r[k] = v;
              const TV_RECT clip = {0, 0, kSize, kSize};
              c.driver->StretchDIBits(black.get(), 0, r[0], r[1], r[2], r[3], &clip, 0, 0, nullptr, 0);
            });
  }
  add_int("glyph width", [](const Context& c, int v) {
    Text t;
    t.char_width = v;
    Show(c, t);
  });

  std::vector<Case> cases;
  for (const FloatInput& input : inputs) {
    for (const FloatValue& value : kFloats) {
      Case c;
      c.name = input.name + " " + value.name;
      const float v = value.value;
      c.draw = [draw = input.draw, v](const Context& context) { draw(context, v); };
      if (input.probes) c.probes = input.probes(v);
      cases.push_back(std::move(c));
    }
  }
  for (const IntInput& input : int_inputs) {
    for (const IntValue& value : kInts) {
      Case c;
      c.name = input.name + " " + value.name;
      const int v = value.value;
      c.draw = [draw = input.draw, v](const Context& context) { draw(context, v); };
      cases.push_back(std::move(c));
    }
  }
  return cases;
}

// ----------------------------------------------------------------------------------------------------------------
// The good mark and the checks.

void DrawMark(ITV_RenderDeviceDriver* driver) {
  CTV_PathData square;
  square.AppendRect(static_cast<float>(kMarkSquare.left), static_cast<float>(kMarkSquare.bottom),
                    static_cast<float>(kMarkSquare.right), static_cast<float>(kMarkSquare.top));
  EXPECT_TRUE(driver->DrawPath(&square, nullptr, nullptr, kMarkFill, 0, 2, 0, nullptr, 0));
  CTV_PathData line = MakePath({{46, kMarkLineY, TVPATH_MOVE}, {60, kMarkLineY, TVPATH_LINE}});
  CTV_GraphStateData state;
  state.m_LineWidth = 4;
  EXPECT_TRUE(driver->DrawPath(&line, nullptr, &state, 0, kMarkStroke, 0, 0, nullptr, 0));
}

// Checks the page (0x00RRGGBB, row by row) a case left: its probes and the good mark.
void CheckPage(const std::string& road, const Case& c, const std::vector<uint32_t>& page) {
  auto at = [&](int x, int y) { return page[static_cast<size_t>(y) * kSize + x] & 0xFFFFFF; };
  const int cx = (kMarkSquare.left + kMarkSquare.right) / 2, cy = (kMarkSquare.top + kMarkSquare.bottom) / 2;
  EXPECT_EQ(at(cx, cy), kMarkFill & 0xFFFFFF) << road << ", " << c.name << ": the good mark's square";
  EXPECT_EQ(at(53, static_cast<int>(kMarkLineY)), kMarkStroke & 0xFFFFFF)
      << road << ", " << c.name << ": the good mark's line";
  for (const Probe& p : c.probes) {
    int dark = 0, count = 0;
    for (int y = p.box.top; y < p.box.bottom; ++y) {
      for (int x = p.box.left; x < p.box.right; ++x) {
        dark += at(x, y) == 0;
        ++count;
      }
    }
    const bool ok = p.want == Probe::kAll ? dark == count : p.want == Probe::kNone ? dark == 0 : dark > 0;
    EXPECT_TRUE(ok) << road << ", " << c.name << ": " << dark << " of " << count << " pixels black in (" << p.box.left
                    << ", " << p.box.top << ", " << p.box.right << ", " << p.box.bottom << "), wanted "
                    << (p.want == Probe::kAll    ? "all"
                        : p.want == Probe::kNone ? "none"
                                                 : "some");
  }
}

standin::TestDevice PostScriptPrinterDevice() { return pstest::PrinterDevice(kSize, kSize, 3); }

const Draw kMark = [](const Context& c) { DrawMark(c.driver); };

std::vector<Draw> DrawsOf(const std::vector<Case>& cases) {
  std::vector<Draw> draws;
  for (const Case& c : cases) draws.push_back(c.draw);
  return draws;
}

// Each case on a fresh page of the GDI display or printer driver, under an engine with or without GDI+.
void RunOnGdi(const std::vector<Case>& cases, Road road) {
  const std::vector<Page> pages = roadtest::GdiPages(DrawsOf(cases), road, kSize, kSize, kMark);
  for (size_t i = 0; i < cases.size(); ++i) CheckPage(RoadName(road), cases[i], pages[i]);
}

// Every case on a page of its own in one document of the PostScript driver, run through Ghostscript at the
// device's resolution, where each page's probes and mark are read, and again at 2400 pixels per inch, where
// coordinates reach the interpreter 33 times larger: the job must run to its end there too. A page that stalls the
// interpreter fails the run long before a printer's job timeout would.
void RunOnPostScript(const std::vector<Case>& cases) {
  PS_REQUIRE_GHOSTSCRIPT();
  const std::string job = roadtest::PostScriptJob(DrawsOf(cases), kSize, kSize, kMark);
  std::vector<pstest::Image> pages;
  std::string messages;
  EXPECT_TRUE(pstest::RunGhostscriptPagesAt(job, kSize, kSize, 72, 120, &pages, &messages)) << messages;
  if (pages.size() < cases.size()) ADD_FAILURE() << "the job stopped in the case " << cases[pages.size()].name;
  for (size_t i = 0; i < cases.size() && i < pages.size(); ++i) {
    ASSERT_EQ(pages[i].width, kSize);
    ASSERT_EQ(pages[i].height, kSize);
    CheckPage("PostScript", cases[i], pages[i].pixels);
  }
  EXPECT_TRUE(pstest::RunGhostscriptPagesAt(job, kSize, kSize, 2400, 120, nullptr, &messages))
      << "at 2400 pixels per inch: " << messages;
}

void RunOn(Road road, const std::vector<Case>& cases) {
  if (road == Road::kPostScript)
    RunOnPostScript(cases);
  else
    RunOnGdi(cases, road);
}

// ----------------------------------------------------------------------------------------------------------------
// The sweep: every input with every number on every road.

TEST(HostileNumbers, EveryInputOnTheGdiDisplay) { RunOn(Road::kDisplay, Cases()); }
TEST(HostileNumbers, EveryInputOnTheGdiDisplayWithGdiplus) { RunOn(Road::kDisplayGdiplus, Cases()); }
TEST(HostileNumbers, EveryInputOnTheGdiPrinter) { RunOn(Road::kPrinter, Cases()); }
TEST(HostileNumbers, EveryInputOnTheGdiPrinterWithGdiplus) { RunOn(Road::kPrinterGdiplus, Cases()); }
TEST(HostileNumbers, EveryInputOnPostScript) { RunOn(Road::kPostScript, Cases()); }

// ----------------------------------------------------------------------------------------------------------------
// The faults the sweep is made of, each on its own.

// A closed path stroked wider than the page, or used as a stroke clip of that width, covers the page as a
// page-covering stroke does, on every road and with every join; a width that is no number draws nothing.
TEST(HostileNumbers, StrokesWiderThanThePageCoverItOnEveryRoad) {
  std::vector<Case> cases;
  for (float width : {1e30f, kInf, 3e9f, 2.1e9f, 1e6f}) {
    for (int join : {0, 1, 2}) {
      const std::string name = "width " + std::to_string(width) + ", join " + std::to_string(join);
      cases.push_back({"a rectangle stroked, " + name,
                       [=](const Context& c) { Stroke(c, Rectangle(), Pen(width, 0, join)); },
                       {{kBesideMark, Probe::kAll}}});
      cases.push_back({"a stroke clip, " + name,
                       [=](const Context& c) { ClipStroke(c, Rectangle(), Pen(width, 0, join)); },
                       {{kBesideMark, Probe::kAll}}});
    }
  }
  cases.push_back({"a rectangle stroked, width NaN",
                   [](const Context& c) { Stroke(c, Rectangle(), Pen(kNan)); },
                   {{{0, 0, kSize, kSize}, Probe::kNone}}});
  cases.push_back({"a stroke clip, width NaN",
                   [](const Context& c) { ClipStroke(c, Rectangle(), Pen(kNan)); },
                   {{{0, 0, kSize, kSize}, Probe::kNone}}});
  for (Road road : kRoads) RunOn(road, cases);
}

// A stroke far wider than the page still has the outline of its caps and joins: a flat cap ends it square, and a
// join adds only the piece on the outside of its turn (the same piece on the page for every join here). A line
// that runs right along y = 20 from x = 8 to 30 and then down to y = 40 covers the columns of its first segment,
// the rows of its second and the corner outside the turn, and leaves the rest of the page bare, although all of
// the page lies within half the width of the line. Pixels within a pixel of an edge are not told.
TEST(HostileNumbers, WideStrokesKeepTheOutlineOfTheirCapsAndJoins) {
  const std::vector<Pt> turn = {{8, 20, TVPATH_MOVE}, {30, 20, TVPATH_LINE}, {30, 40, TVPATH_LINE}};
  const std::vector<Probe> probes = {
      {{9, 0, 29, kSize}, Probe::kAll},   // the first segment's columns
      {{0, 21, 42, 39}, Probe::kAll},     // the second segment's rows
      {{31, 0, 42, 19}, Probe::kAll},     // outside the turn
      {{0, 0, 7, 19}, Probe::kNone},      // before the start
      {{0, 41, 7, kSize}, Probe::kNone},  // before the start, below the second segment
      {{31, 41, 42, kSize}, Probe::kNone},  // past the end, inside the turn
  };
  std::vector<Case> cases;
  for (float width : {1e6f, 131072.0f, 5000.0f, 200.0f}) {
    for (int join : {0, 1, 2}) {
      const std::string name = "width " + std::to_string(width) + ", join " + std::to_string(join);
      cases.push_back({"a turn stroked, " + name, [=](const Context& c) { Stroke(c, turn, Pen(width, 0, join)); },
                       probes});
      cases.push_back({"a stroke clip, " + name, [=](const Context& c) { ClipStroke(c, turn, Pen(width, 0, join)); },
                       probes});
    }
  }
  for (Road road : {Road::kDisplay, Road::kDisplayGdiplus, Road::kPrinter, Road::kPrinterGdiplus}) RunOn(road, cases);
}

// Glyphs that cannot touch the page are left out, as glyphs placed at no number are, and so is text whose em is
// larger than an interpreter can place: the rest of the run prints, and so does every page after it.
TEST(HostileNumbers, TextAnInterpreterCannotPlaceIsLeftOut) {
  // Three glyphs on the baseline at y = 30 from x = 8, 10 apart, one of them moved.
  auto run = [](int moved, float x, float y) {
    return [=](const Context& c) {
      Text t;
      t.x[moved] = x;
      t.y[moved] = y;
      Show(c, t);
    };
  };
  // The boxes of the glyphs left in place.
  auto shown = [](int moved) {
    std::vector<Probe> probes;
    for (int i = 0; i < 3; ++i)
      if (i != moved) probes.push_back({{8 + 10 * i, 21, 16 + 10 * i, 30}, Probe::kSome});
    return probes;
  };
  std::vector<Case> cases;
  for (float far : {1e30f, 3e9f, -3e9f, 1e6f, -1e6f}) {
    const std::string at = std::to_string(far);
    cases.push_back({"the second glyph at x = " + at, run(1, far, -30), shown(1)});
    cases.push_back({"the first glyph at x = " + at, run(0, far, -30), shown(0)});
    cases.push_back({"the last glyph at y = " + at, run(2, 28, far), shown(2)});
  }
  // A glyph just off the page's edge that reaches onto it is kept.
  cases.push_back({"a glyph over the left edge", run(0, -4, -30), {{{0, 21, 4, 30}, Probe::kSome}}});
  for (float scale : {1e30f, 3e9f, 1e6f}) {
    cases.push_back({"a text matrix scaled " + std::to_string(scale),
                     [=](const Context& c) {
                       Text t;
                       t.matrix = CTV_Matrix(scale, 0, 0, -scale, 0, 0);
                       Show(c, t);
                     },
                     {}});
  }
  cases.push_back({"the text after them", run(1, 18, -30), shown(-1)});
  RunOn(Road::kPostScript, cases);
}

// A dashed line to a point far off the page is dashed only near it, its dashes in the phase they have along the
// whole line, and the interpreter neither stalls on it nor meets a number beyond the integers.
TEST(HostileNumbers, DashedLinesToFarPointsAreDashedOnlyNearThePage) {
  PS_REQUIRE_GHOSTSCRIPT();
  // From a point far to the left (a float, and a whole number) to x = 40 at y = 20, 4 wide, dashes of 6 and gaps
  // of 5: the pattern at x is where x lies past the start, in periods of 11.
  const double start = -2999999744.0;
  const float dash = 6, gap = 5;
  auto on_at = [&](double x) { return std::fmod(x - start, dash + gap) < dash; };
  std::vector<Probe> probes;
  for (int x = 1; x < 38; ++x) {
    // Pixels whose centre lies within a pixel of a dash's end are not told.
    if (on_at(x - 0.5) != on_at(x + 0.5) || on_at(x + 0.5) != on_at(x + 1.5)) continue;
    probes.push_back({{x, 19, x + 1, 21}, on_at(x + 0.5) ? Probe::kAll : Probe::kNone});
  }
  ASSERT_GT(probes.size(), 15u);
  const std::vector<Case> cases = {
      {"from far to the left",
       [=](const Context& c) {
         Stroke(c, {{static_cast<float>(start), 20, TVPATH_MOVE}, {40, 20, TVPATH_LINE}}, Dashes({dash, gap}, 0, 4));
       },
       probes},
      {"to 1e30",
       [=](const Context& c) {
         Stroke(c, {{8, 20, TVPATH_MOVE}, {1e30f, 20, TVPATH_LINE}}, Dashes({dash, gap}, 0, 4));
       },
       {{{8, 19, 14, 21}, Probe::kAll}, {{15, 19, 18, 21}, Probe::kNone}, {{20, 19, 25, 21}, Probe::kAll}}},
      {"to 3e9 and back",
       [=](const Context& c) {
         Stroke(c, {{8, 12, TVPATH_MOVE}, {3e9f, 20, TVPATH_LINE}, {8, 28, TVPATH_LINE}}, Dashes({dash, gap}, 0, 4));
       },
       {{{8, 10, 14, 14}, Probe::kSome}}},
      // A pattern longer than the bound (a dash of 20 in 100000) is dashed before it is written: from 3e9 to the
      // left, a whole number of periods, the dash covers x = 0 to 20.
      {"a long pattern from far to the left",
       [=](const Context& c) {
         Stroke(c, {{-3e9f, 20, TVPATH_MOVE}, {40, 20, TVPATH_LINE}}, Dashes({20, 99980}, 0, 4));
       },
       {{{1, 19, 19, 21}, Probe::kAll}, {{21, 19, 40, 21}, Probe::kNone}}},
      // A dashed curve through a far point is cut where it leaves the bound, and dashed on where it comes back.
      {"a curve through a far point",
       [=](const Context& c) {
         Stroke(c,
                {{8, 30, TVPATH_MOVE}, {8, -3e9f, TVPATH_BEZIER}, {40, -3e9f, TVPATH_BEZIER}, {40, 30, TVPATH_BEZIER}},
                Dashes({dash, gap}, 0, 4));
       },
       {{{4, 0, 12, 30}, Probe::kSome}, {{36, 0, 44, 30}, Probe::kSome}}},
  };
  RunOn(Road::kPostScript, cases);
  // What the job holds of those lines: no number beyond the integers, which an interpreter would dash along.
  pstest::ScopedCodecEngine engine;
  HDC hdc = standin::CreateTestDC(PostScriptPrinterDevice());
  {
    CPSPrinterDriver driver;
    ASSERT_TRUE(driver.Init(hdc, 3, 0));
    for (const Case& c : cases) c.draw({&driver, nullptr});
  }
  EXPECT_EQ(standin::PassthroughData(hdc).find("2147483647"), std::string::npos);
  DeleteDC(hdc);
}

// A dashed line of two points that starts off the page is dashed from where it starts, on every road: the page
// does not start the pattern afresh where it cuts the line.
TEST(HostileNumbers, DashedLinesFromOffThePageKeepTheirPhase) {
  PS_REQUIRE_GHOSTSCRIPT();
  const double start = -13;
  const float dash = 6, gap = 5;
  auto on_at = [&](double x) { return std::fmod(x - start, dash + gap) < dash; };
  std::vector<Probe> probes;
  for (int x = 1; x < 38; ++x) {
    if (on_at(x - 0.5) != on_at(x + 0.5) || on_at(x + 0.5) != on_at(x + 1.5)) continue;
    probes.push_back({{x, 19, x + 1, 21}, on_at(x + 0.5) ? Probe::kAll : Probe::kNone});
  }
  const std::vector<Case> cases = {
      {"from off the page on the left",
       [=](const Context& c) {
         Stroke(c, {{static_cast<float>(start), 20, TVPATH_MOVE}, {40, 20, TVPATH_LINE}}, Dashes({dash, gap}, 0, 4));
       },
       probes},
  };
  for (Road road : {Road::kDisplay, Road::kDisplayGdiplus, Road::kPrinter, Road::kPrinterGdiplus, Road::kPostScript})
    RunOn(road, cases);
}

// Dashed strokes whose numbers meet the bounds of far ones. A hairline reaches no farther than its pixel, whatever
// its miter limit, and keeps every edge under an endless one. A pattern of many entries in a short period has a
// dash for every two entries: a line of more than a million dashes is written solid, never as dashes an
// interpreter draws one at a time.
TEST(HostileNumbers, DashedHairlinesAndPatternsOfManyEntries) {
  PS_REQUIRE_GHOSTSCRIPT();
  LineState hairline = Dashes({6, 5}, 0, 0);
  hairline.miter = std::numeric_limits<float>::infinity();
  const LineState many = Dashes(std::vector<float>(2000, 0.001f), 0, 2);
  const std::vector<Case> cases = {
      {"a dashed hairline rectangle with an endless miter limit",
       [=](const Context& c) { Stroke(c, Rectangle(), hairline); },
       {{{6, 6, 16, 10}, Probe::kSome}, {{34, 8, 38, 30}, Probe::kSome}}},
      {"a line of a thousand dashes in a period of 2",
       [=](const Context& c) { Stroke(c, {{-2000, 20, TVPATH_MOVE}, {2000, 20, TVPATH_LINE}}, many); },
       {{{1, 20, 40, 21}, Probe::kAll}}},
  };
  RunOn(Road::kPostScript, cases);
  pstest::ScopedCodecEngine engine;
  HDC hdc = standin::CreateTestDC(PostScriptPrinterDevice());
  {
    CPSPrinterDriver driver;
    ASSERT_TRUE(driver.Init(hdc, 3, 0));
    cases[1].draw({&driver, nullptr});
  }
  EXPECT_EQ(standin::PassthroughData(hdc).find("0.001 0.001"), std::string::npos);
  DeleteDC(hdc);
}

// ----------------------------------------------------------------------------------------------------------------
// Figures through far points: on every road a figure with one point far off the page shows as the same figure
// with that point brought in, along each of its lines, to where the line leaves a box around the page.

struct FarPoint {
  const char* name;
  float x, y;
};
const FarPoint kFarPoints[] = {{"(1e30, 1e29)", 1e30f, 1e29f},   {"(-1e30, 3e29)", -1e30f, 3e29f},
                               {"(1e12, -4e11)", 1e12f, -4e11f}, {"(3e9, 3e9)", 3e9f, 3e9f},
                               {"(-3e9, -1e9)", -3e9f, -1e9f},   {"(40, 1e12)", 40, 1e12f},
                               {"(2e29, -1e30)", 2e29f, -1e30f}};

// The box a near point is put on: far enough from the page that the edges between near points stay off it.
constexpr double kNearLow = -200, kNearHigh = kSize + 200;

// Where the line from p (within the box) to q leaves the box.
Pt Leaving(const Pt& p, const Pt& q) {
  const double dx = static_cast<double>(q.x) - p.x, dy = static_cast<double>(q.y) - p.y;
  double t = 1;
  auto side = [&](double from, double d) {
    if (d > 0) t = std::fmin(t, (kNearHigh - from) / d);
    if (d < 0) t = std::fmin(t, (kNearLow - from) / d);
  };
  side(p.x, dx);
  side(p.y, dy);
  return Pt{static_cast<float>(p.x + dx * t), static_cast<float>(p.y + dy * t), TVPATH_LINE};
}

// The figure with its point at index far replaced by the near points of its lines in and out (a closed figure's
// first point is the one before the first).
std::vector<Pt> Near(const std::vector<Pt>& points, size_t far) {
  const bool closed = (points.back().flag & TVPATH_CLOSE) != 0;
  std::vector<Pt> near;
  for (size_t i = 0; i < points.size(); ++i) {
    if (i != far) {
      near.push_back(points[i]);
      continue;
    }
    const bool has_before = i > 0 || closed;
    const bool has_after = i + 1 < points.size() || closed;
    if (has_before) near.push_back(Leaving(points[i > 0 ? i - 1 : points.size() - 1], points[i]));
    if (has_after) near.push_back(Leaving(points[(i + 1) % points.size()], points[i]));
    near.back().flag = points[i].flag;
    if (i == 0) near.front().flag = TVPATH_MOVE;
    if (has_before && has_after && i > 0) near[near.size() - 2].flag = TVPATH_LINE;
  }
  return near;
}

struct FarFigure {
  const char* name;
  std::vector<Pt> points;
  size_t far;
  std::function<void(const Context&, const std::vector<Pt>&)> draw;
};

std::vector<FarFigure> FarFigures() {
  auto stroke = [](LineState s) {
    return [s](const Context& c, const std::vector<Pt>& points) { Stroke(c, points, s); };
  };
  auto fill = [](int mode) { return [mode](const Context& c, const std::vector<Pt>& points) { Fill(c, points, nullptr, mode); }; };
  auto fill_and_stroke = [](const Context& c, const std::vector<Pt>& points) {
    const CTV_PathData path = MakePath(points);
    CTV_GraphStateData state;
    tvgetest::SetLineState(&state, Pen(3));
    c.driver->DrawPath(&path, nullptr, &state, 0xFF808080, kInk, 2, 0, nullptr, 0);
  };
  const Pt far = {0, 0, TVPATH_LINE};
  return {
      {"a line", {{20, 30, TVPATH_MOVE}, far}, 1, stroke(Pen(3))},
      {"a line from it", {{0, 0, TVPATH_MOVE}, {30, 20, TVPATH_LINE}}, 0, stroke(Pen(3, 1))},
      {"a triangle filled (winding)", {{12, 16, TVPATH_MOVE}, far, {16, 48, TVPATH_LINE | TVPATH_CLOSE}}, 1, fill(2)},
      {"a triangle filled (alternate)", {{12, 16, TVPATH_MOVE}, far, {16, 48, TVPATH_LINE}}, 1, fill(1)},
      {"a triangle filled and stroked", {{12, 16, TVPATH_MOVE}, far, {16, 48, TVPATH_LINE | TVPATH_CLOSE}}, 1,
       fill_and_stroke},
      {"a polyline", {{8, 8, TVPATH_MOVE}, {40, 30, TVPATH_LINE}, far, {20, 56, TVPATH_LINE}}, 2, stroke(Miter(10, 2))},
      {"a dashed polyline", {{8, 50, TVPATH_MOVE}, {30, 40, TVPATH_LINE}, far}, 2, stroke(Dashes({6, 4}))},
      {"a triangle as a clip", {{12, 16, TVPATH_MOVE}, far, {16, 48, TVPATH_LINE | TVPATH_CLOSE}}, 1,
       [](const Context& c, const std::vector<Pt>& points) { ClipFill(c, points); }},
      {"a polyline as a stroke clip", {{8, 8, TVPATH_MOVE}, {40, 30, TVPATH_LINE}, far, {20, 56, TVPATH_LINE}}, 2,
       [](const Context& c, const std::vector<Pt>& points) { ClipStroke(c, points, Pen(3)); }},
  };
}

// Pixels of one page that no pixel of the other matches within one pixel of their place, a colour differing by
// less than antialiasing or rounding makes it match; counted both ways.
int Differing(const Page& a, const Page& b) {
  auto close = [](uint32_t p, uint32_t q) {
    for (int shift = 0; shift < 24; shift += 8) {
      const int d = static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF);
      if (d > 96 || d < -96) return false;
    }
    return true;
  };
  auto unmatched = [&](const Page& from, const Page& to) {
    int count = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        bool found = false;
        for (int dy = -1; dy <= 1 && !found; ++dy) {
          for (int dx = -1; dx <= 1 && !found; ++dx) {
            const int u = x + dx, v = y + dy;
            if (u < 0 || v < 0 || u >= kSize || v >= kSize) continue;
            found = close(from[static_cast<size_t>(y) * kSize + x], to[static_cast<size_t>(v) * kSize + u]);
          }
        }
        count += found ? 0 : 1;
      }
    }
    return count;
  };
  return unmatched(a, b) + unmatched(b, a);
}

TEST(HostileNumbers, FiguresThroughFarPointsKeepTheirLinesOnEveryRoad) {
  // The far and the near figure of every case, one after the other, after a page with nothing on it.
  std::vector<std::string> names;
  std::vector<Draw> draws = {[](const Context&) {}};
  for (const FarFigure& figure : FarFigures()) {
    for (const FarPoint& point : kFarPoints) {
      std::vector<Pt> points = figure.points;
      points[figure.far].x = point.x;
      points[figure.far].y = point.y;
      const std::vector<Pt> near = Near(points, figure.far);
      const auto draw = figure.draw;
      draws.push_back([=](const Context& c) { draw(c, points); });
      draws.push_back([=](const Context& c) { draw(c, near); });
      names.push_back(std::string(figure.name) + " through " + point.name);
    }
  }
  auto compare = [&](const std::string& road, const std::vector<Page>& pages) {
    ASSERT_EQ(pages.size(), draws.size()) << road;
    for (size_t i = 0; i < names.size(); ++i) {
      const Page& far = pages[2 * i + 1];
      const Page& near = pages[2 * i + 2];
      EXPECT_LE(Differing(far, near), 2) << road << ", " << names[i];
      // The near figure shows on the page.
      EXPECT_GT(Differing(near, pages[0]), 10) << road << ", " << names[i];
    }
  };
  for (Road road : kRoads) {
    if (road == Road::kPostScript) continue;
    compare(RoadName(road), roadtest::GdiPages(draws, road, kSize, kSize, kMark));
  }
  PS_REQUIRE_GHOSTSCRIPT();
  std::vector<pstest::Image> images;
  std::string messages;
  EXPECT_TRUE(pstest::RunGhostscriptPagesAt(roadtest::PostScriptJob(draws, kSize, kSize, kMark), kSize, kSize, 72, 120,
                                            &images, &messages))
      << messages;
  std::vector<Page> pages;
  for (const pstest::Image& image : images) pages.push_back(image.pixels);
  compare("PostScript", pages);
}

}  // namespace
