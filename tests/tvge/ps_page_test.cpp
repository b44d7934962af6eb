// One page drawn twice: through the PostScript road (the PostScript printer driver, its job run by Ghostscript) and
// through the engine's own raster road (the GDI display driver on a memory device context: paths, clip, bitmaps,
// and the glyph outlines as paths). The two pictures must agree within a small tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gdi_fixture.h"
#include "standin/module.h"
#include "tvge/dib_test_util.h"
#include "tvge/gdi_test_util.h"
#include "tvge/ge/tv_font.h"
#include "tvge/ge/tv_fontcache.h"
#include "tvge/ge/tv_fontmgr.h"
#include "tvge/ge/tv_path.h"
#include "tvge/ge/tv_textcharpos.h"
#include "tvge/ps_test_util.h"
#include "tvge/windows/tv_win32_platform.h"
#include "tvge/windows/tv_windows_device.h"

namespace {

using tvgetest::BitmapPtr;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// The paths, bitmaps and text of the page, made once.
struct PageContent {
  CTV_PathData star, ring, clip, disc, dashed;
  CTV_GraphStateData ring_line, dash_line;
  BitmapPtr blocks, small, smooth, gray, bits, mask, palette;
  std::vector<CTV_TextCharPos> hello, raised;
  CTV_Font* font = nullptr;
  ITV_MemoryStream* font_file = nullptr;
  CTV_Matrix text_matrix{1, 0, 0, -1, 0, 0};

  PageContent() {
    // A five-pointed star, filled with the even-odd rule (its centre stays empty).
    star.SetPointCount(6);
    for (int i = 0; i < 5; ++i) {
      const double a = -M_PI / 2 + i * 4 * M_PI / 5;
      star.SetPoint(i, static_cast<float>(60 + 45 * std::cos(a)), static_cast<float>(55 + 45 * std::sin(a)),
                    i == 0 ? TVPATH_MOVE : TVPATH_LINE);
    }
    star.SetPoint(5, star.GetPointX(0), star.GetPointY(0), TVPATH_LINE | TVPATH_CLOSE);
    // A ring of four Bezier arcs, filled and stroked.
    Disc(ring, 170, 55, 35);
    ring_line.m_LineWidth = 6;
    // A dashed zigzag.
    dashed.SetPointCount(4);
    dashed.SetPoint(0, 230, 20, TVPATH_MOVE);
    dashed.SetPoint(1, 300, 40, TVPATH_LINE);
    dashed.SetPoint(2, 230, 60, TVPATH_LINE);
    dashed.SetPoint(3, 300, 80, TVPATH_LINE);
    dash_line.m_LineWidth = 3;
    dash_line.m_DashCount = 2;
    dash_line.m_DashArray = static_cast<float*>(TV_Alloc(2, sizeof(float), 0));
    if (dash_line.m_DashArray) {
      dash_line.m_DashArray[0] = 9;
      dash_line.m_DashArray[1] = 5;
    }
    // The clip rectangle, and a disc that reaches out of it.
    clip.AppendRect(20, 110, 110, 180);
    Disc(disc, 100, 170, 25);

    // Bitmaps: blocks of colour (compressed), a few random pixels (written as they are), a smooth gradient (JPEG),
    // gray levels, 1-bit pixels and a 1-bit mask (fax codes), and palette colours (converted).
    blocks = tvgetest::MakeBitmap(40, 30, TVDIB_Rgb);
    small = tvgetest::MakeBitmap(8, 6, TVDIB_Rgb);
    smooth = tvgetest::MakeBitmap(32, 32, TVDIB_Rgb);
    gray = tvgetest::MakeBitmap(64, 20, TVDIB_8bppRgb);
    bits = tvgetest::MakeBitmap(40, 24, TVDIB_1bppRgb);
    mask = tvgetest::MakeBitmap(48, 32, TVDIB_1bppMask);
    palette = tvgetest::MakeBitmap(12, 8, TVDIB_8bppRgb);
    if (!blocks || !small || !smooth || !gray || !bits || !mask || !palette) return;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x)
        tvgetest::SetPixel(*blocks, x, y,
                           ((x / 10 + y / 10) % 3 == 0) ? 0x3366CC : ((x / 10) % 2 ? 0xFFCC00 : 0x993300));
    uint32_t seed = 12345;
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        seed = seed * 1103515245u + 12345u;
        tvgetest::SetPixel(*small, x, y, (seed >> 8) & 0xFFFFFF);
      }
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        tvgetest::SetPixel(*smooth, x, y, uint32_t(x * 8) << 16 | uint32_t(y * 8) << 8 | 0x80);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 64; ++x) tvgetest::SetPixel(*gray, x, y, static_cast<uint32_t>(x / 8 * 36));
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 40; ++x) tvgetest::SetPixel(*bits, x, y, ((x / 5 + y / 4) & 1) ? 1 : 0);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 48; ++x)
        tvgetest::SetPixel(*mask, x, y, ((x - 24) * (x - 24) + (y - 16) * (y - 16) < 200) ? 1 : 0);
    for (int i = 0; i < 4; ++i)
      palette->SetPaletteEntry(i, 0xFF000000u | (0x3F3F3Fu * static_cast<uint32_t>(i + 1) ^ 0x00FF00u * (i & 1)));
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 12; ++x) tvgetest::SetPixel(*palette, x, y, static_cast<uint32_t>((x / 3 + y / 4) % 4));

    // Text in Helvetica, the built-in standard font 4, advancing by its own glyph widths.
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!CTV_GEModule::Get()->GetFontMgr()->GetStandardFont(data, size, 4)) return;
    font_file = TV_CreateMemoryStream(const_cast<uint8_t*>(data), size);
    font = new CTV_Font;
    if (!font_file || !font || !font->LoadFile(font_file)) return;
    hello = Text("Hello, PostScript!", 20, 215, 22);
    raised = Text("x2 + y2", 200, 150, 18);
    raised[1].m_OriginY += 8;  // superscripts
    raised[6].m_OriginY += 8;
  }
  ~PageContent() {
    delete font;
    if (font_file) font_file->Release();
  }

  static void Disc(CTV_PathData& disc, float cx, float cy, float r) {
    const float k = 0.5523f * r;
    disc.SetPointCount(13);
    disc.SetPoint(0, cx + r, cy, TVPATH_MOVE);
    const float arcs[4][6] = {{cx + r, cy + k, cx + k, cy + r, cx, cy + r},
                              {cx - k, cy + r, cx - r, cy + k, cx - r, cy},
                              {cx - r, cy - k, cx - k, cy - r, cx, cy - r},
                              {cx + k, cy - r, cx + r, cy - k, cx + r, cy}};
    for (int i = 0; i < 4; ++i)
      for (int p = 0; p < 3; ++p)
        disc.SetPoint(1 + i * 3 + p, arcs[i][p * 2], arcs[i][p * 2 + 1],
                      TVPATH_BEZIER | (i == 3 && p == 2 ? TVPATH_CLOSE : 0));
  }

  // Characters from x along the baseline y (page coordinates), size units to the em; the text matrix flips y.
  std::vector<CTV_TextCharPos> Text(const char* text, float x, float y, float size) {
    return pstest::TextChars(font->face, text, x, y, size);
  }
};

// Text through a driver: a PostScript driver shows it in Type 3 fonts made of the glyph outlines; a raster
// driver, which has no text of its own, fills the same outlines of the face cache as paths (nonzero winding, as
// the Type 3 procedures fill them), each placed by the size and the character origin under the text matrix.
void DrawText(ITV_RenderDeviceDriver* driver, const PageContent& page, const std::vector<CTV_TextCharPos>& chars,
              float size, uint32_t color) {
  if (driver->IsPSPrintDriver()) {
    EXPECT_TRUE(driver->DrawDeviceText(static_cast<int>(chars.size()), chars.data(), page.font, nullptr,
                                       &page.text_matrix, size, color, 0, nullptr));
    return;
  }
  CTV_FontCache* cache = CTV_GEModule::Get()->GetFontCache();
  CTV_FaceCache* face_cache = cache->GetCachedFace(page.font);
  ASSERT_NE(face_cache, nullptr);
  for (const CTV_TextCharPos& c : chars) {
    const CTV_PathData* outline = face_cache->LoadGlyphPath(page.font, c.m_GlyphIndex, c.m_FontCharWidth);
    if (!outline) continue;  // a glyph without an outline, the space
    CTV_Matrix m(size, 0, 0, size, c.m_OriginX, c.m_OriginY);
    m.Concat(page.text_matrix);
    EXPECT_TRUE(driver->DrawPath(outline, &m, nullptr, color, 0, 2, 0, nullptr, 0));
  }
  cache->ReleaseCachedFace(page.font);
}

// The page, through whichever driver the Windows device installed: the same calls on both roads, but for the text
// (above) and the gradient, which the PostScript driver is asked to send as JPEG data.
void DrawPage(ITV_RenderDeviceDriver* driver, const PageContent& page) {
  const TV_RECT all = {0, 0, kWidth, kHeight};
  const bool ps = driver->IsPSPrintDriver();
  EXPECT_TRUE(driver->DrawPath(&page.star, nullptr, nullptr, 0xFFE02020, 0, 1, 0, nullptr, 0));
  EXPECT_TRUE(driver->DrawPath(&page.ring, nullptr, &page.ring_line, 0xFFFFE060, 0xFF206020, 2, 0, nullptr, 0));
  EXPECT_TRUE(driver->DrawPath(&page.dashed, nullptr, &page.dash_line, 0, 0xFF4040A0, 0, 0, nullptr, 0));
  driver->SaveState();
  EXPECT_TRUE(driver->SetClip_PathFill(&page.clip, nullptr, 2));
  EXPECT_TRUE(driver->StretchDIBits(page.blocks.get(), 0, 10, 100, 80, 60, &all, 0, 0, nullptr, 0));
  EXPECT_TRUE(driver->DrawPath(&page.disc, nullptr, nullptr, 0xFF8020C0, 0, 2, 0, nullptr, 0));
  driver->RestoreState(false);
  EXPECT_TRUE(driver->StretchDIBits(page.small.get(), 0, 130, 100, 32, 24, &all, 0, 0, nullptr, 0));
  EXPECT_TRUE(
      driver->StretchDIBits(page.smooth.get(), 0, 175, 100, 64, 64, &all, ps ? TVPS_IMAGE_DCT : 0, 0, nullptr, 0));
  EXPECT_TRUE(driver->StretchDIBits(page.gray.get(), 0, 245, 100, 64, 20, &all, 0, 0, nullptr, 0));
  EXPECT_TRUE(driver->StretchDIBits(page.bits.get(), 0, 245, 125, 40, 24, &all, 0, 0, nullptr, 0));
  EXPECT_TRUE(driver->StretchDIBits(page.mask.get(), 0xFF00A0A0, 130, 130, 48, 32, &all, 0, 0, nullptr, 0));
  EXPECT_TRUE(driver->StretchDIBits(page.palette.get(), 0, 290, 125, 24, 24, &all, 0, 0, nullptr, 0));
  DrawText(driver, page, page.hello, 22, 0xFF000000);
  DrawText(driver, page, page.raised, 18, 0xFF2050A0);
}

// The engine's raster road onto a memory device context: the GDI display driver fills, strokes and clips with GDI
// (GDI+ is not loaded, see the test) and draws the bitmaps through the context.
void DrawRaster(gditest::MemoryDC& memory, const PageContent& page) {
  CTV_WindowsDevice device(memory.dc);
  ITV_RenderDeviceDriver* driver = device.GetDeviceDriver();
  ASSERT_NE(driver, nullptr);
  ASSERT_FALSE(driver->IsPSPrintDriver());
  standin::ClearDCTrace(memory.dc);
  DrawPage(driver, page);
  const std::vector<std::string> trace = standin::DCTrace(memory.dc);
  for (const char* call : {"FillPath", "StrokePath", "IntersectClipRect", "StretchDIBits"})
    EXPECT_TRUE(tvgetest::Called(trace, call)) << call;
}

int Difference(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
    if (d > worst) worst = d;
  }
  return worst;
}

// Pixels of one picture that no pixel of the other matches within the tolerance in their 3 x 3 neighbourhood:
// edges may fall a pixel apart, nothing more.
int Mismatches(const pstest::Image& a, const std::vector<uint32_t>& b, int tolerance_at(int, int), std::string* where) {
  int count = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int tolerance = tolerance_at(x, y);
      bool matched = false;
      for (int dy = -1; dy <= 1 && !matched; ++dy)
        for (int dx = -1; dx <= 1 && !matched; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= kWidth || ny >= kHeight) continue;
          matched = Difference(a.At(x, y), b[static_cast<size_t>(ny) * kWidth + nx] & 0xFFFFFF) <= tolerance;
        }
      if (!matched) {
        if (count < 10) {
          char text[64];
          std::snprintf(text, sizeof(text), " (%d,%d) %06x/%06x", x, y, a.At(x, y),
                        b[static_cast<size_t>(y) * kWidth + x] & 0xFFFFFF);
          *where += text;
        }
        ++count;
      }
    }
  }
  return count;
}

// JPEG data may stray from the gradient they carry; everything else is exact but for edges.
int Tolerance(int x, int y) { return (x >= 175 && x < 239 && y >= 100 && y < 164) ? 24 : 8; }

void SavePpm(const std::string& path, const std::vector<uint32_t>& pixels) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
  for (uint32_t p : pixels) {
    const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                  static_cast<unsigned char>(p)};
    std::fwrite(rgb, 1, 3, f);
  }
  std::fclose(f);
}

// GDI+ kept from the engine for the length of a test, whatever an earlier test registered: the display driver
// then draws every path with GDI.
class WithoutGdiplus {
 public:
  WithoutGdiplus() { standin::HideModule("GDIPLUS.DLL", true); }
  ~WithoutGdiplus() { standin::HideModule("GDIPLUS.DLL", false); }
  WithoutGdiplus(const WithoutGdiplus&) = delete;
  WithoutGdiplus& operator=(const WithoutGdiplus&) = delete;
};

TEST(PSPage, ThePostScriptRoadDrawsWhatTheRasterRoadDraws) {
  PS_REQUIRE_GHOSTSCRIPT();
  WithoutGdiplus gdi_only;
  pstest::ScopedCodecEngine engine;
  ASSERT_EQ(TV_GetGdiplusExt(), nullptr);
  PageContent page;
  ASSERT_TRUE(page.blocks && page.font && page.font->face);
  gditest::MemoryDC memory(kWidth, kHeight, 0xFFFFFF);
  DrawRaster(memory, page);
  const std::vector<uint32_t> raster(memory.pixels, memory.pixels + kWidth * kHeight);
  // Level 3 sends the compressible bitmaps as Flate data, level 2 as RunLength data.
  for (int level : {3, 2}) {
    pstest::TestPrinter printer(kWidth, kHeight, level);
    {
      CTV_WindowsDevice device(printer.dc());
      ITV_RenderDeviceDriver* driver = device.GetDeviceDriver();
      ASSERT_NE(driver, nullptr);
      ASSERT_TRUE(driver->IsPSPrintDriver());
      driver->StartRendering();
      driver->StartPage();
      DrawPage(driver, page);
      driver->EndPage();
      driver->EndRendering();
    }
    const std::string job = printer.Job();
    EXPECT_NE(job.find(level == 3 ? "/FlateDecode filter " : "/RunLengthDecode filter "), std::string::npos);
    EXPECT_NE(job.find("/DCTDecode filter "), std::string::npos);
    EXPECT_EQ(pstest::Count(job, "/CCITTFaxDecode filter "), 2);
    EXPECT_NE(job.find("iM\n"), std::string::npos);
    EXPECT_NE(job.find("] TjX\n"), std::string::npos);
    EXPECT_NE(job.find("] TjXY\n"), std::string::npos);
    EXPECT_NE(job.find("W n\n"), std::string::npos);
    pstest::Image ps;
    std::string messages;
    ASSERT_TRUE(pstest::RunGhostscript(job, kWidth, kHeight, &ps, &messages)) << messages;
    std::string where_ps, where_raster;
    const int ps_off = Mismatches(ps, raster, Tolerance, &where_ps);
    std::vector<uint32_t> ps_pixels = ps.pixels;
    pstest::Image raster_image;
    raster_image.width = kWidth;
    raster_image.height = kHeight;
    raster_image.pixels.resize(raster.size());
    for (size_t i = 0; i < raster.size(); ++i) raster_image.pixels[i] = raster[i] & 0xFFFFFF;
    const int raster_off = Mismatches(raster_image, ps_pixels, Tolerance, &where_raster);
    // The bitmaps land on the same pixels on both roads; shapes and glyphs differ along their edges only. GDI
    // rounds every point of a path (glyph outlines too) to a whole pixel and paints the pixels whose whole
    // coordinates the shape covers, where Ghostscript paints those whose centres it covers: every shape sits half a
    // pixel further to the lower right, a slanted edge moves by up to a pixel, and a sharp tip or an edge lying on
    // whole coordinates gains or loses single pixels. So pixels that differ at all lie on edges, at most one in
    // sixty-four of the page, and all but a few of them a pixel away from a match, both ways round. (Paths a whole
    // pixel off their place fail both bounds.)
    constexpr int kMostDiffering = kWidth * kHeight / 64;
    constexpr int kMostUnmatched = 4;
    int differing = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (Difference(ps.At(x, y), raster[static_cast<size_t>(y) * kWidth + x] & 0xFFFFFF) > Tolerance(x, y))
          ++differing;
    EXPECT_LE(differing, kMostDiffering) << "level " << level;
    EXPECT_LE(ps_off, kMostUnmatched) << "level " << level << ":" << where_ps;
    EXPECT_LE(raster_off, kMostUnmatched) << "level " << level << ":" << where_raster;
    std::printf("[ PAGE     ] level %d: %d of %d pixels differ, %d and %d without a match a pixel away\n", level,
                differing, kWidth * kHeight, ps_off, raster_off);
    if (differing > kMostDiffering || ps_off > kMostUnmatched || raster_off > kMostUnmatched) {
      const std::string dir = testing::TempDir();
      SavePpm(dir + "ps_page_postscript.ppm", ps.pixels);
      SavePpm(dir + "ps_page_raster.ppm", raster);
      ADD_FAILURE() << "pictures kept in " << dir << "ps_page_postscript.ppm and ps_page_raster.ppm";
    }
  }
}

}  // namespace
