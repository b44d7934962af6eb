// The GDI printer driver on the test printer's page: the paper size it reports, bitmaps and masks stretched and
// mirrored, the three ways a matrix placement is drawn (a stretch, a quarter turn, a transformed 1-bpp copy under
// a clip path), and what it refuses because it cannot read the page back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/cairo_reference.h"
#include "tvge/gdi_test_util.h"
#include "tvge/ge/tv_path.h"
#include "tvge/windows/tv_gdi_printer_driver.h"
#include "tvge/windows/tv_windows_device.h"

namespace {

using tvgetest::BitmapPtr;
using tvgetest::ScopedEngine;

constexpr int kWidth = 200;
constexpr int kHeight = 150;
constexpr uint32_t kPaper = 0xFFFFFF;

// A test printer without PostScript, its page and its driver.
__attribute__((noinline)) standin::TestDevice PrinterDevice() {
  standin::TestDevice device;
  device.kind = standin::DeviceKind::RasterPrinter;
  device.width = kWidth;
  device.height = kHeight;
  device.horzSizeMm = 203;
  device.vertSizeMm = 271;
  device.answers = standin::PostScriptAnswers(0);
  return device;
}

// Made under an engine that the test holds.
struct Printer {
  Printer() : hdc(standin::CreateTestDC(PrinterDevice())), device(hdc) {}
  ~Printer() { DeleteDC(hdc); }
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  ITV_RenderDeviceDriver* driver() { return device.GetDeviceDriver(); }
  uint32_t At(int x, int y) const { return standin::DCPixel(hdc, x, y) & 0xFFFFFF; }
  std::vector<uint32_t> Page() const {
    std::vector<uint32_t> pixels;
    standin::ReadDCPixels(hdc, nullptr, nullptr, &pixels);
    for (uint32_t& p : pixels) p &= 0xFFFFFF;
    return pixels;
  }
  bool Blank() const { return Page() == std::vector<uint32_t>(kWidth * kHeight, kPaper); }

  HDC hdc;
  CTV_WindowsDevice device;
};

// The colour of pixel (column, row) of the test image, 0x00RRGGBB.
uint32_t Colour(int column, int row) { return uint32_t(0x20 + column * 0x40) << 16 | uint32_t(0x30 + row * 0x80) << 8 | 0x50; }

// A 24-bit image of 4 x 2 pixels of different colours.
BitmapPtr Image() {
  BitmapPtr bitmap = tvgetest::MakeBitmap(4, 2, TVDIB_Rgb);
  if (bitmap)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) tvgetest::SetPixel(*bitmap, x, y, Colour(x, y));
  return bitmap;
}

BitmapPtr Mask(int width, int height, bool all) {
  BitmapPtr mask = tvgetest::MakeBitmap(width, height, TVDIB_1bppMask);
  if (mask)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) tvgetest::SetPixel(*mask, x, y, all || (x + y) % 2 == 0 ? 1 : 0);
  return mask;
}

bool Start(ITV_RenderDeviceDriver* driver, const CTV_DIBSource* bitmap, const CTV_Matrix& matrix,
           uint32_t color = 0, int bitmap_alpha = 255) {
  void* handle = reinterpret_cast<void*>(1);
  const bool ok = driver->StartDIBits(bitmap, bitmap_alpha, color, &matrix, 0, handle, 0, nullptr, 0);
  EXPECT_EQ(handle, nullptr);
  return ok;
}

TEST(GdiPrinter, RasterPrintersGetItAndItReportsThePaper) {
  ScopedEngine engine;
  Printer printer;
  ASSERT_NE(printer.driver(), nullptr);
  EXPECT_EQ(printer.device.GetDeviceClass(), TVDC_PRINTER);
  EXPECT_EQ(printer.device.GetRenderCaps(), TVRC_BIT_MASK);
  EXPECT_EQ(printer.device.GetWidth(), kWidth);
  EXPECT_EQ(printer.driver()->GetDeviceCaps(TVDC_HORZ_SIZE), 203);
  EXPECT_EQ(printer.driver()->GetDeviceCaps(TVDC_VERT_SIZE), 271);
  EXPECT_EQ(printer.driver()->GetDeviceContext(), static_cast<void*>(printer.hdc));
  // It cannot read the page back.
  BitmapPtr scratch = tvgetest::MakeBitmap(4, 4, TVDIB_Rgb);
  EXPECT_FALSE(printer.driver()->GetDIBits(scratch.get(), 0, 0, nullptr, nullptr));
}

TEST(GdiPrinter, StartDibitsStretchesAxisAlignedPlacements) {
  ScopedEngine engine;
  BitmapPtr image = Image();
  struct Case {
    const char* name;
    CTV_Matrix matrix;
    int left, top;  // the page rectangle, 100 x 50
    bool flip_y;
  } cases[] = {
      {"unit square upside down: upright", CTV_Matrix(100, 0, 0, -50, 10, 60), 10, 10, false},
      {"unit square upright: mirrored vertically", CTV_Matrix(100, 0, 0, 50, 10, 60), 10, 60, true},
  };
  for (const Case& c : cases) {
    Printer printer;
    ASSERT_TRUE(Start(printer.driver(), image.get(), c.matrix)) << c.name;
    for (int row = 0; row < 2; ++row)
      for (int column = 0; column < 4; ++column) {
        const int x = c.left + column * 25 + 12, y = c.top + row * 25 + 12;
        EXPECT_EQ(printer.At(x, y), Colour(column, c.flip_y ? 1 - row : row)) << c.name << " " << column << "," << row;
      }
    EXPECT_EQ(printer.At(c.left - 1, c.top + 20), kPaper) << c.name;
    EXPECT_EQ(printer.At(c.left + 100, c.top + 20), kPaper) << c.name;
    EXPECT_EQ(printer.At(c.left + 50, c.top - 1), kPaper) << c.name;
    EXPECT_EQ(printer.At(c.left + 50, c.top + 50), kPaper) << c.name;
  }
}

TEST(GdiPrinter, StartDibitsTurnsQuarterTurns) {
  ScopedEngine engine;
  Printer printer;
  BitmapPtr image = Image();
  // The image's columns run down the page, its rows from right to left: a quarter turn with an x flip.
  ASSERT_TRUE(Start(printer.driver(), image.get(), CTV_Matrix(0, 100, 50, 0, 20, 10)));
  for (int column = 0; column < 4; ++column) {
    const int y = 10 + column * 25 + 12;
    EXPECT_EQ(printer.At(32, y), Colour(column, 1)) << column;
    EXPECT_EQ(printer.At(57, y), Colour(column, 0)) << column;
  }
  EXPECT_EQ(printer.At(19, 50), kPaper);
  EXPECT_EQ(printer.At(70, 50), kPaper);
  EXPECT_EQ(printer.At(40, 110), kPaper);
}

TEST(GdiPrinter, StartDibitsDrawsRotatedMasksUnderTheirParallelogram) {
  ScopedEngine engine;
  // Turned by 30 degrees: the unit square becomes a parallelogram with corners at (60, 20) and beyond.
  const float angle = 30 * 3.14159265f / 180;
  const CTV_Matrix matrix(80 * std::cos(angle), 80 * std::sin(angle), -40 * std::sin(angle), 40 * std::cos(angle),
                          60, 20);
  const uint32_t red = 0xFFFF0000;
  Printer printer;
  BitmapPtr mask = Mask(40, 20, true);
  ASSERT_TRUE(Start(printer.driver(), mask.get(), matrix, red));
  const std::vector<uint32_t> expected = cairotest::Render(kWidth, kHeight, kPaper, false, [&](cairo_t* cr) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f);
    cairo_set_matrix(cr, &m);
    cairo_rectangle(cr, 0, 0, 1, 1);
    cairotest::SetColour(cr, 0xFF0000);
    cairo_fill(cr);
  });
  // The copy keeps the mask's resolution, about three page pixels to a mask pixel here, and the printer averages
  // it as it stretches: its edges may differ up to three pixels in.
  const cairotest::Comparison result = cairotest::Compare(printer.Page(), expected, kWidth, kHeight, kPaper, 0, 3);
  EXPECT_TRUE(result.Matches()) << result.inner << " pixels, first " << result.first;
  EXPECT_GT(result.covered, 2500);
  EXPECT_LT(result.edge, result.covered / 5);
  // The clip went with the drawing.
  const TV_RECT corner = {0, 0, 10, 10};
  ASSERT_TRUE(printer.driver()->FillRect(&corner, 0xFF0000FF, 0, nullptr, 0));
  EXPECT_EQ(printer.At(5, 5), 0x0000FFu);

  // A 1-bpp image: its copy is white around the turned image, which the clip keeps off the page.
  Printer gray_page;
  const TV_RECT page = {0, 0, kWidth, kHeight};
  ASSERT_TRUE(gray_page.driver()->FillRect(&page, 0xFF808080, 0, nullptr, 0));
  BitmapPtr black = tvgetest::MakeBitmap(40, 20, TVDIB_1bppRgb);
  black->Clear(0xFF000000);
  ASSERT_TRUE(Start(gray_page.driver(), black.get(), matrix));
  std::vector<uint32_t> on_gray = expected;
  for (uint32_t& p : on_gray) p = p == kPaper ? 0x808080 : 0;
  const cairotest::Comparison turned = cairotest::Compare(gray_page.Page(), on_gray, kWidth, kHeight, 0x808080, 0, 3);
  EXPECT_TRUE(turned.Matches()) << turned.inner << " pixels, first " << turned.first;

  // Only 1-bpp images can be drawn so.
  Printer other;
  BitmapPtr gray = tvgetest::MakeBitmap(40, 20, TVDIB_8bppRgb);
  gray->Clear(0xFF808080);
  EXPECT_FALSE(Start(other.driver(), gray.get(), matrix));
  EXPECT_TRUE(other.Blank());
  BitmapPtr rgb = Image();
  EXPECT_FALSE(Start(other.driver(), rgb.get(), matrix));
  EXPECT_TRUE(other.Blank());
}

TEST(GdiPrinter, WhatNeedsThePageReadBackIsRefused) {
  ScopedEngine engine;
  Printer printer;
  ITV_RenderDeviceDriver* driver = printer.driver();
  const CTV_Matrix placement(40, 0, 0, -40, 10, 50);
  BitmapPtr argb = tvgetest::MakeArgb(4, 4, 0x80FF0000);
  BitmapPtr opaque_argb = tvgetest::MakeArgb(4, 4, 0xFFFF0000);
  BitmapPtr gray_mask = tvgetest::MakeBitmap(4, 4, TVDIB_8bppMask);
  gray_mask->Clear(0xFFFFFFFF);
  BitmapPtr mask = Mask(4, 4, true);
  BitmapPtr image = Image();
  const TV_RECT src = {0, 0, 4, 4};
  // Bitmaps with alpha, even opaque ones.
  for (const CTV_DIBSource* bitmap : {argb.get(), opaque_argb.get()}) {
    EXPECT_FALSE(driver->StretchDIBits(bitmap, 0, 10, 10, 20, 20, nullptr, 0, 0, nullptr, 0));
    EXPECT_FALSE(driver->SetDIBits(bitmap, 0, &src, 10, 10, 0, 0, nullptr));
    EXPECT_FALSE(Start(driver, bitmap, placement));
  }
  // 8-bpp masks, and masks painted partly transparent.
  EXPECT_FALSE(driver->StretchDIBits(gray_mask.get(), 0xFF000000, 10, 10, 20, 20, nullptr, 0, 0, nullptr, 0));
  EXPECT_FALSE(Start(driver, gray_mask.get(), placement, 0xFF000000));
  EXPECT_FALSE(driver->StretchDIBits(mask.get(), 0x80000000, 10, 10, 20, 20, nullptr, 0, 0, nullptr, 0));
  // Images drawn partly transparent.
  EXPECT_FALSE(Start(driver, image.get(), placement, 0, 200));
  EXPECT_TRUE(printer.Blank());
}

TEST(GdiPrinter, NegativeSizesMirror) {
  ScopedEngine engine;
  Printer printer;
  BitmapPtr image = Image();
  // 40 pixels wide to the left of x = 50: a horizontally mirrored copy whose left edge is 10.
  ASSERT_TRUE(printer.device.StretchDIBits(image.get(), 50, 20, -40, 20));
  for (int column = 0; column < 4; ++column)
    for (int row = 0; row < 2; ++row)
      EXPECT_EQ(printer.At(10 + column * 10 + 5, 20 + row * 10 + 5), Colour(3 - column, row)) << column << "," << row;
  EXPECT_EQ(printer.At(9, 25), kPaper);
  EXPECT_EQ(printer.At(50, 25), kPaper);
  // Both sizes negative: mirrored both ways, up and to the left.
  ASSERT_TRUE(printer.driver()->StretchDIBits(image.get(), 0, 150, 100, -40, -20, nullptr, 0, 0, nullptr, 0));
  EXPECT_EQ(printer.At(110 + 5, 80 + 5), Colour(3, 1));
  EXPECT_EQ(printer.At(140 + 5, 90 + 5), Colour(0, 0));
}

TEST(GdiPrinter, OpaqueOneBitMasksArePaintedWithTheColour) {
  ScopedEngine engine;
  Printer printer;
  BitmapPtr mask = Mask(4, 4, false);  // a checker board
  ASSERT_TRUE(printer.driver()->StretchDIBits(mask.get(), 0xFF00C000, 20, 20, 40, 40, nullptr, 0, 0, nullptr, 0));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(printer.At(20 + x * 10 + 5, 20 + y * 10 + 5), (x + y) % 2 == 0 ? 0x00C000u : kPaper) << x << "," << y;
  // Mirrored.
  ASSERT_TRUE(printer.driver()->StretchDIBits(mask.get(), 0xFF0000C0, 150, 20, -40, 40, nullptr, 0, 0, nullptr, 0));
  EXPECT_EQ(printer.At(110 + 5, 20 + 5), kPaper);  // the mask's column 3, row 0
  EXPECT_EQ(printer.At(140 + 5, 20 + 5), 0x0000C0u);
  // At unit scale only the source rectangle is painted, with its corner at the given point.
  Printer unit;
  const TV_RECT src = {1, 1, 3, 3};
  ASSERT_TRUE(unit.driver()->SetDIBits(mask.get(), 0xFF000000, &src, 100, 100, 0, 0, nullptr));
  EXPECT_EQ(unit.At(100, 100), 0u);  // mask (1, 1)
  EXPECT_EQ(unit.At(101, 100), kPaper);
  EXPECT_EQ(unit.At(101, 101), 0u);
  EXPECT_EQ(unit.At(99, 99), kPaper);   // mask (0, 0) is not painted
  EXPECT_EQ(unit.At(102, 102), kPaper);  // nor (3, 3)
  // An opaque image at unit scale arrives upright.
  BitmapPtr image = Image();
  const TV_RECT whole = {0, 0, 4, 2};
  ASSERT_TRUE(unit.driver()->SetDIBits(image.get(), 0, &whole, 10, 10, 0, 0, nullptr));
  EXPECT_EQ(unit.At(10, 10), Colour(0, 0));
  EXPECT_EQ(unit.At(13, 11), Colour(3, 1));
}

TEST(GdiPrinter, PathsAreDrawnOnThePage) {
  ScopedEngine engine;
  Printer printer;
  tvgetest::ClearTraces(printer.hdc);
  CTV_PathData path;
  ASSERT_TRUE(path.AppendRect(10, 10, 60, 40));
  CTV_GraphStateData state;
  state.m_LineWidth = 4;
  // Opaque paths go to GDI on printers, with GDI+ loaded or not.
  ASSERT_TRUE(printer.driver()->DrawPath(&path, nullptr, &state, 0xFF00FF00, 0xFF0000FF, 1, 0, nullptr, 0));
  EXPECT_EQ(printer.At(30, 25), 0x00FF00u);
  EXPECT_EQ(printer.At(30, 10), 0x0000FFu);
  EXPECT_EQ(printer.At(30, 5), kPaper);
  EXPECT_TRUE(tvgetest::Called(standin::DCTrace(printer.hdc), "StrokePath"));
  EXPECT_FALSE(tvgetest::Called(standin::GdiplusTrace(), "GdipFillPath"));
}

// Dashed and partly transparent paths go to GDI+, which draws them on printer pages too: dashes as they are,
// translucency as a screen of dots in the colour, as dense as the colour is opaque, with the page showing through.
TEST(GdiPrinter, DashedAndPartlyTransparentPathsReachThePage) {
  ScopedEngine engine;
  ASSERT_TRUE(engine.HasGdiplus());
  CTV_PathData line;
  ASSERT_TRUE(line.SetPointCount(2));
  line.SetPoint(0, 10, 50, TVPATH_MOVE);
  line.SetPoint(1, 190, 50, TVPATH_LINE);
  struct Case {
    const char* name;
    std::vector<float> dashes;
    int dark;
  } cases[] = {{"solid", {}, 720}, {"dashes of 20 and gaps of 10", {20, 10}, 480}};
  for (const Case& c : cases) {
    Printer printer;
    gditest::MemoryDC memory(kWidth, kHeight, kPaper);
    CTV_WindowsDevice on_memory(memory.dc);
    CTV_GraphStateData state;
    state.m_LineWidth = 4;
    if (!c.dashes.empty()) {
      state.m_DashCount = static_cast<int32_t>(c.dashes.size());
      state.m_DashArray = static_cast<float*>(TV_Alloc(static_cast<uint32_t>(c.dashes.size()), sizeof(float), 0));
      ASSERT_NE(state.m_DashArray, nullptr);
      for (size_t i = 0; i < c.dashes.size(); ++i) state.m_DashArray[i] = c.dashes[i];
    }
    ASSERT_TRUE(printer.driver()->DrawPath(&line, nullptr, &state, 0, 0xFF000000, 0, 0, nullptr, 0)) << c.name;
    ASSERT_TRUE(on_memory.GetDeviceDriver()->DrawPath(&line, nullptr, &state, 0, 0xFF000000, 0, 0, nullptr, 0));
    const std::vector<uint32_t> page = printer.Page();
    int dark = 0;
    for (uint32_t p : page) dark += p == 0;
    EXPECT_EQ(dark, c.dark) << c.name;
    // The page holds what a memory device context shows.
    std::vector<uint32_t> shown(memory.pixels, memory.pixels + kWidth * kHeight);
    for (uint32_t& p : shown) p &= 0xFFFFFF;
    EXPECT_EQ(page, shown) << c.name;
  }

  // Half transparent: half the pixels of the area take the colour, and what was drawn before shows through the
  // others.
  Printer printer;
  const TV_RECT beneath = {60, 40, 100, 80};
  ASSERT_TRUE(printer.driver()->FillRect(&beneath, 0xFF000000, 0, nullptr, 0));
  CTV_PathData area;
  ASSERT_TRUE(area.AppendRect(20, 20, 120, 100));
  const uint32_t ink = 0x802040C0;
  ASSERT_TRUE(printer.driver()->DrawPath(&area, nullptr, nullptr, ink, 0, 1, 0, nullptr, 0));
  EXPECT_TRUE(tvgetest::Called(standin::GdiplusTrace(), "GdipFillPath"));
  int inked = 0, black = 0, paper = 0, other = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t p = printer.At(x, y);
      const bool inside = x >= 20 && x < 120 && y >= 20 && y < 100;
      const bool over_black = x >= 60 && x < 100 && y >= 40 && y < 80;
      if (!inside) {
        ASSERT_EQ(p, kPaper) << x << "," << y;
        continue;
      }
      inked += p == (ink & 0xFFFFFF);
      black += p == 0 && over_black;
      paper += p == kPaper && !over_black;
      other += p != (ink & 0xFFFFFF) && p != (over_black ? 0u : kPaper);
    }
  }
  EXPECT_EQ(other, 0);
  EXPECT_EQ(inked + black + paper, 100 * 80);
  EXPECT_EQ(black, 40 * 40 / 2);
  EXPECT_EQ(inked, 100 * 80 / 2);
}

}  // namespace
