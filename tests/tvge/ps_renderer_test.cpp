// The PostScript renderer's paths, clips, line state, colours, saved states and document frame, read from the job a
// test printer received and run through Ghostscript.
#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tvge/dib_test_util.h"
#include "tvge/ge/tv_path.h"
#include "tvge/ge/tv_ps_textbuf.h"
#include "tvge/icc_stand_in.h"
#include "tvge/ps_test_util.h"

namespace {

using pstest::Count;
using pstest::ExpectCleanJob;
using pstest::RendererOnPrinter;

// The prolog line by line, as the job must carry it.
const char* const kPrologLines[] = {
    "",
    "save",
    "/im/initmatrix load def",
    "/n/newpath load def/m/moveto load def/l/lineto load def/c/curveto load def/h/closepath load def",
    "/f/fill load def/F/eofill load def/s/stroke load def/W/clip load def/W*/eoclip load def",
    "/rg/setrgbcolor load def/k/setcmykcolor load def",
    ("/J/setlinecap load def/j/setlinejoin load def/w/setlinewidth load def/M/setmiterlimit load def/d/setdash load "
     "def"),
    "/q/gsave load def/Q/grestore load def/iM/imagemask load def",
    ("/Tj/show load def/TjX/xshow load def/TjXY/xyshow load def/Ff/findfont load def/Fs/scalefont load def/Sf/"
     "selectfont load def"),
    "/cm/concat load def/Cm/currentmatrix load def/mx/matrix load def/sm/setmatrix load def",
};

std::string Prolog() {
  std::string text;
  for (const char* line : kPrologLines) text += std::string(line) + "\n";
  return text;
}

// The job after the prolog.
std::string Body(const std::string& job) {
  const std::string prolog = Prolog();
  EXPECT_EQ(job.compare(0, prolog.size(), prolog), 0) << job.substr(0, 100);
  return job.substr(prolog.size());
}

// A square of four points (move, two lines, a closing line) from (x, y) with side n.
CTV_PathData Square(float x, float y, float n) {
  CTV_PathData path;
  path.SetPointCount(4);
  path.SetPoint(0, x, y, TVPATH_MOVE);
  path.SetPoint(1, x + n, y, TVPATH_LINE);
  path.SetPoint(2, x + n, y + n, TVPATH_LINE);
  path.SetPoint(3, x, y + n, TVPATH_LINE | TVPATH_CLOSE);
  return path;
}

TEST(PSRenderer, ThePrologIsWrittenOnceARendering) {
  pstest::ScopedCodecEngine engine;
  EXPECT_EQ(Prolog().size(), 648u);
  EXPECT_EQ(std::string(kTVPSProlog), Prolog());
  RendererOnPrinter r(64, 64);
  r.renderer.SaveState();
  EXPECT_EQ(r.Take(), Prolog() + "q\n");
  r.renderer.SaveState();
  r.renderer.RestoreState(false);
  r.renderer.RestoreState(false);
  r.renderer.EndRendering();
  EXPECT_EQ(r.Take(), "q\nQ\nQ\n\nrestore\n");
  // An EndRendering without a prolog writes nothing; a second rendering writes the prolog again.
  r.renderer.EndRendering();
  EXPECT_EQ(r.Take(), "");
  r.renderer.SaveState();
  r.renderer.RestoreState(false);
  r.renderer.EndRendering();
  EXPECT_EQ(r.Take(), Prolog() + "q\nQ\n\nrestore\n");
  ExpectCleanJob(r.Job());
}

TEST(PSRenderer, TheLineStateIsWrittenOnlyWhereItChanges) {
  pstest::ScopedCodecEngine engine;
  RendererOnPrinter r(64, 64);
  CTV_GraphStateData state;
  r.renderer.SetGraphState(&state);
  EXPECT_EQ(Body(r.Take()), "0 J\n[]0 d\n0 j\n1 w\n10 M\n");
  r.renderer.SetGraphState(&state);
  EXPECT_EQ(r.Take(), "");

  state.m_DashArray = static_cast<float*>(TV_Alloc(2, sizeof(float), 0));
  ASSERT_NE(state.m_DashArray, nullptr);
  state.m_DashArray[0] = 3;
  state.m_DashArray[1] = 2;
  state.m_DashCount = 2;
  state.m_LineCap = 1;
  state.m_LineWidth = 2.5f;
  r.renderer.SetGraphState(&state);
  EXPECT_EQ(r.Take(), "1 J\n[3 2 ]0 d\n2.5 w\n");
  // A new dash phase alone writes the dashes again.
  state.m_DashPhase = 4;
  r.renderer.SetGraphState(&state);
  EXPECT_EQ(r.Take(), "[3 2 ]4 d\n");
  r.renderer.SetGraphState(&state);
  EXPECT_EQ(r.Take(), "");
  state.m_LineJoin = 2;
  state.m_MiterLimit = 4;
  r.renderer.SetGraphState(&state);
  EXPECT_EQ(r.Take(), "2 j\n4 M\n");
  // After a restore everything is written again.
  r.renderer.SaveState();
  r.renderer.RestoreState(false);
  r.renderer.SetGraphState(&state);
  EXPECT_EQ(r.Take(), "q\nQ\n1 J\n[3 2 ]4 d\n2 j\n2.5 w\n4 M\n");
  ExpectCleanJob(r.Job());
}

TEST(PSRenderer, StrokesThatDifferOnlyInTheirDashPhaseLookDifferent) {
  pstest::ScopedCodecEngine engine;
  RendererOnPrinter r(100, 40);
  CTV_GraphStateData state;
  state.m_LineWidth = 4;
  state.m_DashCount = 2;
  state.m_DashArray = static_cast<float*>(TV_Alloc(2, sizeof(float), 0));
  ASSERT_NE(state.m_DashArray, nullptr);
  state.m_DashArray[0] = 20;
  state.m_DashArray[1] = 10;
  // Two lines across the page, the second with its dashes started 15 units in.
  for (float phase : {0.0f, 15.0f}) {
    CTV_PathData line;
    line.SetPointCount(2);
    line.SetPoint(0, 0, phase == 0 ? 10.0f : 30.0f, TVPATH_MOVE);
    line.SetPoint(1, 100, phase == 0 ? 10.0f : 30.0f, TVPATH_LINE);
    state.m_DashPhase = phase;
    ASSERT_TRUE(r.renderer.DrawPath(&line, nullptr, &state, 0, 0xFF000000, 0, 0, nullptr));
  }
  const std::string job = r.Job();
  EXPECT_EQ(Count(job, "[20 10 ]0 d\n"), 1);
  EXPECT_EQ(Count(job, "[20 10 ]15 d\n"), 1);
  if (!pstest::HaveGhostscript()) return ExpectCleanJob(job, 100, 40);
  pstest::Image page;
  std::string messages;
  ASSERT_TRUE(pstest::RunGhostscript(job, 100, 40, &page, &messages)) << messages;
  // Phase 0: dashes on 0 to 20 and 30 to 50; phase 15: on 0 to 5 and 15 to 35.
  EXPECT_EQ(page.At(10, 10), 0x000000u);
  EXPECT_EQ(page.At(25, 10), 0xFFFFFFu);
  EXPECT_EQ(page.At(10, 30), 0xFFFFFFu);
  EXPECT_EQ(page.At(25, 30), 0x000000u);
}

TEST(PSRenderer, LongPathsAndDashArraysBreakTheirLinesForASpooler) {
  pstest::ScopedCodecEngine engine;
  RendererOnPrinter r(200, 200);
  // A 240-sided polygon about (100, 100), filled; its segments would make a line thousands of characters long.
  CTV_PathData polygon;
  polygon.SetPointCount(240);
  for (int i = 0; i < 240; ++i) {
    const double a = 2 * M_PI * i / 240;
    polygon.SetPoint(i, static_cast<float>(100 + 60.123 * std::cos(a)), static_cast<float>(100 + 60.123 * std::sin(a)),
                     i == 0 ? TVPATH_MOVE : (i == 239 ? TVPATH_LINE | TVPATH_CLOSE : TVPATH_LINE));
  }
  // A clip of forty rectangles, as a context's clip region with many rectangles becomes.
  CTV_PathData bands;
  for (int i = 0; i < 40; ++i) bands.AppendRect(0, static_cast<float>(i * 5), 200, static_cast<float>(i * 5 + 4));
  // A dash array of a hundred entries, stroked through a matrix.
  CTV_GraphStateData state;
  state.m_DashCount = 100;
  state.m_DashArray = static_cast<float*>(TV_Alloc(100, sizeof(float), 0));
  ASSERT_NE(state.m_DashArray, nullptr);
  for (int i = 0; i < 100; ++i) state.m_DashArray[i] = 1.015625f + static_cast<float>(i % 3);
  const CTV_Matrix shift(1, 0, 0, 1, 0.5f, 0.5f);
  r.renderer.SaveState();
  ASSERT_TRUE(r.renderer.SetClip_PathFill(&bands, nullptr, 2));
  ASSERT_TRUE(r.renderer.DrawPath(&polygon, nullptr, &state, 0xFF0000FF, 0xFF000000, 2, 0, nullptr));
  ASSERT_TRUE(r.renderer.DrawPath(&polygon, &shift, &state, 0, 0xFF00FF00, 0, 0, nullptr));
  r.renderer.RestoreState(false);
  const std::string job = r.Job();
  EXPECT_LE(pstest::LongestLine(job), 255u);
  if (!pstest::HaveGhostscript()) return ExpectCleanJob(job, 200, 200);
  pstest::Image page;
  std::string messages;
  ASSERT_TRUE(pstest::RunGhostscript(job, 200, 200, &page, &messages)) << messages;
  // Blue inside the polygon on the bands, white between them and outside.
  EXPECT_EQ(page.At(100, 102), 0x0000FFu);
  EXPECT_EQ(page.At(100, 104), 0xFFFFFFu);
  EXPECT_EQ(page.At(20, 102), 0xFFFFFFu);
}

TEST(PSRenderer, ColoursAreWrittenOnceUntilARestore) {
  pstest::ScopedCodecEngine engine;
  RendererOnPrinter r(64, 64);
  r.renderer.SetColor(0xFFFF0000, 0, nullptr);
  EXPECT_EQ(Body(r.Take()), "1 0 0 rg\n");
  r.renderer.SetColor(0xFFFF0000, 0, nullptr);
  EXPECT_EQ(r.Take(), "");
  r.renderer.SetColor(0xFF80FF00, 0, nullptr);
  EXPECT_EQ(r.Take(), "0.501961 1 0 rg\n");
  r.renderer.SaveState();
  r.renderer.RestoreState(true);
  r.renderer.SetColor(0xFF80FF00, 0, nullptr);
  EXPECT_EQ(r.Take(), "q\nQ\nq\n0.501961 1 0 rg\n");
  // A CMYK colour (flag bits 8 to 15) on an RGB renderer is written as CMYK and not remembered.
  r.renderer.SetColor(0x00FF3300, 0x1FF, nullptr);
  r.renderer.SetColor(0x00FF3300, 0x1FF, nullptr);
  EXPECT_EQ(r.Take(), "0 1 0.2 0 k\n0 1 0.2 0 k\n");
  ExpectCleanJob(r.Job());

  RendererOnPrinter cmyk(64, 64, 3, 1);
  cmyk.renderer.SetColor(0x00FF3300, 0x1FF, nullptr);
  cmyk.renderer.SetColor(0x00FF3300, 0x1FF, nullptr);
  EXPECT_EQ(Body(cmyk.Job()), "0 1 0.2 0 k\n");
}

// A colour of the other space than the output's replaces the printer's current colour: a colour that follows it
// is written even when it equals the one written before.
TEST(PSRenderer, AColourAfterOneOfTheOtherSpaceIsWrittenAgain) {
  PS_REQUIRE_GHOSTSCRIPT();
  pstest::ScopedCodecEngine engine;
  // Ghostscript prints CMYK through its colour management: near, not exactly, the RGB colour.
  auto hue = [](uint32_t rgb) {
    const uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    if (r < 0x40 && g < 0x40 && b < 0x40) return "black";
    if (r < 0x40 && g > 0x80 && b > 0xC0) return "cyan";
    if (r > 0xC0 && g < 0x40 && b < 0x40) return "red";
    return "other";
  };
  struct Fill {
    uint32_t color;
    int alpha_flag;
    const char* printed;
  };
  const uint32_t rgb_black = 0xFF000000, cmyk_cyan = 0xFF000000, cmyk_black = 0x000000FF, rgb_red = 0xFFFF0000;
  struct Case {
    const char* name;
    int cmyk_output;
    Fill fills[3];
  } const cases[] = {
      {"RGB job", 0, {{rgb_black, 0, "black"}, {cmyk_cyan, 0x1FF, "cyan"}, {rgb_black, 0, "black"}}},
      {"CMYK job", 1, {{cmyk_black, 0x1FF, "black"}, {rgb_red, 0, "red"}, {cmyk_black, 0x1FF, "black"}}},
  };
  for (const Case& c : cases) {
    RendererOnPrinter r(100, 40, 3, c.cmyk_output);
    for (int i = 0; i < 3; ++i) {
      const float x = 10.0f + 30.0f * static_cast<float>(i);
      const CTV_PathData square = Square(x, 10, 20);
      ASSERT_TRUE(r.renderer.DrawPath(&square, nullptr, nullptr, c.fills[i].color, 0, 2, c.fills[i].alpha_flag,
                                      nullptr))
          << c.name;
    }
    pstest::Image page;
    std::string messages;
    ASSERT_TRUE(pstest::RunGhostscript(r.Job(), 100, 40, &page, &messages)) << c.name << ": " << messages;
    for (int i = 0; i < 3; ++i)
      EXPECT_STREQ(hue(page.At(20 + 30 * i, 20)), c.fills[i].printed) << c.name << ", fill " << i + 1;
  }
}

// Colours through a transform that turns RGB into CMYK (cyan, magenta, yellow from red, green, blue; no black).
class RgbToCmykIcc : public tvgetest::ScanlineIccModule {
 public:
  void TranslateScanline(CCodec_IccTransform*, uint8_t* dest, const uint8_t* src, int32_t pixels) override {
    for (int32_t i = 0; i < pixels; ++i) {
      const uint8_t b = src[i * 3], g = src[i * 3 + 1], r = src[i * 3 + 2];
      dest[i * 4] = static_cast<uint8_t>(255 - r);
      dest[i * 4 + 1] = static_cast<uint8_t>(255 - g);
      dest[i * 4 + 2] = static_cast<uint8_t>(255 - b);
      dest[i * 4 + 3] = 0;
    }
  }
};

TEST(PSRenderer, AnIccTransformTurnsColoursIntoTheOutputSpace) {
  RgbToCmykIcc icc;
  tvgetest::EngineWithIccModule engine(&icc);
  ASSERT_TRUE(engine.ok());
  CCodec_IccTransform* transform = reinterpret_cast<CCodec_IccTransform*>(uintptr_t(1));
  RendererOnPrinter cmyk(64, 64, 3, 1);
  cmyk.renderer.SetColor(0xFFFF0000, 0, transform);
  cmyk.renderer.SetColor(0xFFFF0000, 0, transform);
  EXPECT_EQ(Body(cmyk.Job()), "0 1 1 0 k\n");
  ExpectCleanJob(cmyk.Job());
}

TEST(PSRenderer, AClipWritesItsPathAndShrinksTheClipBox) {
  pstest::ScopedCodecEngine engine;
  RendererOnPrinter r(64, 64);
  const CTV_PathData square = Square(10.5f, 20, 30);
  ASSERT_TRUE(r.renderer.SetClip_PathFill(&square, nullptr, 1));
  EXPECT_EQ(Body(r.Take()), "10.5 20 m 40.5 20 l 40.5 50 l 10.5 50 l h W* n\n");
  TV_RECT box = r.renderer.GetClipBox();
  EXPECT_EQ(box.left, 10);
  EXPECT_EQ(box.top, 20);
  EXPECT_EQ(box.right, 41);
  EXPECT_EQ(box.bottom, 50);
  // The winding rule, through a matrix: the points are transformed, and so is the box.
  r.renderer.SaveState();
  const CTV_Matrix half(0.5f, 0, 0, 0.5f, 10, 20);
  ASSERT_TRUE(r.renderer.SetClip_PathFill(&square, &half, 2));
  EXPECT_EQ(r.Take(), "q\n15.25 30 m 30.25 30 l 30.25 45 l 15.25 45 l h W n\n");
  box = r.renderer.GetClipBox();
  EXPECT_EQ(box.left, 15);
  EXPECT_EQ(box.right, 31);
  // The restore brings the saved box back.
  r.renderer.RestoreState(false);
  EXPECT_EQ(r.renderer.GetClipBox().left, 10);
  EXPECT_EQ(r.renderer.GetClipBox().right, 41);
  EXPECT_FALSE(r.renderer.SetClip_PathFill(nullptr, nullptr, 2));
  ExpectCleanJob(r.Job());
}

TEST(PSRenderer, AnUnpairedRestoreChangesNothing) {
  pstest::ScopedCodecEngine engine;
  RendererOnPrinter r(64, 64);
  const CTV_PathData square = Square(0, 0, 10);
  r.renderer.SetClip_PathFill(&square, nullptr, 2);
  r.Take();
  r.renderer.RestoreState(false);
  r.renderer.RestoreState(true);
  EXPECT_EQ(r.Take(), "");
  EXPECT_EQ(r.renderer.GetClipBox().right, 10);
  // Save and restore stay paired after it.
  r.renderer.SaveState();
  r.renderer.RestoreState(false);
  EXPECT_EQ(r.Take(), "q\nQ\n");
  ExpectCleanJob(r.Job());
}

TEST(PSRenderer, AStrokeClipWidensTheBoxByTheLine) {
  pstest::ScopedCodecEngine engine;
  RendererOnPrinter r(100, 100);
  CTV_PathData line;
  line.SetPointCount(2);
  line.SetPoint(0, 20, 30, TVPATH_MOVE);
  line.SetPoint(1, 60, 30, TVPATH_LINE);
  CTV_GraphStateData state;
  state.m_LineWidth = 4;
  r.renderer.SaveState();
  r.Take();
  ASSERT_TRUE(r.renderer.SetClip_PathStroke(&line, nullptr, &state));
  EXPECT_EQ(r.Take(), "0 J\n[]0 d\n0 j\n4 w\n10 M\n20 30 m 60 30 l strokepath W n\n");
  const TV_RECT box = r.renderer.GetClipBox();
  EXPECT_LE(box.top, 28);
  EXPECT_GE(box.bottom, 32);
  EXPECT_GE(box.left, 15);
  EXPECT_LE(box.left, 18);
  // With a matrix the path stays as it is and the matrix is set around it.
  r.renderer.RestoreState(true);
  r.Take();
  const CTV_Matrix twice(2, 0, 0, 2, 0, 0);
  ASSERT_TRUE(r.renderer.SetClip_PathStroke(&line, &twice, &state));
  EXPECT_EQ(r.Take(), "0 J\n[]0 d\n0 j\n4 w\n10 M\nmx Cm [2 0 0 2 0 0]cm 20 30 m 60 30 l strokepath W n sm\n");
  EXPECT_EQ(r.renderer.GetClipBox().top, 52);
  EXPECT_EQ(r.renderer.GetClipBox().right, 100);
  EXPECT_FALSE(r.renderer.SetClip_PathStroke(&line, nullptr, nullptr));
  ExpectCleanJob(r.Job(), 100, 100);
}

TEST(PSRenderer, PathsAreFilledStrokedOrBoth) {
  pstest::ScopedCodecEngine engine;
  RendererOnPrinter r(100, 100);
  const CTV_PathData square = Square(10, 10, 20);
  CTV_GraphStateData state;
  struct Case {
    const char* name;
    const CTV_Matrix* matrix;
    uint32_t fill, stroke;
    int fill_mode;
    const char* expected;
  };
  const CTV_Matrix shift(1, 0, 0, 1, 5, 0);
  const Case cases[] = {
      {"fill, winding", nullptr, 0xFF0000FF, 0, 2, "10 10 m 30 10 l 30 30 l 10 30 l h 0 0 1 rg\nf\n"},
      {"fill, even-odd, matrix", &shift, 0xFF0000FF, 0, 1, "15 10 m 35 10 l 35 30 l 15 30 l h F\n"},
      {"stroke", nullptr, 0, 0xFF00FF00, 0,
       "0 J\n[]0 d\n0 j\n1 w\n10 M\n10 10 m 30 10 l 30 30 l 10 30 l h 0 1 0 rg\ns\n"},
      {"both, matrix", &shift, 0xFFFF0000, 0xFF00FF00, 2,
       "mx Cm [1 0 0 1 5 0]cm 10 10 m 30 10 l 30 30 l 10 30 l h 1 0 0 rg\nq f Q 0 1 0 rg\ns sm\n"},
  };
  r.renderer.StartRendering();
  r.Take();
  for (const Case& c : cases) {
    ASSERT_TRUE(r.renderer.DrawPath(&square, c.matrix, &state, c.fill, c.stroke, c.fill_mode, 0, nullptr)) << c.name;
    EXPECT_EQ(r.Take(), c.expected) << c.name;
  }
  ExpectCleanJob(r.Job(), 100, 100);
}

// A line state, text or coordinates that an interpreter would refuse, or that would draw to the origin, and
// matrices of a small scale that six decimals would write as 0 or far off: each in a job that then draws a good
// line. The job runs without error and prints the good line; each state draws as the engine's other roads draw it.
TEST(PSRenderer, StatesAnInterpreterRefusesNeitherStopTheJobNorDrawElsewhere) {
  PS_REQUIRE_GHOSTSCRIPT();
  pstest::ScopedCodecEngine engine;
  pstest::StandardFont helvetica(4);
  const float nan = std::nanf("");
  // A black stroke four units wide across the page at y = 20, in a line state with the given dashes, miter
  // limit, cap and join.
  struct LineState {
    std::vector<float> dashes;
    float miter = 10;
    int cap = 0, join = 0;
  };
  auto stroke = [](CTV_PSRenderer& r, const LineState& s, const CTV_Matrix* matrix = nullptr) {
    CTV_GraphStateData state;
    state.m_LineWidth = 4;
    state.m_MiterLimit = s.miter;
    state.m_LineCap = s.cap;
    state.m_LineJoin = s.join;
    if (!s.dashes.empty()) {
      state.m_DashCount = static_cast<int32_t>(s.dashes.size());
      state.m_DashArray = static_cast<float*>(TV_Alloc(static_cast<uint32_t>(s.dashes.size()), sizeof(float), 0));
      if (!state.m_DashArray) return false;
      for (size_t i = 0; i < s.dashes.size(); ++i) state.m_DashArray[i] = s.dashes[i];
    }
    CTV_PathData line;
    line.SetPointCount(3);
    line.SetPoint(0, 10, 20, TVPATH_MOVE);
    line.SetPoint(1, 50, 20, TVPATH_LINE);
    line.SetPoint(2, 90, 20, TVPATH_LINE);
    return r.DrawPath(&line, matrix, &state, 0, 0xFF000000, 0, 0, nullptr);
  };
  // The same line as a stroke of width 4 from x = 10 to x = right, through a matrix that scales by k.
  auto smallStroke = [](CTV_PSRenderer& r, double k, double right) {
    const CTV_Matrix small(static_cast<float>(k), 0, 0, static_cast<float>(k), 0, 0);
    CTV_GraphStateData state;
    state.m_LineWidth = static_cast<float>(4 / k);
    CTV_PathData line;
    line.SetPointCount(2);
    line.SetPoint(0, static_cast<float>(10 / k), static_cast<float>(20 / k), TVPATH_MOVE);
    line.SetPoint(1, static_cast<float>(right / k), static_cast<float>(20 / k), TVPATH_LINE);
    return r.DrawPath(&line, &small, &state, 0, 0xFF000000, 0, 0, nullptr);
  };
  // "HH" in black with its baseline at y = 40, the first H at x, the second at 60.
  auto text = [&](CTV_PSRenderer& r, float x, float size) {
    std::vector<CTV_TextCharPos> chars(2);
    for (int i = 0; i < 2; ++i) {
      chars[i].m_GlyphIndex = helvetica.Glyph('H');
      chars[i].m_OriginX = i == 0 ? x : 60;
      chars[i].m_OriginY = -40;
      chars[i].m_FontCharWidth = 722;
    }
    const CTV_Matrix flip(1, 0, 0, -1, 0, 0);
    return r.DrawText(2, chars.data(), helvetica.font(), nullptr, &flip, size, 0xFF000000, 0, nullptr);
  };
  // Whether a box of the page holds a dark pixel, or holds none.
  struct Probe {
    int left, top, right, bottom;
    bool dark;
  };
  struct Case {
    const char* name;
    std::function<bool(CTV_PSRenderer&)> draw;
    std::vector<Probe> probes;
  };
  const std::vector<Probe> solid = {{12, 18, 18, 22, true}, {27, 18, 33, 22, true}, {47, 18, 53, 22, true},
                                    {67, 18, 73, 22, true}, {82, 18, 88, 22, true}};
  const std::vector<Probe> line = {{47, 18, 53, 22, true}};
  const Case cases[] = {
      {"dash array of zeros", [&](CTV_PSRenderer& r) { return stroke(r, {{0, 0}}); }, solid},
      {"dash array with a negative entry", [&](CTV_PSRenderer& r) { return stroke(r, {{10, -5}}); }, solid},
      {"dashes written as zeros", [&](CTV_PSRenderer& r) { return stroke(r, {{1e-7f, 2e-7f}}); }, solid},
      {"miter limit 0.5", [&](CTV_PSRenderer& r) { return stroke(r, {{}, 0.5f}); }, line},
      {"miter limit 0", [&](CTV_PSRenderer& r) { return stroke(r, {{}, 0}); }, line},
      {"miter limit not a number", [&](CTV_PSRenderer& r) { return stroke(r, {{}, nan}); }, line},
      {"line cap 5, line join 7", [&](CTV_PSRenderer& r) { return stroke(r, {{}, 10, 5, 7}); }, line},
      {"text at size 0", [&](CTV_PSRenderer& r) { return text(r, 10, 0); }, {{0, 0, 100, 60, false}}},
      {"text at size 1e-7", [&](CTV_PSRenderer& r) { return text(r, 10, 1e-7f); }, {{0, 0, 100, 60, false}}},
      {"a glyph whose origin is not a number",
       [&](CTV_PSRenderer& r) { return text(r, nan, 20); },
       {{0, 20, 20, 45, false}, {60, 25, 80, 40, true}}},
      {"a point that is not a number",
       [&](CTV_PSRenderer& r) {
         // A triangle with one point lost, and a square: the triangle is left out, not drawn to x = 0.
         CTV_PathData path;
         path.SetPointCount(3);
         path.SetPoint(0, 10, 10, TVPATH_MOVE);
         path.SetPoint(1, nan, 30, TVPATH_LINE);
         path.SetPoint(2, 30, 30, TVPATH_LINE | TVPATH_CLOSE);
         path.AppendRect(60, 10, 80, 30);
         return r.DrawPath(&path, nullptr, nullptr, 0xFF000000, 0, 2, 0, nullptr);
       },
       {{0, 5, 40, 35, false}, {62, 12, 78, 28, true}}},
      {"an image whose matrix is not a number",
       [&](CTV_PSRenderer& r) {
         tvgetest::BitmapPtr black = tvgetest::MakeBitmap(4, 4, TVDIB_Rgb);
         if (!black) return false;
         black->Clear(0xFF000000);
         const CTV_Matrix lost(20, 0, 0, -20, nan, 30);
         return r.DrawDIBits(black.get(), 0, &lost, 0, 0, nullptr);
       },
       {{0, 5, 100, 35, false}}},
      {"a stroke through a matrix of scale 1e-7",
       [&](CTV_PSRenderer& r) { return smallStroke(r, 1e-7, 90); },
       solid},
      {"a stroke through a matrix of scale 1.5e-6",
       [&](CTV_PSRenderer& r) { return smallStroke(r, 1.5e-6, 60); },
       {{12, 18, 18, 22, true}, {52, 18, 58, 22, true}, {65, 10, 100, 30, false}, {0, 24, 100, 30, false}}},
      {"text of size 2e8 through a matrix of scale 1e-7",
       [&](CTV_PSRenderer& r) {
         std::vector<CTV_TextCharPos> chars(2);
         for (int i = 0; i < 2; ++i) {
           chars[i].m_GlyphIndex = helvetica.Glyph('H');
           chars[i].m_OriginX = i == 0 ? 1e8f : 6e8f;
           chars[i].m_OriginY = -4e8f;
           chars[i].m_FontCharWidth = 722;
         }
         const CTV_Matrix small(1e-7f, 0, 0, -1e-7f, 0, 0);
         return r.DrawText(2, chars.data(), helvetica.font(), nullptr, &small, 2e8f, 0xFF000000, 0, nullptr);
       },
       {{10, 25, 25, 40, true}, {60, 25, 75, 40, true}, {0, 42, 100, 60, false}}},
      {"a stroke through a matrix that is not a number",
       [&](CTV_PSRenderer& r) {
         const CTV_Matrix lost(1, 0, 0, 1, nan, 0);
         return stroke(r, {}, &lost);
       },
       {{0, 10, 100, 30, false}}},
  };
  for (const Case& c : cases) {
    RendererOnPrinter r(100, 100);
    EXPECT_TRUE(c.draw(r.renderer)) << c.name;
    // The good line: blue, across the page at y = 80.
    CTV_PathData good;
    good.SetPointCount(2);
    good.SetPoint(0, 10, 80, TVPATH_MOVE);
    good.SetPoint(1, 90, 80, TVPATH_LINE);
    CTV_GraphStateData state;
    state.m_LineWidth = 4;
    ASSERT_TRUE(r.renderer.DrawPath(&good, nullptr, &state, 0, 0xFF0000FF, 0, 0, nullptr)) << c.name;
    const std::string job = r.Job();
    pstest::Image page;
    std::string messages;
    if (!pstest::RunGhostscript(job, 100, 100, &page, &messages)) {
      ADD_FAILURE() << c.name << ": " << messages << "\n" << Body(job);
      continue;
    }
    for (int x : {12, 50, 88}) EXPECT_EQ(page.At(x, 80), 0x0000FFu) << c.name << ", the good line at x = " << x;
    for (const Probe& p : c.probes) {
      bool dark = false;
      for (int y = p.top; y < p.bottom; ++y)
        for (int x = p.left; x < p.right; ++x)
          if ((page.At(x, y) & 0xFF) < 0x80) dark = true;
      EXPECT_EQ(dark, p.dark) << c.name << ", box " << p.left << " " << p.top << " " << p.right << " " << p.bottom;
    }
  }
}

// The scales of a matrix are written as other numbers are, except that a small one keeps seven significant digits
// where six decimals would keep fewer than four.
TEST(PSRenderer, SmallScalesKeepTheirDigits) {
  struct Case {
    double value;
    const char* written;
  } const cases[] = {
      {0, "0"},
      {1, "1"},
      {-0.5, "-0.5"},
      {0.001, "0.001"},
      {0.0123456, "0.012346"},
      {72.0 / 600, "0.12"},
      {1e-4, "0.0001"},
      {1.5e-6, "0.0000015"},
      {-1.2345678e-5, "-0.00001234568"},
      {1e-7, "0.0000001"},
      {3.25e-12, "0.00000000000325"},
      {1e-14, "0"},
      {std::nan(""), "0"},
      {1e12, "2147483647"},
  };
  for (const Case& c : cases) {
    char buffer[TV_PS_NUMBER_MAX];
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(TV_PSFormatScale(c.value, buffer))), c.written) << c.value;
  }
}

TEST(PSRenderer, PartlyTransparentPathsAreRefused) {
  pstest::ScopedCodecEngine engine;
  RendererOnPrinter r(64, 64);
  const CTV_PathData square = Square(0, 0, 10);
  CTV_GraphStateData state;
  struct Case {
    uint32_t fill, stroke;
    int alpha_flag;
  } cases[] = {
      {0x80FF0000, 0, 0},             // half-transparent fill
      {0xFFFF0000, 0x01000000, 0},    // barely visible stroke
      {0, 0, 0},                      // nothing to paint
      {0xFF000000, 0, 0x100 | 0x7F},  // CMYK: the fill alpha is in the flag word
      {0, 0, 0x100 | 0xFE0000},       // CMYK stroke alpha 254
  };
  for (const Case& c : cases)
    EXPECT_FALSE(r.renderer.DrawPath(&square, nullptr, &state, c.fill, c.stroke, 2, c.alpha_flag, nullptr));
  EXPECT_EQ(r.Take(), Prolog());  // nothing but the prolog
  // A stroke needs a line state; a fill does not.
  EXPECT_FALSE(r.renderer.DrawPath(&square, nullptr, nullptr, 0, 0xFF000000, 0, 0, nullptr));
  EXPECT_EQ(r.Take(), "");
  EXPECT_TRUE(r.renderer.DrawPath(&square, nullptr, nullptr, 0xFF000000, 0, 2, 0, nullptr));
  EXPECT_TRUE(r.renderer.DrawPath(&square, nullptr, nullptr, 0x00000000, 0, 2, 0x1FF, nullptr));
  EXPECT_EQ(r.Take(), "0 0 m 10 0 l 10 10 l 0 10 l h 0 0 0 rg\nf\n0 0 m 10 0 l 10 10 l 0 10 l h 0 0 0 0 k\nf\n");
  ExpectCleanJob(r.Job());
}

TEST(PSRenderer, CurvesAndUnusualPointsNeverLeaveTheStackUnbalanced) {
  pstest::ScopedCodecEngine engine;
  RendererOnPrinter r(100, 100);
  CTV_PathData path;
  path.SetPointCount(9);
  path.SetPoint(0, 10, 10, TVPATH_MOVE);
  path.SetPoint(1, 20, 0, TVPATH_BEZIER);
  path.SetPoint(2, 30, 0, TVPATH_BEZIER);
  path.SetPoint(3, 40, 10, TVPATH_BEZIER);
  path.SetPoint(4, 50, 20, 0);  // a point of no kind
  path.SetPoint(5, 40, 40, TVPATH_BEZIER);
  path.SetPoint(6, 20, 40, TVPATH_BEZIER);
  path.SetPoint(7, 10, 10, TVPATH_BEZIER | TVPATH_CLOSE);
  path.SetPoint(8, 60, 60, TVPATH_BEZIER);  // a curve cut short
  const CTV_GraphStateData state;
  ASSERT_TRUE(r.renderer.DrawPath(&path, nullptr, &state, 0, 0xFF000000, 0, 0, nullptr));
  EXPECT_EQ(Body(r.Take()),
            "0 J\n[]0 d\n0 j\n1 w\n10 M\n10 10 m 20 0 30 0 40 10 c\n40 40 20 40 10 10 c h\n60 60 l "
            "0 0 0 rg\ns\n");
  // A path that starts without a move starts with one.
  path.SetPointCount(2);
  path.SetPoint(0, 5, 5, TVPATH_LINE);
  path.SetPoint(1, 15, 5, TVPATH_LINE);
  ASSERT_TRUE(r.renderer.DrawPath(&path, nullptr, &state, 0, 0xFF000000, 0, 0, nullptr));
  EXPECT_EQ(r.Take(), "5 5 m 15 5 l s\n");
  ExpectCleanJob(r.Job(), 100, 100);
}

TEST(PSRenderer, NumbersAreWrittenTheSameUnderAnyLocale) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {1, "1"},
      {-1, "-1"},
      {0.5, "0.5"},
      {128 / 255.0, "0.501961"},
      {1e-7, "0"},
      {-1e-7, "0"},
      {612.25, "612.25"},
      {0.1, "0.1"},
      {1234.5678, "1234.567749"},
      {3e9, "2147483647"},
      {-3e9, "-2147483647"},
      {std::nan(""), "0"},
      {72.0 / 600, "0.12"},
  };
  auto text = [](double v) {
    char buffer[TV_PS_NUMBER_MAX];
    return std::string(buffer, static_cast<size_t>(TV_PSFormatNumber(v, buffer)));
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.value), c.text) << c.value;
  // Every number is spelled as std::to_chars spells the single-precision value with six decimals, its trailing
  // zeros (and a bare point, and the sign of a zero) dropped.
  auto reference = [](float f) {
    char buffer[64];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof(buffer), f, std::chars_format::fixed, 6);
    std::string s(buffer, r.ptr);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
  };
  std::mt19937 random(5);
  for (int i = 0; i < 100000; ++i) {
    // Magnitudes from 1e-7 to 1e9, and halves and quarters of millionths, where rounding ties.
    const float magnitude = std::pow(10.0f, static_cast<float>(random() % 1600) / 100.0f - 7.0f);
    float f = magnitude * (static_cast<float>(random() % 2000000) / 1000000.0f - 1.0f);
    if (i % 4 == 0) f = static_cast<float>(static_cast<int32_t>(random() % 2000001) - 1000000) / 4000000.0f;
    ASSERT_EQ(text(f), reference(f)) << f;
  }

  // A job made under a locale that writes decimal commas is the same job. The locale is compiled from the system's
  // sources when it is not installed.
  auto make_job = [] {
    pstest::ScopedCodecEngine engine;
    RendererOnPrinter r(64, 64);
    const CTV_PathData square = Square(0.5f, 1.25f, 10.75f);
    CTV_GraphStateData state;
    state.m_LineWidth = 0.5f;
    r.renderer.DrawPath(&square, nullptr, &state, 0xFF804020, 0xFF000000, 2, 0, nullptr);
    return r.Job();
  };
  const std::string plain = make_job();
  EXPECT_NE(plain.find("0.5 1.25 m 11.25 1.25 l"), std::string::npos);
  EXPECT_NE(plain.find("0.501961 0.25098 0.12549 rg"), std::string::npos);
  // A locale of its own whose numbers have a decimal comma, compiled for the test (localedef from the C library's
  // tools reads its definition; the other categories are those of POSIX).
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous ? previous : "C";
  const std::string dir = testing::TempDir() + "tvps_locale";
  {
    std::string source;
    for (const char* category : {"LC_CTYPE", "LC_COLLATE", "LC_TIME", "LC_MONETARY", "LC_MESSAGES", "LC_PAPER",
                                 "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"})
      source += std::string(category) + "\ncopy \"POSIX\"\nEND " + category + "\n";
    source += "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n";
    std::ofstream(dir + ".def") << source;
  }
  const std::string command = "mkdir -p '" + dir + "' && localedef -c -i '" + dir + ".def' -f ANSI_X3.4-1968 '" + dir +
                              "/comma' >/dev/null 2>&1";
  (void)std::system(command.c_str());
  setenv("LOCPATH", dir.c_str(), 1);
  const bool have_comma_locale = std::setlocale(LC_NUMERIC, "comma") != nullptr;
  unsetenv("LOCPATH");
  if (!have_comma_locale) std::setlocale(LC_NUMERIC, saved.c_str());
  TV_REQUIRE(have_comma_locale, "a locale with a decimal comma, made by localedef (package libc-bin)");
  char probe[16];
  std::snprintf(probe, sizeof(probe), "%.1f", 0.5);
  EXPECT_STREQ(probe, "0,5");
  const std::string under_locale = make_job();
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(under_locale, plain);
  ExpectCleanJob(under_locale);
}

TEST(PSRenderer, DocumentsCarryTheirDscFrame) {
  pstest::ScopedCodecEngine engine;
  RendererOnPrinter r(612, 792);
  r.renderer.StartDocument(612, 792, 18, 18, 18, 18, 0, 600, 1);
  const std::string portrait = r.Job();
  // The header with the level the renderer writes for and the bounding box of the page, the defaults, the prolog
  // in its own section, then the setup.
  EXPECT_EQ(portrait,
            "%!PS-Adobe-3.0\n%%Creator: Tavrin 2-D Graphic Engine.\n%%LanguageLevel: 3\n%%Pages: (atend)\n"
            "%%BoundingBox: 0 0 612 792\n%%Orientation: Portrait\n%%PageOrder: Ascend\n%%DocumentData: Clean7Bit\n"
            "%%EndComments\n\n%%BeginDefaults\n%%PageBoundingBox: 18 18 594 774\n%%ViewingOrientation: 1 0 0 1\n"
            "%%EndDefaults\n\n%%BeginProlog\n" +
                Prolog() +
                "%%EndProlog\n\n%%BeginSetup\nsave\n1 setlinecap 1 setlinejoin\n"
                "<< /PageSize [612 792] /Orientation 0 >> setpagedevice\n"
                "/mysetup [ 72 600 div 0 0 -72 600 div 18 774 ] def\n%%EndSetup\n");
  r.printer.Clear();
  r.renderer.StartPage(0);
  r.renderer.EndPage();
  r.renderer.EndDocument(1);
  // Each page is enclosed in save and restore; the trailer restores the setup's save and the prolog's.
  EXPECT_EQ(r.Job(),
            "%%Page: 1 1\n%%EndPageComments\nsave\n%%BeginPageSetup\nmysetup concat\n%%EndPageSetup\n"
            "showpage\nrestore\n%%PageTrailer\n\n%%Trailer\nrestore\n\nrestore\n%%Pages: 1\n%%EOF\n");
  ExpectCleanJob(portrait + r.Job(), 612, 792);

  // A landscape page of 792 by 612 points is turned onto a portrait medium, where its boxes lie: the top margin
  // on the left, the left margin at the bottom.
  RendererOnPrinter level2(792, 612, 2);
  level2.renderer.StartDocument(792, 612, 36, 18, 0, 9, 1, 300, 2);
  const std::string landscape = level2.Job();
  EXPECT_NE(landscape.find("%%LanguageLevel: 2\n"), std::string::npos);
  EXPECT_NE(landscape.find("%%BoundingBox: 0 0 612 792\n"), std::string::npos);
  EXPECT_NE(landscape.find("%%Orientation: Landscape\n"), std::string::npos);
  EXPECT_NE(landscape.find("%%PageBoundingBox: 18 36 603 792\n"), std::string::npos);
  EXPECT_NE(landscape.find("%%ViewingOrientation: 0 1 -1 0\n"), std::string::npos);
  EXPECT_NE(landscape.find("<< /PageSize [612 792] /Orientation 0 >> setpagedevice\n"), std::string::npos);
  EXPECT_NE(landscape.find("/mysetup [ 0 72 300 div 72 300 div 0 18 36 ] def\n"), std::string::npos);
  EXPECT_NE(landscape.find("\n%%BeginNonPPDFeature: NumCopies 2\n<< /NumCopies 2 >> setpagedevice\n"
                           "%%EndNonPPDFeature\n\n%%EndSetup\n"),
            std::string::npos);
}

}  // namespace
