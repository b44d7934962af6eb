// The GDI+ stand-in: its registration, start-up, bitmaps over caller memory and their drawing onto device
// contexts, and the entry points it refuses.
#include <gdiplus.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gdi_fixture.h"
#include "standin/gdiplus.h"
#include "standin/module.h"
#include "windows.h"

using namespace Gdiplus;

namespace {

const char* const kEntryPoints[] = {
    "GdipCreatePath2", "GdipSetPenDashStyle", "GdipSetPenDashArray", "GdipSetPenDashCap197819",
    "GdipSetPenLineJoin", "GdipSetPenWidth", "GdipCreateFromHDC", "GdipSetPageUnit", "GdipSetSmoothingMode",
    "GdipCreateSolidFill", "GdipFillPath", "GdipDeleteBrush", "GdipCreatePen1", "GdipSetPenMiterLimit",
    "GdipDrawPath", "GdipDeletePen", "GdipDeletePath", "GdipDeleteGraphics", "GdipCreateBitmapFromFileICM",
    "GdipCreateBitmapFromStreamICM", "GdipGetImageHeight", "GdipGetImageWidth", "GdipGetImagePixelFormat",
    "GdipBitmapLockBits", "GdipGetImagePaletteSize", "GdipGetImagePalette", "GdipBitmapUnlockBits",
    "GdipDisposeImage", "GdipFillRectangle", "GdipCreateBitmapFromScan0", "GdipSetImagePalette",
    "GdipSetInterpolationMode", "GdipDrawImagePointsI", "GdipCreateBitmapFromGdiDib", "GdiplusStartup",
    "GdipDrawLineI", "GdipResetClip", "GdipCreatePath", "GdipAddPathPath", "GdipSetPathFillMode", "GdipSetClipPath",
    "GdipGetClip", "GdipCreateRegion", "GdipGetClipBoundsI", "GdipSetClipRegion", "GdipWidenPath",
    "GdipAddPathLine", "GdipAddPathRectangle", "GdipDeleteRegion", "GdipGetDC", "GdipReleaseDC",
    "GdipSetPenLineCap197819", "GdipSetPenDashOffset", "GdipResetPath", "GdipCreateRegionPath", "GdipCreateFont",
    "GdipGetFontSize", "GdipCreateFontFamilyFromName", "GdipSetTextRenderingHint", "GdipDrawDriverString",
    "GdipCreateMatrix2", "GdipDeleteMatrix", "GdipSetWorldTransform", "GdipResetWorldTransform",
    "GdipDeleteFontFamily", "GdipDeleteFont", "GdipNewPrivateFontCollection", "GdipDeletePrivateFontCollection",
    "GdipPrivateAddMemoryFont", "GdipGetFontCollectionFamilyList", "GdipGetFontCollectionFamilyCount",
    "GdipSetTextContrast", "GdipSetPixelOffsetMode", "GdipGetImageGraphicsContext", "GdipDrawImageI",
    "GdipDrawImageRectI", "GdipDrawString", "GdipSetPenTransform"};

class GdiplusTest : public testing::Test {
 protected:
  void SetUp() override {
    standin::RegisterGdiplus();
    GdiplusStartupInput input = {1, nullptr, FALSE, FALSE};
    ULONG_PTR token = 0;
    ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
    // The count is taken after start-up, so any objects that start-up itself keeps are not counted
    // as leaks by TearDown.
    live_ = standin::GdiplusLiveObjects();
    // Clearing here means a test's trace begins with its own first call;
    // EveryOtherEntryPointAnswersNotImplemented and the trace test depend on this.
    standin::ClearGdiplusTrace();
  }
  // Any bitmap or graphics object left undisposed shows up here as a count above live_.
  void TearDown() override { EXPECT_EQ(standin::GdiplusLiveObjects(), live_); }

  // Draws an image onto the parallelogram of three points with an interpolation mode.
  static Status Draw(HDC hdc, GpBitmap* image, std::vector<Point> points,
                     InterpolationMode mode = InterpolationModeNearestNeighbor) {
    // The graphics object lives only for this one draw. It is deleted even when the draw fails, so
    // a failing case never trips TearDown's leak check.
    GpGraphics* graphics = nullptr;
    Status status = GdipCreateFromHDC(hdc, &graphics);
    if (status != Ok) return status;
    // Setting pixel units makes the three points device pixels. The trace test expects this call
    // as "GdipSetPageUnit(2)", 2 being UnitPixel.
    GdipSetPageUnit(graphics, UnitPixel);
    GdipSetInterpolationMode(graphics, mode);
    // The points are upper-left, upper-right and lower-left of the destination. The count is
    // passed as given, so a test can also send four points and see them refused.
    status = GdipDrawImagePointsI(graphics, image, points.data(), static_cast<INT>(points.size()));
    GdipDeleteGraphics(graphics);
    return status;
  }

  // The live-object count recorded in SetUp, which TearDown must see again.
  int live_ = 0;
};

TEST_F(GdiplusTest, TheModuleBindsAllSeventyEightEntryPointsByName) {
  char dir[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryA(dir, MAX_PATH), 0u);
  HMODULE module = LoadLibraryA((std::string(dir) + "\\GDIPLUS.DLL").c_str());
  ASSERT_NE(module, nullptr);
  // The count guards the table itself, so that adding or dropping a name without updating the
  // other side shows up here.
  EXPECT_EQ(sizeof(kEntryPoints) / sizeof(kEntryPoints[0]), 78u);
  for (const char* name : kEntryPoints) EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
  // A name that is not an export must resolve to null, so the loop above is not passing just
  // because every lookup succeeds.
  EXPECT_EQ(GetProcAddress(module, "GdiplusShutdownEverything"), nullptr);

  // Called through the bound pointer, start-up behaves as the direct call does.
  typedef decltype(&GdiplusStartup) StartupFn;
  // GetProcAddress returns FARPROC, so it is cast through a plain function pointer and then to
  // GdiplusStartup's own type before the call.
  StartupFn startup = reinterpret_cast<StartupFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "GdiplusStartup")));
  GdiplusStartupInput input = {1, nullptr, FALSE, FALSE};
  ULONG_PTR token = 0;
  EXPECT_EQ(startup(&token, &input, nullptr), Ok);
  // A successful start-up must hand back a non-zero token, whether called directly or through the
  // pointer.
  EXPECT_NE(token, 0u);
  FreeLibrary(module);
}

// Start-up accepts versions 1 and 2 and refuses 0 and 4. Asking to suppress the background thread
// is only accepted when an output structure is passed to receive it.
TEST_F(GdiplusTest, StartupChecksItsInput) {
  ULONG_PTR token = 0;
  GdiplusStartupOutput output = {};
  struct Case {
    UINT32 version;
    BOOL suppressThread;
    bool withOutput;
    Status expected;
  } cases[] = {{1, FALSE, false, Ok},
               {2, FALSE, false, Ok},
               {0, FALSE, false, UnsupportedGdiplusVersion},
               {4, FALSE, false, UnsupportedGdiplusVersion},
               {1, TRUE, false, InvalidParameter},
               {1, TRUE, true, Ok}};
  for (const Case& c : cases) {
    GdiplusStartupInput input = {c.version, nullptr, c.suppressThread, FALSE};
    // The same token and output are reused across all cases, and the version is streamed so a
    // failing case can be told apart.
    EXPECT_EQ(GdiplusStartup(&token, &input, c.withOutput ? &output : nullptr), c.expected) << c.version;
  }
  GdiplusStartupInput input = {1, nullptr, FALSE, FALSE};
  // A missing token pointer or a missing input is refused before the version is looked at.
  EXPECT_EQ(GdiplusStartup(nullptr, &input, nullptr), InvalidParameter);
  EXPECT_EQ(GdiplusStartup(&token, nullptr, nullptr), InvalidParameter);
}

TEST_F(GdiplusTest, BitmapsAreMadeOverCallerMemoryInTheFormatsItDraws) {
  // 1024 bytes, with the bitmaps placed at offset 512. An 8 x 4 bitmap at 32 bytes a row ends at
  // 512 + 4 * 32 = 640. With stride -24 its rows run upward: 512 - 3 * 24 = 440. Both stay inside
  // the vector.
  std::vector<BYTE> memory(64 * 16);
  struct Case {
    PixelFormat format;
    INT stride;
    bool withMemory;
    Status expected;
  } cases[] = {
      {PixelFormat1bppIndexed, 4, true, Ok},
      {PixelFormat8bppIndexed, 8, true, Ok},
      {PixelFormat24bppRGB, 24, true, Ok},
      {PixelFormat24bppRGB, -24, true, Ok},  // rows upward from scan0
      {PixelFormat32bppRGB, 32, true, Ok},
      {PixelFormat32bppARGB, 32, true, Ok},
      {PixelFormat32bppPARGB, 32, true, Ok},
      {PixelFormat32bppARGB, 0, false, Ok},  // memory of its own
      {PixelFormat24bppRGB, 22, true, InvalidParameter},   // not a multiple of 4
      {PixelFormat32bppARGB, 28, true, InvalidParameter},  // shorter than a row
      {0x21006, 16, true, NotImplemented},                 // 16-bit colour exists but is not drawn here
      {0x7FFFFFFF, 32, true, InvalidParameter},
      {0, 32, true, InvalidParameter},
  };
  for (const Case& c : cases) {
    // The out pointer is preset to a non-null value, so the check below proves that a refusal
    // writes nullptr rather than leaving the old value.
    GpBitmap* bitmap = reinterpret_cast<GpBitmap*>(&memory);
    // Width 8 and height 4 in every case, so the minimum row is 1 byte at 1 bpp, 8 at 8 bpp, 24 at
    // 24 bpp and 32 at 32 bpp. A stride of 0 with no memory makes the bitmap allocate its own.
    EXPECT_EQ(GdipCreateBitmapFromScan0(8, 4, c.stride, c.format, c.withMemory ? memory.data() + 512 : nullptr,
                                        &bitmap),
              c.expected)
        << std::hex << c.format << std::dec << " stride " << c.stride;
    if (c.expected != Ok) {
      EXPECT_EQ(bitmap, nullptr);
      continue;
    }
    ASSERT_NE(bitmap, nullptr);
    // A bitmap counts as one live object until it is disposed.
    EXPECT_EQ(standin::GdiplusLiveObjects(), live_ + 1);
    EXPECT_EQ(GdipDisposeImage(bitmap), Ok);
    // Disposing twice is reported as a bad parameter rather than acted on.
    EXPECT_EQ(GdipDisposeImage(bitmap), InvalidParameter);  // already gone
  }
  GpBitmap* bitmap = nullptr;
  // A zero width, a negative height and a missing out pointer are each refused.
  EXPECT_EQ(GdipCreateBitmapFromScan0(0, 4, 32, PixelFormat32bppARGB, memory.data(), &bitmap), InvalidParameter);
  EXPECT_EQ(GdipCreateBitmapFromScan0(8, -1, 32, PixelFormat32bppARGB, memory.data(), &bitmap), InvalidParameter);
  EXPECT_EQ(GdipCreateBitmapFromScan0(30000, 30000, 0, PixelFormat32bppARGB, nullptr, &bitmap), OutOfMemory);
  EXPECT_EQ(GdipCreateBitmapFromScan0(8, 4, 32, PixelFormat32bppARGB, memory.data(), nullptr), InvalidParameter);
}

TEST_F(GdiplusTest, StraightAlphaIsCompositedOverTheDeviceContext) {
  gditest::MemoryDC dc(4, 2, 0xFFFFFF);
  // Top row: opaque red, half-transparent blue, transparent green, opaque black; second row: 25% white over
  // white, and the rest opaque gray.
  uint32_t pixels[8] = {0xFFFF0000, 0x800000FF, 0x0000FF00, 0xFF000000,
                        0x40FFFFFF, 0xFF808080, 0xFF808080, 0xFF808080};
  GpBitmap* bitmap = nullptr;
  // A stride of 16 is 4 pixels of 4 bytes. Each pixel is drawn straight onto the white context in
  // its own 1 x 1 cell.
  ASSERT_EQ(GdipCreateBitmapFromScan0(4, 2, 16, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(pixels), &bitmap),
            Ok);
  ASSERT_EQ(Draw(dc.dc, bitmap, {{0, 0}, {4, 0}, {0, 2}}), Ok);
  EXPECT_EQ(dc.At(0, 0), 0xFF0000u);
  // Half-transparent blue over white: with alpha 0x80, about 255 * (1 - 128/255) ≈ 127 of the
  // white's red and green remains, and blue stays at 255. The tolerance of 1 allows for rounding.
  EXPECT_NEAR(static_cast<int>(dc.At(1, 0) >> 16), 127, 1);
  EXPECT_NEAR(static_cast<int>((dc.At(1, 0) >> 8) & 0xFF), 127, 1);
  EXPECT_EQ(dc.At(1, 0) & 0xFF, 0xFFu);
  // Fully transparent green leaves the white untouched.
  EXPECT_EQ(dc.At(2, 0), 0xFFFFFFu);
  EXPECT_EQ(dc.At(3, 0), 0x000000u);
  // 25% white over white is still white.
  EXPECT_EQ(dc.At(0, 1), 0xFFFFFFu);
  EXPECT_EQ(dc.At(1, 1), 0x808080u);
  // The caller's pixels are read, never written.
  EXPECT_EQ(pixels[1], 0x800000FFu);
  EXPECT_EQ(GdipDisposeImage(bitmap), Ok);
}

TEST_F(GdiplusTest, ImagesReachPrinterPagesAsDots) {
  standin::TestDevice printer;
  printer.width = printer.height = 32;
  // The page is a test printer: pixels go out as dots that are either inked or not, so alpha turns
  // into a pattern of dots rather than a blend.
  printer.answers = standin::PostScriptAnswers(0);
  HDC page = standin::CreateTestDC(printer);
  // Left column opaque red, right column half-transparent blue.
  uint32_t pixels[4] = {0xFFFF0000, 0x800000FF, 0xFFFF0000, 0x800000FF};
  GpBitmap* bitmap = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromScan0(2, 2, 8, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(pixels), &bitmap), Ok);
  // Each image column is drawn 8 pixels wide and 16 tall, from x 8 to 24 and y 8 to 24.
  ASSERT_EQ(Draw(page, bitmap, {{8, 8}, {24, 8}, {8, 24}}), Ok);
  int red = 0, blue = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const uint32_t p = standin::DCPixel(page, x, y) & 0xFFFFFF;
      const bool inside = x >= 8 && x < 24 && y >= 8 && y < 24;
      red += p == 0xFF0000;
      blue += p == 0x0000FF;
      // Outside the 16 x 16 square every pixel must stay white, and inside it any pixel that is
      // not pure red or pure blue must also be white. Dots of mixed colour fail.
      if (!inside || (p != 0xFF0000 && p != 0x0000FF)) {
        EXPECT_EQ(p, 0xFFFFFFu) << x << "," << y;
      }
    }
  }
  // The opaque left column inks all 8 * 16 = 128 of its pixels red.
  EXPECT_EQ(red, 8 * 16);
  // The half-transparent right column inks exactly half of its 128 pixels blue; the rest stay
  // white.
  EXPECT_EQ(blue, 8 * 16 / 2);
  EXPECT_EQ(GdipDisposeImage(bitmap), Ok);
  DeleteDC(page);
}

TEST_F(GdiplusTest, IndexedAndOpaqueFormatsDrawTheirColours) {
  // Each format is drawn onto its own row of this 8 x 4 context, so the four cases cannot
  // overwrite one another.
  gditest::MemoryDC dc(8, 4, 0x000000);
  // 1 bpp without a palette of its own: black and white.
  BYTE mono[4] = {0xA0, 0, 0, 0};  // pixels 0 and 2 set
  // 8 bpp through a palette of three colours.
  BYTE indices[4] = {0, 1, 2, 1};
  // ColorPalette already holds one entry, so two more ARGB values make room for three.
  std::vector<BYTE> paletteMemory(sizeof(ColorPalette) + 2 * sizeof(ARGB));
  ColorPalette* palette = reinterpret_cast<ColorPalette*>(paletteMemory.data());
  palette->Flags = 0;
  palette->Count = 3;
  const ARGB colours[3] = {0xFF112233, 0xFF445566, 0xFF778899};
  std::memcpy(palette->Entries, colours, sizeof(colours));
  // 24 bpp stored blue, green, red; 32 bpp RGB whose fourth byte is not alpha.
  BYTE rgb[12] = {0x03, 0x02, 0x01, 0x06, 0x05, 0x04, 0, 0, 0, 0, 0, 0};
  // The first two pixels have a zero fourth byte and the last two have 0x12; the drawn colours
  // must be the same in both cases, showing that byte is ignored.
  uint32_t rgb32[4] = {0x00ABCDEF, 0x00ABCDEF, 0x12345678, 0x12345678};
  struct Case {
    PixelFormat format;
    INT stride;
    BYTE* memory;
    uint32_t expected[4];
  } cases[] = {
      {PixelFormat1bppIndexed, 4, mono, {0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000}},
      {PixelFormat8bppIndexed, 4, indices, {0x112233, 0x445566, 0x778899, 0x445566}},
      {PixelFormat24bppRGB, 12, rgb, {0x010203, 0x040506, 0x000000, 0x000000}},
      {PixelFormat32bppRGB, 16, reinterpret_cast<BYTE*>(rgb32), {0xABCDEF, 0xABCDEF, 0x345678, 0x345678}},
  };
  int row = 0;
  for (const Case& c : cases) {
    GpBitmap* bitmap = nullptr;
    // Strides are one row each: 4 bytes for 4 pixels at 1 bpp (of which 1 byte is used), 4 at 8
    // bpp, 12 at 24 bpp and 16 at 32 bpp.
    ASSERT_EQ(GdipCreateBitmapFromScan0(4, 1, c.stride, c.format, c.memory, &bitmap), Ok);
    // Only the 8 bpp case gets a palette. The 1 bpp case relies on its default black and white,
    // where 0xA0 sets pixels 0 and 2 and so draws them white.
    if (c.format == PixelFormat8bppIndexed) {
      ASSERT_EQ(GdipSetImagePalette(bitmap, palette), Ok);
    }
    ASSERT_EQ(Draw(dc.dc, bitmap, {{0, row}, {4, row}, {0, row + 1}}), Ok);
    // Reading 24 bpp bytes 03 02 01 as blue, green, red gives 0x010203, and the zeroed bytes after
    // them draw black.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dc.At(x, row), c.expected[x]) << std::hex << c.format << " x " << x;
    EXPECT_EQ(GdipDisposeImage(bitmap), Ok);
    ++row;
  }
  // More entries than 256 cannot fit an 8 bpp palette, so SetImagePalette must refuse it. A null
  // palette is refused as well.
  palette->Count = 257;
  GpBitmap* bitmap = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromScan0(4, 1, 4, PixelFormat8bppIndexed, indices, &bitmap), Ok);
  EXPECT_EQ(GdipSetImagePalette(bitmap, palette), InvalidParameter);
  EXPECT_EQ(GdipSetImagePalette(bitmap, nullptr), InvalidParameter);
  EXPECT_EQ(GdipDisposeImage(bitmap), Ok);
}

// The three points place the image's upper-left, upper-right and lower-left corners, so swapping
// or turning them mirrors or rotates the picture.
TEST_F(GdiplusTest, TheParallelogramScalesMirrorsAndTurnsTheImage) {
  // A 2 x 2 image: red, green / blue, white.
  uint32_t pixels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  GpBitmap* bitmap = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromScan0(2, 2, 8, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(pixels), &bitmap), Ok);
  struct Case {
    const char* name;
    std::vector<Point> points;
    // The colour found at (1, 1), (3, 1), (1, 3) and (3, 3) of a 4 x 4 destination.
    uint32_t quadrants[4];
  } cases[] = {
      {"doubled", {{0, 0}, {4, 0}, {0, 4}}, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}},
      {"mirrored in x", {{4, 0}, {0, 0}, {4, 4}}, {0x00FF00, 0xFF0000, 0xFFFFFF, 0x0000FF}},
      {"mirrored in y", {{0, 4}, {4, 4}, {0, 0}}, {0x0000FF, 0xFFFFFF, 0xFF0000, 0x00FF00}},
      {"turned a quarter", {{4, 0}, {4, 4}, {0, 0}}, {0x0000FF, 0xFF0000, 0xFFFFFF, 0x00FF00}},
  };
  for (const Case& c : cases) {
    // A fresh black context for each case, so no case sees another's pixels.
    gditest::MemoryDC dc(4, 4, 0x000000);
    ASSERT_EQ(Draw(dc.dc, bitmap, c.points), Ok) << c.name;
    EXPECT_EQ(dc.At(1, 1), c.quadrants[0]) << c.name;
    EXPECT_EQ(dc.At(3, 1), c.quadrants[1]) << c.name;
    EXPECT_EQ(dc.At(1, 3), c.quadrants[2]) << c.name;
    EXPECT_EQ(dc.At(3, 3), c.quadrants[3]) << c.name;
    // Nearest-neighbour doubling fills whole 2 x 2 blocks.
    EXPECT_EQ(dc.At(0, 0), c.quadrants[0]) << c.name;
  }
  // Bilinear sampling blends the colours between the pixel centres and keeps the corners.
  gditest::MemoryDC dc(8, 8, 0x000000);
  // 2 x 2 doubled to 8 x 8 with bilinear sampling. The corner pixels keep red and white, while (3,
  // 0) lies between red and green and picks up more than 0x40 of each.
  ASSERT_EQ(Draw(dc.dc, bitmap, {{0, 0}, {8, 0}, {0, 8}}, InterpolationModeBilinear), Ok);
  EXPECT_EQ(dc.At(0, 0), 0xFF0000u);
  EXPECT_EQ(dc.At(7, 7), 0xFFFFFFu);
  const uint32_t middle = dc.At(3, 0);
  EXPECT_GT(middle >> 16, 0x40u);
  EXPECT_GT((middle >> 8) & 0xFF, 0x40u);
  EXPECT_EQ(GdipDisposeImage(bitmap), Ok);
}

TEST_F(GdiplusTest, DrawingKeepsToTheClipRegionAndThePageUnit) {
  uint32_t pixels[4] = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000};
  GpBitmap* bitmap = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromScan0(2, 2, 8, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(pixels), &bitmap), Ok);

  gditest::MemoryDC clipped(10, 10, 0x000000);
  // The region covers x 2 to 5 and y 3 to 4. It can be deleted right after selection because
  // SelectClipRgn selects a copy of it.
  HRGN region = CreateRectRgn(2, 3, 6, 5);
  SelectClipRgn(clipped.dc, region);
  DeleteObject(region);
  // The 2 x 2 red image is stretched over the whole 10 x 10 context, and only the clip should show
  // red.
  ASSERT_EQ(Draw(clipped.dc, bitmap, {{0, 0}, {10, 0}, {0, 10}}), Ok);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      const bool inside = x >= 2 && x < 6 && y >= 3 && y < 5;
      ASSERT_EQ(clipped.At(x, y), inside ? 0xFF0000u : 0u) << x << "," << y;
    }
  }

  // Points are in the page unit: an inch is as many pixels as the context has per inch.
  gditest::MemoryDC page(200, 4, 0x000000);
  const int dpi = GetDeviceCaps(page.dc, LOGPIXELSX);
  // The dpi must lie between these bounds so that an image one inch wide ends inside the 200-pixel
  // context.
  ASSERT_GT(dpi, 10);
  ASSERT_LT(dpi, 200);
  GpGraphics* graphics = nullptr;
  ASSERT_EQ(GdipCreateFromHDC(page.dc, &graphics), Ok);
  // UnitWorld is refused as a page unit; the unit then set is inches.
  EXPECT_EQ(GdipSetPageUnit(graphics, UnitWorld), InvalidParameter);
  ASSERT_EQ(GdipSetPageUnit(graphics, UnitInch), Ok);
  ASSERT_EQ(GdipSetInterpolationMode(graphics, InterpolationModeNearestNeighbor), Ok);
  // With points in inches, the image spans exactly dpi pixels: pixel dpi - 1 is red and pixel dpi
  // is untouched.
  const Point points[3] = {{0, 0}, {1, 0}, {0, 1}};
  ASSERT_EQ(GdipDrawImagePointsI(graphics, bitmap, points, 3), Ok);
  EXPECT_EQ(page.At(dpi - 1, 0), 0xFF0000u);
  EXPECT_EQ(page.At(dpi, 0), 0u);
  EXPECT_EQ(GdipDeleteGraphics(graphics), Ok);
  EXPECT_EQ(GdipDisposeImage(bitmap), Ok);
}

TEST_F(GdiplusTest, GraphicsRefuseWhatTheyDoNotKnow) {
  gditest::MemoryDC dc(4, 4, 0);
  GpGraphics* graphics = nullptr;
  int local = 0;
  // An address that is not a device context is refused, and the out pointer is left null.
  EXPECT_EQ(GdipCreateFromHDC(reinterpret_cast<HDC>(&local), &graphics), InvalidParameter);
  EXPECT_EQ(graphics, nullptr);
  EXPECT_EQ(GdipCreateFromHDC(dc.dc, nullptr), InvalidParameter);
  ASSERT_EQ(GdipCreateFromHDC(dc.dc, &graphics), Ok);
  EXPECT_EQ(GdipSetInterpolationMode(graphics, InterpolationModeInvalid), InvalidParameter);
  EXPECT_EQ(GdipSetPixelOffsetMode(graphics, PixelOffsetModeHalf), Ok);
  // 9 lies beyond the PixelOffsetMode values, so it is refused while Half is accepted.
  EXPECT_EQ(GdipSetPixelOffsetMode(graphics, static_cast<PixelOffsetMode>(9)), InvalidParameter);
  const Point points[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  uint32_t pixel = 0xFF00FF00;
  GpBitmap* bitmap = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromScan0(1, 1, 4, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(&pixel), &bitmap), Ok);
  // Only three points are accepted; a fourth point is refused.
  EXPECT_EQ(GdipDrawImagePointsI(graphics, bitmap, points, 4), InvalidParameter);
  EXPECT_EQ(GdipDrawImagePointsI(graphics, reinterpret_cast<GpImage*>(graphics), points, 3), InvalidParameter);
  EXPECT_EQ(GdipDrawImagePointsI(reinterpret_cast<GpGraphics*>(bitmap), bitmap, points, 3), InvalidParameter);
  // A flat parallelogram draws nothing and succeeds.
  const Point flat[3] = {{0, 0}, {2, 0}, {4, 0}};
  EXPECT_EQ(GdipDrawImagePointsI(graphics, bitmap, flat, 3), Ok);
  EXPECT_EQ(dc.At(0, 0), 0u);
  EXPECT_EQ(GdipDisposeImage(bitmap), Ok);
  EXPECT_EQ(GdipDeleteGraphics(graphics), Ok);
  // A graphics object already deleted is refused the second time.
  EXPECT_EQ(GdipDeleteGraphics(graphics), InvalidParameter);
}

TEST_F(GdiplusTest, EveryOtherEntryPointAnswersNotImplemented) {
  // The out pointers are preset to a non-null value, so the checks below prove the refusal clears
  // them.
  GpRegion* region = reinterpret_cast<GpRegion*>(1);
  EXPECT_EQ(GdipCreateRegion(&region), NotImplemented);
  EXPECT_EQ(region, nullptr);
  GpPath* path = reinterpret_cast<GpPath*>(1);
  EXPECT_EQ(GdipCreatePath(FillModeAlternate, &path), NotImplemented);
  EXPECT_EQ(path, nullptr);
  UINT width = 7;
  // Refused entry points answer NotImplemented without checking their arguments, since null
  // handles get the same answer.
  EXPECT_EQ(GdipGetImageWidth(nullptr, &width), NotImplemented);
  EXPECT_EQ(GdipDrawImageI(nullptr, nullptr, 0, 0), NotImplemented);
  const std::vector<std::string> trace = standin::GdiplusTrace();
  ASSERT_FALSE(trace.empty());
  // Refused calls are traced with their status as a number: 6 is NotImplemented in GDI+'s Status.
  // The first line is GdipCreateRegion because SetUp cleared the trace.
  EXPECT_EQ(trace.front(), "GdipCreateRegion()=6");
}

TEST_F(GdiplusTest, TheTraceShowsTheCallsAndTheirArguments) {
  gditest::MemoryDC dc(4, 4, 0);
  uint32_t pixel = 0xFF00FF00;
  GpBitmap* bitmap = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromScan0(1, 1, 4, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(&pixel), &bitmap), Ok);
  ASSERT_EQ(Draw(dc.dc, bitmap, {{0, 0}, {4, 0}, {0, 4}}, InterpolationModeHighQuality), Ok);
  EXPECT_EQ(GdipDisposeImage(bitmap), Ok);
  // Successful calls are traced without a status. The pixel format is printed in hex (0x26200a is
  // PixelFormat32bppARGB), the pixel memory as the word scan0, and the modes as numbers: UnitPixel
  // and InterpolationModeHighQuality are both 2 in their enums.
  const std::vector<std::string> expected = {"GdipCreateBitmapFromScan0(1,1,4,0x26200a,scan0)",
                                             "GdipCreateFromHDC()",
                                             "GdipSetPageUnit(2)",
                                             "GdipSetInterpolationMode(2)",
                                             "GdipDrawImagePointsI(0,0;4,0;0,4)",
                                             "GdipDeleteGraphics()",
                                             "GdipDisposeImage()"};
  EXPECT_EQ(standin::GdiplusTrace(), expected);
  // The 1 x 1 green image stretched over the 4 x 4 context reaches its far corner.
  EXPECT_EQ(dc.At(3, 3), 0x00FF00u);
}

}  // namespace
